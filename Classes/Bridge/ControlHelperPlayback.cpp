/*
 * Plays a camera's recordings back from a recorder or a site. A start runs in a fixed order: renew
 * the recorder's playback login, fit the requested period to what was recorded, connect the
 * camera's stream, then open the period on the shared player. The stream itself is opened and
 * closed on the playback watchdog's passes, so the starts ask for a change and then wait on
 * m_Condition until the camera shows it. A console's last query results stay stored in the helper,
 * where later checks on its record files read them without asking again. The player controls at
 * the end act on the one player handle.
 */
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/PlaybackPeriod.h"
#include "Classes/Utility/DateConversion.h"
#include "Classes/Utility/StringConversion.h"
#include "sysutils/Clock.h"
#include "sysutils/Log.h"

namespace sb {

namespace {

using rosdk::ST_Rp_DataTime;

// Server types: the text-protocol recorders (console, compact recorder and
// the refused kind) and the two site kinds.
bool isRecorderType(int32_t type) { return type == 1 || type == 2 || type == 4; }

// Without server info the type is 0, which matches none of the types tested here, so the code then
// takes the paths of a server that is no recorder.
int32_t serverTypeOf(const ControlHelper &helper) { return helper.serverInfo ? helper.serverInfo->serverType : 0; }

std::shared_ptr<CameraHelper> cameraAt(const ControlHelper &helper, int32_t index) {
  return helper.cameraHelperAt(index);
}

// Milliseconds are dropped, so a period asked for at 10:15:30.750 starts at 10:15:30.
ST_Rp_DataTime recordFromDate(const QDateTime &date) {
  ST_Rp_DataTime record{};
  dateTimeFromNSDate(date, &record);
  record.millisecond = 0;
  return record;
}

// The time fields stay zero from the initialisation: 2024-05-03 14:20 becomes 2024-05-03 00:00,
// which is the form the day queries below are given.
ST_Rp_DataTime dayOf(const ST_Rp_DataTime &moment) {
  ST_Rp_DataTime day{};
  day.year = moment.year;
  day.month = moment.month;
  day.day = moment.day;
  return day;
}

// Waits, holding `lock` on m_Condition between looks, until `reached`
// holds. The camera gives no signal of its own, so the wait looks again
// every `step`; it gives up after `limit`.
template <class Pred>
bool waitForCamera(ControlHelper &helper, std::unique_lock<Condition> &lock, const BridgeSettings &settings,
                   Pred reached) {
  // The limit counts from here over all rounds, not per round. If the limit were 10 s and the step
  // 1 s, then after 9.6 s the last wait would be cut to 0.4 s by the min below.
  const int64_t started = SysUtils::Clock::nowMicros();
  for (;;) {
    const int64_t left = settings.playbackConnectTimeout - (SysUtils::Clock::nowMicros() - started);
    // One last look at the end of the time, so a state reached just before the limit still counts
    // as success.
    if (left <= 0) return reached();
    if (helper.m_Condition.waitFor(lock, std::min(settings.recordFilePoll, left), reached)) return true;
  }
}

// Waits for the stream to be open or closed, as `open` says. False means the camera was still in
// the other state when the limit ran out.
bool waitForPlaybackConnection(ControlHelper &helper, std::unique_lock<Condition> &lock, const BridgeSettings &settings,
                               const CameraHelper &camera, bool open) {
  return waitForCamera(helper, lock, settings, [&] { return camera.isPlaybackConnectionCreated() == open; });
}

// A pause while holding m_Condition: nothing ends it early but its length.
void pauseHolding(ControlHelper &helper, std::unique_lock<Condition> &lock, int64_t micros) {
  helper.m_Condition.waitFor(lock, micros, [] { return false; });
}

// The camera's ids as its recordings name them.
struct PlaybackIds {
  // A half that the server type does not use stays 0. The belongs functions below must read the
  // same halves that playbackIdsOf fills for that type.
  uint64_t central = 0;
  uint64_t local = 0;
};

PlaybackIds playbackIdsOf(int32_t type, const CameraHelper &camera) {
  PlaybackIds ids;
  if (type == 5) {
    const rosdk::ST_Rp_SubDevice_Ext device = camera.getPbRpDeviceExt();
    ids.central = device.ID.centralID;
    ids.local = device.ID.localID;
    return ids;
  }
  const rosdk::ST_Rp_Device device = camera.getPbRpDevice();
  // These recordings carry the local id of the camera's first sensor. The central id stays 0, and
  // recordingBelongs compares it too, so a log matches here only with a central id of 0.
  if (type == 3) {
    if (!device.SensorDevices.empty()) ids.local = static_cast<uint32_t>(device.SensorDevices.front().ID.localID);
    return ids;
  }
  // Going through 32 unsigned bits keeps a negative id from being sign-extended: -1 becomes
  // 4294967295, not the largest 64-bit value, and so still equals an id held in 32 unsigned bits.
  ids.central = static_cast<uint32_t>(device.ID.centralID);
  ids.local = static_cast<uint32_t>(device.ID.localID);
  return ids;
}

// Type 1 tells cameras apart by local id, types 2 and 4 by central id, and the rest need both. For
// type 2, a camera with central id 3 owns the logs with central id 3, whatever their local id.
bool recordingBelongs(int32_t type, const PlaybackIds &ids, const rosdk::ST_Rp_RecordLogExt &log) {
  if (type == 1) return log.ID.localID == ids.local;
  if (type == 2 || type == 4) return log.ID.centralID == ids.central;
  return log.ID.centralID == ids.central && log.ID.localID == ids.local;
}

// Casts the log's id as playbackIdsOf casts the camera's, so both sides compare as the same
// unsigned value. Sites come here with an empty list, as no schedules are queried for them.
bool scheduleBelongs(int32_t type, const PlaybackIds &ids, const rosdk::ST_Rp_ScheduleLog &log) {
  if (type == 1) return static_cast<uint32_t>(log.ID.localID) == ids.local;
  return static_cast<uint32_t>(log.ID.centralID) == ids.central;
}

// The segments of `list` that `belongs` picks, in list order.
template <class List, class Belongs>
std::vector<PlaybackSegment> segmentsOf(const List &list, Belongs belongs) {
  std::vector<PlaybackSegment> out;
  // A list without items gives no segments, whatever its size says.
  for (int32_t i = 0; list.items && i < list.size; ++i)
    if (belongs(list.items[i])) out.push_back({list.items[i].startTime, list.items[i].endTime});
  return out;
}

std::vector<PlaybackSegment> recordingsOf(int32_t type, const PlaybackIds &ids,
                                          const rosdk::ST_Rp_RecordLogListExt &list) {
  return segmentsOf(list, [&](const rosdk::ST_Rp_RecordLogExt &log) { return recordingBelongs(type, ids, log); });
}

std::vector<PlaybackSegment> schedulesOf(int32_t type, const PlaybackIds &ids,
                                         const rosdk::ST_Rp_ScheduleLogList &list) {
  return segmentsOf(list, [&](const rosdk::ST_Rp_ScheduleLog &log) { return scheduleBelongs(type, ids, log); });
}

// The record file's lists in the stored results of the last query, or null
// when either result has no such list.
bool storedRecordFile(const ControlHelper &helper, int32_t recordfile, const rosdk::ST_Rp_RecordLogListExt **records,
                      const rosdk::ST_Rp_ScheduleLogList **schedules) {
  // The record file is an index into both lists, so it must lie inside the shorter one: with 2
  // record lists and 1 schedule list, file 1 is refused.
  const auto &recordLists = helper.m_recordLogListList;
  const auto &scheduleLists = helper.m_scheduleLogListList;
  if (recordfile < 0 || !recordLists.logListList || !scheduleLists.logListList) return false;
  if (recordfile >= recordLists.size || recordfile >= scheduleLists.size) return false;
  *records = &recordLists.logListList[recordfile];
  *schedules = &scheduleLists.logListList[recordfile];
  // The pointers handed out lead into the helper's stored lists. They hold until the next
  // record-file query or stop() frees those lists, so callers must not keep them.
  return true;
}

// Fits start and end in place, without asking the server. The type is fixed at 1 because both
// callers have already turned away other servers. The camera's ids come from its playback device,
// which resetPlaybackLogin assigns.
bool fitToStoredRecordFile(const ControlHelper &helper, int32_t index, int32_t recordfile, ST_Rp_DataTime *start,
                           ST_Rp_DataTime *end) {
  const auto camera = cameraAt(helper, index);
  const rosdk::ST_Rp_RecordLogListExt *records = nullptr;
  const rosdk::ST_Rp_ScheduleLogList *schedules = nullptr;
  if (!camera || !storedRecordFile(helper, recordfile, &records, &schedules)) return false;
  const PlaybackIds ids = playbackIdsOf(1, *camera);
  const std::vector<PlaybackSegment> scheduleSegments = schedulesOf(1, ids, *schedules);
  return fitPlaybackPeriod(recordingsOf(1, ids, *records), &scheduleSegments, start, end);
}

// File 0 gives 1 and file 1 gives 0; other values give 0 as well.
int32_t otherRecordFile(int32_t recordfile) { return recordfile == 0 ? 1 : 0; }

// The new playback login of a recorder, with m_Condition held by `lock`.
int32_t resetPlaybackLogin(ControlHelper &self, int32_t index, std::unique_lock<Condition> &lock,
                           const BridgeSettings &settings) {
  const int32_t type = serverTypeOf(self);
  // Other servers keep the playback session they have, so for them a reset succeeds without
  // touching a stream or a handle.
  if (!isRecorderType(type)) return rosdk::RoSDK_OK;
  const auto camera = cameraAt(self, index);
  if (!camera || !self.serverInfo) return rosdk::RoSDK_EFAIL;

  // The streams go first, then the player, then the session: each runs on the one closed after it.
  self.disconnectAllPlaybackConnection();
  // The camera closes its stream on the playback watchdog's next pass.
  waitForPlaybackConnection(self, lock, settings, *camera, false);

  int32_t result = rosdk::RoSDK_OK;
  bool released = false;
  if (self.m_hPBPlayer) {
    result = rosdk::RoSDK_ClosePlayback(self.m_hPBPlayer);
    self.m_hPBPlayer = nullptr;
    released = true;
  }
  if (self.m_hRoSDKPlayback) {
    result = rosdk::RoSDK_Logout(self.m_hRoSDKPlayback);
    self.m_hRoSDKPlayback = nullptr;
    released = true;
  }
  // Both handles are already null at this point, so a second attempt finds nothing left to release
  // and goes straight to the login.
  if (released && result != rosdk::RoSDK_OK) return result;

  // Emptied before the login, so that a failed one does not leave the previous session's cameras
  // in the list.
  self.m_pbDeviceList = rosdk::ST_Rp_DeviceList();
  // Text that is no number gives port 0, and a value above 65535 wraps: 70000 becomes 4464.
  const int32_t port = static_cast<uint16_t>(self.serverInfo->serverPlaybackPort.toInt());
  result = rosdk::RoSDK_Login(
      &self.m_hRoSDKPlayback, rosdk::RoSDK_TYPE_ROPP, wstringFromNSString(self.serverInfo->userName),
      wstringFromNSString(self.serverInfo->userPassword), wstringFromNSString(self.serverInfo->serverIP), port);
  if (self.m_hRoSDKPlayback) result |= rosdk::RoSDK_GetCameraList(self.m_hRoSDKPlayback, &self.m_pbDeviceList);
  if (result != rosdk::RoSDK_OK) {
    // A login can hand out a session and still fail on the camera list. That session is logged out
    // here, so the helper never keeps a handle whose devices were not read.
    if (self.m_hRoSDKPlayback) rosdk::RoSDK_Logout(self.m_hRoSDKPlayback);
    self.m_hRoSDKPlayback = nullptr;
    return result;
  }

  if (!self.m_hPBPlayer) {
    rosdk::RoSDKHandle *player = nullptr;
    // The outcome of this call is what the function returns, but the cameras below are set up
    // either way. If it failed, the next reset logs this session out before trying again.
    result = rosdk::RoSDK_OpenPlayback(self.m_hRoSDKPlayback, &player);
    self.m_hPBPlayer = player;
  }

  // Used when the recorder reports no physical group, so that the loop below runs over nothing. It
  // is a named local because pbCameras refers to it until the end of the function.
  const std::vector<rosdk::ST_Rp_Device> none;
  const std::vector<rosdk::ST_Rp_Device> &pbCameras =
      self.m_pbDeviceList.PhysicalGroup.empty() ? none : self.m_pbDeviceList.PhysicalGroup.front().Devices;
  const std::vector<std::shared_ptr<CameraHelper>> cameras = self.cameraHelpers();
  // Bounded by both the camera count and the helpers present: 4 cameras with 3 helpers give 3. A
  // negative count is taken as 0, since cast as it is it would become a huge size_t and let every
  // helper through.
  const size_t count = std::min(static_cast<size_t>(std::max(self.cameraCount.load(), 0)), cameras.size());
  for (size_t i = 0; i < count; ++i) {
    const auto &helper = cameras[i];
    if (!helper) continue;
    helper->setPbPlayer(self.m_hPBPlayer);
    const rosdk::ST_Rp_Device live = helper->getRpDevice();
    // Pairs the live camera with its entry in the new playback login, as the two logins can number
    // cameras differently. On type 2, live id 10002 pairs with playback central id 2. The loop
    // does not stop at a match, so the last one stays; without a match the helper keeps the device
    // it had.
    for (const rosdk::ST_Rp_Device &pb : pbCameras) {
      // The compact recorder numbers its live cameras from 10000.
      const bool match = type == 2 ? live.ID.localID == pb.ID.centralID + 10000 : live.ID.localID == pb.ID.localID;
      if (match) helper->setPbRpDevice(pb);
    }
  }
  return result;
}

}  // namespace

// ---- Playback login

int32_t ControlHelper::resetPbConnection(int32_t index) {
  // The public entry takes the lock itself. The starts already hold it and therefore call
  // resetPlaybackLogin directly.
  std::unique_lock<Condition> lock(m_Condition);
  return resetPlaybackLogin(*this, index, lock, services_.settings);
}

// ---- Period checks

bool ControlHelper::checkPlaybackTime(int32_t index, ST_Rp_DataTime *startdate, ST_Rp_DataTime *enddate) {
  // The dates go in as the period asked for and come out as the period that can be played. Only
  // the day of the start date is queried.
  if (!m_hRoSDKPlayback || !startdate || !enddate) return false;
  const auto camera = cameraAt(*this, index);
  if (!camera) return false;
  const int32_t type = serverTypeOf(*this);
  const bool schedulesUsed = isRecorderType(type);
  const ST_Rp_DataTime day = dayOf(*startdate);

  rosdk::ST_Rp_RecordLogListExt records{};
  rosdk::ST_Rp_ScheduleLogList schedules{};
  // A site answers with the recordings of the servers it could ask: a
  // camera whose recording server did not answer is told that its
  // recordings are not available, not that none fits.
  int32_t unanswered = 0;
  int32_t result = rosdk::RoSDK_QueryRecordDatesEx(m_hRoSDKPlayback, day, &records, &unanswered);
  if (result == rosdk::RoSDK_OK && schedulesUsed)
    result = rosdk::RoSDK_QueryRecordDays(m_hRoSDKPlayback, day, &schedules);

  bool fitted = false;
  if (result != rosdk::RoSDK_OK) {
    SysUtils::logMsg("[%s] Info_GetRecordLogs Failed\n", __func__);
    // Recorders just get the false result; the alert goes out for the other servers alone.
    if (!schedulesUsed)
      serverManagerDelegate.call(
          [&](ControlHelperLoginDelegate &d) { d.controlHelperAlertPlaybackEvent(*this, index, 1); });
  } else {
    const PlaybackIds ids = playbackIdsOf(type, *camera);
    const std::vector<PlaybackSegment> scheduleSegments = schedulesOf(type, ids, schedules);
    const std::vector<PlaybackSegment> recorded = recordingsOf(type, ids, records);
    // Recorders must have the period covered by their schedules as well; null tells the fit that
    // there are none to consider.
    fitted = fitPlaybackPeriod(recorded, schedulesUsed ? &scheduleSegments : nullptr, startdate, enddate);
    // A camera with recordings in the answer was answered for; one without
    // may belong to a server that was not.
    const int32_t event = unanswered > 0 && recorded.empty() ? 1 : 0;
    // Two unanswered servers and no recording for this camera give event 1. Two unanswered servers
    // but five recordings that miss the period give event 0.
    if (!fitted && !schedulesUsed)
      serverManagerDelegate.call(
          [&](ControlHelperLoginDelegate &d) { d.controlHelperAlertPlaybackEvent(*this, index, event); });
  }
  // Runs after failures too. The lists started out zeroed, so a query that was skipped leaves an
  // empty list to free.
  rosdk::RoSDK_FreeRecordDates(m_hRoSDKPlayback, &records);
  if (schedulesUsed) rosdk::RoSDK_FreeRecordDays(m_hRoSDKPlayback, &schedules);
  return fitted;
}

bool ControlHelper::checkPlaybackTime(int32_t index, int32_t recordfile, ST_Rp_DataTime *startdate,
                                      ST_Rp_DataTime *enddate) {
  // Read once, so that the queries and the frees below use the same session even if the member is
  // set to null meanwhile.
  rosdk::RoSDKHandle *const session = m_hRoSDKPlayback;
  if (!session || serverTypeOf(*this) != 1 || !startdate || !enddate) return false;
  // Asked into lists of the call's own: the stored ones are replaced, and
  // freed by a logout, under the handle lock, so that lists a query brings
  // back after the logout are freed here rather than left to nobody.
  rosdk::ST_Rp_RecordLogListListExt records{};
  rosdk::ST_Rp_ScheduleLogListList schedules{};
  const ST_Rp_DataTime day = dayOf(*startdate);
  int32_t result = rosdk::RoSDK_QueryRecordFiles(session, day, &records);
  if (result == rosdk::RoSDK_OK) result = rosdk::RoSDK_QueryRecordLogs(session, day, &schedules);
  // Taken after the queries, so that a slow answer does not hold up the other users of this lock.
  // It is kept until the return because the fit reads the stored lists through pointers, which
  // another query would free.
  std::lock_guard<std::shared_mutex> handleLock(m_handleLock);
  rosdk::RoSDK_FreeRecordFiles(session, &m_recordLogListList);
  rosdk::RoSDK_FreeRecordLogs(session, &m_scheduleLogListList);
  if (!isRunning) {
    rosdk::RoSDK_FreeRecordFiles(session, &records);
    rosdk::RoSDK_FreeRecordLogs(session, &schedules);
    return false;
  }
  // The members take over the items here, so the local lists must not be freed after this. That
  // happens before the result is checked: whatever a failed query brought back is then freed by
  // the next query or by stop().
  m_recordLogListList = records;
  m_scheduleLogListList = schedules;
  if (result != rosdk::RoSDK_OK || m_recordLogListList.size <= 0 || m_scheduleLogListList.size <= 0) {
    SysUtils::logMsg("[%s] Info_GetRecordLogsListExt Failed\n", __func__);
    return false;
  }
  return fitToStoredRecordFile(*this, index, recordfile, startdate, enddate);
}

// Tells whether one moment can be played, from the stored results alone. It needs a recording and
// a schedule that both contain the moment, ends included. With a recording from 10:00 to 11:00 and
// a schedule from 10:30 to 12:00, 10:45 and 11:00 pass and 10:15 does not.
bool ControlHelper::checkPlaybackLogTime(int32_t index, int32_t recordfile, const ST_Rp_DataTime *datetime) {
  if (!m_hRoSDKPlayback || serverTypeOf(*this) != 1 || !datetime) return false;
  const auto camera = cameraAt(*this, index);
  const rosdk::ST_Rp_RecordLogListExt *records = nullptr;
  const rosdk::ST_Rp_ScheduleLogList *schedules = nullptr;
  if (!camera || !storedRecordFile(*this, recordfile, &records, &schedules)) return false;
  const PlaybackIds ids = playbackIdsOf(1, *camera);
  const int64_t moment = timeIntervalFromDateTime(*datetime);
  auto covers = [moment](const std::vector<PlaybackSegment> &segments) {
    return std::any_of(segments.begin(), segments.end(), [moment](const PlaybackSegment &segment) {
      return timeIntervalFromDateTime(segment.startTime) <= moment &&
             moment <= timeIntervalFromDateTime(segment.endTime);
    });
  };
  return covers(recordingsOf(1, ids, *records)) && covers(schedulesOf(1, ids, *schedules));
}

// Fits the period to another record file of the last query. It sends no query, so a record-file
// checkPlaybackTime for the same day has to come first.
bool ControlHelper::checkPlaybackLogTime(int32_t index, int32_t recordfile, ST_Rp_DataTime *starttime,
                                         ST_Rp_DataTime *endtime) {
  if (!m_hRoSDKPlayback || serverTypeOf(*this) != 1 || !starttime || !endtime) return false;
  return fitToStoredRecordFile(*this, index, recordfile, starttime, endtime);
}

bool ControlHelper::playbackOpenRecord(ST_Rp_DataTime startdate, ST_Rp_DataTime enddate) {
  return m_hPBPlayer && rosdk::RoSDK_PlaybackOpenRecord(m_hPBPlayer, startdate, enddate) == rosdk::RoSDK_OK;
}

// ---- Starts

namespace {

// Connects the camera's playback (on the record file, for a console) and
// waits until its stream is open.
bool connectPlayback(ControlHelper &self, std::unique_lock<Condition> &lock, const BridgeSettings &settings,
                     CameraHelper &camera, int32_t recordfile) {
  // The record file is set before connecting, so that the stream is opened on it. A negative file
  // leaves the camera's present choice alone.
  if (serverTypeOf(self) == 1 && recordfile >= 0) camera.setERecordFile(recordfile);
  camera.playbackConnect();
  return waitForPlaybackConnection(self, lock, settings, camera, true);
}

bool disconnectPlayback(ControlHelper &self, std::unique_lock<Condition> &lock, const BridgeSettings &settings,
                        CameraHelper &camera) {
  camera.playbackDisconnect();
  return waitForPlaybackConnection(self, lock, settings, camera, false);
}

// Called after a fit has succeeded, so the screens show the period that will be played rather than
// the one asked for.
void refreshTime(ControlHelper &self, ST_Rp_DataTime *start, ST_Rp_DataTime *end) {
  self.serverManagerDelegate.call(
      [&](ControlHelperLoginDelegate &d) { d.controlHelperRefreshPlaybackTime(self, start, end); });
}

void refreshTime(ControlHelper &self, int32_t recordfile, ST_Rp_DataTime *start, ST_Rp_DataTime *end) {
  self.serverManagerDelegate.call(
      [&](ControlHelperLoginDelegate &d) { d.controlHelperRefreshPlaybackTime(self, recordfile, start, end); });
}

// A new playback login; the date starts try once more after a pause.
bool loginForPlayback(ControlHelper &self, int32_t index, std::unique_lock<Condition> &lock,
                      const BridgeSettings &settings, bool retry) {
  // A failed attempt leaves little or nothing to release, so the retry is a full reset again after
  // the pause.
  if (resetPlaybackLogin(self, index, lock, settings) == rosdk::RoSDK_OK) return true;
  if (!retry) return false;
  pauseHolding(self, lock, settings.playbackRetryPause);
  return resetPlaybackLogin(self, index, lock, settings) == rosdk::RoSDK_OK;
}

// Tells the screens that the other record file of a console holds the
// period too, with its own fitted period.
void offerOtherRecordFile(ControlHelper &self, int32_t index, int32_t other, const QDateTime &startdate,
                          const QDateTime &enddate) {
  // Starts again from the period asked for, since the caller's own copy has already been fitted to
  // the first record file.
  ST_Rp_DataTime start = recordFromDate(startdate);
  ST_Rp_DataTime end = recordFromDate(enddate);
  if (!self.checkPlaybackLogTime(index, other, &start, &end)) return;
  self.serverManagerDelegate.call(
      [&](ControlHelperLoginDelegate &d) { d.controlHelperSupportDualRecordPlayback(self, index); });
  refreshTime(self, other, &start, &end);
}

}  // namespace

bool ControlHelper::playbackStartFromDate(int32_t index, const QDateTime &startdate, const QDateTime &enddate) {
  return playbackStartFromDate(index, -1, startdate, enddate);
}

// A record file of -1 is the plain start by date: the console then plays
// its first record file.
bool ControlHelper::playbackStartFromDate(int32_t index, int32_t recordfile, const QDateTime &startdate,
                                          const QDateTime &enddate) {
  std::unique_lock<Condition> lock(m_Condition);
  // This reference keeps the camera alive through the waits below, even if the helper list is
  // replaced meanwhile.
  const auto camera = cameraAt(*this, index);
  if (isLogouting || !camera) return false;
  // The login comes before the period checks because they use its session, and the playback
  // devices it assigns tell whose recordings to look for.
  if (!loginForPlayback(*this, index, lock, services_.settings, true)) return false;

  ST_Rp_DataTime start = recordFromDate(startdate);
  ST_Rp_DataTime end = recordFromDate(enddate);
  const bool console = serverTypeOf(*this) == 1;
  if (console && recordfile >= 0) {
    // This check stores the day's lists for both record files. offerOtherRecordFile reads them
    // afterwards, so the order of the two calls matters.
    if (!checkPlaybackTime(index, recordfile, &start, &end)) return false;
    refreshTime(*this, recordfile, &start, &end);
    offerOtherRecordFile(*this, index, otherRecordFile(recordfile), startdate, enddate);
  } else {
    if (!checkPlaybackTime(index, &start, &end)) return false;
    refreshTime(*this, &start, &end);
  }

  // Live view ends only once the period is known to be playable; a start refused above leaves the
  // live picture as it was.
  camera->liveViewDisconnect();
  // On a console -1 becomes file 0 and 1 stays 1. Elsewhere the file is -1, which connectPlayback
  // never passes on to the camera.
  const int32_t file = console ? std::max(recordfile, 0) : -1;
  if (!connectPlayback(*this, lock, services_.settings, *camera, file)) return false;
  return playbackOpenRecord(start, end);
}

bool ControlHelper::playbackStartFromDateByEvent(int32_t index, const QDateTime &startdate, const QDateTime &enddate) {
  std::unique_lock<Condition> lock(m_Condition);
  const auto camera = cameraAt(*this, index);
  const BridgeSettings &settings = services_.settings;
  if (isLogouting || !camera) return false;
  if (!loginForPlayback(*this, index, lock, settings, false)) return false;

  ST_Rp_DataTime start = recordFromDate(startdate);
  ST_Rp_DataTime end = recordFromDate(enddate);
  const bool console = serverTypeOf(*this) == 1;
  if (console) {
    // Opening the period on each record file makes the console prepare
    // both before their recordings are asked for.
    for (int32_t file : {1, 0}) {
      if (!connectPlayback(*this, lock, settings, *camera, file) || !playbackOpenRecord(start, end)) return false;
      // The stream is closed after each file so that the next round can open it on the other one.
      // A console therefore has to connect again below, while other servers keep their stream open
      // through the pause.
      if (!disconnectPlayback(*this, lock, settings, *camera)) return false;
    }
  } else if (!connectPlayback(*this, lock, settings, *camera, -1) || !playbackOpenRecord(start, end)) {
    return false;
  }

  pauseHolding(*this, lock, settings.eventPlaybackPause);

  if (console) {
    // File 1 is preferred, and file 0 is then offered as the alternative. If file 1 does not fit,
    // file 0 is tried against the lists this same query stored, and the screens hear of the change
    // of file before they get its period.
    if (checkPlaybackTime(index, 1, &start, &end)) {
      refreshTime(*this, 1, &start, &end);
      offerOtherRecordFile(*this, index, 0, startdate, enddate);
      if (!connectPlayback(*this, lock, settings, *camera, 1)) return false;
    } else {
      // Set back to the period asked for, so that file 0 is fitted to that and not to whatever the
      // failed check left behind.
      start = recordFromDate(startdate);
      end = recordFromDate(enddate);
      if (!checkPlaybackLogTime(index, 0, &start, &end)) return false;
      serverManagerDelegate.call(
          [&](ControlHelperLoginDelegate &d) { d.controlHelperChangePlaybackRecordFile(*this, index, 0); });
      refreshTime(*this, 0, &start, &end);
      if (!connectPlayback(*this, lock, settings, *camera, 0)) return false;
    }
  } else {
    if (!checkPlaybackTime(index, &start, &end)) return false;
    refreshTime(*this, &start, &end);
  }
  // Opens the fitted period. On servers other than a console this follows the earlier opening of
  // the unfitted period on the same stream.
  return playbackOpenRecord(start, end);
}

bool ControlHelper::playbackChangeRecordFile(int32_t index, int32_t recordfile, ST_Rp_DataTime startdate,
                                             ST_Rp_DataTime enddate, ST_Rp_DataTime seektime) {
  std::unique_lock<Condition> lock(m_Condition);
  const auto camera = cameraAt(*this, index);
  const BridgeSettings &settings = services_.settings;
  if (isLogouting || !camera) return false;
  // The stream must be closed before the file changes, as the new choice takes effect with the
  // next connection. No login or period check happens here: the caller brings a period that suits
  // the new file.
  if (!disconnectPlayback(*this, lock, settings, *camera)) return false;
  camera->setERecordFile(recordfile);
  camera->playbackConnect();
  if (!waitForPlaybackConnection(*this, lock, settings, *camera, true)) return false;
  // Whether the period opened is seen from the camera's side, below.
  playbackOpenRecord(startdate, enddate);
  // The seek waits for the period to be open, since until then the player has no recording to move
  // in.
  if (!waitForCamera(*this, lock, settings, [&] { return camera->isPbOpenRecordSuccess(); })) return false;
  playbackSeek(seektime);
  return true;
}

// ---- End of playback

void ControlHelper::playbackStop(int32_t index) {
  playbackPause();
  disconnectAllPlaybackConnection();
  const auto camera = cameraAt(*this, index);
  if (!camera) return;
  camera->liveViewConnect();
  // Uses the same notice that a lost live stream sends, at a point where live view has already
  // been asked for again.
  serverManagerDelegate.call([&](ControlHelperLoginDelegate &d) { d.controlHelperDidCameraSessionLost(*this, index); });
}

// Unlike playbackStop, this neither restarts live view nor tells the screens.
void ControlHelper::playbackStopByEvent(int32_t /*index*/) {
  playbackPause();
  disconnectAllPlaybackConnection();
}

bool ControlHelper::getPlaybackConnection(int32_t index) {
  const auto camera = cameraAt(*this, index);
  return camera && camera->isPlaybackConnectionCreated();
}

void ControlHelper::disconnectAllPlaybackConnection() {
  // A copy: the record-file and start workers call this while a logout's
  // thread may replace the list.
  for (const auto &camera : cameraHelpers())
    if (camera) camera->playbackDisconnect();
}

// ---- Player controls (their result codes are of no use to the screens)

void ControlHelper::playbackPlay() {
  // The handle is copied first, here and in the controls below, so that the null test and the
  // calls use the same value even if a logout clears the member in between.
  rosdk::RoSDKHandle *const player = m_hPBPlayer;
  if (!player) return;
  // Pausing first means that playing in either direction starts from a paused player.
  rosdk::RoSDK_PlaybackPause(player);
  rosdk::RoSDK_PlaybackPlay(player);
}

void ControlHelper::playbackReversePlay() {
  rosdk::RoSDKHandle *const player = m_hPBPlayer;
  if (!player) return;
  rosdk::RoSDK_PlaybackPause(player);
  rosdk::RoSDK_PlaybackReversePlay(player);
}

void ControlHelper::playbackPause() {
  if (rosdk::RoSDKHandle *const player = m_hPBPlayer) rosdk::RoSDK_PlaybackPause(player);
}

void ControlHelper::playbackPreviousFrame(int32_t index) {
  rosdk::RoSDKHandle *const player = m_hPBPlayer;
  // A step needs the camera's stream to be open, as the frame is delivered through it.
  if (player && getPlaybackConnection(index)) rosdk::RoSDK_PlaybackPreviousFrame(player);
}

void ControlHelper::playbackNextFrame(int32_t index) {
  rosdk::RoSDKHandle *const player = m_hPBPlayer;
  if (player && getPlaybackConnection(index)) rosdk::RoSDK_PlaybackNextFrame(player);
}

void ControlHelper::playbackSeek(ST_Rp_DataTime time) {
  if (rosdk::RoSDKHandle *const player = m_hPBPlayer) rosdk::RoSDK_PlaybackSeek(player, time);
}

float ControlHelper::playbackGetSpeed() {
  // Normal speed is what the screens get during a logout or without a player.
  float speed = 1.0f;
  rosdk::RoSDKHandle *const player = m_hPBPlayer;
  if (!isLogouting && player) rosdk::RoSDK_PlaybackGetSpeed(player, &speed);
  return speed;
}

void ControlHelper::playbackSetSpeed(float speed) {
  rosdk::RoSDKHandle *const player = m_hPBPlayer;
  if (!isLogouting && player) rosdk::RoSDK_PlaybackSetSpeed(player, speed);
}

ST_Rp_DataTime ControlHelper::playbackGetTime() {
  // Without a player, or during a logout, every field is 0. Month 0 and day 0 are no real date, so
  // this cannot be mistaken for a position in a recording.
  ST_Rp_DataTime time{};
  rosdk::RoSDKHandle *const player = m_hPBPlayer;
  if (!isLogouting && player) rosdk::RoSDK_PlaybackGetTime(player, &time);
  return time;
}

int32_t ControlHelper::playbackGetState() {
  // Without a player the state is 0. cameraHelperDidRefreshAudio passes playback sound on only in
  // state 2 for servers other than kServerAurelin, so 0 keeps them silent.
  int32_t state = 0;
  rosdk::RoSDKHandle *const player = m_hPBPlayer;
  if (!isLogouting && player) rosdk::RoSDK_PlaybackGetState(player, &state);
  return state;
}

// ---- Playback watchdog

void ControlHelper::checkPbConnection(Thread &self) {
  // The loop ends when the sleep reports a cancel. stop() joins this thread while holding
  // m_Condition, so a pass must not wait for that lock, or neither side would go on.
  while (self.sleepFor(services_.settings.playbackCheckPeriod)) {
    // A copy: a camera it holds outlives the list's next change.
    const std::vector<std::shared_ptr<CameraHelper>> cameras = cameraHelpers();
    for (const auto &camera : cameras) {
      // Looked at before each camera, so a cancel waits for one camera's check at most and not for
      // the whole list.
      if (self.isCancelled()) return;
      if (camera) camera->checkPlaybackConnection();
    }
  }
}

}  // namespace sb
