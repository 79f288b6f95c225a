// The dispatcher's event sessions, what their callbacks make of the reports
// of the site's servers, and the dispatcher's side of address confirmation.
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstring>

#include "engine/agents/CManagementServerAgent.h"
#include "engine/core/CEventDispatcher.h"
#include "engine/core/CIPConfirmThread.h"
#include "engine/core/CIPConfirmManager.h"
#include "engine/core/CProtocolHandler.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/support/CVersion.h"
#include "engine/devices/support/Time64.h"
#include "engine/streaming/event/EventSessionBorea.h"
#include "engine/streaming/event/EventTypes.h"
#include "engine/streaming/live/ConnectInfo.h"
#include "sysutils/EngineLog.h"

using Streaming::IROEventSession;

namespace {

// Start takes these tables with literal counts of 5 and 1, so an entry added or removed here needs
// the matching count changed in OpenEventSession.
const char *const kEventProtocolVersions[] = {"2.0.0.0", "2.1.0.0", "2.1.2.0", "2.1.3.0", "2.1.4.0"};
const char *const kEventOemCodes[] = {"T1JWTw=="};
constexpr int kConfirmDelayMillis = 1000;
// The login step that fetches a first-generation server's event-action
// pairs once its address is known.
constexpr int32_t kEventActionPairStep = 18;

// The range test depends on the kickout codes being numbered without a gap for other meanings
// between accountDeleted and accountDisabled, both ends included.
bool IsKickoutOrServerError(int32_t code) {
  return code == kStatusServerError1009 || code == kStatusServerError1010 ||
         (code >= kStatusKickoutAccountDeleted && code <= kStatusKickoutAccountDisabled);
}

// Packs the result of a login for kCmdPostLogIn. OnSessionStatus also uses it to report success,
// passing kStatusLoginSuccess and the new session id, so the name covers only some of its uses.
SPostLogInParam LoginFailure(int32_t code, uint32_t session = 0) {
  SPostLogInParam param;
  param.result = code;
  param.sessionId = session;
  return param;
}

}  // namespace

// ---- Opening, finding and closing ----

bool CEventDispatcher::OpenEventSession(qulonglong serverId, int32_t kind, const QByteArray &serverHost,
                                        int32_t serverPort) {
  // Once the stop flag is up no new session is opened, even for a confirmation that was still
  // queued.
  if (stopFlag.load()) return false;
  // Sessions are unique by host and port, not by server id. An address that already has one counts
  // as success, and no second connection signal is sent.
  if (FindEventSession(QString::fromUtf8(serverHost), serverPort)) return true;

  // From here until registration this method owns the session and must release it itself if the
  // start fails.
  IROEventSession *session = Streaming::CreateEventSession();
  SConnectInfo info;
  info.sessionId = sessionId;
  info.targetServerId = serverId;
  info.originalServerId = serverId;
  info.deviceId = 0;
  Streaming::CopyConnectText(info.host, serverHost.constData());
  info.port = serverPort;
  Streaming::CopyConnectText(info.userName, user.c_str());
  Streaming::CopyConnectText(info.password, password.c_str());
  info.protocolGeneration = siteType;
  info.connectSessionType = kind;
  info.appRoleType = static_cast<int32_t>(role.appRoleType);
  info.matrixId = static_cast<int64_t>(role.matrixId);
  SysUtils::engineLog("Create Event session. serverId:%llu, type:%d, sHostAddress:%s, iHostPort:%d\n", serverId, kind,
                      LogText(QString::fromUtf8(serverHost)).constData(), serverPort);

  // The callbacks get this record as their context, so it has to outlive the session's last
  // callback. After a successful start it belongs to contextsBySession, and CloseEventSession
  // deletes it.
  auto *context = new SSessionContext{this, session};
  const QString key = MakeHttpUrl(QString::fromUtf8(serverHost), serverPort);
  bool opened;
  {
    // The lock spans both the start and the registration. A callback that arrives early waits for
    // it and then finds its session in the maps; otherwise OnSessionStatus would drop the login
    // result as coming from an unknown session. Start must not run a callback on this thread,
    // because the mutex is not recursive.
    std::lock_guard<std::mutex> guard(sessionLock);
    opened = session->Start(&info, &CEventDispatcher::EventCallback, context, &CEventDispatcher::StatusCallback,
                            context, kEventProtocolVersions, 5, kEventOemCodes, 1) >= 0;
    if (opened) {
      // The four maps describe one session and change together under sessionLock: address to
      // session, and session to address, server id and context.
      sessionsByKey.insert(key, session);
      keysBySession.insert(session, key);
      serverIdsBySession.insert(session, serverId);
      contextsBySession.insert(session, context);
    }
  }
  // The record held the password; it goes no further than the session.
  std::memset(info.password, 0, sizeof(info.password));
  // A failed session never entered the maps, so CloseEventSession would not know it; the session
  // and its context are freed here instead.
  if (!opened) {
    SysUtils::engineLog("Create Event session Failed\n");
    Streaming::ReleaseEventSession(&session);
    delete context;
    return false;
  }
  // Sent after the lock is released, so a directly connected slot may look sessions up. It says
  // that the session started; the result of the login arrives later through StatusCallback.
  emit ChangeServerConnection(serverId, IServerAgent::ConnectStatus_Connected);
  return true;
}

// Returns null when the address has no session. The lock ends with the call, so the pointer is
// good only until someone closes that session.
IROEventSession *CEventDispatcher::FindEventSession(const QString &serverHost, int32_t serverPort) {
  const QString key = MakeHttpUrl(serverHost, serverPort);
  std::lock_guard<std::mutex> guard(sessionLock);
  return sessionsByKey.value(key, nullptr);
}

// Works in two locked stages with the stop between them: first the key is read, then the entries
// are removed once no callback runs. It ends by releasing the session, registered or not, so a
// session may be passed only once. It must not be called from one of the session's own callbacks,
// since the stop waits for them.
bool CEventDispatcher::CloseEventSession(IROEventSession *session) {
  QString key;
  bool registered;
  {
    std::lock_guard<std::mutex> guard(sessionLock);
    // The key is copied now for the log line and for the removal from sessionsByKey further down.
    registered = keysBySession.contains(session);
    key = keysBySession.value(session);
  }
  if (registered)
    SysUtils::engineLog("Release Event session. HostInfo:%s\n", LogText(key).constData());
  else
    SysUtils::engineLog("Try to release a non-existing pSession:%p\n", static_cast<void *>(session));
  // A null session is logged as unknown and then refused.
  if (!session) return false;

  // Closing waits for a callback that runs; the callbacks take the session
  // lock, so it must not be held here.
  session->Stop();
  // The entries stay in the maps until the stop is over, so a callback that is still running finds
  // its session and can finish its report.
  qulonglong serverId = 0;
  SSessionContext *context = nullptr;
  {
    std::lock_guard<std::mutex> guard(sessionLock);
    if (registered) sessionsByKey.remove(key);
    keysBySession.remove(session);
    // For an unregistered session take yields 0 and null, which the lines below tolerate: no
    // signal is sent and deleting null does nothing.
    serverId = serverIdsBySession.take(session);
    context = contextsBySession.take(session);
  }
  // Only a session that was registered had its connection announced, so only such a session
  // announces the end of it.
  if (registered) emit ChangeServerConnection(serverId, IServerAgent::ConnectStatus_Disconnected);
  // This has to come after the stop, because a running callback reads the dispatcher and the
  // session through the context.
  delete context;
  Streaming::ReleaseEventSession(&session);
  return true;
}

// Returns a copy of the keys, so callers can close sessions while they loop: CloseEventSession
// takes the same lock and changes the map.
QList<IROEventSession *> CEventDispatcher::RegisteredSessions() {
  std::lock_guard<std::mutex> guard(sessionLock);
  return keysBySession.keys();
}

void CEventDispatcher::CloseAllEventSessions() {
  for (IROEventSession *session : RegisteredSessions()) CloseEventSession(session);
}

// Keeps the session at the dispatcher's own host and port. If there is none, the search gives
// null, no session equals it, and all of them are closed.
void CEventDispatcher::CloseOtherEventSessions() {
  IROEventSession *management = FindEventSession(QString::fromStdString(host), port);
  for (IROEventSession *session : RegisteredSessions())
    if (session != management) CloseEventSession(session);
}

// ---- Session callbacks (the session's thread) ----

void CEventDispatcher::EventCallback(EventNotifyInfo *info, void *context) {
  // The context is the SSessionContext that OpenEventSession handed to Start; it leads from the
  // plain function pointer back to the dispatcher object.
  auto *sessionContext = static_cast<SSessionContext *>(context);
  if (!sessionContext || !sessionContext->dispatcher || !info) {
    SysUtils::engineLog("[%s] pUserCtx = %p, pInst = %p\n", "EventCallback", context, nullptr);
    return;
  }
  sessionContext->dispatcher->OnSessionEvent(sessionContext, *info);
}

void CEventDispatcher::StatusCallback(int32_t code, void *context) {
  auto *sessionContext = static_cast<SSessionContext *>(context);
  // Without a context there is no dispatcher to report to, so the code is dropped.
  if (!sessionContext || !sessionContext->dispatcher) return;
  sessionContext->dispatcher->OnSessionStatus(sessionContext, code);
}

// Turns a raw report into an SEventInfo and queues it for the dispatcher's thread. Problems are
// gathered in errors instead of ending the method at once, so one log line can name several causes
// together with the ids found. An event with any error is not posted as kCmdEvent.
void CEventDispatcher::OnSessionEvent(SSessionContext *context, const EventNotifyInfo &info) {
  SEventInfo event;
  QByteArray errors;
  QString key;
  bool registered;
  {
    // Only the key is copied under the lock; the agent and device lookups below run without it.
    std::lock_guard<std::mutex> guard(sessionLock);
    registered = keysBySession.contains(context->session);
    key = keysBySession.value(context->session);
  }
  if (!registered) {
    errors +=
        "returned by session doesn't exist: " + QByteArray::number(reinterpret_cast<quintptr>(context->session), 16) +
        "\n";
  } else {
    quint32 splitPort = 0;
    if (SplitHttpUrl(key, event.hostAddress, splitPort)) {
      event.hostPort = static_cast<int32_t>(splitPort);
    } else {
      // A key that cannot be split back into host and port also fails the login, besides dropping
      // this event.
      PostCommand(kCmdPostLogIn, QVariant::fromValue(LoginFailure(kStatusLoginFailed)));
      errors += "returned by getting host detail fails: " + LogText(key) + "\n";
    }
  }
  CManagementServerAgent *agent = ManagementAgent();
  // A missing management agent counts as logged out, so its events are refused the same way.
  const int loginState = agent ? agent->GetLoginState() : kLoginStateLoggedOut;
  if (loginState == kLoginStateLoggedOut || loginState == kLoginStateLoggingOut)
    errors += "returned by login state: " + QByteArray::number(loginState) + "\n";

  event.occurTime =
      QDateTime(QDate(info.year, info.month, info.day), QTime(info.hour, info.minute, info.second, info.millisecond));
  event.eventID = info.eventId;
  // A report without a parameter block gets type -1 and goes to the default case, whatever type it
  // claims. The other cases can therefore read the parameter without a null check.
  switch (info.parameter ? info.parameterType : -1) {
    case 2: {
      const auto *p = static_cast<const EventFailoverParameter *>(info.parameter);
      // The event is filed under the failover server, and the server it stands in for is kept as
      // the primary.
      event.serverID = p->failoverServerId;
      event.primaryServerID = p->serverId;
      // A false result from the callback requests kCmdFailoverLog. This happens inside the switch,
      // so it does not depend on errors being empty. With no callback set nothing is requested.
      if (failoverEventCallback && !failoverEventCallback(p->serverId, p->failoverServerId, info.eventId,
                                                          QDateTimeToTime64(event.occurTime), center))
        PostCommand(kCmdFailoverLog, QVariant::fromValue(event));
      break;
    }
    case 1: {
      const auto *p = static_cast<const EventItemListParameter *>(info.parameter);
      event.serverID = p->serverId;
      // The count is used only when the list pointer is set.
      if (p->items)
        for (uint32_t i = 0; i < p->itemCount; ++i) event.itemIdList.append(p->items[i]);
      break;
    }
    case 0: {
      const auto *p = static_cast<const EventSourceParameter *>(info.parameter);
      // The length is capped at 1024 because a description that fills its buffer need not end in a
      // zero byte.
      event.description = QString::fromUtf8(p->description, static_cast<int>(strnlen(p->description, 1024)));
      // For a first-generation site the server is identified by the session's address; the id in
      // the report is used only for other sites.
      if (siteType == kSiteTypeFirstGeneration) {
        IServerAgent *server = deviceManager->FindServerAgentByAddress(event.hostAddress, event.hostPort);
        if (server)
          event.serverID = server->GetDeviceId();
        else
          errors += "returned by no server agent was found (1.x): " + LogText(event.hostAddress) + ":" +
                    QByteArray::number(event.hostPort) + "\n";
      } else {
        event.serverID = p->serverId;
      }
      event.sourceID = p->deviceId;
      // A device id of 0 means no device here, so the item list stays empty then.
      if (p->deviceId != 0) event.itemIdList.append(p->deviceId);
      break;
    }
    default: {
      // With no usable parameter the event is taken to be about the server at the other end of the
      // session, which becomes both server and source.
      IServerAgent *server = deviceManager->FindServerAgentByAddress(event.hostAddress, event.hostPort);
      if (server) {
        event.serverID = server->GetDeviceId();
        event.sourceID = event.serverID;
      } else {
        errors += "returned by server agent doesn't exist: " + LogText(event.hostAddress) + ":" +
                  QByteArray::number(event.hostPort) + "\n";
      }
      break;
    }
  }
  // Runs after the switch because it takes the server and source ids that the cases fill in.
  if (agent) agent->GetEventName(event.auxiliaryCode, event.eventID, event.serverID, event.sourceID);
  event.inSchedule = info.inSchedule != 0;

  if (errors.isEmpty()) {
    PostCommand(kCmdEvent, QVariant::fromValue(event));
    return;
  }
  SysUtils::engineLog("%s, serverID:%llu, sourceID:%llu, eventID:%d\n", errors.constData(), event.serverID,
                      event.sourceID, event.eventID);
}

// Sorts a status code by the session it came from and queues the outcome; HandleSessionStatus acts
// on it later. The management session drives the login state, while other sessions only report
// connection changes and a wrong session id.
void CEventDispatcher::OnSessionStatus(SSessionContext *context, int32_t code) {
  SEventInfo event;
  QString key;
  {
    std::lock_guard<std::mutex> guard(sessionLock);
    // A report from a session that is not in the maps is dropped, since there is no address to
    // attach it to.
    if (!keysBySession.contains(context->session)) return;
    key = keysBySession.value(context->session);
  }
  quint32 splitPort = 0;
  if (!SplitHttpUrl(key, event.hostAddress, splitPort)) {
    PostCommand(kCmdPostLogIn, QVariant::fromValue(LoginFailure(kStatusLoginFailed)));
    return;
  }
  event.hostPort = static_cast<int32_t>(splitPort);
  event.eventID = code;
  SysUtils::engineLog("IP:%s, port:%d, code:0x%x\n", LogText(event.hostAddress).constData(), event.hostPort,
                      static_cast<unsigned>(code));

  CManagementServerAgent *agent = ManagementAgent();
  // The port comparison is a quick first test; the full key decides whether this is the management
  // server's session.
  const bool managementSession =
      agent && agent->GetPort() == event.hostPort && MakeHttpUrl(agent->GetHost(), agent->GetPort()) == key;
  if (managementSession) {
    const int loginState = agent->GetLoginState();
    // While the login runs, any code except success ends it. A lost connection at this stage posts
    // only the login result and no session status.
    if (loginState == kLoginStateLoggingIn && code != kStatusLoginSuccess) {
      PostCommand(kCmdPostLogIn, QVariant::fromValue(LoginFailure(code)));
      return;
    }
    event.serverID = event.sourceID = agent->GetDeviceId();
    if (code == kStatusConnectionLost) {
      PostCommand(kCmdSessionStatus, QVariant::fromValue(event), IServerAgent::ConnectStatus_Disconnected);
    } else if (IsKickoutOrServerError(code)) {
      // HandleSessionStatus recognises these codes first and does not read the connection status
      // for them, so the value passed here has no effect.
      PostCommand(kCmdSessionStatus, QVariant::fromValue(event), IServerAgent::ConnectStatus_Connected);
    } else if (code == kStatusLoginSuccess) {
      // Receiving is switched on after every login success, a repeated login included.
      bool on = true;
      context->session->Control(Streaming::kEventStartReceive, &on);
      // The zeroed buffer and the forced last byte give a terminated string whatever GetInfo
      // writes, and an empty one if it writes nothing.
      char version[64] = {};
      context->session->GetInfo(Streaming::kEventInfoProtocolVersion, version);
      version[sizeof(version) - 1] = 0;
      agent->SetServerVersion(CVersion(version));
      uint32_t newSessionId = 0;
      context->session->GetInfo(Streaming::kEventInfoSessionId, &newSessionId);
      if (loginState == kLoginStateLoggingIn) {
        // The first login needs both commands: one finishes the login with the new session id, the
        // other announces the connection.
        PostCommand(kCmdPostLogIn, QVariant::fromValue(LoginFailure(kStatusLoginSuccess, newSessionId)));
        PostCommand(kCmdSessionStatus, QVariant::fromValue(event), IServerAgent::ConnectStatus_Connected);
      } else if (loginState == kLoginStateLoggedIn) {
        SysUtils::engineLog("Relogin. IP:%s, port:%d\n", LogText(event.hostAddress).constData(), event.hostPort);
        // After a relogin the login is already complete, so only the new session id is passed on,
        // with no second connection report.
        PostCommand(kCmdServerSettingUpdate, QVariant(static_cast<int>(kStatusLoginSuccess)), newSessionId);
      }
    }
    // Codes that match none of the branches above are ignored for the management session.
    return;
  }

  // For other servers the address has to lead to a known server agent, or the report is dropped.
  IServerAgent *server = deviceManager->FindServerAgentByAddress(event.hostAddress, event.hostPort);
  if (!server) return;
  event.serverID = event.sourceID = server->GetDeviceId();
  if (code == kStatusConnectionLost) {
    PostCommand(kCmdSessionStatus, QVariant::fromValue(event), IServerAgent::ConnectStatus_Disconnected);
  } else if (code == kStatusSessionIdWrong) {
    // As with the kickout codes, the connection status is not read for a wrong session id; the
    // code alone decides what happens.
    PostCommand(kCmdSessionStatus, QVariant::fromValue(event), IServerAgent::ConnectStatus_Connected);
  } else if (code == kStatusLoginSuccess) {
    bool on = true;
    context->session->Control(Streaming::kEventStartReceive, &on);
    PostCommand(kCmdSessionStatus, QVariant::fromValue(event), IServerAgent::ConnectStatus_Connected);
  }
}

// ---- Status reports (dispatcher thread) ----

void CEventDispatcher::HandleSessionStatus(const SEventInfo &event, int status) {
  const QByteArray logHost = LogText(event.hostAddress);
  // The report waited in a queue, so its session may have been closed in the meantime. A late
  // report must then not change the state of a server whose session is gone.
  IROEventSession *session = FindEventSession(event.hostAddress, event.hostPort);
  if (!session) {
    SysUtils::engineLog("Got event which belongs to released event session. IP : %s Port : %d Event id : 0x%x\n",
                        logHost.constData(), event.hostPort, static_cast<unsigned>(event.eventID));
    return;
  }
  CManagementServerAgent *agent = ManagementAgent();
  // Stays 0 without a management agent; the comparisons below check the agent first.
  const qulonglong managementId = agent ? agent->GetDeviceId() : 0;
  const auto connectStatus = static_cast<IServerAgent::EConnectStatus>(status);
  const int32_t code = event.eventID;
  if (IsKickoutOrServerError(code)) {
    if (agent) agent->SetLastError(code);
    // OnSessionStatus posts these codes only for the management session, which is why the
    // dispatcher's own host and port go into the signal.
    emit ErrorOccurred(host, port, code);
  } else if (code == kStatusSessionIdWrong) {
    // Another server's session is closed only while the management server is disconnected too.
    // Otherwise the wrong session id is just logged and the session stays open.
    if (agent && event.serverID != managementId &&
        agent->GetConnectStatus() == IServerAgent::ConnectStatus_Disconnected)
      CloseEventSession(session);
    SysUtils::engineLog("EVENT_SERVER_LOGIN_RELOGIN_SESSION_ID_WRONG server id : %llu\n", event.serverID);
  } else if (code == kStatusLoginSuccess) {
    SysUtils::engineLog("EVENT_SERVER_LOGIN_SUCCESS server id : %llu IP : %s Port : %d Status : %d\n", event.serverID,
                        logHost.constData(), event.hostPort, status);
    emit ChangeServerConnection(event.serverID, connectStatus);
  } else if (code == kStatusConnectionLost) {
    SysUtils::engineLog("EVENT_SERVER_CONNECTION_LOST server id : %llu IP : %s Port : %d Status : %d\n", event.serverID,
                        logHost.constData(), event.hostPort, status);
    // Only the loss of the management connection is kept as the last error; for other servers the
    // signal is enough.
    if (agent && event.serverID == managementId) agent->SetLastError(code);
    emit ChangeServerConnection(event.serverID, connectStatus);
  }
}

// ---- Address confirmation ----

void CEventDispatcher::StartIPConfirmation() {
  // Asks the management server which servers are disconnected and starts an address check for each
  // one it knows. Answers come back through IPConfirmCallback, and HandleIPConfirmed opens the
  // sessions.
  CManagementServerAgent *agent = ManagementAgent();
  if (!agent) return;
  QList<qulonglong> servers;
  if (!agent->GetDisconnectedServerList(servers)) {
    // Asked again after a wait that grows with every failure in a row, so a
    // management server that keeps failing is not asked without pause.
    int64_t delay;
    {
      std::lock_guard<std::mutex> guard(queueLock);
      // The current wait is used before it is doubled. Following a success, failures in a row wait
      // retryFirstMicros, then twice that, then four times, up to retryLongestMicros.
      delay = retryNextMicros;
      retryNextMicros = std::min(retryNextMicros * 2, retryLongestMicros);
    }
    PostCommandAfter(delay, kCmdStartIPConfirmation);
    SysUtils::engineLog("Servers to confirm could not be listed; asking again in %lld ms\n",
                        static_cast<long long>(delay / 1000));
    return;
  }
  {
    std::lock_guard<std::mutex> guard(queueLock);
    // A successful listing ends the row of failures, so the next failure starts again from the
    // shortest wait.
    retryNextMicros = retryFirstMicros;
  }
  // The first pass after the lists came in is what the site's readiness
  // waits for: each server it checks is entered before its check can report.
  bool firstPass;
  {
    std::lock_guard<std::mutex> guard(readyLock);
    firstPass = listsIn && !confirmPassStarted;
  }
  const QByteArray userName = QByteArray::fromStdString(user);
  const QByteArray userPassword = QByteArray::fromStdString(password);
  for (qulonglong id : servers) {
    // Tested before each server, so a stop in mid-list starts no further checks.
    if (stopFlag.load()) break;
    IServerAgent *server = deviceManager->FindServerAgentById(id);
    // An id without an agent is skipped before it is entered as unsettled; nothing would ever
    // settle it.
    if (!server) continue;
    if (firstPass) {
      // The lock covers just the insertion and is free again before AddIPConfirm, whose callback
      // may take it in SettleServer.
      std::lock_guard<std::mutex> guard(readyLock);
      unsettledServers.insert(id);
    }
    if (ipConfirmManager->AddIPConfirm(server, kConfirmDelayMillis, userName, userPassword, sessionId, this,
                                       &CEventDispatcher::IPConfirmCallback, siteType) == 0) {
      SysUtils::engineLog("AddIPConfirm failed, server id : %llu\n", id);
      // A result of 0 means no check will report for this server, so it is settled here. Outside
      // the first pass this erases nothing, which does no harm.
      SettleServer(id);
      emit ChangeServerConnection(id, IServerAgent::ConnectStatus_Disconnected);
    }
  }
  if (firstPass) {
    std::lock_guard<std::mutex> guard(readyLock);
    // Raised after the loop, so whoever sees the flag under the lock knows that this pass has
    // finished entering servers.
    confirmPassStarted = true;
  }
}

// May be called from several threads and more than once for a server; erasing an absent id changes
// nothing.
void CEventDispatcher::SettleServer(qulonglong serverId) {
  std::lock_guard<std::mutex> guard(readyLock);
  unsettledServers.erase(serverId);
}

void CEventDispatcher::IPConfirmCallback(SIPConfirmReport *report) {
  if (!report) return;
  // The dynamic_cast yields null if the context is a different kind of thread object, and the
  // report is then ignored.
  auto *dispatcher = dynamic_cast<CEventDispatcher *>(static_cast<QThread *>(report->pContext));
  if (!dispatcher) return;
  if (report->bConfirmed) {
    // The confirmed address is only queued here; sessions are opened and closed when the command
    // is handled.
    dispatcher->PostCommand(kCmdIPConfirmed, QVariant::fromValue(ConfirmedAddressOf(*report)));
    return;
  }
  // A server none of whose addresses answered is down for now: the site
  // does not wait for it. The checks go on, and a later answer connects it.
  if (dispatcher->ipConfirmManager->GroupStateOf(report->pThread) == 2) dispatcher->SettleServer(report->id);
}

// Brings the server's session in line with a confirmed address. If a session exists, list kind 1
// replaces it and list kind 2 keeps it and ends the work. In the remaining cases the method goes
// on to open one.
void CEventDispatcher::HandleIPConfirmed(const SIPInfo &info) {
  IROEventSession *existing = nullptr;
  {
    std::lock_guard<std::mutex> guard(sessionLock);
    // The map runs from session to server id, so finding a session by server id means walking
    // through it.
    for (auto it = serverIdsBySession.cbegin(); it != serverIdsBySession.cend(); ++it)
      if (it.value() == info.serverId) {
        existing = it.key();
        break;
      }
  }
  // The old session goes first: if the address is unchanged, OpenEventSession would find it and
  // open nothing. It is closed outside the block above because closing takes the session lock
  // itself.
  if (existing && info.iListKind == 1) CloseEventSession(existing);
  if (existing && info.iListKind == 2) {
    // The server already has its session, so readiness need not wait for it any longer.
    SettleServer(info.serverId);
    return;
  }

  // A server found neither among the recording servers nor among the metadata servers is treated
  // as a management server.
  int32_t kind = kSessionManagement;
  if (deviceManager->FindRecordingServerAgentById(info.serverId))
    kind = kSessionRecording;
  else if (deviceManager->FindMetadataServerAgentById(info.serverId))
    kind = kSessionMetadata;
  // Recorded before the session opens, because the callbacks of that session look servers up by
  // address.
  deviceManager->SetConfirmedIP(info.host, static_cast<uint32_t>(info.port), info.serverId);
  OpenEventSession(info.serverId, kind, info.host, info.port);
  // Settled whether or not the session opened, so one failed start cannot hold up the site's
  // readiness.
  SettleServer(info.serverId);
  if (siteType == kSiteTypeFirstGeneration) {
    CProtocolHandler handler(*deviceManager);
    handler.RunSingleStep(kEventActionPairStep, info.serverId);
  }
}
