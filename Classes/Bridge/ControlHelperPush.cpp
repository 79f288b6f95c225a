#include <QUrl>
#include <shared_mutex>
#include <string>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Platform/HttpClient.h"
#include "Classes/Utility/StringConversion.h"
#include "sysutils/EngineLog.h"

namespace sb {

namespace {

constexpr char kRelaySuccess[] = "UPDATE SUCCESS";
// The reply goes to the log for support; a peer's text is cut and kept to
// printable ASCII so it cannot forge lines of its own.
constexpr int kLoggedReplyBytes = 64;

void logRelayReply(const QByteArray &body) {
  std::string text;
  for (char c : body.left(kLoggedReplyBytes)) text += (c >= 0x20 && c < 0x7f) ? c : '?';
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "reply string is :%s\n", text.c_str());
}

}  // namespace

bool ControlHelper::pushRecord(bool registering, std::wstring *deviceId, std::wstring *deviceName, std::wstring *info) {
  if (!services_.platform) return false;
  *deviceId = wstringFromNSString(services_.platform->deviceIdentifier());
  *deviceName = wstringFromNSString(services_.platform->deviceName());
  const QString token = services_.application ? services_.application->strToken() : QString();
  // These texts are what the recorders parse; they name the phone platform
  // the recorders know.
  *info = wstringFromNSString(
      (registering ? QStringLiteral("platform=iOS&iosdev=iphone&token=") : QStringLiteral("platform=iOS&token=")) +
      token);
  return !deviceId->empty();
}

void ControlHelper::pnRegisterBeforeLoginReport() {
  // The registration waits for the recorder (and the relay) here, behind the
  // loading page: the login's report runs on the main thread.
  if (!isRecorderType(serverInfo->serverType) || serverInfo->serverPushNotificationEnable != 1) return;
  pnRegisterToServer();
  pushRegisteredAtLogin_ = true;
}

bool ControlHelper::pnRegisterToServer() {
  if (!services_.platform || isLogouting) return false;
  // The device identifier may wait for the keyring's first read (a locked
  // collection waits for the user): made before the handle lock is taken,
  // which a logout then need not wait behind.
  std::wstring deviceId, deviceName, info;
  if (!pushRecord(true, &deviceId, &deviceName, &info)) return false;
  {
    // A logout waits until the recorder has answered; once it has released
    // the handle there is nobody to tell.
    std::shared_lock<std::shared_mutex> handleLock(m_handleLock);
    if (!m_hRoSDK || isLogouting) return false;
    if (services_.application) services_.application->registerPushNotification();
    const rosdk::ST_Rp_PushInfo record{deviceId.c_str(), deviceName.c_str(), info.c_str()};
    if (rosdk::RoSDK_RegisterPushNotification(m_hRoSDK, &record) != rosdk::RoSDK_OK) return false;
  }
  // The recorder will tell us itself now: the relay's stand-in entry goes.
  pnAddToEzorvoBlackList(serverInfo, false);
  saveServerInfo();
  return true;
}

bool ControlHelper::pnUnregisterToServer() {
  if (!m_hRoSDK) return false;
  std::wstring deviceId, deviceName, info;
  if (!pushRecord(false, &deviceId, &deviceName, &info)) return false;
  const rosdk::ST_Rp_PushInfo record{deviceId.c_str(), deviceName.c_str(), info.c_str()};
  if (rosdk::RoSDK_UnregisterPushNotification(m_hRoSDK, &record) != rosdk::RoSDK_OK) return false;
  saveServerInfo();
  return true;
}

bool ControlHelper::pnUnregisterToServerWithoutLogin(std::shared_ptr<ServerInfo> server) {
  serverInfo = server;
  if (!server || server->serverPushNotificationEnable == 0 || server->serverID.isEmpty()) return true;
  if (!m_hRoSDK) {
    bool portOk = false;
    const int port = server->serverPort.toInt(&portOk);
    const int32_t result = portOk ? rosdk::RoSDK_LoginOnly(&m_hRoSDK, rosdk::RoSDK_TYPE_ROSP,
                                                           wstringFromNSString(server->userName).c_str(),
                                                           wstringFromNSString(server->userPassword).c_str(),
                                                           wstringFromNSString(server->serverIP).c_str(), port)
                                  : rosdk::RoSDK_EFAIL;
    if (result != rosdk::RoSDK_OK) {
      if (m_hRoSDK) rosdk::RoSDK_Logout(m_hRoSDK);
      m_hRoSDK = nullptr;
      // The recorder cannot be told: the relay keeps its pushes from us.
      return pnAddToEzorvoBlackList(server, true);
    }
  }
  std::wstring deviceId, deviceName, info;
  int32_t result = rosdk::RoSDK_EFAIL;
  if (pushRecord(false, &deviceId, &deviceName, &info)) {
    const rosdk::ST_Rp_PushInfo record{deviceId.c_str(), deviceName.c_str(), info.c_str()};
    result = rosdk::RoSDK_UnregisterPushNotification(m_hRoSDK, &record);
  }
  rosdk::RoSDK_Logout(m_hRoSDK);
  m_hRoSDK = nullptr;
  // A recorder that answered, even with a refusal, has nothing left to send.
  if (result == rosdk::RoSDK_OK || result == rosdk::RoSDK_EUNREGISTER) return true;
  return pnAddToEzorvoBlackList(server, true);
}

bool ControlHelper::pnAddToEzorvoBlackList(const std::shared_ptr<ServerInfo> &server, bool add) {
  if (!server) return false;
  const QString token = services_.application ? services_.application->strToken() : QString();
  if (token.isEmpty() || services_.pushRelayHost.isEmpty()) return false;
  const QString deviceId = services_.platform ? services_.platform->deviceIdentifier() : QString();
  const QString user = server->connectionType == 1 ? server->userName_P2P : server->userName;
  const auto escaped = [](const QString &text) { return QUrl::toPercentEncoding(text); };
  // Every value is escaped on its own, so none can add query fields.
  const QByteArray address = "https://" + QUrl::toPercentEncoding(services_.pushRelayHost, ":[]") +
                             "/update_push_blacklist.php?ver=1.0&update=" + (add ? "add" : "remove") +
                             "&token=" + escaped(token) + "&serverid=" + escaped(server->serverID) +
                             "&devicename=" + escaped(deviceId) + "&username=" + escaped(user) + "&type=iOS";
  const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const HttpClient::Reply reply = HttpClient(services_.relayHttp).get(url, services_.settings.relayTimeout);
  if (!reply.answered()) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "reply string is :%s (%s)\n", "Unconnection",
                             HttpClient::errorText(reply.error));
    return false;
  }
  logRelayReply(reply.body);
  return reply.body == kRelaySuccess;
}

QString ControlHelper::getServerID() {
  if (!serverInfo || serverInfo->serverType == 3 || serverInfo->serverType == 5 || !m_hRoSDK) return QString();
  rosdk::ST_Rp_ServerInfo record{};
  rosdk::ST_Rp_ServerInfo *pointer = &record;
  QString id;
  if (rosdk::RoSDK_GetServerInfo(m_hRoSDK, &pointer) == rosdk::RoSDK_OK) {
    wchar_t *text = nullptr;
    if (rosdk::RoSDK_GetServerId(m_hRoSDK, &text) == rosdk::RoSDK_OK && text) {
      id = nsStringFromWChars(text);
      rosdk::RoSDK_FreeServerId(m_hRoSDK, text);
    }
    rosdk::RoSDK_FreeServerInfo(m_hRoSDK, &pointer);
  }
  return id;
}

}  // namespace sb
