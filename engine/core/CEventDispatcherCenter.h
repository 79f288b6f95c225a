// Every site a client is logged in to, seen as one dispatcher. Behind it
// stands one CEventDispatcher thread per site, found by the site's address
// (MakeHttpUrl of host and port): the center creates a site's dispatcher at
// its first login, relays the dispatchers' signals as its own, combines their
// login states, and owns what the sites share: the device manager center,
// the playback-controller manager and the failover detector with its wiring
// into each site.
//
// The center's own thread is never started: its operations run on the
// caller's thread, its slots and relayed signals on the emitting thread (all
// its connections are direct). Lock order: sites lock, then archive lock,
// then map lock, then background-login lock. The map lock is held only
// around operations of a dispatcher that return at once, never while one is
// created or deleted, and nothing is emitted under it.
#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/core/CFailoverDetector.h"
#include "engine/core/IEventDispatcher.h"
#include "engine/devices/logs/LogItems.h"

class CDeviceManagerCenter;
class CEventDispatcher;
class CPlaybackController;
class CPlaybackControllerManager;

class CEventDispatcherCenter : public IEventDispatcher {
  Q_OBJECT

 public:
  // Starts the failover detector.
  CEventDispatcherCenter();
  // Releases every dispatcher, then the playback-controller manager, the
  // device manager center and the detector.
  ~CEventDispatcherCenter() override;

  // Passed to every site, in key order.
  void SetModificationEventEnabled(bool enabled) override;
  // Creates the site's dispatcher at its first login (and relays its
  // signals from then on), hands it the name texts 0 and 1 and its login.
  // The first site logged in is the main one: its login is the center's
  // login information.
  void Login(const std::string &host, int port, const std::string &user, const std::string &password,
             LoginRoleParam role, ServerSiteType siteType) override;
  // With SetBgLogInImmediate(false): starts the background logins of the
  // sites logged in since, and forgets them.
  void BgLogIn() override;
  // Queues the site's logout; the dispatcher stays. Unknown sites are
  // ignored.
  void Logout(QString host, int port) override;
  void LogoutAll() override;
  // True (the default): a site's background login starts as soon as it is
  // logged in; false: it waits for BgLogIn.
  void SetBgLogInImmediate(bool immediate) override;
  // Opens the archive at the main site, which is made for it (host
  // "0.0.0.0", port 0, signals not relayed) when no site is there yet.
  void OpenLocalArchive(const std::string &folder, const SLocalArchiveInfo &archive) override;
  // 2 when a site is logged in, else 1 when one is logging in, else 3 when
  // one is logging out, else 0 (also without sites).
  int GetLoginState() override;
  // Every logged-in site is ready, and one is.
  bool IsSiteReady() override;
  // The device manager center: every site's model as one.
  IDeviceManager *GetDeviceManager() override;
  // Made at the first call with its mode (1: a local controller that the
  // device managers are given); later calls answer it whatever they ask.
  IPlaybackControllerManager *GetPlaybackControllerManager(int mode) override;
  // The export controller of the site whose management server has the id;
  // null when no site has.
  CExportController *GetExportController(qulonglong serverId) override;
  void SetLoginInfo(const std::string &host, int port, const std::string &user, const std::string &password,
                    LoginRoleParam role) override;
  void GetLoginInfo(std::string &host, int &port, std::string &user, std::string &password,
                    LoginRoleParam &role) override;
  QList<FailoverPeriod> GetFailoverLogs(qulonglong serverId, time64_t from, time64_t to) override;
  // Kept for the sites' logins (the dispatchers take their cache folders
  // from the texts 0 and 1).
  void SetNameTexts(int id, QString first, QString second) override;

  // Deletes every dispatcher (their threads have ended when it returns) and
  // forgets the main site. Called by the destructor, and by the multi-site
  // helper through the meta-object.
  Q_INVOKABLE void ReleaseAllDispatchers();

  // ---- What the center gives its parts; `center` is the center, and each
  // does nothing without one ----
  // The playback-controller manager's announcement of a controller: a
  // controller made is told of failovers, one about to go is not.
  static void SetHandlerRegistered(CPlaybackController *controller, int registered, void *center);
  // Host and port of a recording server of any site; untouched when no site
  // knows the server.
  static void ResolveServerAddress(uint64_t serverId, QString *host, int *port, void *center);
  // [from, to] of a source cut into the pieces its own server and its
  // failover servers recorded, in time order.
  static void SplitRangeByFailover(QList<FailoverSegment> *out, uint64_t serverId, uint64_t deviceId, time64_t from,
                                   time64_t to, void *center);
  // The full failover log a management agent fetched (the management
  // schema's FailoverLogList) replaces the periods of the servers it names.
  static void ReplaceLogs(const void *failoverLogList, void *center);
  // A site's model reset begins (1) or ends (0): failover decisions pause
  // while any reset is under way.
  static void OnSiteModelReset(int phase, void *center);
  // A failover start or stop event of a site; false when it does not fit
  // the periods held and the full log must be fetched again.
  static bool OnFailoverEvent(qulonglong serverId, qulonglong failoverServerId, int eventId, time64_t time,
                              void *center);

 public slots:
  void OnUpdateFailoverLogByVideoLog(qulonglong serverID, qulonglong deviceID, QDate dLogDate,
                                     QList<RecordingLogItem> &rVideoLogList);
  void OnLoggedIn(std::string host, int port);

 protected:
  // Makes a site's dispatcher; its thread runs when this returns.
  virtual CEventDispatcher *NewDispatcher(IPlaybackControllerManager *playbackControllerManager);

 private:
  // Makes, wires and enters a site's dispatcher; the sites lock held.
  // `relay`: the site's signals become the center's own.
  CEventDispatcher *CreateDispatcher(const std::string &host, int port, IPlaybackControllerManager *manager,
                                     bool relay);
  void RelaySignals(CEventDispatcher *dispatcher);
  // The device manager form of SplitRangeByFailover.
  static void SplitRangeForLogs(QList<RecordingSegment> &out, qulonglong serverId, qulonglong deviceId, time64_t from,
                                time64_t to, void *center);

  struct SLoginText {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    LoginRoleParam role;
  };

  std::mutex loginInfoLock;
  SLoginText loginInfo;  // under loginInfoLock
  CDeviceManagerCenter *deviceManagerCenter = nullptr;
  std::mutex playbackLock;
  CPlaybackControllerManager *playbackControllerManager = nullptr;  // under playbackLock
  // Serialises the making of dispatchers, so two logins of one site make
  // one; never held while a dispatcher is deleted.
  std::mutex sitesLock;
  // Held while a local archive is opened at the main site and while
  // dispatchers are deleted.
  std::mutex archiveLock;
  IEventDispatcher *mainDispatcher = nullptr;  // under mapLock
  std::mutex mapLock;
  QMap<QString, CEventDispatcher *> dispatchers;  // under mapLock; owned
  // Sites whose failover handler a logout took from the detector; their
  // next login gives it back. Under mapLock.
  QList<CEventDispatcher *> handlersLoggedOut;
  std::mutex bgLogInLock;
  bool bgLogInImmediate = true;               // under bgLogInLock
  QList<CEventDispatcher *> pendingBgLogIns;  // under bgLogInLock
  CFailoverDetector failoverDetector;
  std::mutex resetCounterLock;
  int32_t resetCounter = 0;  // under resetCounterLock
  std::mutex nameTextLock;
  QMap<int, QPair<QString, QString> > nameTexts;  // under nameTextLock
};
