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
  // Sends a patrol or auto-pan command for the motor with the request's
  // target fields; returns the result code.
  int SendPatrolCommand(qulonglong motorId, const SPtzCommandTarget &target,
                        OrvoBoreaRecordingService::PTZCommand &command);
};
