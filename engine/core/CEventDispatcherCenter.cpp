/*
 * Presents many sites as one dispatcher: a call goes to the dispatcher stored under a site's
 * address, is spread over the stored dispatchers, or is answered from state kept here. Login makes
 * and wires a dispatcher when the address is new, and that dispatcher's signals are then emitted
 * again as the center's own. Static callbacks receive the center as a plain pointer and feed one
 * shared failover detector, which collects periods from video logs, full logs and events and cuts
 * time ranges by them. Release empties the map and the waiting list before it deletes anything,
 * and the destructor runs it before the shared managers go.
 */
#include "engine/core/CEventDispatcherCenter.h"

#include <set>
#include <utility>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/core/CEventDispatcher.h"
#include "engine/core/CEventFailoverHandler.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/manager/CDeviceManagerCenter.h"
#include "engine/devices/playback/PlaybackControllerManager.h"
#include "engine/streaming/export/ExportController.h"

namespace {

namespace mgmt = OrvoBoreaManagementService;

// The host and port of the dispatcher a local archive is opened at when no
// site is logged in.
const char kLocalArchiveHost[] = "0.0.0.0";
constexpr int kLocalArchivePort = 0;

// The key must come out the same as the one Logout and GetExportController build with MakeHttpUrl
// themselves; a different form would miss the stored site or give it a second dispatcher.
QString SiteKey(const std::string &host, int port) { return MakeHttpUrl(QString::fromStdString(host), port); }

// The cast is not checked at run time, so a dispatcher from an overridden NewDispatcher must hold
// a CDeviceManager as well.
CDeviceManager *SiteModel(CEventDispatcher *dispatcher) {
  return static_cast<CDeviceManager *>(dispatcher->GetDeviceManager());
}

}  // namespace

// The device manager center exists from the start because the methods here use it without a null
// check, whereas the playback-controller manager is made on demand.
CEventDispatcherCenter::CEventDispatcherCenter() : deviceManagerCenter(new CDeviceManagerCenter()) {}

// The dispatchers go first, because releasing one takes its model out of the device manager center
// and its handler out of the detector. The detector is a member and outlives this body, so it can
// still take the SetHandlerRegistered calls made while the playback manager is deleted.
CEventDispatcherCenter::~CEventDispatcherCenter() {
  ReleaseAllDispatchers();
  {
    // The manager's controllers leave the detector as they go.
    std::lock_guard<std::mutex> guard(playbackLock);
    delete playbackControllerManager;
    playbackControllerManager = nullptr;
  }
  delete deviceManagerCenter;
  deviceManagerCenter = nullptr;
}

// ---- Sites ----

CEventDispatcher *CEventDispatcherCenter::NewDispatcher(IPlaybackControllerManager *manager) {
  // The manager may be null: Login passes null, and OpenLocalArchive passes what it read, which is
  // null until GetPlaybackControllerManager has been called.
  return new CEventDispatcher(manager);
}

// Takes the map lock itself, so the caller must not hold it. Inserting under an existing key would
// replace the pointer and lose the earlier dispatcher undeleted, so the caller first makes sure,
// under the sites lock, that none is there.
CEventDispatcher *CEventDispatcherCenter::CreateDispatcher(const std::string &host, int port,
                                                           IPlaybackControllerManager *manager, bool relay) {
  CEventDispatcher *dispatcher = NewDispatcher(manager);
  CDeviceManager *model = SiteModel(dispatcher);
  deviceManagerCenter->AddDeviceManager(model, host, port);

  // The log list travels as a non-const reference, so the slot has to run before the emit returns;
  // a queued connection could not carry it.
  connect(model, &IDeviceManager::LocalLogArrival, this, &CEventDispatcherCenter::OnUpdateFailoverLogByVideoLog,
          Qt::DirectConnection);
  // The model keeps the center as a bare context pointer. That holds because the center's
  // destructor deletes the dispatchers before anything else.
  model->SetSourceResolver(&CEventDispatcherCenter::SplitRangeForLogs, this);
  if (CExportController *exporter = dispatcher->GetExportController(0))
    exporter->SetSegmentCallback(&CEventDispatcherCenter::SplitRangeByFailover, this);
  model->SetFailoverLogCallback(&CEventDispatcherCenter::ReplaceLogs, this);
  failoverDetector.AddHandler(dispatcher->GetFailoverHandler());
  dispatcher->SetCenterCallbacks(&CEventDispatcherCenter::OnSiteModelReset, &CEventDispatcherCenter::OnFailoverEvent,
                                 this);
  // Relayed before other threads can find the dispatcher in the map: a
  // logout they queue at once is told through the center too.
  if (relay) RelaySignals(dispatcher);

  std::lock_guard<std::mutex> guard(mapLock);
  dispatchers.insert(SiteKey(host, port), dispatcher);
  return dispatcher;
}

// To be run once per dispatcher: a second set of the same connections would deliver its signals
// twice. CompareUserMatrixPriorityFinished is left out because Login connects it for the site it
// makes the main one.
void CEventDispatcherCenter::RelaySignals(CEventDispatcher *d) {
  const auto direct = Qt::DirectConnection;
  connect(d, &IEventDispatcher::LoggedIn, this, &IEventDispatcher::LoggedIn, direct);
  // Qt runs connections in the order they were made, so directly connected listeners of the center
  // hear LoggedIn before OnLoggedIn starts or postpones the background login.
  connect(d, &IEventDispatcher::LoggedIn, this, &CEventDispatcherCenter::OnLoggedIn, direct);
  connect(d, &IEventDispatcher::BgLoggedIn, this, &IEventDispatcher::BgLoggedIn, direct);
  connect(d, &IEventDispatcher::LoggedOut, this, &IEventDispatcher::LoggedOut, direct);
  connect(d, &IEventDispatcher::ReLoggedIn, this, &IEventDispatcher::ReLoggedIn, direct);
  connect(d, &IEventDispatcher::ErrorOccurred, this, &IEventDispatcher::ErrorOccurred, direct);
  connect(d, &IEventDispatcher::EventNotified, this, &IEventDispatcher::EventNotified, direct);
  connect(d, &IEventDispatcher::VolumeAbnormalEventNotified, this, &IEventDispatcher::VolumeAbnormalEventNotified,
          direct);
  connect(d, &IEventDispatcher::ServerAddressBookChanged, this, &IEventDispatcher::ServerAddressBookChanged, direct);
  connect(d, &IEventDispatcher::ServerSettingUpdate, this, &IEventDispatcher::ServerSettingUpdate, direct);
  connect(d, &IEventDispatcher::ServerConnectionChanged, this, &IEventDispatcher::ServerConnectionChanged, direct);
  connect(d, &IEventDispatcher::ChangeServerConnection, this, &IEventDispatcher::ChangeServerConnection, direct);
  connect(d, &IEventDispatcher::StartAlertSound, this, &IEventDispatcher::StartAlertSound, direct);
  connect(d, &IEventDispatcher::StopAlertSound, this, &IEventDispatcher::StopAlertSound, direct);
  connect(d, &IEventDispatcher::StartVideoPopup, this, &IEventDispatcher::StartVideoPopup, direct);
  connect(d, &IEventDispatcher::StopVideoPopupByTimer, this, &IEventDispatcher::StopVideoPopupByTimer, direct);
  connect(d, &IEventDispatcher::StopVideoPopupByEvent, this, &IEventDispatcher::StopVideoPopupByEvent, direct);
}

void CEventDispatcherCenter::Login(const std::string &host, int port, const std::string &user,
                                   const std::string &password, LoginRoleParam role, ServerSiteType siteType) {
  const QString key = SiteKey(host, port);
  QPair<QString, QString> texts[2];
  {
    // A text never set is an empty pair from now on.
    std::lock_guard<std::mutex> guard(nameTextLock);
    // The non-const operator[] inserts a missing id, so this read may write and needs the lock as
    // much as SetNameTexts does.
    for (int id = 0; id < 2; ++id) texts[id] = nameTexts[id];
  }

  // Held from the lookup through the creation. The map lock could not cover both, since
  // CreateDispatcher takes it itself.
  std::lock_guard<std::mutex> sites(sitesLock);
  CEventDispatcher *dispatcher;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    // Unlike operator[], value() leaves no null entry behind for an unknown key; the loops over
    // the map call through its pointers unchecked.
    dispatcher = dispatchers.value(key, nullptr);
  }
  if (!dispatcher) {
    dispatcher = CreateDispatcher(host, port, nullptr, true);
  }

  bool becameMain = false;
  {
    // Held so that a release cannot take the dispatcher away meanwhile;
    // each call below only stores or queues.
    std::lock_guard<std::mutex> guard(mapLock);
    // removeAll returns how many entries it took out, so the handler is added back just for a site
    // that Logout had taken off. A new dispatcher already got its handler in CreateDispatcher.
    if (handlersLoggedOut.removeAll(dispatcher) > 0) failoverDetector.AddHandler(dispatcher->GetFailoverHandler());
    for (int id = 0; id < 2; ++id) dispatcher->SetNameTexts(id, texts[id].first, texts[id].second);
    dispatcher->Login(host, port, user, password, role, siteType);
    if (!mainDispatcher) {
      mainDispatcher = dispatcher;
      becameMain = true;
      connect(dispatcher, &IEventDispatcher::CompareUserMatrixPriorityFinished, this,
              &IEventDispatcher::CompareUserMatrixPriorityFinished, Qt::DirectConnection);
    }
  }
  // With site A logged in first and B second, becameMain is true for A alone, so GetLoginInfo goes
  // on answering A's login after B's.
  if (becameMain) SetLoginInfo(host, port, user, password, role);
}

// The map lock is held to the end, so a release cannot delete the dispatcher between the lookup
// and the queued logout.
void CEventDispatcherCenter::Logout(QString host, int port) {
  const QString key = MakeHttpUrl(host, port);
  std::lock_guard<std::mutex> guard(mapLock);
  CEventDispatcher *dispatcher = dispatchers.value(key, nullptr);
  if (!dispatcher) return;
  // A logged-out site switches no failover; its next login takes the
  // handler back.
  failoverDetector.RemoveHandler(dispatcher->GetFailoverHandler());
  if (!handlersLoggedOut.contains(dispatcher)) handlersLoggedOut.append(dispatcher);
  dispatcher->Logout(host, port);
}

// Works on a copy of the keys, because Logout takes the map lock itself and a std::mutex cannot be
// locked twice by one thread. A site released in the meantime is simply not found there.
void CEventDispatcherCenter::LogoutAll() {
  QList<QString> keys;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    keys = dispatchers.keys();
  }
  for (const QString &key : keys) {
    QString host;
    quint32 port = 0;
    // The split must undo MakeHttpUrl exactly, as Logout builds the key again from these two
    // parts.
    SplitHttpUrl(key, host, port);
    Logout(host, static_cast<int>(port));
  }
}

void CEventDispatcherCenter::OpenLocalArchive(const std::string &folder, const SLocalArchiveInfo &archive) {
  IPlaybackControllerManager *manager;
  {
    std::lock_guard<std::mutex> guard(playbackLock);
    manager = playbackControllerManager;
  }
  {
    std::lock_guard<std::mutex> sites(sitesLock);
    bool found;
    {
      std::lock_guard<std::mutex> guard(mapLock);
      found = mainDispatcher != nullptr;
    }
    if (!found) {
      CEventDispatcher *dispatcher = CreateDispatcher(kLocalArchiveHost, kLocalArchivePort, manager, false);
      std::lock_guard<std::mutex> guard(mapLock);
      mainDispatcher = dispatcher;
    }
  }
  // The archive is read on this thread and the site model rebuilt, which
  // signals: outside the map lock, under the lock a release takes before
  // it deletes.
  std::lock_guard<std::mutex> opening(archiveLock);
  // Read afresh under the archive lock: a release may have run since the block above, in which
  // case this is null and no archive is opened.
  IEventDispatcher *main;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    main = mainDispatcher;
  }
  if (main) main->OpenLocalArchive(folder, archive);
}

// Deletion waits for a dispatcher's thread to end, and that thread may be inside OnLoggedIn
// waiting for the map lock. The pointers are therefore moved to a local list and the lock is
// dropped before the first delete.
void CEventDispatcherCenter::ReleaseAllDispatchers() {
  QList<CEventDispatcher *> released;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    released = dispatchers.values();
    dispatchers.clear();
    handlersLoggedOut.clear();
    mainDispatcher = nullptr;
  }
  {
    // Emptied before any dispatcher goes, so BgLogIn never reaches one
    // that went; a site's LoggedIn no longer finds it in the map.
    std::lock_guard<std::mutex> guard(bgLogInLock);
    pendingBgLogIns.clear();
  }
  std::lock_guard<std::mutex> opening(archiveLock);
  for (CEventDispatcher *dispatcher : released) {
    // Undoes the wiring of CreateDispatcher: the detector and the device manager center must let
    // go of their pointers while the objects still exist.
    failoverDetector.RemoveHandler(dispatcher->GetFailoverHandler());
    deviceManagerCenter->RemoveDeviceManagerObject(SiteModel(dispatcher));
    delete dispatcher;
  }
}

// ---- Background logins ----

void CEventDispatcherCenter::OnLoggedIn(std::string host, int port) {
  const QString key = SiteKey(host, port);
  std::lock_guard<std::mutex> guard(mapLock);
  CEventDispatcher *dispatcher = dispatchers.value(key, nullptr);
  if (!dispatcher) return;
  // The flag is tested and the site appended under one lock, so a BgLogIn on another thread cannot
  // empty the list between the two steps and miss this site.
  std::lock_guard<std::mutex> bg(bgLogInLock);
  if (bgLogInImmediate)
    dispatcher->BgLogIn();
  else
    pendingBgLogIns.append(dispatcher);
}

// The lock stays held through the loop. A release needs it to empty the list before deleting, so
// the pointers remain valid here.
void CEventDispatcherCenter::BgLogIn() {
  std::lock_guard<std::mutex> guard(bgLogInLock);
  if (bgLogInImmediate) return;
  for (CEventDispatcher *dispatcher : pendingBgLogIns) dispatcher->BgLogIn();
  pendingBgLogIns.clear();
}

void CEventDispatcherCenter::SetBgLogInImmediate(bool immediate) {
  std::lock_guard<std::mutex> guard(bgLogInLock);
  bgLogInImmediate = immediate;
}

// ---- What every site answers ----

void CEventDispatcherCenter::SetModificationEventEnabled(bool enabled) {
  std::lock_guard<std::mutex> guard(mapLock);
  for (CEventDispatcher *dispatcher : dispatchers) dispatcher->SetModificationEventEnabled(enabled);
}

// Collects the distinct states under the map lock, then ranks them outside it. The rank is not
// numeric: with one site logging out (3) and one logging in (1) the answer is 1, so taking the
// maximum would be wrong.
int CEventDispatcherCenter::GetLoginState() {
  std::set<int> states;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    for (CEventDispatcher *dispatcher : dispatchers) states.insert(dispatcher->GetLoginState());
  }
  for (int state : {kLoginStateLoggedIn, kLoginStateLoggingIn, kLoginStateLoggingOut})
    if (states.count(state)) return state;
  return kLoginStateLoggedOut;
}

// Sites not logged in are skipped, so one ready site beside one still logging in gives true. A
// single logged-in site that is not ready gives false, and so does having none logged in.
bool CEventDispatcherCenter::IsSiteReady() {
  std::lock_guard<std::mutex> guard(mapLock);
  bool any = false;
  for (CEventDispatcher *dispatcher : dispatchers) {
    if (dispatcher->GetLoginState() != kLoginStateLoggedIn) continue;
    if (!dispatcher->IsSiteReady()) return false;
    any = true;
  }
  return any;
}

IDeviceManager *CEventDispatcherCenter::GetDeviceManager() { return deviceManagerCenter; }

IPlaybackControllerManager *CEventDispatcherCenter::GetPlaybackControllerManager(int mode) {
  std::lock_guard<std::mutex> guard(playbackLock);
  if (!playbackControllerManager) {
    // Built under playbackLock. None of the callbacks passed here takes that lock, so the manager
    // may call them during its construction, and likewise during its deletion in the destructor.
    playbackControllerManager = new CPlaybackControllerManager(mode, &CEventDispatcherCenter::SetHandlerRegistered,
                                                               &CEventDispatcherCenter::ResolveServerAddress,
                                                               &CEventDispatcherCenter::SplitRangeByFailover, this);
    if (mode == kLocalPlaybackController)
      deviceManagerCenter->SetLocalPlaybackController(playbackControllerManager->GetMainController());
  }
  return playbackControllerManager;
}

// Works in two steps: the device manager center turns the server id into an address, and the
// address finds the dispatcher. Null therefore also results when the site is released between the
// two.
CExportController *CEventDispatcherCenter::GetExportController(qulonglong serverId) {
  // The address is read while the site cannot go: a release on another
  // thread deletes the site's agents with it.
  QString host;
  int port = 0;
  if (!deviceManagerCenter->FindManagementServerAddressById(serverId, &host, &port)) return nullptr;
  const QString key = MakeHttpUrl(host, port);
  std::lock_guard<std::mutex> guard(mapLock);
  CEventDispatcher *dispatcher = dispatchers.value(key, nullptr);
  return dispatcher ? dispatcher->GetExportController(serverId) : nullptr;
}

// The five values change under one lock, so GetLoginInfo never returns the host of one login with
// the password of another.
void CEventDispatcherCenter::SetLoginInfo(const std::string &host, int port, const std::string &user,
                                          const std::string &password, LoginRoleParam role) {
  std::lock_guard<std::mutex> guard(loginInfoLock);
  loginInfo.host = host;
  loginInfo.port = port;
  loginInfo.user = user;
  loginInfo.password = password;
  loginInfo.role = role;
}

void CEventDispatcherCenter::GetLoginInfo(std::string &host, int &port, std::string &user, std::string &password,
                                          LoginRoleParam &role) {
  std::lock_guard<std::mutex> guard(loginInfoLock);
  host = loginInfo.host;
  port = loginInfo.port;
  user = loginInfo.user;
  password = loginInfo.password;
  role = loginInfo.role;
}

QList<FailoverPeriod> CEventDispatcherCenter::GetFailoverLogs(qulonglong serverId, time64_t from, time64_t to) {
  return failoverDetector.GetFailoverLogs(serverId, from, to);
}

// A second text for an id replaces the first. Running dispatchers are not told: the text reaches a
// site at its next Login, which reads ids 0 and 1.
void CEventDispatcherCenter::SetNameTexts(int id, QString first, QString second) {
  std::lock_guard<std::mutex> guard(nameTextLock);
  nameTexts.insert(id, qMakePair(first, second));
}

// ---- Failover ----

void CEventDispatcherCenter::OnUpdateFailoverLogByVideoLog(qulonglong serverID, qulonglong deviceID, QDate dLogDate,
                                                           QList<RecordingLogItem> &rVideoLogList) {
  failoverDetector.MergeVideoLog(serverID, deviceID, dLogDate, rVideoLogList);
}

void CEventDispatcherCenter::SetHandlerRegistered(CPlaybackController *controller, int registered, void *center) {
  auto *self = static_cast<CEventDispatcherCenter *>(center);
  if (!self || !controller) return;
  // Adding and removing go through the same conversion to the handler base, so the detector is
  // given the same address both times.
  IFailoverHandler *handler = controller;
  if (registered)
    self->failoverDetector.AddHandler(handler);
  else
    self->failoverDetector.RemoveHandler(handler);
}

void CEventDispatcherCenter::ResolveServerAddress(uint64_t serverId, QString *host, int *port, void *center) {
  auto *self = static_cast<CEventDispatcherCenter *>(center);
  if (!self) return;
  IRecordingServerAgent *agent = self->deviceManagerCenter->FindRecordingServerAgentById(serverId);
  if (!agent) return;
  // Either output may be null independently, for a caller that wants just the host or just the
  // port.
  if (host) *host = agent->GetHost();
  if (port) *port = agent->GetPort();
}

void CEventDispatcherCenter::SplitRangeByFailover(QList<FailoverSegment> *out, uint64_t serverId, uint64_t deviceId,
                                                  time64_t from, time64_t to, void *center) {
  auto *self = static_cast<CEventDispatcherCenter *>(center);
  if (!self || !out) return;
  self->failoverDetector.SplitRangeByFailover(*out, serverId, deviceId, from, to);
}

void CEventDispatcherCenter::SplitRangeForLogs(QList<RecordingSegment> &out, qulonglong serverId, qulonglong deviceId,
                                               time64_t from, time64_t to, void *center) {
  QList<FailoverSegment> segments;
  SplitRangeByFailover(&segments, serverId, deviceId, from, to, center);
  // Without a center the caller's list stays as it was; with one it is replaced, even by an empty
  // result.
  if (!center) return;
  out.clear();
  for (const FailoverSegment &segment : segments) {
    RecordingSegment piece;
    // If server 9 stood in for server 5 during part of the range, the pieces keep 5 as
    // originalServerId, while holdingServerId is 9 for that part and 5 for the rest.
    piece.originalServerId = segment.serverId;
    piece.holdingServerId = segment.servingServerId;
    piece.deviceId = segment.deviceId;
    piece.segmentStart = segment.start;
    piece.segmentEnd = segment.end;
    out.append(piece);
  }
}

void CEventDispatcherCenter::ReplaceLogs(const void *failoverLogList, void *center) {
  auto *self = static_cast<CEventDispatcherCenter *>(center);
  if (!self || !failoverLogList) return;
  // The untyped pointer must really point to a FailoverLogList, as the cast cannot check it.
  const auto &list = *static_cast<const mgmt::FailoverLogList *>(failoverLogList);
  QList<QPair<uint64_t, QList<FailoverPeriod> > > logs;
  for (const mgmt::FailoverLogItem &item : list.item) {
    QList<FailoverPeriod> periods;
    for (const mgmt::FailoverLogPeriodItem &period : item.log.item) {
      FailoverPeriod converted;
      converted.targetServerId = period.failoverServerId;
      converted.start = period.startTime;
      converted.end = period.endTime;
      periods.append(converted);
    }
    // A server listed without periods is still passed on, with an empty list, so that the periods
    // held for it are replaced too.
    logs.append(qMakePair(static_cast<uint64_t>(item.serverId), periods));
  }
  self->failoverDetector.ReplaceLogs(logs);
}

void CEventDispatcherCenter::OnSiteModelReset(int phase, void *center) {
  auto *self = static_cast<CEventDispatcherCenter *>(center);
  if (!self) return;
  // Held across Pause and Resume as well, so a reset beginning on another thread cannot fall
  // between reaching zero and resuming.
  std::lock_guard<std::mutex> guard(self->resetCounterLock);
  // Two overlapping resets count 1, 2, 1, 0: the first three calls pause the detector, which must
  // accept repeated pauses, and the last one resumes it.
  self->resetCounter += phase ? 1 : -1;
  if (self->resetCounter != 0)
    self->failoverDetector.Pause();
  else
    // Recording logs are merged afresh into the rebuilt model.
    self->failoverDetector.Resume();
}

bool CEventDispatcherCenter::OnFailoverEvent(qulonglong serverId, qulonglong failoverServerId, int eventId,
                                             time64_t time, void *center) {
  auto *self = static_cast<CEventDispatcherCenter *>(center);
  // False would ask for the full log to be fetched again, so without a center the answer is true.
  if (!self) return true;
  return self->failoverDetector.OnFailoverEvent(serverId, failoverServerId, eventId, time);
}
