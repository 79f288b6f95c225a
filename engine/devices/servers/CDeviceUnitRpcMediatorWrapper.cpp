/*
 * Forwards each device request to a target that can be swapped while calls are running. A request
 * method wraps itself in a lambda and gives it to Forward(), which takes a SharedHold, reads the
 * target from it and runs the lambda; the hold counts the call in and out. SetTarget() raises
 * retargetsWaiting, which stops new holds, and waits for callsInProgress to fall to 0. The mutex
 * is held around these counters, not during a forwarded call. A target's method must not call
 * SetTarget() here, which would wait for its own caller.
 */
#include "engine/devices/servers/CDeviceUnitRpcMediatorWrapper.h"

// The shared hold of one forwarded call.
class CDeviceUnitRpcMediatorWrapper::SharedHold {
 public:
  // Waits while a SetTarget() is pending, then counts itself in. A forwarded call that came back
  // into this wrapper could wait here for a SetTarget() that in turn waits for the outer call, so
  // forwarded calls must not nest.
  explicit SharedHold(CDeviceUnitRpcMediatorWrapper &wrapper) : wrapper(wrapper) {
    std::unique_lock<std::mutex> guard(wrapper.lock);
    wrapper.released.wait(guard, [&wrapper] { return wrapper.retargetsWaiting == 0; });
    // Counting and copying happen under one lock, so the copy stays the current target until the
    // destructor counts the call out.
    ++wrapper.callsInProgress;
    current = wrapper.target;
  }
  ~SharedHold() {
    std::lock_guard<std::mutex> guard(wrapper.lock);
    // The last call out does the waking: with three calls running the count goes 2, 1, 0 and a
    // waiting SetTarget() is notified at 0.
    if (--wrapper.callsInProgress == 0) wrapper.released.notify_all();
  }
  SharedHold(const SharedHold &) = delete;
  SharedHold &operator=(const SharedHold &) = delete;

  IDeviceUnitRpcMediator *Target() const { return current; }

 private:
  CDeviceUnitRpcMediatorWrapper &wrapper;
  IDeviceUnitRpcMediator *current = nullptr;
};

// Runs the call while the hold lives; the hold goes after the result has been made. The lambda has
// finished when this returns, which is why the methods below can capture their arguments by
// reference.
template <class Call>
auto CDeviceUnitRpcMediatorWrapper::Forward(Call &&call) {
  SharedHold hold(*this);
  // Without a target the request is dropped: a void call just returns, and GetPresets() yields a
  // value-initialised list. The decltype gives both returns the same type, as the deduced auto
  // needs.
  if (!hold.Target()) return decltype(call(hold.Target()))();
  return call(hold.Target());
}

// The first target may be null; requests are then dropped until SetTarget() supplies one.
CDeviceUnitRpcMediatorWrapper::CDeviceUnitRpcMediatorWrapper(IDeviceUnitRpcMediator *target) : target(target) {}

// Does not wait for calls and does not delete the target, so the users of the wrapper must have
// finished before it goes.
CDeviceUnitRpcMediatorWrapper::~CDeviceUnitRpcMediatorWrapper() = default;

// Takes the exclusive hold. With two callers at once retargetsWaiting is 2, each sets the target
// in turn under the lock, and new calls stay out until both are done; the later one's target
// remains.
void CDeviceUnitRpcMediatorWrapper::SetTarget(IDeviceUnitRpcMediator *newTarget) {
  std::unique_lock<std::mutex> guard(lock);
  ++retargetsWaiting;
  released.wait(guard, [this] { return callsInProgress == 0; });
  target = newTarget;
  --retargetsWaiting;
  // Waiting calls and other SetTarget() callers share this condition, so all are woken and each
  // tests its own predicate; waking one could pick a thread that must go on waiting.
  released.notify_all();
}

// Takes no hold: the target may be replaced as soon as this returns, so the pointer says nothing
// about how long it stays in use.
IDeviceUnitRpcMediator *CDeviceUnitRpcMediatorWrapper::GetTarget() {
  std::lock_guard<std::mutex> guard(lock);
  return target;
}

void CDeviceUnitRpcMediatorWrapper::StartRecording(uint64_t cameraId, bool start) {
  Forward([&](IDeviceUnitRpcMediator *current) { current->StartRecording(cameraId, start); });
}

void CDeviceUnitRpcMediatorWrapper::ControlDigitalOutput(uint64_t outputId, bool on) {
  Forward([&](IDeviceUnitRpcMediator *current) { current->ControlDigitalOutput(outputId, on); });
}

void CDeviceUnitRpcMediatorWrapper::PtzJoystick(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                uint32_t streamProfileId, int x, int y, int z) {
  Forward([&](IDeviceUnitRpcMediator *current) {
    current->PtzJoystick(motorId, currentTime, cameraId, streamProfileId, x, y, z);
  });
}

void CDeviceUnitRpcMediatorWrapper::PtzContinuous(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                  uint32_t streamProfileId, int pan, int tilt, int zoom, int focus) {
  Forward([&](IDeviceUnitRpcMediator *current) {
    current->PtzContinuous(motorId, currentTime, cameraId, streamProfileId, pan, tilt, zoom, focus);
  });
}

void CDeviceUnitRpcMediatorWrapper::PtzStop(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                            uint32_t streamProfileId, bool pan, bool tilt, bool zoom, bool focus) {
  Forward([&](IDeviceUnitRpcMediator *current) {
    current->PtzStop(motorId, currentTime, cameraId, streamProfileId, pan, tilt, zoom, focus);
  });
}

void CDeviceUnitRpcMediatorWrapper::PtzAutoFocus(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                 uint32_t streamProfileId) {
  Forward(
      [&](IDeviceUnitRpcMediator *current) { current->PtzAutoFocus(motorId, currentTime, cameraId, streamProfileId); });
}

void CDeviceUnitRpcMediatorWrapper::PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                 uint32_t streamProfileId, const QSize &viewSize,
                                                 const QPoint &topLeft) {
  Forward([&](IDeviceUnitRpcMediator *current) {
    current->PtzRectangle(motorId, currentTime, cameraId, streamProfileId, viewSize, topLeft);
  });
}

// The type of the captured area picks the QRect version in the target; the version above passes
// its corner on as a corner and leaves any conversion to the target.
void CDeviceUnitRpcMediatorWrapper::PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                 uint32_t streamProfileId, const QSize &viewSize, const QRect &area) {
  Forward([&](IDeviceUnitRpcMediator *current) {
    current->PtzRectangle(motorId, currentTime, cameraId, streamProfileId, viewSize, area);
  });
}

void CDeviceUnitRpcMediatorWrapper::PtzHome(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                            uint32_t streamProfileId) {
  Forward([&](IDeviceUnitRpcMediator *current) { current->PtzHome(motorId, currentTime, cameraId, streamProfileId); });
}

void CDeviceUnitRpcMediatorWrapper::SetPtzSpeedLevel(uint64_t motorId, uint32_t level) {
  Forward([&](IDeviceUnitRpcMediator *current) { current->SetPtzSpeedLevel(motorId, level); });
}

SPtzPresetList CDeviceUnitRpcMediatorWrapper::GetPresets(uint64_t motorId, bool wait) {
  return Forward([&](IDeviceUnitRpcMediator *current) { return current->GetPresets(motorId, wait); });
}

void CDeviceUnitRpcMediatorWrapper::GoPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                             uint32_t streamProfileId, int presetNo) {
  Forward([&](IDeviceUnitRpcMediator *current) {
    current->GoPreset(motorId, currentTime, cameraId, streamProfileId, presetNo);
  });
}

void CDeviceUnitRpcMediatorWrapper::SetPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                              uint32_t streamProfileId, int presetNo, QString presetName) {
  Forward([&](IDeviceUnitRpcMediator *current) {
    current->SetPreset(motorId, currentTime, cameraId, streamProfileId, presetNo, presetName);
  });
}

void CDeviceUnitRpcMediatorWrapper::RemovePreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                 uint32_t streamProfileId, int presetNo) {
  Forward([&](IDeviceUnitRpcMediator *current) {
    current->RemovePreset(motorId, currentTime, cameraId, streamProfileId, presetNo);
  });
}

void CDeviceUnitRpcMediatorWrapper::GetPatrolConstraints(uint64_t motorId) {
  Forward([&](IDeviceUnitRpcMediator *current) { current->GetPatrolConstraints(motorId); });
}

void CDeviceUnitRpcMediatorWrapper::GetPatrolStatus(uint64_t motorId) {
  Forward([&](IDeviceUnitRpcMediator *current) { current->GetPatrolStatus(motorId); });
}

void CDeviceUnitRpcMediatorWrapper::GetPatrolSettings(uint64_t motorId) {
  Forward([&](IDeviceUnitRpcMediator *current) { current->GetPatrolSettings(motorId); });
}

void CDeviceUnitRpcMediatorWrapper::SetPatrolSettings(uint64_t motorId, SPatrolSettings settings) {
  Forward([&](IDeviceUnitRpcMediator *current) { current->SetPatrolSettings(motorId, settings); });
}

void CDeviceUnitRpcMediatorWrapper::StartPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                uint32_t streamProfileId, uint32_t patrolIndex) {
  Forward([&](IDeviceUnitRpcMediator *current) {
    current->StartPatrol(motorId, currentTime, cameraId, streamProfileId, patrolIndex);
  });
}

void CDeviceUnitRpcMediatorWrapper::StopPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                               uint32_t streamProfileId) {
  Forward(
      [&](IDeviceUnitRpcMediator *current) { current->StopPatrol(motorId, currentTime, cameraId, streamProfileId); });
}

void CDeviceUnitRpcMediatorWrapper::StartAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                 uint32_t streamProfileId) {
  Forward(
      [&](IDeviceUnitRpcMediator *current) { current->StartAutoPan(motorId, currentTime, cameraId, streamProfileId); });
}

void CDeviceUnitRpcMediatorWrapper::StopAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                uint32_t streamProfileId) {
  Forward(
      [&](IDeviceUnitRpcMediator *current) { current->StopAutoPan(motorId, currentTime, cameraId, streamProfileId); });
}

void CDeviceUnitRpcMediatorWrapper::GetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId,
                                                         uint32_t streamProfileId) {
  Forward([&](IDeviceUnitRpcMediator *current) { current->GetPTZSpeedParameter(motorId, cameraId, streamProfileId); });
}

void CDeviceUnitRpcMediatorWrapper::SetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId, uint32_t streamProfileId,
                                                         QString parameter) {
  Forward([&](IDeviceUnitRpcMediator *current) {
    current->SetPTZSpeedParameter(motorId, cameraId, streamProfileId, parameter);
  });
}

// The bool parameter hides the mutex member of the same name here; Forward() is a separate
// function and still locks the mutex.
void CDeviceUnitRpcMediatorWrapper::SetPTZControlLock(uint64_t motorId, bool lock) {
  Forward([&](IDeviceUnitRpcMediator *current) { current->SetPTZControlLock(motorId, lock); });
}
