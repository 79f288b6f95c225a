#include "Classes/Bridge/ControlHelper.h"

#include <QCoreApplication>
#include <algorithm>
#include <condition_variable>
#include <string>
#include <utility>

#include "Classes/Platform/MainThread.h"

namespace sb {

using namespace rosdk;  // NOLINT(google-build-using-namespace): the interface's C names

namespace {

bool isSiteType(int32_t type) { return type == ControlHelper::kServerBorea || type == ControlHelper::kServerAurelin; }

// Server-type texts of the compact and storage recorders; every other
// recorder that answers is a console.
constexpr const wchar_t *kCompactRecorderTypes[] = {L"Tavrin", L"Harbel_VRS-402-4", L"Harbel_VRS-406-4"};

// Recorder and Borea events the owner hears of: server down, recording
// server down and the settings changes.
constexpr int32_t kPassedEvents[] = {3082, 3112, 6000, 6001, 6002, 6012, 6013, 6014, 6015};
// The same for multi-site servers; 10038 carries nothing the owner acts on.
constexpr int32_t kPassedSiteEvents[] = {3082, 3112, 10033, 10034, 10035, 10036, 10037, 10039, 10040};
constexpr int32_t kTalkReservedEvent = 3197;
constexpr int32_t kDevicesChangedEvent = 6002;

template <size_t N>
bool listed(const int32_t (&table)[N], int32_t id) {
  return std::find(std::begin(table), std::end(table), id) != std::end(table);
}

// The interface's event texts live only for the callback; a stored copy
// keeps the values alone.
template <class Event>
Event withoutTexts(const Event &event) {
  Event copy = event;
  copy.auxiliaryCode = nullptr;
  copy.description = nullptr;
  copy.sourceName = nullptr;
  return copy;
}

int32_t portOf(const ServerInfo &info) { return static_cast<uint16_t>(info.serverPort.toInt()); }

// The session threads of all sessions that have not yet handed their session
// back to the main thread. Never destroyed: a thread may end while the
// statics go.
struct LiveSessionThreads {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};

LiveSessionThreads &liveSessionThreads() {
  static auto *live = new LiveSessionThreads;
  return *live;
}

void sessionThreadEnded() {
  LiveSessionThreads &live = liveSessionThreads();
  std::lock_guard<std::mutex> lock(live.mutex);
  --live.count;
  live.ended.notify_all();
}

}  // namespace

ControlHelper::ControlHelper(BridgeServices services) : services_(std::move(services)) {
  // Event ids of the copies start where the interface's ranges begin, so a
  // copy that was never written is told apart from a real event.
  m_event.eventID = 3000;
  m_event_ext.eventID = 1000;
  m_checkConnectionThread = Thread::create([this](Thread &self) { checkConnection(self); });
  m_checkPlaybackConnectionThread = Thread::create([this](Thread &self) { checkPbConnection(self); });
}

ControlHelper::~ControlHelper() {
  // A watchdog's body calls into this object: it must have ended first.
  m_checkConnectionThread->cancelAndJoin();
  m_checkPlaybackConnectionThread->cancelAndJoin();
  std::vector<std::shared_ptr<Thread>> threads;
  {
    std::lock_guard<std::mutex> lock(m_threadsLock);
    threads.swap(m_sessionThreads);
  }
  // The session's own threads hand their last reference to the main thread
  // (see startSessionThread), so none of them is the one running here.
  for (const auto &thread : threads) thread->cancelAndJoin();
  // The cameras' streams leave the players that hold them while those are
  // still open: a camera outliving its streams' player would later remove
  // its stream from freed memory.
  for (const auto &camera : cameraHelperArray) {
    if (!camera) continue;
    camera->playbackStopConnection();
    camera->liveViewStopConnection();
  }
  // Whatever a logout did not release: the engine must not call back into a
  // session that is gone.
  releaseLogin();
  // The interface's marks name the handle variables, which go now.
  if (loginCancelled_) {
    RoSDK_CancelLogin(&m_hRoSDK, 0);
    RoSDK_CancelLogin(&m_hRoSDKPlayback, 0);
  }
}

void ControlHelper::freePresetLists() {
  std::lock_guard<std::mutex> lock(presetMutex_);
  if (m_hRoSDK) rosdk::RoSDK_FreePresets(m_hRoSDK, &m_stExtPTZPresetList);
  m_stExtPTZPresetList = ST_Rp_PTZPreset_CS_List{};
  m_stPTZPresetList.clear();
}

void ControlHelper::startSessionThread(std::function<void(ControlHelper &)> body) {
  auto self = shared_from_this();
  {
    LiveSessionThreads &live = liveSessionThreads();
    std::lock_guard<std::mutex> lock(live.mutex);
    ++live.count;
  }
  // The body lets go of the session as it ends, so the finished thread does
  // not keep it alive through the list below.
  auto thread = Thread::create([self, body = std::move(body)](Thread &) mutable {
    std::shared_ptr<ControlHelper> session = std::move(self);
    body(*session);
    body = nullptr;
    // An owner may have let go meanwhile, or let go right now. The session
    // must not end on this thread (its destructor joins the session's
    // threads), so this reference goes to the main thread, whose loop runs
    // after the owner's call returns; the thread counts as ended there, once
    // the session is released. Without an application there is no other
    // thread to go to, and the call runs here.
    // Its owner may have let go while this thread held it: the last
    // reference logs it out on a thread of its own, never here.
    letGoOnMain(std::move(session), sessionThreadEnded);
  });
  {
    std::lock_guard<std::mutex> lock(m_threadsLock);
    m_sessionThreads.erase(std::remove_if(m_sessionThreads.begin(), m_sessionThreads.end(),
                                          [](const std::shared_ptr<Thread> &t) { return t->isFinished(); }),
                           m_sessionThreads.end());
    m_sessionThreads.push_back(thread);
  }
  // A thread that never ran hands nothing back.
  if (!thread->start()) sessionThreadEnded();
}

void ControlHelper::finishSessionThreads() {
  LiveSessionThreads &live = liveSessionThreads();
  if (!QCoreApplication::instance() || !MainThread::isCurrent()) {
    std::unique_lock<std::mutex> lock(live.mutex);
    live.ended.wait(lock, [&] { return live.count == 0; });
    return;
  }
  // Each thread's last call comes through the main thread's queue, whose
  // wake-up ends the wait for events.
  MainThread::attach();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(live.mutex);
      if (live.count == 0) return;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

bool ControlHelper::sessionThreadsRunning() {
  LiveSessionThreads &live = liveSessionThreads();
  std::lock_guard<std::mutex> lock(live.mutex);
  return live.count > 0;
}

void ControlHelper::login() {
  startSessionThread([](ControlHelper &session) { session.loginThread(); });
}

void ControlHelper::logout() {
  setlogoutstatus();
  startSessionThread([](ControlHelper &session) { session.stop(); });
}

void ControlHelper::letGo(std::shared_ptr<ControlHelper> session) {
  // Another holder lets go last, or a logout already runs (or ran).
  if (!session || session.use_count() > 1 || session->isLogouting) return;
  // Nobody else holds it: no login thread writes the handles meanwhile.
  if (!session->isRunning && !session->m_hRoSDK && !session->m_hRoSDKPlayback) return;
  // Nobody hears from it any more: a report it posted to the main thread
  // before the logout below ends (a preset list) finds no listener, whose
  // screen may have gone.
  session->serverManagerDelegate.clear();
  session->presetDelegate.clear();
  session->loadingDelegate.clear();
  session->setlogoutstatus();
  session->startSessionThread([](ControlHelper &self) {
    self.stop();
    // What a session that never ran holds (stop releases only a running one).
    self.releaseLogin();
  });
}

void ControlHelper::letGoOnMain(std::shared_ptr<ControlHelper> session, std::function<void()> then) {
  if (!session && !then) return;
  auto last = [session = std::move(session), then = std::move(then)]() mutable {
    letGo(std::move(session));
    if (then) then();
  };
  if (MainThread::isCurrent())
    last();
  else
    MainThread::post(std::move(last));
}

void ControlHelper::letGoOnMain(std::vector<std::shared_ptr<ControlHelper>> sessions) {
  if (sessions.empty()) return;
  auto last = [sessions = std::move(sessions)]() mutable {
    for (auto &session : sessions) letGo(std::move(session));
  };
  if (MainThread::isCurrent())
    last();
  else
    MainThread::post(std::move(last));
}

void ControlHelper::cancelLogin() {
  if (loginCancelled_.exchange(true)) return;
  // By the variables the logins run into: the login thread writes them.
  RoSDK_CancelLogin(&m_hRoSDK, 1);
  RoSDK_CancelLogin(&m_hRoSDKPlayback, 1);
}

void ControlHelper::endCancelledLogin() {
  releaseLogin();
  MainThread::invokeAndWait([this] { LoginFail(); });
}

void ControlHelper::setlogoutstatus() {
  // Not under m_Condition: workers hold it across server round trips, and
  // the main thread starts logouts. The logout thread itself takes it, so
  // it still waits for a step under way; a wait on it hears of the flag.
  isLogouting = true;
  m_Condition.notifyAll();
}

QString ControlHelper::getUserName() const {
  if (!serverInfo) return QString();
  return serverInfo->connectionType == 1 ? serverInfo->userName_P2P : serverInfo->userName;
}

std::array<ControlHelper::LoginRoutine, 3> ControlHelper::loginRoutineOrder(int32_t storedType) {
  // A Borea site is opened through the multi-site routine first: a Borea
  // server answers it and is stored as a multi-site server from then on.
  if (isSiteType(storedType)) return {LoginRoutine::Aurelin, LoginRoutine::Kelvandor, LoginRoutine::Borea};
  return {LoginRoutine::Kelvandor, LoginRoutine::Aurelin, LoginRoutine::Borea};
}

bool ControlHelper::loginByAllKindOfServer() {
  if (!serverInfo) return false;
  for (LoginRoutine routine : loginRoutineOrder(serverInfo->serverType)) {
    if (loginCancelled_) return false;
    bool done = false;
    switch (routine) {
      case LoginRoutine::Kelvandor:
        done = loginKelvandor();
        break;
      case LoginRoutine::Aurelin:
        done = loginAurelin();
        break;
      case LoginRoutine::Borea:
        done = loginBorea();
        break;
    }
    if (done) return true;
  }
  return false;
}

void ControlHelper::unregisterEvents() {
  if (!m_hEventSession) return;
  if (m_hEventSession->type == RoSDK_TYPE_SITE_EXT)
    RoSDK_UnregisterSiteEventCallback(m_hEventSession);
  else
    RoSDK_UnregisterEventCallback(m_hEventSession);
  m_hEventSession = nullptr;
}

int32_t ControlHelper::registerEvents(bool siteEvents) {
  unregisterEvents();
  if (siteEvents)
    return RoSDK_RegisterSiteEventCallback(m_hRoSDK, &m_hEventSession, &ControlHelper::onServerEventExt, this);
  return RoSDK_RegisterEventCallback(m_hRoSDK, &m_hEventSession, &ControlHelper::onServerEvent, this);
}

int32_t ControlHelper::listCamerasAndRegisterEvents() {
  ST_Rp_DeviceList fresh;
  const int32_t code = RoSDK_GetCameraList(m_hRoSDK, &fresh);
  publishDeviceList(std::move(fresh), false);
  return code | registerEvents(false);
}

void ControlHelper::finishSiteLogin(const char *idPrefix, int32_t serverType) {
  m_hRoSDKPlayback = m_hRoSDK;
  if (!m_hPBPlayer) {
    RoSDKHandle *player = nullptr;
    RoSDK_OpenPlayback(m_hRoSDKPlayback, &player);
    m_hPBPlayer = player;
  }
  playbackEnable = true;
  if (serverInfo->serverID.isEmpty())
    serverInfo->serverID =
        QString("%1_%2_%3_%4").arg(idPrefix, serverInfo->serverIP, serverInfo->serverPort, serverInfo->userName);
  learnServerType(serverType);
  saveServerInfo();
}

void ControlHelper::learnServerType(int32_t serverType) {
  std::lock_guard<std::mutex> lock(m_eventLock);
  serverInfo->serverType = serverType;
}

void ControlHelper::releaseLogin() {
  unregisterEvents();
  // Talk capture and the preset reader may hold the handle: they finish
  // their call before it goes.
  std::lock_guard<std::shared_mutex> handleLock(m_handleLock);
  freePresetLists();
  // The record lists of the last playback check, which a session ended
  // without a stop still holds.
  if (m_hRoSDKPlayback) {
    rosdk::RoSDK_FreeRecordFiles(m_hRoSDKPlayback, &m_recordLogListList);
    rosdk::RoSDK_FreeRecordLogs(m_hRoSDKPlayback, &m_scheduleLogListList);
  }
  // Without a login there is nothing held, and the lists of a placeholder
  // camera set stay.
  if (m_hRoSDK) releaseHeldLists();
  // On sites the contexts are the session handle itself.
  if (m_hPBPlayer && m_hPBPlayer != m_hRoSDK && m_hPBPlayer != m_hRoSDKPlayback) RoSDK_ClosePlayback(m_hPBPlayer);
  if (m_hLVPlayer && m_hLVPlayer != m_hRoSDK) RoSDK_CloseLiveView(m_hLVPlayer);
  if (m_hRoSDKPlayback && m_hRoSDKPlayback != m_hRoSDK) RoSDK_Logout(m_hRoSDKPlayback);
  if (m_hRoSDK) RoSDK_Logout(m_hRoSDK);
  m_hPBPlayer = nullptr;
  m_hLVPlayer = nullptr;
  m_hRoSDKPlayback = nullptr;
  m_hRoSDK = nullptr;
}

bool ControlHelper::loginKelvandor() {
  if (!serverInfo) return false;
  int32_t code = authenticate(RoSDK_TYPE_ROSP);
  // A recorder's login runs to its own end: a cancel meanwhile asks for
  // nothing more.
  if (m_hRoSDK && !loginCancelled_) {
    code |= RoSDK_GetStreamProfiles(m_hRoSDK);
    code |= RoSDK_QueryIODevices(m_hRoSDK);
    code |= listCamerasAndRegisterEvents();
  }
  if (code != RoSDK_OK || !m_hRoSDK || loginCancelled_) {
    releaseLogin();
    return false;
  }

  ST_Rp_ServerInfo record{};
  ST_Rp_ServerInfo *recordPointer = &record;
  if (RoSDK_GetServerInfo(m_hRoSDK, &recordPointer) == RoSDK_OK) {
    const std::wstring type = record.serverType ? record.serverType : L"";
    const bool compact = std::any_of(std::begin(kCompactRecorderTypes), std::end(kCompactRecorderTypes),
                                     [&](const wchar_t *name) { return type == name; });
    learnServerType(compact ? kServerCompact : kServerConsole);
    wchar_t *identification = nullptr;
    if (RoSDK_GetServerId(m_hRoSDK, &identification) == RoSDK_OK && identification) {
      serverInfo->serverID = QString::fromWCharArray(identification);
      RoSDK_FreeServerId(m_hRoSDK, identification);
    }
    saveServerInfo();
  } else {
    learnServerType(kServerConsole);
    if (serverInfo->serverID.isEmpty()) {
      serverInfo->serverID =
          serverInfo->connectionType == 1
              ? QString("KVF_%1_%2").arg(serverInfo->serverID_P2P, serverInfo->userName_P2P)
              : QString("KVF_%1_%2_%3").arg(serverInfo->serverIP, serverInfo->serverPort, serverInfo->userName);
    }
  }
  RoSDK_FreeServerInfo(m_hRoSDK, &recordPointer);
  return true;
}

bool ControlHelper::loginBorea() {
  if (!serverInfo) return false;
  const ServerInfo &site = *serverInfo;
  int32_t code = RoSDK_OK;
  if (!m_hRoSDK)
    code = RoSDK_Login(&m_hRoSDK, RoSDK_TYPE_SITE, site.userName.toStdWString(), site.userPassword.toStdWString(),
                       site.serverIP.toStdWString(), portOf(site));
  if (m_hRoSDK) {
    code |= listCamerasAndRegisterEvents();
  }
  if (code != RoSDK_OK || !m_hRoSDK) {
    releaseLogin();
    return false;
  }
  m_pbDeviceList = lists()->m_stDeviceList;
  finishSiteLogin("Borea", kServerBorea);
  return true;
}

bool ControlHelper::loginAurelin() {
  if (!serverInfo) return false;
  int32_t code = authenticate(RoSDK_TYPE_SITE_EXT);
  if (m_hRoSDK) {
    // The list replaced may still be read on an event thread: the values
    // that point into it hold it, and the last of them frees it.
    const std::shared_ptr<ST_Rp_ServerList> fresh = newServerList();
    RoSDK_GetServerList(m_hRoSDK, fresh.get());
    std::vector<ST_Rp_Server> servers;
    if (fresh->items && fresh->size > 0) servers.assign(fresh->items, fresh->items + fresh->size);
    updateLists([&](DeviceLists &lists) {
      lists.m_vecServerList = std::move(servers);
      lists.serverList = fresh;
    });
    code |= registerEvents(true);
  }
  if (code != RoSDK_OK || !m_hRoSDK) {
    releaseLogin();
    return false;
  }
  finishSiteLogin("Aurelin", kServerAurelin);
  return true;
}

int32_t ControlHelper::authenticate(uint8_t handleType) {
  if (m_hRoSDK) return RoSDK_OK;
  const ServerInfo &site = *serverInfo;
  return RoSDK_LoginOnly(&m_hRoSDK, handleType, site.userName.toStdWString().c_str(),
                         site.userPassword.toStdWString().c_str(), site.serverIP.toStdWString().c_str(), portOf(site));
}

int32_t ControlHelper::openLiveViewContext() {
  int32_t code = RoSDK_OK;
  if (!m_hLVPlayer) code = RoSDK_OpenLiveView(m_hRoSDK, &m_hLVPlayer);
  // Live audio stays off until a screen turns it on.
  if (m_hRoSDK && m_hLVPlayer) code |= RoSDK_DisableLiveAudio(m_hLVPlayer);
  return code;
}

void ControlHelper::loginThread() {
  if (!loginByAllKindOfServer()) {
    MainThread::invokeAndWait([this] { LoginFail(); });
    return;
  }
  if (loginCancelled_) {
    endCancelledLogin();
    return;
  }
  int32_t code = RoSDK_OK;
  if (m_hRoSDK) code = openLiveViewContext();
  if (code != RoSDK_OK) {
    // The server holds a session for us that nobody would end otherwise.
    releaseLogin();
    MainThread::invokeAndWait([this] { LoginFail(); });
    return;
  }
  // A multi-site session builds its camera list per recording server later.
  if (serverInfo->serverType != kServerAurelin) {
    update_CameraDeviceAndSensorProfileProfileInfo();
    update_IODeviceInfo();
  }
  if (loginCancelled_) {
    endCancelledLogin();
    return;
  }
  pnRegisterBeforeLoginReport();
  // Cancelled while the recorder took the registration (the client quit):
  // the session logs out here.
  if (loginCancelled_) {
    endCancelledLogin();
    return;
  }
  MainThread::invokeAndWait([this] { LoginSucs(); });
}

void ControlHelper::LoginSucs() {
  {
    std::lock_guard<Condition> lock(m_Condition);
    isRunning = true;
  }
  if (!isRecorderType(serverInfo->serverType))
    serverInfo->serverPushNotificationEnable = 0;
  else if (serverInfo->serverPushNotificationEnable == 1 && !pushRegisteredAtLogin_.exchange(false))
    pnRegisterToServer();
  const int32_t count = cameraCount;
  // Nobody listens (its owner let go while the login ran): it logs out off
  // the main thread, which this runs on.
  if (!serverManagerDelegate.call([&](ControlHelperLoginDelegate &d) { d.controlHelperConnectToServer(*this, count); }))
    logout();
}

void ControlHelper::LoginFail() {
  {
    std::lock_guard<Condition> lock(m_Condition);
    isRunning = false;
  }
  serverManagerDelegate.call([&](ControlHelperLoginDelegate &d) { d.controlHelperCantConnectToServer(*this); });
}

void ControlHelper::onServerEvent(const ST_Rp_Event *event, void *user) {
  auto *session = static_cast<ControlHelper *>(user);
  if (!event || !session) return;
  if (event->eventID == kTalkReservedEvent) {
    session->handelReservedTalk(*event);
    return;
  }
  if (!listed(kPassedEvents, event->eventID)) return;
  int32_t type = kServerUnknown;
  {
    std::lock_guard<std::mutex> lock(session->m_eventLock);
    session->m_event = withoutTexts(*event);
    if (session->serverInfo) type = session->serverInfo->serverType;
  }
  if (session->isLogouting) return;
  if (event->eventID == kDevicesChangedEvent && (type == kServerCompact || type == kServerCompactOther)) {
    session->reloadAllDevices();
    return;
  }
  session->serverManagerDelegate.call(
      [&](ControlHelperLoginDelegate &d) { d.controlHelperEventHandleFromServer(*session, *event); });
}

void ControlHelper::onServerEventExt(const ST_Rp_Event_Ext *event, void *user) {
  auto *session = static_cast<ControlHelper *>(user);
  if (!event || !session) return;
  if (!listed(kPassedSiteEvents, event->eventID)) return;
  {
    std::lock_guard<std::mutex> lock(session->m_eventLock);
    session->m_event_ext = withoutTexts(*event);
  }
  if (session->isLogouting) return;
  session->serverManagerDelegate.call(
      [&](ControlHelperLoginDelegate &d) { d.controlHelperEventHandleFromServer(*session, *event); });
}

}  // namespace sb
