/*
 * Starts timed event actions, counts them down in whole seconds and ends them. AddAction queues an
 * action and wakes the thread; run empties the queue, and Start puts alarms and pop-ups into
 * pending, while the alert sound has a single counter of its own. CountDown passes expired actions
 * to End. Signals are gathered as Emission records and sent by Emit with no lock held. The input,
 * the pending actions and the sound state each have their own lock.
 */
#include "engine/core/CTimedActionWorker.h"

#include <QMap>
#include <QPair>

#include "engine/core/IEventDispatcher.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "sysutils/Clock.h"

namespace {

constexpr int64_t kSecondMicros = 1000000;
// The nap between two looks at the clock while something counts down, so a full second is noticed
// roughly a tenth of a second late.
constexpr int64_t kPassMicros = 100000;
// The right to see a camera's video, asked of the site's role.
constexpr int kCameraItemKind = 13;
constexpr int kViewRight = 201;

}  // namespace

CTimedActionWorker::CTimedActionWorker(IEventDispatcher &dispatcher, IDeviceManager &deviceManager)
    : dispatcher(dispatcher), deviceManager(deviceManager) {
  // Started in the body, once the locks, the queue and the counters that run uses have been built.
  start(QThread::InheritPriority);
}

CTimedActionWorker::~CTimedActionWorker() {
  {
    std::lock_guard<std::mutex> lock(inputLock);
    // Set under the lock the thread waits with; otherwise the change could fall between its test
    // and its sleep, and the wake-up would be lost.
    stop = true;
  }
  wake.notify_all();
  {
    // QThread::wait orders the end of run with Qt's own locks, which the
    // thread sanitizer cannot see; this handshake it can.
    std::unique_lock<std::mutex> lock(inputLock);
    // The isRunning test covers a thread that never got going, for which runEnded would stay
    // false.
    wake.wait(lock, [this] { return runEnded || !isRunning(); });
  }
  wait();
}

void CTimedActionWorker::AddAction(const CEventActionPairItem &action, const SEventInfo &event) {
  {
    std::lock_guard<std::mutex> lock(inputLock);
    input.push_back(Action{action, event});
  }
  wake.notify_all();
}

// PopupMonitors reads the role both when a pop-up starts and when it ends. Until a role is set the
// kind is 0, which shows no pop-ups.
void CTimedActionWorker::SetRole(qulonglong appRoleType, qulonglong matrixId) {
  roleKind = static_cast<int32_t>(appRoleType);
  roleId = matrixId;
}

void CTimedActionWorker::SetSoundHeldByEvent(bool held) {
  std::lock_guard<std::mutex> lock(soundLock);
  soundHeldByEvent = held;
}

bool CTimedActionWorker::IsSoundHeldByEvent() {
  std::lock_guard<std::mutex> lock(soundLock);
  return soundHeldByEvent;
}

// With a timed sound still on this returns false, and CountDown sends the stop when that sound
// runs out, since no event holds it any more.
bool CTimedActionWorker::ReleaseSoundHeldByEvent() {
  std::lock_guard<std::mutex> lock(soundLock);
  soundHeldByEvent = false;
  return !timedSoundOn;
}

void CTimedActionWorker::Clear() {
  {
    std::lock_guard<std::mutex> lock(inputLock);
    // Queued actions have not started yet, so they are dropped without a call to End.
    input.clear();
  }
  std::vector<Action> ended;
  {
    std::lock_guard<std::mutex> lock(timerLock);
    // Swapped out so that End, which calls into the device manager, runs without timerLock.
    ended.swap(pending);
    pendingCount = 0;
  }
  std::vector<Emission> emissions;
  for (const Action &action : ended) End(action, emissions);
  {
    std::lock_guard<std::mutex> lock(soundLock);
    soundHeldByEvent = false;
    timedSoundOn = false;
    soundSecondsLeft = 0;
    timedSoundRunning = false;
  }
  Emit(emissions);
}

void CTimedActionWorker::run() {
  // The settable monotonic clock, never the wall clock: a clock set back
  // must neither freeze nor stretch a countdown.
  int64_t timeBase = SysUtils::Clock::nowMicros();
  bool timeBaseValid = true;
  while (!stop) {
    {
      std::unique_lock<std::mutex> lock(inputLock);
      // pendingCount and timedSoundRunning are atomic because this test holds only inputLock, not
      // the locks of the state they mirror.
      const auto busy = [this] { return stop || !input.empty() || pendingCount > 0 || timedSoundRunning; };
      if (!busy()) {
        timeBaseValid = false;
        SysUtils::Clock::waitFor(lock, wake, SysUtils::Clock::kForever, busy);
      }
      if (stop) break;
    }

    std::vector<Emission> emissions;
    const int64_t now = SysUtils::Clock::nowMicros();
    if (!timeBaseValid) {
      // Nothing was counting while the thread was idle.
      timeBase = now;
      timeBaseValid = true;
    } else if (now - timeBase >= kSecondMicros) {
      const int64_t seconds = (now - timeBase) / kSecondMicros;
      // The base moves by whole seconds only, so the rest carries over: after 2,350,000
      // microseconds 2 seconds are counted and 350,000 remain for the next pass.
      timeBase += seconds * kSecondMicros;
      // Counted before the new actions start, so they are not charged for seconds that passed
      // before them.
      CountDown(seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seconds), emissions);
    }

    std::deque<Action> started;
    {
      std::lock_guard<std::mutex> lock(inputLock);
      started.swap(input);
    }
    for (const Action &action : started) {
      if (stop) break;
      Start(action, emissions);
    }
    Emit(emissions);

    // A new action cuts the nap short: it starts at once, not at the next
    // pass.
    std::unique_lock<std::mutex> lock(inputLock);
    // The condition leaves out pendingCount and the running sound: either would end the nap at
    // once and make the thread spin.
    SysUtils::Clock::waitFor(lock, wake, kPassMicros, [this] { return stop || !input.empty(); });
  }
  // Told with the lock held: the destructor may free the condition as soon
  // as it sees the flag.
  std::lock_guard<std::mutex> lock(inputLock);
  runEnded = true;
  wake.notify_all();
}

// Takes the elapsed seconds off the sound and the pending actions. With 2 seconds passed, 5 left
// becomes 3, while 2 or fewer ends now; a time of 0 ends at the first count.
void CTimedActionWorker::CountDown(uint32_t seconds, std::vector<Emission> &out) {
  {
    std::lock_guard<std::mutex> lock(soundLock);
    if (timedSoundOn) {
      if (soundSecondsLeft > seconds) {
        soundSecondsLeft -= seconds;
      } else {
        soundSecondsLeft = 0;
        timedSoundOn = false;
        timedSoundRunning = false;
        // A sound an event still holds plays on; its stop then falls to the caller of
        // ReleaseSoundHeldByEvent.
        if (!soundHeldByEvent) out.push_back(Emission{Emission::kStopSound, {}, {}, {}});
      }
    }
  }
  std::vector<Action> ended;
  {
    std::lock_guard<std::mutex> lock(timerLock);
    // The stored copy's closeActionTime serves as the time left. erase returns the next element,
    // so that branch does not advance the iterator.
    for (auto it = pending.begin(); it != pending.end() && !stop;) {
      if (it->item.closeActionTime > seconds) {
        it->item.closeActionTime -= seconds;
        ++it;
      } else {
        ended.push_back(std::move(*it));
        it = pending.erase(it);
      }
    }
    pendingCount = pending.size();
  }
  for (const Action &action : ended) End(action, out);
}

void CTimedActionWorker::Start(const Action &action, std::vector<Emission> &out) {
  const CEventActionPairItem &item = action.item;
  switch (item.actionTypeId) {
    case kAlarmState: {
      // Done before timerLock is taken, since it calls into the device manager.
      SetAlarm(item, true);
      std::lock_guard<std::mutex> lock(timerLock);
      // An entry that matches in all five fields is the same alarm, and its time is set anew, say
      // from 3 to 10 seconds. With two entries, the earlier end would clear the alarm too soon.
      for (Action &held : pending) {
        const CEventActionPairItem &other = held.item;
        if (other.serverId == item.serverId && other.sourceDeviceId == item.sourceDeviceId &&
            other.eventId == item.eventId && other.actionTypeId == item.actionTypeId &&
            other.closeActionType == item.closeActionType) {
          // The alarm goes on longer; it is not raised twice.
          held.item.closeActionTime = item.closeActionTime;
          return;
        }
      }
      pending.push_back(action);
      pendingCount = pending.size();
      return;
    }
    case kAlertSound: {
      std::lock_guard<std::mutex> lock(soundLock);
      if (timedSoundOn) {
        // The longer time wins: with 8 seconds left, a new 5 leaves 8 and a new 12 gives 12. No
        // second start signal is sent.
        soundSecondsLeft = std::max(soundSecondsLeft, item.closeActionTime);
      } else {
        timedSoundOn = true;
        timedSoundRunning = true;
        soundSecondsLeft = item.closeActionTime;
        out.push_back(Emission{Emission::kStartSound, {}, {}, {}});
      }
      return;
    }
    case kVideoPopup: {
      QList<unsigned int> monitors;
      if (PopupMonitors(item, monitors)) {
        // A static_cast is enough, as PopupMonitors returns true only after its dynamic_cast of
        // the same pointer has succeeded.
        const auto *parameter = static_cast<const CVideoPopupActionParameter *>(item.actionParameter.get());
        out.push_back(Emission{Emission::kStartPopup, action.event, monitors,
                               BuildPopupCameraList(deviceManager, parameter->GetCameraList())});
      }
      std::lock_guard<std::mutex> lock(timerLock);
      // Held even when the role shows no pop-up; End asks PopupMonitors again before it emits a
      // stop. Equal pop-ups are not merged as alarms are.
      pending.push_back(action);
      pendingCount = pending.size();
      return;
    }
    default:
      return;
  }
}

bool CTimedActionWorker::PopupMonitors(const CEventActionPairItem &item, QList<unsigned int> &monitors) {
  const auto *parameter = dynamic_cast<const CVideoPopupActionParameter *>(item.actionParameter.get());
  if (!parameter) return false;
  // Read once, so that both tests below see the same kind even if SetRole runs meanwhile.
  const int32_t kind = roleKind;
  if (kind == kRoleBridge) {
    for (uint32_t monitor : parameter->GetMonitorList()) monitors.append(monitor);
    return true;
  }
  if (kind == kRoleMatrix) {
    const uint64_t matrix = roleId;
    for (const SVideoPopupMatrixItem &entry : parameter->GetMatrixMonitorList()) {
      if (entry.matrixId != matrix) continue;
      for (uint32_t monitor : entry.monitorList) monitors.append(monitor);
      // The first entry for the matrix decides, even if its monitor list is empty.
      return true;
    }
  }
  return false;
}

// Alarms and pop-ups end here, the sound in CountDown. The monitors are worked out again because
// the pending action does not keep them.
void CTimedActionWorker::End(const Action &action, std::vector<Emission> &out) {
  if (action.item.actionTypeId == kVideoPopup) {
    QList<unsigned int> monitors;
    if (PopupMonitors(action.item, monitors)) out.push_back(Emission{Emission::kStopPopup, action.event, monitors, {}});
  } else if (action.item.actionTypeId == kAlarmState) {
    SetAlarm(action.item, false);
  }
}

// With a manager of another class the cast gives null and the call does nothing.
void CTimedActionWorker::SetAlarm(const CEventActionPairItem &item, bool on) {
  // Alarm states live in the site model itself, which only the concrete
  // manager changes.
  if (auto *manager = dynamic_cast<CDeviceManager *>(&deviceManager))
    manager->UpdateAlarmState(item.serverId, item.sourceDeviceId, static_cast<uint32_t>(item.eventId), on);
}

// Order is kept: when one sound runs out in the pass that starts another, the stop goes out before
// the start and the new sound stays on.
void CTimedActionWorker::Emit(std::vector<Emission> &emissions) {
  for (Emission &emission : emissions) {
    switch (emission.kind) {
      case Emission::kStartSound:
        emit dispatcher.StartAlertSound();
        break;
      case Emission::kStopSound:
        emit dispatcher.StopAlertSound();
        break;
      case Emission::kStartPopup:
        emit dispatcher.StartVideoPopup(emission.event, emission.monitors, emission.cameras);
        break;
      case Emission::kStopPopup:
        emit dispatcher.StopVideoPopupByTimer(emission.event, emission.monitors);
        break;
    }
  }
  emissions.clear();
}

// The map's key sorts the result by server and device and keeps one entry per camera; a repeated
// camera replaces its earlier entry.
QList<SPopupDeviceIDItem> CTimedActionWorker::BuildPopupCameraList(IDeviceManager &deviceManager,
                                                                   const QList<SDeviceIDItem> &cameraList) {
  QMap<QPair<qulonglong, qulonglong>, SPopupDeviceIDItem> cameras;
  uint32_t ordinal = 0;
  // Needed for a first camera with server id 0, which would equal the initial previousServer and
  // leave the ordinal at 0.
  bool first = true;
  uint64_t previousServer = 0;
  for (const SDeviceIDItem &camera : cameraList) {
    if (!deviceManager.CheckAccessRight(kCameraItemKind, kViewRight, camera.serverId, camera.deviceId)) continue;
    IServerAgent *server = deviceManager.FindServerAgentById(camera.serverId);
    IDeviceAgent *device = deviceManager.FindDeviceAgent(camera.serverId, camera.deviceId);
    if (!server || !device) continue;
    // Counts changes of server in list order, before the sorting: servers 7, 7, 3 get ordinals 1,
    // 1, 2, and 7, 3, 7 get 1, 2, 3. Cameras skipped above do not count.
    if (first || camera.serverId != previousServer) ++ordinal;
    first = false;
    previousServer = camera.serverId;
    IDeviceUnitAgent *unit = deviceManager.FindDeviceUnitAgent(camera.serverId, device->GetParentDeviceId());
    if (!unit) continue;
    SPopupDeviceIDItem entry;
    entry.serverNumber = server->GetUiOrder();
    entry.serverOrdinal = ordinal;
    entry.deviceUnitNumber = unit->GetUiOrder();
    entry.deviceId = camera.deviceId;
    entry.cameraNumber = device->GetUiOrder();
    cameras.insert(qMakePair(qulonglong(camera.serverId), qulonglong(camera.deviceId)), entry);
  }
  return cameras.values();
}
