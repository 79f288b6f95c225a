/*
 * Does the work of one site on a single thread. Callers pack each request into a command and post
 * it; run() takes the commands in order and HandleCommand passes each to its step. Delayed
 * commands wait in a timed list and join the pending queue once due. A protocol handler that must
 * try again returns through RetryProtocol as the same command, with its own address as the extra
 * value. The queue, the handler list, the login information and the readiness flags each have
 * their own lock, and the destructor ends the thread before it takes the site state apart.
 */
#include "engine/core/CEventDispatcher.h"

#include <QMetaType>
#include <algorithm>
#include <utility>

#include "engine/agents/CManagementServerAgent.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/core/CDispatcherExportSite.h"
#include "engine/core/CEventFailoverHandler.h"
#include "engine/core/CIPConfirmManager.h"
#include "engine/core/CProtocolHandler.h"
#include "engine/core/CTimedActionWorker.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/playback/PlaybackControllerManager.h"
#include "engine/soap/firstgen/Borea1XQueryClient.h"
#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"
#include "engine/streaming/export/ExportController.h"
#include "sysutils/Clock.h"
#include "sysutils/EngineLog.h"

namespace {

// How long the teardown waits for the confirmation threads between stop
// requests, and for the dispatcher thread between checks.
constexpr unsigned long kConfirmStopNapMillis = 500;
constexpr unsigned long kThreadJoinSliceMillis = 100;

// A variant that shares no data with the caller's: a shared one would be
// released on two threads through a count the thread checkers cannot see.
QVariant OwnCopy(const QVariant &argument) { return QVariant(argument.userType(), argument.constData()); }

}  // namespace

CEventDispatcher::CEventDispatcher(IPlaybackControllerManager *playbackControllerManager)
    : playbackControllerManager(playbackControllerManager) {
  // The device manager makes the site's agents through the factory of the
  // agents' layer; installing it twice changes nothing. So does the client
  // through which their event searches reach first-generation servers: the
  // streaming layer below cannot name the binding it pages through.
  InstallServerAgentFactory();
  Borea1X::RegisterBorea1XQueryClient();
  deviceManager = new CDeviceManager();
  ipConfirmManager = new CIPConfirmManager();
  // Without a playback manager the export controller is given a null shared controller.
  IPlaybackController *shared = playbackControllerManager ? playbackControllerManager->GetMainController() : nullptr;
  // The export controller reaches the site's cameras and recording servers
  // through this dispatcher's device manager.
  exportSite = new CDispatcherExportSite(deviceManager);
  exportController = new CExportController(exportSite, shared);

  RegisterCoreMetaTypes();
  // Registered under both spellings, since Qt finds the type of a queued signal argument by the
  // name written in the signal.
  qRegisterMetaType<IServerAgent::EConnectStatus>("EConnectStatus");
  qRegisterMetaType<IServerAgent::EConnectStatus>("IServerAgent::EConnectStatus");

  // Direct, so the device manager's slot runs on the emitting thread and is finished when the emit
  // returns.
  connect(this, &IEventDispatcher::ChangeServerConnection, deviceManager, &CDeviceManager::OnChangeServerConnection,
          Qt::DirectConnection);

  failoverHandler = new CEventFailoverHandler();
  failoverHandler->SetCallback(&CEventDispatcher::FailoverActiveCallback, this);

  // run() asks ipConfirmManager on its first pass, so that object has to exist before the thread
  // starts.
  start(QThread::InheritPriority);

  firstGenProtocol = createBorea1XRPCProtocol();
  timedActionWorker = new CTimedActionWorker(*this, *deviceManager);
}

CEventDispatcher::~CEventDispatcher() {
  {
    // Set under the queue lock: otherwise the thread could test the flag, miss this change and
    // then sleep through the notification.
    std::lock_guard<std::mutex> guard(queueLock);
    stopFlag.store(true);
  }
  queueCondition.notify_all();
  // A timed wait returns false when its slice runs out, so this repeats until the thread has
  // really ended.
  while (!wait(kThreadJoinSliceMillis)) {
  }
  {
    // The end of the loop is also told through our own lock, so the thread
    // checkers see its last writes ordered before the teardown's.
    std::unique_lock<std::mutex> lock(queueLock);
    // The second half covers a thread that never entered run(): nobody would set runEnded then,
    // and this wait would not return.
    queueCondition.wait(lock, [this] { return runEnded || !hasRun; });
  }
  delete failoverHandler;
  failoverHandler = nullptr;
  // The reset still uses the confirmation manager, the timed-action worker and the device manager,
  // so it comes before their deletion. The deletions then go from user to used: the export
  // controller before its site, and both the site and the worker before the device manager.
  ResetSiteState();
  delete exportController;
  delete exportSite;
  delete timedActionWorker;
  delete deviceManager;
  delete ipConfirmManager;
  if (firstGenProtocol) releaseBorea1XRPCProtocol(firstGenProtocol);
}

// ---- The command queue and the dispatcher thread ----

void CEventDispatcher::PostCommand(int32_t code, const QVariant &argument, quint64 extra) {
  // The command is built before the lock is taken, so the queue is held only for the push. What
  // `extra` means depends on the code: a handler's address, a session id or a status.
  SCommand command;
  command.code = code;
  command.argument = OwnCopy(argument);
  command.extra = extra;
  {
    std::lock_guard<std::mutex> guard(queueLock);
    pendingCommands.push_back(std::move(command));
  }
  queueCondition.notify_one();
}

void CEventDispatcher::PostCommandAfter(int64_t delayMicros, int32_t code, const QVariant &argument, quint64 extra) {
  STimedCommand timed;
  // A negative delay counts as zero, which makes the command due at once.
  timed.due = SysUtils::Clock::nowMicros() + std::max<int64_t>(delayMicros, 0);
  timed.command.code = code;
  timed.command.argument = OwnCopy(argument);
  timed.command.extra = extra;
  {
    std::lock_guard<std::mutex> guard(queueLock);
    timedCommands.push_back(std::move(timed));
  }
  // Wakes the thread even though the command may not be due yet: it has to work out its sleep
  // again, as this due time may be earlier than the one it sleeps towards.
  queueCondition.notify_one();
}

// Keeps 0 <= first <= longest: a first wait of 5 s with a longest of 2 s gives 5 s for both.
// RetryProtocol takes its bounds from the same two values.
void CEventDispatcher::SetRetryBackOff(int64_t firstMicros, int64_t longestMicros) {
  std::lock_guard<std::mutex> guard(queueLock);
  retryFirstMicros = std::max<int64_t>(firstMicros, 0);
  retryLongestMicros = std::max(longestMicros, retryFirstMicros);
  retryNextMicros = retryFirstMicros;
}

// With commands due at 100, 200 and 300 and the clock at 200, the first two move to the pending
// queue and 300 is returned. The result is -1 when nothing is left waiting, which run() takes as
// leave to sleep without a time limit.
int64_t CEventDispatcher::MoveDueCommandsLocked() {
  if (timedCommands.empty()) return -1;
  const int64_t now = SysUtils::Clock::nowMicros();
  // Equal due times keep the order in which they were posted.
  std::stable_sort(timedCommands.begin(), timedCommands.end(),
                   [](const STimedCommand &a, const STimedCommand &b) { return a.due < b.due; });
  auto firstLater = timedCommands.begin();
  while (firstLater != timedCommands.end() && firstLater->due <= now) {
    pendingCommands.push_back(std::move(firstLater->command));
    ++firstLater;
  }
  timedCommands.erase(timedCommands.begin(), firstLater);
  return timedCommands.empty() ? -1 : timedCommands.front().due;
}

void CEventDispatcher::run() {
  {
    std::lock_guard<std::mutex> guard(queueLock);
    hasRun = true;
  }
  while (!stopFlag.load()) {
    // Asked outside the queue lock: the confirmation threads queue their
    // reports, so the manager's lock is never taken inside ours.
    const bool threadsToDelete = !ipConfirmManager->IsFinishedListEmpty();
    {
      std::unique_lock<std::mutex> lock(queueLock);
      while (!stopFlag.load()) {
        const int64_t nextDue = MoveDueCommandsLocked();
        // Finished confirmation threads end the wait too, so that the clean-up below happens even
        // when no command is pending.
        if (!pendingCommands.empty() || threadsToDelete) break;
        // Without a timed command only a notification ends the sleep; otherwise it lasts at most
        // until the earliest due time. The loop checks everything again after waking, so a
        // spurious wake-up does no harm.
        if (nextDue < 0)
          queueCondition.wait(lock);
        else
          SysUtils::Clock::waitFor(lock, queueCondition, nextDue - SysUtils::Clock::nowMicros());
      }
      // The whole batch moves to a list of this thread, so commands run without the queue lock and
      // may post others. Those wait for the next batch.
      for (auto &command : pendingCommands) workingCommands.push_back(std::move(command));
      pendingCommands.clear();
    }
    // The flag is tested between commands, so a stop lets the running command finish and drops the
    // rest of the batch.
    while (!workingCommands.empty() && !stopFlag.load()) {
      SCommand command = std::move(workingCommands.front());
      workingCommands.pop_front();
      HandleCommand(command);
    }
    ipConfirmManager->CleanUpFinishedThreads();
  }
  workingCommands.clear();
  StopAddressConfirmations();
  CloseAllEventSessions();
  if (CManagementServerAgent *agent = ManagementAgent()) agent->SetLoginState(kLoginStateLoggedOut);
  // Told under the lock: the teardown destroys the condition once it sees
  // the flag.
  std::lock_guard<std::mutex> guard(queueLock);
  runEnded = true;
  queueCondition.notify_all();
}

// Runs without the queue lock held. Each code fixes how its argument and extra value are read
// back, so a poster has to pack the very type named here. An unknown code is ignored.
void CEventDispatcher::HandleCommand(const SCommand &command) {
  switch (command.code) {
    case kCmdLogIn:
      DoLogIn(RecordFromVariant<SLoginInfo>(command.argument));
      break;
    case kCmdPostLogIn:
      DoPostLogIn(RecordFromVariant<SPostLogInParam>(command.argument));
      break;
    case kCmdBgLogIn:
      // BgLogIn posts a zero here, which arrives as a null handler; a retry brings the address of
      // the handler to resume.
      DoBgLogIn(reinterpret_cast<CProtocolHandler *>(command.extra));
      break;
    case kCmdLogOut:
      DoLogOut();
      break;
    case kCmdIPConfirmed:
      HandleIPConfirmed(RecordFromVariant<SIPInfo>(command.argument));
      break;
    case kCmdStartIPConfirmation:
      StartIPConfirmation();
      break;
    case kCmdEvent:
      HandleEvent(RecordFromVariant<SEventInfo>(command.argument));
      break;
    case kCmdSessionStatus:
      HandleSessionStatus(RecordFromVariant<SEventInfo>(command.argument), static_cast<int>(command.extra));
      break;
    case kCmdFailoverLog:
      DoFailoverLog(RecordFromVariant<SEventInfo>(command.argument),
                    reinterpret_cast<CProtocolHandler *>(command.extra));
      break;
    case kCmdServerSettingUpdate:
      DoServerSettingUpdate(RecordFromVariant<int>(command.argument), static_cast<uint32_t>(command.extra));
      break;
    case kCmdCloseOtherSessions:
      StopAddressConfirmations();
      CloseOtherEventSessions();
      break;
    case kCmdFailoverSwitch:
      OnFailover(command.argument.value<QMap<qulonglong, qulonglong> >());
      break;
    case kCmdModificationEvent:
      HandleModificationEvent(RecordFromVariant<SEventInfo>(command.argument),
                              reinterpret_cast<CProtocolHandler *>(command.extra));
      break;
    default:
      break;
  }
}

// ---- Protocol handlers ----

CProtocolHandler *CEventDispatcher::CreateProtocolHandler(int kind, const QVariant &argument) {
  CProtocolHandler *handler = nullptr;
  switch (kind) {
    case 1:
      handler = new CPostLogInProtocolHandler(*deviceManager);
      break;
    case 2:
      handler = new CBgLogInProtocolHandler(*deviceManager);
      break;
    case 3:
      handler = new CEventProtocolHandler(*deviceManager, RecordFromVariant<SEventInfo>(argument));
      break;
    default:
      // An unknown kind returns before the list is touched.
      return nullptr;
  }
  // Listed at once, so that a logout on another thread can stop the handler and a reset can delete
  // it.
  std::lock_guard<std::mutex> guard(handlerLock);
  protocolHandlers.append(handler);
  return handler;
}

void CEventDispatcher::RemoveProtocolHandler(CProtocolHandler *handler) {
  if (!handler) return;
  {
    // Out of the list before it goes: Logout stops the listed ones.
    std::lock_guard<std::mutex> guard(handlerLock);
    protocolHandlers.removeAll(handler);
  }
  // The waits are keyed by address: a later handler allocated at the same place would otherwise
  // inherit this one's back-off.
  protocolRetryWaits.remove(handler);
  delete handler;
}

void CEventDispatcher::RetryProtocol(int32_t code, const QVariant &argument, CProtocolHandler *handler) {
  // A missing agent counts as logged out as well. The handler is neither queued nor deleted here.
  if (ManagementLoginState() == kLoginStateLoggedOut) return;
  // A server that keeps failing a step is asked again at once the first
  // time, then after a wait that doubles up to the longest one.
  int64_t wait = 0;
  const auto found = protocolRetryWaits.find(handler);
  {
    // The bounds are shared with SetRetryBackOff, hence the queue lock. It is released before
    // posting, because PostCommand takes the same lock, which is not recursive.
    std::lock_guard<std::mutex> guard(queueLock);
    if (found == protocolRetryWaits.end()) {
      protocolRetryWaits.insert(handler, retryFirstMicros);
    } else {
      wait = found.value();
      // With the default bounds of 1 s and 30 s, successive retries wait 0, 1, 2, 4, 8, 16, 30 and
      // again 30 s. The inner maximum lifts a stored wait that lies below a first wait raised
      // since; a first wait of zero keeps the retries immediate.
      found.value() = std::min(std::max<int64_t>(wait * 2, retryFirstMicros), retryLongestMicros);
    }
  }
  SysUtils::engineLog("Retry Protocol: %d\n", code);
  if (wait == 0)
    PostCommand(code, argument, reinterpret_cast<quint64>(handler));
  else
    PostCommandAfter(wait, code, argument, reinterpret_cast<quint64>(handler));
}

// ---- Site state ----

void CEventDispatcher::StopAddressConfirmations() {
  // Blocks the calling thread until the confirm list is empty, repeating the stop request after
  // each nap. If the list is not empty at the start, this takes at least one full nap.
  while (!ipConfirmManager->IsConfirmListEmpty()) {
    ipConfirmManager->StopAllConfirm();
    QThread::msleep(kConfirmStopNapMillis);
  }
}

// Only asks the handlers to stop; they stay listed. Holding the lock keeps RemoveProtocolHandler
// from deleting one during the walk.
void CEventDispatcher::StopAllProtocolHandlers() {
  std::lock_guard<std::mutex> guard(handlerLock);
  for (CProtocolHandler *handler : protocolHandlers) handler->Stop();
}

void CEventDispatcher::CallSiteModelChange(int phase) {
  if (siteModelChangeCallback) siteModelChangeCallback(phase, center);
}

// Puts the site back to its state before a login, though the stored role and site type stay as
// they are. Confirmations and sessions end before the handlers and the device model go, since
// their callbacks feed this dispatcher from other threads.
void CEventDispatcher::ResetSiteState() {
  sessionId = 0;
  {
    std::lock_guard<std::mutex> guard(readyLock);
    listsIn = false;
    confirmPassStarted = false;
    unsettledServers.clear();
  }
  {
    std::lock_guard<std::mutex> guard(loginInfoLock);
    host.clear();
    port = 0;
    user.clear();
    password.clear();
  }
  StopAddressConfirmations();
  CloseAllEventSessions();
  QList<CProtocolHandler *> handlers;
  {
    std::lock_guard<std::mutex> guard(handlerLock);
    // Taken out under the lock and deleted outside it, so a logout on another thread finds an
    // empty list, not dying handlers.
    handlers.swap(protocolHandlers);
  }
  protocolRetryWaits.clear();
  qDeleteAll(handlers);
  CallSiteModelChange(1);
  timedActionWorker->Clear();
  deviceManager->Reset();
  CallSiteModelChange(0);
  alertSoundEvents.clear();
}

// Null both when there is no agent and when the agent is of another class, so callers have to test
// the result.
CManagementServerAgent *CEventDispatcher::ManagementAgent() {
  return dynamic_cast<CManagementServerAgent *>(deviceManager->GetManagementServerAgent());
}

int CEventDispatcher::ManagementLoginState() {
  // The shared pointer keeps the agent alive during the read even if a login replaces it
  // meanwhile.
  const std::shared_ptr<CManagementServerAgent> agent = SharedManagementAgent();
  return agent ? agent->GetLoginState() : kLoginStateLoggedOut;
}

QByteArray CEventDispatcher::LogText(const QString &text) {
  QString clean;
  clean.reserve(text.size());
  // Each control character becomes a question mark, so "a\nb" is logged as "a?b" and cannot start
  // a log line of its own.
  for (const QChar c : text) clean.append(c.category() == QChar::Other_Control ? QChar('?') : c);
  return clean.toUtf8();
}

// ---- Operations of the callers' threads ----

void CEventDispatcher::SetModificationEventEnabled(bool enabled) { modificationEventsEnabled.store(enabled); }

// Only queues the login and returns before it has been tried. The log line leaves the password
// out.
void CEventDispatcher::Login(const std::string &loginHost, int loginPort, const std::string &loginUser,
                             const std::string &loginPassword, LoginRoleParam loginRole, ServerSiteType loginType) {
  SysUtils::engineLog("Login. sHostAddress:%s, iHostPort:%d, sUserName:%s\n",
                      LogText(QString::fromStdString(loginHost)).constData(), loginPort,
                      LogText(QString::fromStdString(loginUser)).constData());
  SLoginInfo info;
  info.sHostAddress = QByteArray::fromStdString(loginHost);
  info.iHostPort = loginPort;
  info.sUserName = QByteArray::fromStdString(loginUser);
  info.sPassword = QByteArray::fromStdString(loginPassword);
  info.loginRoleParam = loginRole;
  info.eSiteType = loginType;
  PostCommand(kCmdLogIn, QVariant::fromValue(info));
}

void CEventDispatcher::BgLogIn() {
  std::string siteHost;
  int sitePort;
  LoginAddress(siteHost, sitePort);
  SysUtils::engineLog("BgLogin. %s:%d\n", LogText(QString::fromStdString(siteHost)).constData(), sitePort);
  PostCommand(kCmdBgLogIn, QVariant(0), 0);
}

// Runs on the caller's thread. The host and port serve the log line alone; what is logged out is
// this dispatcher's site.
void CEventDispatcher::Logout(QString logoutHost, int logoutPort) {
  const std::shared_ptr<CManagementServerAgent> agent = SharedManagementAgent();
  SysUtils::engineLog("Logout. host: %s:%d / login state:%d\n", LogText(logoutHost).constData(), logoutPort,
                      agent ? agent->GetLoginState() : -1);
  StopAllProtocolHandlers();
  // If the agent refuses the change, no logout is queued, though the handlers have been asked to
  // stop by then. Without an agent the logout goes ahead.
  if (agent && !agent->ChangeLoginState(kLoginStateLoggingOut)) return;
  {
    // A stopped handler has nothing left to wait for: its retry runs now,
    // ahead of the logout, so that its stop is reported before LoggedOut.
    std::lock_guard<std::mutex> guard(queueLock);
    // Sorted first, so the retries keep their due order when they move to the pending queue.
    std::stable_sort(timedCommands.begin(), timedCommands.end(),
                     [](const STimedCommand &a, const STimedCommand &b) { return a.due < b.due; });
    for (auto it = timedCommands.begin(); it != timedCommands.end();) {
      const int32_t code = it->command.code;
      // A nonzero extra value marks a command that carries a handler to resume; a delayed command
      // without one keeps its time.
      const bool retry = it->command.extra != 0 && (code == kCmdPostLogIn || code == kCmdBgLogIn ||
                                                    code == kCmdFailoverLog || code == kCmdModificationEvent);
      if (!retry) {
        ++it;
        continue;
      }
      pendingCommands.push_back(std::move(it->command));
      it = timedCommands.erase(it);
    }
  }
  PostCommand(kCmdLogOut, QVariant(0));
}

void CEventDispatcher::LogoutAll() {
  std::string siteHost;
  int sitePort;
  LoginAddress(siteHost, sitePort);
  Logout(QString::fromStdString(siteHost), sitePort);
}

void CEventDispatcher::SetBgLogInImmediate(bool) {}

int CEventDispatcher::GetLoginState() { return ManagementLoginState(); }

bool CEventDispatcher::IsSiteReady() {
  std::lock_guard<std::mutex> guard(readyLock);
  // An empty set alone proves nothing, as it is also empty right after a reset; the two flags tell
  // that case apart.
  return listsIn && confirmPassStarted && unsettledServers.empty();
}

IDeviceManager *CEventDispatcher::GetDeviceManager() { return deviceManager; }

IPlaybackControllerManager *CEventDispatcher::GetPlaybackControllerManager(int) { return playbackControllerManager; }

CExportController *CEventDispatcher::GetExportController(qulonglong) { return exportController; }

void CEventDispatcher::SetLoginInfo(const std::string &newHost, int newPort, const std::string &newUser,
                                    const std::string &newPassword, LoginRoleParam newRole) {
  // Stored under one lock, so GetLoginInfo on another thread cannot see a login half written.
  std::lock_guard<std::mutex> guard(loginInfoLock);
  host = newHost;
  port = newPort;
  user = newUser;
  password = newPassword;
  role = newRole;
  timedActionWorker->SetRole(newRole.appRoleType, newRole.matrixId);
}

void CEventDispatcher::GetLoginInfo(std::string &outHost, int &outPort, std::string &outUser, std::string &outPassword,
                                    LoginRoleParam &outRole) {
  std::lock_guard<std::mutex> guard(loginInfoLock);
  outHost = host;
  outPort = port;
  outUser = user;
  outPassword = password;
  outRole = role;
}

QList<FailoverPeriod> CEventDispatcher::GetFailoverLogs(qulonglong, time64_t, time64_t) { return {}; }

void CEventDispatcher::SetNameTexts(int id, QString first, QString second) {
  std::lock_guard<std::mutex> guard(nameTextLock);
  nameTexts.insert(id, qMakePair(first, second));
}

QPair<QString, QString> CEventDispatcher::NameTexts(int id) const {
  std::lock_guard<std::mutex> guard(nameTextLock);
  // An id that was not set gives a pair of empty strings.
  return nameTexts.value(id);
}

// CallSiteModelChange reads these members without a lock, so set them before posting a login. The
// center is passed back to the callback unchanged.
void CEventDispatcher::SetCenterCallbacks(SiteModelChangeCallback siteModelChange, FailoverEventCallback failoverEvent,
                                          void *newCenter) {
  siteModelChangeCallback = siteModelChange;
  failoverEventCallback = failoverEvent;
  center = newCenter;
}

CEventFailoverHandler *CEventDispatcher::GetFailoverHandler() { return failoverHandler; }
