// The dispatcher of one site (one management server by host and port): a
// thread that takes queued commands one at a time and does the site's
// work: login and login steps, event sessions, server events, address
// confirmation. It owns the site model, the timed-action worker, the
// address confirmation, the failover handler and the export controller.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/IEventDispatcher.h"

class CDeviceManager;
class CDispatcherExportSite;
class CEventFailoverHandler;
class CIPConfirmManager;
class CManagementServerAgent;
class CProtocolHandler;
class CTimedActionWorker;
struct EventNotifyInfo;
struct SIPConfirmReport;

namespace Borea1X {
class IBorea1XRPCProtocol;
}
namespace Streaming {
class IROEventSession;
}

// Called with 1 before and 0 after every reset of the site model.
typedef void (*SiteModelChangeCallback)(int phase, void *center);
// Asked first about every failover event; true when the center took it.
typedef bool (*FailoverEventCallback)(qulonglong serverId, qulonglong failoverServerId, int eventId, time64_t time,
                                      void *center);

class CEventDispatcher : public IEventDispatcher {
  Q_OBJECT

 public:
  // The thread runs when the constructor returns. The playback-controller
  // manager is given only to a local archive's dispatcher; not owned.
  explicit CEventDispatcher(IPlaybackControllerManager *playbackControllerManager = nullptr);
  ~CEventDispatcher() override;

  void SetModificationEventEnabled(bool enabled) override;
  void Login(const std::string &host, int port, const std::string &user, const std::string &password,
             LoginRoleParam role, ServerSiteType siteType) override;
  void BgLogIn() override;
  void Logout(QString host, int port) override;
  void LogoutAll() override;
  void SetBgLogInImmediate(bool immediate) override;
  void OpenLocalArchive(const std::string &folder, const SLocalArchiveInfo &archive) override;
  int GetLoginState() override;
  bool IsSiteReady() override;
  IDeviceManager *GetDeviceManager() override;
  IPlaybackControllerManager *GetPlaybackControllerManager(int mode) override;
  CExportController *GetExportController(qulonglong serverId) override;
  void SetLoginInfo(const std::string &host, int port, const std::string &user, const std::string &password,
                    LoginRoleParam role) override;
  void GetLoginInfo(std::string &host, int &port, std::string &user, std::string &password,
                    LoginRoleParam &role) override;
  QList<FailoverPeriod> GetFailoverLogs(qulonglong serverId, time64_t from, time64_t to) override;
  void SetNameTexts(int id, QString first, QString second) override;
  // A copy of the folder and name texts set for `id`.
  QPair<QString, QString> NameTexts(int id) const;

  void SetCenterCallbacks(SiteModelChangeCallback siteModelChange, FailoverEventCallback failoverEvent, void *center);
  CEventFailoverHandler *GetFailoverHandler();
  // The failover switch: `failovers` maps a failover server's id to the id
  // of the server it stands in for. Called by the failover handler.
  void OnFailover(QMap<qulonglong, qulonglong> failovers);
  // Queues a command for the dispatcher thread; any thread.
  void PostCommand(int32_t code, const QVariant &argument = QVariant(0), quint64 extra = 0);
  // The same, run once `delayMicros` of the engine clock have passed.
  void PostCommandAfter(int64_t delayMicros, int32_t code, const QVariant &argument = QVariant(0), quint64 extra = 0);

  // The first and the longest wait before an address-confirmation request
  // that failed is asked again; the wait doubles between the two.
  void SetRetryBackOff(int64_t firstMicros, int64_t longestMicros);

  // Command codes of the dispatcher thread.
  enum ECommand : int32_t {
    kCmdLogIn = 1,
    kCmdPostLogIn = 2,
    kCmdBgLogIn = 3,
    kCmdLogOut = 4,
    kCmdIPConfirmed = 5,
    kCmdStartIPConfirmation = 6,
    kCmdEvent = 7,
    kCmdSessionStatus = 8,
    kCmdFailoverLog = 9,
    kCmdServerSettingUpdate = 10,
    kCmdCloseOtherSessions = 11,
    kCmdFailoverSwitch = 12,
    kCmdModificationEvent = 13,
  };

  // Session kinds of OpenEventSession.
  enum ESessionKind : int32_t {
    kSessionManagement = 1,
    kSessionRecording = 2,
    kSessionMetadata = 3,
  };

 protected:
  void run() override;

  // ---- Event sessions (dispatcher thread) ----
  bool OpenEventSession(qulonglong serverId, int32_t kind, const QByteArray &host, int32_t port);
  Streaming::IROEventSession *FindEventSession(const QString &host, int32_t port);
  bool CloseEventSession(Streaming::IROEventSession *session);
  void CloseAllEventSessions();
  void CloseOtherEventSessions();
  // The registered sessions, a copy taken under the session-map lock.
  QList<Streaming::IROEventSession *> RegisteredSessions();
  // The site's management agent, or null before any login.
  CManagementServerAgent *ManagementAgent();
  // The management agent's login state, 0 without an agent.
  int ManagementLoginState();

 private:
  struct SCommand {
    int32_t code = 0;
    QVariant argument = QVariant(0);
    quint64 extra = 0;
  };
  struct STimedCommand {
    int64_t due = 0;
    SCommand command;
  };
  // The user context of both callbacks of one session.
  struct SSessionContext {
    CEventDispatcher *dispatcher = nullptr;
    Streaming::IROEventSession *session = nullptr;
  };

  void HandleCommand(const SCommand &command);
  // Moves the timed commands that are due to the pending list; queue lock
  // held. The earliest time still waiting, or -1.
  int64_t MoveDueCommandsLocked();
  void StopAddressConfirmations();
  void StopAllProtocolHandlers();
  void ResetSiteState();
  void CallSiteModelChange(int phase);

  // ---- Protocol handlers (dispatcher thread) ----
  // Kind 1 post-login, 2 background login, 3 the event handler of the
  // SEventInfo in `argument`; null for any other kind. Entered in the
  // handler list.
  CProtocolHandler *CreateProtocolHandler(int kind, const QVariant &argument = QVariant());
  // Takes the handler out of the list and deletes it; null is ignored.
  void RemoveProtocolHandler(CProtocolHandler *handler);
  // Queues `code` again with the argument and the handler to resume, unless
  // the site is logged out.
  void RetryProtocol(int32_t code, const QVariant &argument, CProtocolHandler *handler);

  // ---- Login, post-login and logout (CEventDispatcherLogin.cpp) ----
  void DoLogIn(const SLoginInfo &info);
  int32_t ProbeSecondGeneration(const SLoginInfo &info);
  int32_t ProbeFirstGeneration(const SLoginInfo &info);
  void DoPostLogIn(const SPostLogInParam &param);
  void DoBgLogIn(CProtocolHandler *handler);
  void DoLogOut();
  // The management agent held for the caller: other threads read the login
  // state while a login on the dispatcher thread replaces the agent.
  std::shared_ptr<CManagementServerAgent> SharedManagementAgent();
  // The host and port the login signals carry: the management agent's, or
  // the login information's before there is an agent.
  void SignalAddress(std::string &signalHost, int &signalPort);
  // The login information's host and port; any thread.
  void LoginAddress(std::string &siteHost, int &sitePort) const;
  // Whether the handler is still one of the list (a reset deletes them
  // while commands that name them may still be on their way).
  bool IsLiveProtocolHandler(CProtocolHandler *handler);
  // Hands the agent's e-map agent and setting cache their folders of this
  // site and user, and has it read back what the cache holds.
  void PrepareSiteCache(CManagementServerAgent &agent, const SLoginInfo &info);

  // ---- Failover log, setting updates, role and the failover switch ----
  // (CEventDispatcherFailover.cpp)
  void DoFailoverLog(const SEventInfo &event, CProtocolHandler *handler);
  void DoServerSettingUpdate(int32_t code, uint32_t sessionId);
  // True when the user's role has changed (or cannot be told).
  bool IsRoleChanged();
  // Reaches these steps and the command queue from the tests.
  friend class DispatcherFailoverProbe;

  // ---- Server events and their actions (CEventDispatcherEvents.cpp) ----
  void HandleEvent(const SEventInfo &event);
  // True when ServerSettingUpdate was emitted.
  bool HandleModificationEvent(const SEventInfo &event, CProtocolHandler *handler);
  void HandleVolumeAbnormalEvent(const SEventInfo &event);
  void HandleEventActions(const SEventInfo &event);
  void StopImmediateAlertSound();
  // Hands an action that ends after a time to the timed-action worker.
  void QueueTimedAction(const class CEventActionPairItem &item, const SEventInfo &event);
  // The site-model change a device event stands for.
  void ApplyDeviceEvent(const SEventInfo &event);
  // Runs a one-off event handler for a copy of `event` under `eventId`; the
  // handler's result. Not retried.
  int32_t RunEventHandlerOnce(const SEventInfo &event, int32_t eventId);

  // ---- Address confirmation and session status (dispatcher thread) ----
  void HandleIPConfirmed(const SIPInfo &info);
  // The server no longer holds the site's readiness back; any thread.
  void SettleServer(qulonglong serverId);
  void StartIPConfirmation();
  void HandleSessionStatus(const SEventInfo &event, int status);

  // ---- Callbacks of other threads; they only read and queue ----
  static void EventCallback(EventNotifyInfo *info, void *context);
  static void StatusCallback(int32_t code, void *context);
  static void IPConfirmCallback(SIPConfirmReport *report);
  static void FailoverActiveCallback(QMap<qulonglong, qulonglong> failovers, CEventDispatcher *dispatcher);
  // Peer text made fit for a log line: UTF-8 without control characters.
  static QByteArray LogText(const QString &text);
  void OnSessionEvent(SSessionContext *context, const EventNotifyInfo &info);
  void OnSessionStatus(SSessionContext *context, int32_t code);

  std::atomic<bool> stopFlag{false};
  // Guards the login information against readers on the callers' threads;
  // it is written on the dispatcher thread only, which reads it unlocked.
  mutable std::mutex loginInfoLock;
  std::atomic<bool> modificationEventsEnabled{true};
  uint32_t sessionId = 0;
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  LoginRoleParam role;
  ServerSiteType siteType = kSiteTypeSecondGeneration;
  CDeviceManager *deviceManager = nullptr;
  CTimedActionWorker *timedActionWorker = nullptr;

  std::mutex queueLock;
  std::condition_variable queueCondition;
  std::deque<SCommand> pendingCommands;      // under queueLock
  std::vector<STimedCommand> timedCommands;  // under queueLock
  std::deque<SCommand> workingCommands;      // dispatcher thread only
  bool hasRun = false;                       // under queueLock
  bool runEnded = false;                     // under queueLock

  CIPConfirmManager *ipConfirmManager = nullptr;
  std::mutex sessionLock;  // the four session maps
  QHash<QString, Streaming::IROEventSession *> sessionsByKey;
  QHash<Streaming::IROEventSession *, QString> keysBySession;
  QHash<Streaming::IROEventSession *, SSessionContext *> contextsBySession;
  QHash<Streaming::IROEventSession *, qulonglong> serverIdsBySession;
  std::list<SEventInfo> alertSoundEvents;  // dispatcher thread only
  CEventFailoverHandler *failoverHandler = nullptr;
  IPlaybackControllerManager *playbackControllerManager = nullptr;
  CDispatcherExportSite *exportSite = nullptr;  // what the export controller asks of the site
  CExportController *exportController = nullptr;
  // Written on the dispatcher thread; Logout walks it on the caller's.
  std::mutex handlerLock;
  QList<CProtocolHandler *> protocolHandlers;  // under handlerLock
  // Set on the caller's thread, read by the login on the dispatcher's.
  mutable std::mutex nameTextLock;
  QMap<int, QPair<QString, QString> > nameTexts;  // under nameTextLock
  SiteModelChangeCallback siteModelChangeCallback = nullptr;
  FailoverEventCallback failoverEventCallback = nullptr;
  void *center = nullptr;
  Borea1X::IBorea1XRPCProtocol *firstGenProtocol = nullptr;

  // Back-off of a failing address-confirmation request: the wait before
  // the next attempt, reset by a request that succeeds.
  int64_t retryFirstMicros = 1000000;
  int64_t retryLongestMicros = 30000000;
  int64_t retryNextMicros = 1000000;

  // Readiness of the site since its last login: the background steps have
  // brought the lists, and the first address check after them has started
  // for the servers still waiting here.
  std::mutex readyLock;
  bool listsIn = false;                   // under readyLock
  bool confirmPassStarted = false;        // under readyLock
  std::set<qulonglong> unsettledServers;  // under readyLock

  // ---- Login (CEventDispatcherLogin.cpp and RetryProtocol) ----
  // The wait before the next retry of each handler whose steps keep failing;
  // dispatcher thread only.
  QHash<CProtocolHandler *, int64_t> protocolRetryWaits;
};
