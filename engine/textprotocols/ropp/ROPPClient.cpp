/*
 * Speaks the ROPP text protocol with a recorder: login, camera list and system log. Login asks for
 * a handshake key, sends the user login with the password block and, when accepted, keeps the
 * session number and the cameras; the later requests depend on that session and on the URL, host
 * and port left in the members. UserLogin, GetCameraInfo and AddSystemLog each open a connection
 * of their own, number the request from m_cseq and turn a transport error into a failure result.
 * The select-time arrays are plain per-channel storage beside this.
 */
#include "engine/textprotocols/ropp/ROPPClient.h"

#include <apr_network_io.h>

#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/LoginHandshake.h"
#include "engine/textprotocols/transport/Rc4.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/RpSocketHelper.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

// The two handshake texts differ in the protocol token of the first line; GetLoginHandshakingKey
// picks one by the version it is asked for.
const char kRoppHandshake20[] =
    "GETLOGINHANDSHAKINGKEY %s ROPP/2.0\r\nCSeq: %d\r\nUsername: %s\r\nPassword-Length: %d\r\n"
    "ROPP-Client-Version: 2.0\r\n\r\n";
const char kRoppHandshake10[] =
    "GETLOGINHANDSHAKINGKEY %s ROPP/1.0\r\nCSeq: %d\r\nUsername: %s\r\nPassword-Length: %d\r\n"
    "ROPP-Client-Version: 2.0\r\n\r\n";
// The bare "%s %d" line takes kClientCodepageKey and its value, so the arguments in UserLogin must
// keep this order. The password itself is not in the text: its block follows the blank line as raw
// bytes, counted by Password-Length.
const char kRoppUserLogin[] =
    "USERLOGIN %s ROPP/1.0\r\nCSeq: %d\r\nUsername: %s\r\nPassword-Length: %d\r\n%s %d\r\nClient-GUID: %s\r\n"
    "HasLoginHandShakingKey: %d\r\nSupport-Channel-Count: %d\r\nROPP-Client-Version: 2.0\r\n\r\n";
const char kClientCodepageKey[] = "ClientCodepageCap:";

const char kLoginChannelNumbersKey[] = "Channel-Numbers:";
const char kLoginCameraNamesKey[] = "Camera-Names:";
const char kLoginCameraModelsKey[] = "Camera-Models:";
const char kLoginCameraIdKey[] = "Camera-ID:";
const char kServerVersionKey[] = "Server-Version:";
const char kAllowOpenEmapKey[] = "AllowOpenEmap:";
const char kServerCodepageKey[] = "ServerCodePageCap:";
const char kRoppServerTypeConsole[] = "Kelvandor";

const char kGetCamInfo[] =
    "GETCAMINFO %s ROPP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nROPP-Version: 2.0\r\n"
    "Support-Channel-Count: %d\r\n\r\n";
// Ends without the blank line, because AddSystemLog appends the LogInfo lines first and closes the
// header afterwards.
const char kAddSystemLog[] =
    "ADDSYSTEMLOG %s ROPP/2.0\r\nCSeq: %d\r\nUser-Session-No: %u\r\nLogType: %d\r\nLogCount:%d\r\n";
const char kLogInfoLine[] = "LogInfo%04d: %s\r\n";
const char kRoppVersionKey[] = "ROPP-Version:";
const char kIncludeCameraIdKey[] = "Include-Camera-ID:";
const char kCameraIdLengthKey[] = "Camera-ID-Content-Length:";
const char kEmptyNameToken[] = ":::";

// Has three results: -1 when the reply lacks the key or its value is empty, 0 for "0" and 1 for
// any other value.
int ReadFeatureFlag(const char* reply, const char* key) {
  std::string value;
  if (!GetHeaderToken(reply, key, &value) || value.empty()) return -1;
  return value == "0" ? 0 : 1;
}

// The URL stands between spaces in the request line, so a space inside it would shift the fields
// that follow.
bool IsSafeUrl(const std::string& url) { return IsSafeHeaderValue(url) && url.find(' ') == std::string::npos; }

// Empty fields are kept because the camera lists are matched by position: "1,,3" gives "1", "" and
// "3", and "1," gives "1" and "". An empty text gives no field at all.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> tokens;
  if (text.empty()) return tokens;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    tokens.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return tokens;
}

// Counts characters, not bytes, by skipping the continuation bytes of the form 10xxxxxx: the bytes
// C3 A9 count as one.
size_t Utf8Length(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// Waits for the first reply byte within the configured bound: a silent
// recorder fails the request instead of holding the caller for ever.
void WaitForReply(CNetHelper& request) {
  if (!request.WaitReadable(TextProtocols::settings().roppReplyWaitMs)) throw RpTransportError(kRpWaitTimedOut);
}

}  // namespace

// Inserts the client's address into the second and the sixth field of a
// system-log record. Commas inside a "[...]" part do not separate fields.
std::string RewriteSystemLogRecord(const std::string& record, const std::string& address) {
  size_t comma = record.find(',');
  if (comma == std::string::npos) return record;
  int separators = 1;
  size_t insertAt = std::string::npos;
  size_t last = comma;
  bool previousCounted = true;
  // A record that begins with a comma skips the scan and comes back unchanged.
  if (comma >= 1) {
    // Stops at the fifth separator, after which `last` is the comma in front of the sixth field.
    while (separators < 5) {
      const size_t next = record.find(',', last + 1);
      if (next == std::string::npos) break;
      const std::string between = record.substr(last + 1, next - last - 1);
      const bool hasOpen = between.find('[') != std::string::npos;
      const bool hasClose = between.find(']') != std::string::npos;
      // A comma separates fields when the piece before it closes a bracket, or when no bracket is
      // open. In "5[a,b],c" the piece "5[a" opens one, so its comma does not count; "b]" closes
      // it, so the next comma does. A piece in the middle has neither sign and inherits "not
      // counted" through previousCounted.
      const bool counts = hasClose || (previousCounted && !hasOpen);
      if (counts) ++separators;
      previousCounted = counts;
      last = next;
      if (separators == 2) insertAt = next;
    }
  }
  if (insertAt == std::string::npos) return record;  // fewer than two fields: nothing to mark
  std::string result = record;
  std::string oldField, newField;
  if (separators == 5) {
    const size_t fieldEnd = record.find(',', last + 1);
    oldField = record.substr(last + 1, fieldEnd == std::string::npos ? std::string::npos : fieldEnd - last - 1);
    const size_t open = oldField.find('[');
    // The field has the form count[text]. The size test keeps the length below from wrapping when
    // nothing follows the bracket; such a field, like one without a bracket, is left as it is.
    if (open != std::string::npos && oldField.size() >= open + 2) {
      const std::string inner = oldField.substr(open + 1, oldField.size() - open - 2);
      const std::string text = "\\\\" + address + ";" + inner;
      // The count in front is worked out anew for the longer text. "4[PC01]" with an address of 8
      // characters becomes 2 + 8 + 1 + 4 = 15, followed by the bracketed text.
      newField = std::to_string(Utf8Length(text)) + "[" + text + "]";
    } else {
      oldField.clear();
    }
  }
  // Has to come before the replacement below, since insertAt is a position in the unchanged
  // record.
  result.insert(insertAt, "(" + address + ")");
  // An empty oldField must not enter the loop: find() would match it at once without moving
  // `from`, and the loop would not end.
  if (!oldField.empty()) {
    std::string replaced;
    size_t from = 0;
    for (;;) {
      const size_t at = result.find(oldField, from);
      if (at == std::string::npos) break;
      // The result is collected in a second string, so text just put in is not searched again even
      // where it contains the old field.
      replaced.append(result, from, at - from);
      replaced += newField;
      from = at + oldField.size();
    }
    replaced.append(result, from, std::string::npos);
    result = replaced;
  }
  return result;
}

CROPPClient::CROPPClient(const RoServerInfoW& info) : m_info(info) {}

// The remote-file connection is shut down first, then the player is stopped and deleted. This is
// done in the body because destroying the m_player member alone would not call Stop() from here.
CROPPClient::~CROPPClient() {
  if (m_remoteFile.open) {
    m_remoteFile.Shutdown();
    m_remoteFile.open = false;
  }
  if (m_player) {
    m_player->Stop();
    m_player.reset();
  }
}

// A channel out of range reads as 0, which cannot be told from a stored 0; SetSelectTimeSeq
// ignores such a channel.
uint32_t CROPPClient::GetSelectTimeFirst(int channel) const {
  return channel >= 0 && channel < kSelectTimeChannels ? m_selectFirst[channel] : 0;
}

uint32_t CROPPClient::GetSelectTimeLast(int channel) const {
  return channel >= 0 && channel < kSelectTimeChannels ? m_selectLast[channel] : 0;
}

uint32_t CROPPClient::GetSelectTimeEnabled(int channel) const {
  return channel >= 0 && channel < kSelectTimeChannels ? m_selectEnabled[channel] : 0;
}

void CROPPClient::SetSelectTimeSeq(int channel, uint32_t first, uint32_t last, uint32_t enabled) {
  if (channel < 0 || channel >= kSelectTimeChannels) return;
  m_selectFirst[channel] = first;
  m_selectLast[channel] = last;
  m_selectEnabled[channel] = enabled;
}

// Asks for the camera names and, from protocol version 2.0 on, their IDs. The reply is a header, a
// body with the names and possibly a second body with the IDs, read in that order from one
// connection. The URL and host given here also replace the ones later requests use.
bool CROPPClient::GetCameraInfo(const char* url, uint32_t sessionNo, std::vector<ST_Rp_Device>* cameras) {
  const TextProtocols::Settings& config = TextProtocols::settings();
  cameras->clear();
  m_url = url ? url : "";
  SplitUrlHost(m_url, &m_host);
  if (m_host.empty() || !IsSafeUrl(m_url)) return false;
  try {
    CNetHelper request;
    request.Connect(m_host, static_cast<uint16_t>(m_port), config.requestConnectTimeoutMs);
    if (!request.HasSocket()) return false;
    std::string text;
    FormatString(&text, kGetCamInfo, m_url.c_str(), static_cast<int>(m_cseq++), sessionNo,
                 RoppWire::kSupportChannelCount);
    request.SendRequest(text);
    WaitForReply(request);
    std::string reply;
    request.ReadHeader(&reply, RpWire::kHeaderEnd, config.headerTimeoutMs);
    const char* r = reply.c_str();
    int status = 0;
    if (!GetHeaderInt(r, RoppWire::kToken20, &status) || status != kRpStatusOk) return false;
    int length = 0;
    // The length comes from the reply and sizes the vector below, so it is bounded before anything
    // is allocated.
    if (!GetHeaderInt(r, RpWire::kContentLengthKey, &length) || length < 1 ||
        static_cast<uint32_t>(length) > config.maxBodyBytes)
      return false;
    // A reply without a version counts as 1.0, and then no ID part is read.
    float version = 1.0f;
    GetHeaderFloat(r, kRoppVersionKey, &version);
    uint32_t includeIds = 0;
    GetHeaderUIntChecked(r, kIncludeCameraIdKey, &includeIds);
    std::vector<uint8_t> body(static_cast<size_t>(length));
    request.ReceiveExact(body.data(), length, config.roppBodyTimeoutMs);
    CByteReader names;
    names.Load(body.data(), static_cast<uint32_t>(body.size()));
    uint32_t count = 0;
    if (!names.ReadU32(&count)) count = 0;
    // Every name takes at least its 4-byte length: a larger count is a lie.
    if (count > names.Remaining() / 4 || count > config.maxTextCount) return false;
    for (uint32_t i = 0; i < count; ++i) {
      std::string name;
      ReadLengthPrefixedString(names, &name);
      ST_Rp_Device camera;
      // centralID is the position in this list; localID is filled from the ID part further down,
      // when there is one.
      camera.ID.centralID = static_cast<int32_t>(i);
      camera.name = Utf8ToWide(name);
      cameras->push_back(camera);
      m_info.SetChannelFlag(static_cast<int>(i), true);
    }
    // The ID part is received whenever it has a length, but used only when the reply also says
    // that IDs are included. IDs belong to names by position.
    if (version >= 2.0f) {
      int idLength = 0;
      GetHeaderInt(r, kCameraIdLengthKey, &idLength);
      if (idLength < 0 || static_cast<uint32_t>(idLength) > config.maxBodyBytes) return false;
      std::vector<uint8_t> idBody(static_cast<size_t>(idLength));
      if (idLength > 0) request.ReceiveExact(idBody.data(), idLength, config.roppBodyTimeoutMs);
      if (includeIds != 0 && count > 0) {
        CByteReader ids;
        ids.Load(idBody.data(), static_cast<uint32_t>(idBody.size()));
        for (uint32_t i = 0; i < count; ++i) {
          std::string id;
          ReadLengthPrefixedString(ids, &id);
          (*cameras)[i].ID.localID = ScanInt(id);
        }
      }
    }
    return true;
  } catch (const RpTransportError&) {
    // The error may strike after some names were stored; clearing keeps a partial list from the
    // caller.
    cameras->clear();
    return false;
  }
}

// The channel list alone decides how many cameras there are; names and IDs are matched to it by
// position, and missing ones become an empty name or 0. Channels "1,2,3" with names "Door,:::"
// give three cameras, of which only the first has a name.
void CROPPClient::ParseCameraLists(const std::string& channelNumbers, const std::string& cameraNames,
                                   const std::string& cameraIds) {
  const std::vector<std::string> channels = SplitCommas(channelNumbers);
  const std::vector<std::string> names = SplitCommas(cameraNames);
  const std::vector<std::string> ids = SplitCommas(cameraIds);
  const size_t count = std::min<size_t>(channels.size(), TextProtocols::settings().maxTextCount);
  // Flags go by the channel number in the text, not by its position in the list.
  for (size_t i = 0; i < count; ++i) m_info.SetChannelFlag(ScanInt(channels[i]), true);
  // Cameras are appended here but numbered from index 0 below, so the group must be empty on
  // entry; Login clears it first.
  std::vector<ST_Rp_Device>& cameras = m_cameraGroup.cameras;
  for (size_t j = 0; j < count; ++j) {
    std::string name = j < names.size() ? names[j] : std::string();
    if (name == kEmptyNameToken) name.clear();
    ST_Rp_Device camera;
    camera.name = Utf8ToWide(name);
    cameras.push_back(camera);
  }
  for (size_t k = 0; k < count && k < cameras.size(); ++k) {
    cameras[k].ID.centralID = static_cast<int32_t>(k);
    cameras[k].ID.localID = k < ids.size() ? ScanInt(ids[k]) : 0;
  }
}

// The list is filled even without a session; only the return value tells that nobody is logged in.
// The cameras form a single physical group, and the logical groups stay empty.
int CROPPClient::GetCameraList(ST_Rp_DeviceList* out) {
  out->PhysicalGroup.clear();
  out->LogicalGroup.clear();
  out->PhysicalGroup.push_back(m_cameraGroup);
  return m_info.GetSessionNo() == 0 ? kRpNotLoggedIn : kRpOk;
}

// Needs an earlier successful Login, which supplies the session number. True means that the
// recorder answered with the OK status.
bool CROPPClient::AddSystemLog(int logType, const std::vector<std::string>& records) {
  const TextProtocols::Settings& config = TextProtocols::settings();
  if (m_info.GetSessionNo() == 0 || !IsSafeUrl(m_url)) return false;
  // Checked before the connection is made, so one unusable record means that none is sent.
  for (const std::string& record : records) {
    if (!IsSafeHeaderValue(record)) return false;
  }
  try {
    CNetHelper request;
    request.Connect(m_host, static_cast<uint16_t>(m_port), config.requestConnectTimeoutMs);
    if (!request.HasSocket()) return false;
    std::string text;
    FormatString(&text, kAddSystemLog, m_url.c_str(), static_cast<int>(m_cseq++), m_info.GetSessionNo(), logType,
                 static_cast<int>(records.size()));
    std::string address;
    apr_socket_t* socket = nullptr;
    apr_pool_t* pool = nullptr;
    // The socket is only borrowed to ask for its local address. It has to go back through Attach
    // before SendRequest can use the connection.
    request.Detach(&socket, &pool);
    apr_sockaddr_t* local = nullptr;
    char* ip = nullptr;
    // The address is that of this end of the connection. If it cannot be found it stays empty, and
    // the records are marked with "()".
    if (socket && apr_socket_addr_get(&local, APR_LOCAL, socket) == APR_SUCCESS &&
        apr_sockaddr_ip_get(&ip, local) == APR_SUCCESS && ip)
      address = ip;
    request.Attach(socket, pool);
    // Lines are numbered from zero with four digits, so the first is LogInfo0000.
    for (size_t i = 0; i < records.size(); ++i) {
      std::string line;
      FormatString(&line, kLogInfoLine, static_cast<int>(i), RewriteSystemLogRecord(records[i], address).c_str());
      text += line;
    }
    text += "\r\n";
    request.SendRequest(text);
    WaitForReply(request);
    std::string reply;
    request.ReadHeader(&reply, RpWire::kHeaderEnd, config.headerTimeoutMs);
    int status = 0;
    return GetHeaderInt(reply.c_str(), RoppWire::kToken20, &status) && status == kRpStatusOk;
  } catch (const RpTransportError&) {
    return false;
  }
}

// Sets the URL and port before anything else, because the handshake and the login both connect
// with m_port.
int CROPPClient::Login() {
  m_url = Concat(RoppWire::kUrlPrefix, m_info.GetHost());
  m_port = m_info.GetPort();
  uint32_t key = 0;
  // The result is not examined: with a key of 0 the login still goes ahead and announces that it
  // has no handshake key.
  GetLoginHandshakingKey(m_url.c_str(), m_info.GetUserName(), m_info.GetPassword(), &key);
  uint32_t sessionNo = 0;
  int kind = -1;
  std::string channelNumbers, cameraNames, cameraModels, cameraIds;
  // UserLogin assigns m_url from its argument, so it gets a copy and not a pointer into m_url.
  const std::string url = m_url;
  int result = UserLogin(url.c_str(), m_info.GetUserName(), m_info.GetPassword(), &sessionNo, &kind, &channelNumbers,
                         &cameraNames, &cameraModels, &cameraIds, m_clientCodepageCap, key);
  // After a failed login the session number, the kind in m_info and the camera list remain those
  // of the login before.
  if (result == kRpOk) {
    m_info.SetServerKind(kind);
    m_info.SetSessionNo(sessionNo);
    m_cameraGroup.cameras.clear();
    // The compact recorder lists its cameras only on request; a failure
    // leaves the list empty and the login standing.
    if (kind == kServerKindCompact)
      GetCameraInfo(m_url.c_str(), sessionNo, &m_cameraGroup.cameras);
    else
      ParseCameraLists(channelNumbers, cameraNames, cameraIds);
  }
  return result;
}

int CROPPClient::GetLoginHandshakingKey(const char* url, const std::string& user, const std::string& password,
                                        uint32_t* key) {
  std::string host;
  SplitUrlHost(url ? url : "", &host);
  const std::string urlText = url ? url : "";
  // Unusable input gives the same result as a bad password, and the key is not written.
  if (host.empty() || !IsSafeUrl(urlText) || !IsSafeHeaderValue(user)) return kHandshakeBadPassword;
  HandshakeExchange exchange;
  exchange.host = host;
  exchange.port = static_cast<uint16_t>(m_port);
  exchange.password = password;
  exchange.token10 = RoppWire::kToken10;
  exchange.token20 = RoppWire::kToken20;
  // Writes the request in the protocol version asked for and uses up one sequence number per call.
  // It refers to locals of this function, so `exchange` must not outlive it.
  exchange.buildRequest = [&](bool version2, int length) {
    std::string text;
    return FormatString(&text, version2 ? kRoppHandshake20 : kRoppHandshake10, urlText.c_str(),
                        static_cast<int>(m_cseq++), user.c_str(), length);
  };
  return RunLoginHandshake(exchange, key);
}

// Sends the login and reads the whole reply, writing server facts straight into m_info and the
// session number, kind and camera lists into the output arguments.
int CROPPClient::UserLogin(const char* url, const std::string& user, const std::string& password, uint32_t* sessionNo,
                           int* serverKind, std::string* channelNumbers, std::string* cameraNames,
                           std::string* cameraModels, std::string* cameraIds, uint32_t clientCodepageCap,
                           uint32_t key) {
  const TextProtocols::Settings& config = TextProtocols::settings();
  m_url = url ? url : "";
  SplitUrlHost(m_url, &m_host);
  if (m_host.empty() || !IsSafeUrl(m_url) || !IsSafeHeaderValue(user)) return kRpBadArgument;
  try {
    CNetHelper request;
    request.Connect(m_host, static_cast<uint16_t>(m_port), config.connectTimeoutMs);
    if (!request.HasSocket()) return kRpNoConnection;
    PasswordBlock block;
    // Built before the text, because the header has to state its length; the key goes into
    // building the block.
    if (!BuildPasswordBlock(password, key, &block)) return kRpBadArgument;
    std::string text;
    FormatString(&text, kRoppUserLogin, m_url.c_str(), static_cast<int>(m_cseq++), user.c_str(), block.length,
                 kClientCodepageKey, static_cast<int>(clientCodepageCap), m_info.GetClientGUID().c_str(),
                 key != 0 ? 1 : 0, RoppWire::kSupportChannelCount);
    request.SendRequest(text);
    request.SendAll(block.bytes, block.length);

    std::string reply;
    request.ReadHeader(&reply, RpWire::kHeaderEnd, config.roppLoginReplyTimeoutMs);
    const char* r = reply.c_str();
    int status = 0;
    // A reply without a readable status and a server error both count as no connection.
    if (!GetHeaderInt(r, RoppWire::kToken10, &status) || status == kRpStatusServerError) return kRpNoConnection;
    if (status > kRpStatusRoppUpperBound)
      return (status == kRpStatusRoppRefused605 || status == kRpStatusRefused613) ? kRpRefused : kRpLoginRefused;
    // The login-failed status shares kRpBadArgument with an unusable URL or user name. It is
    // recognised here only as long as it does not lie above kRpStatusRoppUpperBound.
    if (status != kRpStatusOk) return status == kRpStatusLoginFailed602 ? kRpBadArgument : kRpLoginRefused;

    int valid = 0;
    // The verdict is settled here but returned at the end, so the outputs and m_info are filled
    // from the reply even when the user is not valid.
    const int result = (GetHeaderInt(r, LoginReply::kUserValidKey, &valid) && valid == 1) ? kRpOk : kRpLoginRefused;

    GetHeaderUInt(r, LoginReply::kSessionNoKey, sessionNo);
    uint64_t privilege = 0;
    GetHeaderUInt64(r, LoginReply::kUserPrivilegeKey, &privilege);
    GetHeaderLine(r, kLoginChannelNumbersKey, channelNumbers);
    GetHeaderLine(r, kLoginCameraNamesKey, cameraNames);
    GetHeaderLine(r, kLoginCameraModelsKey, cameraModels);
    GetHeaderLine(r, kLoginCameraIdKey, cameraIds);

    std::string value;
    if (GetHeaderToken(r, LoginReply::kServerTypeKey, &value)) m_info.SetServerType(value);
    std::string version;
    if (GetHeaderLine(r, kServerVersionKey, &version)) m_info.SetVersion(version);

    // The flags are stored even when the reply lacks them, as -1, so an earlier login's values do
    // not linger.
    m_info.SetAllowSmartGuard(ReadFeatureFlag(r, LoginReply::kAllowSmartGuardKey));
    m_info.SetAllowCounting(ReadFeatureFlag(r, LoginReply::kAllowCountingKey));
    m_info.SetAllowPOS(ReadFeatureFlag(r, LoginReply::kAllowPosKey));
    m_info.SetEMap(ReadFeatureFlag(r, kAllowOpenEmapKey));

    GetHeaderUInt(r, kServerCodepageKey, &m_serverCodepageCap);
    value.clear();
    if (GetHeaderToken(r, LoginReply::kOemNameKey, &value)) m_info.SetOEMName(value);
    m_serverDescription = m_info.GetServerType() + m_info.GetVersion();

    // The type name goes before the privilege: a console with privileges is still a console, and
    // the privilege decides only for other types. With neither, the kind is unknown. The compact
    // kind makes Login fetch the cameras by a separate request.
    const std::string type = m_info.GetServerType();
    int32_t kind = kServerKindUnknown;
    if (type == kRoppServerTypeConsole)
      kind = kServerKindConsole;
    else if (type == LoginReply::kServerTypeCompact)
      kind = kServerKindCompact;
    else if (privilege != 0)
      kind = kServerKindPrivileged;
    *serverKind = kind;
    m_serverKind = kind;
    return result;
  } catch (const RpTransportError&) {
    return kRpNoConnection;
  }
}
