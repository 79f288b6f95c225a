// The request queue of one recording server, as the device agents of its
// device units see it. Every request is queued for the server agent's worker
// and the call returns at once (a waiting preset fetch excepted); results
// come back as the server agent's signals, which the device manager relays.
// The device agents hold their server's forwarder, which a failover re-points
// at another server's queue; they never own it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

#include "engine/devices/agents/PtzRecords.h"

// Every PTZ command after the motor id carries the command target: the
// command's time (0 when it has none), the camera the motor moves and the
// stream profile the user is watching.
class IDeviceUnitRpcMediator {
 public:
  virtual void StartRecording(uint64_t cameraId, bool start) = 0;
  virtual void ControlDigitalOutput(uint64_t outputId, bool on) = 0;
  virtual void PtzJoystick(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, int x,
                           int y, int z) = 0;
  virtual void PtzContinuous(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                             int pan, int tilt, int zoom, int focus) = 0;
  virtual void PtzStop(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, bool pan,
                       bool tilt, bool zoom, bool focus) = 0;
  virtual void PtzAutoFocus(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) = 0;
  // The view-sized area whose top-left corner is `topLeft`.
  virtual void PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                            const QSize &viewSize, const QPoint &topLeft) = 0;
  virtual void PtzRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                            const QSize &viewSize, const QRect &area) = 0;
  virtual void PtzHome(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) = 0;
  // Queues nothing: the speed of the motor's later continuous moves.
  virtual void SetPtzSpeedLevel(uint64_t motorId, uint32_t level) = 0;
  // The motor's presets as last fetched; with `wait`, after this call's
  // fetch is done.
  virtual SPtzPresetList GetPresets(uint64_t motorId, bool wait) = 0;
  virtual void GoPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                        int presetNo) = 0;
  virtual void SetPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                         int presetNo, QString presetName) = 0;
  virtual void RemovePreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                            int presetNo) = 0;
  virtual void GetPatrolConstraints(uint64_t motorId) = 0;
  virtual void GetPatrolStatus(uint64_t motorId) = 0;
  virtual void GetPatrolSettings(uint64_t motorId) = 0;
  virtual void SetPatrolSettings(uint64_t motorId, SPatrolSettings settings) = 0;
  virtual void StartPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                           uint32_t patrolIndex) = 0;
  virtual void StopPatrol(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) = 0;
  virtual void StartAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) = 0;
  virtual void StopAutoPan(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) = 0;
  virtual void GetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId, uint32_t streamProfileId) = 0;
  virtual void SetPTZSpeedParameter(uint64_t motorId, uint64_t cameraId, uint32_t streamProfileId,
                                    QString parameter) = 0;
  virtual void SetPTZControlLock(uint64_t motorId, bool lock) = 0;

 protected:
  // Queues are owned by their server agents, never deleted through this.
  ~IDeviceUnitRpcMediator() = default;
};
