// The ROSP client's one-shot exchange, the login-and-fetch sequence, the
// inventory requests, the readers of inventory texts (asked for or pushed) and
// the views handed to the flat interface.
#include <cstdlib>

#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/RpSocketHelper.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

// GetPTZInfo passes this to Exchange as the terminator, so the PTZ reply is read up to this word
// and not to the default end.
const char kPtzReplyEnd[] = "MaxPresetNumber";

const char kQueryIODev[] = "QUERYIODEV rosp://%s ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\n\r\n";
const char kGetProfiles[] = "GETPROFILES rosp://%s ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\n\r\n";
const char kGetPtzInfo[] = "PTZGETPTZINFO rosp://%s/live#%d ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\n\r\n";
const char kQuerySupportAudio[] =
    "QUERYSUPPORTAUDIO rosp://%s ROSP/2.0\r\nCSeq: %d\r\nCameraID: %d\r\nUser-Session-No: %u\r\n\r\n";
const char kGetPrivacyMaskInfo[] = "GETPRIVACYMASKINFO %s ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\n\r\n";

// The first %d is a device index and the second a pin index, both counted from 0. Pin 1 of device
// 0 is looked up as InputPinID_0_1:, for instance.
const char kDeviceCountKey[] = "DeviceCount:";
const char kDeviceModuleIdKey[] = "DeviceModuleID_%d:";
const char kDeviceNameKey[] = "DeviceName_%d:";
const char kInputPinCountKey[] = "InputPinCount_%d:";
const char kOutputPinCountKey[] = "OutputPinCount_%d:";
const char kInputPinIdKey[] = "InputPinID_%d_%d:";
const char kInputPinNameKey[] = "InputPinName_%d_%d:";
const char kInputAssociateKey[] = "InputAssociateDeviceID_%d_%d:";
const char kOutputPinIdKey[] = "OutputPinID_%d_%d:";
const char kOutputPinNameKey[] = "OutputPinName_%d_%d:";
const char kOutputRealIndexKey[] = "OutputPinRealIndex_%d_%d:";
const char kOutputPrivilegeKey[] = "OutputPinPrivilege_%d_%d:";
const char kProfileDeviceCountKey[] = "Device-Count:";
const char kContinuousPatrolKey[] = "Camera-ContinusPatrol:";
const char kClearAllPresetsKey[] = "Preset-ClearAllSuooprt:";
const char kPtzCapabilityKey[] = "PTZCapability:";
const char kEnableText[] = "enable";
const char kSupportAudioKey[] = "SupportAudio:";

// GetStreamProfiles hands out profiles with these names and skips the others.
const char* const kProfileNames[] = {"Normal", "Original", "Low", "Minimum"};

// Builds the indexed key and reads its number. Callers put a default in value first, and the
// result is often ignored.
bool ReadInt(const char* text, const char* format, int a, int* value) {
  std::string key;
  return GetHeaderInt(text, FormatString(&key, format, a).c_str(), value);
}

bool ReadInt(const char* text, const char* format, int a, int b, int* value) {
  std::string key;
  return GetHeaderInt(text, FormatString(&key, format, a, b).c_str(), value);
}

// A negative b means the key has a single index. Pin indices start at 0, so the default of -1
// cannot be mistaken for one.
std::string ReadLine(const char* text, const char* format, int a, int b = -1) {
  std::string key, value;
  if (b < 0)
    FormatString(&key, format, a);
  else
    FormatString(&key, format, a, b);
  GetHeaderLine(text, key.c_str(), &value);
  return value;
}

// Reads a body of `length` bytes that a peer announced, within the body limit.
bool ReadBody(CNetHelper& net, int64_t length, std::string* body) {
  body->clear();
  // A missing or zero length counts as a successfully read empty body, so a caller that needs
  // content must test the length itself.
  if (length <= 0) return true;
  // The limit is tested before the resize, so an announced length cannot by itself cause a huge
  // allocation.
  if (length > static_cast<int64_t>(TextProtocols::settings().maxBodyBytes)) return false;
  body->resize(static_cast<size_t>(length));
  // Callers run this inside a try block, because a transport failure arrives as RpTransportError
  // and not as a false result.
  net.ReceiveExact(&(*body)[0], static_cast<int>(length), TextProtocols::settings().requestBodyTimeoutMs);
  return true;
}

}  // namespace

RoServerInfoW CROSPClient::GetServerInfo() const {
  // The copy reads the request counter, which other threads advance (a live
  // group reconnecting while the owner logs out, say).
  std::lock_guard<std::mutex> locker(m_cseqLock);
  return RoServerInfoW(m_info);
}

// Taking the number and advancing the counter happen under one lock, so two threads building
// requests do not get the same step of the counter.
uint16_t CROSPClient::NextCSeq() {
  std::lock_guard<std::mutex> locker(m_cseqLock);
  return m_info.NextCSeq();
}

// Connects, sends one request and reads the reply header. kRpOk means only that a reply was read:
// the server's verdict is in status, which stays 0 if the token is absent, so callers check both.
// The caller owns net and can go on to read a body from the same connection.
int CROSPClient::Exchange(CNetHelper& net, const std::string& text, const char* token, uint32_t perByteMs, int* status,
                          std::string* reply, const char* terminator) {
  *status = 0;
  reply->clear();
  const std::string host = m_info.GetHost();
  // The host is also part of the request line, where a space would end the address early and a
  // line break would start a new header. Such a host is refused before anything is sent.
  if (host.empty() || !IsSafeHeaderValue(host) || host.find(' ') != std::string::npos) return kRpBadArgument;
  try {
    net.Connect(m_info.GetHost(), m_info.GetPort(), TextProtocols::settings().requestConnectTimeoutMs);
    // Connect may come back without throwing and still leave no socket, so this is tested
    // separately from the catch below.
    if (!net.HasSocket()) return kRpNoConnection;
    net.SendRequest(text);
    net.ReadHeader(reply, terminator, perByteMs);
  } catch (const RpTransportError&) {
    return kRpNoConnection;
  }
  int value = 0;
  if (GetHeaderInt(reply->c_str(), token, &value)) *status = value;
  return kRpOk;
}

// For replies that are complete in their header. The connection is local and gone on return, so a
// caller that needs a body must use Exchange with its own CNetHelper. A null reply means the text
// is not wanted.
int CROSPClient::SimpleExchange(const std::string& text, const char* token, int* status, std::string* reply) {
  CNetHelper net;
  std::string local;
  return Exchange(net, text, token, TextProtocols::settings().requestReplyTimeoutMs, status, reply ? reply : &local);
}

// Takes the bare camera number, not the packed ID, and returns the first match or null. The
// pointer refers into m_cameras and is valid only until that vector changes.
const CCamInfo* CROSPClient::FindCamera(uint32_t number) const {
  for (const CCamInfo& camera : m_cameras)
    if (RospCameraId::HighHalf(camera.ID) == number) return &camera;
  return nullptr;
}

void CROSPClient::StopSession() { m_textSession.Stop(); }

// The order matters: the later requests quote the session number from m_info, so the login comes
// first. The first failing step skips the rest, and the session is stopped before its code is
// returned.
int CROSPClient::LoginAndFetch() {
  int result = UserLogin();
  if (result == kRpOk) result = QueryIODevices();
  if (result == kRpOk) result = GetProfiles();
  if (result != kRpOk) {
    StopSession();
    return result;
  }
  // A camera whose PTZ or audio facts cannot be had simply goes without them.
  const std::vector<CCamInfo> cameras = m_cameras;
  // The loop walks a copy, so a change to m_cameras during these slow requests cannot invalidate
  // the iteration. GetPTZInfo looks the camera up again by number.
  for (const CCamInfo& camera : cameras) {
    if (camera.ptz) GetPTZInfo(camera.ID);
    GetAudioInfo(camera.ID);
  }
  return kRpOk;
}

// The stored list is replaced only after the exchange, the status and the parsing have all
// succeeded; an earlier failure leaves the old one in place.
int CROSPClient::QueryIODevices() {
  std::string text, reply;
  FormatString(&text, kQueryIODev, m_info.GetHost().c_str(), NextCSeq(), m_info.GetSessionNo());
  int status = 0;
  const int result = SimpleExchange(text, RospWire::kToken20, &status, &reply);
  if (result != kRpOk) return result;
  if (status != kRpStatusOk) return kRpStatusError;
  std::vector<CDIOInfo> devices;
  // The device list is taken from the header text itself, so no body is read here.
  if (!ReadIODevices(reply, &devices)) return kRpNoConnection;
  SetIODevices(devices);
  return kRpOk;
}

// Fills devices from numbered keys. A text without a device count gives an empty list and true. On
// false the list may be partly filled, so callers must discard it.
bool CROSPClient::ReadIODevices(const std::string& source, std::vector<CDIOInfo>* devices) {
  const TextProtocols::Settings& config = TextProtocols::settings();
  const char* text = source.c_str();
  devices->clear();
  int count = 0;
  GetHeaderInt(text, kDeviceCountKey, &count);
  // The sign is tested before the cast, since -1 would turn into 4294967295 as an unsigned number.
  if (count < 0 || static_cast<uint32_t>(count) > config.maxTextCount) return false;
  std::string key;
  for (int d = 0; d < count; ++d) {
    CDIOInfo device;
    uint32_t module = 0;
    GetHeaderUInt(text, FormatString(&key, kDeviceModuleIdKey, d).c_str(), &module);
    device.moduleID = module;
    device.name = ReadLine(text, kDeviceNameKey, d);
    int inputs = 0, outputs = 0;
    ReadInt(text, kInputPinCountKey, d, &inputs);
    ReadInt(text, kOutputPinCountKey, d, &outputs);
    // Pin counts are cut to 16 bits before the limit test: 65537 becomes 1, and -1 becomes 65535.
    device.inputPinCount = static_cast<uint16_t>(inputs & 0xFFFF);
    device.outputPinCount = static_cast<uint16_t>(outputs & 0xFFFF);
    if (device.inputPinCount > config.maxTextCount || device.outputPinCount > config.maxTextCount) return false;
    for (int p = 0; p < device.inputPinCount; ++p) {
      int id = 0;
      ReadInt(text, kInputPinIdKey, d, p, &id);
      device.inputPinIDs.push_back(static_cast<uint16_t>(id & 0xFFFF));
      device.inputPinNames.push_back(ReadLine(text, kInputPinNameKey, d, p));
      // Preset so that a pin without this key still gets an entry. The three input vectors are
      // parallel, and index p must mean the same pin in each of them.
      uint32_t associated = kInputNoAssociatedDevice;
      GetHeaderUInt(text, FormatString(&key, kInputAssociateKey, d, p).c_str(), &associated);
      device.inputAssociatedDeviceIDs.push_back(associated);
    }
    for (int p = 0; p < device.outputPinCount; ++p) {
      int id = 0;
      ReadInt(text, kOutputPinIdKey, d, p, &id);
      device.outputPinIDs.push_back(static_cast<uint16_t>(id & 0xFFFF));
      device.outputPinNames.push_back(ReadLine(text, kOutputPinNameKey, d, p));
      // Without a real index in the text, the pin's own position decides its privilege bit.
      int realIndex = p;
      ReadInt(text, kOutputRealIndexKey, d, p, &realIndex);
      int privilege = 0;
      ReadInt(text, kOutputPrivilegeKey, d, p, &privilege);
      // The unsigned remainder keeps the shift within 0 to 31, as a shift by 32 or more is
      // undefined. Real index 3 sets 0x8, 35 wraps round to the same bit, and -1 gives bit 31.
      if (privilege != 0) device.outputPrivilege |= 1u << (static_cast<uint32_t>(realIndex) % 32u);
    }
    devices->push_back(device);
  }
  return true;
}

// A text that breaks a limit is dropped and the previous list stays.
void CROSPClient::ParseIODevices(const std::string& text) {
  std::vector<CDIOInfo> devices;
  if (ReadIODevices(text, &devices)) SetIODevices(devices);
}

void CROSPClient::SetIODevices(const std::vector<CDIOInfo>& devices) {
  std::lock_guard<std::mutex> locker(m_recordsLock);
  m_ioDevices = devices;
}

// Returns a copy, so the caller can go through it without holding the lock.
std::vector<CDIOInfo> CROSPClient::GetIODevices() {
  std::lock_guard<std::mutex> locker(m_recordsLock);
  return m_ioDevices;
}

// Uses its own connection instead of SimpleExchange because the profiles come in a body after the
// header.
int CROSPClient::GetProfiles() {
  std::string text, reply, body;
  FormatString(&text, kGetProfiles, m_info.GetHost().c_str(), NextCSeq(), m_info.GetSessionNo());
  CNetHelper net;
  int status = 0;
  const int result =
      Exchange(net, text, RospWire::kToken20, TextProtocols::settings().requestReplyTimeoutMs, &status, &reply);
  if (result != kRpOk) return result;
  if (status != kRpStatusOk) return kRpStatusError;
  int length = 0;
  // If the length is missing it stays 0, and ReadBody then yields an empty body.
  GetHeaderInt(reply.c_str(), RpWire::kContentLengthKey, &length);
  try {
    if (!ReadBody(net, length, &body)) return kRpNoConnection;
  } catch (const RpTransportError&) {
    return kRpNoConnection;
  }
  // The result is not passed on: a body that cannot be parsed leaves the earlier profiles in
  // place, and the login sequence continues.
  ParseProfiles(body);
  return kRpOk;
}

// Parses into a local vector and swaps it in only when the whole text was accepted, so readers
// never see a half-built set. A text without the count is rejected, unlike in ReadIODevices.
bool CROSPClient::ParseProfiles(const std::string& text) {
  int count = 0;
  if (!GetHeaderInt(text.c_str(), kProfileDeviceCountKey, &count)) return false;
  if (count < 0 || static_cast<uint32_t>(count) > TextProtocols::settings().maxTextCount) return false;
  std::vector<StreamProfileList> lists;
  for (int d = 0; d < count; ++d) {
    lists.emplace_back(text, d);
    if (lists.back().overLimit) return false;
  }
  // The lock covers just the swap. It is declared after lists and so released first, which means
  // the old profiles are freed outside it.
  std::lock_guard<std::mutex> locker(m_profileLock);
  m_profiles.swap(lists);
  return true;
}

std::vector<StreamProfileList> CROSPClient::GetProfileLists() {
  std::lock_guard<std::mutex> locker(m_profileLock);
  return m_profiles;
}

// Appends one PTZ record for the camera. An unknown camera or one without PTZ is not an error:
// nothing is sent or recorded.
int CROSPClient::GetPTZInfo(uint64_t v) {
  const CCamInfo* camera = FindCamera(RospCameraId::HighHalf(v));
  if (!camera || !camera->ptz) return kRpOk;
  const uint32_t number = RospCameraId::HighHalf(camera->ID);
  std::string text, reply;
  FormatString(&text, kGetPtzInfo, m_info.GetHost().c_str(), static_cast<int>(number), NextCSeq(),
               m_info.GetSessionNo());
  CNetHelper net;
  int status = 0;
  const int result = Exchange(net, text, RospWire::kToken20, TextProtocols::settings().requestReplyTimeoutMs, &status,
                              &reply, kPtzReplyEnd);
  if (result != kRpOk) return result;
  if (status != kRpStatusOk) return kRpRefused;
  const char* r = reply.c_str();
  CPTZInfo info;
  // The record keeps the bare number, not the packed camera ID. A camera with 5 in its high half
  // is stored as 5, which is why GetDeviceList compares the low half of these records.
  info.ID = number;
  std::string value;
  GetHeaderLine(r, kContinuousPatrolKey, &value);
  info.continuousPatrol = value == kEnableText ? 1 : 0;
  // Cleared so that a reply lacking the next key cannot inherit the "enable" read for the previous
  // one.
  value.clear();
  GetHeaderLine(r, kClearAllPresetsKey, &value);
  info.clearAllPresets = value == kEnableText ? 1 : 0;
  uint32_t capability = 0;
  GetHeaderUInt(r, kPtzCapabilityKey, &capability);
  info.ptzCapability = capability;
  m_ptzInfos.push_back(info);
  return kRpOk;
}

// Appends one audio record for the camera. A compact server is not asked and audio is taken as
// supported. If the query fails no record is added, which differs from a record that says
// unsupported.
int CROSPClient::GetAudioInfo(uint64_t v) {
  bool supported = true;
  if (m_info.GetServerKind() != kServerKindCompact) {
    const int result = QuerySupportAudio(v, &supported);
    if (result != kRpOk) return result;
  }
  CAudioInfo info;
  info.ID = RospCameraId::HighHalf(v);
  info.supported = supported ? 1 : 0;
  m_audioInfos.push_back(info);
  return kRpOk;
}

// Writes supported only after a good status, so on failure the caller's value is unchanged. A
// missing key leaves value at 0 and reads as no; just the number 1 means yes.
int CROSPClient::QuerySupportAudio(uint64_t v, bool* supported) {
  std::string text, reply;
  FormatString(&text, kQuerySupportAudio, m_info.GetHost().c_str(), NextCSeq(),
               static_cast<int>(RospCameraId::HighHalf(v)), m_info.GetSessionNo());
  int status = 0;
  const int result = SimpleExchange(text, RospWire::kToken20, &status, &reply);
  if (result != kRpOk) return result;
  if (status != kRpStatusOk) return kRpStatusError;
  int value = 0;
  GetHeaderInt(reply.c_str(), kSupportAudioKey, &value);
  *supported = value == 1;
  return kRpOk;
}

// Reports each failure of the exchange, the header or the body as kRpNoConnection, and the map is
// empty when one of them occurs.
int CROSPClient::GetPrivacyMaskInfo(PrivacyMaskMap* map) {
  map->clear();
  std::string text, reply, body;
  FormatString(&text, kGetPrivacyMaskInfo, m_info.GetHost().c_str(), NextCSeq(), m_info.GetSessionNo());
  CNetHelper net;
  int status = 0;
  if (Exchange(net, text, RospWire::kToken20, TextProtocols::settings().requestReplyTimeoutMs, &status, &reply) !=
      kRpOk)
    return kRpNoConnection;
  try {
    // Both values must be there and numeric.
    if (FindInt(reply, RospWire::kToken20) != kRpStatusOk) return kRpNoConnection;
    const uint64_t length = FindUInt64(reply, RpWire::kContentLengthKey);
    // Unlike in GetProfiles, an empty body is a failure here. The clamp keeps the cast from going
    // negative: 18446744073709551615 would become -1, which ReadBody accepts as empty, whereas the
    // clamped 4294967295 is held against the body limit.
    if (length == 0 || !ReadBody(net, static_cast<int64_t>(length > UINT32_MAX ? UINT32_MAX : length), &body))
      return kRpNoConnection;
  } catch (const RpTransportError&) {
    map->clear();
    return kRpNoConnection;
  } catch (const RpReplyError&) {
    map->clear();
    return kRpNoConnection;
  }
  return ParsePrivacyMasks(body, map);
}

int CROSPClient::ParsePrivacyMasks(const std::string& text, PrivacyMaskMap* map) {
  return ParsePrivacyMaskText(text, map) ? kRpOk : kRpNoConnection;
}

// A null text is read as an empty one. It has no device count, so it replaces the stored list with
// an empty list.
void CROSPClient::OnIODeviceInfo(const char* text) { ParseIODevices(text ? text : ""); }

// Here a null or empty text changes nothing, because ParseProfiles rejects a text without its
// count.
void CROSPClient::OnProfileInfo(const char* text) { ParseProfiles(text ? text : ""); }

void CROSPClient::OnManualRecording(bool state) {
  std::lock_guard<std::mutex> locker(m_stateLock);
  m_manualRecording = state ? 1 : 0;
}

bool CROSPClient::GetManualRecording() {
  std::lock_guard<std::mutex> locker(m_stateLock);
  return m_manualRecording != 0;
}

// Stores the pushed masks, then passes them to the live view group if one is set. The two locks
// are taken one after the other and never together. A text that cannot be parsed leaves the stored
// masks alone.
void CROSPClient::OnPrivacyMaskInfo(const char* text) {
  PrivacyMaskMap map;
  if (ParsePrivacyMasks(text ? text : "", &map) != kRpOk) return;
  {
    std::lock_guard<std::mutex> locker(m_recordsLock);
    m_pushedMasks = map;
  }
  IPrivacyMaskReceiver* group;
  {
    std::lock_guard<std::mutex> locker(m_liveViewLock);
    group = m_liveViewGroup;
    if (!group) return;
    // Marks the group as busy while it is called without the lock. A thread that wants to let go
    // of the group can wait on m_liveViewIdle until this is null again.
    m_liveViewInUse = group;
  }
  // Called with no lock held, so the group's code can take m_liveViewLock or m_recordsLock without
  // a deadlock.
  group->UpdatePrivacyMasks(map);
  {
    std::lock_guard<std::mutex> locker(m_liveViewLock);
    m_liveViewInUse = nullptr;
  }
  m_liveViewIdle.notify_all();
}

PrivacyMaskMap CROSPClient::GetPushedPrivacyMasks() {
  std::lock_guard<std::mutex> locker(m_recordsLock);
  return m_pushedMasks;
}

// The thunks adapt plain function pointers to member calls. The context must be the CROSPClient
// pointer itself, converted to void*, and the client must outlive the registration.
void CROSPClient::IODeviceInfoThunk(const char* body, void* context) {
  static_cast<CROSPClient*>(context)->OnIODeviceInfo(body);
}

void CROSPClient::ProfileInfoThunk(const char* body, void* context) {
  static_cast<CROSPClient*>(context)->OnProfileInfo(body);
}

void CROSPClient::ManualRecordingThunk(bool state, void* context) {
  static_cast<CROSPClient*>(context)->OnManualRecording(state);
}

void CROSPClient::TalkByOthersThunk(void* context) { static_cast<CROSPClient*>(context)->OnTalkBySomeone(); }

// Takes m_recordsLock, which is not recursive, so it must not be called by code that already holds
// it, such as GetDeviceList.
bool CROSPClient::HasIODevice(uint32_t moduleId) {
  std::lock_guard<std::mutex> locker(m_recordsLock);
  for (const CDIOInfo& device : m_ioDevices)
    if (device.moduleID == moduleId) return true;
  return false;
}

namespace {

// Appends the pins of the first device with this module ID and returns false if there is none. It
// takes the list as an argument and does no locking, so GetDeviceList can call it under
// m_recordsLock. Names are read by the index of the IDs, which relies on ReadIODevices filling
// both together.
bool FillIOSubDevices(const std::vector<CDIOInfo>& devices, uint32_t module, std::vector<ST_Rp_SubDevice>* di,
                      std::vector<ST_Rp_SubDevice>* dout) {
  for (const CDIOInfo& device : devices) {
    if (device.moduleID != module) continue;
    for (size_t p = 0; p < device.inputPinIDs.size(); ++p) {
      ST_Rp_SubDevice sub;
      sub.ID.centralID = static_cast<int32_t>(module);
      sub.ID.localID = device.inputPinIDs[p];
      sub.name = Utf8ToWide(device.inputPinNames[p]);
      di->push_back(sub);
    }
    for (size_t p = 0; p < device.outputPinIDs.size(); ++p) {
      ST_Rp_SubDevice sub;
      sub.ID.centralID = static_cast<int32_t>(module);
      sub.ID.localID = device.outputPinIDs[p];
      sub.name = Utf8ToWide(device.outputPinNames[p]);
      dout->push_back(sub);
    }
    return true;
  }
  return false;
}

}  // namespace

// Builds one physical group named after the host, with cameras and I/O boxes, and leaves the
// logical groups empty. m_recordsLock is held throughout, so methods that take it, such as
// GetIODevices, cannot be used inside.
int CROSPClient::GetDeviceList(ST_Rp_DeviceList* list) {
  list->PhysicalGroup.clear();
  list->LogicalGroup.clear();
  ST_Rp_DeviceGroup group;
  group.name = Utf8ToWide(m_info.GetHost());
  std::lock_guard<std::mutex> locker(m_recordsLock);
  for (const CCamInfo& camera : m_cameras) {
    const uint32_t number = RospCameraId::HighHalf(camera.ID);
    ST_Rp_Device device;
    device.ID.centralID = 0;
    device.ID.localID = static_cast<int32_t>(number);
    device.name = camera.name;
    device.description = camera.description;
    if (const CCamInfo* first = FindCamera(number)) {
      ST_Rp_SubDevice sensor;
      sensor.ID = UnpackRpId(first->ID);
      sensor.name = first->name;
      sensor.description = first->description;
      device.SensorDevices.push_back(sensor);
    }
    for (const CPTZInfo& ptz : m_ptzInfos) {
      // PTZ and audio records hold the bare camera number, so it is their low half that is
      // compared. The first match ends the search.
      if (RospCameraId::LowHalf(ptz.ID) == number) {
        ST_Rp_SubDevice sub;
        sub.ID = UnpackRpId(ptz.ID);
        device.PTZDevices.push_back(sub);
        break;
      }
    }
    for (const CAudioInfo& audio : m_audioInfos) {
      if (RospCameraId::LowHalf(audio.ID) == number) {
        ST_Rp_SubDevice sub;
        sub.ID = UnpackRpId(audio.ID);
        device.AudioDevices.push_back(sub);
        break;
      }
    }
    // An I/O module whose ID equals the camera number supplies that camera's own inputs and
    // outputs.
    FillIOSubDevices(m_ioDevices, number, &device.DIDevices, &device.DODevices);
    group.cameras.push_back(device);
  }
  for (const CDIOInfo& io : m_ioDevices) {
    // Only modules in the I/O box range become devices of their own here; the rest can appear
    // through a camera above.
    if (io.moduleID < kIOBoxModuleFirst || io.moduleID > kIOBoxModuleLast) continue;
    ST_Rp_Device device;
    device.ID.localID = static_cast<int32_t>(io.moduleID);
    device.name = Utf8ToWide(io.name);
    FillIOSubDevices(m_ioDevices, io.moduleID, &device.DIDevices, &device.DODevices);
    group.ioBoxes.push_back(device);
  }
  list->PhysicalGroup.push_back(group);
  return kRpOk;
}

// Appends to out on success without clearing it first, and clears it when no list belongs to the
// camera. A list that holds no known names still returns kRpOk.
int CROSPClient::GetStreamProfiles(uint64_t v, std::vector<ROSPProfileRecord>* out) {
  std::lock_guard<std::mutex> locker(m_profileLock);
  for (const StreamProfileList& profiles : m_profiles) {
    // The first profile identifies the device for the whole list. The empty test must come first,
    // as front() on an empty list is undefined.
    if (profiles.empty() || profiles.front().deviceID != RospCameraId::HighHalf(v)) continue;
    for (const StreamProfileHeader1& p : profiles) {
      bool known = false;
      for (const char* name : kProfileNames) known = known || p.profileName == name;
      if (!known) continue;
      ROSPProfileRecord r;
      r.profileName = Utf8ToWide(p.profileName);
      r.videoFormat = Utf8ToWide(p.videoFormat);
      r.frameRate = Utf8ToWide(p.frameRate);
      r.resolution = Utf8ToWide(p.resolution);
      r.quality = Utf8ToWide(p.quality);
      r.bitRate = std::to_wstring(p.bitRate);
      r.reserved1 = p.reserved1;
      r.reserved2 = p.reserved2;
      r.reserved3 = p.reserved3;
      r.reserved4 = p.reserved4;
      r.reserved5 = p.reserved5;
      r.alias = Utf8ToWide(p.alias);
      r.rawSource = Utf8ToWide(p.rawSource);
      r.height = Utf8ToWide(p.height);
      r.width = Utf8ToWide(p.width);
      r.sourceStream = Utf8ToWide(p.sourceStream);
      out->push_back(r);
    }
    return kRpOk;
  }
  out->clear();
  return kRpBadArgument;
}

// Combines audio (1), talk (2), PTZ (4) and I/O (8). A camera with talk and PTZ on a compact
// server gives 7, or 15 with an I/O module. An ID that matches no camera is not an error.
int CROSPClient::GetCameraCapability(uint64_t v, uint64_t* bits) {
  *bits = 0;
  const uint32_t number = RospCameraId::HighHalf(v);
  for (const CCamInfo& camera : m_cameras) {
    if (camera.ID != v) continue;
    if (camera.talk) *bits |= 2;
    if (camera.ptz) *bits |= 4;
    if (m_info.GetServerKind() == kServerKindCompact) {
      *bits |= 1;
    } else {
      for (const CAudioInfo& audio : m_audioInfos) {
        // A missing audio record leaves the bit clear, the same as one marked unsupported.
        if (RospCameraId::LowHalf(audio.ID) == number) {
          if (audio.supported) *bits |= 1;
          break;
        }
      }
    }
    break;
  }
  // Outside the loop, so it depends on the number alone and not on a camera having been found.
  if (HasIODevice(number)) *bits |= 8;
  return kRpOk;
}
