#include "Classes/Bridge/ServerManager.h"

#include <QObject>
#include <algorithm>
#include <utility>

#include "Classes/Platform/AppEvents.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/ThreadReaper.h"

namespace sb {

namespace {

QString displayNameOf(const ServerInfo *info) {
  if (!info) return QString();
  return info->connectionType != 0 ? info->serverName_P2P : info->serverName;
}

// The identifier texts a My View stores for camera k of a session; false
// when the session has no camera k.
bool cameraIdTexts(const ControlHelper &helper, int32_t k, QString &central, QString &local) {
  if (k < 0) return false;
  const bool multiSite = helper.serverInfo && helper.serverInfo->serverType == 5;
  const std::shared_ptr<const DeviceLists> lists = helper.lists();
  if (multiSite) {
    if (static_cast<size_t>(k) >= lists->m_vecExtCheckedDevice.size()) return false;
    const auto &id = lists->m_vecExtCheckedDevice[static_cast<size_t>(k)].ID;
    central = QString::number(static_cast<qulonglong>(id.centralID));
    local = QString::number(static_cast<qulonglong>(id.localID));
    return true;
  }
  if (static_cast<size_t>(k) >= lists->m_vecCheckedDevice.size()) return false;
  const auto &device = lists->m_vecCheckedDevice[static_cast<size_t>(k)];
  if (device.SensorDevices.empty()) return false;
  central = QString::number(device.SensorDevices.front().ID.centralID);
  local = QString::number(device.SensorDevices.front().ID.localID);
  return true;
}

// The camera index of a My View camera in the session's camera list, or -1.
int32_t cameraIndexInSession(const ControlHelper &helper, const MyViewCameraInfo &camera) {
  const std::shared_ptr<const DeviceLists> lists = helper.lists();
  const size_t count = (helper.serverInfo && helper.serverInfo->serverType == 5) ? lists->m_vecExtCheckedDevice.size()
                                                                                 : lists->m_vecCheckedDevice.size();
  for (size_t k = 0; k < count; ++k) {
    QString central, local;
    if (cameraIdTexts(helper, static_cast<int32_t>(k), central, local) && central == camera.camCentralID &&
        local == camera.camLocalID)
      return static_cast<int32_t>(k);
  }
  return -1;
}

bool entryMatches(const MyViewServerInfo &entry, const ControlHelper &helper) {
  return helper.serverInfo && entry.serverID == helper.serverInfo->serverID && entry.userName == helper.getUserName();
}

// Server index and index within it over a list of per-server counts.
std::pair<int32_t, int32_t> locateIn(const std::vector<int32_t> &counts, int32_t index) {
  if (index < 0) return {-1, -1};
  int64_t rest = index;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (rest < counts[i]) return {static_cast<int32_t>(i), static_cast<int32_t>(rest)};
    rest -= counts[i];
  }
  return {-1, -1};
}

}  // namespace

ServerManager::ServerManager(BridgeServices services)
    : services_(std::move(services)),
      talk_(TalkLine::create(services_.makeTalkCapture ? services_.makeTalkCapture() : nullptr)) {
  m_checkServerConnectionThread =
      Thread::create([this, gate = watcherGate_, settings = services_.settings](Thread &self) {
        watchDisconnectedServers(this, self, gate, settings);
      });
  if (services_.makeAudioOutput) audioplayer = services_.makeAudioOutput();
  if (audioplayer) audioplayer->initOpenAL();
  backgroundConnection_ =
      QObject::connect(AppEvents::instance(), &AppEvents::didEnterBackground, [this] { EnterBackground(); });
}

std::shared_ptr<ServerManager> ServerManager::create(BridgeServices services) {
  return std::shared_ptr<ServerManager>(new ServerManager(std::move(services)), [](ServerManager *session) {
    if (MainThread::isCurrent())
      delete session;
    else
      MainThread::post([session] { delete session; });
  });
}

ServerManager::~ServerManager() {
  stopFollowingBackground();
  // Without a logout the capture still goes off this thread.
  talk_->close();
  std::vector<std::shared_ptr<Thread>> watchers;
  std::shared_ptr<Thread> background;
  {
    std::lock_guard<std::mutex> lock(watcherMutex_);
    watchers = std::move(retiredWatchers_);
    if (m_checkServerConnectionThread) watchers.push_back(std::move(m_checkServerConnectionThread));
    background = std::move(backgroundJob_);
  }
  // A watcher may be logging in to a server that is down, for as long as
  // that login's time-out: it is not waited for. Past the gate it reaches
  // this object no more, its login is cancelled, and it ends on the reaper.
  watcherGate_->close();
  std::vector<std::shared_ptr<ControlHelper>> probes;
  {
    std::lock_guard<std::mutex> lock(failedMutex_);
    probes = m_ControlHelperLoginFailedArray;
  }
  for (const auto &probe : probes) probe->cancelLogin();
  for (auto &watcher : watchers) ThreadReaper::reap(std::move(watcher));
  // The background job's body calls into this object and only starts
  // logouts, which do not wait.
  if (background) background->cancelAndJoin();
  for (const auto &helper : sessions()) helper->serverManagerDelegate.clearIf(this);
}

void ServerManager::stopFollowingBackground() {
  if (backgroundConnection_) QObject::disconnect(backgroundConnection_);
}

std::shared_ptr<ControlHelper> ServerManager::sessionAt(int32_t index) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  if (index < 0 || static_cast<size_t>(index) >= m_ControlHelperArray.size()) return nullptr;
  return m_ControlHelperArray[static_cast<size_t>(index)];
}

std::vector<std::shared_ptr<ControlHelper>> ServerManager::sessions() {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  return m_ControlHelperArray;
}

int32_t ServerManager::serverIndexOf(const ControlHelper *helper) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  for (size_t i = 0; i < m_ControlHelperArray.size(); ++i)
    if (m_ControlHelperArray[i].get() == helper) return static_cast<int32_t>(i);
  return -1;
}

void ServerManager::replaceSessions(std::vector<std::shared_ptr<ControlHelper>> made) {
  std::vector<std::shared_ptr<ControlHelper>> previous = std::move(made);
  std::vector<std::shared_ptr<ControlHelper>> previousFailed;
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    m_ControlHelperArray.swap(previous);
    m_CameraCountArray.assign(m_ControlHelperArray.size(), 0);
    // The new sessions' logins are counted from nothing: counts left by an
    // earlier opening would never add up to the new number of sessions, and
    // the login would never be reported as finished.
    m_ControlHelperLoginNum = 0;
    m_ControlHelperLoginFailedNum = 0;
    m_CameraTotalNum = 0;
    std::lock_guard<std::mutex> failedLock(failedMutex_);
    m_ControlHelperLoginFailedArray.swap(previousFailed);
  }
  // The sessions replaced go outside the locks (see deleteAllServer).
  for (auto &helper : previous) ControlHelper::letGo(std::move(helper));
  for (auto &helper : previousFailed) ControlHelper::letGo(std::move(helper));
}

void ServerManager::setAllServer(const std::vector<std::shared_ptr<ServerInfo>> &servers) {
  std::vector<std::shared_ptr<ControlHelper>> made;
  for (const auto &server : servers) {
    made.push_back(std::make_shared<ControlHelper>(services_));
    made.back()->serverInfo = server;
  }
  replaceSessions(std::move(made));
}

void ServerManager::setAllServer(const std::vector<std::shared_ptr<MyViewServerInfo>> &servers) {
  std::vector<std::shared_ptr<ControlHelper>> made;
  for (const auto &server : servers) {
    made.push_back(std::make_shared<ControlHelper>(services_));
    made.back()->myViewServerInfo = server;
  }
  replaceSessions(std::move(made));
}

void ServerManager::loginAllServer() {
  const auto all = sessions();
  for (size_t i = 0; i < all.size(); ++i) {
    const auto &helper = all[i];
    if (helper->isLogouting) continue;
    helper->serverManagerDelegate.set(this);
    if (isMyViewMode) {
      std::vector<std::shared_ptr<ServerInfo>> candidates;
      if (myViewInfo && i < myViewInfo->serverList.size() && myViewInfo->serverList[i]) {
        const auto &entry = *myViewInfo->serverList[i];
        siteDelegate.call([&](ServerManagerSiteDelegate &site) {
          site.serverManagerGetServerlistByServerID(entry.serverID, entry.userName, candidates);
        });
      }
      helper->loginMyView(candidates);
    } else {
      helper->login();
    }
  }
}

void ServerManager::loginAllServerByEvent(const std::vector<std::shared_ptr<ServerInfo>> &servers,
                                          std::shared_ptr<Eventinfo> event) {
  auto helper = std::make_shared<ControlHelper>(services_);
  helper->serverManagerDelegate.set(this);
  helper->eventInfo = std::move(event);
  std::vector<std::shared_ptr<ControlHelper>> leaving;
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    leaving.swap(m_ControlHelperArray);
    m_ControlHelperArray = {helper};
    m_CameraCountArray.assign(1, 0);
  }
  // The sessions replaced end outside the lock (see deleteAllServer).
  for (auto &session : leaving) ControlHelper::letGo(std::move(session));
  helper->loginByEvent(servers);
}

void ServerManager::deleteAllServer() {
  std::vector<std::shared_ptr<ControlHelper>> leaving;
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    leaving.swap(m_ControlHelperArray);
    m_CameraCountArray.clear();
  }
  std::vector<std::shared_ptr<ControlHelper>> failed;
  {
    std::lock_guard<std::mutex> lock(failedMutex_);
    failed.swap(m_ControlHelperLoginFailedArray);
  }
  {
    std::lock_guard<std::mutex> lock(ioMutex_);
    m_DigitalOutputCountArray.clear();
    m_DigitalInputCountArray.clear();
  }
  // A session may outlive this manager (a thread of its own still holds
  // it): it reports here no more.
  // A login under way is for this manager alone: it is cancelled, so that
  // its thread logs out instead of going on (a push registration) for
  // nobody, and ends soon (the client's end waits for it).
  for (const auto &helper : leaving) {
    helper->serverManagerDelegate.clearIf(this);
    if (!helper->isRunning) helper->cancelLogin();
  }
  // The sessions end outside the locks: a session's end waits on its
  // players, whose threads ask this manager for their channels. One still
  // logged in logs out off this thread.
  for (auto &helper : leaving) ControlHelper::letGo(std::move(helper));
  for (auto &helper : failed) ControlHelper::letGo(std::move(helper));
}

void ServerManager::loginSuccessByIndex(int32_t index, int32_t CameraCount) {
  size_t sessionCount;
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    sessionCount = m_ControlHelperArray.size();
    if (index < 0 || static_cast<size_t>(index) >= sessionCount) return;
    ++m_ControlHelperLoginNum;
    m_CameraTotalNum += CameraCount;
    m_CameraCountArray[static_cast<size_t>(index)] = CameraCount;
  }
  if (static_cast<size_t>(m_ControlHelperLoginNum + m_ControlHelperLoginFailedNum) == sessionCount) loginFinished();
}

void ServerManager::loginFailedByIndex(int32_t index) {
  size_t sessionCount;
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    sessionCount = m_ControlHelperArray.size();
    if (index < 0 || static_cast<size_t>(index) >= sessionCount) return;
    ++m_ControlHelperLoginFailedNum;
    const auto &helper = m_ControlHelperArray[static_cast<size_t>(index)];
    if (isMyViewMode && helper->myViewServerInfo) {
      const auto count = static_cast<int32_t>(helper->myViewServerInfo->cameraList.size());
      m_CameraTotalNum += count;
      m_CameraCountArray[static_cast<size_t>(index)] = count;
    }
  }
  if (static_cast<size_t>(m_ControlHelperLoginNum + m_ControlHelperLoginFailedNum) == sessionCount) loginFinished();
}

void ServerManager::loginFinished() {
  if (m_ControlHelperLoginNum == 0) {
    siteDelegate.call([&](ServerManagerSiteDelegate &site) { site.serverManagerCantConnectToServer(*this); });
    return;
  }
  if (isMyViewMode) {
    backupMyViewLayout();
    const auto all = sessions();
    for (const auto &helper : all)
      if (!helper->isRunning) helper->create_FakeCameraList();
    QString names;
    int32_t largestKept = 0;
    for (size_t i = 0; myViewBackupInfo && i < myViewBackupInfo->serverList.size() && i < all.size(); ++i) {
      const auto &helper = all[i];
      auto &cameras = myViewBackupInfo->serverList[i]->cameraList;
      if (!helper->isRunning) {
        insertDisconnectedServer(helper, false);
        const QString name = displayNameOf(helper->serverInfo.get());
        names += names.isEmpty() ? name : QStringLiteral(" ") + name;
        continue;
      }
      for (size_t j = 0; j < cameras.size();) {
        if (cameraIndexInSession(*helper, *cameras[j]) >= 0) {
          largestKept = std::max(largestKept, cameras[j]->cameraOrder);
          ++j;
        } else {
          isChangeMyViewLayout = true;
          cameras.erase(cameras.begin() + static_cast<std::ptrdiff_t>(j));
        }
      }
    }
    // Orders of failed servers above every kept order stay as they are.
    if (myViewBackupInfo && m_CameraTotalNum > 0) {
      for (int32_t v = 0; v < m_CameraTotalNum; ++v) {
        bool taken = false;
        for (const auto &entry : myViewBackupInfo->serverList)
          for (const auto &camera : entry->cameraList) taken = taken || camera->cameraOrder == v;
        if (taken) continue;
        int32_t limit = largestKept + 1;
        std::shared_ptr<MyViewCameraInfo> next;
        for (const auto &entry : myViewBackupInfo->serverList)
          for (const auto &camera : entry->cameraList)
            if (camera->cameraOrder > v && camera->cameraOrder < limit) {
              limit = camera->cameraOrder;
              next = camera;
            }
        if (next) next->cameraOrder = v;
      }
    }
    if (m_ControlHelperLoginFailedNum > 0) {
      const QString message = localizedFormat(QStringLiteral("Server %@ disconnected."), {names});
      postManagerAlert(message);
      startWatcher();
    }
    if (isChangeMyViewLayout && m_CameraTotalNum > 0) {
      saveMyViewLayout();
      postManagerAlert(localized(QStringLiteral("Some cameras are disabled/deleted.")));
    }
  }
  if (!siteDelegate.isSet()) return;
  siteDelegate.call([&](ServerManagerSiteDelegate &site) { site.serverManagerSaveInfo(*this); });
  const auto first = sessionAt(0);
  if (!isMyViewMode && first && first->serverInfo && first->serverInfo->serverType == 5) {
    siteDelegate.call([&](ServerManagerSiteDelegate &site) { site.serverManagerloginAurelinServer(*this); });
    return;
  }
  siteDelegate.call(
      [&](ServerManagerSiteDelegate &site) { site.serverManagerDidGetCameraCount(*this, m_CameraTotalNum); });
}

void ServerManager::stopWatcher() {
  std::lock_guard<std::mutex> lock(watcherMutex_);
  if (!m_checkServerConnectionThread) return;
  m_checkServerConnectionThread->cancel();
  retiredWatchers_.push_back(std::move(m_checkServerConnectionThread));
  m_checkServerConnectionThread.reset();
}

void ServerManager::startWatcher() {
  std::lock_guard<std::mutex> lock(watcherMutex_);
  if (m_checkServerConnectionThread) m_checkServerConnectionThread->start();
}

void ServerManager::logoutAllServer() {
  emit AppEvents::instance()->stopQueryThread();
  stopFollowingBackground();
  dismissAllAlert();
  stopWatcher();
  for (const auto &helper : sessions()) {
    helper->serverManagerDelegate.clear();
    helper->loadingDelegate.clear();
    if (helper->isRunning) helper->logout();
  }
  // Stopping the capture waits for a packet being sent, up to its time-out:
  // it ends, and the capture goes, after any talk switch under way, off the
  // caller's thread. No queued switch turns it on again.
  talk_->close();
  if (audioplayer) {
    audioplayer->cleanUpOpenALID();
    audioplayer->cleanUpOpenAL();
    audioplayer.reset();
  }
}

void ServerManager::abortLoginAllServer() {
  stopFollowingBackground();
  siteDelegate.clear();
  displayDelegate.clear();
  for (const auto &helper : sessions()) {
    helper->serverManagerDelegate.clear();
    helper->loadingDelegate.clear();
    // Nobody waits for the login any more: it ends on its own thread, and
    // sends nothing more for the session.
    helper->cancelLogin();
  }
}

void ServerManager::EnterBackground() {
  if (enteredBackground_.exchange(true)) return;
  stopFollowingBackground();
  if (services_.platform) services_.platform->beginBackgroundTask();
  // The microphone does not stay open behind the user's back: talk ends on
  // the talk line's worker (after a switch under way) while the sessions
  // log out; a logout that comes first ends the talk with the connection.
  // The line stays open for the sessions of the return.
  talk_->endTalkInBackground(sessions());
  auto job = Thread::create([this](Thread &) {
    stopWatcher();
    std::vector<std::shared_ptr<ControlHelper>> all = sessions();
    for (const auto &helper : all) {
      helper->serverManagerDelegate.clear();
      helper->loadingDelegate.clear();
      if (helper->isRunning) helper->logout();
    }
    // The main thread may have let go of the sessions meanwhile.
    ControlHelper::letGoOnMain(std::move(all));
    if (services_.platform) services_.platform->endBackgroundTask();
  });
  std::lock_guard<std::mutex> lock(watcherMutex_);
  backgroundJob_ = job;
  backgroundJob_->start();
}

void ServerManager::reLoginMyView() {
  logoutAllServer();
  if (services_.application) services_.application->reconnectToMyView(myViewInfo);
}

void ServerManager::insertDisconnectedServer(const std::shared_ptr<ControlHelper> &helper, bool enableAlert) {
  if (!helper) return;
  auto probe = std::make_shared<ControlHelper>(services_);
  // The probe logs in on the watcher's thread and writes what the server
  // tells into its record: a copy, never the site list's own record, which
  // the main thread reads and saves meanwhile. Nobody waits for the watcher
  // at the end, so the copy shares no text with that record either.
  probe->serverInfo = helper->serverInfo ? std::make_shared<ServerInfo>(helper->serverInfo->unsharedCopy()) : nullptr;
  {
    std::lock_guard<std::mutex> lock(failedMutex_);
    m_ControlHelperLoginFailedArray.push_back(probe);
  }
  helper->isServerDisconnected = true;
  if (enableAlert) {
    const QString message =
        localizedFormat(QStringLiteral("Server %@ disconnected."), {displayNameOf(helper->serverInfo.get())});
    postManagerAlert(message);
  }
  startWatcher();
}

void ServerManager::watchDisconnectedServers(ServerManager *manager, Thread &self,
                                             const std::shared_ptr<WorkerGate> &gate, const BridgeSettings &settings) {
  for (;;) {
    for (int32_t nap = 0; nap < settings.watcherNapsPerProbe; ++nap)
      if (!self.sleepFor(settings.watcherNap)) return;
    if (self.isCancelled()) return;
    // One pass over the probes, holding the gate but for their logins: the
    // manager may be gone once the gate has closed, so nothing of it is
    // called before the gate is held.
    WorkerGate::Hold hold(gate);
    if (!hold || !manager->probeDisconnectedServers(self, hold)) return;
  }
}

bool ServerManager::probeDisconnectedServers(Thread &self, WorkerGate::Hold &hold) {
  QStringList answered;
  for (size_t i = 0;;) {
    std::shared_ptr<ControlHelper> probe;
    {
      std::lock_guard<std::mutex> lock(failedMutex_);
      if (i >= m_ControlHelperLoginFailedArray.size()) break;
      probe = m_ControlHelperLoginFailedArray[i];
    }
    bool back = false;
    if (!hold.outside([&] {
          back = !probe->isRunning && probe->loginAndGetCameraList();
          if (back) probe->logout();
        }))
      return false;
    if (back) {
      answered << displayNameOf(probe->serverInfo.get());
      std::lock_guard<std::mutex> lock(failedMutex_);
      auto at = std::find(m_ControlHelperLoginFailedArray.begin(), m_ControlHelperLoginFailedArray.end(), probe);
      if (at != m_ControlHelperLoginFailedArray.end()) m_ControlHelperLoginFailedArray.erase(at);
    } else {
      ++i;
    }
    if (self.isCancelled()) return false;
  }
  if (!answered.isEmpty()) {
    QString names;
    for (const auto &name : answered) names += name + QStringLiteral(" ");
    const QString message =
        localizedFormat(QStringLiteral("Server %@ is available now. Do you want to update now?"), {names});
    displayDelegate.call(
        [&](ServerManagerDisplayDelegate &display) { display.serverManagerRecordingServerAvailable(*this, message); });
  }
  return !self.isCancelled();
}

void ServerManager::showManagerAlert(const QString &message) {
  displayDelegate.call([&](ServerManagerDisplayDelegate &display) { display.serverManagerShowDialog(*this, message); });
}

void ServerManager::postManagerAlert(const QString &message) {
  MainThread::post([this, alive = std::weak_ptr<char>(m_alive), message] {
    if (alive.lock()) showManagerAlert(message);
  });
}

// The desktop shows its messages through the display listener, which closes
// them itself: this object keeps none.
void ServerManager::dismissAllAlert() {}

int32_t ServerManager::getCameraTotalNum() { return m_CameraTotalNum; }

QString ServerManager::getServerManagerTitle() {
  if (isMyViewMode) return myViewBackupInfo ? myViewBackupInfo->viewName : QString();
  const auto first = sessionAt(0);
  return first ? displayNameOf(first->serverInfo.get()) : QString();
}

int32_t ServerManager::getLayoutType() {
  if (isMyViewMode) return myViewInfo ? myViewInfo->myViewLayoutType : 0;
  const auto first = sessionAt(0);
  return first && first->serverInfo ? first->serverInfo->layoutType : 0;
}

void ServerManager::setLayoutType(int32_t layoutType) {
  if (isMyViewMode) {
    if (myViewInfo) myViewInfo->myViewLayoutType = layoutType;
    return;
  }
  const auto first = sessionAt(0);
  if (first && first->serverInfo) first->serverInfo->layoutType = layoutType;
}

int32_t ServerManager::getServerTypeBySrvIndex(int32_t index) {
  const auto helper = sessionAt(index);
  return helper && helper->serverInfo ? helper->serverInfo->serverType : 0;
}

int32_t ServerManager::getServerTypeByChIndex(int32_t chIndex) {
  return getServerTypeBySrvIndex(getIndexOfServerByChannel(chIndex));
}

bool ServerManager::isConnectionWithP2PServer() {
  if (isMyViewMode) return false;
  for (const auto &helper : sessions())
    if (!helper->serverInfo || helper->serverInfo->connectionType == 0) return false;
  return true;
}

bool ServerManager::isAllSupportSecondStream() {
  for (const auto &helper : sessions())
    if (!helper->bAllCamSupportSecondProfile) return false;
  return true;
}

bool ServerManager::isServerLogouting() {
  for (const auto &helper : sessions())
    if (helper->isLogouting) return true;
  return false;
}

bool ServerManager::isServerLogoutingByIndex(int32_t chIndex) {
  const auto helper = sessionAt(getIndexOfServerByChannel(chIndex));
  return !helper || helper->isLogouting;
}

void ServerManager::goLiveViewFromEventView(ServerManagerDisplayDelegate *display) {
  eventDelegate.clear();
  displayDelegate.set(display);
}

void ServerManager::setLoadingDelegate(ControlHelperLoadingDelegate *delegate) {
  if (isMyViewMode) return;
  for (const auto &helper : sessions()) helper->loadingDelegate.set(delegate);
}

int32_t ServerManager::getIndexOfServerByChannel(int32_t chIndex) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  if (!isMyViewMode) return locateIn(m_CameraCountArray, chIndex).first;
  if (!myViewBackupInfo) return -1;
  for (const auto &entry : myViewBackupInfo->serverList)
    for (const auto &camera : entry->cameraList) {
      if (camera->cameraOrder != chIndex) continue;
      for (size_t i = 0; i < m_ControlHelperArray.size(); ++i)
        if (entryMatches(*entry, *m_ControlHelperArray[i])) return static_cast<int32_t>(i);
    }
  return -1;
}

int32_t ServerManager::getIndexOfCameraByChannel(int32_t chIndex) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  if (!isMyViewMode) return locateIn(m_CameraCountArray, chIndex).second;
  if (!myViewBackupInfo) return -1;
  for (const auto &entry : myViewBackupInfo->serverList)
    for (const auto &camera : entry->cameraList) {
      if (camera->cameraOrder != chIndex) continue;
      for (const auto &helper : m_ControlHelperArray) {
        if (!entryMatches(*entry, *helper)) continue;
        const int32_t k = cameraIndexInSession(*helper, *camera);
        if (k >= 0) return k;
      }
    }
  return -1;
}

int32_t ServerManager::getIndexOfChannelByServer(const ControlHelper *helper, int32_t index) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  if (!isMyViewMode) {
    int32_t position = -1;
    for (size_t i = 0; i < m_ControlHelperArray.size(); ++i)
      if (m_ControlHelperArray[i].get() == helper) position = static_cast<int32_t>(i);
    // A session that is not one of ours has no channels.
    if (position < 0) return -1;
    if (position == 0) return index;
    int32_t channel = index;
    for (int32_t i = 0; i < position && static_cast<size_t>(i) < m_CameraCountArray.size(); ++i)
      channel += m_CameraCountArray[static_cast<size_t>(i)];
    return channel;
  }
  if (!myViewBackupInfo || !helper) return -1;
  QString central, local;
  if (!cameraIdTexts(*helper, index, central, local)) return -1;
  for (const auto &entry : myViewBackupInfo->serverList) {
    if (!entryMatches(*entry, *helper)) continue;
    for (const auto &camera : entry->cameraList)
      if (camera->camCentralID == central && camera->camLocalID == local) return camera->cameraOrder;
  }
  return -1;
}

int32_t ServerManager::getIndexOfServerByDoIndex(int32_t doIndex) {
  std::lock_guard<std::mutex> lock(ioMutex_);
  return locateIn(m_DigitalOutputCountArray, doIndex).first;
}

int32_t ServerManager::getIndexOfDoDeviceByIndex(int32_t doIndex) {
  std::lock_guard<std::mutex> lock(ioMutex_);
  return locateIn(m_DigitalOutputCountArray, doIndex).second;
}

int32_t ServerManager::getIndexOfServerByDiIndex(int32_t diIndex) {
  std::lock_guard<std::mutex> lock(ioMutex_);
  return locateIn(m_DigitalInputCountArray, diIndex).first;
}

int32_t ServerManager::getIndexOfDiDeviceByIndex(int32_t diIndex) {
  std::lock_guard<std::mutex> lock(ioMutex_);
  return locateIn(m_DigitalInputCountArray, diIndex).second;
}

}  // namespace sb
