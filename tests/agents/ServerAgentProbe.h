// A server agent that records what its worker does: the requests it runs
// and the ones handed back to it unrun (each with an extra record that only
// running or dropping frees, so a leak or a double release shows under the
// sanitizers), how many run at once, and a gate that holds a request until
// the test opens it. Beside it, a recorder of the agents' signals (connected
// directly: some carry references) and of the engine's console lines.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/AgentTestApp.h"
#include "engine/agents/CServerAgent.h"
#include "sysutils/EngineLog.h"

namespace AgentTest {

inline QCoreApplication *App() { return AgentTestApp(); }

// Waits on a condition variable for a predicate, at most `limit`.
template <class Pred>
bool WaitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, Pred pred,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return cv.wait_for(lock, limit, pred);
}

// Request codes of the probe, outside every code the agents use.
enum ProbeCode : int {
  kProbePlain = 60,     // records its id
  kProbeGate = 61,      // records its id once the gate opens
  kProbeFollowUp = 62,  // records its id and pushes a plain request id + 100 to its own worker
};

class ProbeAgent : private ApplicationFirst, public CServerAgent {
 public:
  ProbeAgent() = default;
  ~ProbeAgent() override { StopThread(); }

  using CServerAgent::PushRequest;

  // A probe request with a heap extra that running or dropping frees.
  static void Push(CServerAgentThread &worker, int type, int id) { worker.PushRequest(type, id, 0, new int(id)); }
  void Push(int type, int id) { PushRequest(type, id, 0, new int(id)); }

  void ProcessRequest(const SServerAgentRequest &request) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      maxActive = std::max(maxActive, ++active);
      codes.push_back(request.type);
    }
    switch (request.type) {
      case kProbeGate: {
        std::unique_lock<std::mutex> lock(mutex);
        gateEntered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return gateOpen; });
      }
        Finish(request);
        break;
      case kProbeFollowUp:
        // The worker running this is the one to push to (a test may run the
        // probe on a worker of its own).
        static_cast<CServerAgentThread *>(QThread::currentThread())
            ->PushRequest(kProbePlain, request.first.toInt() + 100, 0, new int(request.first.toInt() + 100));
        Finish(request);
        break;
      case kProbePlain:
        Finish(request);
        break;
      default:
        CServerAgent::ProcessRequest(request);
        break;
    }
    std::lock_guard<std::mutex> guard(mutex);
    --active;
    changed.notify_all();
  }

  void DropRequest(const SServerAgentRequest &request) override {
    if (request.type >= kProbePlain && request.type <= kProbeFollowUp) {
      std::lock_guard<std::mutex> guard(mutex);
      dropped.push_back(request.first.toInt());
      delete static_cast<int *>(request.extra);
      changed.notify_all();
      return;
    }
    {
      std::lock_guard<std::mutex> guard(mutex);
      droppedCodes.push_back(request.type);
    }
    CServerAgent::DropRequest(request);
  }

  void GetPresentServerBasicStatus() override {
    std::lock_guard<std::mutex> guard(mutex);
    basicStatusOnWorker.push_back(IsWorkerThread());
    changed.notify_all();
  }

  void OpenGate() {
    std::lock_guard<std::mutex> guard(mutex);
    gateOpen = true;
    changed.notify_all();
  }
  bool WaitGateEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    return WaitUntil(lock, changed, [this] { return gateEntered; });
  }
  bool WaitRan(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return WaitUntil(lock, changed, [&] { return ran.size() >= n; });
  }
  // Waits until the worker has run `n` requests of `code`.
  bool WaitCode(int code, size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return WaitUntil(lock, changed, [&] { return active == 0 && CountLocked(code) >= n; });
  }
  size_t Count(int code) {
    std::lock_guard<std::mutex> guard(mutex);
    return CountLocked(code);
  }
  std::vector<int> Ran() {
    std::lock_guard<std::mutex> guard(mutex);
    return ran;
  }
  std::vector<int> Dropped() {
    std::lock_guard<std::mutex> guard(mutex);
    return dropped;
  }
  std::vector<int> DroppedCodes() {
    std::lock_guard<std::mutex> guard(mutex);
    return droppedCodes;
  }
  int MaxActive() {
    std::lock_guard<std::mutex> guard(mutex);
    return maxActive;
  }
  std::vector<bool> BasicStatusOnWorker() {
    std::lock_guard<std::mutex> guard(mutex);
    return basicStatusOnWorker;
  }

 private:
  void Finish(const SServerAgentRequest &request) {
    std::lock_guard<std::mutex> guard(mutex);
    ran.push_back(request.first.toInt());
    delete static_cast<int *>(request.extra);
  }
  size_t CountLocked(int code) const { return static_cast<size_t>(std::count(codes.begin(), codes.end(), code)); }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> ran;
  std::vector<int> dropped;
  std::vector<int> codes;  // every request run, by code
  std::vector<int> droppedCodes;
  std::vector<bool> basicStatusOnWorker;
  int active = 0;
  int maxActive = 0;
  bool gateEntered = false;
  bool gateOpen = false;
};

// The engine's console lines while it lives (the sink is process-wide).
class ConsoleCapture {
 public:
  ConsoleCapture() { SysUtils::setEngineLogSink(&ConsoleCapture::Sink); }
  ~ConsoleCapture() {
    SysUtils::setEngineLogSink(nullptr);
    std::lock_guard<std::mutex> guard(Store().mutex);
    Store().lines.clear();
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(Store().mutex);
    Store().lines.clear();
  }
  // Waits until a line starts with `prefix`.
  bool WaitFor(const std::string &prefix) const {
    std::unique_lock<std::mutex> lock(Store().mutex);
    return WaitUntil(lock, Store().changed, [&] {
      for (const std::string &line : Store().lines)
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
      return false;
    });
  }
  // The lines that start with `prefix`, in order.
  std::vector<std::string> Lines(const std::string &prefix) const {
    std::lock_guard<std::mutex> guard(Store().mutex);
    std::vector<std::string> out;
    for (const std::string &line : Store().lines)
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }

 private:
  struct Lines_ {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
  };
  static Lines_ &Store() {
    static Lines_ store;
    return store;
  }
  static int Sink(SysUtils::EngineStream, const char *text) {
    std::lock_guard<std::mutex> guard(Store().mutex);
    Store().lines.emplace_back(text ? text : "");
    Store().changed.notify_all();
    return 0;
  }
};

// The signals of one agent as text, one entry per emission, in order; the
// events of every QueryEventArrival list kept aside (the recorder is the
// lists' one receiver and deletes them).
class SignalLog {
 public:
  void Attach(IServerAgent *agent) {
    QObject::connect(agent, &IServerAgent::QueryEventArrival, [this](QList<EventItem> *list, int progress) {
      std::string text = list ? "Arrival(" + std::to_string(list->size()) + "," + std::to_string(progress) + ")"
                              : "Arrival(null," + std::to_string(progress) + ")";
      std::lock_guard<std::mutex> guard(mutex);
      if (list) events.insert(events.end(), list->begin(), list->end());
      delete list;
      AddLocked(text);
    });
    QObject::connect(agent, &IServerAgent::NoEventArrival, [this] { Add("NoEvent"); });
    QObject::connect(agent, &IServerAgent::QueryEventFailed,
                     [this](int code) { Add("Failed(" + std::to_string(code) + ")"); });
    QObject::connect(agent, &IServerAgent::QueryEventSucceeded, [this] { Add("Succeeded"); });
    QObject::connect(agent, &IServerAgent::GetLogFinished,
                     [this](qulonglong server, LogType type, long long start, long long end) {
                       Add("LogFinished(" + std::to_string(server) + "," + std::to_string(type) + "," +
                           std::to_string(start) + "," + std::to_string(end) + ")");
                     });
    QObject::connect(agent, qOverload<qulonglong, qulonglong, QDate, QList<EventLogItem> &>(&IServerAgent::LogArrival),
                     [this](qulonglong server, qulonglong device, QDate day, QList<EventLogItem> &entries) {
                       std::string text = "LogArrival(" + std::to_string(server) + "," + std::to_string(device) + "," +
                                          day.toString(Qt::ISODate).toStdString() + ":";
                       for (const EventLogItem &e : entries)
                         text += " " + std::to_string(e.logServerId) + "/" + std::to_string(e.time) + "/" +
                                 std::to_string(e.eventId);
                       Add(text + ")");
                     });
    QObject::connect(agent, &IServerAgent::GetEventLogSucceeded,
                     [this](qulonglong target, qulonglong host, QList<qulonglong> devices, time64_t, time64_t) {
                       std::string text =
                           "EventLogSucceeded(" + std::to_string(target) + "," + std::to_string(host) + ",[";
                       for (int i = 0; i < devices.size(); ++i) text += (i ? "," : "") + std::to_string(devices[i]);
                       Add(text + "])");
                     });
    QObject::connect(agent, &IServerAgent::ConnectionStatusChanged,
                     [this](qulonglong server) { Add("StatusChanged(" + std::to_string(server) + ")"); });
  }

  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> guard(mutex);
    return entries;
  }
  std::vector<EventItem> Events() const {
    std::lock_guard<std::mutex> guard(mutex);
    return events;
  }
  size_t CountOf(const std::string &entry) const {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
  }
  // Waits until `entry` has been emitted `n` times.
  bool WaitFor(const std::string &entry, size_t n = 1,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::unique_lock<std::mutex> lock(mutex);
    return WaitUntil(
        lock, changed, [&] { return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry)) >= n; },
        limit);
  }

 private:
  void Add(const std::string &text) {
    std::lock_guard<std::mutex> guard(mutex);
    AddLocked(text);
  }
  void AddLocked(const std::string &text) {
    entries.push_back(text);
    changed.notify_all();
  }

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> entries;
  std::vector<EventItem> events;
};

}  // namespace AgentTest
