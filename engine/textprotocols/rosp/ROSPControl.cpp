// What the ROSP client asks of a recorder besides its inventory: PTZ moves,
// presets and patrols; digital inputs and outputs; talk to a camera's
// speaker; push registration; event callbacks; logout.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/media/audio/AudioEncoderBase.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/RpSocketHelper.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

// The request line's version must match the token its sender passes for reading the status:
// ROSP/2.0 texts go with kToken20, ROSP/1.0 texts with kToken10. The values are filled in by
// position, so changing a template means changing the FormatString call that uses it. The blank
// line at the end closes the header.
const char kPtzControl[] =
    "PTZCONTROL rosp://%s/live#%d ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nControl: %s\r\n\r\n";
const char kJoystick[] =
    "JOYSTICKPTZCONTROL rosp://%s/live#%d ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nx: %d\r\ny: %d\r\nz: "
    "%d\r\n\r\n";
const char kPresetTable[] = "PTZGETPTZINFO rosp://%s/live#%d ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\n\r\n";
// %lu is why RequestPinState casts the module id to unsigned long; the argument's width has to
// match the format on platforms where long is 64 bits.
const char kPinState[] =
    "QUERYPINSTATE rosp://%s ROSP/1.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nDevice-Name: %s\r\nModule-ID: %lu\r\n\r\n";
const char kForceOutput[] =
    "FORCEOUTPUT rosp://%s/live#%d ROSP/1.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nOutput-Pin: %d\r\n"
    "Output-Status: %d\r\nModule-ID: %u\r\n\r\n";
const char kTalk[] = "TALK rosp://%s ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nDeviceID: %u\r\nEnable: %d\r\n\r\n";
// The only template here with a body behind it: Content-Length has to hold the byte count of the
// text that RegisterPushNotification appends after the blank line.
const char kRegisterPush[] =
    "REGPN rosp://%s ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nDevice_ID: %s\r\nDevice_Name: %s\r\n"
    "Content-Length: %d\r\n\r\n";
const char kUnregisterPush[] = "UNREGPN rosp://%s ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nDevice_ID: %s\r\n\r\n";
const char kLogout[] = "USERLOGOUT rosp://%s ROSP/1.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\n\r\n";

const char kAutoFocus[] = "AutoFocus";
const char kHome[] = "Home";
const char kPresetGo[] = "PresetGo %d";
const char kPresetSetText[] = "PresetSet %d %s";
const char kPresetClear[] = "PresetClear %d";
const char kPatrolOn[] = "Patrol 1";
const char kPatrolOff[] = "Patrol 0";
const char kPresetFull[] = "Preset Full";

const char kMaxPresetKey[] = "MaxPresetNumber:";
const char kSetByIndexKey[] = "SetPresetByIndex:";
// Keys with %d are completed with a zero-based slot or group number before the lookup, so slot 0
// is read from "PresetSet_0:". PatrolPresetPoint takes the group first and the point second: group
// 1, point 3 gives "PatrolPresetPoint_1_3:".
const char kPresetSetKey[] = "PresetSet_%d:";
const char kPresetNameKey[] = "PresetName_%d:";
const char kPresetDwellKey[] = "PresetDwells_%d:";
const char kPresetSpeedKey[] = "PresetSpeeds_%d:";
const char kPatrolEnabledKey[] = "PatrolEnabled:";
const char kPatrolActiveKey[] = "PatrolActiveGroupIndex:";
const char kPatrolTriggerKey[] = "PatrolEventTriggerGroupIndex:";
const char kPatrolGroupsKey[] = "MaxPatrolGroupNum:";
const char kPatrolPointCountKey[] = "PatrolPointCount_%d:";
const char kPatrolPointsKey[] = "MaxPatrolPointNum:";
const char kPatrolPointKey[] = "PatrolPresetPoint_%d_%d:";
const char kPatrolPeriodKey[] = "PatrolPeriod_%d:";
const char kPatrolPreTimeKey[] = "PatrolPreTime_%d:";
const char kPatrolNextKey[] = "PatrolNextPoint_%d:";
const char kPatrolNameKey[] = "PatrolName_%d:";
const char kTrueText[] = "true";

const char kInputStatusKey[] = "Input-Status:";
const char kOutputStatusKey[] = "Output-Status:";
const char kInputEnableKey[] = "Input-Enable:";
const char kOutputEnableKey[] = "Output-Enable:";

const char kCodecKey[] = "Codec:";
const char kChannelKey[] = "Channel:";
const char kBitsKey[] = "BitsPerSample:";
const char kRateKey[] = "SampleRate:";
const char kRequestKey[] = "SampleRequest:";

const int kStatusPushRefused = 615;
// These limits bound the writes into the patrol's groups, each group's presetPoints and its name.
// They have to stay within the sizes of those arrays, whatever counts a reply announces.
const int kPatrolGroupSlots = 4;
const int kPatrolPointSlots = 32;
const size_t kPatrolNameBytes = 32;

// Completes a key template with one or two indexes and reads its number. A negative b marks a
// one-index template, which works because real indexes start at 0. The value starts at 0, so a key
// that yields nothing reads as 0.
int KeyInt(const char* text, const char* format, int a, int b = -1) {
  std::string key;
  if (b < 0)
    FormatString(&key, format, a);
  else
    FormatString(&key, format, a, b);
  int value = 0;
  GetHeaderInt(text, key.c_str(), &value);
  return value;
}

bool IsMoveAxis(int32_t value) { return value == 1 || value == 2; }

// Maps the codec names of a TALK reply to the numbers CreateAudioEncoder is called with. 0 has to
// stay unused here, because TalkCodecFromName returns it for a name that is not in the table.
const struct {
  const char* name;
  int number;
} kTalkCodecs[] = {
    {"TALK_AUDIO_PCM", 1},       {"TALK_AUDIO_G711_ALAW", 2},        {"TALK_AUDIO_G711_MULAW", 3},
    {"TALK_AUDIO_G726_16_B", 4}, {"TALK_AUDIO_G726_32_B", 5},        {"TALK_AUDIO_G726_24_L", 6},
    {"TALK_AUDIO_G726_32_L", 7}, {"TALK_AUDIO_G7221_16K", 8},        {"TALK_AUDIO_G729A", 9},
    {"TALK_AUDIO_GSM_0610", 10}, {"TALK_AUDIO_IMAADPCM_MS_2CH", 11}, {"TALK_AUDIO_IMAADPCM_MS_1CH", 12},
};

}  // namespace

// ---- PTZ ----

std::string CROSPClient::BuildStopWord(const PTZMoveParam& m) {
  // One command carries one word, so the first moving axis wins: zoom, then focus, then pan and
  // tilt together. Zoom and focus count only with the values 1 or 2, while pan and tilt count with
  // any value but 0. With nothing to stop the word is empty, and the callers turn that into
  // kRpRefused.
  if (IsMoveAxis(m.zoom)) return "ZoomStop";
  if (IsMoveAxis(m.focus)) return "FocusStop";
  if (m.pan != 0 || m.tilt != 0) return "TiltPanStop";
  return std::string();
}

// Zoom goes before focus and focus before pan and tilt, as in BuildStopWord, so a move that sets
// both zoom and pan only zooms. 1 means tele, near, up or left, and the other direction is 2.
std::string CROSPClient::BuildMoveWord(const PTZMoveParam& m) {
  if (m.zoom != 0) return m.zoom == 1 ? "ZoomTele" : "ZoomWide";
  if (m.focus != 0) return m.focus == 1 ? "FocusNear" : "FocusFar";
  if (m.pan == 0) {
    if (m.tilt == 0) return std::string();
    return m.tilt == 1 ? "TiltUp" : "TiltDown";
  }
  // A diagonal needs exact values on both axes: pan 2 with tilt 1 gives "UpRight", pan 1 with tilt
  // 2 gives "DownLeft". A value outside 1 and 2 leaves the word empty and no command is sent.
  if (m.tilt != 0) {
    if (m.pan == 2 && m.tilt == 1) return "UpRight";
    if (m.pan == 1 && m.tilt == 1) return "UpLeft";
    if (m.pan == 1 && m.tilt == 2) return "DownLeft";
    if (m.pan == 2 && m.tilt == 2) return "DownRight";
    return std::string();
  }
  return m.pan == 1 ? "PanLeft" : "PanRight";
}

// Rebuilds the whole record from the key lines of a reply. The record is reset first, so nothing
// survives from an earlier reading, and the numbers found in the text are bounded before they size
// a loop or an array.
void CROSPClient::ParsePresetInfo(const std::string& source, uint64_t camera, CPresetInfo* info) {
  const char* text = source.c_str();
  *info = CPresetInfo();
  info->ID = camera;
  int number = 0;
  GetHeaderInt(text, kMaxPresetKey, &number);
  // Only the low 16 bits are kept, so an announced 65537 becomes 1 and a negative number cannot
  // reach the loop bound below.
  info->maxPresetNumber = static_cast<uint16_t>(number & 0xFFFF);
  number = 0;
  GetHeaderInt(text, kSetByIndexKey, &number);
  info->setPresetByIndex = number;
  // Slots beyond the text-count limit cannot come from a real table.
  const int slots = static_cast<int>(std::min<uint32_t>(info->maxPresetNumber, TextProtocols::settings().maxTextCount));
  std::string key;
  for (int i = 0; i < slots; ++i) {
    CPresetCell cell;
    std::string value;
    GetHeaderToken(text, FormatString(&key, kPresetSetKey, i).c_str(), &value);
    cell.set = value == kTrueText ? 1 : 0;
    GetHeaderLine(text, FormatString(&key, kPresetNameKey, i).c_str(), &cell.name);
    cell.dwell = static_cast<uint8_t>(KeyInt(text, kPresetDwellKey, i));
    cell.speed = static_cast<uint8_t>(KeyInt(text, kPresetSpeedKey, i));
    // A cell is added for empty slots too, so that the position in the vector remains the slot
    // number. BuildPresetSet and GetPresets both rely on that.
    info->presets.push_back(cell);
  }
  CPatrolInfo& patrol = info->patrol;
  number = 0;
  GetHeaderInt(text, kPatrolEnabledKey, &number);
  patrol.enabled = number == 1 ? 1 : 0;
  GetHeaderInt(text, kPatrolActiveKey, &patrol.activeGroupIndex);
  GetHeaderInt(text, kPatrolTriggerKey, &patrol.eventTriggerGroupIndex);
  number = 0;
  GetHeaderInt(text, kPatrolGroupsKey, &number);
  patrol.groupCount = static_cast<uint16_t>(number & 0xFFFF);
  // pointCounts covers each announced group, while the detailed records below stop at the first
  // four. With six groups announced there are six counts, but only groups 0 to 3 get points,
  // period and name.
  patrol.pointCounts.assign(patrol.groupCount, 0);
  for (int g = 0; g < patrol.groupCount; ++g)
    patrol.pointCounts[static_cast<size_t>(g)] = KeyInt(text, kPatrolPointCountKey, g);
  int pointLimit = 0;
  GetHeaderInt(text, kPatrolPointsKey, &pointLimit);
  // presetPoints is filled up to this limit, so an announced 100 points is cut to 32. A negative
  // limit simply skips the loop.
  if (pointLimit > kPatrolPointSlots) pointLimit = kPatrolPointSlots;
  for (int g = 0; g < patrol.groupCount && g < kPatrolGroupSlots; ++g) {
    PatrolGroup& group = patrol.groups[g];
    for (int k = 0; k < pointLimit; ++k) group.presetPoints[k] = KeyInt(text, kPatrolPointKey, g, k);
    group.pointCount = KeyInt(text, kPatrolPointCountKey, g);
    group.period = KeyInt(text, kPatrolPeriodKey, g);
    group.preTime = KeyInt(text, kPatrolPreTimeKey, g);
    group.nextPoint = KeyInt(text, kPatrolNextKey, g);
    std::string name;
    GetHeaderToken(text, FormatString(&key, kPatrolNameKey, g).c_str(), &name);
    // The field holds 32 characters; a longer name is cut there.
    for (size_t c = 0; c < name.size() && c < kPatrolNameBytes; ++c)
      group.name[c] = static_cast<wchar_t>(static_cast<unsigned char>(name[c]));
  }
}

// Fetches the camera's full preset table on a connection of its own and parses it. info is written
// only after a good status; on a failure it keeps what the caller had in it.
int CROSPClient::QueryPresetInfo(uint64_t v, CPresetInfo* info) {
  std::string text, reply;
  FormatString(&text, kPresetTable, m_info.GetHost().c_str(), static_cast<int>(RospCameraId::LowHalf(v)), NextCSeq(),
               m_info.GetSessionNo());
  int status = 0;
  const int result = SimpleExchange(text, RospWire::kToken20, &status, &reply);
  if (result != kRpOk) return result;
  if (status != kRpStatusOk) return kRpRefused;
  ParsePresetInfo(reply, v, info);
  return kRpOk;
}

// Chooses the slot for a new preset from a table freshly read from the recorder, so each preset
// set costs two requests. An empty string means that no command could be built: the query failed,
// the index is out of range or no slot is free.
std::string CROSPClient::BuildPresetSet(uint32_t index, const std::wstring& name, uint64_t camera) {
  CPresetInfo info;
  if (QueryPresetInfo(camera, &info) != kRpOk) return std::string();
  const std::string utf8 = WideToUtf8(name);
  std::string text;
  // A recorder that sets presets by index gets the caller's index, which must lie below
  // maxPresetNumber: with 16 presets, 15 passes and 16 does not.
  if (info.setPresetByIndex != 0) {
    if (static_cast<int64_t>(index) >= info.maxPresetNumber) return std::string();
    return FormatString(&text, kPresetSetText, static_cast<int>(index), utf8.c_str());
  }
  // Otherwise the caller's index is ignored and the first free slot is taken. With slots 0 and 1
  // set and 2 free, the text is "PresetSet 2" followed by the name.
  for (size_t slot = 0; slot < info.presets.size(); ++slot)
    if (!info.presets[slot].set) return FormatString(&text, kPresetSetText, static_cast<int>(slot), utf8.c_str());
  return std::string();
}

// Turns a command into the text of the Control header. The type behind param depends on kind, so
// both casts are made up front but each case may use only the pointer that fits its kind. A
// missing param or an unknown kind gives an empty string, which is never sent.
std::string CROSPClient::BuildControl(const PTZCommandRecord& command, uint64_t camera, bool byId) {
  const PTZMoveParam* move = static_cast<const PTZMoveParam*>(command.param);
  const PTZPresetParam* preset = static_cast<const PTZPresetParam*>(command.param);
  std::string text;
  switch (command.kind) {
    case kPTZStop:
      return move ? BuildStopWord(*move) : std::string();
    case kPTZMove:
      return move ? BuildMoveWord(*move) : std::string();
    case kPTZAutoFocus:
      return kAutoFocus;
    case kPTZHome:
      return kHome;
    case kPTZPresetGo:
      return preset ? FormatString(&text, kPresetGo, static_cast<int>(preset->index)) : std::string();
    case kPTZPresetSet: {
      if (!preset) return std::string();
      text = BuildPresetSet(preset->index, preset->name ? preset->name : L"", camera);
      // A marker and not a command: ControlPTZById compares the result with it and returns
      // kRpPresetFull without sending anything. ControlPTZ passes byId as false, gets the empty
      // string and answers kRpRefused.
      if (text.empty() && byId) return kPresetFull;
      return text;
    }
    case kPTZPresetClear:
      return preset ? FormatString(&text, kPresetClear, static_cast<int>(preset->index)) : std::string();
    case kPTZPatrolStart:
      return kPatrolOn;
    case kPTZPatrolStop:
      return kPatrolOff;
    default:
      return std::string();
  }
}

int CROSPClient::SendPTZControl(uint32_t number, const std::string& control) {
  std::string text;
  FormatString(&text, kPtzControl, m_info.GetHost().c_str(), static_cast<int>(number), NextCSeq(),
               m_info.GetSessionNo(), control.c_str());
  int status = 0;
  const int result = SimpleExchange(text, RospWire::kToken20, &status);
  if (result != kRpOk) return result;
  return status == kRpStatusOk ? kRpOk : kRpStatusError;
}

namespace {

// A preset name goes into a header line: it may hold blanks, not line breaks.
bool IsSafePresetCommand(const PTZCommandRecord& command) {
  // The preset name is the only caller's text that reaches a Control line; the other commands are
  // fixed words and numbers. A missing param passes here because BuildControl turns it into an
  // empty command later.
  if (command.kind != kPTZPresetSet || !command.param) return true;
  const PTZPresetParam* preset = static_cast<const PTZPresetParam*>(command.param);
  return !preset->name || IsSafeHeaderValue(WideToUtf8(preset->name));
}

}  // namespace

int CROSPClient::ControlPTZ(uint64_t v, const PTZCommandRecord& command) {
  const CCamInfo* camera = FindCamera(RospCameraId::LowHalf(v));
  // An unknown camera or one without PTZ gives kRpOk although nothing is sent, so success does not
  // prove that a command reached the recorder.
  if (!camera || !camera->ptz) return kRpOk;
  if (!IsSafePresetCommand(command)) return kRpBadArgument;
  const std::string control = BuildControl(command, v, false);
  if (control.empty()) return kRpRefused;
  return SendPTZControl(RospCameraId::LowHalf(v), control);
}

int CROSPClient::ControlPTZById(uint64_t v, const PTZCommandRecord& command) {
  const CCamInfo* camera = FindCamera(RospCameraId::LowHalf(v));
  if (!camera || !camera->ptz) return kRpOk;
  if (!IsSafePresetCommand(command)) return kRpBadArgument;
  const PTZMoveParam* move = static_cast<const PTZMoveParam*>(command.param);
  // A plain move becomes a joystick request as soon as one of x, y and z is not 0; otherwise it
  // goes on as a word from BuildMoveWord. A joystick command without a param sends the values of a
  // default PTZMoveParam.
  const bool joystick = command.kind == kPTZJoystick ||
                        (command.kind == kPTZMove && move && (move->x != 0 || move->y != 0 || move->z != 0));
  if (joystick) {
    PTZMoveParam axes;
    if (move) axes = *move;
    std::string text;
    FormatString(&text, kJoystick, m_info.GetHost().c_str(), static_cast<int>(RospCameraId::LowHalf(v)), NextCSeq(),
                 m_info.GetSessionNo(), axes.x, axes.y, axes.z);
    // Joystick requests call Exchange directly instead of SimpleExchange because they wait for the
    // reply with a timeout of their own.
    CNetHelper net;
    std::string reply;
    int status = 0;
    const int result =
        Exchange(net, text, RospWire::kToken20, TextProtocols::settings().joystickReplyTimeoutMs, &status, &reply);
    if (result != kRpOk) return result;
    return status == kRpStatusOk ? kRpOk : kRpStatusError;
  }
  const std::string control = BuildControl(command, v, true);
  if (control.empty()) return kRpRefused;
  if (control == kPresetFull) return kRpPresetFull;
  return SendPTZControl(RospCameraId::LowHalf(v), control);
}

int CROSPClient::GetPresets(uint64_t v, std::vector<ST_Rp_PTZPreset>* list) {
  const CCamInfo* camera = FindCamera(RospCameraId::LowHalf(v));
  if (!camera || !camera->ptz) return kRpOk;
  // The list is cleared only after the camera check: without PTZ the caller's list stays as it
  // was, while a failed query leaves it empty.
  list->clear();
  CPresetInfo info;
  const int result = QueryPresetInfo(v, &info);
  if (result != kRpOk) return result;
  for (size_t j = 0; j < info.presets.size(); ++j) {
    if (!info.presets[j].set) continue;
    ST_Rp_PTZPreset preset;
    // The index is the slot number, not the position in the list. With only slots 0 and 3 set, the
    // list holds two entries with the indexes 0 and 3, which can be used as they are for PresetGo
    // and PresetClear.
    preset.index = static_cast<uint32_t>(j);
    preset.name = Utf8ToWide(info.presets[j].name);
    list->push_back(preset);
  }
  return kRpOk;
}

// ---- Digital inputs and outputs ----

int CROSPClient::PinPosition(uint32_t enableSet, size_t n) {
  // Finds the n-th set bit, counting from the lowest. For the set 10110 in binary and n = 1, bit 1
  // is passed over as number 0 and bit 2 is returned. The set is read as a signed number, so an
  // empty set or one with bit 31 on gives -1.
  const int32_t set = static_cast<int32_t>(enableSet);
  if (set <= 0) return -1;
  size_t seen = 0;
  for (int k = 0; k < 31; ++k) {
    if ((set >> k) & 1) {
      if (seen == n) return k;
      ++seen;
    }
  }
  return -1;
}

// Asks the recorder for the four pin masks of one module. The device name goes into a header line,
// so an unfit name is turned away before anything is sent. It blocks on the network, so callers
// must not hold the records lock.
int CROSPClient::RequestPinState(const std::string& deviceName, uint32_t moduleId, CIOPinStatus* pins) {
  if (!IsSafeHeaderValue(deviceName)) return kRpNoConnection;
  std::string text, reply;
  FormatString(&text, kPinState, m_info.GetHost().c_str(), NextCSeq(), m_info.GetSessionNo(), deviceName.c_str(),
               static_cast<unsigned long>(moduleId));
  int status = 0;
  const int result = SimpleExchange(text, RospWire::kToken10, &status, &reply);
  if (result != kRpOk) return result;
  if (status != kRpStatusOk) return kRpStatusError;
  const char* r = reply.c_str();
  GetHeaderUInt(r, kInputStatusKey, &pins->inputStatus);
  GetHeaderUInt(r, kOutputStatusKey, &pins->outputStatus);
  GetHeaderUInt(r, kInputEnableKey, &pins->inputEnable);
  GetHeaderUInt(r, kOutputEnableKey, &pins->outputEnable);
  return kRpOk;
}

// The low half of the id names the module and the low 16 bits of the high half the pin. The n-th
// listed pin belongs to the n-th enabled bit: with inputs 101 and 102, enable 1010 and status 1000
// in binary, pin 102 is number 1, sits at bit 3 and reads 1.
int CROSPClient::QueryPinState(uint64_t v, int32_t* state) {
  // The records' lock is not held across the request: the privilege and
  // list reads that take it must not wait on the recorder.
  CDIOInfo copy;
  {
    std::lock_guard<std::mutex> locker(m_recordsLock);
    const CDIOInfo* device = nullptr;
    for (const CDIOInfo& d : m_ioDevices) {
      if (d.moduleID == RospCameraId::LowHalf(v)) {
        device = &d;
        break;
      }
    }
    if (!device) return kRpBadArgument;
    // A full copy, since the pointer into m_ioDevices is valid only under the lock; the list may
    // be replaced while the request runs.
    copy = *device;
  }
  CIOPinStatus pins;
  const int result = RequestPinState(copy.name, copy.moduleID, &pins);
  if (result != kRpOk) return result;
  const uint16_t pin = static_cast<uint16_t>(RospCameraId::HighHalf(v) & 0xFFFF);
  for (size_t n = 0; n < copy.inputPinIDs.size(); ++n) {
    if (copy.inputPinIDs[n] != pin) continue;
    const int k = PinPosition(pins.inputEnable, n);
    if (k >= 0) {
      *state = static_cast<int32_t>((pins.inputStatus >> k) & 1u);
      return kRpOk;
    }
  }
  // Outputs are searched only when no enabled input matched, so an input wins if both lists hold
  // the same id.
  for (size_t n = 0; n < copy.outputPinIDs.size(); ++n) {
    if (copy.outputPinIDs[n] != pin) continue;
    const int k = PinPosition(pins.outputEnable, n);
    if (k >= 0) {
      *state = static_cast<int32_t>((pins.outputStatus >> k) & 1u);
      return kRpOk;
    }
  }
  return kRpBadArgument;
}

// Translates an output's id into its bit position by asking the recorder for the current enable
// set. Outputs 201 and 202 with the enable set 0110 in binary put 202 at position 2. False covers
// an unknown module, a failed request and an output that is not enabled.
bool CROSPClient::MapOutputToPin(uint64_t v, int32_t* position) {
  std::vector<CDIOInfo> devices;
  {
    // Not held across the pin request (as in QueryPinState).
    std::lock_guard<std::mutex> locker(m_recordsLock);
    devices = m_ioDevices;
  }
  for (const CDIOInfo& device : devices) {
    if (device.moduleID != RospCameraId::LowHalf(v)) continue;
    CIOPinStatus pins;
    if (RequestPinState(device.name, device.moduleID, &pins) != kRpOk) return false;
    for (size_t n = 0; n < device.outputPinIDs.size(); ++n) {
      if (device.outputPinIDs[n] != RospCameraId::HighHalf(v)) continue;
      const int k = PinPosition(pins.outputEnable, n);
      if (k >= 0) {
        *position = k;
        return true;
      }
    }
  }
  return false;
}

// Takes two requests: one to find the pin's position and one to set it. Output-Pin carries that
// position and not the pin id. kRpRefused can therefore come from the lookup, before any
// FORCEOUTPUT was sent.
int CROSPClient::ForceOutput(uint64_t v, int32_t outputStatus) {
  int32_t position = 0;
  if (!MapOutputToPin(v, &position)) return kRpRefused;
  const uint32_t module = RospCameraId::LowHalf(v);
  std::string text;
  FormatString(&text, kForceOutput, m_info.GetHost().c_str(), static_cast<int>(module), NextCSeq(),
               m_info.GetSessionNo(), position, outputStatus, module);
  int status = 0;
  const int result = SimpleExchange(text, RospWire::kToken10, &status);
  if (result != kRpOk) return result;
  return status == kRpStatusOk ? kRpOk : kRpStatusError;
}

int CROSPClient::GetOutputPrivilege(uint64_t v, int32_t* bits) {
  *bits = 0;
  CDIOInfo device;
  {
    // Not held across the pin request (as in QueryPinState).
    std::lock_guard<std::mutex> locker(m_recordsLock);
    const CDIOInfo* found = nullptr;
    for (const CDIOInfo& d : m_ioDevices) {
      // Here the module is in the high half of the id, whereas QueryPinState, MapOutputToPin and
      // ForceOutput take it from the low half.
      if (d.moduleID == RospCameraId::HighHalf(v)) {
        found = &d;
        break;
      }
    }
    if (!found) return kRpNotFound;
    device = *found;
  }
  CIOPinStatus pins;
  const int result = RequestPinState(device.name, device.moduleID, &pins);
  if (result != kRpOk) return result;
  const int32_t enable = static_cast<int32_t>(pins.outputEnable);
  const int32_t privilege = static_cast<int32_t>(device.outputPrivilege);
  uint32_t out = 0;
  int n = 0;
  // Packs the privileges of the enabled outputs together, so bit n of the result stands for the
  // n-th enabled output. With enable 1101 and privilege 0101 in binary, bits 0 and 2 are enabled
  // and allowed and give 11; at bit 3 no privilege is left and the loop ends.
  for (int k = 0; k < 31 && (enable >> k) > 0 && (privilege >> k) > 0; ++k) {
    if (!((enable >> k) & 1)) continue;
    if ((privilege >> k) & 1) out |= 1u << n;
    ++n;
  }
  *bits = static_cast<int32_t>(out);
  return kRpOk;
}

bool CROSPClient::FindModuleOfInputPin(uint32_t pin, uint32_t* moduleId) {
  std::lock_guard<std::mutex> locker(m_recordsLock);
  for (const CDIOInfo& device : m_ioDevices) {
    for (uint16_t id : device.inputPinIDs) {
      if (id == pin) {
        *moduleId = device.moduleID;
        return true;
      }
    }
  }
  return false;
}

// ---- Talk ----

int CROSPClient::TalkCodecFromName(const std::string& name) {
  for (const auto& codec : kTalkCodecs)
    if (name == codec.name) return codec.number;
  return 0;
}

// Sends TALK with Enable 1 or 0. Enabling needs all three outputs and fills in the codec and the
// audio format; ending a talk needs none of them, so callers pass null. The device id is the high
// half of the camera's id.
int CROSPClient::SendTalkRequest(uint64_t v, int enable, int* codec, ST_Rp_TalkAudioFormat* format,
                                 CNetHelper* connection) {
  if (enable == 1 && (!codec || !format || !connection)) return kRpBadArgument;
  std::string text, reply;
  FormatString(&text, kTalk, m_info.GetHost().c_str(), NextCSeq(), m_info.GetSessionNo(), RospCameraId::HighHalf(v),
               enable);
  CNetHelper local;
  // The enabling request runs on the caller's connection because the audio later travels over the
  // same one. A request to end a talk uses a local connection that closes on return.
  CNetHelper& net = (enable == 1) ? *connection : local;
  int status = 0;
  const int result =
      Exchange(net, text, RospWire::kToken20, TextProtocols::settings().requestReplyTimeoutMs, &status, &reply);
  if (result != kRpOk) return result;
  // A refusal has its own code so that StartTalk can tell it from kRpStatusError, which it takes
  // to mean that the recorder opened the channel but the codec is unknown.
  if (status != kRpStatusOk) return kRpTalkRefused;
  if (enable != 1) return kRpOk;
  *format = ST_Rp_TalkAudioFormat();
  std::string name;
  GetHeaderLine(reply.c_str(), kCodecKey, &name);
  *codec = TalkCodecFromName(name);
  if (*codec == 0) return kRpStatusError;  // the caller drops the connection
  const char* r = reply.c_str();
  GetHeaderInt(r, kChannelKey, &format->channel);
  GetHeaderInt(r, kBitsKey, &format->bitsPerSample);
  GetHeaderInt(r, kRateKey, &format->sampleRate);
  GetHeaderInt(r, kRequestKey, &format->sampleRequest);
  connection->SetNoDelay();
  return kRpOk;
}

void CROSPClient::EndTalkLocked() {
  // The request uses m_talkCamera and a new connection, so it works even when the talk connection
  // has failed. Its result is ignored: the local state is dropped either way. The caller must hold
  // m_talkLock.
  if (m_talkConnection) SendTalkRequest(m_talkCamera, 0, nullptr, nullptr, nullptr);
  DropTalkLocked();
}

void CROSPClient::DropTalkLocked() {
  if (m_encoder) ReleaseAudioEncoder(m_encoder);
  m_encoder = nullptr;
  m_talkConnection.reset();
}

int CROSPClient::StartTalk(uint64_t v, ST_Rp_TalkAudioFormat* format) {
  const CCamInfo* camera = FindCamera(RospCameraId::HighHalf(v));
  if (!camera || !camera->talk || !format) return kRpBadArgument;
  std::lock_guard<std::mutex> locker(m_talkLock);
  // A client holds one talk at a time, so a running one is ended first, even if the new request
  // then fails.
  EndTalkLocked();
  std::unique_ptr<CNetHelper> connection(new CNetHelper);
  int codec = 0;
  int result = SendTalkRequest(v, 1, &codec, format, connection.get());
  if (result == kRpStatusError) {
    // The recorder said yes to a codec we cannot speak: give the channel back.
    SendTalkRequest(v, 0, nullptr, nullptr, nullptr);
    return result;
  }
  if (result != kRpOk) return result;
  CAudioEncoderBase* encoder = nullptr;
  if (!CreateAudioEncoder(&encoder, codec)) {
    // The recorder has already granted the channel, so it must be given back when no encoder can
    // be made.
    SendTalkRequest(v, 0, nullptr, nullptr, nullptr);
    return kRpStatusError;
  }
  // The members are set only once both the connection and the encoder exist. SendTalkAudio and
  // IsTalking thus never see a half-started talk, and an early return leaves none behind.
  m_encoder = encoder;
  m_talkCamera = v;
  m_talkConnection = std::move(connection);
  return kRpOk;
}

// Encodes one block, sends it behind its length and waits for the recorder's answer, all under
// m_talkLock. StopTalk, IsTalking and OnTalkBySomeone may therefore wait until the answer arrives
// or times out.
int CROSPClient::SendTalkAudio(const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> locker(m_talkLock);
  if (!m_talkConnection) return kRpNoConnection;
  if (length > TextProtocols::settings().talkBufferBytes) return kRpBadArgument;
  if (!m_encoder || (!data && length > 0)) return kRpNoConnection;
  // Goes in as the buffer's capacity and comes back as the number of bytes written, which is
  // checked against the buffer again before it is used as a send length. A failed encoding drops
  // this block but keeps the talk.
  int encoded = static_cast<int>(m_encodeBuffer.size());
  if (!EncodeAudio(m_encoder, data, static_cast<int>(length), m_encodeBuffer.data(), &encoded) || encoded < 0 ||
      static_cast<size_t>(encoded) > m_encodeBuffer.size())
    return kRpNoConnection;
  try {
    uint8_t word[4];
    const uint32_t n = static_cast<uint32_t>(encoded);
    // The length goes out lowest byte first, whatever the machine's byte order: 320 is sent as the
    // bytes 64, 1, 0, 0.
    for (int i = 0; i < 4; ++i) word[i] = static_cast<uint8_t>(n >> (8 * i));
    m_talkConnection->SendAll(word, 4);
    if (encoded > 0) m_talkConnection->SendAll(m_encodeBuffer.data(), encoded);
    uint8_t answer[4];
    // The answer's content is not looked at. Reading it paces the sender to one block per answer
    // and keeps the next read from starting in the middle of an old answer.
    m_talkConnection->ReceiveExact(answer, 4, TextProtocols::settings().talkAnswerTimeoutMs);
  } catch (const RpTransportError&) {
    // The talk has ended; the recorder is told so it does not keep the channel taken.
    EndTalkLocked();
    return kRpNoConnection;
  }
  return kRpOk;
}

int CROSPClient::StopTalk() {
  std::lock_guard<std::mutex> locker(m_talkLock);
  EndTalkLocked();
  return kRpOk;
}

bool CROSPClient::IsTalking() {
  std::lock_guard<std::mutex> locker(m_talkLock);
  return m_talkConnection != nullptr;
}

void CROSPClient::OnTalkBySomeone() {
  std::lock_guard<std::mutex> locker(m_talkLock);
  // The channel is no longer ours: an Enable 0 now would end the other
  // user's talk on a recorder that does not check who holds it.
  DropTalkLocked();
}

// ---- Push registration, callbacks, live view, logout ----

int CROSPClient::RegisterPushNotification(const PushRegistrationRecord& record) {
  // Missing strings are sent as empty ones. Only id and name must be fit for a header line; the
  // information text follows the blank line as the body, where its length marks the end.
  const std::string id = WideToUtf8(record.deviceId ? record.deviceId : L"");
  const std::string name = WideToUtf8(record.deviceName ? record.deviceName : L"");
  const std::string body = WideToUtf8(record.information ? record.information : L"");
  if (!IsSafeHeaderValue(id) || !IsSafeHeaderValue(name)) return kRpBadArgument;
  std::string text, reply;
  FormatString(&text, kRegisterPush, m_info.GetHost().c_str(), NextCSeq(), m_info.GetSessionNo(), id.c_str(),
               name.c_str(), static_cast<int>(body.size()));
  text += body;
  int status = 0;
  const int result = SimpleExchange(text, RospWire::kToken20, &status, &reply);
  if (result != kRpOk) return result;
  if (status == kStatusPushRefused) return kRpPushRefused;
  return status == kRpStatusOk ? kRpOk : kRpStatusError;
}

int CROSPClient::UnregisterPushNotification(const PushRegistrationRecord& record) {
  const std::string id = WideToUtf8(record.deviceId ? record.deviceId : L"");
  if (!IsSafeHeaderValue(id)) return kRpBadArgument;
  std::string text;
  FormatString(&text, kUnregisterPush, m_info.GetHost().c_str(), NextCSeq(), m_info.GetSessionNo(), id.c_str());
  int status = 0;
  const int result = SimpleExchange(text, RospWire::kToken20, &status);
  if (result != kRpOk) return result;
  return status == kRpStatusOk ? kRpOk : kRpStatusError;
}

int CROSPClient::SetEventCallback(RpEventCallback* entry) {
  m_eventList.AddCallback(entry);
  return kRpOk;
}

int CROSPClient::RemoveEventCallback(RpEventCallback* entry) {
  return m_eventList.RemoveCallback(entry) ? kRpOk : kRpBadArgument;
}

void CROSPClient::SetLiveViewGroup(IPrivacyMaskReceiver* group) {
  // A group replaced here stays its owner's and is not deleted, so there is
  // nothing to wait for.
  std::lock_guard<std::mutex> locker(m_liveViewLock);
  m_liveViewGroup = group;
}

IPrivacyMaskReceiver* CROSPClient::GetLiveViewGroup() const {
  std::lock_guard<std::mutex> locker(m_liveViewLock);
  // The lock covers only the reading of the pointer. It does not keep the group alive after the
  // return.
  return m_liveViewGroup;
}

void CROSPClient::ReleaseLiveViewGroup(IPrivacyMaskReceiver* group) {
  std::unique_lock<std::mutex> locker(m_liveViewLock);
  // The comparison keeps a late release of an old group from dropping a newer one that has
  // replaced it.
  if (m_liveViewGroup == group) m_liveViewGroup = nullptr;
  // A hand-over that took the group before it was forgotten, or before a
  // newer group replaced it, still runs; the caller deletes it after that.
  m_liveViewIdle.wait(locker, [&] { return m_liveViewInUse != group; });
}

int CROSPClient::UserLogout() {
  // Without a connection no request is sent, but the push session is still shut down;
  // kRpNoConnection does not mean that the client is still logged in.
  if (!IsConnected()) {
    m_textSession.Logout();
    m_textSession.Stop();
    return kRpNoConnection;
  }
  std::string text, reply;
  FormatString(&text, kLogout, m_info.GetHost().c_str(), NextCSeq(), m_info.GetSessionNo());
  CNetHelper net;
  int status = 0;
  const int result =
      Exchange(net, text, RospWire::kToken10, TextProtocols::settings().logoutReplyTimeoutMs, &status, &reply);
  // The session ends here whatever the recorder answered, and the result is looked at only
  // afterwards. Returning earlier on a failed request would leave the push session's thread
  // running.
  m_textSession.Logout();
  m_textSession.Stop();
  if (result != kRpOk) return result;
  return status == kRpStatusOk ? kRpOk : kRpRefused;
}
