/*
 * Turns calls on a PTZ motor into requests by handing them to one of two mediators that the agent
 * holds. Questions about the unit go to `unit`, while presets, movement, patrol, speed and lock
 * calls go to `requests`. Each forwarding call tests its pointer first, so without a mediator a
 * command does nothing and a query returns a default value. The lock flags are the only state
 * changed here, and no command checks them or the capability flags before it is sent.
 */
#include "engine/devices/agents/CPTZAgent.h"

// Either pointer may be null. The agent keeps them as plain pointers and does not delete them, so
// a mediator that is given must outlive the agent.
CPTZAgent::CPTZAgent(IDeviceUnitMediator *unit, IDeviceUnitRpcMediator *requests) : unit(unit), requests(requests) {}

// Unlike the other calls on `requests`, this one hands a result straight back, and `wait` is
// passed on unchanged. Without a mediator the result is a default-constructed list.
SPtzPresetList CPTZAgent::GetPresets(uint64_t motorId, bool wait) {
  return requests ? requests->GetPresets(motorId, wait) : SPtzPresetList();
}

bool CPTZAgent::HasPTZMotor() { return unit && unit->HasPTZMotor(); }

// A result of 0 can also mean that there is no unit, so it does not prove that the unit reported
// 0.
int32_t CPTZAgent::GetUnitValue() { return unit ? unit->GetUnitValue() : 0; }

int32_t CPTZAgent::GetUnitExtraValue() { return unit ? unit->GetUnitExtraValue() : 0; }

// The `cameraId` parameter hides the field of the same name, so the request carries the caller's
// camera and not the one set by SetCameraId. The same holds for the other calls that take a camera
// id.
void CPTZAgent::MoveJoystick(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, int x,
                             int y, int z) {
  if (requests) requests->PtzJoystick(motorId, currentTime, cameraId, streamProfileId, x, y, z);
}

void CPTZAgent::MoveContinuous(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                               int pan, int tilt, int zoom, int focus) {
  if (requests) requests->PtzContinuous(motorId, currentTime, cameraId, streamProfileId, pan, tilt, zoom, focus);
}

// The four flags keep the order pan, tilt, zoom, focus down to the request. They are all bool, so
// the compiler would not notice a swap.
void CPTZAgent::StopMove(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, bool pan,
                         bool tilt, bool zoom, bool focus) {
  if (requests) requests->PtzStop(motorId, currentTime, cameraId, streamProfileId, pan, tilt, zoom, focus);
}

void CPTZAgent::AutoFocus(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) {
  if (requests) requests->PtzAutoFocus(motorId, currentTime, cameraId, streamProfileId);
}

void CPTZAgent::ZoomToArea(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                           const QSize &viewSize, const QPoint &topLeft) {
  // The QPoint selects this PtzRectangle overload; ZoomToRectangle reaches the other one by
  // passing a QRect.
  if (requests) requests->PtzRectangle(motorId, currentTime, cameraId, streamProfileId, viewSize, topLeft);
}

void CPTZAgent::ZoomToRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                                const QSize &viewSize, const QRect &area) {
  if (requests) requests->PtzRectangle(motorId, currentTime, cameraId, streamProfileId, viewSize, area);
}

void CPTZAgent::GoHome(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) {
  if (requests) requests->PtzHome(motorId, currentTime, cameraId, streamProfileId);
}

// The level is not kept in the agent, so it cannot be read back from here.
void CPTZAgent::SetMoveSpeed(uint64_t motorId, uint32_t level) {
  if (requests) requests->SetPtzSpeedLevel(motorId, level);
}

void CPTZAgent::GoToPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                           int presetNo) {
  if (requests) requests->GoPreset(motorId, currentTime, cameraId, streamProfileId, presetNo);
}

void CPTZAgent::SetPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                          int presetNo, const QString &presetName) {
  // The queue keeps its own copy of the name until the request runs.
  if (requests) requests->SetPreset(motorId, currentTime, cameraId, streamProfileId, presetNo, QString(presetName));
}

void CPTZAgent::ClearPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                            int presetNo) {
  if (requests) requests->RemovePreset(motorId, currentTime, cameraId, streamProfileId, presetNo);
}

void CPTZAgent::GetPatrolConstraints() {
  if (requests) requests->GetPatrolConstraints(GetDeviceId());
}

void CPTZAgent::GetPatrolStatus() {
  if (requests) requests->GetPatrolStatus(GetDeviceId());
}

void CPTZAgent::GetPatrolSettings() {
  if (requests) requests->GetPatrolSettings(GetDeviceId());
}

void CPTZAgent::SetPatrolSettings(const SPatrolSettings &settings) {
  if (requests) requests->SetPatrolSettings(GetDeviceId(), settings);
}

void CPTZAgent::StartPatrol(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, uint32_t patrolIndex) {
  if (requests) requests->StartPatrol(GetDeviceId(), currentTime, cameraId, streamProfileId, patrolIndex);
}

void CPTZAgent::StopPatrol(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) {
  if (requests) requests->StopPatrol(GetDeviceId(), currentTime, cameraId, streamProfileId);
}

void CPTZAgent::StartAutoPan(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) {
  if (requests) requests->StartAutoPan(GetDeviceId(), currentTime, cameraId, streamProfileId);
}

void CPTZAgent::StopAutoPan(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) {
  if (requests) requests->StopAutoPan(GetDeviceId(), currentTime, cameraId, streamProfileId);
}

void CPTZAgent::GetPTZSpeed(uint64_t cameraId, uint32_t streamProfileId) {
  if (requests) requests->GetPTZSpeedParameter(GetDeviceId(), cameraId, streamProfileId);
}

void CPTZAgent::SetPTZSpeed(uint64_t cameraId, uint32_t streamProfileId, const QString &parameter) {
  if (requests) requests->SetPTZSpeedParameter(GetDeviceId(), cameraId, streamProfileId, parameter);
}

// Only sends the request: IsLocked and IsLockOwner keep their old answers until SetControlLock is
// called.
void CPTZAgent::LockPTZ(bool lock) {
  if (requests) requests->SetPTZControlLock(GetDeviceId(), lock);
}

// Overwrites both flags whatever they held, so a caller that wants to keep the ownership must pass
// its present value.
void CPTZAgent::SetControlLock(bool isLocked, bool isOwner) {
  locked.store(isLocked);
  lockOwner.store(isOwner);
}
