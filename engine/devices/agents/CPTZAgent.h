// One PTZ motor of a device unit: what it supports, whether it is locked on
// its server and by whom, and its control calls, each a request queued on
// the server's request queue. The answers arrive as the server agent's
// signals, which the device manager relays; the agent hears none of them.
#pragma once

#include <atomic>

#include "engine/devices/agents/CDeviceAgent.h"
#include "engine/devices/agents/DeviceAgentInterfaces.h"
#include "engine/devices/agents/IDeviceUnitRpcMediator.h"

class CPTZAgent : public CDeviceAgent, public IPTZAgent {
 public:
  // What a motor can do, in the order the device list carries the flags.
  enum Capability {
    kPan,
    kTilt,
    kZoom,
    kFocus,
    kPreset,
    kAutoPan,
    kAreaZoom,
    kHome,
    kMove,
    kContinuous,
    kDynamicSpeed,
    kAutoFocus,
    kSecondGenerationFlag1,
    kSecondGenerationFlag2,
    kCapabilityCount
  };

  CPTZAgent(IDeviceUnitMediator *unit, IDeviceUnitRpcMediator *requests);

  SPtzPresetList GetPresets(uint64_t motorId, bool wait) override;
  uint64_t GetCameraId() override { return cameraId; }
  bool SupportsPan() override { return capabilities[kPan]; }
  bool SupportsTilt() override { return capabilities[kTilt]; }
  bool SupportsZoom() override { return capabilities[kZoom]; }
  bool SupportsFocus() override { return capabilities[kFocus]; }
  bool SupportsPreset() override { return capabilities[kPreset]; }
  bool SupportsAutoPan() override { return capabilities[kAutoPan]; }
  bool SupportsAreaZoom() override { return capabilities[kAreaZoom]; }
  bool SupportsHome() override { return capabilities[kHome]; }
  bool SupportsMove() override { return capabilities[kMove]; }
  bool SupportsContinuous() override { return capabilities[kContinuous]; }
  bool SupportsDynamicSpeed() override { return capabilities[kDynamicSpeed]; }
  bool SupportsAutoFocus() override { return capabilities[kAutoFocus]; }
  bool GetSecondGenerationFlag1() override { return capabilities[kSecondGenerationFlag1]; }
  bool GetSecondGenerationFlag2() override { return capabilities[kSecondGenerationFlag2]; }
  bool HasPTZMotor() override;
  int32_t GetUnitValue() override;
  int32_t GetUnitExtraValue() override;
  bool IsLocked() override { return locked.load(); }
  bool IsLockOwner() override { return lockOwner.load(); }

  void MoveJoystick(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, int x, int y,
                    int z) override;
  void MoveContinuous(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, int pan,
                      int tilt, int zoom, int focus) override;
  void StopMove(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, bool pan,
                bool tilt, bool zoom, bool focus) override;
  void AutoFocus(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) override;
  void ZoomToArea(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                  const QSize &viewSize, const QPoint &topLeft) override;
  void ZoomToRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                       const QSize &viewSize, const QRect &area) override;
  void GoHome(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) override;
  void SetMoveSpeed(uint64_t motorId, uint32_t level) override;
  void GoToPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                  int presetNo) override;
  void SetPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, int presetNo,
                 const QString &presetName) override;
  void ClearPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                   int presetNo) override;
  void GetPatrolConstraints() override;
  void GetPatrolStatus() override;
  void GetPatrolSettings() override;
  void SetPatrolSettings(const SPatrolSettings &settings) override;
  void StartPatrol(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, uint32_t patrolIndex) override;
  void StopPatrol(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) override;
  void StartAutoPan(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) override;
  void StopAutoPan(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) override;
  void GetPTZSpeed(uint64_t cameraId, uint32_t streamProfileId) override;
  void SetPTZSpeed(uint64_t cameraId, uint32_t streamProfileId, const QString &parameter) override;
  void LockPTZ(bool lock) override;

  void SetCameraId(uint64_t id) { cameraId = id; }
  void SetSupportsPan(bool on) { capabilities[kPan] = on; }
  void SetSupportsTilt(bool on) { capabilities[kTilt] = on; }
  void SetSupportsZoom(bool on) { capabilities[kZoom] = on; }
  void SetSupportsFocus(bool on) { capabilities[kFocus] = on; }
  void SetSupportsPreset(bool on) { capabilities[kPreset] = on; }
  void SetSupportsAutoPan(bool on) { capabilities[kAutoPan] = on; }
  void SetSupportsAreaZoom(bool on) { capabilities[kAreaZoom] = on; }
  void SetSupportsHome(bool on) { capabilities[kHome] = on; }
  void SetSupportsMove(bool on) { capabilities[kMove] = on; }
  void SetSupportsContinuous(bool on) { capabilities[kContinuous] = on; }
  void SetSupportsDynamicSpeed(bool on) { capabilities[kDynamicSpeed] = on; }
  void SetSupportsAutoFocus(bool on) { capabilities[kAutoFocus] = on; }
  void SetSecondGenerationFlag1(bool on) { capabilities[kSecondGenerationFlag1] = on; }
  void SetSecondGenerationFlag2(bool on) { capabilities[kSecondGenerationFlag2] = on; }
  // Both lock flags at once: an unlock passes (false, false), a lock the
  // server reports (true, the owner flag as it stands), so only this
  // client's own lock request can make it the owner.
  void SetControlLock(bool isLocked, bool isOwner);

 private:
  IDeviceUnitMediator *unit;
  IDeviceUnitRpcMediator *requests;
  uint64_t cameraId = 0;
  bool capabilities[kCapabilityCount] = {};
  // Written from the recording server's worker (status updates, under the
  // unit's lock) and from the device manager's thread.
  std::atomic<bool> locked{false};
  std::atomic<bool> lockOwner{false};
};
