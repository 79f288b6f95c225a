// The agent of one recording server: the request queue that its device
// agents use (through the device manager's forwarder), the device-status
// callback, failover state and the remembered recording dates.
#pragma once

#include <QDate>
#include <QString>
#include <atomic>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "engine/devices/agents/DeviceStatusInfo.h"
#include "engine/devices/agents/IDeviceUnitRpcMediator.h"
#include "engine/devices/servers/CServerAgent.h"
#include "sysutils/Time64.h"

// Called with the server id, the status of each device unit, the storage
// status and the registered context when a device-status request completes.
typedef void (*DeviceStatusCallback)(uint64_t serverId, const std::vector<SDeviceStatusInfo> &statusList,
                                     uint32_t storageStatus, void *context);

// Serve modes of a recording server.
enum EServeMode : int32_t {
  kServeModeRecording = 1,
  kServeModeFailover = 2,
};

constexpr uint32_t kDefaultPtzSpeedLevel = 50;
constexpr uint32_t kPtzSpeedLevelLimit = 100;

class CRecordingServerAgent : public CServerAgent, public virtual IRecordingServerAgent, public IDeviceUnitRpcMediator {
 public:
  CRecordingServerAgent();
  ~CRecordingServerAgent() override;

  IDeviceUnitRpcMediator *GetRequestMediator() { return this; }

  void SetDeviceStatusCallback(DeviceStatusCallback callback, void *context);
  void ClearDeviceStatusCallback();
  // Queues a status request of the devices (all when empty).
  void RequestDeviceStatus(const std::vector<uint64_t> &deviceIds);
  // What a completed status request does: the callback, when one is set,
  // with this agent's server id.
  void DeliverDeviceStatus(const std::vector<SDeviceStatusInfo> &statusList, uint32_t storageStatus);
  void RequestFisheyeCalibration(uint64_t cameraId);

  void SetServeMode(int32_t mode) { serveMode.store(mode); }
  int32_t GetServeMode() override { return serveMode.load(); }
  bool IsFailoverActive() override { return failoverActive.load(); }
  bool IsServingAsFailover() override;
  // When the flag changes: stores it, points the target id at the failover
  // server (1) or back at the own server (0), emits FailoverStatusChanged.
  void SetFailoverStatus(int32_t flag, uint64_t failoverServerId);

  void QueueRecordingLogRequest(const SourcePairList &sources, time64_t start, time64_t end, int requestKind) override;
  void QueueEventLogRequest(const SourcePairList &sources, time64_t start, time64_t end, int requestKind) override;
  // Answers at once from what it remembers for an earlier month, else
  // queues the request for the month.
  void RequestRecordingDates(uint64_t serverId, uint64_t sourceId, const QDate &month, int32_t flag);
  // What an answer of the dates request does: remembers and emits them.
  void DeliverRecordingDates(uint64_t sourceId, const QDate &month, const QString &dates);
  void ClearRecordingDates();
  // The motor's presets as the last fetch left them.
  void StorePresets(uint64_t motorId, const SPtzPresetList &presets);
  uint32_t GetPtzSpeedLevel(uint64_t motorId);

  // IDeviceUnitRpcMediator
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
  void QueueIds(int32_t type, std::vector<uint64_t> ids, std::vector<int64_t> values = {}, QString text = QString());

  std::atomic<int32_t> serveMode{kServeModeRecording};
  std::atomic<bool> failoverActive{false};
  std::mutex recordingLock;  // guards what follows
  DeviceStatusCallback statusCallback = nullptr;
  void *statusContext = nullptr;
  std::map<uint64_t, SPtzPresetList> presets;
  std::map<uint64_t, uint32_t> speedLevels;
  std::map<std::tuple<uint64_t, int, int>, QString> recordingDates;  // (source, year, month)
};

class CRecordingServerAgentOneX : public CRecordingServerAgent {
 public:
  CRecordingServerAgentOneX() { SetProtocolGeneration(0); }
};

class CRecordingServerAgentTwoX : public CRecordingServerAgent {
 public:
  CRecordingServerAgentTwoX() { SetProtocolGeneration(1); }
};
