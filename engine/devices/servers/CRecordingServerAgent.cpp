/*
 * Turns the calls made on a recording server's agent into SServerRequest records for Queue(), and
 * keeps what later calls need. The device commands go through QueueIds(), which carries the
 * identifiers, a positional list of numbers and an optional text. recordingLock guards the status
 * callback, the remembered recording dates, the presets and the speed levels; it is not held while
 * Queue(), the callback or a signal runs, so that code may come back into the agent. Answers
 * arrive through DeliverDeviceStatus(), DeliverRecordingDates() and StorePresets().
 */
#include "engine/devices/servers/CRecordingServerAgent.h"

#include <QDateTime>

CRecordingServerAgent::CRecordingServerAgent() = default;

CRecordingServerAgent::~CRecordingServerAgent() = default;

void CRecordingServerAgent::SetDeviceStatusCallback(DeviceStatusCallback callback, void *context) {
  std::lock_guard<std::mutex> guard(recordingLock);
  statusCallback = callback;
  statusContext = context;
}

void CRecordingServerAgent::ClearDeviceStatusCallback() { SetDeviceStatusCallback(nullptr, nullptr); }

void CRecordingServerAgent::RequestDeviceStatus(const std::vector<uint64_t> &deviceIds) {
  QueueIds(kRequestDeviceStatus, deviceIds);
}

// Copies the pair under the lock and calls outside it, so the callback may replace itself. A
// delivery that already holds its copy still calls after ClearDeviceStatusCallback() returns, so
// the context must stay valid that long.
void CRecordingServerAgent::DeliverDeviceStatus(const std::vector<SDeviceStatusInfo> &statusList,
                                                uint32_t storageStatus) {
  DeviceStatusCallback callback;
  void *context;
  {
    std::lock_guard<std::mutex> guard(recordingLock);
    callback = statusCallback;
    context = statusContext;
  }
  if (callback) callback(GetServerId(), statusList, storageStatus, context);
}

void CRecordingServerAgent::RequestFisheyeCalibration(uint64_t cameraId) {
  QueueIds(kRequestFisheyeCalibration, {cameraId});
}

bool CRecordingServerAgent::IsServingAsFailover() { return GetServeMode() == kServeModeFailover && IsFailoverActive(); }

void CRecordingServerAgent::SetFailoverStatus(int32_t flag, uint64_t failoverServerId) {
  bool active = flag != 0;
  // exchange() returns the previous state, so only a change goes on: flags 1 and then 2 both mean
  // active, and the second returns here without a signal.
  if (failoverActive.exchange(active) == active) return;
  uint64_t ownId = GetServerId();
  // The agent keeps its own id and passes the failover server's as the last argument; when the
  // failover ends, its own id goes there again. This comes before the signal so that slots see the
  // new data.
  CDeviceAgent::SetBasicInfo(GetHost().toUtf8(), GetPort(), ownId, active ? failoverServerId : ownId);
  emit FailoverStatusChanged(ownId);
}

void CRecordingServerAgent::QueueRecordingLogRequest(const SourcePairList &sources, time64_t start, time64_t end,
                                                     int requestKind) {
  SServerRequest request;
  request.type = kRequestLog;
  request.logKind = kLogRequestRecording;
  request.sources = sources;
  request.startTime = start;
  request.endTime = end;
  request.flag = requestKind;
  Queue(request);
}

// Differs from QueueRecordingLogRequest() only in logKind; both share the type kRequestLog, so
// whoever handles the request has to look at logKind too.
void CRecordingServerAgent::QueueEventLogRequest(const SourcePairList &sources, time64_t start, time64_t end,
                                                 int requestKind) {
  SServerRequest request;
  request.type = kRequestLog;
  request.logKind = kLogRequestEvent;
  request.sources = sources;
  request.startTime = start;
  request.endTime = end;
  request.flag = requestKind;
  Queue(request);
}

void CRecordingServerAgent::RequestRecordingDates(uint64_t serverId, uint64_t sourceId, const QDate &month,
                                                  int32_t flag) {
  // The current UTC month can still gain recordings, so it is queued even when an answer is
  // remembered. In May, a request for April is answered from recordingDates if it is there.
  if (month.month() != QDateTime::currentDateTimeUtc().date().month()) {
    QString remembered;
    // A flag of its own, because an empty text can be a remembered answer too.
    bool known = false;
    {
      std::lock_guard<std::mutex> guard(recordingLock);
      auto found = recordingDates.find(std::make_tuple(sourceId, month.year(), month.month()));
      if (found != recordingDates.end()) {
        known = true;
        remembered = found->second;
      }
    }
    if (known) {
      // Emitted on the calling thread before this method returns, so the receiver must be
      // connected before asking.
      emit RecordingDatesArrival(GetTargetServerId(), sourceId, month, remembered);
      return;
    }
  }
  SServerRequest request;
  request.type = kRequestRecordingDates;
  // Server first, source second; the request tells them apart by position alone.
  request.ids = {serverId, sourceId};
  request.month = month;
  request.flag = flag;
  Queue(request);
}

// Stores before it signals, so a slot that asks for the same past month again finds the answer.
void CRecordingServerAgent::DeliverRecordingDates(uint64_t sourceId, const QDate &month, const QString &dates) {
  {
    std::lock_guard<std::mutex> guard(recordingLock);
    recordingDates[std::make_tuple(sourceId, month.year(), month.month())] = dates;
  }
  emit RecordingDatesArrival(GetTargetServerId(), sourceId, month, dates);
}

void CRecordingServerAgent::ClearRecordingDates() {
  std::lock_guard<std::mutex> guard(recordingLock);
  recordingDates.clear();
}

void CRecordingServerAgent::StorePresets(uint64_t motorId, const SPtzPresetList &list) {
  std::lock_guard<std::mutex> guard(recordingLock);
  presets[motorId] = list;
}

uint32_t CRecordingServerAgent::GetPtzSpeedLevel(uint64_t motorId) {
  std::lock_guard<std::mutex> guard(recordingLock);
  auto found = speedLevels.find(motorId);
  return found == speedLevels.end() ? kDefaultPtzSpeedLevel : found->second;
}

// The shared path of the device commands. The values have no names, so their order in each caller
// is part of the request's format; a bool becomes 1 or 0.
void CRecordingServerAgent::QueueIds(int32_t type, std::vector<uint64_t> ids, std::vector<int64_t> values,
                                     QString text) {
  SServerRequest request;
  request.type = type;
  request.ids = std::move(ids);
  request.values = std::move(values);
  request.text = std::move(text);
  Queue(request);
}

void CRecordingServerAgent::StartRecording(uint64_t cameraId, bool start) {
  QueueIds(kRequestRecording, {cameraId}, {start});
}

void CRecordingServerAgent::ControlDigitalOutput(uint64_t outputId, bool on) {
  QueueIds(kRequestOutputRelay, {outputId}, {on});
}

void CRecordingServerAgent::PtzJoystick(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                        uint32_t streamProfileId, int x, int y, int z) {
  // The cast is needed because a braced list refuses the narrowing from uint64_t to int64_t; the
  // 32-bit values fit as they are.
  QueueIds(kRequestPtzJoystick, {motorId, cameraId}, {static_cast<int64_t>(currentTime), streamProfileId, x, y, z});
}

void CRecordingServerAgent::PtzContinuous(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                          uint32_t streamProfileId, int pan, int tilt, int zoom, int focus) {
  // The speed level is read now and travels as the seventh value, so a later SetPtzSpeedLevel()
  // does not alter a request already queued.
  QueueIds(kRequestPtzContinuous, {motorId, cameraId},
           {static_cast<int64_t>(currentTime), streamProfileId, pan, tilt, zoom, focus,
            static_cast<int64_t>(GetPtzSpeedLevel(motorId))});
}

void CRecordingServerAgent::PtzStop(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                                    bool pan, bool tilt, bool zoom, bool focus) {
  // Stopping pan alone gives the values time, profile, 1, 0, 0, 0.
  QueueIds(kRequestPtzStop, {motorId, cameraId},
           {static_cast<int64_t>(currentTime), streamProfileId, pan, tilt, zoom, focus});
}

void CRecordingServerAgent::PtzAutoFocus(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                         uint32_t streamProfileId) {
  QueueIds(kRequestPtzAutoFocus, {motorId, cameraId}, {static_cast<int64_t>(currentTime), streamProfileId});
}

void CRecordingServerAgent::PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                         uint32_t streamProfileId, const QSize &viewSize, const QPoint &topLeft) {
  // QRect's right and bottom are inclusive, hence the minus 1: a 640 by 480 view at (10, 20) gives
  // right 649 and bottom 499.
  QRect area(topLeft, QPoint(topLeft.x() + viewSize.width() - 1, topLeft.y() + viewSize.height() - 1));
  PtzRectangle(motorId, currentTime, cameraId, streamProfileId, viewSize, area);
}

void CRecordingServerAgent::PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                         uint32_t streamProfileId, const QSize &viewSize, const QRect &area) {
  // Sends the area's edges, not its width and height; the width is right - left + 1.
  QueueIds(kRequestPtzAreaZoom, {motorId, cameraId},
           {static_cast<int64_t>(currentTime), streamProfileId, viewSize.width(), viewSize.height(), area.left(),
            area.top(), area.right(), area.bottom()});
}

void CRecordingServerAgent::PtzHome(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                    uint32_t streamProfileId) {
  QueueIds(kRequestPtzHome, {motorId, cameraId}, {static_cast<int64_t>(currentTime), streamProfileId});
}

// Ignores a level at or above the limit and keeps the old one. Nothing is queued: the level takes
// effect with the next PtzContinuous().
void CRecordingServerAgent::SetPtzSpeedLevel(uint64_t motorId, uint32_t level) {
  if (level >= kPtzSpeedLevelLimit) return;
  std::lock_guard<std::mutex> guard(recordingLock);
  speedLevels[motorId] = level;
}

// Queues a request, then returns what StorePresets() has kept by that moment, or an empty list for
// a motor without one.
SPtzPresetList CRecordingServerAgent::GetPresets(uint64_t motorId, bool wait) {
  QueueIds(kRequestPresets, {motorId}, {wait});
  std::lock_guard<std::mutex> guard(recordingLock);
  auto found = presets.find(motorId);
  return found == presets.end() ? SPtzPresetList() : found->second;
}

void CRecordingServerAgent::GoPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                     uint32_t streamProfileId, int presetNo) {
  QueueIds(kRequestPresetGo, {motorId, cameraId}, {static_cast<int64_t>(currentTime), streamProfileId, presetNo});
}

// The name goes in the text field; the numbers are laid out as in GoPreset().
void CRecordingServerAgent::SetPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                      uint32_t streamProfileId, int presetNo, QString presetName) {
  QueueIds(kRequestPresetSet, {motorId, cameraId}, {static_cast<int64_t>(currentTime), streamProfileId, presetNo},
           presetName);
}

void CRecordingServerAgent::RemovePreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                         uint32_t streamProfileId, int presetNo) {
  QueueIds(kRequestPresetClear, {motorId, cameraId}, {static_cast<int64_t>(currentTime), streamProfileId, presetNo});
}

void CRecordingServerAgent::GetPatrolConstraints(uint64_t motorId) { QueueIds(kRequestPatrolConstraints, {motorId}); }

void CRecordingServerAgent::GetPatrolStatus(uint64_t motorId) { QueueIds(kRequestPatrolStatus, {motorId}); }

void CRecordingServerAgent::GetPatrolSettings(uint64_t motorId) { QueueIds(kRequestPatrolSettings, {motorId}); }

void CRecordingServerAgent::SetPatrolSettings(uint64_t motorId, SPatrolSettings settings) {
  QueueIds(kRequestSetPatrolSettings, {motorId}, {settings.patrolList.size()});
}

void CRecordingServerAgent::StartPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                        uint32_t streamProfileId, uint32_t patrolIndex) {
  QueueIds(kRequestPatrolStart, {motorId, cameraId}, {static_cast<int64_t>(currentTime), streamProfileId, patrolIndex});
}

void CRecordingServerAgent::StopPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                       uint32_t streamProfileId) {
  QueueIds(kRequestPatrolStop, {motorId, cameraId}, {static_cast<int64_t>(currentTime), streamProfileId});
}

void CRecordingServerAgent::StartAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                         uint32_t streamProfileId) {
  QueueIds(kRequestAutoPanStart, {motorId, cameraId}, {static_cast<int64_t>(currentTime), streamProfileId});
}

void CRecordingServerAgent::StopAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                        uint32_t streamProfileId) {
  QueueIds(kRequestAutoPanStop, {motorId, cameraId}, {static_cast<int64_t>(currentTime), streamProfileId});
}

void CRecordingServerAgent::GetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId, uint32_t streamProfileId) {
  // No time is sent here, so the profile is the first value, not the second as in the movement
  // commands.
  QueueIds(kRequestPtzSpeed, {motorId, cameraId}, {streamProfileId});
}

void CRecordingServerAgent::SetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId, uint32_t streamProfileId,
                                                 QString parameter) {
  QueueIds(kRequestSetPtzSpeed, {motorId, cameraId}, {streamProfileId}, parameter);
}

// Carries the motor alone, without a camera; true is sent as 1 and false as 0.
void CRecordingServerAgent::SetPTZControlLock(uint64_t motorId, bool lock) {
  QueueIds(kRequestPtzLock, {motorId}, {lock});
}
