/*
 * Logs in to the recorder and turns the login connection into the push session. The login first
 * asks for a handshaking key, sends the password block built with it, and copies the reply into
 * the server info and the camera list. Once the reply is fully read, the socket moves to the text
 * session, whose callbacks the constructor has already set. Destruction runs the other way: the
 * session stops before the objects its pushes could reach are released.
 */
#include "engine/textprotocols/rosp/ROSPClient.h"

#include "engine/media/audio/AudioEncoderBase.h"
#include "engine/textprotocols/transport/LoginHandshake.h"
#include "engine/textprotocols/transport/Rc4.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/RpSocketHelper.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

// Both handshake requests announce ROSP-Version 2.0 and differ only in the protocol version of the
// request line.
const char kHandshake20[] =
    "GETLOGINHANDSHAKINGKEY rosp://%s ROSP/2.0\r\nCSeq: %d\r\nUsername: %s\r\nPassword-Length: %d\r\n"
    "ROSP-Version: 2.0\r\n\r\n";
const char kHandshake10[] =
    "GETLOGINHANDSHAKINGKEY rosp://%s ROSP/1.0\r\nCSeq: %d\r\nUsername: %s\r\nPassword-Length: %d\r\n"
    "ROSP-Version: 2.0\r\n\r\n";
const char kUserLogin[] =
    "USERLOGIN rosp://%s ROSP/1.0\r\nCSeq: %d\r\nUsername: %s\r\nPassword-Length: %d\r\nHasTextSession:1\r\n"
    "ROSP-Version: 2.0\r\nClientCodepageCap: %d\r\nClient-GUID: %s\r\nHasLoginHandShakingKey: %d\r\n\r\n";
const int kClientCodepageUtf8 = 65001;

const char kModelTypeKey[] = "Model-Type:";
const char kCameraCountKey[] = "Camera-Count:";
const char kTimeZoneInfoSizeKey[] = "TimeZoneInfoSize:";
const char kAllowChannelsKey[] = "Allow-Channels:";
const char kEMapKey[] = "EMap:";
const char kVersionKey[] = "Version:";
const char kServerIdentificationKey[] = "Server-Identification:";
const char kIOControlKey[] = "IO-Control:";
const char kServerTypeConsole[] = "Kel Vandor";

// Host and user go into the request line and a header line.
bool IsSafeRequestValues(const std::string& host, const std::string& user) {
  // A space is refused only in the host, which is part of the request line. The user name has a
  // header line to itself, so no space is looked for there.
  return !host.empty() && IsSafeHeaderValue(host) && host.find(' ') == std::string::npos && IsSafeHeaderValue(user);
}

}  // namespace

CROSPClient::CROSPClient(const RoServerInfoW& info, RpEventFunction eventFunction, void* eventUser)
    : m_info(info), m_encodeBuffer(TextProtocols::settings().talkBufferBytes, 0), m_textSession(this) {
  // The event list and the callbacks are set before UserLogin can start the session, so the first
  // pushed text already finds them.
  m_textSession.SetEventList(&m_eventList);
  m_textSession.SetIODeviceInfoCallback(&CROSPClient::IODeviceInfoThunk, this);
  m_textSession.SetProfileInfoCallback(&CROSPClient::ProfileInfoThunk, this);
  m_textSession.SetManualRecordingCallback(&CROSPClient::ManualRecordingThunk, this);
  m_textSession.SetTalkByOthersCallback(&CROSPClient::TalkByOthersThunk, this);
  if (eventFunction) {
    RpEventCallback* entry = new RpEventCallback;
    entry->function = eventFunction;
    entry->user = eventUser;
    m_eventList.AddCallback(entry);
  }
}

CROSPClient::~CROSPClient() {
  // The push thread goes first: after this no pushed text reaches the records
  // or the group below.
  m_textSession.Stop();
  m_textSession.SetEventList(nullptr);
  IPrivacyMaskReceiver* group;
  {
    std::lock_guard<std::mutex> locker(m_liveViewLock);
    // The pointer is taken out under the lock but deleted after it is released, so the group's
    // destructor does not run with m_liveViewLock held.
    group = m_liveViewGroup;
    m_liveViewGroup = nullptr;
  }
  delete group;
  std::lock_guard<std::mutex> locker(m_talkLock);
  DropTalkLocked();
}

// Supplies the host, the password and a request builder; RunLoginHandshake does the exchange.
// UserLogin calls this itself, so a login needs no separate call before it.
int CROSPClient::GetLoginHandshakingKey(uint32_t* key) {
  const std::string host = m_info.GetHost();
  const std::string user = m_info.GetUserName();
  if (!IsSafeRequestValues(host, user)) return kRpBadArgument;
  HandshakeExchange exchange;
  exchange.host = host;
  exchange.port = m_info.GetPort();
  exchange.password = m_info.GetPassword();
  exchange.token10 = RospWire::kToken10;
  exchange.token20 = RospWire::kToken20;
  // Captures the local strings by reference, which holds because the exchange is used only within
  // this call. Each request built takes a fresh CSeq.
  exchange.buildRequest = [&](bool version2, int length) {
    std::string text;
    return FormatString(&text, version2 ? kHandshake20 : kHandshake10, host.c_str(), NextCSeq(), user.c_str(), length);
  };
  return RunLoginHandshake(exchange, key);
}

// Server info fields are written as the reply is worked through, so a failure after the status
// checks can leave some of them already set.
int CROSPClient::UserLogin() {
  const TextProtocols::Settings& config = TextProtocols::settings();
  const std::string host = m_info.GetHost();
  const std::string user = m_info.GetUserName();
  if (!IsSafeRequestValues(host, user)) return kRpBadArgument;

  uint32_t key = 0;
  // The result is not examined: the login goes on either way, and the key alone decides whether
  // HasLoginHandShakingKey is sent as 1 or 0.
  GetLoginHandshakingKey(&key);

  try {
    CNetHelper request;
    request.Connect(host, m_info.GetPort(), config.connectTimeoutMs);
    if (!request.HasSocket()) return kRpNoConnection;
    PasswordBlock block;
    if (!BuildPasswordBlock(m_info.GetPassword(), key, &block)) return kRpBadArgument;
    std::string text;
    FormatString(&text, kUserLogin, host.c_str(), NextCSeq(), user.c_str(), block.length, kClientCodepageUtf8,
                 m_info.GetClientGUID().c_str(), key != 0 ? 1 : 0);
    request.SendRequest(text);
    // The password bytes follow the blank line of the header directly, and Password-Length has
    // already announced how many there are.
    request.SendAll(block.bytes, block.length);

    std::string reply;
    request.ReadHeader(&reply, RpWire::kHeaderEnd, config.handshakeReplyTimeoutMs);
    const char* r = reply.c_str();
    int status = 0;
    if (!GetHeaderInt(r, RospWire::kToken20, &status)) return kRpNoConnection;
    // Statuses above the bound are sorted out first, so the line below sees only those up to it. A
    // reply without any status was already treated as no connection.
    if (status > kRpStatusRospUpperBound)
      return (status == kRpStatusRospRefused607 || status == kRpStatusRefused613) ? kRpRefused : kRpLoginRefused;
    if (status != kRpStatusOk) return status == kRpStatusLoginFailed602 ? kRpBadArgument : kRpLoginRefused;

    std::string value;
    GetHeaderLine(r, LoginReply::kServerTypeKey, &value);
    m_info.SetServerType(value);
    int valid = 0;
    GetHeaderInt(r, LoginReply::kUserValidKey, &valid);
    // An OK status is not enough: unless the user is marked valid with exactly 1, the login is
    // refused.
    if (valid != 1) return kRpLoginRefused;

    value.clear();
    GetHeaderLine(r, kModelTypeKey, &value);
    m_info.SetModelType(value);
    uint32_t session = 0;
    GetHeaderUInt(r, LoginReply::kSessionNoKey, &session);
    m_info.SetSessionNo(session);
    int cameraCount = 0;
    GetHeaderInt(r, kCameraCountKey, &cameraCount);
    value.clear();
    GetHeaderLine(r, LoginReply::kOemNameKey, &value);
    m_info.SetOEMName(value);

    // A count beyond the limit is an unusable reply; nothing is allocated for it.
    if (cameraCount < 0 || static_cast<uint32_t>(cameraCount) > config.maxTextCount) return kRpNoConnection;
    for (int i = 0; i < cameraCount; ++i) {
      CCamInfo camera;
      // The index selects the numbered lines of one camera, such as Camera-ID_0 for the first.
      camera.ReadFromLoginReply(reply, i);
      m_cameras.push_back(camera);
    }

    int timeZoneSize = 0;
    GetHeaderInt(r, kTimeZoneInfoSizeKey, &timeZoneSize);
    if (timeZoneSize >= 1) {
      if (static_cast<uint32_t>(timeZoneSize) > config.maxBodyBytes) return kRpNoConnection;
      // The time zone block follows the header on the same stream. Its content is not used, but it
      // has to be read off, or the text session would take these bytes for its first pushed text.
      std::vector<char> discard(static_cast<size_t>(timeZoneSize));
      request.ReceiveExact(discard.data(), timeZoneSize, config.timeZoneInfoTimeoutMs);
    }

    int number = 0;
    GetHeaderInt(r, kAllowChannelsKey, &number);
    m_info.SetAllowChannels(static_cast<uint16_t>(number & 0xFFFF));
    number = 0;
    GetHeaderInt(r, kEMapKey, &number);
    m_info.SetEMap(number);
    number = 0;
    GetHeaderInt(r, LoginReply::kAllowSmartGuardKey, &number);
    m_info.SetAllowSmartGuard(number);
    number = 0;
    GetHeaderInt(r, LoginReply::kAllowPosKey, &number);
    m_info.SetAllowPOS(number);
    number = 0;
    GetHeaderInt(r, LoginReply::kAllowCountingKey, &number);
    m_info.SetAllowCounting(number);

    value.clear();
    GetHeaderLine(r, kVersionKey, &value);
    m_info.SetVersion(value);
    value.clear();
    GetHeaderLine(r, kServerIdentificationKey, &value);
    m_info.SetServerIdentification(value);

    // The recorder reports I/O control in the counting field's place.
    number = 0;
    GetHeaderInt(r, kIOControlKey, &number);
    m_info.SetAllowCounting(number);

    // The connection is handed over only if the session is idle and has no thread, so a running
    // session keeps its own socket. Otherwise it stays with the local request.
    if (m_textSession.GetState() == CTextSessionClient::kIdle && !m_textSession.HasThread()) {
      apr_socket_t* socket = nullptr;
      apr_pool_t* pool = nullptr;
      request.Detach(&socket, &pool);
      m_textSession.Begin(socket, pool);
    }

    const std::string type = m_info.GetServerType();
    int32_t kind = kServerKindUnknown;
    if (type == kServerTypeConsole) {
      kind = kServerKindConsole;
    } else if (type == LoginReply::kServerTypeCompact) {
      kind = kServerKindCompact;
    } else {
      uint64_t privilege = 0;
      // The privilege is consulted only when the server type matches neither known name. If it is
      // missing or zero, the kind stays unknown and the login still succeeds.
      if (GetHeaderUInt64(r, LoginReply::kUserPrivilegeKey, &privilege) && privilege != 0) kind = kServerKindPrivileged;
    }
    m_info.SetServerKind(kind);
    return kRpOk;
  } catch (const RpTransportError&) {
    return kRpNoConnection;
  }
}
