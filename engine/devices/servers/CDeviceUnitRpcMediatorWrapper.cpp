#include "engine/devices/servers/CDeviceUnitRpcMediatorWrapper.h"

CDeviceUnitRpcMediatorWrapper::CDeviceUnitRpcMediatorWrapper(IDeviceUnitRpcMediator *target) : target(target) {}

CDeviceUnitRpcMediatorWrapper::~CDeviceUnitRpcMediatorWrapper() = default;

void CDeviceUnitRpcMediatorWrapper::SetTarget(IDeviceUnitRpcMediator *newTarget) {
  std::lock_guard<std::mutex> guard(lock);
  target = newTarget;
}

IDeviceUnitRpcMediator *CDeviceUnitRpcMediatorWrapper::GetTarget() {
  std::lock_guard<std::mutex> guard(lock);
  return target;
}

void CDeviceUnitRpcMediatorWrapper::StartRecording(uint64_t cameraId, bool start) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->StartRecording(cameraId, start);
}

void CDeviceUnitRpcMediatorWrapper::ControlDigitalOutput(uint64_t outputId, bool on) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->ControlDigitalOutput(outputId, on);
}

void CDeviceUnitRpcMediatorWrapper::PtzJoystick(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                uint32_t streamProfileId, int x, int y, int z) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->PtzJoystick(motorId, currentTime, cameraId, streamProfileId, x, y, z);
}

void CDeviceUnitRpcMediatorWrapper::PtzContinuous(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                  uint32_t streamProfileId, int pan, int tilt, int zoom, int focus) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->PtzContinuous(motorId, currentTime, cameraId, streamProfileId, pan, tilt, zoom, focus);
}

void CDeviceUnitRpcMediatorWrapper::PtzStop(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                            uint32_t streamProfileId, bool pan, bool tilt, bool zoom, bool focus) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->PtzStop(motorId, currentTime, cameraId, streamProfileId, pan, tilt, zoom, focus);
}

void CDeviceUnitRpcMediatorWrapper::PtzAutoFocus(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                 uint32_t streamProfileId) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->PtzAutoFocus(motorId, currentTime, cameraId, streamProfileId);
}

void CDeviceUnitRpcMediatorWrapper::PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                 uint32_t streamProfileId, const QSize &viewSize,
                                                 const QPoint &topLeft) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->PtzRectangle(motorId, currentTime, cameraId, streamProfileId, viewSize, topLeft);
}

void CDeviceUnitRpcMediatorWrapper::PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                 uint32_t streamProfileId, const QSize &viewSize, const QRect &area) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->PtzRectangle(motorId, currentTime, cameraId, streamProfileId, viewSize, area);
}

void CDeviceUnitRpcMediatorWrapper::PtzHome(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                            uint32_t streamProfileId) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->PtzHome(motorId, currentTime, cameraId, streamProfileId);
}

void CDeviceUnitRpcMediatorWrapper::SetPtzSpeedLevel(uint64_t motorId, uint32_t level) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->SetPtzSpeedLevel(motorId, level);
}

SPtzPresetList CDeviceUnitRpcMediatorWrapper::GetPresets(uint64_t motorId, bool wait) {
  IDeviceUnitRpcMediator *current = GetTarget();
  return current ? current->GetPresets(motorId, wait) : SPtzPresetList();
}

void CDeviceUnitRpcMediatorWrapper::GoPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                             uint32_t streamProfileId, int presetNo) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->GoPreset(motorId, currentTime, cameraId, streamProfileId, presetNo);
}

void CDeviceUnitRpcMediatorWrapper::SetPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                              uint32_t streamProfileId, int presetNo, QString presetName) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->SetPreset(motorId, currentTime, cameraId, streamProfileId, presetNo, presetName);
}

void CDeviceUnitRpcMediatorWrapper::RemovePreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                 uint32_t streamProfileId, int presetNo) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->RemovePreset(motorId, currentTime, cameraId, streamProfileId, presetNo);
}

void CDeviceUnitRpcMediatorWrapper::GetPatrolConstraints(uint64_t motorId) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->GetPatrolConstraints(motorId);
}

void CDeviceUnitRpcMediatorWrapper::GetPatrolStatus(uint64_t motorId) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->GetPatrolStatus(motorId);
}

void CDeviceUnitRpcMediatorWrapper::GetPatrolSettings(uint64_t motorId) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->GetPatrolSettings(motorId);
}

void CDeviceUnitRpcMediatorWrapper::SetPatrolSettings(uint64_t motorId, SPatrolSettings settings) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->SetPatrolSettings(motorId, settings);
}

void CDeviceUnitRpcMediatorWrapper::StartPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                uint32_t streamProfileId, uint32_t patrolIndex) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->StartPatrol(motorId, currentTime, cameraId, streamProfileId, patrolIndex);
}

void CDeviceUnitRpcMediatorWrapper::StopPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                               uint32_t streamProfileId) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->StopPatrol(motorId, currentTime, cameraId, streamProfileId);
}

void CDeviceUnitRpcMediatorWrapper::StartAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                 uint32_t streamProfileId) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->StartAutoPan(motorId, currentTime, cameraId, streamProfileId);
}

void CDeviceUnitRpcMediatorWrapper::StopAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId,
                                                uint32_t streamProfileId) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->StopAutoPan(motorId, currentTime, cameraId, streamProfileId);
}

void CDeviceUnitRpcMediatorWrapper::GetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId,
                                                         uint32_t streamProfileId) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->GetPTZSpeedParameter(motorId, cameraId, streamProfileId);
}

void CDeviceUnitRpcMediatorWrapper::SetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId, uint32_t streamProfileId,
                                                         QString parameter) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->SetPTZSpeedParameter(motorId, cameraId, streamProfileId, parameter);
}

void CDeviceUnitRpcMediatorWrapper::SetPTZControlLock(uint64_t motorId, bool lock) {
  IDeviceUnitRpcMediator *current = GetTarget();
  if (current) current->SetPTZControlLock(motorId, lock);
}
