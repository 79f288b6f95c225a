// The least of a server agent that the site model needs: identity and
// address (through CDeviceAgent), connection status, version, time zone and
// address lists, and a queue of the requests the agent would send to its
// server. Requests are written down in order and handed to
// OnRequestQueued, where a subclass may answer them as the server would
// (from a thread of its own, as agents answer); nothing goes on the wire.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/devices/agents/CDeviceAgent.h"
#include "engine/devices/servers/IServerAgent.h"
#include "sysutils/Time64.h"

// Numbers of the requests a server agent queues.
enum EServerRequestType : int32_t {
  kRequestLog = 3,
  kRequestFisheyeCalibration = 14,
  kRequestRecordingDates = 15,
  kRequestRecording = 16,
  kRequestOutputRelay = 17,
  kRequestPtzJoystick = 18,
  kRequestPtzContinuous = 19,
  kRequestPtzStop = 20,
  kRequestPtzAutoFocus = 21,
  kRequestPtzAreaZoom = 22,
  kRequestPtzHome = 23,
  kRequestPresets = 24,
  kRequestPresetGo = 25,
  kRequestPresetSet = 26,
  kRequestPresetClear = 27,
  kRequestPatrolConstraints = 28,
  kRequestPatrolStatus = 29,
  kRequestPatrolSettings = 30,
  kRequestSetPatrolSettings = 31,
  kRequestPatrolStart = 32,
  kRequestPatrolStop = 33,
  kRequestAutoPanStart = 34,
  kRequestAutoPanStop = 35,
  kRequestPtzSpeed = 36,
  kRequestSetPtzSpeed = 37,
  kRequestPtzLock = 38,
  kRequestDeviceStatus = 39,
  // Kept apart from the server's numbered requests.
  kRequestEventQuery = 1001,
  kRequestCancelEventQuery = 1002,
};

// What a log request asks for.
enum ELogRequestKind : int32_t {
  kLogRequestRecording = 1,
  kLogRequestEvent = 2,
};

// One queued request: its number and what it carries.
struct SServerRequest {
  int32_t type = 0;
  int32_t logKind = 0;        // kLogRequest*, for kRequestLog
  std::vector<uint64_t> ids;  // device ids, in the order the request names them
  SourcePairList sources;     // log requests
  time64_t startTime = 0;
  time64_t endTime = 0;
  QDate month;  // recording dates
  int32_t flag = 0;
  SEventQuery query;            // event queries
  QString text;                 // preset name, speed parameter
  std::vector<int64_t> values;  // further numbers, in the order of the call's arguments
};

class CServerAgent : public virtual CDeviceAgent, public virtual IServerAgent {
 public:
  CServerAgent();
  ~CServerAgent() override;

  // Stores the status; when it changed, writes a line and emits
  // ConnectionStatusChanged with the server's id. True when it changed.
  bool SetConnectStatus(IServerAgent::EConnectStatus status);
  IServerAgent::EConnectStatus GetConnectStatus() override;

  QByteArray GetServerVersion();
  void SetServerVersion(const QByteArray &version);
  int32_t GetTimeZoneAreaCode();
  int32_t GetTimeZoneDst();
  void SetTimeZone(int32_t areaCode, int32_t dst);
  void SetAddressLists(const QList<QByteArray> &lanList, const QList<QByteArray> &wanList);
  QList<QByteArray> GetLanAddressList();
  QList<QByteArray> GetWanAddressList();

  // The base agent asks its server for no logs.
  void QueueRecordingLogRequest(const SourcePairList &sources, time64_t start, time64_t end, int requestKind) override;
  void QueueEventLogRequest(const SourcePairList &sources, time64_t start, time64_t end, int requestKind) override;
  // A query whose serverId is 0 asks for the agent's own server.
  void RequestEventQuery(const SEventQuery &query) override;
  void CancelEventQuery() override;

  // Every request queued so far, oldest first.
  std::vector<SServerRequest> QueuedRequests();
  void ClearQueuedRequests();

 protected:
  // Writes the request down, then hands it to OnRequestQueued (outside the
  // queue's lock, on the caller's thread).
  void Queue(const SServerRequest &request);
  virtual void OnRequestQueued(const SServerRequest &request);

 private:
  std::atomic<int> connectStatus{ConnectStatus_Disconnected};
  std::mutex lock;  // guards what follows
  QByteArray serverVersion;
  int32_t timeZoneAreaCode = 0;
  int32_t timeZoneDst = 0;
  QList<QByteArray> lanAddresses;
  QList<QByteArray> wanAddresses;
  std::vector<SServerRequest> requests;
};
