/*
 * Carries out the operations of a first-generation management server as SOAP requests through
 * gSOAP stubs and returns plain result objects. An operation takes the previous result out of the
 * protocol object, builds a Call from the stored address, credentials and timeouts, runs one stub,
 * translates its result code and copies the answer out before the context ends. The returned
 * pointer is borrowed: the protocol owns the object through lastResult_, and the next operation,
 * releaseLastResult or destruction ends it. Settings and lastResult_ are shared by the operations
 * without a lock, so calls on one protocol object must not overlap.
 */
#include "engine/soap/firstgen/CBorea1XRPCProtocol.h"

#include <cctype>
#include <cstring>

#include "CorporateServerSoapH.h"
#include "engine/soap/envelope/SoapContextPolicy.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "engine/soap/firstgen/Borea1XConversion.h"
#include "engine/soap/firstgen/Borea1XSettings.h"

namespace CS = CorporateServerSoap;

namespace Borea1X {

namespace {

// First-generation servers expect an empty quoted SOAPAction; a null action
// would leave the header out.
constexpr const char *kSoapAction = "";
// First-generation servers were written against the older runtime and are
// greeted as it greeted them.
constexpr const char *kUserAgent = "gSOAP/2.7";
// The bound is inclusive: an extension of 16 characters passes isSafeImageExtension and one of 17
// is refused.
constexpr std::size_t kMaxImageExtension = 16;

// The code pointer is optional for callers, so the operations report through here instead of
// testing for null themselves.
void setCode(int *code, int value) {
  if (code) *code = value;
}

bool startsWithNoCase(const std::string &s, const char *prefix) {
  std::size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// The text has to be wiped while the string still exists; reset alone would release the memory
// with its contents left in place. An optional that holds nothing is left as it is.
void wipeOptional(std::optional<std::string> &s) {
  if (s) wipe(*s);
  s.reset();
}

}  // namespace

// One call's SOAP context: made fresh for every operation and ended, with
// everything the stub read into it, when the operation returns.
class CBorea1XRPCProtocol::Call {
 public:
  // Copies the timeouts and builds the endpoint from the owner's current settings, so a changed
  // setting takes effect with the next operation. A failure is not thrown from here: it stays in
  // soap_, endpoint_ or tlsError_, and the operation must ask ready() before it touches the
  // context.
  Call(const CBorea1XRPCProtocol &owner, const char *path) {
    soap_ = soap_new2(SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE);
    if (!soap_) return;
    SoapBindings::SoapContextPolicy::apply(soap_);
    // Makes gSOAP treat the char strings as UTF-8 while reading; the next line does the same for
    // writing. Without the pair, text outside ASCII would not pass through unchanged.
    soap_set_imode(soap_, SOAP_C_UTFSTRING);
    soap_set_omode(soap_, SOAP_C_UTFSTRING);
    soap_->connect_timeout = owner.connectTimeout_;
    soap_->recv_timeout = owner.recvTimeout_;
    soap_->send_timeout = owner.sendTimeout_;
    // The runtime sends Basic credentials when both are set; it keeps only
    // the pointers, which stay valid for the call.
    soap_->userid = owner.userName_ ? owner.userName_->c_str() : nullptr;
    soap_->passwd = owner.password_ ? owner.password_->c_str() : nullptr;
    // postHeader is a plain function without an object, so it finds its Call through this pointer.
    // The Call must therefore stay at one address while the context lives.
    soap_->user = this;
    // The runtime's own header function has to be saved before it is replaced, because postHeader
    // hands every header on to it.
    runtimePostHeader_ = soap_->fposthdr;
    soap_->fposthdr = postHeader;
    // Without a server URL the endpoint stays empty, which ready() turns into a refusal, so
    // nothing is sent to a bare path.
    if (owner.serverUrl_) endpoint_ = *owner.serverUrl_ + path;
    if (!endpoint_.empty()) tlsError_ = SoapBindings::SoapContextPolicy::prepareEndpoint(soap_, endpoint_.c_str());
  }
  // The credentials point into the owner's strings, so they are detached first. After that the
  // order matters: soap_destroy deletes the C++ objects the context manages, soap_end releases its
  // remaining data, and soap_free gives up the context itself, which the earlier steps still need.
  // What a stub read through pointers is gone afterwards.
  ~Call() {
    if (!soap_) return;
    soap_->userid = nullptr;
    soap_->passwd = nullptr;
    soap_clr_mime(soap_);
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }
  // A copy would end the same context twice, and soap_->user would still point to the first
  // object.
  Call(const Call &) = delete;
  Call &operator=(const Call &) = delete;

  struct soap *soap() const {
    return soap_;
  }
  const char *endpoint() const { return endpoint_.c_str(); }
  // A context exists and there is somewhere to send to.
  bool ready() const { return soap_ && !endpoint_.empty() && tlsError_ == SOAP_OK; }
  // Why the call cannot start: no context (out of memory), no address, or
  // TLS that cannot be set up (trust anchors that cannot be read).
  int refusal() const {
    // A missing context is tested first because the constructor then returned before it could set
    // tlsError_, which still says SOAP_OK. With a context and no TLS error, the remaining reason
    // for not being ready is the empty endpoint, reported as kBoreaMissingInput.
    if (!soap_) return SOAP_EOM;
    return tlsError_ != SOAP_OK ? tlsError_ : kBoreaMissingInput;
  }

  // The operation's code for a stub's result.
  int code(int rc) const {
    // The order decides which code wins. Fault detail comes before the general codes, so a
    // SOAP_SVR_FAULT whose detail carries 7 gives 7, while one whose detail carries 0 gives
    // kBoreaServerFault. Without detail, a failed connection and a server fault get their own
    // codes, and anything else is passed on as gSOAP's number.
    if (rc == SOAP_OK) return kBoreaOk;
    int fromDetail = 0;
    if (SoapBindings::SoapRpcResult::errorData(soap_, &fromDetail, nullptr))
      // A fault is never a success, whatever code its detail carries.
      return fromDetail != 0 ? fromDetail : kBoreaServerFault;
    if (rc == SOAP_TCP_ERROR) return kBoreaUnreachable;
    if (rc == SOAP_SVR_FAULT) return kBoreaServerFault;
    return rc;
  }

 private:
  // Called by the runtime for the header lines it writes. Only the value of User-Agent is
  // replaced; other keys, and a null key, go on to the saved function unchanged, so the request is
  // still written by gSOAP itself.
  static int postHeader(struct soap *soap, const char *key, const char *value) {
    const auto *call = static_cast<const Call *>(soap->user);
    if (key && std::strcmp(key, "User-Agent") == 0) value = kUserAgent;
    return call->runtimePostHeader_(soap, key, value);
  }

  struct soap *soap_ = nullptr;
  int (*runtimePostHeader_)(struct soap *, const char *, const char *) = nullptr;
  std::string endpoint_;
  int tlsError_ = SOAP_OK;
};

// The table maps the MIME types getImage accepts to the extension it reports, for example
// "image/jpeg" to "jpg". An attachment of a type that is not listed here is skipped, so a new
// image format needs an entry.
CBorea1XRPCProtocol::CBorea1XRPCProtocol()
    : mimeTypeToExtension_{{"image/jpeg", "jpg"},
                           {"image/bmp", "bmp"},
                           {"image/gif", "gif"},
                           {"image/png", "png"},
                           {"image/tiff", "tiff"}} {}

// The password is wiped before its memory goes back. Result pointers that callers still hold end
// here, because the last result belongs to this object.
CBorea1XRPCProtocol::~CBorea1XRPCProtocol() {
  wipeOptional(password_);
  releaseLastResult();
}

// The three timeouts are stored unchecked and handed to gSOAP as they are, in gSOAP's own units.
// The setter has no failing case, so it returns true for every value.
bool CBorea1XRPCProtocol::setConnectTimeout(int timeout) {
  connectTimeout_ = timeout;
  return true;
}
int CBorea1XRPCProtocol::getConnectTimeout() const { return connectTimeout_; }
bool CBorea1XRPCProtocol::setRecvTimeout(int timeout) {
  recvTimeout_ = timeout;
  return true;
}
int CBorea1XRPCProtocol::getRecvTimeout() const { return recvTimeout_; }
bool CBorea1XRPCProtocol::setSendTimeout(int timeout) {
  sendTimeout_ = timeout;
  return true;
}
int CBorea1XRPCProtocol::getSendTimeout() const { return sendTimeout_; }

std::string CBorea1XRPCProtocol::normalisedUrl(const std::string &url) {
  if (startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://")) return url;
  return "http://" + url;
}

// Accepts 1 to 16 letters, digits, dots, plus signs or hyphens. "svg+xml" passes with its 7
// characters, while a slash, semicolon, space or line break is refused, because it could end the
// MIME type or the header line that setImage builds. The loop variable is unsigned char, as
// isalnum requires.
bool CBorea1XRPCProtocol::isSafeImageExtension(const std::string &extension) {
  if (extension.empty() || extension.size() > kMaxImageExtension) return false;
  for (unsigned char c : extension)
    if (!std::isalnum(c) && c != '.' && c != '+' && c != '-') return false;
  return true;
}

// Null leaves the stored address as it was and still returns true, so it cannot be used to clear
// it. getServerUrl returns the normalised form, which can differ from the text passed in.
bool CBorea1XRPCProtocol::setServerUrl(const char *url) {
  if (url) serverUrl_ = normalisedUrl(url);
  return true;
}
const char *CBorea1XRPCProtocol::getServerUrl() const { return serverUrl_ ? serverUrl_->c_str() : nullptr; }

// As with the address, null changes nothing. The pointer from getUserName reaches into the stored
// string and must not be used after a new name has been set.
bool CBorea1XRPCProtocol::setUserName(const char *name) {
  if (name) userName_ = std::string(name);
  return true;
}
const char *CBorea1XRPCProtocol::getUserName() const { return userName_ ? userName_->c_str() : nullptr; }

// The old password is wiped before the new one takes its place, since plain assignment could leave
// remains of the old text in memory. Null keeps the current password.
bool CBorea1XRPCProtocol::setPassword(const char *password) {
  if (password) {
    wipeOptional(password_);
    password_ = std::string(password);
  }
  return true;
}
const char *CBorea1XRPCProtocol::getPassword() const { return password_ ? password_->c_str() : nullptr; }

// For callers who want to give the memory back before the next operation. The pointer returned by
// the last operation is invalid afterwards; calling this with no result held is harmless.
void CBorea1XRPCProtocol::releaseLastResult() { lastResult_.reset(); }

// A caller may hand the last result straight back as the next operation's
// input (getPtzPatrol, then setPtzPatrol with the same object), so the
// operation keeps it alive until its request has been written and it returns.
std::unique_ptr<Borea1XDataBaseClass> CBorea1XRPCProtocol::takeLastResult() { return std::move(lastResult_); }

template <class T>
T *CBorea1XRPCProtocol::keep(std::unique_ptr<T> result) {
  // The raw pointer has to be read before the move, which leaves result empty. The operations
  // emptied lastResult_ when they began, so the assignment deletes nothing a caller may have
  // passed in as input. A null result goes through as null.
  T *raw = result.get();
  lastResult_ = std::move(result);
  return raw;
}

namespace {

// Going through c_str cuts the text at its first NUL, so the result matches what a C string reader
// would see. That is why emptiness is tested twice: a text of four characters that begins with a
// NUL passes the first test and is empty after the cut. Either way the caller gets null although
// the code says kBoreaOk.
std::unique_ptr<BOREA_String> stringResult(const std::string &text) {
  if (text.empty()) return nullptr;
  auto r = std::make_unique<BOREA_String>();
  r->text = std::string(text.c_str());
  if (r->text.empty()) return nullptr;
  return r;
}

// Makes one BOREA_Log for each log in the reply, in the server's order, with its recording, system
// and event entries copied by value. A reply without logs gives null, so callers need the code to
// tell "no logs" from a failure.
std::unique_ptr<BOREA_LogData> logResult(const std::vector<CS::log> &logs) {
  if (logs.empty()) return nullptr;
  auto r = std::make_unique<BOREA_LogData>();
  for (const CS::log &l : logs) {
    auto item = std::make_unique<BOREA_Log>();
    item->sensorId = l.sensorId;
    for (const CS::recordingLogItem &i : l.recordingLog.item)
      item->recordingLog.push_back({i.startTime, i.duration, i.fileSeqNo});
    for (const CS::systemLogItem &i : l.systemLog.item) item->systemLog.push_back({i.type, i.time});
    for (const CS::eventLogItem &i : l.eventLog.item) item->eventLog.push_back({i.type, i.time});
    r->logs.push_back(std::move(item));
  }
  return r;
}

// An empty list becomes null here, as in logResult; the code, not the pointer, tells whether the
// call failed.
std::unique_ptr<BOREA_EventIdData> eventIdResult(const CS::EventIdList &list) {
  if (list.eventId.empty()) return nullptr;
  auto r = std::make_unique<BOREA_EventIdData>();
  r->ids = list.eventId;
  return r;
}

// The caller vouches that values holds at least count entries. A null array gives an empty list
// whatever count says. The cast keeps the bit pattern, so with T as a 32-bit unsigned int an input
// of -1 goes out as 4294967295.
template <class T>
std::vector<T> firstEntries(unsigned int count, const int *values) {
  std::vector<T> out;
  if (!values) return out;
  out.reserve(count);
  for (unsigned int i = 0; i < count; ++i) out.push_back(static_cast<T>(values[i]));
  return out;
}

}  // namespace

// Each operation: the last result is taken out of reach (even when the input
// is then refused) but only destroyed when the operation returns, a fresh
// context, the stub, the result copied out of the context before the context
// ends, and the code.

#define BOREA_BEGIN_CALL(path, failValue)                                  \
  const std::unique_ptr<Borea1XDataBaseClass> previous = takeLastResult(); \
  Call call(*this, path);                                                  \
  if (!call.ready()) {                                                     \
    setCode(code, call.refusal());                                         \
    return failValue;                                                      \
  }

// The macro supplies the context and returns early when it is not ready. Null comes back both for
// a failed call and for an empty verification code; the code separates the two.
BOREA_String *CBorea1XRPCProtocol::AddressConfirm(int *code) {
  BOREA_BEGIN_CALL(Paths::kAddressConfirm, nullptr)
  CS::rp__AddressConfirmResponse r;
  int rc = CS::soap_call_rp__AddressConfirm(call.soap(), call.endpoint(), kSoapAction, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK ? keep(stringResult(r.verificationCode)) : nullptr;
}

// The privilege string is optional in the reply, so its pointer is tested before use. It points
// into the context, and stringResult copies it before call is destroyed.
BOREA_String *CBorea1XRPCProtocol::getUserPrivilege(int type, int *code) {
  BOREA_BEGIN_CALL(Paths::kGetUserPrivilege, nullptr)
  CS::rp__getUserPrivilegeResponse r;
  int rc = CS::soap_call_rp__getUserPrivilege(call.soap(), call.endpoint(), kSoapAction, type, r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK || !r.privilegeBitStream) return nullptr;
  return keep(stringResult(*r.privilegeBitStream));
}

// False can mean that the call failed or that the server answered with false. With kBoreaOk in
// code it is the server's answer. The two recording operations below follow the same rule.
bool CBorea1XRPCProtocol::digitalOutputControl(unsigned int deviceId, bool turnOn, int *code) {
  BOREA_BEGIN_CALL(Paths::kDigitalOutputControl, false)
  CS::rp__digitalOutputControlResponse r;
  int rc = CS::soap_call_rp__digitalOutputControl(call.soap(), call.endpoint(), kSoapAction, deviceId, turnOn, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK && r.result;
}

bool CBorea1XRPCProtocol::startRecording(unsigned int sensorId, int *code) {
  BOREA_BEGIN_CALL(Paths::kStartRecording, false)
  CS::rp__startRecordingResponse r;
  int rc = CS::soap_call_rp__startRecording(call.soap(), call.endpoint(), kSoapAction, sensorId, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK && r.result;
}

bool CBorea1XRPCProtocol::stopRecording(unsigned int sensorId, int *code) {
  BOREA_BEGIN_CALL(Paths::kStopRecording, false)
  CS::rp__stopRecordingResponse r;
  int rc = CS::soap_call_rp__stopRecording(call.soap(), call.endpoint(), kSoapAction, sensorId, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK && r.result;
}

// Once the call has succeeded the result is non-null even if both preset lists are empty, unlike
// the log and event lists. Physical and digital presets stay in separate lists, in the server's
// order.
BOREA_PtzPresetData *CBorea1XRPCProtocol::getPtzPreset(unsigned int ptzMotorId, int *code) {
  BOREA_BEGIN_CALL(Paths::kPtzPreset, nullptr)
  CS::rp__getPtzPresetResponse r;
  int rc = CS::soap_call_rp__getPtzPreset(call.soap(), call.endpoint(), kSoapAction, ptzMotorId, r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK) return nullptr;
  auto result = std::make_unique<BOREA_PtzPresetData>();
  for (const CS::PhysicalPresetItem &p : r.physicalPresets.physicalPreset) {
    auto item = std::make_unique<BOREA_PhysicalPresetItem>();
    item->presetNo = p.presetNo;
    item->presetName = textOrNull(p.presetName);
    result->physicalPresets.push_back(std::move(item));
  }
  for (const CS::DigitalPresetItem &p : r.digitalPresets.digitallPreset) {
    auto item = std::make_unique<BOREA_DigitalPresetItem>();
    item->presetNo = p.presetNo;
    item->presetName = textOrNull(p.presetName);
    item->xDisplacement = p.xDisplacement;
    item->yDisplacement = p.yDisplacement;
    item->zoomFactor = p.zoomFactor;
    result->digitalPresets.push_back(std::move(item));
  }
  return keep(std::move(result));
}

// The patrol operations share the endpoint path of the presets; the stub decides which operation
// is asked for. The result has the type setPtzPatrol takes, so a caller can change it and send it
// back.
BOREA_PtzPatrolData *CBorea1XRPCProtocol::getPtzPatrol(unsigned int ptzMotorId, int *code) {
  BOREA_BEGIN_CALL(Paths::kPtzPreset, nullptr)
  CS::rp__getPtzPatrolResponse r;
  int rc = CS::soap_call_rp__getPtzPatrol(call.soap(), call.endpoint(), kSoapAction, ptzMotorId, r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK) return nullptr;
  auto result = std::make_unique<BOREA_PtzPatrolData>();
  for (const CS::PatrolItem &p : r.patrolList.item) {
    auto item = std::make_unique<BOREA_PatrolItem>();
    item->autoContinuePatrol = p.autoContiuePatrol;
    item->patrolIdleTime = p.patrolIdleTime;
    item->name = textOrNull(p.name);
    // The steps are copied in the order received, and setPtzPatrol writes them back in the order
    // of the vector.
    for (const CS::PresetItem &preset : p.presetList.item) {
      auto step = std::make_unique<BOREA_PresetInPatrolItem>();
      step->presetNo = preset.presetNo;
      step->presetDuration = preset.presetDuration;
      item->presets.push_back(std::move(step));
    }
    result->patrols.push_back(std::move(item));
  }
  return keep(std::move(result));
}

// Does not use the macro, because an empty list has to be answered before a context is made: it
// gives kBoreaOk with false even when no address is set. A caller must therefore look at the code,
// not just at the return value, to find an error.
bool CBorea1XRPCProtocol::setPtzPatrol(unsigned int ptzMotorId, const BOREA_PtzPatrolData *patrols, int *code) {
  const std::unique_ptr<Borea1XDataBaseClass> previous = takeLastResult();
  // Nothing to store is no error: the call is left out.
  if (!patrols || patrols->patrols.empty()) {
    setCode(code, kBoreaOk);
    return false;
  }
  Call call(*this, Paths::kPtzPreset);
  if (!call.ready()) {
    setCode(code, call.refusal());
    return false;
  }
  CS::PatrolList list;
  // Null entries are sent as blanks rather than skipped, which keeps the positions: the patrols A,
  // null, B go out as three items with B still at index 2. A null preset likewise becomes a step
  // with number 0 and duration 0.
  for (const auto &p : patrols->patrols) {
    CS::PatrolItem item;
    item.autoContiuePatrol = false;
    item.patrolIdleTime = 0;
    if (p) {
      // A patrol without a name goes out with an empty one.
      item.name = p->name.value_or(std::string());
      item.autoContiuePatrol = p->autoContinuePatrol;
      item.patrolIdleTime = p->patrolIdleTime;
      for (const auto &preset : p->presets) {
        CS::PresetItem step;
        step.presetNo = preset ? preset->presetNo : 0;
        step.presetDuration = preset ? preset->presetDuration : 0;
        item.presetList.item.push_back(step);
      }
    }
    list.item.push_back(item);
  }
  CS::rp__setPtzPatrolResponse r;
  int rc = CS::soap_call_rp__setPtzPatrol(call.soap(), call.endpoint(), kSoapAction, ptzMotorId, list, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK;
}

// The index is copied whether or not a patrol is running, so doingPatrol should be read along with
// it.
BOREA_PTZPatrolStatus *CBorea1XRPCProtocol::getPtzPatrolStatus(unsigned int ptzMotorId, int *code) {
  BOREA_BEGIN_CALL(Paths::kPtzPreset, nullptr)
  CS::rp__getPtzPatrolStatusResponse r;
  int rc = CS::soap_call_rp__getPtzPatrolStatus(call.soap(), call.endpoint(), kSoapAction, ptzMotorId, r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK) return nullptr;
  auto result = std::make_unique<BOREA_PTZPatrolStatus>();
  result->doingPatrol = r.presentStatus.doingPatrol;
  result->appliedPatrolIndex = r.presentStatus.appliedPatrolIndex;
  return keep(std::move(result));
}

// The limits are passed on as the server states them. Nothing in setPtzPatrol compares a patrol
// with them, so keeping to them is up to the caller.
BOREA_PTZPatrolParameterLimit *CBorea1XRPCProtocol::getPtzPatrolParameterLimit(unsigned int ptzMotorId, int *code) {
  BOREA_BEGIN_CALL(Paths::kPtzPreset, nullptr)
  CS::rp__getPtzPatrolParameterLimitResponse r;
  int rc = CS::soap_call_rp__getPtzPatrolParameterLimit(call.soap(), call.endpoint(), kSoapAction, ptzMotorId, r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK) return nullptr;
  auto result = std::make_unique<BOREA_PTZPatrolParameterLimit>();
  const CS::PtzPatrolParameterLimit &l = r.limit;
  result->maxPatrolNameLength = l.maxPatrolNameLength;
  result->maxPatrolAmount = l.maxPatrolAmount;
  result->maxPresetAmountPerPatrol = l.maxPresetAmountPerPatrol;
  result->maxPresetDuration = l.maxPresetDuration;
  result->minPresetDuration = l.minPresetDuration;
  result->defaultPresetDuration = l.defaultPresetDuration;
  result->maxPatrolIdleTime = l.maxPatrolIdleTime;
  result->minPatrolIdleTime = l.minPatrolIdleTime;
  result->defaultPatrolIdleTime = l.defaultPatrolIdleTime;
  return keep(std::move(result));
}

// Every field is copied whatever validBitMask holds; the mask travels with the result so that the
// caller can interpret it.
BOREA_ServerBasicStatus *CBorea1XRPCProtocol::getPresentArchiverBasicStatus(int *code) {
  BOREA_BEGIN_CALL(Paths::kGetPresentArchiverBasicStatus, nullptr)
  CS::rp__getPresentArchiverBasicStatusResponse r;
  int rc = CS::soap_call_rp__getPresentArchiverBasicStatus(call.soap(), call.endpoint(), kSoapAction, r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK) return nullptr;
  auto result = std::make_unique<BOREA_ServerBasicStatus>();
  result->name = textOrNull(r.name);
  result->bitrateUnit = r.bitrateUnit;
  result->validBitMask = r.validBitMask;
  result->ulBitrate1 = r.ulBitrate1;
  result->dlBitrate1 = r.dlBitrate1;
  result->ulBitrate2 = r.ulBitrate2;
  result->dlBitrate2 = r.dlBitrate2;
  result->cpuTemperature = r.cpuTemperature;
  result->systemTemperature = r.systemTemperature;
  result->cpuFanSpeed = r.cpuFanSpeed;
  result->systemFanSpeed = r.systemFanSpeed;
  result->cpuLoading = r.cpuLoading;
  result->recordingMode = r.recordingMode;
  for (const CS::VolumeCapacityItem &v : r.volumeCapacityList.item) result->volumes.push_back({v.index, v.capacity});
  return keep(std::move(result));
}

// Zero is returned for a failed call as well as for a size of 0, so the code has to be checked
// before the number is used.
std::uint64_t CBorea1XRPCProtocol::queryBackupDataSize(unsigned int sensorId, std::int64_t startTime,
                                                       std::int64_t endTime, int *code) {
  BOREA_BEGIN_CALL(Paths::kPlayback, 0)
  CS::rp__queryBackupDataSizeResponse r;
  int rc =
      CS::soap_call_rp__queryBackupDataSize(call.soap(), call.endpoint(), kSoapAction, sensorId, startTime, endTime, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK ? r.size : 0;
}

BOREA_String *CBorea1XRPCProtocol::syncVersion(unsigned int count, const char *const *versions, int *code) {
  BOREA_BEGIN_CALL(Paths::kSyncVersion, nullptr)
  std::vector<std::string> offered;
  // Null entries are left out: the three entries "a", null, "b" are offered as two strings.
  // Testing versions in the condition makes a null array an empty offer, which is still sent.
  for (unsigned int i = 0; versions && i < count; ++i)
    if (versions[i]) offered.emplace_back(versions[i]);
  CS::rp__syncVersionResponse r;
  int rc = CS::soap_call_rp__syncVersion(call.soap(), call.endpoint(), kSoapAction, offered, r);
  setCode(code, call.code(rc));
  // The server may answer without choosing a version; the caller then sees null together with
  // kBoreaOk.
  if (rc != SOAP_OK || !r.versionChosen) return nullptr;
  return keep(stringResult(*r.versionChosen));
}

namespace {

// Schema objects made for a request live in the call's context.
#define BOREA_FACTORY(T) \
  CS::T *create(struct soap *soap, CS::T *) { return CS::soap_new_##T(soap); }
// Each line defines an overload of create for one schema type, told apart by the type of its
// unused pointer parameter. soapNew picks among them, so a new command type needs its own line
// here or its soapNew call will not compile. The objects are released by soap_destroy in the
// destructor of Call.
BOREA_FACTORY(Pan)
BOREA_FACTORY(Tilt)
BOREA_FACTORY(Zoom)
BOREA_FACTORY(Focus)
BOREA_FACTORY(Continuous)
BOREA_FACTORY(Joystick)
BOREA_FACTORY(Stop)
BOREA_FACTORY(AutoFocus)
BOREA_FACTORY(Home)
BOREA_FACTORY(Rectangle)
BOREA_FACTORY(PatrolGo)
BOREA_FACTORY(PatrolStop)
BOREA_FACTORY(PresetGo)
BOREA_FACTORY(PresetClear)
BOREA_FACTORY(DigitalPresetGo)
BOREA_FACTORY(DigitalPresetClear)
BOREA_FACTORY(PresetSet)
BOREA_FACTORY(DigitalPresetSet)
#undef BOREA_FACTORY

template <class T>
T *soapNew(struct soap *soap) {
  // The null pointer is just a tag that carries the type for overload resolution; create never
  // looks at its value.
  return create(soap, static_cast<T *>(nullptr));
}

// An axis that is not active yields null, which leaves its element out of the request instead of
// sending a speed of zero. The direction is cast by number, so the enumerators on both sides must
// keep the same values. The speed level is an optional element held by pointer, so its int is
// allocated in the context and lives until the request is written.
template <class Axis, class Direction>
Axis *axis(struct soap *soap, const BOREA_PTZAxis &a) {
  if (!a.active) return nullptr;
  Axis *out = soapNew<Axis>(soap);
  out->direction = static_cast<Direction>(a.direction);
  out->speedLevel = static_cast<int *>(soap_malloc(soap, sizeof(int)));
  *out->speedLevel = a.speedLevel;
  return out;
}

// Continuous and Joystick carry the same four axes, so one template fills both. A command with pan
// alone active goes out with a pan element and null for tilt, zoom and focus.
template <class Move>
CS::PTZCommand *movement(struct soap *soap, const BOREA_PTZCommand &c) {
  Move *m = soapNew<Move>(soap);
  m->pan = axis<CS::Pan, CS::PanDirection>(soap, c.pan);
  m->tilt = axis<CS::Tilt, CS::TiltDirection>(soap, c.tilt);
  m->zoom = axis<CS::Zoom, CS::ZoomDirection>(soap, c.zoom);
  m->focus = axis<CS::Focus, CS::FocusDirection>(soap, c.focus);
  return m;
}

// Shared by the preset commands; the setting commands call it first and then add their name and
// position to the object it returns.
template <class T>
T *presetNumber(struct soap *soap, int presetNo) {
  T *p = soapNew<T>(soap);
  p->presetNo = presetNo;
  return p;
}

// The stop flags are optional elements, for which null means absent. Allocating a bool even for
// false sends the flag explicitly rather than leaving it out.
bool *boolIn(struct soap *soap, bool value) {
  bool *p = static_cast<bool *>(soap_malloc(soap, sizeof(bool)));
  *p = value;
  return p;
}

// The schema object of a command, created in the call's context; null for a
// kind without a command class.
CS::PTZCommand *commandToSoap(struct soap *soap, const BOREA_PTZCommand &c) {
  // The kind decides which fields of the flat BOREA_PTZCommand are read; the others are ignored,
  // whatever they hold. A new kind needs a case here, a factory line above and a schema class.
  switch (c.kind) {
    case BOREA_PTZCommand::kContinuous:
      return movement<CS::Continuous>(soap, c);
    case BOREA_PTZCommand::kJoystick:
      return movement<CS::Joystick>(soap, c);
    case BOREA_PTZCommand::kStop: {
      auto *s = soapNew<CS::Stop>(soap);
      s->pan = boolIn(soap, c.stopPan);
      s->tilt = boolIn(soap, c.stopTilt);
      s->zoom = boolIn(soap, c.stopZoom);
      s->focus = boolIn(soap, c.stopFocus);
      return s;
    }
    // Auto focus, home and patrol stop carry no data: the type of the object is the whole command.
    case BOREA_PTZCommand::kAutoFocus:
      return soapNew<CS::AutoFocus>(soap);
    case BOREA_PTZCommand::kHome:
      return soapNew<CS::Home>(soap);
    // The rectangle is given along with the current width and height, and the numbers are passed
    // on without a range check. As for an axis, the speed level is an optional element and needs
    // its own int in the context.
    case BOREA_PTZCommand::kRectangle: {
      auto *r = soapNew<CS::Rectangle>(soap);
      r->currentWidth = c.currentWidth;
      r->currentHeight = c.currentHeight;
      r->x = c.x;
      r->y = c.y;
      r->width = c.width;
      r->height = c.height;
      r->speedLevel = static_cast<int *>(soap_malloc(soap, sizeof(int)));
      *r->speedLevel = c.speedLevel;
      return r;
    }
    case BOREA_PTZCommand::kPatrolGo: {
      auto *p = soapNew<CS::PatrolGo>(soap);
      p->patrolIndex = c.patrolIndex;
      return p;
    }
    case BOREA_PTZCommand::kPatrolStop:
      return soapNew<CS::PatrolStop>(soap);
    case BOREA_PTZCommand::kPresetGo:
      return presetNumber<CS::PresetGo>(soap, c.presetNo);
    case BOREA_PTZCommand::kPresetClear:
      return presetNumber<CS::PresetClear>(soap, c.presetNo);
    case BOREA_PTZCommand::kDigitalPresetGo:
      return presetNumber<CS::DigitalPresetGo>(soap, c.presetNo);
    case BOREA_PTZCommand::kDigitalPresetClear:
      return presetNumber<CS::DigitalPresetClear>(soap, c.presetNo);
    case BOREA_PTZCommand::kPresetSet: {
      auto *p = presetNumber<CS::PresetSet>(soap, c.presetNo);
      p->presetName = c.presetName;
      return p;
    }
    // A digital preset stores its position in the command itself, as displacements and a zoom
    // factor, where the physical preset above sends a number and a name.
    case BOREA_PTZCommand::kDigitalPresetSet: {
      auto *p = presetNumber<CS::DigitalPresetSet>(soap, c.presetNo);
      p->presetName = c.presetName;
      p->xDisplacement = c.xDisplacement;
      p->yDisplacement = c.yDisplacement;
      p->zoomFactor = c.zoomFactor;
      return p;
    }
    // Null is not treated as an error by ptzControl, which sends the request without a command and
    // leaves the answer to the server.
    default:
      return nullptr;
  }
}

}  // namespace

bool CBorea1XRPCProtocol::ptzControl(unsigned int ptzMotorId, const BOREA_PTZCommand *command, int *code) {
  const std::unique_ptr<Borea1XDataBaseClass> previous = takeLastResult();
  // Tested before a context is made, so a missing command is reported as kBoreaMissingInput even
  // when there is no address or TLS cannot be set up. Operations that begin with the macro report
  // the context's trouble first and look at their input afterwards.
  if (!command) {
    setCode(code, kBoreaMissingInput);
    return false;
  }
  Call call(*this, Paths::kPtzControl);
  if (!call.ready()) {
    setCode(code, call.refusal());
    return false;
  }
  // An unknown kind still asks the server, without a command.
  CS::PTZCommand *ptzCommand = commandToSoap(call.soap(), *command);
  CS::rp__ptzControlResponse r;
  int rc = CS::soap_call_rp__ptzControl(call.soap(), call.endpoint(), kSoapAction, ptzMotorId, ptzCommand, r);
  setCode(code, call.code(rc));
  // True needs both a completed call and a positive answer from the server; false together with
  // kBoreaOk means that the server said no.
  return rc == SOAP_OK && r.result;
}

// The dates, area code and daylight saving value are passed on unconverted. A null sensorIds is
// not refused: the request goes out with an empty sensor list.
BOREA_String *CBorea1XRPCProtocol::getRecordingDates(unsigned int count, const int *sensorIds, std::int64_t startDate,
                                                     std::int64_t endDate, int areaCode, int dst, int *code) {
  BOREA_BEGIN_CALL(Paths::kGetRecordingDates, nullptr)
  CS::rp__getRecordingDatesResponse r;
  int rc = CS::soap_call_rp__getRecordingDates(call.soap(), call.endpoint(), kSoapAction,
                                               firstEntries<unsigned int>(count, sensorIds), startDate, endDate,
                                               areaCode, dst, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK ? keep(stringResult(r.recordingDates)) : nullptr;
}

// The sensor goes to the stub by address. It points to this function's own parameter, which
// outlives the call. The three flags are sent to the server, and nothing is filtered again when
// the reply is copied.
BOREA_LogData *CBorea1XRPCProtocol::getLog(unsigned int sensorId, std::int64_t startTime, std::int64_t endTime,
                                           bool includeRecordingLog, bool includeSystemLog, bool includeEventLog,
                                           int *code) {
  BOREA_BEGIN_CALL(Paths::kPlayback, nullptr)
  CS::rp__getLogResponse r;
  int rc = CS::soap_call_rp__getLog(call.soap(), call.endpoint(), kSoapAction, &sensorId, startTime, endTime,
                                    includeRecordingLog, includeSystemLog, includeEventLog, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK ? keep(logResult(r.log)) : nullptr;
}

// Asks for several sources at once and gets the same kind of list as getLog, so logResult serves
// both. A null array of sources is sent as an empty list.
BOREA_LogData *CBorea1XRPCProtocol::getMultiSourceLog(unsigned int count, const int *sourceDeviceIds,
                                                      std::int64_t startTime, std::int64_t endTime,
                                                      bool includeRecordingLog, bool includeSystemLog,
                                                      bool includeEventLog, int *code) {
  BOREA_BEGIN_CALL(Paths::kPlayback, nullptr)
  CS::rp__getMultiSourceLogResponse r;
  int rc = CS::soap_call_rp__getMultiSourceLog(call.soap(), call.endpoint(), kSoapAction,
                                               firstEntries<unsigned int>(count, sourceDeviceIds), startTime, endTime,
                                               includeRecordingLog, includeSystemLog, includeEventLog, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK ? keep(logResult(r.log)) : nullptr;
}

BOREA_EMapTreeData *CBorea1XRPCProtocol::getEMapTreeList(int *code) {
  BOREA_BEGIN_CALL(Paths::kGetEMapTreeList, nullptr)
  CS::rp__getEMapTreeListResponse r;
  int rc = CS::soap_call_rp__getEMapTreeList(call.soap(), call.endpoint(), kSoapAction, r);
  setCode(code, call.code(rc));
  // The tree is an optional element, so its pointer is tested before its size. A missing tree and
  // an empty one both give null with kBoreaOk.
  if (rc != SOAP_OK || !r.eMapTreeList || r.eMapTreeList->item.empty()) return nullptr;
  auto result = std::make_unique<BOREA_EMapTreeData>();
  // The slots are created first because convertEntity fills an existing slot through a reference.
  // Slot i belongs to item i, so the server's order is kept.
  result->itemList.resize(r.eMapTreeList->item.size());
  for (std::size_t i = 0; i < r.eMapTreeList->item.size(); ++i)
    Borea1XConversion::convertEntity(result->itemList[i], r.eMapTreeList->item[i]);
  return keep(std::move(result));
}

// A tree without items is sent as an empty list, unlike an empty patrol list, which setPtzPatrol
// leaves out. The schema objects belong to the context, so the early returns below need no
// cleanup.
bool CBorea1XRPCProtocol::setEMapTreeList(const BOREA_EMapTreeData *tree, int *code) {
  BOREA_BEGIN_CALL(Paths::kSetEMapTreeList, false)
  if (!tree) {
    setCode(code, kBoreaMissingInput);
    return false;
  }
  CS::EMapTreeList *list = CS::soap_new_EMapTreeList(call.soap());
  // The whole tree is converted before the stub runs. One null or wrongly typed entry therefore
  // refuses the request with nothing sent, even if the entries before it were converted already.
  for (const auto &item : tree->itemList) {
    // Only E-Maps stand at the top of the tree.
    if (!item || item->entityType != kEntityEMapIndicator) {
      setCode(code, kBoreaMissingInput);
      return false;
    }
    // The converter hands back a pointer to the base class, while the list takes E-Map indicators;
    // the entity type tested above is what lets the cast below succeed.
    CS::Entity *converted = nullptr;
    Borea1XConversion::convertEntityToSoap(call.soap(), converted, item.get());
    list->item.push_back(dynamic_cast<CS::EMapIndicator *>(converted));
  }
  CS::rp__setEMapTreeListResponse r;
  int rc = CS::soap_call_rp__setEMapTreeList(call.soap(), call.endpoint(), kSoapAction, list, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK;
}

// Lists the images without their contents: id, size and type. The id is what getEMapImage takes to
// fetch the image itself.
BOREA_EMapImageIDData *CBorea1XRPCProtocol::getEMapImageIDList(int *code) {
  BOREA_BEGIN_CALL(Paths::kGetEMapImageIDList, nullptr)
  CS::rp__getEMapImageIDListResponse r;
  int rc = CS::soap_call_rp__getEMapImageIDList(call.soap(), call.endpoint(), kSoapAction, r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK || r.eMapImageIDList.item.empty()) return nullptr;
  auto result = std::make_unique<BOREA_EMapImageIDData>();
  for (const CS::EMapImageInfo &i : r.eMapImageIDList.item) result->itemList.push_back({i.id, i.size, i.imageType});
  return keep(std::move(result));
}

// The icon counterpart of getEMapImageIDList; its entries also carry the icon type, which
// setEMapIconImage takes as an argument.
BOREA_EMapIconImageIDData *CBorea1XRPCProtocol::getEMapIconImageIDList(int *code) {
  BOREA_BEGIN_CALL(Paths::kGetEMapIconImageIDList, nullptr)
  CS::rp__getEMapIconImageIDListResponse r;
  int rc = CS::soap_call_rp__getEMapIconImageIDList(call.soap(), call.endpoint(), kSoapAction, r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK || r.eMapIconImageIDList.item.empty()) return nullptr;
  auto result = std::make_unique<BOREA_EMapIconImageIDData>();
  for (const CS::EMapIconImageInfo &i : r.eMapIconImageIDList.item)
    result->itemList.push_back({i.id, i.size, i.iconType, i.imageType});
  return keep(std::move(result));
}

// Serves both kinds of image: icon selects the path, the stub and the attachment id, and these
// three have to belong together. The response objects can go out of scope at once, because the
// image arrives as a MIME attachment held by the context, not in the response.
BOREA_ImageData *CBorea1XRPCProtocol::getImage(bool icon, int id, int *code) {
  BOREA_BEGIN_CALL(icon ? Paths::kGetEMapIconImage : Paths::kGetEMapImage, nullptr)
  int rc;
  if (icon) {
    CS::rp__getEMapIconImageResponse r;
    rc = CS::soap_call_rp__getEMapIconImage(call.soap(), call.endpoint(), kSoapAction, id, r);
  } else {
    CS::rp__getEMapImageResponse r;
    rc = CS::soap_call_rp__getEMapImage(call.soap(), call.endpoint(), kSoapAction, id, r);
  }
  setCode(code, call.code(rc));
  if (rc != SOAP_OK) return nullptr;
  const char *wanted = icon ? Mime::kGetEMapIconImageAttachment : Mime::kGetEMapImageAttachment;
  const std::uint64_t limit = settings().maxImageSize;
  // The first attachment whose id and type match exactly is the image.
  for (const struct soap_multipart *a = call.soap()->mime.list; a; a = a->next) {
    if (!a->id || !a->type || std::strcmp(a->id, wanted) != 0) continue;
    auto ext = mimeTypeToExtension_.find(a->type);
    if (ext == mimeTypeToExtension_.end()) continue;
    // The limit is inclusive: with the default of 32 MiB, 33554432 bytes are accepted and one byte
    // more is passed over. An attachment of size 0 is accepted and gives an empty image; a size
    // above 0 without data is skipped. Skipping goes on to the next attachment instead of ending
    // the search.
    if (a->size > limit || (a->size > 0 && !a->ptr)) continue;
    auto result = std::make_unique<BOREA_ImageData>();
    result->extension = ext->second;
    result->data.assign(reinterpret_cast<const unsigned char *>(a->ptr),
                        reinterpret_cast<const unsigned char *>(a->ptr) + a->size);
    return keep(std::move(result));
  }
  // The code already says kBoreaOk here, since the call itself succeeded. Null with that code
  // means that no attachment qualified as the image.
  return nullptr;
}

// Returns the id from the server's reply, or 0 if the image is refused, the call fails or the
// reply carries no id. The code tells these cases apart.
int CBorea1XRPCProtocol::setImage(bool icon, int iconType, int id, const BOREA_ImageData *image, int *code) {
  BOREA_BEGIN_CALL(icon ? Paths::kSetEMapIconImage : Paths::kSetEMapImage, 0)
  // The extension becomes part of a MIME header: only a short plain token.
  if (!image || image->data.empty() || !image->extension || !isSafeImageExtension(*image->extension) ||
      image->data.size() > settings().maxImageSize) {
    // One code covers a missing image, empty data, a missing or unsuitable extension and an image
    // above the limit. The test stands before the attachment is set up, so nothing has been sent
    // yet.
    setCode(code, kBoreaMissingInput);
    return 0;
  }
  // The extension is appended to the prefix as it is, without the table getImage uses. An image
  // fetched as "image/jpeg" carries the extension "jpg" and so goes back with a type ending in
  // "jpg".
  const std::string type = std::string(Mime::kImageTypePrefix) + *image->extension;
  // The MIME settings must be in place before the stub runs, because the stub writes envelope and
  // attachment as one message.
  soap_set_mime(call.soap(), Mime::kBoundary, icon ? Mime::kSetEMapIconImageStart : Mime::kSetEMapImageStart);
  // The runtime sends straight from the caller's buffer, which outlives the call.
  if (soap_set_mime_attachment(call.soap(), const_cast<char *>(reinterpret_cast<const char *>(image->data.data())),
                               image->data.size(), SOAP_MIME_BINARY, type.c_str(),
                               icon ? Mime::kSetEMapIconImageAttachment : Mime::kSetEMapImageAttachment, nullptr,
                               nullptr) != SOAP_OK) {
    // No stub has run at this point, so the error is taken from the context and translated like a
    // stub's result.
    setCode(code, call.code(call.soap()->error));
    return 0;
  }
  int rc;
  // Declared outside the branches because each response object ends with its branch. The int it
  // points to was allocated in the context while the reply was read, so it can still be read until
  // call is destroyed.
  int *returnId = nullptr;
  if (icon) {
    CS::rp__setEMapIconImageResponse r;
    rc = CS::soap_call_rp__setEMapIconImage(call.soap(), call.endpoint(), kSoapAction, iconType, id, r);
    returnId = r.returnId;
  } else {
    CS::rp__setEMapImageResponse r;
    rc = CS::soap_call_rp__setEMapImage(call.soap(), call.endpoint(), kSoapAction, id, r);
    returnId = r.returnId;
  }
  setCode(code, call.code(rc));
  return rc == SOAP_OK && returnId ? *returnId : 0;
}

BOREA_ImageData *CBorea1XRPCProtocol::getEMapImage(int id, int *code) { return getImage(false, id, code); }

int CBorea1XRPCProtocol::setEMapImage(int id, const BOREA_ImageData *image, int *code) {
  // Map images have no icon type; the 0 is a filler that the branch for maps does not send.
  return setImage(false, 0, id, image, code);
}

BOREA_ImageData *CBorea1XRPCProtocol::getEMapIconImage(int id, int *code) { return getImage(true, id, code); }

int CBorea1XRPCProtocol::setEMapIconImage(int iconType, int id, const BOREA_ImageData *image, int *code) {
  return setImage(true, iconType, id, image, code);
}

// Null with kBoreaOk means that the server listed no events.
BOREA_EventIdData *CBorea1XRPCProtocol::getAllSupportedEventList(int *code) {
  BOREA_BEGIN_CALL(Paths::kGetAllSupportedEventList, nullptr)
  CS::rp__getAllSupportedEventListResponse r;
  int rc = CS::soap_call_rp__getAllSupportedEventList(call.soap(), call.endpoint(), kSoapAction, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK ? keep(eventIdResult(r.eventIdList)) : nullptr;
}

// An empty request is refused here, where the log operations would send one: without action ids
// the caller gets kBoreaMissingInput.
BOREA_EventActionPairSetting *CBorea1XRPCProtocol::getEventActionPairSetting(unsigned int count, const int *actionIds,
                                                                             int *code) {
  BOREA_BEGIN_CALL(Paths::kGetEventActionPairSetting, nullptr)
  if (!actionIds || count == 0) {
    setCode(code, kBoreaMissingInput);
    return nullptr;
  }
  CS::ActionIdList ids;
  ids.actionId = firstEntries<int>(count, actionIds);
  CS::rp__getEventActionPairSettingResponse r;
  int rc = CS::soap_call_rp__getEventActionPairSetting(call.soap(), call.endpoint(), kSoapAction, &ids, r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK || r.item.empty()) return nullptr;
  auto result = std::make_unique<BOREA_EventActionPairSetting>();
  for (const CS::EventActionPairSettingItem &i : r.item) {
    auto item = std::make_unique<BOREA_EventActionPairSettingItem>();
    item->sourceEntityId = i.sourceEntityId;
    item->eventId = i.eventId;
    item->actionId = i.actionId;
    item->objectEntityId = i.objectEntityId;
    // The parameter is polymorphic, and soap_type() tells which class the reply really held; the
    // test is what makes the static_cast below valid. Other kinds of parameter are not copied, and
    // the item is returned without one.
    if (i.additionalParameter &&
        i.additionalParameter->soap_type() == SOAP_TYPE_CorporateServerSoap_ShowMessageOnGridAdditionalParameter) {
      auto parameter = std::make_unique<BOREA_ShowMessageOnGridAdditionalParameter>();
      parameter->message = std::string(
          static_cast<const CS::ShowMessageOnGridAdditionalParameter *>(i.additionalParameter)->message.c_str());
      item->additionalParameter = std::move(parameter);
    }
    result->items.push_back(std::move(item));
  }
  return keep(std::move(result));
}

BOREA_EventIdData *CBorea1XRPCProtocol::getUserDisplayEventList(int *code) {
  BOREA_BEGIN_CALL(Paths::kGetUserDisplayEventList, nullptr)
  CS::rp__getUserDisplayEventListResponse r;
  int rc = CS::soap_call_rp__getUserDisplayEventList(call.soap(), call.endpoint(), kSoapAction, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK ? keep(eventIdResult(r.eventIdList)) : nullptr;
}

// Null is refused, but a list without ids is valid input and is sent as an empty list. The ids are
// copied into a local object that lives until the stub returns.
bool CBorea1XRPCProtocol::setUserDisplayEventList(const BOREA_EventIdData *events, int *code) {
  BOREA_BEGIN_CALL(Paths::kSetUserDisplayEventList, false)
  if (!events) {
    setCode(code, kBoreaMissingInput);
    return false;
  }
  CS::EventIdList ids;
  ids.eventId = events->ids;
  CS::rp__setUserDisplayEventListResponse r;
  int rc = CS::soap_call_rp__setUserDisplayEventList(call.soap(), call.endpoint(), kSoapAction, &ids, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK;
}

BOREA_EventData *CBorea1XRPCProtocol::queryEvent(const CS::QueryEventFilter *filter, int *code) {
  BOREA_BEGIN_CALL(Paths::kQueryEvent, nullptr)
  if (!filter) {
    setCode(code, kBoreaMissingInput);
    return nullptr;
  }
  // The caller's filter is const, so the stub is given the address of a copy.
  CS::QueryEventFilter copy = *filter;
  CS::rp__queryEventResponse r;
  int rc = CS::soap_call_rp__queryEvent(call.soap(), call.endpoint(), kSoapAction, &copy, r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK) return nullptr;
  // The event query pages on until a short page, so an empty page is a
  // result too.
  auto result = std::make_unique<BOREA_EventData>();
  // The start index is taken over just for a page with entries; an empty page keeps the initial
  // value of BOREA_EventData. A null result from this operation therefore means a refusal or a
  // failed call.
  if (!r.eventInfoList.item.empty()) {
    result->recordStartIndex = r.recordStartIndex;
    for (const CS::EventInfo &e : r.eventInfoList.item) {
      auto info = std::make_unique<BOREA_EventInfo>();
      // The time is copied field by field together with its area code and daylight saving value.
      // No conversion to another time zone takes place.
      info->occurTime.areaCode = e.occurTime.timeZone.areaCode;
      info->occurTime.dst = e.occurTime.timeZone.dst;
      info->occurTime.year = e.occurTime.year;
      info->occurTime.month = e.occurTime.month;
      info->occurTime.day = e.occurTime.day;
      info->occurTime.hour = e.occurTime.hour;
      info->occurTime.minute = e.occurTime.minute;
      info->occurTime.second = e.occurTime.second;
      info->occurTime.milliSecond = e.occurTime.milliSecond;
      info->sourceEntityId.centralId = e.sourceEntityId.centralId;
      info->sourceEntityId.localId = e.sourceEntityId.localId;
      info->eventId = e.eventId;
      // This text and the two below are cut at their first NUL, as in stringResult.
      info->auxiliaryCode = std::string(e.auxiliaryCode.c_str());
      info->description = std::string(e.description.c_str());
      info->sourceName = std::string(e.sourceName.c_str());
      result->events.push_back(std::move(info));
    }
  }
  return keep(std::move(result));
}

namespace {

// Copies the folder out of the context, which is about to end. A reply without a folder gives
// null, which keep passes on.
std::unique_ptr<BOREA_ViewFolder> folderResult(const CS::ViewFolder *folder) {
  if (!folder) return nullptr;
  auto result = std::make_unique<BOREA_ViewFolder>();
  Borea1XConversion::convertViewFolder(*result, *folder);
  return result;
}

}  // namespace

BOREA_ViewFolder *CBorea1XRPCProtocol::getLayoutList(int *code) {
  BOREA_BEGIN_CALL(Paths::kGetLayoutList, nullptr)
  CS::rp__getLayoutListResponse r;
  int rc = CS::soap_call_rp__getLayoutList(call.soap(), call.endpoint(), kSoapAction, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK ? keep(folderResult(r.viewFolder)) : nullptr;
}

// Returns the same kind of folder tree as getLayoutList, but for the type the caller names; the
// type is passed on unchecked.
BOREA_ViewFolder *CBorea1XRPCProtocol::getViewTree(int type, int *code) {
  BOREA_BEGIN_CALL(Paths::kGetViewTree, nullptr)
  CS::rp__getViewTreeResponse r;
  int rc = CS::soap_call_rp__getViewTree(call.soap(), call.endpoint(), kSoapAction, type, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK ? keep(folderResult(r.viewFolder)) : nullptr;
}

bool CBorea1XRPCProtocol::setViewTree(int type, const BOREA_ViewFolder *root, int *code) {
  BOREA_BEGIN_CALL(Paths::kSetViewTree, false)
  if (!root) {
    setCode(code, kBoreaMissingInput);
    return false;
  }
  // The root is allocated in the context, so it stays valid while the stub writes it and is
  // released with the call. If it cannot be allocated the operation stops before the conversion,
  // which writes through a reference and needs a real object.
  CS::ViewFolder *folder = CS::soap_new_ViewFolder(call.soap());
  if (!folder) {
    setCode(code, SOAP_EOM);
    return false;
  }
  Borea1XConversion::convertViewFolderToSoap(call.soap(), *folder, *root);
  CS::rp__setViewTreeResponse r;
  int rc = CS::soap_call_rp__setViewTree(call.soap(), call.endpoint(), kSoapAction, type, folder, r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK;
}

BOREA_Entity *CBorea1XRPCProtocol::getPanoramaList(int *code) {
  BOREA_BEGIN_CALL(Paths::kGetPanoramaList, nullptr)
  CS::rp__getPanoramaListResponse r;
  int rc = CS::soap_call_rp__getPanoramaList(call.soap(), call.endpoint(), kSoapAction, r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK || !r.panoramaUnit) return nullptr;
  // convertEntity chooses the object and puts it into the slot. If the slot were left empty, keep
  // would return null, so callers should test the pointer even when the code is kBoreaOk.
  std::unique_ptr<BOREA_Entity> slot;
  Borea1XConversion::convertEntity(slot, r.panoramaUnit);
  return keep(std::move(slot));
}

// The input is converted into schema objects owned by the context, so the caller's object is only
// read and remains the caller's.
bool CBorea1XRPCProtocol::setPanoramaList(const BOREA_Entity *panoramaUnit, int *code) {
  BOREA_BEGIN_CALL(Paths::kSetPanoramaList, false)
  if (!panoramaUnit) {
    setCode(code, kBoreaMissingInput);
    return false;
  }
  CS::Entity *converted = nullptr;
  Borea1XConversion::convertEntityToSoap(call.soap(), converted, panoramaUnit);
  CS::rp__setPanoramaListResponse r;
  int rc = CS::soap_call_rp__setPanoramaList(call.soap(), call.endpoint(), kSoapAction,
                                             dynamic_cast<CS::PanoramaUnit *>(converted), r);
  setCode(code, call.code(rc));
  return rc == SOAP_OK;
}

// A null id is refused with kBoreaMissingInput, while an empty string is sent. As in
// getEMapTreeList, an empty reply gives null with kBoreaOk, and the trees keep the server's order.
BOREA_DeviceTreeData *CBorea1XRPCProtocol::getBoreaDeviceTreeList(int type, const char *boreaId, int *code) {
  BOREA_BEGIN_CALL(Paths::kGetBoreaDeviceTreeList, nullptr)
  if (!boreaId) {
    setCode(code, kBoreaMissingInput);
    return nullptr;
  }
  CS::rp__getDeviceTreeListResponse r;
  int rc = CS::soap_call_rp__getBoreaDeviceTreeList(call.soap(), call.endpoint(), kSoapAction, type,
                                                    std::string(boreaId), r);
  setCode(code, call.code(rc));
  if (rc != SOAP_OK || r.deviceTreeList.item.empty()) return nullptr;
  auto result = std::make_unique<BOREA_DeviceTreeData>();
  result->trees.resize(r.deviceTreeList.item.size());
  for (std::size_t i = 0; i < r.deviceTreeList.item.size(); ++i)
    Borea1XConversion::convertEntity(result->trees[i], r.deviceTreeList.item[i]);
  return keep(std::move(result));
}

#undef BOREA_BEGIN_CALL

}  // namespace Borea1X

// Returns null if there is no memory for the object, so the caller has to test the pointer. A
// protocol obtained here is given back through releaseBorea1XRPCProtocol, which keeps allocation
// and deletion in the same module.
extern "C" Borea1X::IBorea1XRPCProtocol *createBorea1XRPCProtocol() {
  return new (std::nothrow) Borea1X::CBorea1XRPCProtocol();
}

// Null is allowed, since delete ignores it. Results obtained from the protocol belong to it and
// must not be used after this call.
extern "C" void releaseBorea1XRPCProtocol(Borea1X::IBorea1XRPCProtocol *protocol) { delete protocol; }
