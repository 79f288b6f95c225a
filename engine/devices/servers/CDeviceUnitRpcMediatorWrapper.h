// The request queue that a recording server's device agents hold: it passes
// every request on to the queue it points at, its own server's, or during a
// failover the queue of the server standing in. Forwarded calls run side by
// side under a shared hold; SetTarget takes the exclusive hold, so once it
// returns no call is still on the old target and none reaches it again. A
// waiting preset fetch holds its share for as long as it waits, so a
// re-pointing meanwhile waits too.
#pragma once

#include <condition_variable>
#include <mutex>

#include "engine/devices/agents/IDeviceUnitRpcMediator.h"

class CDeviceUnitRpcMediatorWrapper : public IDeviceUnitRpcMediator {
 public:
  explicit CDeviceUnitRpcMediatorWrapper(IDeviceUnitRpcMediator *target);
  virtual ~CDeviceUnitRpcMediatorWrapper();

  // Waits for the calls in progress; the target is not owned.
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
  class SharedHold;
  template <class Call>
  auto Forward(Call &&call);

  // A read-write lock that lets a waiting SetTarget in before new calls: a
  // steady stream of overlapping calls would otherwise keep a re-pointing
  // out for as long as the stream lasts.
  std::mutex lock;  // guards what follows
  std::condition_variable released;
  int callsInProgress = 0;
  int retargetsWaiting = 0;
  IDeviceUnitRpcMediator *target;
};
