// The agent of a second-generation recording server: each call opens a SOAP
// context of its own at the server's "/api/RPC" and drops it when done.
// Requests carry the own server id; devices are named with the target
// server id, the failover server's while one stands in.
#pragma once

#include <string>

#include "engine/agents/CRecordingServerAgent.h"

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
};
