#include <mutex>

#include "Classes/Bridge/ControlHelper.h"
#include "sysutils/Log.h"

namespace sb {

namespace {

// 3 when the camera offers its original profile, else 2; a failed read counts as 2.
template <class Profiles>
int32_t maxProfileOf(int32_t result, const Profiles &begin, const Profiles &end) {
  if (result != rosdk::RoSDK_OK) return 2;
  for (auto it = begin; it != end; ++it)
    if (it->profile == rosdk::RoSDK_PROFILE_ORIGINAL) return 3;
  return 2;
}

// One bit per profile kind the camera offers; 0 for a failed read.
template <class Profiles>
uint32_t profileKindsOf(int32_t result, const Profiles &begin, const Profiles &end) {
  if (result != rosdk::RoSDK_OK) return 0;
  uint32_t kinds = 0;
  for (auto it = begin; it != end; ++it)
    if (it->profile >= rosdk::RoSDK_PROFILE_NORMAL && it->profile <= rosdk::RoSDK_PROFILE_MINIMUM)
      kinds |= 1u << it->profile;
  return kinds;
}

// Cancels the watchdog and waits for its last pass, so no pass runs on a
// helper that is about to go.
void endWatchdog(std::shared_ptr<Thread> &watchdog) {
  if (watchdog) watchdog->cancelAndJoin();
}

// A helper for the session's camera at `index`, reporting to the session,
// with no profile chosen and nothing wanted.
std::shared_ptr<CameraHelper> newCameraHelper(ControlHelper &session, int32_t index) {
  auto helper = std::make_shared<CameraHelper>();
  helper->setServerInfo(session.serverInfo);
  helper->setCtrlHelperDelegate(&session);
  helper->setEProfileType(-1);
  helper->setCameraIndex(index);
  helper->setLvPlayer(session.m_hLVPlayer);
  return helper;
}

}  // namespace

void ControlHelper::connectToCam(int32_t index, int32_t /*eLayout*/) {
  const std::shared_ptr<const DeviceLists> current = lists();
  if (cameraHelpers().empty()) {
    const int32_t type = serverInfo ? serverInfo->serverType : 0;
    const int32_t count = cameraCount.load();
    std::vector<std::shared_ptr<CameraHelper>> helpers;
    for (int32_t i = 0; i < count; ++i) {
      auto helper = newCameraHelper(*this, i);
      if (type == kServerAurelin) {
        if (static_cast<size_t>(i) < current->m_vecExtCheckedDevice.size()) {
          const rosdk::ST_Rp_SubDevice_Ext &device = current->m_vecExtCheckedDevice[static_cast<size_t>(i)];
          helper->setRpDeviceExt(device);
          helper->setPbRpDeviceExt(device);
          rosdk::ST_Rp_StreamProfile_CS_List profiles{};
          const int32_t result =
              rosdk::RoSDK_GetCameraProfilesById(m_hRoSDK, device.ID.centralID, device.ID.localID, &profiles);
          const rosdk::ST_Rp_StreamProfile_CS *items = profiles.items ? profiles.items : nullptr;
          helper->setEMaxProfile(maxProfileOf(result, items, items ? items + profiles.size : items));
          helper->setProfileKinds(profileKindsOf(result, items, items ? items + profiles.size : items));
          rosdk::RoSDK_FreeCameraProfiles(m_hRoSDK, &profiles);
        }
        helper->setPbPlayer(m_hPBPlayer);
      } else if (static_cast<size_t>(i) < current->m_vecCheckedDevice.size()) {
        const rosdk::ST_Rp_Device &device = current->m_vecCheckedDevice[static_cast<size_t>(i)];
        helper->setRpDevice(device);
        std::vector<rosdk::ST_Rp_StreamProfile> profiles;
        const int32_t result =
            device.SensorDevices.empty()
                ? static_cast<int32_t>(rosdk::RoSDK_EFAIL)
                : rosdk::RoSDK_GetCameraProfiles(m_hRoSDK, cameraKey(device.SensorDevices.front().ID), &profiles);
        helper->setEMaxProfile(maxProfileOf(result, profiles.cbegin(), profiles.cend()));
        // A recorder serves the kinds its own way: only sites fall back.
        if (type == kServerBorea) helper->setProfileKinds(profileKindsOf(result, profiles.cbegin(), profiles.cend()));
        if (type == kServerBorea) {
          helper->setPbPlayer(m_hPBPlayer);
          helper->setPbRpDevice(device);
        }
      }
      helpers.push_back(std::move(helper));
    }
    // Published before the watchdogs start.
    setCameraHelpers(std::move(helpers));
    if (!m_checkConnectionThread->isExecuting()) m_checkConnectionThread->start();
    if (!m_checkPlaybackConnectionThread->isExecuting()) m_checkPlaybackConnectionThread->start();
  }
  const std::shared_ptr<CameraHelper> helper = cameraHelperAt(index);
  if (!helper) return;
  helper->initValue();
  helper->setEProfileType(0);
  // A camera that offers no profile to stream opens only in the full view.
  if (static_cast<size_t>(index) < current->m_vecCamSupportSecondProfile.size() &&
      current->m_vecCamSupportSecondProfile[static_cast<size_t>(index)])
    helper->liveViewConnect();
}

void ControlHelper::connectToAllCam() {
  if (!cameraHelpers().empty()) return;
  const int32_t type = serverInfo ? serverInfo->serverType : 0;
  const int32_t count = cameraCount.load();
  const std::shared_ptr<const DeviceLists> current = lists();
  const auto &cameras = current->m_vecCheckedDevice;
  const auto &sensors = current->m_vecExtCheckedDevice;
  std::vector<std::shared_ptr<CameraHelper>> helpers;
  for (int32_t i = 0; i < count; ++i) {
    auto helper = newCameraHelper(*this, i);
    if (static_cast<size_t>(i) < cameras.size()) {
      helper->setRpDevice(cameras[static_cast<size_t>(i)]);
      if (type == kServerBorea) {
        helper->setPbPlayer(m_hPBPlayer);
        helper->setPbRpDevice(cameras[static_cast<size_t>(i)]);
      }
    }
    if (type == kServerAurelin) {
      helper->setPbPlayer(m_hPBPlayer);
      if (static_cast<size_t>(i) < sensors.size()) helper->setPbRpDeviceExt(sensors[static_cast<size_t>(i)]);
    }
    helpers.push_back(std::move(helper));
  }
  setCameraHelpers(std::move(helpers));
  disconnectAllPlaybackConnection();
  disconnectAllCam();
  if (!m_checkConnectionThread->isExecuting()) m_checkConnectionThread->start();
  if (!m_checkPlaybackConnectionThread->isExecuting()) m_checkPlaybackConnectionThread->start();
}

void ControlHelper::connectToCamWithHighResolution(int32_t index) {
  const std::shared_ptr<CameraHelper> helper = cameraHelperAt(index);
  if (!helper) return;
  helper->initValue();
  const std::shared_ptr<const DeviceLists> current = lists();
  const bool second = static_cast<size_t>(index) < current->m_vecCamSupportSecondProfile.size() &&
                      current->m_vecCamSupportSecondProfile[static_cast<size_t>(index)];
  helper->setEProfileType(second ? 1 : 3);
  helper->liveViewConnect();
}

void ControlHelper::setProfileTypeWithCam(int32_t index, int32_t profiletype) {
  if (const std::shared_ptr<CameraHelper> helper = cameraHelperAt(index)) helper->setEProfileType(profiletype);
}

int32_t ControlHelper::getProfileTypeWithCam(int32_t index) {
  const std::shared_ptr<CameraHelper> helper = cameraHelperAt(index);
  return helper ? helper->eProfileType() : 0;
}

int32_t ControlHelper::getConnectProfileTypeWithCam(int32_t index) {
  const std::shared_ptr<CameraHelper> helper = cameraHelperAt(index);
  return helper ? helper->getConnectProfile() : 0;
}

bool ControlHelper::getLiveViewConnection(int32_t index) {
  const std::shared_ptr<CameraHelper> helper = cameraHelperAt(index);
  return helper && helper->isLiveViewConnectionCreated();
}

bool ControlHelper::isCamStreaming(int32_t index) { return cameraHelperAt(index) != nullptr; }

void ControlHelper::disconnectAllCam() {
  for (const auto &helper : cameraHelpers())
    if (helper) helper->liveViewDisconnect();
}

void ControlHelper::stopconnectToCam() {
  // The watchdogs' pass under way may be opening a stream at the recorder:
  // they are cancelled, and their end and the cameras' stops are waited for
  // on a session thread, so that leaving the grid never waits for the
  // recorder. New watchdogs serve the cameras connected next.
  std::shared_ptr<Thread> live = std::move(m_checkConnectionThread);
  std::shared_ptr<Thread> playback = std::move(m_checkPlaybackConnectionThread);
  live->cancel();
  playback->cancel();
  m_checkConnectionThread = Thread::create([this](Thread &self) { checkConnection(self); });
  m_checkPlaybackConnectionThread = Thread::create([this](Thread &self) { checkPbConnection(self); });
  stopStream();
  std::vector<std::shared_ptr<CameraHelper>> cameras = cameraHelpers();
  setCameraHelpers({});
  startSessionThread([live, playback, cameras](ControlHelper &) {
    live->cancelAndJoin();
    playback->cancelAndJoin();
    for (const auto &helper : cameras) {
      if (!helper) continue;
      helper->liveViewStopConnection();
      helper->playbackStopConnection();
    }
  });
}

void ControlHelper::setCameraHelpers(std::vector<std::shared_ptr<CameraHelper>> helpers) {
  {
    std::lock_guard<std::mutex> lock(m_cameraHelpersLock);
    cameraHelperArray.swap(helpers);
  }
  // `helpers` now holds the list replaced: the helpers no one else holds end here.
}

std::vector<std::shared_ptr<CameraHelper>> ControlHelper::cameraHelpers() const {
  std::lock_guard<std::mutex> lock(m_cameraHelpersLock);
  return cameraHelperArray;
}

void ControlHelper::stop() {
  std::unique_lock<Condition> lock(m_Condition);
  // Also when not running: the helpers go below, and a watchdog pass must
  // not walk them meanwhile.
  endWatchdog(m_checkConnectionThread);
  endWatchdog(m_checkPlaybackConnectionThread);
  if (isRunning.exchange(false)) {
    stopStream();
    for (const auto &helper : cameraHelpers()) {
      if (!helper) continue;
      helper->liveViewStopConnection();
      helper->playbackStopConnection();
    }
    if (m_hEventSession) {
      rosdk::RoSDK_UnregisterSiteEventCallback(m_hEventSession);
      m_hEventSession = nullptr;
    }
    // Talk capture and the preset reader finish their call on the handle
    // before it goes.
    std::lock_guard<std::shared_mutex> handleLock(m_handleLock);
    freePresetLists();
    rosdk::RoSDK_FreeRecordFiles(m_hRoSDKPlayback, &m_recordLogListList);
    rosdk::RoSDK_FreeRecordLogs(m_hRoSDKPlayback, &m_scheduleLogListList);
    // The multi-site lists are let go with the session; values readers
    // still hold free theirs when they let go.
    releaseHeldLists();
    if (m_hPBPlayer) {
      rosdk::RoSDK_ClosePlayback(m_hPBPlayer);
      m_hPBPlayer = nullptr;
    }
    if (m_hRoSDKPlayback) {
      const int32_t type = serverInfo ? serverInfo->serverType : 0;
      // On sites the playback session is the main session, logged out below.
      if (type == kServerConsole || type == 2 || type == 4) rosdk::RoSDK_Logout(m_hRoSDKPlayback);
      m_hRoSDKPlayback = nullptr;
    }
    if (m_hLVPlayer) {
      rosdk::RoSDK_CloseLiveView(m_hLVPlayer);
      m_hLVPlayer = nullptr;
    }
    if (m_hRoSDK) {
      rosdk::RoSDK_Logout(m_hRoSDK);
      m_hRoSDK = nullptr;
    }
  } else {
    SysUtils::logMsg("CtrlHelper is not running!\n");
  }
  setCameraHelpers({});
  presetIdArray.clear();
  presetNameArray.clear();
  serverManagerDelegate.clear();
  presetDelegate.clear();
  loadingDelegate.clear();
  updateLists([](DeviceLists &lists) {
    lists.m_vecDIOMasterDevice.clear();
    lists.m_vecDIDevice.clear();
    lists.m_vecDODevice.clear();
    lists.m_vecExtDIDevice.clear();
    lists.m_vecExtDODevice.clear();
    lists.m_vecDIStatus.clear();
    lists.m_vecDOStatus.clear();
  });
}

void ControlHelper::stopStream() {
  disconnectAllCam();
  disconnectAllPlaybackConnection();
}

void ControlHelper::checkConnection(Thread &self) {
  while (self.sleepFor(services_.settings.liveCheckPeriod)) {
    // A copy: a watchdog left to end on its own outlives the list's change.
    for (const auto &helper : cameraHelpers()) {
      if (helper) helper->checkLiveViewConnection();
      if (self.isCancelled()) return;
    }
  }
}

void ControlHelper::reloadAllDevices() {
  const int32_t type = serverInfo ? serverInfo->serverType : 0;
  if (type != 2 && type != 4) return;
  // Read outside the lists' locks: the I/O screens go on polling the lists
  // they hold until the new device list and its I/O lists replace them at once.
  rosdk::ST_Rp_DeviceList fresh;
  // A failed read keeps the lists the screens show.
  if (rosdk::RoSDK_GetCameraList(m_hRoSDK, &fresh) != rosdk::RoSDK_OK) return;
  publishDeviceList(std::move(fresh), true);
}

void ControlHelper::saveServerInfo() {
  serverManagerDelegate.call([&](ControlHelperLoginDelegate &d) { d.controlHelperSave(*this); });
}

void ControlHelper::cameraHelperDidRefreshImage(int32_t index, const RgbImage &image) {
  if (index < 0 || index >= cameraCount.load() || image.isNull()) return;
  serverManagerDelegate.call(
      [&](ControlHelperLoginDelegate &d) { d.controlHelperDidRefreshImages(*this, index, image); });
}

void ControlHelper::cameraHelperDidRefreshImage(int32_t index, const QByteArray &raw, int32_t /*length*/, int32_t width,
                                                int32_t height, VideoColour colour) {
  if (index < 0 || index >= cameraCount.load() || raw.isEmpty()) return;
  serverManagerDelegate.call([&](ControlHelperLoginDelegate &d) {
    d.controlHelperDidRefreshImagesBuf(*this, index, raw, width, height, colour);
  });
}

void ControlHelper::cameraHelperDidRefreshAudio(int32_t index, const AudioData &audio) {
  const std::shared_ptr<CameraHelper> helper = cameraHelperAt(index);
  if (!helper) return;
  if (helper->isPlaybackConnectionCreated()) {
    const int32_t type = serverInfo ? serverInfo->serverType : 0;
    if (!playbackAudioEnable.load()) return;
    // Paused or stepping playback keeps quiet on the servers that still send audio then.
    if (type != kServerAurelin && playbackGetState() != 2) return;
  }
  serverManagerDelegate.call(
      [&](ControlHelperLoginDelegate &d) { d.controlHelperDidRefreshAudio(*this, index, audio); });
}

void ControlHelper::cameraHelperErrorHandle(int32_t index, int32_t error) {
  if (isLogouting.load()) return;
  switch (error) {
    case rosdk::RoSDK_STREAM_UNSUPPORTED:
      serverManagerDelegate.call([](ControlHelperLoginDelegate &d) { d.controlHelperDidUnsupportedFormat(); });
      break;
    case rosdk::RoSDK_STREAM_PLAYBACK_LOST: {
      const std::shared_ptr<CameraHelper> helper = cameraHelperAt(index);
      if (!helper || !helper->isPlaybackConnectionCreated()) break;
      playbackEnable.store(false);
      disconnectAllPlaybackConnection();
      serverManagerDelegate.call(
          [&](ControlHelperLoginDelegate &d) { d.controlHelperDidPlaybackDisconnection(*this); });
      break;
    }
    case rosdk::RoSDK_STREAM_LIVE_LOST:
      serverManagerDelegate.call(
          [&](ControlHelperLoginDelegate &d) { d.controlHelperDidCameraSessionLost(*this, index); });
      break;
    default:
      break;
  }
}

void ControlHelper::cameraHelperPlaybackFeedbackHandle(int32_t index) {
  if (isLogouting.load()) return;
  const std::shared_ptr<CameraHelper> helper = cameraHelperAt(index);
  if (!helper || !helper->isPlaybackConnectionCreated()) return;
  serverManagerDelegate.call(
      [&](ControlHelperLoginDelegate &d) { d.controlHelperDidPbNextPreviosFrameSuccess(*this); });
}

}  // namespace sb
