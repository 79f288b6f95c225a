// The agent of one recording server, whatever its generation: the request
// queue that the server's device agents reach through its forwarder, the
// dispatch of every request code on the worker (requests for a disconnected
// server are dropped there), the caches of recording dates, PTZ speed levels
// and presets, the waiting preset fetch, the failover status, the serve
// mode, the storage module status, the device-status callback and the
// video-log query chain. The generations supply the calls to the server.
#pragma once

#include <QDate>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/agents/CServerAgent.h"
#include "engine/devices/agents/IDeviceUnitRpcMediator.h"

// Request codes of the recording agents.
enum ERecordingAgentRequest : int {
  kRequestNextVideoLog = 3,
  kRequestFisheyeCalibration = 14,
  kRequestRecordingDates = 15,
  kRequestStartRecording = 16,
  kRequestDigitalOutput = 17,
  kRequestPtzJoystick = 18,
  kRequestPtzContinuous = 19,
  kRequestPtzStop = 20,
  kRequestPtzAutoFocus = 21,
  kRequestPtzRectangle = 22,
  kRequestPtzHome = 23,
  kRequestGetPresets = 24,
  kRequestGoPreset = 25,
  kRequestSetPreset = 26,
  kRequestRemovePreset = 27,
  kRequestPatrolConstraints = 28,
  kRequestPatrolStatus = 29,
  kRequestPatrolSettings = 30,
  kRequestSetPatrolSettings = 31,
  kRequestStartPatrol = 32,
  kRequestStopPatrol = 33,
  kRequestStartAutoPan = 34,
  kRequestStopAutoPan = 35,
  kRequestPtzSpeedParameter = 36,
  kRequestSetPtzSpeedParameter = 37,
  kRequestPtzControlLock = 38,
  kRequestDeviceStatus = 39,
  kRequestStorageModuleStatus = 40,
};

// Tunables of the recording agents; tests shorten them before they wait.
struct RecordingAgentSettings {
  // Longest wait of a waiting preset fetch: longer than a call's 15 s
  // time-outs, so a fetch that ends at all ends within it.
  int64_t presetWaitMicros = 20000000;
};

// The process-wide instance.
RecordingAgentSettings &recordingAgentSettings();

// The leading values of every PTZ request.
struct SPtzCommandTarget {
  quint64 currentTime = 0;
  quint64 cameraId = 0;
  quint32 streamProfileId = 0;
};

// The extra record of a recording-dates request: Julian day numbers of the
// month's first day and of the next month's, and the offset from UTC.
struct SRecordingDatesRequest {
  qint64 firstDay = 0;
  qint64 nextMonthFirstDay = 0;
  int offsetMinutes = 0;
};

// One video-log query, owned by the agent until it is discarded.
struct SVideoLogQuery {
  VideoLogParam param;  // its cameras point into `pairs`
  std::vector<ServerDeviceId> pairs;
  quint64 asker = 0;  // the LogFetchAsker it was queued under
};

class CRecordingServerAgent : public CServerAgent, public virtual IRecordingServerAgent, public IDeviceUnitRpcMediator {
 public:
  CRecordingServerAgent();
  // Releases the video-log query object and every query still held. The
  // generation's destructor stops the worker before this runs.
  ~CRecordingServerAgent() override;

  void ProcessRequest(const SServerAgentRequest &request) override;
  void DropRequest(const SServerAgentRequest &request) override;
  void GetRecordingLog(const SourcePairList &sources, time64_t start, time64_t end, int kind) override;

  // IRecordingServerAgent
  uint32_t GetServeMode() override;
  int GetFailoverStatus() override;
  void RequestDeviceStatus(const std::vector<qulonglong> &deviceIds) override;
  void RequestFisheyeCalibration(qulonglong deviceId) override;
  bool TestStorageModuleStatus() override;
  bool IsActingAsFailover() override;
  void SetServeMode(uint32_t mode) override;
  void SetFailoverStatus(int status, qulonglong failoverServerId) override;
  void RequestRecordingDates(qulonglong serverId, qulonglong sourceId, const QDate &monthStart,
                             int offsetMinutes) override;
  void ClearRecordingDatesCache() override;
  void RequestStorageModuleStatus() override;
  void SetDeviceStatusCallback(DeviceStatusCallback callback, void *context) override;
  void ClearDeviceStatusCallback() override;
  IDeviceUnitRpcMediator *GetRequestMediator() override { return this; }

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

  // The speed level of continuous moves and rectangles (50 until set).
  int GetPtzSpeedLevel(uint64_t motorId);

 protected:
  // The calls of each generation, run on the worker. The PTZ moves,
  // presets and patrols do nothing here until a generation speaks them.
  virtual void DoGetRecordingDates(qulonglong serverId, qulonglong sourceId, const SRecordingDatesRequest &request,
                                   int offsetMinutes) = 0;
  virtual void DoStartRecording(qulonglong cameraId, bool start) = 0;
  virtual void DoControlDigitalOutput(qulonglong outputId, bool on) = 0;
  virtual void DoPtzJoystick(qulonglong motorId, const SPtzCommandTarget &target, int x, int y, int z);
  virtual void DoPtzContinuous(qulonglong motorId, const SPtzCommandTarget &target, int pan, int tilt, int zoom,
                               int focus);
  virtual void DoPtzStop(qulonglong motorId, const SPtzCommandTarget &target, bool pan, bool tilt, bool zoom,
                         bool focus);
  virtual void DoPtzAutoFocus(qulonglong motorId, const SPtzCommandTarget &target);
  virtual void DoPtzRectangle(qulonglong motorId, const SPtzCommandTarget &target, int viewWidth, int viewHeight,
                              int x1, int y1, int x2, int y2);
  virtual void DoPtzHome(qulonglong motorId, const SPtzCommandTarget &target);
  virtual void DoGetPresets(qulonglong motorId);
  virtual void DoGoPreset(qulonglong motorId, const SPtzCommandTarget &target, int presetNo);
  virtual void DoSetPreset(qulonglong motorId, const SPtzCommandTarget &target, int presetNo,
                           const QString &presetName);
  virtual void DoRemovePreset(qulonglong motorId, const SPtzCommandTarget &target, int presetNo);
  virtual void DoGetPatrolConstraints(qulonglong motorId);
  virtual void DoGetPatrolStatus(qulonglong motorId);
  virtual void DoGetPatrolSettings(qulonglong motorId);
  virtual void DoSetPatrolSettings(qulonglong motorId, const SPatrolSettings &settings);
  virtual void DoStartPatrol(qulonglong motorId, const SPtzCommandTarget &target, uint32_t patrolIndex);
  virtual void DoStopPatrol(qulonglong motorId, const SPtzCommandTarget &target);
  virtual void DoStartAutoPan(qulonglong motorId, const SPtzCommandTarget &target);
  virtual void DoStopAutoPan(qulonglong motorId, const SPtzCommandTarget &target);
  virtual void DoGetPTZSpeedParameter(qulonglong motorId, qulonglong cameraId, uint32_t streamProfileId) = 0;
  virtual void DoSetPTZSpeedParameter(qulonglong motorId, qulonglong cameraId, uint32_t streamProfileId,
                                      const QString &parameter) = 0;
  virtual void DoSetPTZControlLock(qulonglong motorId, bool lock) = 0;
  virtual void DoGetFisheyeCalibration(qulonglong cameraId) = 0;
  virtual bool DoGetDeviceStatus(const std::vector<qulonglong> &deviceIds, std::vector<SDeviceStatusInfo> &list) = 0;
  virtual bool DoGetStorageModuleStatus() = 0;

  // For the generations: the recording-dates cache (key: source id and the
  // Julian day of the month's first day), the preset cache and the storage
  // module status.
  void StoreRecordingDates(qulonglong sourceId, qint64 firstDay, const QString &dates);
  void StorePresets(qulonglong motorId, const SPtzPresetList &presets);
  void SetStorageModuleStatus(uint32_t status) { storageModuleStatus.store(status); }
  uint32_t GetStorageModuleStatus() const { return storageModuleStatus.load(); }

 private:
  struct SPresetWaiter;
  struct SVideoLogRun;

  // Request handling.
  bool DropWhileDisconnected(const SServerAgentRequest &request);
  void Dispatch(const SServerAgentRequest &request);
  void ProcessDeviceStatus(const SServerAgentRequest &request);
  // Frees the extra record of one of this class's codes and wakes a preset
  // waiter; false for a code that is not this class's.
  bool ReleaseExtra(const SServerAgentRequest &request);
  void WakePresetWaiter(const std::shared_ptr<SPresetWaiter> &waiter);
  SPtzPresetList CachedPresets(qulonglong motorId);
  void PushPtz(int type, uint64_t motorId, const QVariant &second, void *extra);

  // Video-log chain.
  void QueueVideoLogQuery(SVideoLogQuery *query, int kind);
  void StartNextVideoLogQuery();
  static int OnVideoLogNotification(int code, const void *result, void *context);
  void HandleVideoLogNotification(const SVideoLogRun *run, int code, const VideoLogResult *result);
  // Ends the cycle of the in-flight query (called with videoLogLock held):
  // its log line, then, once the lock is released, the signals and the
  // advance that the caller emits from what this returns.
  struct SVideoLogEnd;
  SVideoLogEnd EndVideoLogCycle();
  void FinishVideoLogCycle(const SVideoLogEnd &end);
  int VideoLogKind(SVideoLogQuery *query);
  void DiscardVideoLogQuery(SVideoLogQuery *&query);
  void ReleaseVideoLogQueries();
  // The video-log query object, with the event query's session.
  void ReleaseSessions() override;

  std::mutex cacheLock;  // guards the caches and the preset waiters
  std::map<qulonglong, std::map<qint64, QString> > recordingDates;
  std::map<qulonglong, int> speedLevels;
  std::map<qulonglong, SPtzPresetList> presets;
  // Callers blocked in a waiting GetPresets; the destructor waits for them
  // to leave before the caches go.
  int presetWaiters = 0;
  std::condition_variable presetWaitersGone;
  std::atomic<uint32_t> storageModuleStatus{0};
  std::atomic<uint32_t> serveMode{kServeModeRecording};
  std::atomic<int> failoverStatus{0};
  std::mutex callbackLock;  // guards the device-status callback
  DeviceStatusCallback statusCallback = nullptr;
  void *statusContext = nullptr;

  // The running query object and its notification context (the run it
  // belongs to, so that no notification acts on another query): the
  // worker's alone, and the destructor's once the worker has stopped.
  IVideoLog *videoLog = nullptr;
  SVideoLogRun *videoLogRun = nullptr;
  // Lock order: videoLogLock before the query-kind lock.
  std::mutex videoLogLock;  // guards what follows
  quint64 videoLogSerial = 0;
  SVideoLogQuery *inFlightQuery = nullptr;
  // The in-flight query's cycle is over and its advance queued.
  bool videoLogEnded = false;
  std::list<SVideoLogQuery *> pendingQueries;
  bool videoLogNoData = true;
  bool videoLogFailed = false;
  // The failing query's own code (0: none came with its failure).
  int videoLogError = 0;
  QList<QPair<qulonglong, qulonglong> > returnedPairs;
  std::mutex videoLogKindLock;  // guards videoLogKinds
  std::map<SVideoLogQuery *, int> videoLogKinds;
};
