#include "engine/textprotocols/ropp/ROPPClient.h"

#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/LoginHandshake.h"
#include "engine/textprotocols/transport/Rc4.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/RpSocketHelper.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

const char kUrlPrefix[] = "ropp://";
const char kToken10[] = "ROPP/1.0";
const char kToken20[] = "ROPP/2.0";
const char kHeaderEnd[] = "\r\n\r\n";
const char kHandshake20[] =
    "GETLOGINHANDSHAKINGKEY %s ROPP/2.0\r\nCSeq: %d\r\nUsername: %s\r\nPassword-Length: %d\r\n"
    "ROPP-Client-Version: 2.0\r\n\r\n";
const char kHandshake10[] =
    "GETLOGINHANDSHAKINGKEY %s ROPP/1.0\r\nCSeq: %d\r\nUsername: %s\r\nPassword-Length: %d\r\n"
    "ROPP-Client-Version: 2.0\r\n\r\n";
const char kUserLogin[] =
    "USERLOGIN %s ROPP/1.0\r\nCSeq: %d\r\nUsername: %s\r\nPassword-Length: %d\r\n%s %d\r\nClient-GUID: %s\r\n"
    "HasLoginHandShakingKey: %d\r\nSupport-Channel-Count: %d\r\nROPP-Client-Version: 2.0\r\n\r\n";
const char kClientCodepageKey[] = "ClientCodepageCap:";
const int kSupportChannelCount = 96;

const char kUserValidKey[] = "User-Valid:";
const char kSessionNoKey[] = "User-Session-No:";
const char kUserPrivilegeKey[] = "User-Privilege:";
const char kChannelNumbersKey[] = "Channel-Numbers:";
const char kCameraNamesKey[] = "Camera-Names:";
const char kCameraModelsKey[] = "Camera-Models:";
const char kCameraIdKey[] = "Camera-ID:";
const char kServerTypeKey[] = "Server-Type:";
const char kServerVersionKey[] = "Server-Version:";
const char kAllowSmartGuardKey[] = "AllowSmartGuard:";
const char kAllowCountingKey[] = "AllowCounting:";
const char kAllowPosKey[] = "AllowPOS:";
const char kAllowOpenEmapKey[] = "AllowOpenEmap:";
const char kServerCodepageKey[] = "ServerCodePageCap:";
const char kOemNameKey[] = "OEM-Name:";
const char kServerTypeConsole[] = "Kelvandor";
const char kServerTypeCompact[] = "Tavrin";

int ReadFeatureFlag(const char* reply, const char* key)
{
    std::string value;
    if (!GetHeaderToken(reply, key, &value) || value.empty())
        return -1;
    return value == "0" ? 0 : 1;
}

bool IsSafeUrl(const std::string& url)
{
    return IsSafeHeaderValue(url) && url.find(' ') == std::string::npos;
}

}  // namespace

CROPPClient::CROPPClient(const RoServerInfoW& info) : m_info(info) {}

int CROPPClient::Login()
{
    m_url = Concat(kUrlPrefix, m_info.GetHost());
    m_port = m_info.GetPort();
    uint32_t key = 0;
    GetLoginHandshakingKey(m_url.c_str(), m_info.GetUserName(), m_info.GetPassword(), &key);
    uint32_t sessionNo = 0;
    int kind = -1;
    std::string channelNumbers, cameraNames, cameraModels, cameraIds;
    const std::string url = m_url;
    int result = UserLogin(url.c_str(), m_info.GetUserName(), m_info.GetPassword(), &sessionNo, &kind,
                           &channelNumbers, &cameraNames, &cameraModels, &cameraIds, m_clientCodepageCap, key);
    if (result == kRpOk) {
        m_info.SetServerKind(kind);
        m_info.SetSessionNo(sessionNo);
    }
    return result;
}

int CROPPClient::GetLoginHandshakingKey(const char* url, const std::string& user, const std::string& password,
                                        uint32_t* key)
{
    std::string host;
    SplitUrlHost(url ? url : "", &host);
    const std::string urlText = url ? url : "";
    if (host.empty() || !IsSafeUrl(urlText) || !IsSafeHeaderValue(user))
        return kHandshakeBadPassword;
    HandshakeExchange exchange;
    exchange.host = host;
    exchange.port = static_cast<uint16_t>(m_port);
    exchange.password = password;
    exchange.token10 = kToken10;
    exchange.token20 = kToken20;
    exchange.buildRequest = [&](bool version2, int length) {
        std::string text;
        return FormatString(&text, version2 ? kHandshake20 : kHandshake10, urlText.c_str(),
                            static_cast<int>(m_cseq++), user.c_str(), length);
    };
    return RunLoginHandshake(exchange, key);
}

int CROPPClient::UserLogin(const char* url, const std::string& user, const std::string& password,
                           uint32_t* sessionNo, int* serverKind, std::string* channelNumbers,
                           std::string* cameraNames, std::string* cameraModels, std::string* cameraIds,
                           uint32_t clientCodepageCap, uint32_t key)
{
    const TextProtocols::Settings& config = TextProtocols::settings();
    m_url = url ? url : "";
    SplitUrlHost(m_url, &m_host);
    if (m_host.empty() || !IsSafeUrl(m_url) || !IsSafeHeaderValue(user))
        return kRpBadArgument;
    try {
        CNetHelper request;
        request.Connect(m_host, static_cast<uint16_t>(m_port), config.connectTimeoutMs);
        if (!request.HasSocket())
            return kRpNoConnection;
        PasswordBlock block;
        if (!BuildPasswordBlock(password, key, &block))
            return kRpBadArgument;
        std::string text;
        FormatString(&text, kUserLogin, m_url.c_str(), static_cast<int>(m_cseq++), user.c_str(), block.length,
                     kClientCodepageKey, static_cast<int>(clientCodepageCap), m_info.GetClientGUID().c_str(),
                     key != 0 ? 1 : 0, kSupportChannelCount);
        request.SendRequest(text);
        request.SendAll(block.bytes, block.length);

        std::string reply;
        request.ReadHeader(&reply, kHeaderEnd, config.roppLoginReplyTimeoutMs);
        const char* r = reply.c_str();
        int status = 0;
        if (!GetHeaderInt(r, kToken10, &status) || status == kRpStatusServerError)
            return kRpNoConnection;
        if (status > kRpStatusRoppUpperBound)
            return (status == kRpStatusRoppRefused605 || status == kRpStatusRefused613) ? kRpRefused
                                                                                          : kRpLoginRefused;
        if (status != kRpStatusOk)
            return status == kRpStatusLoginFailed602 ? kRpBadArgument : kRpLoginRefused;

        int valid = 0;
        const int result = (GetHeaderInt(r, kUserValidKey, &valid) && valid == 1) ? kRpOk : kRpLoginRefused;

        GetHeaderUInt(r, kSessionNoKey, sessionNo);
        uint64_t privilege = 0;
        GetHeaderUInt64(r, kUserPrivilegeKey, &privilege);
        GetHeaderLine(r, kChannelNumbersKey, channelNumbers);
        GetHeaderLine(r, kCameraNamesKey, cameraNames);
        GetHeaderLine(r, kCameraModelsKey, cameraModels);
        GetHeaderLine(r, kCameraIdKey, cameraIds);

        std::string value;
        if (GetHeaderToken(r, kServerTypeKey, &value))
            m_info.SetServerType(value);
        std::string version;
        if (GetHeaderLine(r, kServerVersionKey, &version))
            m_info.SetVersion(version);

        m_info.SetAllowSmartGuard(ReadFeatureFlag(r, kAllowSmartGuardKey));
        m_info.SetAllowCounting(ReadFeatureFlag(r, kAllowCountingKey));
        m_info.SetAllowPOS(ReadFeatureFlag(r, kAllowPosKey));
        m_info.SetEMap(ReadFeatureFlag(r, kAllowOpenEmapKey));

        GetHeaderUInt(r, kServerCodepageKey, &m_serverCodepageCap);
        value.clear();
        if (GetHeaderToken(r, kOemNameKey, &value))
            m_info.SetOEMName(value);
        m_serverDescription = m_info.GetServerType() + m_info.GetVersion();

        const std::string type = m_info.GetServerType();
        int32_t kind = kServerKindUnknown;
        if (type == kServerTypeConsole)
            kind = kServerKindConsole;
        else if (type == kServerTypeCompact)
            kind = kServerKindCompact;
        else if (privilege != 0)
            kind = kServerKindPrivileged;
        *serverKind = kind;
        m_serverKind = kind;
        return result;
    } catch (...) {
        return kRpNoConnection;
    }
}
