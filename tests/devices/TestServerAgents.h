// The server agents of the device manager's tests: the real agents of the
// agents layer, made through a factory of the tests, where the recording
// servers' agents are second-generation agents whose calls to their server
// are written down (and, for logs, dates and device statuses, answered from
// what the test put in) instead of sent. Requests travel through the real
// agents' queues and workers; only the last step, the call, is the test's.
#pragma once

#include <QDate>
#include <QList>
#include <QPair>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "engine/agents/CManagementServerAgentOneX.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/agents/CRecordingServerAgentTwoX.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/devices/support/Time64.h"

// One call the agent would have made to its server.
struct SAgentCall {
  int code = 0;                 // the request code it ran under
  std::vector<qulonglong> ids;  // the ids it names, in the order of the call's arguments
  SourcePairList sources;       // log fetches
  time64_t startTime = 0;
  time64_t endTime = 0;
  int kind = 0;            // log fetches: the kind; recording dates: the offset in minutes
  QDate month;             // recording dates
  SQueryEventParam query;  // event searches
};

// Codes of the calls that do not run under a request code of the agent.
enum ETestAgentCall : int {
  kCallRecordingLog = 1001,
  kCallEventLog = 1002,
  kCallQueryEvent = 1003,
  kCallStopQueryEvent = 1004,
};

// The calls a test agent took instead of its server, oldest first.
class AgentCallLog {
 public:
  std::vector<SAgentCall> Calls(int code) {
    std::lock_guard<std::mutex> guard(callLock_);
    std::vector<SAgentCall> found;
    for (const SAgentCall &call : calls_)
      if (call.code == code) found.push_back(call);
    return found;
  }
  std::vector<SAgentCall> AllCalls() {
    std::lock_guard<std::mutex> guard(callLock_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> guard(callLock_);
    calls_.clear();
  }

 protected:
  ~AgentCallLog() = default;
  static SAgentCall Call(int code, std::vector<qulonglong> ids) {
    SAgentCall call;
    call.code = code;
    call.ids = std::move(ids);
    return call;
  }
  void Record(const SAgentCall &call) {
    std::lock_guard<std::mutex> guard(callLock_);
    calls_.push_back(call);
  }
  void RecordQuery(const SQueryEventParam &param) {
    SAgentCall call;
    call.code = kCallQueryEvent;
    call.query = param;
    Record(call);
  }

 private:
  std::mutex callLock_;
  std::vector<SAgentCall> calls_;
};

// A management agent of the generation `Base` whose event searches are
// written down.
template <typename Base>
class TestManagementAgent : public Base, public AgentCallLog {
 public:
  explicit TestManagementAgent(CDeviceManager *manager) : Base(manager) {}
  ~TestManagementAgent() override { this->StopThread(); }
  void QueryEvent(const SQueryEventParam &param) override { RecordQuery(param); }
  void StopQueryEvent() override { Record(Call(kCallStopQueryEvent, {})); }
};

class TestRecordingAgent : public CRecordingServerAgentTwoX, public AgentCallLog {
 public:
  using Source = QPair<qulonglong, qulonglong>;

  ~TestRecordingAgent() override { StopThread(); }
  // Waits until every request queued so far has run (or was dropped).
  bool WaitIdle() {
    uint64_t mark;
    {
      std::lock_guard<std::mutex> guard(lock_);
      mark = ++marksPushed_;
    }
    PushRequest(kMarkRequest, QVariant(0), QVariant(0), new uint64_t(mark));
    std::unique_lock<std::mutex> guard(lock_);
    return idle_.wait_for(guard, std::chrono::seconds(20), [&] { return marksReached_ >= mark; });
  }

  // What the server holds; a failing server answers a log fetch with its
  // end alone.
  void SetRecordings(const Source &source, const QList<RecordingLogItem> &items) {
    std::lock_guard<std::mutex> guard(lock_);
    recordings_[source] = items;
  }
  void SetEvents(const Source &source, const QList<EventLogItem> &items) {
    std::lock_guard<std::mutex> guard(lock_);
    events_[source] = items;
  }
  void SetFailing(bool failing) {
    std::lock_guard<std::mutex> guard(lock_);
    failing_ = failing;
  }
  // Answers a log fetch on the asking thread, before the call returns: an
  // answer as quick as a real one can be.
  void SetAnswerAtOnce(bool atOnce) {
    std::lock_guard<std::mutex> guard(lock_);
    answerAtOnce_ = atOnce;
  }
  int Answered() {
    std::lock_guard<std::mutex> guard(lock_);
    return answered_;
  }
  void SetDeviceStatuses(const std::vector<SDeviceStatusInfo> &statuses, uint32_t storageStatus) {
    std::lock_guard<std::mutex> guard(lock_);
    statuses_ = statuses;
    storageStatus_ = storageStatus;
  }
  // The month's dates as the server would answer them, on the worker.
  void SetRecordingDates(const QString &dates) {
    std::lock_guard<std::mutex> guard(lock_);
    dates_ = dates;
  }

  void GetRecordingLog(const SourcePairList &sources, time64_t start, time64_t end, int kind) override {
    AskLogs(kCallRecordingLog, sources, start, end, kind);
  }
  void GetEventLog(const SourcePairList &sources, time64_t start, time64_t end, int kind) override {
    AskLogs(kCallEventLog, sources, start, end, kind);
  }
  void QueryEvent(const SQueryEventParam &param) override { RecordQuery(param); }
  void StopQueryEvent() override { Record(Call(kCallStopQueryEvent, {})); }

  void ProcessRequest(const SServerAgentRequest &request) override {
    if (request.type == kMarkRequest) {
      ReachMark(request);
      return;
    }
    if (request.type == kLogRequest) {
      auto *call = static_cast<SAgentCall *>(request.extra);
      AnswerLogs(*call);
      delete call;
      return;
    }
    CRecordingServerAgentTwoX::ProcessRequest(request);
  }
  void DropRequest(const SServerAgentRequest &request) override {
    if (request.type == kMarkRequest) {
      ReachMark(request);
    } else if (request.type == kLogRequest) {
      delete static_cast<SAgentCall *>(request.extra);
    } else {
      CRecordingServerAgentTwoX::DropRequest(request);
    }
  }

 protected:
  void DoGetRecordingDates(qulonglong serverId, qulonglong sourceId, const SRecordingDatesRequest &request,
                           int offsetMinutes) override {
    SAgentCall call = Call(kRequestRecordingDates, {serverId, sourceId});
    call.month = QDate::fromJulianDay(request.firstDay);
    call.kind = offsetMinutes;
    Record(call);
    QString dates;
    {
      std::lock_guard<std::mutex> guard(lock_);
      dates = dates_;
    }
    if (dates.isEmpty()) {
      emit RecordingDatesFailed(GetTargetServerId(), sourceId, call.month, 0);
      return;
    }
    StoreRecordingDates(sourceId, request.firstDay, dates);
    emit RecordingDatesArrival(GetTargetServerId(), sourceId, call.month, dates);
  }
  void DoPtzHome(qulonglong motorId, const SPtzCommandTarget &) override { Record(Call(kRequestPtzHome, {motorId})); }
  void DoGetPatrolStatus(qulonglong motorId) override { Record(Call(kRequestPatrolStatus, {motorId})); }
  void DoGetPatrolSettings(qulonglong motorId) override { Record(Call(kRequestPatrolSettings, {motorId})); }
  void DoGetPTZSpeedParameter(qulonglong motorId, qulonglong cameraId, uint32_t) override {
    Record(Call(kRequestPtzSpeedParameter, {motorId, cameraId}));
  }
  void DoGetFisheyeCalibration(qulonglong cameraId) override { Record(Call(kRequestFisheyeCalibration, {cameraId})); }
  bool DoGetDeviceStatus(const std::vector<qulonglong> &deviceIds, std::vector<SDeviceStatusInfo> &list) override {
    Record(Call(kRequestDeviceStatus, deviceIds));
    std::lock_guard<std::mutex> guard(lock_);
    list = statuses_;
    return true;
  }
  bool DoGetStorageModuleStatus() override {
    std::lock_guard<std::mutex> guard(lock_);
    SetStorageModuleStatus(storageStatus_);
    return true;
  }

 private:
  // Codes of the test's own requests, apart from the agent's.
  static constexpr int kMarkRequest = 900;
  static constexpr int kLogRequest = 901;

  void ReachMark(const SServerAgentRequest &request) {
    auto *mark = static_cast<uint64_t *>(request.extra);
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (*mark > marksReached_) marksReached_ = *mark;
    }
    delete mark;
    idle_.notify_all();
  }

  void AskLogs(int code, const SourcePairList &sources, time64_t start, time64_t end, int kind) {
    auto *call = new SAgentCall;
    call->code = code;
    call->sources = sources;
    call->startTime = start;
    call->endTime = end;
    call->kind = kind;
    Record(*call);
    bool atOnce;
    {
      std::lock_guard<std::mutex> guard(lock_);
      atOnce = answerAtOnce_;
    }
    if (!atOnce) {
      PushRequest(kLogRequest, QVariant(0), QVariant(0), call);
      return;
    }
    AnswerLogs(*call);
    delete call;
  }

  static time64_t TimeOf(const RecordingLogItem &item) { return item.startTime; }
  static time64_t TimeOf(const EventLogItem &item) { return item.time; }

  template <typename Item>
  void AnswerItems(const SAgentCall &call, const std::map<Source, QList<Item> > &held) {
    const QDate first = Time64ToQDateTime(call.startTime).date();
    const QDate last = Time64ToQDateTime(call.endTime - 1).date();
    for (const Source &source : call.sources) {
      const auto found = held.find(source);
      for (QDate day = first; day <= last; day = day.addDays(1)) {
        QList<Item> items;
        if (found != held.end()) {
          for (Item item : found->second) {
            const time64_t t = TimeOf(item);
            if (t < call.startTime || t >= call.endTime || Time64ToQDateTime(t).date() != day) continue;
            item.logServerId = GetServerId();
            items.append(item);
          }
        }
        emit LogArrival(source.first, source.second, day, items);
      }
    }
  }

  // Per source and UTC day, then the fetch's success (unless failing) and,
  // in every case, its end.
  void AnswerLogs(const SAgentCall &call) {
    std::map<Source, QList<RecordingLogItem> > recordings;
    std::map<Source, QList<EventLogItem> > events;
    bool failing;
    {
      std::lock_guard<std::mutex> guard(lock_);
      recordings = recordings_;
      events = events_;
      failing = failing_;
    }
    const bool recording = call.code == kCallRecordingLog;
    if (!failing) {
      if (recording)
        AnswerItems(call, recordings);
      else
        AnswerItems(call, events);
      QList<qulonglong> ids;
      for (const Source &source : call.sources) ids.append(source.second);
      const qulonglong target = call.sources.isEmpty() ? 0 : call.sources.first().first;
      if (recording)
        emit GetRecordingLogSucceeded(target, GetServerId(), ids, call.startTime, call.endTime);
      else
        emit GetEventLogSucceeded(target, GetServerId(), ids, call.startTime, call.endTime);
    }
    emit GetLogFinished(GetServerId(), recording ? LogTypeRecording : LogTypeEvent, call.startTime, call.endTime);
    std::lock_guard<std::mutex> guard(lock_);
    ++answered_;
  }

  std::mutex lock_;
  std::condition_variable idle_;
  uint64_t marksPushed_ = 0;
  uint64_t marksReached_ = 0;
  bool failing_ = false;
  bool answerAtOnce_ = false;
  int answered_ = 0;
  std::map<Source, QList<RecordingLogItem> > recordings_;
  std::map<Source, QList<EventLogItem> > events_;
  std::vector<SDeviceStatusInfo> statuses_;
  uint32_t storageStatus_ = 0;
  QString dates_;
};

// The real factory's metadata agents; management and recording agents of
// the test. Installed for the whole test program.
class TestServerAgentFactory : public CServerAgentFactory {
 public:
  CDeviceAgent *CreateManagementServerAgent(uint32_t generation, CDeviceManager *manager) override {
    if (generation == 0) return new TestManagementAgent<CManagementServerAgentOneX>(manager);
    if (generation == 1) return new TestManagementAgent<CManagementServerAgentTwoX>(manager);
    return nullptr;
  }
  CDeviceAgent *CreateRecordingServerAgent(uint32_t generation) override {
    auto *agent = new TestRecordingAgent;
    agent->SetProtocolGeneration(generation == 0 ? 0 : 1);
    return agent;
  }
  static void Install() {
    static TestServerAgentFactory factory;
    SetServerAgentFactory(&factory);
  }
};

// While it lives, device managers make the real agents of the agents layer.
class RealServerAgents {
 public:
  RealServerAgents() { InstallServerAgentFactory(); }
  ~RealServerAgents() { TestServerAgentFactory::Install(); }
  RealServerAgents(const RealServerAgents &) = delete;
  RealServerAgents &operator=(const RealServerAgents &) = delete;
};
