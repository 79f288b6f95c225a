/*
 * Turns calls for PTZ, recording, digital output, recording dates and device status into typed
 * requests that the agent's worker runs one after another. A public method packs an id, a second
 * value and, where needed, a heap record into a request; ProcessRequest drops it while the server
 * is disconnected or hands it to Dispatch, which calls the matching Do method and then frees the
 * record through ReleaseExtra. Presets, recording dates and speed levels are cached under one
 * lock, which callers and the worker share. The code that queues a request, the case that runs it
 * and the case that frees it must agree on the record's type, because it travels as an untyped
 * pointer.
 */
#include "engine/agents/CRecordingServerAgent.h"

#include <QDateTime>

#include "sysutils/Clock.h"
#include "sysutils/EngineLog.h"

namespace {

// The SOAP runtime's TCP-error code: what a patrol-settings request taken
// while the server is disconnected answers.
constexpr int kResultTcpError = 28;
// Answered for a motor that has no stored level; stored levels run from 0 to 99.
constexpr int kDefaultPtzSpeedLevel = 50;
// Levels from here on are not speeds.
constexpr uint32_t kPtzSpeedLevelLimit = 100;
// Storage module states in which the module is busy.
constexpr uint32_t kStorageModuleBusyA = 2;
constexpr uint32_t kStorageModuleBusyB = 4;

// The extra records of the PTZ codes: the command target, then the code's
// own values.
struct SPtzJoystickRecord {
  SPtzCommandTarget target;
  int x, y, z;
};

// Made by PtzContinuous, read in Dispatch and deleted in ReleaseExtra. A change of the record type
// has to be made in all three places, since the casts from the untyped pointer are not checked.
struct SPtzContinuousRecord {
  SPtzCommandTarget target;
  int pan, tilt, zoom, focus;
};

// The four axis flags hold 1 or 0 here; Dispatch turns them back into booleans by comparing with
// zero.
struct SPtzStopRecord {
  SPtzCommandTarget target;
  uint8_t pan, tilt, zoom, focus;
};

// The view's size gives the scale in which the corners are meant. Both corners, (x1, y1) and (x2,
// y2), belong to the area.
struct SPtzRectangleRecord {
  SPtzCommandTarget target;
  int viewWidth, viewHeight;
  int x1, y1, x2, y2;
};

// Number and name both travel in the record, so the request's second value stays an unused 0.
struct SPtzSetPresetRecord {
  SPtzCommandTarget target;
  int presetNo;
  QString presetName;
};

// The new target belongs to the request it is pushed with; ReleaseExtra deletes it after the run
// or the drop.
SPtzCommandTarget *NewTarget(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) {
  return new SPtzCommandTarget{currentTime, cameraId, streamProfileId};
}

// Names the type outright because uint64_t is unsigned long on some platforms and unsigned long
// long on others. Dispatch reads the id back with toULongLong.
QVariant IdArgument(uint64_t id) { return QVariant::fromValue<qulonglong>(id); }

// Set while a waiting GetPresets caller queues its fetch with the cache lock
// held: a worker that has already stopped releases the request on the
// caller's own thread, inside the push, and must not take the lock again.
thread_local bool pushingWithCacheLock = false;

}  // namespace

// Hands out one shared object by reference, so a change made by one caller is seen by the others.
// The language makes the first call's construction thread-safe, but not later writes to the
// fields.
RecordingAgentSettings &recordingAgentSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static RecordingAgentSettings &settings = *new RecordingAgentSettings;
  return settings;
}

// A waiting GetPresets caller and the request that will wake it share this;
// whichever lets go last frees it, so a caller that gave up leaves nothing
// behind for the worker to touch.
struct CRecordingServerAgent::SPresetWaiter {
  // Tells a real wake-up from a spurious one, and keeps a wake that comes before the caller has
  // begun to wait.
  bool woken = false;  // guarded by the agent's cache lock
  std::condition_variable condition;
};

CRecordingServerAgent::CRecordingServerAgent() { RegisterServerAgentMetaTypes(); }

CRecordingServerAgent::~CRecordingServerAgent() {
  // Normally the generation has stopped the worker already; stopping here
  // as well means no request runs on a half-destroyed agent, and the queued
  // preset fetches wake their callers.
  StopThread();
  {
    // A caller inside GetPresets still uses the cache lock and the preset map after it wakes, so
    // the members must outlive the last of them. The worker has to be stopped first: that releases
    // the queued fetches whose callers are counted here.
    std::unique_lock<std::mutex> guard(cacheLock);
    presetWaitersGone.wait(guard, [this] { return presetWaiters == 0; });
  }
  // Comes after the worker's stop, so no request can start another video-log query while these are
  // released.
  ReleaseVideoLogQueries();
}

// ---- Queuing ----------------------------------------------------------------

void CRecordingServerAgent::PushPtz(int type, uint64_t motorId, const QVariant &second, void *extra) {
  // The motor id becomes the request's first value, which Dispatch reads as the id. Ownership of
  // the extra record passes to the request; null means the code needs none.
  PushRequest(type, IdArgument(motorId), second, extra);
}

void CRecordingServerAgent::StartRecording(uint64_t cameraId, bool start) {
  PushRequest(kRequestStartRecording, IdArgument(cameraId), QVariant(start));
}

void CRecordingServerAgent::ControlDigitalOutput(uint64_t outputId, bool on) {
  PushRequest(kRequestDigitalOutput, IdArgument(outputId), QVariant(on));
}

void CRecordingServerAgent::PtzJoystick(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                        uint32_t streamProfileId, int x, int y, int z) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "[PTZ CMD] Push joystick request into queue. x: %d. y: %d. z: %d.",
                           x, y, z);
  PushPtz(kRequestPtzJoystick, motorId, QVariant(0),
          new SPtzJoystickRecord{{currentTime, cameraId, streamProfileId}, x, y, z});
}

void CRecordingServerAgent::PtzContinuous(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                          uint32_t streamProfileId, int pan, int tilt, int zoom, int focus) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "[PTZ CMD] Push ptz request into queue.");
  PushPtz(kRequestPtzContinuous, motorId, QVariant(0),
          new SPtzContinuousRecord{{currentTime, cameraId, streamProfileId}, pan, tilt, zoom, focus});
}

void CRecordingServerAgent::PtzStop(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                                    bool pan, bool tilt, bool zoom, bool focus) {
  PushPtz(kRequestPtzStop, motorId, QVariant(0),
          new SPtzStopRecord{{currentTime, cameraId, streamProfileId}, pan, tilt, zoom, focus});
}

void CRecordingServerAgent::PtzAutoFocus(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                         uint32_t streamProfileId) {
  PushPtz(kRequestPtzAutoFocus, motorId, QVariant(0), NewTarget(currentTime, cameraId, streamProfileId));
}

void CRecordingServerAgent::PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                         uint32_t streamProfileId, const QSize &viewSize, const QPoint &topLeft) {
  // The area has the size of the whole view and starts at the given corner. With a view of 640 x
  // 480 and the corner (100, 50), the overload below sends the corners (100, 50) and (739, 529),
  // since right is 100 + 640 - 1 and bottom 50 + 480 - 1.
  const QRect area(topLeft.x(), topLeft.y(), viewSize.width(), viewSize.height());
  PtzRectangle(motorId, currentTime, cameraId, streamProfileId, viewSize, area);
}

void CRecordingServerAgent::PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                         uint32_t streamProfileId, const QSize &viewSize, const QRect &area) {
  // QRect's right and bottom are inclusive, as the servers' corners are.
  PushPtz(kRequestPtzRectangle, motorId, QVariant(0),
          new SPtzRectangleRecord{{currentTime, cameraId, streamProfileId},
                                  viewSize.width(),
                                  viewSize.height(),
                                  area.left(),
                                  area.top(),
                                  area.right(),
                                  area.bottom()});
}

void CRecordingServerAgent::PtzHome(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                    uint32_t streamProfileId) {
  PushPtz(kRequestPtzHome, motorId, QVariant(0), NewTarget(currentTime, cameraId, streamProfileId));
}

void CRecordingServerAgent::SetPtzSpeedLevel(uint64_t motorId, uint32_t level) {
  // Out-of-range levels leave the stored one untouched: 99 is taken, 100 is ignored. A negative
  // number converted to the unsigned parameter becomes huge and is ignored too.
  if (level >= kPtzSpeedLevelLimit) return;
  std::lock_guard<std::mutex> guard(cacheLock);
  // The level is kept in this agent alone; nothing is queued for the server.
  speedLevels[motorId] = static_cast<int>(level);
}

int CRecordingServerAgent::GetPtzSpeedLevel(uint64_t motorId) {
  std::lock_guard<std::mutex> guard(cacheLock);
  auto found = speedLevels.find(motorId);
  return found == speedLevels.end() ? kDefaultPtzSpeedLevel : found->second;
}

// Copies the list under the lock, so the worker may replace the cached one while the caller reads
// its own. A motor that was never fetched gives an empty list, the same answer as one without
// presets.
SPtzPresetList CRecordingServerAgent::CachedPresets(qulonglong motorId) {
  std::lock_guard<std::mutex> guard(cacheLock);
  auto found = presets.find(motorId);
  return found == presets.end() ? SPtzPresetList() : found->second;
}

SPtzPresetList CRecordingServerAgent::GetPresets(uint64_t motorId, bool wait) {
  // The worker cannot wait for a fetch that only it could run: it answers
  // from the cache and leaves the fetch queued behind the running request.
  // Without waiting the answer is the list as it stood before this call's
  // fetch, so it is read before the fetch can run.
  if (!wait || IsWorkerThread()) {
    // Must stay ahead of the push: once the fetch is queued, the worker may store the new list at
    // any moment.
    SPtzPresetList list = CachedPresets(motorId);
    PushPtz(kRequestGetPresets, motorId, QVariant(0), nullptr);
    return list;
  }
  // Shared, because the wait may time out while the request is still queued; the waiter must then
  // live on until the worker releases it.
  std::shared_ptr<SPresetWaiter> waiter = std::make_shared<SPresetWaiter>();
  // Held from the count through the push to the wait. The worker therefore cannot store presets or
  // wake this caller before it is ready to wait.
  std::unique_lock<std::mutex> guard(cacheLock);
  // Counted before the push, so that the destructor waits for this caller from the moment its
  // request exists.
  ++presetWaiters;
  // Covers the push alone. It is thread-local, so a worker waking some other caller at this time
  // still takes the lock as usual.
  pushingWithCacheLock = true;
  // The request gets a reference of its own, in a heap-held shared pointer, because the extra
  // field can carry only a plain pointer. ReleaseExtra wakes through it and then deletes it.
  PushPtz(kRequestGetPresets, motorId, QVariant(0), new std::shared_ptr<SPresetWaiter>(waiter));
  pushingWithCacheLock = false;
  // Waits at most the configured number of microseconds. If the request was already released
  // inside the push, the flag is set and there is nothing left to wait for.
  SysUtils::Clock::waitFor(guard, waiter->condition, recordingAgentSettings().presetWaitMicros,
                           [&waiter] { return waiter->woken; });
  // Read in the same way after a wake and after a timeout: a timed-out caller, or one whose fetch
  // was dropped, gets what the cache holds, which may be an older list or an empty one.
  SPtzPresetList list;
  auto found = presets.find(motorId);
  if (found != presets.end()) list = found->second;
  // Signalled with the lock still held, so the destructor cannot go on and destroy the condition
  // variable until this caller has let go of the lock.
  if (--presetWaiters == 0) presetWaitersGone.notify_all();
  return list;
}

void CRecordingServerAgent::WakePresetWaiter(const std::shared_ptr<SPresetWaiter> &waiter) {
  // This thread already holds the cache lock, further up the stack in GetPresets. Taking it again
  // would hang, since std::mutex is not recursive.
  if (pushingWithCacheLock) {
    waiter->woken = true;
    waiter->condition.notify_all();
    return;
  }
  // Setting the flag under the lock closes the gap between the waiter's check and its sleep;
  // without it the notification could fall in between and be lost.
  std::lock_guard<std::mutex> guard(cacheLock);
  waiter->woken = true;
  waiter->condition.notify_all();
}

void CRecordingServerAgent::GoPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                     uint32_t streamProfileId, int presetNo) {
  // The preset number travels as the request's second value, so the record is a bare target,
  // unlike that of SetPreset.
  PushPtz(kRequestGoPreset, motorId, QVariant(presetNo), NewTarget(currentTime, cameraId, streamProfileId));
}

void CRecordingServerAgent::SetPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                      uint32_t streamProfileId, int presetNo, QString presetName) {
  PushPtz(kRequestSetPreset, motorId, QVariant(0),
          new SPtzSetPresetRecord{{currentTime, cameraId, streamProfileId}, presetNo, presetName});
}

void CRecordingServerAgent::RemovePreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                         uint32_t streamProfileId, int presetNo) {
  // Has to be queued ahead of the fetch, which would otherwise read the list with the removed
  // preset still in it.
  PushPtz(kRequestRemovePreset, motorId, QVariant(presetNo), NewTarget(currentTime, cameraId, streamProfileId));
  // The list changed on the server: fetch it again.
  PushPtz(kRequestGetPresets, motorId, QVariant(0), nullptr);
}

void CRecordingServerAgent::GetPatrolConstraints(uint64_t motorId) {
  PushPtz(kRequestPatrolConstraints, motorId, QVariant(0), nullptr);
}

void CRecordingServerAgent::GetPatrolStatus(uint64_t motorId) {
  PushPtz(kRequestPatrolStatus, motorId, QVariant(0), nullptr);
}

void CRecordingServerAgent::GetPatrolSettings(uint64_t motorId) {
  PushPtz(kRequestPatrolSettings, motorId, QVariant(0), nullptr);
}

void CRecordingServerAgent::SetPatrolSettings(uint64_t motorId, SPatrolSettings settings) {
  // The settings are moved, not copied again, into a record that the request owns.
  PushPtz(kRequestSetPatrolSettings, motorId, QVariant(0), new SPatrolSettings(std::move(settings)));
}

void CRecordingServerAgent::StartPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                        uint32_t streamProfileId, uint32_t patrolIndex) {
  // Dispatch reads the patrol index back as unsigned, so the full range of the parameter survives
  // the trip.
  PushPtz(kRequestStartPatrol, motorId, QVariant(patrolIndex), NewTarget(currentTime, cameraId, streamProfileId));
}

void CRecordingServerAgent::StopPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                       uint32_t streamProfileId) {
  PushPtz(kRequestStopPatrol, motorId, QVariant(0), NewTarget(currentTime, cameraId, streamProfileId));
}

void CRecordingServerAgent::StartAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                         uint32_t streamProfileId) {
  PushPtz(kRequestStartAutoPan, motorId, QVariant(0), NewTarget(currentTime, cameraId, streamProfileId));
}

void CRecordingServerAgent::StopAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                        uint32_t streamProfileId) {
  PushPtz(kRequestStopAutoPan, motorId, QVariant(0), NewTarget(currentTime, cameraId, streamProfileId));
}

void CRecordingServerAgent::GetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId, uint32_t streamProfileId) {
  // The time is 0 because Dispatch passes on only the camera and stream profile ids of this
  // target. SetPTZSpeedParameter does the same.
  PushPtz(kRequestPtzSpeedParameter, motorId, QVariant(0), NewTarget(0, cameraId, streamProfileId));
}

void CRecordingServerAgent::SetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId, uint32_t streamProfileId,
                                                 QString parameter) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Push set speed request into queue.");
  PushPtz(kRequestSetPtzSpeedParameter, motorId, QVariant(parameter), NewTarget(0, cameraId, streamProfileId));
}

void CRecordingServerAgent::SetPTZControlLock(uint64_t motorId, bool lock) {
  PushPtz(kRequestPtzControlLock, motorId, QVariant(lock), nullptr);
}

// ---- The recording server's own requests -----------------------------------

uint32_t CRecordingServerAgent::GetServeMode() { return serveMode.load(); }

void CRecordingServerAgent::SetServeMode(uint32_t mode) { serveMode.store(mode); }

int CRecordingServerAgent::GetFailoverStatus() { return failoverStatus.load(); }

bool CRecordingServerAgent::IsActingAsFailover() {
  // Status 1 alone is not enough: the server must also be in failover mode. Any other status, zero
  // or not, answers false.
  return serveMode.load() == kServeModeFailover && failoverStatus.load() == 1;
}

bool CRecordingServerAgent::TestStorageModuleStatus() {
  // Loaded once, so both comparisons judge the same value even if the worker stores a new status
  // in between.
  const uint32_t status = storageModuleStatus.load();
  return status == kStorageModuleBusyA || status == kStorageModuleBusyB;
}

void CRecordingServerAgent::SetFailoverStatus(int status, qulonglong failoverServerId) {
  // The exchange stores the new status and returns the old one in a single step. When two threads
  // report the same change, just one of them goes on to set the ids and emit. A repeated status
  // ends here, even with another failover server id.
  if (failoverStatus.exchange(status) == status) return;
  const qulonglong ownId = GetServerId();
  // For server 5 with failover server 9, a nonzero status passes (5, 9) and status 0 passes (5,
  // 5). The ids are set before the signal, so a slot that asks for them gets the new ones.
  SetServerIds(ownId, status != 0 ? failoverServerId : ownId);
  emit FailoverStatusChanged(ownId);
}

// The ids travel in a record of their own rather than inside a QVariant: a
// QVariant of a registered type shares its copy through a count kept inside
// the Qt library, and the worker would drop the last reference on another
// thread than the one that made it.
void CRecordingServerAgent::RequestDeviceStatus(const std::vector<qulonglong> &deviceIds) {
  PushRequest(kRequestDeviceStatus, QVariant(0), QVariant(0), new std::vector<qulonglong>(deviceIds));
}

void CRecordingServerAgent::RequestFisheyeCalibration(qulonglong deviceId) {
  PushRequest(kRequestFisheyeCalibration, IdArgument(deviceId));
}

void CRecordingServerAgent::RequestStorageModuleStatus() { PushRequest(kRequestStorageModuleStatus); }

// A cached month is answered by the signal at once, on the caller's thread and before this
// returns; otherwise the worker fetches it. Callers must be ready for both.
void CRecordingServerAgent::RequestRecordingDates(qulonglong serverId, qulonglong sourceId, const QDate &monthStart,
                                                  int offsetMinutes) {
  // The month's key in the cache is the Julian day number of its first day, so callers have to
  // pass the first of the month.
  const qint64 firstDay = monthStart.toJulianDay();
  // The current month is still being recorded: only other months come from
  // the cache.
  if (monthStart.month() != QDate::currentDate().month()) {
    QString dates;
    bool cached = false;
    {
      // The lock covers the lookup and the copy only. The signal goes out after its release,
      // because a directly connected slot may call back into this agent and need the same lock.
      std::lock_guard<std::mutex> guard(cacheLock);
      auto source = recordingDates.find(sourceId);
      if (source != recordingDates.end()) {
        auto month = source->second.find(firstDay);
        if (month != source->second.end()) {
          cached = true;
          dates = month->second;
        }
      }
    }
    if (cached) {
      emit RecordingDatesArrival(GetTargetServerId(), sourceId, monthStart, dates);
      return;
    }
  }
  // The two day numbers run from the month's first day to the first day of the next month. For
  // March 2024 they are 2460371 and 2460402, 31 days apart.
  PushRequest(kRequestRecordingDates, IdArgument(serverId), IdArgument(sourceId),
              new SRecordingDatesRequest{firstDay, monthStart.addMonths(1).toJulianDay(), offsetMinutes});
}

void CRecordingServerAgent::ClearRecordingDatesCache() {
  std::lock_guard<std::mutex> guard(cacheLock);
  recordingDates.clear();
}

void CRecordingServerAgent::StoreRecordingDates(qulonglong sourceId, qint64 firstDay, const QString &dates) {
  std::lock_guard<std::mutex> guard(cacheLock);
  // Source id and first day must be the same keys that RequestRecordingDates looks up. A later
  // answer for the same month replaces the earlier one.
  recordingDates[sourceId][firstDay] = dates;
}

void CRecordingServerAgent::StorePresets(qulonglong motorId, const SPtzPresetList &list) {
  std::lock_guard<std::mutex> guard(cacheLock);
  presets[motorId] = list;
}

// Callback and context change together under one lock, so a report never pairs a new callback with
// an old context.
void CRecordingServerAgent::SetDeviceStatusCallback(DeviceStatusCallback callback, void *context) {
  std::lock_guard<std::mutex> guard(callbackLock);
  statusCallback = callback;
  statusContext = context;
}

// ProcessDeviceStatus calls from its own copy of the pair, so a report already under way can still
// reach the old callback after this returns; the context has to stay valid that long.
void CRecordingServerAgent::ClearDeviceStatusCallback() { SetDeviceStatusCallback(nullptr, nullptr); }

// ---- The worker's side ------------------------------------------------------

void CRecordingServerAgent::ProcessRequest(const SServerAgentRequest &request) {
  // A true answer means the request's record has already been freed, so it must not reach
  // Dispatch.
  if (DropWhileDisconnected(request)) return;
  Dispatch(request);
}

// Frees the record of a request that will never run, and wakes its caller if it is a waiting
// preset fetch. Codes that ReleaseExtra does not know go to the base class.
void CRecordingServerAgent::DropRequest(const SServerAgentRequest &request) {
  if (!ReleaseExtra(request)) CServerAgent::DropRequest(request);
}

// Returns true when it has finished with the request, record included, and false when Dispatch
// should still run it. The codes to drop are chosen as a numeric range, so where a new code is
// placed in the enumeration decides whether it is dropped here.
bool CRecordingServerAgent::DropWhileDisconnected(const SServerAgentRequest &request) {
  if (GetConnectStatus() != ConnectStatus_Disconnected) return false;
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "(UTC) drop request / server id : %llu / request type : %d",
                           static_cast<unsigned long long>(GetServerId()), request.type);
  // The video-log advance, the fisheye, status and storage requests and the
  // base's codes deal with a disconnected server themselves.
  if (request.type < kRequestRecordingDates || request.type > kRequestPtzControlLock) return false;
  // Three kinds of request are answered with a failure signal, carrying the ids by which a
  // listener can match it. The others in the range end without one, though a waiting GetPresets
  // caller is woken by the release below.
  if (request.type == kRequestPatrolSettings) {
    emit GetPatrolSettingsFinished(kResultTcpError, GetTargetServerId(), request.first.toULongLong(),
                                   SPatrolSettings());
  } else if (request.type == kRequestSetPatrolSettings) {
    emit SetPatrolSettingsFinished(kResultTcpError, GetTargetServerId(), request.first.toULongLong());
  } else if (request.type == kRequestRecordingDates) {
    // A caller waits for the month's dates: tell it none will come.
    if (const auto *dates = static_cast<const SRecordingDatesRequest *>(request.extra))
      emit RecordingDatesFailed(GetTargetServerId(), request.second.toULongLong(),
                                QDate::fromJulianDay(dates->firstDay), kResultTcpError);
  }
  // Must follow the signals, because the recording-dates answer still reads its record.
  ReleaseExtra(request);
  return true;
}

// Deletes the extra record as the type it was created with, which the request code alone tells. It
// returns true for the codes of this class, even those without a record, and false for others,
// whose record it leaves alone. A new code needs a case here as well as in Dispatch.
bool CRecordingServerAgent::ReleaseExtra(const SServerAgentRequest &request) {
  void *extra = request.extra;
  switch (request.type) {
    // These codes are queued without a record, so there is nothing to free.
    case kRequestNextVideoLog:
    case kRequestFisheyeCalibration:
    case kRequestStartRecording:
    case kRequestDigitalOutput:
    case kRequestPatrolConstraints:
    case kRequestPatrolStatus:
    case kRequestPatrolSettings:
    case kRequestPtzControlLock:
    case kRequestStorageModuleStatus:
      return true;
    case kRequestDeviceStatus:
      delete static_cast<std::vector<qulonglong> *>(extra);
      return true;
    case kRequestRecordingDates:
      delete static_cast<SRecordingDatesRequest *>(extra);
      return true;
    case kRequestPtzJoystick:
      delete static_cast<SPtzJoystickRecord *>(extra);
      return true;
    case kRequestPtzContinuous:
      delete static_cast<SPtzContinuousRecord *>(extra);
      return true;
    case kRequestPtzStop:
      delete static_cast<SPtzStopRecord *>(extra);
      return true;
    case kRequestPtzRectangle:
      delete static_cast<SPtzRectangleRecord *>(extra);
      return true;
    case kRequestSetPreset:
      delete static_cast<SPtzSetPresetRecord *>(extra);
      return true;
    case kRequestSetPatrolSettings:
      delete static_cast<SPatrolSettings *>(extra);
      return true;
    case kRequestGetPresets:
      // Only a caller that waits sends a record; the fetches of a non-waiting call and of
      // RemovePreset carry null.
      if (extra) {
        std::shared_ptr<SPresetWaiter> *waiter = static_cast<std::shared_ptr<SPresetWaiter> *>(extra);
        // Wakes first, then drops the request's reference. If the caller has timed out and gone,
        // that was the last one and the waiter is freed here.
        WakePresetWaiter(*waiter);
        delete waiter;
      }
      return true;
    // What these codes share is a bare command target as their record.
    case kRequestPtzAutoFocus:
    case kRequestPtzHome:
    case kRequestGoPreset:
    case kRequestRemovePreset:
    case kRequestStartPatrol:
    case kRequestStopPatrol:
    case kRequestStartAutoPan:
    case kRequestStopAutoPan:
    case kRequestPtzSpeedParameter:
    case kRequestSetPtzSpeedParameter:
      delete static_cast<SPtzCommandTarget *>(extra);
      return true;
    default:
      return false;
  }
}

// Cases that break reach the release at the end; those that return skip it, because their codes
// carry no record or belong to the base class. A new code with a record must therefore break.
void CRecordingServerAgent::Dispatch(const SServerAgentRequest &request) {
  const qulonglong id = request.first.toULongLong();
  void *extra = request.extra;
  switch (request.type) {
    case kRequestNextVideoLog:
      StartNextVideoLogQuery();
      return;
    case kRequestFisheyeCalibration:
      DoGetFisheyeCalibration(id);
      return;
    case kRequestRecordingDates: {
      // Refers into the request's record, which stays alive until the release after the switch.
      const SRecordingDatesRequest &dates = *static_cast<SRecordingDatesRequest *>(extra);
      DoGetRecordingDates(id, request.second.toULongLong(), dates, dates.offsetMinutes);
      break;
    }
    case kRequestStartRecording:
      DoStartRecording(id, request.second.toBool());
      break;
    case kRequestDigitalOutput:
      DoControlDigitalOutput(id, request.second.toBool());
      break;
    case kRequestPtzJoystick: {
      const SPtzJoystickRecord &r = *static_cast<SPtzJoystickRecord *>(extra);
      DoPtzJoystick(id, r.target, r.x, r.y, r.z);
      break;
    }
    case kRequestPtzContinuous: {
      const SPtzContinuousRecord &r = *static_cast<SPtzContinuousRecord *>(extra);
      DoPtzContinuous(id, r.target, r.pan, r.tilt, r.zoom, r.focus);
      break;
    }
    case kRequestPtzStop: {
      const SPtzStopRecord &r = *static_cast<SPtzStopRecord *>(extra);
      DoPtzStop(id, r.target, r.pan != 0, r.tilt != 0, r.zoom != 0, r.focus != 0);
      break;
    }
    case kRequestPtzAutoFocus:
      DoPtzAutoFocus(id, *static_cast<SPtzCommandTarget *>(extra));
      break;
    case kRequestPtzRectangle: {
      const SPtzRectangleRecord &r = *static_cast<SPtzRectangleRecord *>(extra);
      DoPtzRectangle(id, r.target, r.viewWidth, r.viewHeight, r.x1, r.y1, r.x2, r.y2);
      break;
    }
    case kRequestPtzHome:
      DoPtzHome(id, *static_cast<SPtzCommandTarget *>(extra));
      break;
    case kRequestGetPresets:
      // A waiting caller is not woken here but by the release below, after this step has had its
      // chance to store the new list.
      DoGetPresets(id);
      break;
    case kRequestGoPreset:
      DoGoPreset(id, *static_cast<SPtzCommandTarget *>(extra), request.second.toInt());
      break;
    case kRequestSetPreset: {
      const SPtzSetPresetRecord &r = *static_cast<SPtzSetPresetRecord *>(extra);
      DoSetPreset(id, r.target, r.presetNo, r.presetName);
      break;
    }
    case kRequestRemovePreset:
      DoRemovePreset(id, *static_cast<SPtzCommandTarget *>(extra), request.second.toInt());
      break;
    case kRequestPatrolConstraints:
      DoGetPatrolConstraints(id);
      break;
    case kRequestPatrolStatus:
      DoGetPatrolStatus(id);
      break;
    case kRequestPatrolSettings:
      DoGetPatrolSettings(id);
      break;
    case kRequestSetPatrolSettings:
      DoSetPatrolSettings(id, *static_cast<SPatrolSettings *>(extra));
      break;
    case kRequestStartPatrol:
      DoStartPatrol(id, *static_cast<SPtzCommandTarget *>(extra), request.second.toUInt());
      break;
    case kRequestStopPatrol:
      DoStopPatrol(id, *static_cast<SPtzCommandTarget *>(extra));
      break;
    case kRequestStartAutoPan:
      DoStartAutoPan(id, *static_cast<SPtzCommandTarget *>(extra));
      break;
    case kRequestStopAutoPan:
      DoStopAutoPan(id, *static_cast<SPtzCommandTarget *>(extra));
      break;
    case kRequestPtzSpeedParameter: {
      const SPtzCommandTarget &target = *static_cast<SPtzCommandTarget *>(extra);
      DoGetPTZSpeedParameter(id, target.cameraId, target.streamProfileId);
      break;
    }
    case kRequestSetPtzSpeedParameter: {
      const SPtzCommandTarget &target = *static_cast<SPtzCommandTarget *>(extra);
      DoSetPTZSpeedParameter(id, target.cameraId, target.streamProfileId, request.second.toString());
      break;
    }
    case kRequestPtzControlLock:
      DoSetPTZControlLock(id, request.second.toBool());
      break;
    case kRequestDeviceStatus:
      ProcessDeviceStatus(request);
      break;
    case kRequestStorageModuleStatus:
      DoGetStorageModuleStatus();
      return;
    default:
      CServerAgent::ProcessRequest(request);
      return;
  }
  // The records die here, so a Do method must copy whatever it needs after it returns.
  ReleaseExtra(request);
}

void CRecordingServerAgent::ProcessDeviceStatus(const SServerAgentRequest &request) {
  // Never destroyed: the library's threads may still read it while the
  // program exits.
  static const std::vector<qulonglong> &kNone = *new std::vector<qulonglong>;
  const auto *ids = static_cast<const std::vector<qulonglong> *>(request.extra);
  // A request without a record is treated as one with an empty id list.
  const std::vector<qulonglong> &deviceIds = ids ? *ids : kNone;
  std::vector<SDeviceStatusInfo> list;
  DoGetDeviceStatus(deviceIds, list);
  // Asked before the callback is called, so that the storage status passed along is as recent as
  // the device list.
  DoGetStorageModuleStatus();
  DeviceStatusCallback callback;
  void *context;
  {
    // The pair is copied under the lock and called without it, so a callback may replace or clear
    // itself without hanging.
    std::lock_guard<std::mutex> guard(callbackLock);
    callback = statusCallback;
    context = statusContext;
  }
  if (callback) callback(GetServerId(), list, storageModuleStatus.load(), context);
}

// ---- What no generation speaks yet ------------------------------------------

void CRecordingServerAgent::DoPtzJoystick(qulonglong, const SPtzCommandTarget &, int, int, int) {}

// Like its neighbours, an empty default: the request counts as done and Dispatch frees its record
// as usual.
void CRecordingServerAgent::DoPtzContinuous(qulonglong, const SPtzCommandTarget &, int, int, int, int) {}

void CRecordingServerAgent::DoPtzStop(qulonglong, const SPtzCommandTarget &, bool, bool, bool, bool) {}

void CRecordingServerAgent::DoPtzAutoFocus(qulonglong, const SPtzCommandTarget &) {}

void CRecordingServerAgent::DoPtzRectangle(qulonglong, const SPtzCommandTarget &, int, int, int, int, int, int) {}

void CRecordingServerAgent::DoPtzHome(qulonglong, const SPtzCommandTarget &) {}

// Even with nothing fetched, a waiting GetPresets caller is woken by the release in Dispatch and
// gets the cached list.
void CRecordingServerAgent::DoGetPresets(qulonglong) {}

void CRecordingServerAgent::DoGoPreset(qulonglong, const SPtzCommandTarget &, int) {}

void CRecordingServerAgent::DoSetPreset(qulonglong, const SPtzCommandTarget &, int, const QString &) {}

void CRecordingServerAgent::DoRemovePreset(qulonglong, const SPtzCommandTarget &, int) {}

void CRecordingServerAgent::DoGetPatrolConstraints(qulonglong) {}

void CRecordingServerAgent::DoGetPatrolStatus(qulonglong) {}

// Emits nothing. An override has to emit GetPatrolSettingsFinished itself, since this class does
// so only for a disconnected server.
void CRecordingServerAgent::DoGetPatrolSettings(qulonglong) {}

// The settings still belong to the request, so an override must neither delete them nor keep the
// reference. The result signal is its task too.
void CRecordingServerAgent::DoSetPatrolSettings(qulonglong, const SPatrolSettings &) {}

void CRecordingServerAgent::DoStartPatrol(qulonglong, const SPtzCommandTarget &, uint32_t) {}

void CRecordingServerAgent::DoStopPatrol(qulonglong, const SPtzCommandTarget &) {}

void CRecordingServerAgent::DoStartAutoPan(qulonglong, const SPtzCommandTarget &) {}

// The target is lent for the length of the call, as in the other PTZ steps.
void CRecordingServerAgent::DoStopAutoPan(qulonglong, const SPtzCommandTarget &) {}
