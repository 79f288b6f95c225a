// The agent of a first-generation recording server: every call goes through
// one protocol object of its own, configured again before each call and
// guarded by a lock (the worker and QueryBackupDataSize's caller share it).
// Ids travel as their low 32 bits. The PTZ speed, lock, fisheye and status
// requests have no first-generation call and answer at once.
#pragma once

#include <functional>
#include <mutex>

#include "engine/agents/CRecordingServerAgent.h"

namespace Borea1X {
class IBorea1XRPCProtocol;
class BOREA_PTZCommand;
}  // namespace Borea1X

class CRecordingServerAgentOneX : public CRecordingServerAgent {
 public:
  CRecordingServerAgentOneX();
  ~CRecordingServerAgentOneX() override;

  void GetPresentServerBasicStatus() override;
  qulonglong QueryBackupDataSize(qulonglong cameraServerId, qulonglong cameraId, qint64 start, qint64 end,
                                 int *result) override;

 protected:
  void DoGetRecordingDates(qulonglong serverId, qulonglong sourceId, const SRecordingDatesRequest &request,
                           int offsetMinutes) override;
  void DoStartRecording(qulonglong cameraId, bool start) override;
  void DoControlDigitalOutput(qulonglong outputId, bool on) override;
  void DoGetPTZSpeedParameter(qulonglong motorId, qulonglong cameraId, uint32_t streamProfileId) override;
  void DoSetPTZSpeedParameter(qulonglong motorId, qulonglong cameraId, uint32_t streamProfileId,
                              const QString &parameter) override;
  void DoSetPTZControlLock(qulonglong motorId, bool lock) override;
  void DoGetFisheyeCalibration(qulonglong cameraId) override;
  bool DoGetDeviceStatus(const std::vector<qulonglong> &deviceIds, std::vector<SDeviceStatusInfo> &list) override;
  bool DoGetStorageModuleStatus() override;
  // PTZ moves and presets (CRecordingServerAgentOneXPtz.cpp).
  void DoPtzJoystick(qulonglong motorId, const SPtzCommandTarget &target, int x, int y, int z) override;
  void DoPtzContinuous(qulonglong motorId, const SPtzCommandTarget &target, int pan, int tilt, int zoom,
                       int focus) override;
  void DoPtzStop(qulonglong motorId, const SPtzCommandTarget &target, bool pan, bool tilt, bool zoom,
                 bool focus) override;
  void DoPtzAutoFocus(qulonglong motorId, const SPtzCommandTarget &target) override;
  void DoPtzRectangle(qulonglong motorId, const SPtzCommandTarget &target, int viewWidth, int viewHeight, int x1,
                      int y1, int x2, int y2) override;
  void DoPtzHome(qulonglong motorId, const SPtzCommandTarget &target) override;
  void DoGetPresets(qulonglong motorId) override;
  void DoGoPreset(qulonglong motorId, const SPtzCommandTarget &target, int presetNo) override;
  void DoSetPreset(qulonglong motorId, const SPtzCommandTarget &target, int presetNo,
                   const QString &presetName) override;
  void DoRemovePreset(qulonglong motorId, const SPtzCommandTarget &target, int presetNo) override;

  // Sets the time-outs, the server's address and the account on the
  // protocol object; call with protocolLock held.
  Borea1X::IBorea1XRPCProtocol *PrepareProtocol();
  std::mutex protocolLock;  // guards protocol

  // Patrols and auto-pan (CRecordingServerAgentOneXPatrol.cpp). The
  // first-generation command set has no auto-pan: both answer at once.
  void DoGetPatrolConstraints(qulonglong motorId) override;
  void DoGetPatrolStatus(qulonglong motorId) override;
  void DoGetPatrolSettings(qulonglong motorId) override;
  void DoSetPatrolSettings(qulonglong motorId, const SPatrolSettings &settings) override;
  void DoStartPatrol(qulonglong motorId, const SPtzCommandTarget &target, uint32_t patrolIndex) override;
  void DoStopPatrol(qulonglong motorId, const SPtzCommandTarget &target) override;
  void DoStartAutoPan(qulonglong motorId, const SPtzCommandTarget &target) override;
  void DoStopAutoPan(qulonglong motorId, const SPtzCommandTarget &target) override;

 private:
  // Runs operation(protocol, &error) on the configured protocol object under
  // protocolLock, frees its answer, logs a failure; returns the error code.
  int CallServer(const std::function<void(Borea1X::IBorea1XRPCProtocol &, int *)> &operation);
  // Sends one PTZ command to the motor (its id's low 32 bits).
  int SendPtzCommand(qulonglong motorId, const Borea1X::BOREA_PTZCommand &command);

  Borea1X::IBorea1XRPCProtocol *protocol = nullptr;
};
