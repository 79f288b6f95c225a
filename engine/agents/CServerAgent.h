// What every server agent shares: the server's identity (version, address
// lists, time zone), its connection status, the worker that performs the
// agent's requests one at a time, the basic-status request and the event
// query (event searches and event-log fetches, one query at a time over the
// streaming subsystem's event-query session).
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

class CServerAgent;

// One submitted event query, owned by the agent from submission until the
// request that follows its end (or its withdrawal, or the agent's end). It
// is also the context of its session's callback, so that every report is
// tied to the query it belongs to.
struct SQueryEventRequest {
  SQueryEventRequest(CServerAgent *owner, int queryKind) : agent(owner), kind(queryKind) {}

  QueryEventParam param;  // its sources and event ids point into the vectors below
  std::vector<ServerDeviceId> sources;
  std::vector<int32_t> eventIds;
  CServerAgent *const agent;
  const int kind;  // kEventQueryKindSearch, or the kind of an event-log fetch
  // Set by the first report that ends the query (or by its drop): only that
  // one advances the chain, and later reports of the query are ignored.
  std::atomic<bool> ended{false};
  // The stop that came while the session was being started (query lock).
  bool stopRequested = false;
  // Written by the session's callbacks only, which come one at a time.
  bool noData = true;
  QList<QPair<qulonglong, qulonglong> > sourcesWithData;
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
  // Event searches and event-log fetches run one at a time, oldest first.
  // An event search answers with QueryEventArrival (a list per batch, then
  // a closing null with progress 100), NoEventArrival, QueryEventFailed and
  // QueryEventSucceeded; an event-log fetch with LogArrival per device and
  // GetLogFinished (log type 2) at every end, failures and drops included.
  // Every list of QueryEventArrival is new and belongs to its receiver,
  // which must delete it: connect exactly one receiver to that signal (the
  // agent makes no lists while none is connected).
  void QueryEvent(const SQueryEventParam &param) override;
  // Stops the running event search, else withdraws the oldest waiting one.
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

  // Stops the worker and waits for it, then releases the event-query
  // session. Every concrete agent's destructor calls it first, so that no
  // request runs and no query reports while the agent is taken apart.
  void StopThread();

 protected:
  void PushRequest(int type, const QVariant &first = QVariant(0), const QVariant &second = QVariant(0),
                   void *extra = nullptr);
  // True on the agent's own worker thread.
  bool IsWorkerThread() const;
  // Ends every session that reports for the agent on a thread of its own
  // (the event query here); StopThread calls it once the worker is gone, so
  // that nothing calls into the agent while its destructors run. Agents with
  // sessions of their own end them and pass on.
  virtual void ReleaseSessions();

 private:
  void SubmitQueryRequest(SQueryEventRequest *record);
  // Fills the record's connection part from the agent.
  void FillQueryConnection(SQueryEventRequest *record);
  // The session's end, outside the query lock (its callbacks may call in).
  void ReleaseQuerySession();
  // At destruction: the running query and every waiting one.
  void ReleaseEventQueries();
  static void ReleaseQueryRequest(SQueryEventRequest *&record);
  void ProcessQueryEvent();
  static int OnQueryEventResult(int type, const void *report, void *context);
  void HandleQueryEventResult(SQueryEventRequest *record, int type, const QueryEventResult *report);
  // The end signals of a query and the request for the next one; the
  // caller has won the query's `ended` flag.
  void EndQuery(SQueryEventRequest *record, bool failed, int code);
  void EmitEvents(SQueryEventRequest *record, const QueryEventResult &report);
  void EmitEventLogs(SQueryEventRequest *record, const QueryEventResult &report);

  std::atomic<int> timeZoneAreaCode{0};
  std::atomic<int> daylightSaving{0};
  std::mutex identityLock;  // guards version and the address lists
  std::string version;
  std::list<SAddressEntry> lanAddresses;
  std::list<SAddressEntry> wanAddresses;
  std::atomic<int> connectStatus{ConnectStatus_Disconnected};
  std::unique_ptr<CServerAgentThread> worker;

  // Event query. The worker starts and ends queries; callers queue and
  // stop them; the session's callbacks touch only their own record.
  std::mutex queryLock;                 // guards what follows
  IQueryEvent *querySession = nullptr;  // of the running query; null while idle
  bool sessionStarting = false;         // the running query's session is being started
  SQueryEventRequest *runningQuery = nullptr;
  QList<SQueryEventRequest *> waitingQueries;  // oldest first
};
