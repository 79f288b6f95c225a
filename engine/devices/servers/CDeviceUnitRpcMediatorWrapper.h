// The request queue that a recording server's device agents hold: it passes
// every request on to the queue it points at, its own server's, or during a
// failover the queue of the server standing in. The target is read under
// the wrapper's lock and called outside it, so a waiting preset fetch does
// not hold up a re-pointing.
#pragma once

#include <mutex>

#include "engine/devices/agents/IDeviceUnitRpcMediator.h"

class CDeviceUnitRpcMediatorWrapper : public IDeviceUnitRpcMediator {
 public:
  explicit CDeviceUnitRpcMediatorWrapper(IDeviceUnitRpcMediator *target);
  virtual ~CDeviceUnitRpcMediatorWrapper();

  void SetTarget(IDeviceUnitRpcMediator *target);
  IDeviceUnitRpcMediator *GetTarget();

  void StartRecording(uint64_t cameraId, bool start) override;
  void ControlDigitalOutput(uint64_t outputId, bool on) override;
  void PtzJoystick(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, int x, int y,
                   int z) override;
  void PtzContinuous(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, int pan,
                     int tilt, int zoom, int focus) override;
  void PtzStop(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, bool pan, bool tilt,
               bool zoom, bool focus) override;
  void PtzAutoFocus(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) override;
  void PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                    const QSize &viewSize, const QPoint &topLeft) override;
  void PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                    const QSize &viewSize, const QRect &area) override;
  void PtzHome(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) override;
  void SetPtzSpeedLevel(uint64_t motorId, uint32_t level) override;
  SPtzPresetList GetPresets(uint64_t motorId, bool wait) override;
  void GoPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                int presetNo) override;
  void SetPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, int presetNo,
                 QString presetName) override;
  void RemovePreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                    int presetNo) override;
  void GetPatrolConstraints(uint64_t motorId) override;
  void GetPatrolStatus(uint64_t motorId) override;
  void GetPatrolSettings(uint64_t motorId) override;
  void SetPatrolSettings(uint64_t motorId, SPatrolSettings settings) override;
  void StartPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                   uint32_t patrolIndex) override;
  void StopPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) override;
  void StartAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) override;
  void StopAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) override;
  void GetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId, uint32_t streamProfileId) override;
  void SetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId, uint32_t streamProfileId, QString parameter) override;
  void SetPTZControlLock(uint64_t motorId, bool lock) override;

 private:
  std::mutex lock;
  IDeviceUnitRpcMediator *target;
};
