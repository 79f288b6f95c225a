// The login road of a site: the generation probe, the login, the steps
// that follow a login report, the background login and the logout.
#include "OrvoBoreaManagementServiceH.h"
#include "engine/agents/CManagementServerAgent.h"
#include "engine/core/CEventDispatcher.h"
#include "engine/core/CProtocolHandler.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/emap/CEMapImageAgent.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"
#include "engine/soap/management/support/ManagementCalls.h"
#include "sysutils/EngineLog.h"

namespace mgmt = OrvoBoreaManagementService;

namespace {

// The other code a login report gives for a server out of reach; like a
// lost connection it leaves the sessions to reconnect on their own.
constexpr int32_t kStatusServerUnreachable = 0x10002000;
constexpr int32_t kNotAuthorised = 401;
// What a post-login or background step answers when the server no longer
// knows the session.
constexpr int32_t kStepSessionIdWrong = 1004;

// The versions the first-generation probe offers, oldest first.
const char *const kFirstGenerationVersions[] = {"1.0.0.0", "1.0.0.3", "1.0.0.4", "1.0.0.5"};

// Name-text keys of the site's cache folders.
constexpr int kEMapFolderTexts = 0;
constexpr int kSettingFolderTexts = 1;

int32_t FirstGenerationProbeResult(int code) {
  switch (code) {
    case Borea1X::kBoreaOk:
      return kStatusLoginSuccess;
    case kNotAuthorised:
      return kNotAuthorised;
    case Borea1X::kBoreaUnreachable:
      return kStatusConnectionLost;
    default:
      return kStatusLoginFailed;
  }
}

}  // namespace

// ---- Helpers ----

std::shared_ptr<CManagementServerAgent> CEventDispatcher::SharedManagementAgent() {
  return std::dynamic_pointer_cast<CManagementServerAgent>(deviceManager->GetManagementServerAgentShared());
}

void CEventDispatcher::SignalAddress(std::string &signalHost, int &signalPort) {
  if (CManagementServerAgent *agent = ManagementAgent()) {
    signalHost = agent->GetHost().toStdString();
    signalPort = agent->GetPort();
    return;
  }
  signalHost = host;
  signalPort = port;
}

void CEventDispatcher::LoginAddress(std::string &siteHost, int &sitePort) const {
  std::lock_guard<std::mutex> guard(loginInfoLock);
  siteHost = host;
  sitePort = port;
}

bool CEventDispatcher::IsLiveProtocolHandler(CProtocolHandler *handler) {
  std::lock_guard<std::mutex> guard(handlerLock);
  return handler && protocolHandlers.contains(handler);
}

void CEventDispatcher::PrepareSiteCache(CManagementServerAgent &agent, const SLoginInfo &info) {
  const QString siteHost = QString::fromUtf8(info.sHostAddress);
  const QPair<QString, QString> eMapTexts = NameTexts(kEMapFolderTexts);
  const QPair<QString, QString> settingTexts = NameTexts(kSettingFolderTexts);
  // Without a base folder the site's folders would land at the root of the
  // file system: such a site keeps nothing.
  if (!eMapTexts.first.isEmpty()) {
    const QString folder =
        CLocalServerSettingCache::SiteCacheFolder(eMapTexts.first, siteHost, info.iHostPort, eMapTexts.second);
    if (CEMapImageAgent *eMaps = agent.GetEMapAgent()) eMaps->SetCacheFolder(folder);
  } else {
    SysUtils::engineLog("No e-map cache folder set: e-map pictures are not kept\n");
  }
  if (!settingTexts.first.isEmpty()) {
    const QString folder =
        CLocalServerSettingCache::SiteCacheFolder(settingTexts.first, siteHost, info.iHostPort, settingTexts.second);
    agent.SetSettingCacheFile(folder, QString::fromUtf8(info.sUserName));
    agent.LoadLocalData();
  } else {
    SysUtils::engineLog("No setting cache folder set: settings are not kept\n");
  }
}

// ---- Generation probe ----

int32_t CEventDispatcher::ProbeSecondGeneration(const SLoginInfo &info) {
  Devices::RpcContext context(info.sUserName, info.sPassword);
  const std::string endpoint = SoapContextWrapper::RpcEndpoint(
      MakeHttpUrl(QString::fromUtf8(info.sHostAddress), info.iHostPort).toUtf8().toStdString());
  mgmt::rp__beginCommitResponse begun;
  const int rc = context.Call(endpoint, mgmt::soap_call_rp__beginCommit, 0u, begun);
  const int code = GetRpcResultCode(&context, rc);
  SysUtils::engineLog("Second-generation probe of %s:%d: %d\n",
                      LogText(QString::fromUtf8(info.sHostAddress)).constData(), info.iHostPort, code);
  switch (SoapBindings::ManagementCalls::classifyProbe(code)) {
    case SoapBindings::ManagementCalls::Generation::kSecond:
      return kStatusLoginSuccess;
    case SoapBindings::ManagementCalls::Generation::kConnectionFailed:
      return kStatusConnectionLost;
    default:
      return kStatusLoginFailed;
  }
}

int32_t CEventDispatcher::ProbeFirstGeneration(const SLoginInfo &info) {
  if (!firstGenProtocol) return kStatusLoginFailed;
  const Devices::RpcSettings &settings = Devices::rpcSettings();
  firstGenProtocol->setConnectTimeout(settings.connectTimeout);
  firstGenProtocol->setRecvTimeout(settings.receiveTimeout);
  firstGenProtocol->setSendTimeout(settings.sendTimeout);
  const QByteArray url = MakeHttpUrl(QString::fromUtf8(info.sHostAddress), info.iHostPort).toUtf8();
  firstGenProtocol->setServerUrl(url.constData());
  firstGenProtocol->setUserName(info.sUserName.constData());
  firstGenProtocol->setPassword(info.sPassword.constData());
  int code = Borea1X::kBoreaMissingInput;
  firstGenProtocol->syncVersion(sizeof(kFirstGenerationVersions) / sizeof(kFirstGenerationVersions[0]),
                                kFirstGenerationVersions, &code);
  firstGenProtocol->releaseLastResult();
  // The object outlives the probe; the password need not.
  firstGenProtocol->setPassword("");
  SysUtils::engineLog("First-generation probe of %s:%d: %d\n",
                      LogText(QString::fromUtf8(info.sHostAddress)).constData(), info.iHostPort, code);
  return FirstGenerationProbeResult(code);
}

// ---- Command 1: login ----

void CEventDispatcher::DoLogIn(const SLoginInfo &info) {
  const QString loginHost = QString::fromUtf8(info.sHostAddress);
  ServerSiteType type = static_cast<ServerSiteType>(info.eSiteType);
  const bool knownType = type == kSiteTypeFirstGeneration || type == kSiteTypeSecondGeneration;
  int32_t result = kStatusLoginSuccess;
  const bool hostUsable = IsUrlHost(loginHost);
  if (!hostUsable) {
    SysUtils::engineLog("Login refused: the host is no host name or address: %s\n", LogText(loginHost).constData());
    result = kStatusLoginFailed;
    if (!knownType) type = kSiteTypeSecondGeneration;
  } else if (!knownType) {
    type = kSiteTypeSecondGeneration;
    result = ProbeSecondGeneration(info);
    if (result != kStatusLoginSuccess && result != kStatusConnectionLost) {
      result = ProbeFirstGeneration(info);
      if (result == kStatusLoginSuccess) type = kSiteTypeFirstGeneration;
    }
  }

  // The sessions of the previous login call back into the management agent
  // that is about to be replaced: they go first.
  StopAddressConfirmations();
  CloseAllEventSessions();

  // Whatever was queued belongs to the login being replaced. Dropped before
  // the new agent is published: a logout of the new login, queued once it
  // can see the agent, must survive.
  workingCommands.clear();
  {
    std::lock_guard<std::mutex> guard(queueLock);
    pendingCommands.clear();
    timedCommands.clear();
  }

  siteType = type;
  deviceManager->CreateManagementServerAgent(
      type == kSiteTypeFirstGeneration ? kSiteGenerationFirst : kSiteGenerationSecond,
      [this](IManagementServerAgent &created) {
        auto *agent = dynamic_cast<CManagementServerAgent *>(&created);
        if (!agent) return;
        connect(agent, &IServerAgent::CompareUserMatrixPriorityFinished, this,
                &IEventDispatcher::CompareUserMatrixPriorityFinished, Qt::DirectConnection);
        // Published already logging in: a reader never sees the new site
        // logged out before its login has even started.
        agent->SetLoginState(kLoginStateLoggingIn);
      });

  ResetSiteState();
  // Not through the interface: the dispatcher's teardown may have begun
  // (and left only this class standing) while the command runs.
  CEventDispatcher::SetLoginInfo(info.sHostAddress.toStdString(), info.iHostPort, info.sUserName.toStdString(),
                                 info.sPassword.toStdString(), info.loginRoleParam);

  CManagementServerAgent *agent = ManagementAgent();
  if (!agent) {
    SysUtils::engineLog("Login. No management agent could be made for %s:%d\n", LogText(loginHost).constData(),
                        info.iHostPort);
    emit ErrorOccurred(host, port, kStatusLoginFailed);
    return;
  }
  agent->SetBasicInfo(info.sHostAddress, info.iHostPort, 0, 0);
  agent->SetCredentials(info.sUserName, info.sPassword);
  if (hostUsable) PrepareSiteCache(*agent, info);

  std::string signalHost;
  int signalPort = 0;
  SignalAddress(signalHost, signalPort);
  if (result != kStatusLoginSuccess) {
    agent->SetLoginState(kLoginStateLoggedOut);
    agent->SetLastError(result);
    emit ErrorOccurred(signalHost, signalPort, result);
    return;
  }
  if (!OpenEventSession(0, kSessionManagement, info.sHostAddress, info.iHostPort)) {
    agent->SetLoginState(kLoginStateLoggedOut);
    agent->SetLastError(kStatusLoginFailed);
    emit ErrorOccurred(signalHost, signalPort, kStatusLoginFailed);
  }
  // Otherwise the site stays logging in until the session reports the
  // server's answer (command 2).
}

// ---- Command 2: the steps after a login report ----

void CEventDispatcher::DoPostLogIn(const SPostLogInParam &param) {
  CManagementServerAgent *agent = ManagementAgent();
  std::string signalHost;
  int signalPort = 0;
  SignalAddress(signalHost, signalPort);
  const QByteArray logHost = LogText(QString::fromStdString(signalHost));

  if (param.result != kStatusLoginSuccess) {
    SysUtils::engineLog("Login failed. host: %s:%d, session id: %u, login result: 0x%x\n", logHost.constData(),
                        signalPort, param.sessionId, static_cast<unsigned>(param.result));
    const bool outOfReach = param.result == kStatusServerUnreachable || param.result == kStatusConnectionLost;
    // A first-generation server has just answered the generation probe: an
    // event connection it then refuses or drops before its first answer is
    // no server out of reach but a login that cannot succeed.
    const bool refusedConnection =
        outOfReach && siteType == kSiteTypeFirstGeneration && agent && agent->GetLoginState() == kLoginStateLoggingIn;
    const int32_t result = refusedConnection ? kStatusLoginFailed : param.result;
    // Out of reach: the sessions keep trying and the login keeps waiting.
    if (!outOfReach || refusedConnection) {
      CloseAllEventSessions();
      if (agent) agent->SetLoginState(kLoginStateLoggedOut);
    }
    if (agent) agent->SetLastError(result);
    emit ErrorOccurred(signalHost, signalPort, result);
    return;
  }
  if (!agent) return;

  CProtocolHandler *handler = param.handler;
  if (handler && !IsLiveProtocolHandler(handler)) {
    SysUtils::engineLog("DoPostLogIn() of a handler already gone. Host: %s\n", logHost.constData());
    return;
  }
  if (!handler) {
    const int state = agent->GetLoginState();
    if (state == kLoginStateLoggedOut || state == kLoginStateLoggingOut) {
      // A report that came in behind a logout: no steps for a site that is
      // leaving.
      SysUtils::engineLog("DoPostLogIn() skipped. login state: %d. Host: %s\n", state, logHost.constData());
      if (state == kLoginStateLoggingOut) {
        agent->SetLastError(kStatusPostLoginStopped);
        emit ErrorOccurred(signalHost, signalPort, kStatusPostLoginStopped);
      }
      return;
    }
  }

  sessionId = param.sessionId;
  agent->SetLoginSessionId(param.sessionId);
  agent->ClearSettingChanged();
  if (handler) {
    SysUtils::engineLog("Retry DoPostLogIn(). Start from protocol %d. Host: %s\n", handler->CurrentStep(),
                        logHost.constData());
  } else {
    handler = CreateProtocolHandler(1);
  }

  // A handler stopped while its retry waited has no step left to run.
  const int32_t code = handler->IsStopped() ? kProtocolStepOk : handler->Run();
  if (handler->IsStopped()) {
    RemoveProtocolHandler(handler);
    agent->SetLastError(kStatusPostLoginStopped);
    emit ErrorOccurred(signalHost, signalPort, kStatusPostLoginStopped);
    return;
  }

  const int state = agent->GetLoginState();
  if (code != kProtocolStepOk) {
    SysUtils::engineLog("DoPostLogIn() protocols error. login state: %d / error code: %d\n", state, code);
    if (state == kLoginStateLoggedIn) {
      agent->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
      PostCommand(kCmdCloseOtherSessions);
      PostCommand(kCmdStartIPConfirmation);
    }
    if (code == kStepSessionIdWrong) {
      // Only the session's next login report runs the steps again.
      SysUtils::engineLog("Session id wrong in PostLogIn. host: %s:%d, session id: %u\n", logHost.constData(),
                          signalPort, param.sessionId);
      RemoveProtocolHandler(handler);
      return;
    }
    if (code == kNotAuthorised && siteType == kSiteTypeFirstGeneration) {
      CloseAllEventSessions();
      agent->SetLoginState(kLoginStateLoggedOut);
      agent->SetLastError(kNotAuthorised);
      emit ErrorOccurred(signalHost, signalPort, kNotAuthorised);
      RemoveProtocolHandler(handler);
      return;
    }
    SPostLogInParam retry;
    retry.result = kStatusLoginSuccess;
    retry.sessionId = param.sessionId;
    retry.handler = handler;
    RetryProtocol(kCmdPostLogIn, QVariant::fromValue(retry), handler);
    agent->SetLastError(code);
    emit ErrorOccurred(signalHost, signalPort, code);
    return;
  }

  const bool settingChanged = agent->IsSettingChanged();
  SysUtils::engineLog("DoPostLogIn() protocols ok. login state: %d / setting modified: %d\n", state,
                      settingChanged ? 1 : 0);
  RemoveProtocolHandler(handler);
  if (state == kLoginStateLoggedIn) {
    PostCommand(kCmdBgLogIn, QVariant(0), 0);
    emit ReLoggedIn(signalHost, signalPort);
  } else if (agent->SwapLoginState(kLoginStateLoggingIn, kLoginStateLoggedIn)) {
    if (Streaming::IROEventSession *session = FindEventSession(QString::fromStdString(host), port)) {
      std::lock_guard<std::mutex> guard(sessionLock);
      if (serverIdsBySession.contains(session)) serverIdsBySession.insert(session, agent->GetDeviceId());
    }
  } else {
    // A logout came while the steps ran: the site is leaving, not logged in.
    SysUtils::engineLog("DoPostLogIn() done while logging out. Host: %s\n", logHost.constData());
    agent->SetLastError(kStatusPostLoginStopped);
    emit ErrorOccurred(signalHost, signalPort, kStatusPostLoginStopped);
    return;
  }
  deviceManager->OnChangeServerConnection(agent->GetDeviceId(), IServerAgent::ConnectStatus_Connected);
  // A site that has just logged in always announces it: LoggedIn is what
  // starts its background steps, and only those fetch the device lists,
  // which the setting cache never gives back. The cache compares with what
  // its file holds from the last login, so an unchanged site would
  // otherwise stay without devices. A re-login has queued its background
  // steps above and announces only a change.
  const bool freshLogin = state != kLoginStateLoggedIn;
  if (freshLogin || settingChanged) emit LoggedIn(signalHost, signalPort);
}

// ---- Command 3: background login ----

void CEventDispatcher::DoBgLogIn(CProtocolHandler *handler) {
  CManagementServerAgent *agent = ManagementAgent();
  if (!agent) return;
  std::string signalHost;
  int signalPort = 0;
  SignalAddress(signalHost, signalPort);
  const QByteArray logHost = LogText(QString::fromStdString(signalHost));
  if (handler && !IsLiveProtocolHandler(handler)) {
    SysUtils::engineLog("DoBgLogIn() of a handler already gone. Host: %s\n", logHost.constData());
    return;
  }

  agent->ClearSettingChanged();
  if (handler)
    SysUtils::engineLog("Retry DoBgLogIn(). Start from protocol %d. Host: %s\n", handler->CurrentStep(),
                        logHost.constData());
  else
    handler = CreateProtocolHandler(2);

  const int32_t code = handler->IsStopped() ? kProtocolStepOk : handler->Run();
  const bool progress = !handler->IsStopped() && handler->HasProgress();
  if (handler->IsStopped()) {
    RemoveProtocolHandler(handler);
    return;
  }
  if (code == kStepSessionIdWrong) {
    SysUtils::engineLog("Session id wrong in BgLogIn. host: %s:%d, session id: %u\n", logHost.constData(), signalPort,
                        agent->GetLoginSessionId());
    RemoveProtocolHandler(handler);
  } else if (code == kProtocolStepOk) {
    RemoveProtocolHandler(handler);
    {
      std::lock_guard<std::mutex> guard(readyLock);
      listsIn = true;
    }
    PostCommand(kCmdCloseOtherSessions);
    PostCommand(kCmdStartIPConfirmation);
  } else {
    RetryProtocol(kCmdBgLogIn, QVariant(0), handler);
  }
  if (progress && agent->IsSettingChanged()) emit BgLoggedIn(signalHost, signalPort);
}

// ---- Command 4: the end of a logout ----

void CEventDispatcher::DoLogOut() {
  StopAddressConfirmations();
  CloseAllEventSessions();
  deviceManager->RemoveNonManagementServers();
  if (CManagementServerAgent *agent = ManagementAgent()) agent->ChangeLoginState(kLoginStateLoggedOut);
  std::string signalHost;
  int signalPort = 0;
  SignalAddress(signalHost, signalPort);
  emit LoggedOut(signalHost, signalPort);
}
