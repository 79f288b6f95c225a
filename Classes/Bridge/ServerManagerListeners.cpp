/*
 * Receives the callbacks of the manager's sessions and passes them on to its display, event,
 * playback and site delegates, translating a session's own camera index into the manager's channel
 * number where a picture or a lost camera is concerned. Server events are filtered by number, then
 * queued for the main thread, where they either mark one session as disconnected or log everything
 * out. The rest edits saved views: changes go to a backup copy, and saving copies them back into
 * the live view. When the view is switched, sessions already logged in are matched to the new one
 * and taken over, with an empty pointer marking a slot that has no session to offer.
 */
#include "Classes/Bridge/ServerManager.h"

#include <algorithm>

#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Utility/StringConversion.h"

namespace sb {

namespace {

// These two numbers are the ones that My View mode handles by marking a single session
// disconnected, and that an extended event can narrow down to one recording server.
bool isServerDown(int32_t eventID) { return eventID == 3082 || eventID == 3112; }

bool isHandledEvent(int32_t eventID) {
  switch (eventID) {
    case 3082:
    case 3112:
    case 6000:
    case 6001:
    case 6002:
    case 6012:
    case 6013:
    case 6014:
    case 6015:
      return true;
    default:
      return false;
  }
}

// Accepts 3082, 3112 and the range 10033 to 10040 with 10038 left out: 10037 and 10039 pass, 10038
// and 10041 are ignored.
bool isHandledExtEvent(int32_t eventID) {
  return isServerDown(eventID) || (eventID >= 10033 && eventID <= 10040 && eventID != 10038);
}

// Builds a deep copy with new server and camera objects, so a later edit to one view cannot show
// up in the other. Null servers and null cameras are left out. With dropEmptyServers set, servers
// whose source list holds no cameras are left out too.
std::shared_ptr<MyViewInfo> copyOf(const MyViewInfo &view, bool dropEmptyServers) {
  auto copy = std::make_shared<MyViewInfo>();
  copy->viewName = view.viewName;
  copy->myViewLayoutType = view.myViewLayoutType;
  for (const auto &entry : view.serverList) {
    if (!entry || (dropEmptyServers && entry->cameraList.empty())) continue;
    auto server = std::make_shared<MyViewServerInfo>();
    server->serverID = entry->serverID;
    server->userName = entry->userName;
    for (const auto &camera : entry->cameraList)
      if (camera) server->cameraList.push_back(std::make_shared<MyViewCameraInfo>(*camera));
    copy->serverList.push_back(std::move(server));
  }
  return copy;
}

}  // namespace

void ServerManager::controlHelperConnectToServer(ControlHelper &helper, int32_t cameraCount) {
  loginSuccessByIndex(serverIndexOf(&helper), cameraCount);
}

// The event delegate comes first: when its call reports true, the failure counts as dealt with and
// loginFailedByIndex does not run.
void ServerManager::controlHelperCantConnectToServer(ControlHelper &helper) {
  if (eventDelegate.call([&](ServerManagerEventDelegate &event) { event.serverManagerEventLoginFailed(*this); }))
    return;
  loginFailedByIndex(serverIndexOf(&helper));
}

// In My View mode a server-down event touches just the session it came from, and the others keep
// running. Any other case logs out every session if a display delegate is set, and then tells the
// delegates. The caller must keep the helper alive throughout, as postServerDownOrChanged does
// with its shared pointer.
void ServerManager::serverDownOrChanged(ControlHelper &helper, int32_t eventID) {
  // Looked up before any logout, because the display delegate is given the position the session
  // had when the event arrived.
  const int32_t index = serverIndexOf(&helper);
  if (isMyViewMode && isServerDown(eventID)) {
    if (index >= 0) insertDisconnectedServer(sessionAt(index), true);
    return;
  }
  if (displayDelegate.isSet()) {
    logoutAllServer();
    displayDelegate.call(
        [&](ServerManagerDisplayDelegate &display) { display.serverManagerDidServerDown(*this, index, eventID); });
  }
  eventDelegate.call(
      [&](ServerManagerEventDelegate &listener) { listener.serverManagerDidServerDown(*this, eventID); });
}

void ServerManager::postServerDownOrChanged(ControlHelper &helper, int32_t eventID) {
  // The event thread runs inside its session's listener call: a logout from
  // here could not wait for the other threads calling into the sessions (the
  // audio output would go under a decoding thread), and two sessions
  // clearing each other's listeners would wait for each other. The main
  // thread handles it, once, for a session that is still one of ours.
  const std::weak_ptr<ControlHelper> session = sessionAt(serverIndexOf(&helper));
  // A helper that is not in the session list gives an empty pointer here, and its event is
  // dropped.
  if (session.expired()) return;
  // The task holds weak pointers only, so a queued event does not prolong the life of the manager
  // or the session. When it runs it checks that the manager exists, that the session exists and is
  // not logging out, and that it is still listed. Several events queued by one session therefore
  // stop having effect once the first has led to its logout.
  MainThread::post([this, alive = std::weak_ptr<char>(m_alive), session, eventID] {
    if (!alive.lock()) return;
    const std::shared_ptr<ControlHelper> held = session.lock();
    if (!held || held->isLogouting || serverIndexOf(held.get()) < 0) return;
    serverDownOrChanged(*held, eventID);
  });
}

void ServerManager::controlHelperEventHandleFromServer(ControlHelper &helper, rosdk::ST_Rp_Event event) {
  if (isHandledEvent(event.eventID)) postServerDownOrChanged(helper, event.eventID);
}

// The source decides how far the event reaches. For example, 3082 with centralID 0 concerns the
// whole session and is posted, 3082 with centralID 5 only raises an alert naming server 5, and
// 10035 is posted whatever its centralID.
void ServerManager::controlHelperEventHandleFromServer(ControlHelper &helper, rosdk::ST_Rp_Event_Ext event_ext) {
  if (!isHandledExtEvent(event_ext.eventID)) return;
  if (event_ext.sourceID.centralID == 0 || !isServerDown(event_ext.eventID)) {
    postServerDownOrChanged(helper, event_ext.eventID);
    return;
  }
  // One recording server of the multi-site server went down; the rest of
  // the set goes on.
  // The session may rebuild its lists meanwhile; this value stays as it is.
  const std::shared_ptr<const DeviceLists> lists = helper.lists();
  const auto &servers = lists->m_vecServerList;
  const auto found = std::find_if(servers.begin(), servers.end(), [&](const rosdk::ST_Rp_Server &server) {
    return server.ID.centralID == event_ext.sourceID.centralID;
  });
  // A source that is not in the session's server list has no name to show, so no alert is raised.
  if (found == servers.end()) return;
  const QString message =
      localizedFormat(QStringLiteral("Recording server %@ is disconnected"), {nsStringFromWChars(found->name)});
  postManagerAlert(message);
}

void ServerManager::controlHelperDidRefreshImages(ControlHelper &helper, int32_t camIndex, const RgbImage &camImg) {
  const int32_t channel = getIndexOfChannelByServer(&helper, camIndex);
  // A negative channel means the camera has no place in the manager's numbering, so the picture is
  // dropped before a delegate sees it.
  if (channel < 0) return;
  displayDelegate.call(
      [&](ServerManagerDisplayDelegate &display) { display.serverManagerDidRefreshImages(*this, channel, camImg); });
  eventDelegate.call(
      [&](ServerManagerEventDelegate &event) { event.serverManagerEventDidRefreshImages(*this, channel, camImg); });
}

void ServerManager::controlHelperDidRefreshImagesBuf(ControlHelper &helper, int32_t camIndex, const QByteArray &img,
                                                     int32_t imgWidth, int32_t imgHeight, VideoColour colour) {
  const int32_t channel = getIndexOfChannelByServer(&helper, camIndex);
  if (channel < 0) return;
  displayDelegate.call([&](ServerManagerDisplayDelegate &display) {
    display.serverManagerDidRefreshImageBuf(*this, channel, img, imgWidth, imgHeight, colour);
  });
  eventDelegate.call([&](ServerManagerEventDelegate &event) {
    event.serverManagerEventDidRefreshImageBuf(*this, channel, img, imgWidth, imgHeight, colour);
  });
}

void ServerManager::controlHelperDidCameraSessionLost(ControlHelper &helper, int32_t camIndex) {
  const int32_t channel = getIndexOfChannelByServer(&helper, camIndex);
  if (channel < 0) return;
  displayDelegate.call(
      [&](ServerManagerDisplayDelegate &display) { display.serverManagerDidCameraSessionLost(*this, channel); });
}

void ServerManager::controlHelperDidPlaybackDisconnection(ControlHelper & /*helper*/) {
  displayDelegate.call(
      [&](ServerManagerDisplayDelegate &display) { display.serverManagerDidPlaybackDisconnection(*this); });
  eventDelegate.call([&](ServerManagerEventDelegate &event) { event.serverManagerDidPlaybackDisconnection(*this); });
}

void ServerManager::controlHelperDidUnsupportedFormat() {
  // Set before the delegate is called, so a listener that reads the flag during the call finds it
  // already true.
  isUnsupportedFormat = true;
  playbackDelegate.call([](ServerManagerPlaybackDelegate &playback) { playback.serverManagerUnsupportedFormat(); });
}

void ServerManager::controlHelperDidPbNextPreviosFrameSuccess(ControlHelper & /*helper*/) {
  displayDelegate.call(
      [&](ServerManagerDisplayDelegate &display) { display.serverManagerDidPbNextPreviosFrameSuccess(*this); });
  eventDelegate.call(
      [&](ServerManagerEventDelegate &event) { event.serverManagerDidPbNextPreviosFrameSuccess(*this); });
}

void ServerManager::controlHelperAlertPlaybackEvent(ControlHelper & /*helper*/, int32_t /*camIndex*/, int32_t event) {
  playbackDelegate.call(
      [&](ServerManagerPlaybackDelegate &playback) { playback.serverManagerAlertPlaybackEvent(*this, event); });
}

void ServerManager::controlHelperRefreshPlaybackTime(ControlHelper & /*helper*/, rosdk::ST_Rp_DataTime *starttime,
                                                     rosdk::ST_Rp_DataTime *endtime) {
  playbackDelegate.call([&](ServerManagerPlaybackDelegate &playback) {
    playback.serverManagerRefreshPlaybackTime(*this, starttime, endtime);
  });
}

void ServerManager::controlHelperRefreshPlaybackTime(ControlHelper & /*helper*/, int32_t recordfile,
                                                     rosdk::ST_Rp_DataTime *startTime, rosdk::ST_Rp_DataTime *endTime) {
  playbackDelegate.call([&](ServerManagerPlaybackDelegate &playback) {
    playback.serverManagerRefreshPlaybackTime(*this, recordfile, startTime, endTime);
  });
}

void ServerManager::controlHelperSupportDualRecordPlayback(ControlHelper & /*helper*/, int32_t /*camIndex*/) {
  playbackDelegate.call(
      [&](ServerManagerPlaybackDelegate &playback) { playback.serverManagerSupportDualRecordPlayback(*this); });
  eventDelegate.call(
      [&](ServerManagerEventDelegate &event) { event.serverManagerEventSupportDualRecordPlayback(*this); });
}

void ServerManager::controlHelperChangePlaybackRecordFile(ControlHelper & /*helper*/, int32_t /*camIndex*/,
                                                          int32_t recordFile) {
  eventDelegate.call(
      [&](ServerManagerEventDelegate &event) { event.serverManagerEventChangePlaybackRecordFile(*this, recordFile); });
}

void ServerManager::controlHelperSave(ControlHelper & /*helper*/) {
  siteDelegate.call([&](ServerManagerSiteDelegate &site) { site.serverManagerSaveInfo(*this); });
}

void ServerManager::controlHelperDidRefreshAudio(ControlHelper & /*helper*/, int32_t /*camIndex*/,
                                                 AudioData WithAudio) {
  // Without a player the audio data is discarded, not kept for later.
  if (audioplayer) audioplayer->updateAudioDataToQueue(WithAudio);
}

void ServerManager::controlHelperStartEventViewByIndex(ControlHelper &helper, int32_t index) {
  // Counted before the lock is taken, so no call into the session happens while sessionsMutex_ is
  // held.
  const auto count = static_cast<int32_t>(helper.lists()->m_vecCheckedDevice.size());
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    ++m_ControlHelperLoginNum;
    m_CameraTotalNum += count;
    // Slot 0 must exist before it is written below; on an empty array the index would be out of
    // range.
    if (m_CameraCountArray.empty()) m_CameraCountArray.push_back(0);
    m_CameraCountArray[0] = count;
  }
  // Called after the lock is released: std::mutex is not recursive, so a listener that came back
  // into a method taking sessionsMutex_ would block itself.
  eventDelegate.call(
      [&](ServerManagerEventDelegate &event) { event.serverManagerStartEventViewByIndex(*this, index); });
}

// The two notices below come on engine threads, the second from inside the
// capture's delivery of a packet: talk ends in turn with the switches, on a
// thread of its own.
void ServerManager::controlHelperDidTalkReserved(ControlHelper & /*helper*/, const QString &srv, const QString &usr) {
  talk_->endTalkInBackground(sessions());
  displayDelegate.call(
      [&](ServerManagerDisplayDelegate &display) { display.serverManagerDidTalkReserved(*this, srv, usr); });
}

void ServerManager::controlHelperDidTalkSessionError(ControlHelper & /*helper*/) {
  talk_->endTalkInBackground(sessions());
  displayDelegate.call([&](ServerManagerDisplayDelegate &display) { display.serverManagerDidTalkSessionError(*this); });
}

void ServerManager::controlHelperQuotaTimeout(ControlHelper & /*helper*/) {
  // The sessions are logged out before the root view is shown. The navigation step is skipped when
  // no application service is set.
  logoutAllServer();
  if (services_.application) services_.application->popToRootView();
}

// Swaps the positions of two cameras in the backup, which may belong to different servers; the
// live view stays unchanged until saveMyViewLayout. With from 2 and to 5, the camera at 2 gets 5
// and the one at 5 gets 2. The entries and cameras of the backup must not be null, which copyOf
// ensures for the copies it makes.
void ServerManager::changeCameraOrderFrom(int32_t from, int32_t to) {
  if (from == to || !isMyViewMode || !myViewBackupInfo) return;
  // Both cameras are found before either is changed. Writing inside the loop could let a camera
  // just moved to the new position be taken for the second one. If several cameras share an order,
  // the first found is used.
  std::shared_ptr<MyViewCameraInfo> first, second;
  for (const auto &entry : myViewBackupInfo->serverList)
    for (const auto &camera : entry->cameraList) {
      if (!first && camera->cameraOrder == from) first = camera;
      if (!second && camera->cameraOrder == to) second = camera;
    }
  // An order no camera holds leaves the view as it is.
  if (!first || !second) return;
  isChangeMyViewLayout = true;
  first->cameraOrder = to;
  second->cameraOrder = from;
}

void ServerManager::backupMyViewLayout() {
  // Servers without cameras are kept in the backup. With no live view, an earlier backup stays in
  // place.
  if (myViewInfo) myViewBackupInfo = copyOf(*myViewInfo, false);
}

void ServerManager::saveMyViewLayout() {
  isChangeMyViewLayout = false;
  if (!myViewBackupInfo) return;
  // A second copy is made so that the live view and the backup share no objects and later edits to
  // the backup stay unsaved. Servers without cameras are dropped from the saved lists but remain
  // in the backup.
  const auto saved = copyOf(*myViewBackupInfo, true);
  if (myViewInfo) {
    // Only the servers and the layout type are written back; the live view keeps its own name.
    myViewInfo->serverList = saved->serverList;
    myViewInfo->myViewLayoutType = saved->myViewLayoutType;
  }
  siteDelegate.call([&](ServerManagerSiteDelegate &site) { site.serverManagerSaveInfo(*this); });
  displayDelegate.call([&](ServerManagerDisplayDelegate &display) { display.serverManagerDidSaveLayout(*this); });
}

// Fills serverHandler in step with refServerList: slot j receives the session already logged in to
// site j. Slots without a match keep what they held, and slots past the shorter list are not
// touched. One session can fill several slots if sites repeat, and if two sessions match the same
// site, the later one stays.
void ServerManager::matchServerHandler(std::vector<std::shared_ptr<ControlHelper>> &serverHandler,
                                       const std::vector<std::shared_ptr<ServerInfo>> &refServerList) {
  for (const auto &helper : sessions()) {
    const auto &own = helper->serverInfo;
    if (!own) continue;
    for (size_t j = 0; j < refServerList.size() && j < serverHandler.size(); ++j) {
      const auto &site = refServerList[j];
      if (!site || site->connectionType != own->connectionType) continue;
      // Type 1 is matched by P2P ID and user, type 0 by address, both ports and user. Any other
      // type leaves this false and so never matches.
      bool same = false;
      if (own->connectionType == 1)
        same = own->serverID_P2P == site->serverID_P2P && own->userName_P2P == site->userName_P2P;
      else if (own->connectionType == 0)
        same = own->serverIP == site->serverIP && own->serverPort == site->serverPort &&
               own->serverPlaybackPort == site->serverPlaybackPort && own->userName == site->userName;
      if (same) serverHandler[j] = helper;
    }
  }
}

// Makes the given view the backup, without copying it, and rebuilds the session list from the
// candidates that fit its servers. Sessions taken over are moved out of refServerHandler, while
// unused candidates stay there for the caller. A null view leaves the manager with no sessions and
// zero counts.
void ServerManager::updateServerHandlerForNewView(std::shared_ptr<MyViewInfo> newView,
                                                  std::vector<std::shared_ptr<ControlHelper>> &refServerHandler) {
  myViewBackupInfo = std::move(newView);
  isChangeMyViewLayout = true;
  stopconnectToCam();
  std::vector<std::shared_ptr<ControlHelper>> kept;
  std::vector<int32_t> counts;
  int32_t total = 0;
  if (myViewBackupInfo) {
    for (const auto &entry : myViewBackupInfo->serverList) {
      for (auto &candidate : refServerHandler) {
        // Also passes over slots emptied by an earlier match, so a candidate slot is used at most
        // once.
        if (!candidate || !candidate->serverInfo) continue;
        const auto &info = *candidate->serverInfo;
        const bool fits =
            entry->serverID == info.serverID && ((info.connectionType == 0 && entry->userName == info.userName) ||
                                                 (info.connectionType == 1 && entry->userName == info.userName_P2P));
        if (!fits) continue;
        auto helper = std::move(candidate);
        candidate.reset();
        // The view entry must be set before updateDeviceByMyView, and the camera count is read
        // after it so that the totals reflect the updated session.
        helper->myViewServerInfo = entry;
        helper->updateDeviceByMyView();
        helper->serverManagerDelegate.set(this);
        const int32_t count = helper->cameraCount;
        total += count;
        // Pushed together with the session below, so position i in both arrays means the same
        // session. Two sessions with 4 and 2 cameras give counts of 4 and 2, a total of 6 and a
        // login number of 2.
        counts.push_back(count);
        kept.push_back(std::move(helper));
      }
    }
  }
  {
    // The sessions left out go once the lock is released (see deleteAllServer).
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    // After the swap kept holds the previous sessions. It is declared outside this block, so its
    // references are dropped only when the function ends, after the display delegate has been
    // called.
    m_ControlHelperArray.swap(kept);
    m_CameraCountArray = std::move(counts);
    m_ControlHelperLoginNum = static_cast<int32_t>(m_ControlHelperArray.size());
    m_CameraTotalNum = total;
  }
  displayDelegate.call([&](ServerManagerDisplayDelegate &display) { display.serverManagerRefreshAllLayout(*this); });
}

// Compares by pointer, not by server details, and empties the slots whose session this manager
// already holds. The vector keeps its length, so the remaining entries keep their positions.
void ServerManager::removeServerHandlerInCurrentView(std::vector<std::shared_ptr<ControlHelper>> &serverHandler) {
  const auto own = sessions();
  for (auto &entry : serverHandler)
    if (entry && std::find(own.begin(), own.end(), entry) != own.end()) entry.reset();
}

}  // namespace sb
