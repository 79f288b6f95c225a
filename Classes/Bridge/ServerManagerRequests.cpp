/*
 * Turns requests made by channel number, or by an index into the digital input and output name
 * lists, into calls on the ControlHelper session of one server. A channel is split into a server
 * index and a camera index within that server; requests that concern one camera need both, while
 * most playback controls need only the session. The session is held by a shared pointer for the
 * length of the call. The name lists and their counts are rebuilt on request and replaced under
 * ioMutex_, so an index stands for a device only relative to the list built last. Talk is handed
 * to talk_, which orders the switches itself.
 */
#include "Classes/Bridge/ServerManager.h"

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Utility/StringConversion.h"

namespace sb {

// Splits a channel into a session and a camera index. camIndex is written on every path, even when
// false is returned, so callers may pass it uninitialised but must not use it as an index after a
// failure.
bool ServerManager::cameraOf(int32_t chIndex, std::shared_ptr<ControlHelper> &session, int32_t &camIndex) {
  const int32_t server = getIndexOfServerByChannel(chIndex);
  camIndex = getIndexOfCameraByChannel(chIndex);
  // Either lookup may answer with a negative number; leaving here keeps the caller's session
  // pointer untouched.
  if (server < 0 || camIndex < 0) return false;
  session = sessionAt(server);
  return session != nullptr;
}

// The stricter form of cameraOf, for requests that make sense only on a working connection. The
// returned pointer keeps the session object alive, not its connection: the session may stop or
// lose its server right after the check.
std::shared_ptr<ControlHelper> ServerManager::liveSessionOf(int32_t chIndex, int32_t &camIndex) {
  std::shared_ptr<ControlHelper> session;
  if (!cameraOf(chIndex, session, camIndex)) return nullptr;
  if (!session->isRunning || session->isServerDisconnected) return nullptr;
  return session;
}

void ServerManager::connectToCam(int32_t chIndex, int32_t layout) {
  int32_t c;
  // c has no value until liveSessionOf has run; it is read only when a session came back, which
  // implies a camera index of 0 or more.
  if (auto s = liveSessionOf(chIndex, c)) s->connectToCam(c, layout);
}
void ServerManager::connectToCamWithHighResolution(int32_t chIndex) {
  int32_t c;
  if (auto s = liveSessionOf(chIndex, c)) s->connectToCamWithHighResolution(c);
}
void ServerManager::updateAudioAndPtzDeviceByChIndex(int32_t chIndex) {
  int32_t c;
  if (auto s = liveSessionOf(chIndex, c)) s->update_AudioAndPtzDeviceInfoOnCam(c);
}
void ServerManager::stopconnectToCam() {
  // Unlike the calls for one channel above, this one does not filter by isRunning or
  // isServerDisconnected, so sessions that have lost their server are told as well.
  for (const auto &s : sessions()) s->stopconnectToCam();
}
void ServerManager::disconnectAllCam() {
  for (const auto &s : sessions()) s->disconnectAllCam();
}
void ServerManager::disconnectAllPlaybackConnection() {
  for (const auto &s : sessions()) s->disconnectAllPlaybackConnection();
}
void ServerManager::reloadAllDevices() {
  for (const auto &s : sessions()) s->reloadAllDevices();
}
bool ServerManager::isCamStreaming(int32_t chIndex) {
  std::shared_ptr<ControlHelper> s;
  int32_t c;
  if (!cameraOf(chIndex, s, c)) return false;
  // A session that is not running answers true without the camera being asked, so true alone does
  // not prove that pictures arrive. A channel that resolves to no camera has already answered
  // false.
  return !s->isRunning || s->isCamStreaming(c);
}
bool ServerManager::getLiveViewConnection(int32_t chIndex) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) { return s.getLiveViewConnection(c); });
}
bool ServerManager::getPlaybackConnection(int32_t chIndex) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) { return s.getPlaybackConnection(c); });
}
bool ServerManager::isSupportSecondProfile(int32_t chIndex) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) {
    // One snapshot serves both the size check and the read, so the two cannot see different lists.
    // A camera index past the end means no second profile: with 4 entries, camera 3 is looked up
    // and camera 4 gives false.
    const std::shared_ptr<const DeviceLists> lists = s.lists();
    return static_cast<size_t>(c) < lists->m_vecCamSupportSecondProfile.size() &&
           lists->m_vecCamSupportSecondProfile[static_cast<size_t>(c)];
  });
}
bool ServerManager::isSupportSecondStreamByChIndex(int32_t chIndex) { return isSupportSecondProfile(chIndex); }
int32_t ServerManager::getConnectProfileTypeWithChIndex(int32_t chIndex) {
  std::shared_ptr<ControlHelper> s;
  int32_t c;
  return cameraOf(chIndex, s, c) ? s->getConnectProfileTypeWithCam(c) : 0;
}
void ServerManager::setConnectProfileTypeWithChIndex(int32_t chIndex, int32_t profiletype) {
  onCamera(chIndex, [&](ControlHelper &s, int32_t c) { s.setProfileTypeWithCam(c, profiletype); });
}
bool ServerManager::getDOState(int32_t doIndex, int32_t chIndex) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) { return s.queryDOStateOnCam(c, doIndex); });
}
bool ServerManager::getDIState(int32_t diIndex, int32_t chIndex) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) { return s.queryDIStateOnCam(c, diIndex); });
}
void ServerManager::setDOState(int32_t doIndex, int32_t chIndex, bool state) {
  onCamera(chIndex, [&](ControlHelper &s, int32_t c) { s.forceOutPutOnCam(c, doIndex, state); });
}
bool ServerManager::getDOPrivilege(int32_t doIndex, int32_t chIndex) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) { return s.getDOPrivilegeOnCam(c, doIndex); });
}
bool ServerManager::isSupportPTZ(int32_t chIndex) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) { return s.getPTZCapOnCam(c); });
}
void ServerManager::getPresetByChIndex(int32_t chIndex) {
  onCamera(chIndex, [&](ControlHelper &s, int32_t c) { s.getPresetToCam(c); });
}
// The flag belongs to the session, not to the camera, so two channels of the same server get the
// same answer.
bool ServerManager::isGetPresetByChIndex(int32_t chIndex) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  return s && s->isGetPresent;
}
QStringList ServerManager::getPresetNameArrayByChIndex(int32_t chIndex) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  // An empty list can mean three things: no session, presets not fetched yet, or a fetch that
  // brought no names. isGetPresetByChIndex tells the last case from the first two.
  return s && s->isGetPresent ? s->presetNameArray : QStringList();
}
void ServerManager::setPTZByChIndex(int32_t chIndex, const QString &withDirection) {
  onCamera(chIndex, [&](ControlHelper &s, int32_t c) { s.setPTZOnCamera(c, withDirection); });
}
void ServerManager::gotoPTZPresetByChIndex(int32_t chIndex, int32_t withIdx) {
  onCamera(chIndex, [&](ControlHelper &s, int32_t c) { s.gotoPTZPreset(c, withIdx); });
}
// Sets the delegate on the session and notes the pair, so that forgetPresetDelegate can later find
// each session the delegate was given to. A null delegate changes the session only: pairs noted
// earlier stay in the list until they are forgotten or found expired.
void ServerManager::setPresetDelegateByChIndex(int32_t chIndex, ControlHelperPresetDelegate *delegate) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  if (!s) return;
  s->presetDelegate.set(delegate);
  if (!delegate) return;
  std::lock_guard<std::mutex> lock(presetMutex_);
  presetListeners_.emplace_back(delegate, s);
}
// Must be called before a delegate is destroyed, since sessions hold it as a raw pointer. With the
// pairs (A, s1), (B, expired), (A, s3) and (B, s4), forgetting A leaves only (B, s4) in the list
// and clears the delegate on s1 and s3.
void ServerManager::forgetPresetDelegate(ControlHelperPresetDelegate *delegate) {
  std::vector<std::shared_ptr<ControlHelper>> held;
  {
    std::lock_guard<std::mutex> lock(presetMutex_);
    for (auto it = presetListeners_.begin(); it != presetListeners_.end();) {
      // Pairs whose session is gone are dropped whichever delegate they name, which keeps the list
      // from growing with dead entries.
      if (it->first == delegate || it->second.expired()) {
        // The session can end between expired() and lock(), so the locked pointer is tested again
        // before it is kept.
        if (auto s = it->second.lock(); s && it->first == delegate) held.push_back(std::move(s));
        it = presetListeners_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Done after presetMutex_ is released, so no call into a session runs under it. The references
  // in held are also dropped outside the lock, which matters if one of them is the last.
  for (const auto &s : held) s->presetDelegate.clearIf(delegate);
}
bool ServerManager::isSupportAudio(int32_t chIndex) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) { return s.getLiveViewAudioCapOnCam(c); });
}
bool ServerManager::getLiveViewAudioStateByChIndex(int32_t chIndex) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) { return s.getLiveViewAudioStatusOnCam(c); });
}
void ServerManager::setLiveviewAudioStateByChIndex(int32_t chIndex, bool state) {
  std::shared_ptr<ControlHelper> s;
  int32_t c;
  if (!cameraOf(chIndex, s, c)) return;
  s->setLiveviewAudioStateOnCam(c, state);
  // The player is emptied whether sound was switched on or off, so nothing queued under the
  // earlier setting is played on.
  stopOpenAL();
}
// Playback sound is a state of the whole session: the camera index is not looked up, and channels
// on one server share the answer.
bool ServerManager::getPlaybackAudioStateByChIndex(int32_t chIndex) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  return s && s->getPlaybackAudioStatus();
}
void ServerManager::setPlaybackAudioStateByChIndex(int32_t chIndex, bool state) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  if (!s) return;
  s->setPlaybackAudioState(state);
  stopOpenAL();
}
bool ServerManager::isSupportTalk(int32_t chIndex) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) { return s.getTalkCapOnCam(c); });
}
bool ServerManager::getTalkStateByChIndex(int32_t chIndex) {
  // There is one talk flag for the whole set of cameras. The channel only has to resolve; the
  // answer does not say which camera is being talked to.
  return onCamera(chIndex, false, [&](ControlHelper &, int32_t) { return talk_->talkEnable.load(); });
}
bool ServerManager::getPushNotificationEnableByChIndex(int32_t chIndex) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  return s && s->serverInfo && s->serverInfo->serverPushNotificationEnable == 1;
}
bool ServerManager::isSupportPlayback(int32_t chIndex) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  return s && s->playbackEnable;
}
// The playback handle is kept per session, so while one camera plays back, the other channels of
// its server report true too.
bool ServerManager::isPlaybackStreaming(int32_t chIndex) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  return s && s->m_hRoSDKPlayback != nullptr;
}
bool ServerManager::playbackStartFromDate(int32_t chIndex, const QDateTime &startdate, const QDateTime &enddate) {
  // Comes before the channel is resolved, so old sound stops even when the new playback cannot
  // start.
  stopOpenAL();
  return onCamera(chIndex, false,
                  [&](ControlHelper &s, int32_t c) { return s.playbackStartFromDate(c, startdate, enddate); });
}
bool ServerManager::playbackStartFromDate(int32_t chIndex, int32_t recordfile, const QDateTime &startdate,
                                          const QDateTime &enddate) {
  stopOpenAL();
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) {
    return s.playbackStartFromDate(c, recordfile, startdate, enddate);
  });
}
bool ServerManager::playbackStartFromDateByEvent(int32_t chIndex, const QDateTime &startdate,
                                                 const QDateTime &enddate) {
  stopOpenAL();
  return onCamera(chIndex, false,
                  [&](ControlHelper &s, int32_t c) { return s.playbackStartFromDateByEvent(c, startdate, enddate); });
}
bool ServerManager::playbackOpenRecord(int32_t chIndex, rosdk::ST_Rp_DataTime startdate,
                                       rosdk::ST_Rp_DataTime enddate) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  return s && s->playbackOpenRecord(startdate, enddate);
}
bool ServerManager::playbackChangeRecordFile(int32_t chIndex, int32_t recordfile, rosdk::ST_Rp_DataTime startdate,
                                             rosdk::ST_Rp_DataTime enddate, rosdk::ST_Rp_DataTime seektime) {
  stopOpenAL();
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) {
    return s.playbackChangeRecordFile(c, recordfile, startdate, enddate, seektime);
  });
}
bool ServerManager::checkPlaybackLogTime(int32_t chIndex, int32_t recordfile, const rosdk::ST_Rp_DataTime *datetime) {
  return onCamera(chIndex, false,
                  [&](ControlHelper &s, int32_t c) { return s.checkPlaybackLogTime(c, recordfile, datetime); });
}
void ServerManager::playbackStop(int32_t chIndex) {
  onCamera(chIndex, [&](ControlHelper &s, int32_t c) { s.playbackStop(c); });
}
void ServerManager::playbackStopByEvent(int32_t chIndex) {
  onCamera(chIndex, [&](ControlHelper &s, int32_t c) { s.playbackStopByEvent(c); });
}
void ServerManager::playbackPreviousFrame(int32_t chIndex) {
  onCamera(chIndex, [&](ControlHelper &s, int32_t c) { s.playbackPreviousFrame(c); });
}
void ServerManager::playbackNextFrame(int32_t chIndex) {
  onCamera(chIndex, [&](ControlHelper &s, int32_t c) { s.playbackNextFrame(c); });
}
void ServerManager::playbackPlay(int32_t chIndex) {
  if (const auto s = sessionAt(getIndexOfServerByChannel(chIndex))) s->playbackPlay();
}
void ServerManager::playbackReversePlay(int32_t chIndex) {
  if (const auto s = sessionAt(getIndexOfServerByChannel(chIndex))) s->playbackReversePlay();
}
void ServerManager::playbackPause(int32_t chIndex) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  if (!s) return;
  s->playbackPause();
  // Emptied after the pause, so that sound queued up to that moment goes too. Without a session
  // the player is left alone, unlike in the start calls above.
  stopOpenAL();
}
void ServerManager::playbackSeek(int32_t chIndex, rosdk::ST_Rp_DataTime seektime) {
  if (const auto s = sessionAt(getIndexOfServerByChannel(chIndex))) s->playbackSeek(seektime);
}
void ServerManager::playbackSetSpeed(int32_t chIndex, float speed) {
  if (const auto s = sessionAt(getIndexOfServerByChannel(chIndex))) s->playbackSetSpeed(speed);
}
float ServerManager::playbackGetSpeed(int32_t chIndex) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  // Without a session the speed reads as normal, so a caller that scales by it need not handle
  // zero for that case.
  return s ? s->playbackGetSpeed() : 1.0f;
}
rosdk::ST_Rp_DataTime ServerManager::playbackGetTime(int32_t chIndex) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  return s ? s->playbackGetTime() : rosdk::ST_Rp_DataTime{};
}
int32_t ServerManager::playbackGetState(int32_t chIndex) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  return s ? s->playbackGetState() : 0;
}
// Keeps the live view of channels from to To, both ends included, and disconnects the rest. With 4
// and 7, channels 4, 5, 6 and 7 stay while 3 and 8 are disconnected.
void ServerManager::disconnectAllCamExceptFrom(int32_t from, int32_t To) {
  const auto all = sessions();
  for (size_t si = 0; si < all.size(); ++si) {
    // Outside my-view mode the channel number is simply the camera index on the first server, so
    // later sessions are not touched.
    if (!isMyViewMode && si > 0) break;
    const auto &s = all[si];
    const std::vector<std::shared_ptr<CameraHelper>> cameras = s->cameraHelpers();
    for (size_t i = 0; i < cameras.size(); ++i) {
      const auto &camera = cameras[i];
      // An empty slot is skipped but still counted by i, so the cameras after it keep their
      // channel numbers.
      if (!camera) continue;
      const int32_t channel =
          isMyViewMode ? getIndexOfChannelByServer(s.get(), static_cast<int32_t>(i)) : static_cast<int32_t>(i);
      // A negative channel is below any from of 0 or more, so a camera with no channel in my-view
      // mode would be disconnected as well.
      if (channel < from || channel > To) camera->liveViewDisconnect();
    }
  }
}
QString ServerManager::getDeviceNameByChIndex(int32_t chIndex) {
  std::shared_ptr<ControlHelper> s;
  int32_t c;
  if (!cameraOf(chIndex, s, c)) return QString();
  const auto k = static_cast<size_t>(c);
  const std::shared_ptr<const DeviceLists> lists = s->lists();
  // Sessions of server type 5 keep their devices in the Ext list, where the name is looked up by
  // ID; the others carry the name in the list entry. Missing serverInfo counts as not being type
  // 5. An index past the end of the chosen list gives an empty name.
  if (s->serverInfo && s->serverInfo->serverType == 5)
    return k < lists->m_vecExtCheckedDevice.size() ? s->getCameraNameFromIDExt(lists->m_vecExtCheckedDevice[k].ID)
                                                   : QString();
  return k < lists->m_vecCheckedDevice.size() ? nsStringFromWString(lists->m_vecCheckedDevice[k].name) : QString();
}
// Answers only for servers that are not type 5; extDeviceIdOf covers those. On false, id is left
// as the caller set it. When serverInfo is missing this one still tries its list, while
// extDeviceIdOf refuses.
bool ServerManager::deviceIdOf(int32_t chIndex, rosdk::ST_Rp_ID &id) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) {
    const auto k = static_cast<size_t>(c);
    const std::shared_ptr<const DeviceLists> lists = s.lists();
    if ((s.serverInfo && s.serverInfo->serverType == 5) || k >= lists->m_vecCheckedDevice.size()) return false;
    id = lists->m_vecCheckedDevice[k].ID;
    return true;
  });
}
bool ServerManager::extDeviceIdOf(int32_t chIndex, rosdk::ST_Rp_ID_Ext &id) {
  return onCamera(chIndex, false, [&](ControlHelper &s, int32_t c) {
    const auto k = static_cast<size_t>(c);
    const std::shared_ptr<const DeviceLists> lists = s.lists();
    if (!s.serverInfo || s.serverInfo->serverType != 5 || k >= lists->m_vecExtCheckedDevice.size()) return false;
    id = lists->m_vecExtCheckedDevice[k].ID;
    return true;
  });
}
int32_t ServerManager::getDeviceCidByChIndex(int32_t chIndex) {
  rosdk::ST_Rp_ID id{};
  return deviceIdOf(chIndex, id) ? id.centralID : -1;
}
int32_t ServerManager::getDeviceLidByChIndex(int32_t chIndex) {
  rosdk::ST_Rp_ID id{};
  return deviceIdOf(chIndex, id) ? id.localID : -1;
}
uint64_t ServerManager::getExtDeviceCidByChIndex(int32_t chIndex) {
  rosdk::ST_Rp_ID_Ext id{};
  // The Ext IDs are unsigned, so failure is reported as 0 here and not as the -1 used by the two
  // getters above.
  return extDeviceIdOf(chIndex, id) ? id.centralID : 0;
}
uint64_t ServerManager::getExtDeviceLidByChIndex(int32_t chIndex) {
  rosdk::ST_Rp_ID_Ext id{};
  return extDeviceIdOf(chIndex, id) ? id.localID : 0;
}
// Joins the names of the servers in session order and notes how many each one gave. Servers with
// 2, 0 and 3 names give the counts {2, 0, 3} and a list of five, in which index 3 is the second
// device of the third server. A server without devices must still add its 0, or the counts after
// it would shift to the wrong server.
void ServerManager::rebuildIoList(QStringList (ControlHelper::*namesOf)(), std::vector<int32_t> &countList,
                                  QStringList &nameList) {
  std::vector<int32_t> counts;
  QStringList names;
  for (const auto &s : sessions()) {
    const QStringList own = ((*s).*namesOf)();
    counts.push_back(static_cast<int32_t>(own.size()));
    names += own;
  }
  // The names were gathered without the lock, so a slow session does not block readers. Both
  // results are replaced under one lock because the counts are meaningful only with the list they
  // were built from.
  std::lock_guard<std::mutex> lock(ioMutex_);
  countList = std::move(counts);
  nameList = names;
}
// Fills the same counts and names as rebuildIoList, but with one camera's devices, so it changes
// what a plain index means for later calls. For a camera with 2 outputs on the second of three
// servers the counts become {0, 2, 0} and the list has two names.
void ServerManager::rebuildCameraIoList(int32_t chIndex, QStringList (ControlHelper::*namesOnCam)(int32_t),
                                        std::vector<int32_t> &countList, QStringList &nameList) {
  std::vector<int32_t> counts;
  QStringList names;
  std::shared_ptr<ControlHelper> s;
  int32_t c;
  const int32_t server = getIndexOfServerByChannel(chIndex);
  if (cameraOf(chIndex, s, c)) {
    // Every other server keeps a count of 0, so global indexes of this
    // list land on the camera's server.
    const auto servers = sessions().size();
    for (size_t i = 0; i < servers; ++i) {
      // names must be filled before the next line takes its size for this server's count.
      if (static_cast<int32_t>(i) == server) names = ((*s).*namesOnCam)(c);
      counts.push_back(static_cast<int32_t>(i) == server ? static_cast<int32_t>(names.size()) : 0);
    }
  }
  // Reached also when the channel resolves to no camera: the stored lists are then emptied, so
  // indexes from an earlier list do not linger.
  std::lock_guard<std::mutex> lock(ioMutex_);
  countList = std::move(counts);
  nameList = names;
}
QStringList ServerManager::getDODeviceNameList() {
  rebuildIoList(&ControlHelper::getDODeviceNameList, m_DigitalOutputCountArray, m_DigitalOutputDeviceNameArray);
  // Can be taken only now: rebuildIoList locks ioMutex_ itself, and a std::mutex must not be
  // locked twice by one thread. If another thread rebuilds in between, the copy returned is that
  // newer list, still a whole one.
  std::lock_guard<std::mutex> lock(ioMutex_);
  return m_DigitalOutputDeviceNameArray;
}
QStringList ServerManager::getDIDeviceNameList() {
  rebuildIoList(&ControlHelper::getDIDeviceNameList, m_DigitalInputCountArray, m_DigitalInputDeviceNameArray);
  std::lock_guard<std::mutex> lock(ioMutex_);
  return m_DigitalInputDeviceNameArray;
}
QStringList ServerManager::getDODeviceNameByChIndex(int32_t chIndex) {
  rebuildCameraIoList(chIndex, &ControlHelper::getDODeviceNameOnCam, m_DigitalOutputCountArray,
                      m_DigitalOutputDeviceNameArray);
  std::lock_guard<std::mutex> lock(ioMutex_);
  return m_DigitalOutputDeviceNameArray;
}
QStringList ServerManager::getDIDeviceNameByChIndex(int32_t chIndex) {
  rebuildCameraIoList(chIndex, &ControlHelper::getDIDeviceNameOnCam, m_DigitalInputCountArray,
                      m_DigitalInputDeviceNameArray);
  std::lock_guard<std::mutex> lock(ioMutex_);
  return m_DigitalInputDeviceNameArray;
}
// doIndex counts through the name list built last, across servers. The overload with a channel is
// different: its doIndex goes straight to that camera's session.
bool ServerManager::getDOState(int32_t doIndex) {
  const int32_t d = getIndexOfDoDeviceByIndex(doIndex);
  const auto s = sessionAt(getIndexOfServerByDoIndex(doIndex));
  return s && d >= 0 && s->queryDOState(d);
}
bool ServerManager::getDIState(int32_t diIndex) {
  const int32_t d = getIndexOfDiDeviceByIndex(diIndex);
  const auto s = sessionAt(getIndexOfServerByDiIndex(diIndex));
  return s && d >= 0 && s->queryDIState(d);
}
void ServerManager::setDOState(int32_t doIndex, bool state) {
  const int32_t d = getIndexOfDoDeviceByIndex(doIndex);
  const auto s = sessionAt(getIndexOfServerByDoIndex(doIndex));
  // An index that matches no device, or a server without a session, is ignored without any sign to
  // the caller.
  if (s && d >= 0) s->forceOutPut(d, state);
}
bool ServerManager::getDOPrivilege(int32_t doIndex) {
  const int32_t d = getIndexOfDoDeviceByIndex(doIndex);
  const auto s = sessionAt(getIndexOfServerByDoIndex(doIndex));
  return s && d >= 0 && s->getDOPrivilege(d);
}
void ServerManager::setTalkStateByChIndex(int32_t chIndex, bool state, uint64_t epoch) {
  std::shared_ptr<ControlHelper> s;
  int32_t c;
  // The epoch is passed on as the caller read it when the user asked. Reading it here would give a
  // switch that was queued before an end of talk the new epoch, and the line would no longer drop
  // it. The call waits for the server, so it belongs on a worker thread.
  if (cameraOf(chIndex, s, c)) talk_->switchTalk(s, c, state, epoch);
}
void ServerManager::disableTalkFuncInBackground(const std::shared_ptr<ServerManager> &manager) {
  // The work that follows holds the talk line and the sessions, not the manager, so the manager
  // may be let go before talk has ended.
  if (manager) manager->talk_->endTalkInBackground(manager->sessions());
}
// Takes no channel: a call made for one camera silences whatever the player holds, even sound from
// another camera.
void ServerManager::stopOpenAL() {
  if (!audioplayer) return;
  audioplayer->cleanQueueBuffer();
  audioplayer->stopSound();
}
QString ServerManager::getFilterPushNotificationServerID() {
  // Only the first session is consulted; with several servers open, the others have no say in this
  // ID or in the user name below.
  const auto s = sessionAt(0);
  return s ? s->getServerID() : QString();
}
QString ServerManager::getFilterPushNotificationUserName() {
  const auto s = sessionAt(0);
  return s ? s->getUserName() : QString();
}
void ServerManager::setPushNotificationEnableByChIndex(int32_t chIndex, bool enable) {
  const auto s = sessionAt(getIndexOfServerByChannel(chIndex));
  if (!s) return;
  const bool done = enable ? s->pnRegisterToServer() : s->pnUnregisterToServer();
  // The stored setting follows the server's answer: when registering or unregistering fails, it
  // keeps its old value and getPushNotificationEnableByChIndex goes on reporting that.
  if (done && s->serverInfo) s->serverInfo->serverPushNotificationEnable = enable ? 1 : 0;
}
// index is the position of the session itself, not a channel. Sessions that are not type 5 give an
// empty list.
std::vector<rosdk::ST_Rp_Server> ServerManager::getRecordingServerByMSIndex(int32_t index) {
  const auto s = sessionAt(index);
  if (!s || !s->serverInfo || s->serverInfo->serverType != 5) return {};
  return s->lists()->m_vecServerList;
}
bool ServerManager::loadRecordingServerCameras(ControlHelper &helper, rosdk::ST_Rp_ID_Ext rsID) {
  return helper.updateCameraListFromRecordingServer(rsID);
}
// Loads the cameras of one recording server into the session at index, then corrects the stored
// camera counts. The load runs before sessionsMutex_ is taken, so that lock is not held while the
// list is fetched.
bool ServerManager::getCameraListFromByMSIndex(int32_t index, rosdk::ST_Rp_ID_Ext rsID) {
  const auto s = sessionAt(index);
  if (!s || !s->serverInfo || s->serverInfo->serverType != 5) return false;
  const bool loaded = loadRecordingServerCameras(*s, rsID);
  // Read after the load and used even when the load failed, so the stored share matches what the
  // session holds now.
  const int32_t count = s->cameraCount;
  {
    // The total stays the sum over the servers: only this site's share
    // changes.
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    // The session was looked up before the lock was taken, so the array may have been rebuilt
    // shorter since then.
    if (static_cast<size_t>(index) < m_CameraCountArray.size()) {
      int32_t &share = m_CameraCountArray[static_cast<size_t>(index)];
      // Needs the old share, so it must come before the assignment below. With shares {4, 6} and a
      // total of 10, a new count of 9 for index 1 adds 3: the total becomes 13 and the shares {4,
      // 9}.
      m_CameraTotalNum += count - share;
      share = count;
    }
  }
  // A load that succeeds but brings no cameras also counts as false.
  return loaded && count != 0;
}

}  // namespace sb
