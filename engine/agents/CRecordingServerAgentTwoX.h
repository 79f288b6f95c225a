// The agent of a second-generation recording server: each call opens a SOAP
// context of its own at the server's "/api/RPC" and drops it when done.
// Requests carry the own server id; devices are named with the target
// server id, the failover server's while one stands in.
#pragma once

#include <string>

#include "engine/agents/CRecordingServerAgent.h"

namespace OrvoBoreaRecordingService {
class PTZCommand;
}

class CRecordingServerAgentTwoX : public CRecordingServerAgent {
 public:
  CRecordingServerAgentTwoX();
  ~CRecordingServerAgentTwoX() override;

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
  // PTZ moves and presets (CRecordingServerAgentTwoXPtz.cpp).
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
  // Writes the target into the command and sends it to the motor with
  // ptzControl; logs a failure. Returns the engine's result code.
  int SendPtzCommand(qulonglong motorId, const SPtzCommandTarget &target,
                     OrvoBoreaRecordingService::PTZCommand &command);

  // The server's endpoint: its address followed by "/api/RPC".
  std::string Endpoint();

  // Patrols and auto-pan (CRecordingServerAgentTwoXPatrol.cpp).
  void DoGetPatrolConstraints(qulonglong motorId) override;
  void DoGetPatrolStatus(qulonglong motorId) override;
  void DoGetPatrolSettings(qulonglong motorId) override;
  void DoSetPatrolSettings(qulonglong motorId, const SPatrolSettings &settings) override;
  void DoStartPatrol(qulonglong motorId, const SPtzCommandTarget &target, uint32_t patrolIndex) override;
  void DoStopPatrol(qulonglong motorId, const SPtzCommandTarget &target) override;
  void DoStartAutoPan(qulonglong motorId, const SPtzCommandTarget &target) override;
  void DoStopAutoPan(qulonglong motorId, const SPtzCommandTarget &target) override;
};
