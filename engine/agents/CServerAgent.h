// What every server agent shares: the server's identity (version, address
// lists, time zone), its connection status, the worker that performs the
// agent's requests one at a time, the basic-status request and the event
// query (event searches and event-log fetches, one query at a time over the
// streaming subsystem's event-query session).
#pragma once

#include <QMap>
#include <QString>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "engine/agents/CServerAgentThread.h"
#include "engine/devices/agents/CDeviceAgent.h"
#include "engine/devices/servers/IServerAgent.h"
#include "engine/streaming/query/QueryTypes.h"

// Request codes shared by every server agent.
enum EServerAgentRequest : int {
  kRequestNextEventQuery = 1,
  kRequestBasicStatus = 5,
};

// Kind of an event query: the user's event search; any other kind is an
// event-log fetch (the device manager's log cache passes 3).
constexpr int kEventQueryKindSearch = 1;
constexpr int kRequestTypeGetLogs = 3;

// One submitted event query, owned by the agent until released.
struct SQueryEventRequest {
  QueryEventParam param;  // its sources and event ids point into the vectors below
  std::vector<ServerDeviceId> sources;
  std::vector<int32_t> eventIds;
};

class CServerAgent : public virtual CDeviceAgent, public virtual IServerAgent {
 public:
  CServerAgent();
  // Stops the worker (when the concrete agent has not), then releases the
  // event-query session and every query still held.
  ~CServerAgent() override;

  std::string GetVersion() override;
  std::list<SAddressEntry> GetLanAddressList() override;
  std::list<SAddressEntry> GetWanAddressList() override;
  int GetTimeZoneAreaCode() override;
  int GetDaylightSaving() override;
  void RequestBasicStatus() override;
  EConnectStatus GetConnectStatus() override;
  void QueryEvent(const SQueryEventParam &param) override;
  void StopQueryEvent() override;
  // Nothing in the base; the recording and metadata agents ask for logs.
  void GetRecordingLog(const SourcePairList &sources, time64_t start, time64_t end, int kind) override;
  void GetEventLog(const SourcePairList &sources, time64_t start, time64_t end, int kind) override;

  void SetVersion(const std::string &version) override;
  void SetAddressLists(const std::list<SAddressEntry> &lan, const std::list<SAddressEntry> &wan) override;
  void SetTimeZone(int areaCode, int dst) override;
  bool SetConnectStatus(EConnectStatus status) override;
  QString GetTimeZoneText() override;

  // The worker's handler: codes 1 and 5 here, every other code ignored.
  // Derived agents handle their own codes and pass the rest on.
  virtual void ProcessRequest(const SServerAgentRequest &request);
  // A request the worker took but will never run (stopped): releases its
  // extra record and wakes anyone waiting on it. Derived agents release the
  // extras of their own codes and pass the rest on.
  virtual void DropRequest(const SServerAgentRequest &request);
  // Fetches the server's basic status and emits ArchiveBasicStatusArrival.
  virtual void GetPresentServerBasicStatus() = 0;

  // Stops the worker and waits for it. Every concrete agent's destructor
  // calls it first, so no request runs while the agent is taken apart.
  void StopThread();

 protected:
  void PushRequest(int type, const QVariant &first = QVariant(0), const QVariant &second = QVariant(0),
                   void *extra = nullptr);
  // True on the agent's own worker thread.
  bool IsWorkerThread() const;

 private:
  void SubmitQueryRequest(SQueryEventRequest *record, int kind);
  // At destruction: the session, the running query and every waiting one.
  void ReleaseEventQueries();
  void ReleaseQueryRequest(SQueryEventRequest *&record);
  void ProcessQueryEvent();
  static int OnQueryEventResult(int type, const void *report, void *context);
  void HandleQueryEventResult(int type, const QueryEventResult *report);

  std::atomic<int> timeZoneAreaCode{0};
  std::atomic<int> daylightSaving{0};
  std::mutex identityLock;  // guards version and the address lists
  std::string version;
  std::list<SAddressEntry> lanAddresses;
  std::list<SAddressEntry> wanAddresses;
  std::atomic<int> connectStatus{ConnectStatus_Disconnected};
  std::unique_ptr<CServerAgentThread> worker;

  // Event query. Lock order: queryLock before kindLock.
  std::mutex kindLock;  // guards queryKinds
  QMap<SQueryEventRequest *, int> queryKinds;
  std::mutex queryLock;  // guards what follows
  IQueryEvent *querySession = nullptr;
  SQueryEventRequest *runningQuery = nullptr;
  QList<SQueryEventRequest *> waitingQueries;
  bool noData = true;
  QList<QPair<qulonglong, qulonglong> > sourcesWithData;
};
