// A site for the device manager's log and event-query tests: a management
// server, recording servers 1, 2 and 9 that answer from worker threads, and a
// source resolver that splits a server's time line where the test says
// another server stood in for it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "support/AgentTestApp.h"
#include "TestServerAgents.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/support/Time64.h"

namespace logsite {

// Times here are counts of kTime64PerSecond to the second, so these constants can be added
// directly to what At returns.
constexpr qint64 kHour = 3600 * kTime64PerSecond;
constexpr qint64 kSecond = kTime64PerSecond;

inline QCoreApplication *App() { return AgentTestApp(); }

// Fixed to UTC whatever the machine's time zone is, because the agents split their answers by UTC
// day.
inline QDateTime Utc(const QDate &day, int hour = 0, int minute = 0) {
  return QDateTime(day, QTime(hour, minute), Qt::UTC);
}
inline qint64 At(const QDate &day, int hour, int minute = 0) { return QDateTimeToTime64(Utc(day, hour, minute)); }

// The length is in the same units as the start, so a recording of two hours is Rec(start, 2 *
// kHour).
inline RecordingLogItem Rec(qint64 start, qint64 length) {
  RecordingLogItem item;
  item.startTime = start;
  item.duration = length;
  return item;
}
inline EventLogItem Ev(qint64 time, quint32 id = 1) {
  EventLogItem item;
  item.time = time;
  item.eventId = id;
  return item;
}

// Periods in which another server held a server's recordings.
struct FailoverPlan {
  struct Period {
    qulonglong holder;
    qint64 from;
    qint64 to;
  };
  std::mutex lock;
  std::map<qulonglong, std::vector<Period> > periods;

  void StandIn(qulonglong server, qulonglong holder, qint64 from, qint64 to) {
    std::lock_guard<std::mutex> guard(lock);
    auto &list = periods[server];
    list.push_back(Period{holder, from, to});
    // Resolve walks the periods once from early to late, so they are kept sorted by start, in
    // whatever order the test adds them.
    std::sort(list.begin(), list.end(), [](const Period &a, const Period &b) { return a.from < b.from; });
  }

  // The segments covering [start, end] of the server, in time order.
  static void Resolve(QList<RecordingSegment> &out, qulonglong serverId, qulonglong deviceId, time64_t start,
                      time64_t end, void *context) {
    // The context is the plan that Make registered together with this function.
    auto *plan = static_cast<FailoverPlan *>(context);
    std::vector<Period> list;
    {
      std::lock_guard<std::mutex> guard(plan->lock);
      // Copied so that the lock is not held during the walk. A server without periods gets an
      // empty list here, and the whole span then comes out as one segment of its own.
      list = plan->periods[serverId];
    }
    out.clear();
    const auto add = [&](qulonglong holder, qint64 from, qint64 to) {
      RecordingSegment s;
      // The original server is the same in each segment; only the holder changes where another
      // server stood in.
      s.originalServerId = serverId;
      s.holdingServerId = holder;
      s.deviceId = deviceId;
      s.segmentStart = from;
      s.segmentEnd = to;
      out.append(s);
    };
    // Everything before t is already covered. Asked for 0 to 24 h with server 9 standing in from 6
    // to 10 h, the walk adds 0 to 6 for the server itself, 6 to 10 for server 9, and the rest
    // after the loop, 10 to 24, for the server again.
    qint64 t = start;
    for (const Period &p : list) {
      // Drops periods that lie wholly before t or outside the span. This also skips a period that
      // an earlier, longer one has already covered.
      if (p.to <= t || p.from >= end) continue;
      if (p.from > t) add(serverId, t, p.from);
      // Cut to the span and to what is still uncovered: a period from 20 to 30 h in a span ending
      // at 24 h gives 20 to 24 h. Where two periods overlap, the earlier one keeps the shared
      // part.
      add(p.holder, std::max<qint64>(t, p.from), std::min<qint64>(end, p.to));
      t = std::min<qint64>(end, p.to);
    }
    // The remainder after the last period. An empty span, with start equal to end, yields no
    // segment at all.
    if (t < end) add(serverId, t, end);
  }
};

// The arguments of one GetLogFinished signal. They are comparable as a whole, so that Count can
// tell a missing end from one announced twice.
struct Finish {
  qulonglong server;
  LogType type;
  qint64 start;
  qint64 end;
  bool operator==(const Finish &o) const {
    return server == o.server && type == o.type && start == o.start && end == o.end;
  }
};

// One announced day of one source. The kind tells which list is filled: events for Event,
// recordings for Recording and Local; the other list stays empty.
struct Arrival {
  enum Kind { Recording, Event, Local } kind;
  qulonglong server;
  qulonglong source;
  QDate day;
  QList<RecordingLogItem> recordings;
  QList<EventLogItem> events;
};

// Everything the manager announces about logs, from whichever thread.
class LogRecorder {
 public:
  // The direct connections run the lambdas on the emitting thread, which may be an agent's worker,
  // so they store under the lock. The signals pass their lists by reference, and the recorder
  // keeps copies.
  explicit LogRecorder(IDeviceManager &dm) {
    using RecSignal = void (IDeviceManager::*)(qulonglong, qulonglong, QDate, QList<RecordingLogItem> &);
    using EvSignal = void (IDeviceManager::*)(qulonglong, qulonglong, QDate, QList<EventLogItem> &);
    // LogArrival is overloaded on the type of its list, so the cast has to say which of the two
    // signals is meant.
    QObject::connect(
        &dm, static_cast<RecSignal>(&IDeviceManager::LogArrival), &context,
        [this](qulonglong s, qulonglong d, QDate day, QList<RecordingLogItem> &items) {
          Add(Arrival{Arrival::Recording, s, d, day, items, {}});
        },
        Qt::DirectConnection);
    QObject::connect(
        &dm, static_cast<EvSignal>(&IDeviceManager::LogArrival), &context,
        [this](qulonglong s, qulonglong d, QDate day, QList<EventLogItem> &items) {
          Add(Arrival{Arrival::Event, s, d, day, {}, items});
        },
        Qt::DirectConnection);
    QObject::connect(
        &dm, &IDeviceManager::LocalLogArrival, &context,
        [this](qulonglong s, qulonglong d, QDate day, QList<RecordingLogItem> &items) {
          Add(Arrival{Arrival::Local, s, d, day, items, {}});
        },
        Qt::DirectConnection);
    QObject::connect(
        &dm, &IDeviceManager::GetLogFinished, &context,
        [this](qulonglong s, LogType type, long long start, long long end) {
          std::lock_guard<std::mutex> guard(lock);
          finishes.push_back(Finish{s, type, start, end});
          // Wakes both kinds of waiter: those counting finishes and those looking through the
          // arrivals share this condition.
          changed.notify_all();
        },
        Qt::DirectConnection);
  }

  std::vector<Finish> Finishes() {
    std::lock_guard<std::mutex> guard(lock);
    return finishes;
  }
  // Returns a copy, since workers may still be adding to the vector while the test reads the
  // result.
  std::vector<Arrival> Arrivals() {
    std::lock_guard<std::mutex> guard(lock);
    return arrivals;
  }
  // The last arrival of the kind for the source, or null.
  std::unique_ptr<Arrival> Last(Arrival::Kind kind, qulonglong server, qulonglong source) {
    std::lock_guard<std::mutex> guard(lock);
    // Searched from the back, so a source announced again for a later request gives its newest
    // arrival. The result is a copy that stays valid when the vector grows or is cleared.
    for (auto it = arrivals.rbegin(); it != arrivals.rend(); ++it)
      if (it->kind == kind && it->server == server && it->source == source) return std::make_unique<Arrival>(*it);
    return nullptr;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    finishes.clear();
    arrivals.clear();
  }
  // The deadline bounds a failure only.
  bool WaitForFinishes(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    // Counts from the last Clear, and is content with more than asked for. A test that needs an
    // exact number has to compare Finishes() afterwards.
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return finishes.size() >= count; });
  }
  bool WaitFor(const std::function<bool(const std::vector<Arrival> &)> &done) {
    std::unique_lock<std::mutex> guard(lock);
    // The predicate runs with the lock held, so it must look only at the vector it is given;
    // calling a method of this recorder from it would lock the same mutex again.
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return done(arrivals); });
  }

 private:
  void Add(Arrival arrival) {
    std::lock_guard<std::mutex> guard(lock);
    arrivals.push_back(std::move(arrival));
    changed.notify_all();
  }

  QObject context;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Finish> finishes;
  std::vector<Arrival> arrivals;
};

constexpr qulonglong kManagementId = 50;

// A site whose recording servers answer like real ones.

inline SInterfaceEntry Interface(int port) {
  SInterfaceEntry e;
  e.ipLan = "127.0.0.1";
  e.portLan = port;
  return e;
}
inline SServerEntry Server(qulonglong id, int32_t kind) {
  SServerEntry e;
  e.kind = kind;
  e.id = id;
  e.name = "server " + QByteArray::number(id);
  // The port follows from the id: server 9 gets 7009, and the management server 50 gets 7050, the
  // port that Make passes to its agent.
  e.interfaceList.push_back(Interface(static_cast<int>(7000 + id)));
  return e;
}
// The children are taken by value and moved in, so nested calls can write a unit and its channels
// as one expression.
inline SDeviceEntry Device(qulonglong id, int32_t kind, std::vector<SDeviceEntry> children = {}) {
  SDeviceEntry e;
  e.kind = kind;
  e.id = id;
  e.name = "device " + QByteArray::number(id);
  e.interfaceList.push_back(Interface(80));
  e.childList = std::move(children);
  return e;
}

// Server 1: unit 100 with cameras 101 and 103, digital input 102 and PTZ
// motor 104; server 2: unit 200 with camera 201; server 9 a recording server
// that stands in for others; the management server 50. Every recording
// server answers from its own thread.
class LogSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object is fetched before the manager and its agents are built.
    App();
    Make();
  }
  void TearDown() override {
    // Lets the workers finish before the manager goes, and makes the test fail if one of them does
    // not come to rest in time.
    EXPECT_TRUE(AllIdle());
    dm.reset();
  }

  // Builds the whole site anew, so a test can call it again for another generation. The former
  // manager, if there is one, is then destroyed.
  void Make(uint32_t generation = kSiteGenerationSecond) {
    dm.reset(new CDeviceManager);
    // The manager is given a plain pointer to plan, so plan is declared before dm and is destroyed
    // after it.
    dm->SetSourceResolver(&FailoverPlan::Resolve, &plan);
    dm->CreateManagementServerAgent(generation);
    dm->GetManagementServerAgent()->SetServerInfo("127.0.0.1", 7050, kManagementId, kManagementId);
    dm->UpdateServerList({Server(kManagementId, kEntryManagementServer), Server(1, kEntryRecordingServer),
                          Server(2, kEntryRecordingServer), Server(9, kEntryRecordingServer)});
    dm->UpdateDeviceList(1, {Device(100, kEntryVideoDevice,
                                    {Device(101, kEntryCamera), Device(102, kEntryDigitalInput),
                                     Device(103, kEntryCamera), Device(104, kEntryPTZMotor)})});
    dm->UpdateDeviceList(2, {Device(200, kEntryVideoDevice, {Device(201, kEntryCamera)})});
    // Connected, so that their workers run what they are asked.
    for (qulonglong id : {1, 2, 9}) dm->OnChangeServerConnection(id, IServerAgent::ConnectStatus_Connected);
  }

  TestRecordingAgent *Agent(qulonglong id) {
    // Null when the server is unknown or its agent is of another type. AllIdle allows for that;
    // LogRequests does not and needs a known id.
    return dynamic_cast<TestRecordingAgent *>(dm->FindRecordingServerAgentById(id));
  }

  // The log fetches that server `id` was asked for, both kinds, oldest
  // first.
  std::vector<SAgentCall> LogRequests(qulonglong id) {
    std::vector<SAgentCall> out;
    for (const SAgentCall &call : Agent(id)->AllCalls())
      if (call.code == kCallRecordingLog || call.code == kCallEventLog) out.push_back(call);
    return out;
  }
  // Waits until every recording server answered all it was asked.
  bool AllIdle() {
    bool idle = true;
    // True without a manager, as there is nothing left to wait for.
    if (!dm) return idle;
    for (qulonglong id : {1, 2, 9})
      if (TestRecordingAgent *agent = Agent(id)) idle = agent->WaitIdle() && idle;
    return idle;
  }
  static size_t Count(const std::vector<Finish> &finishes, const Finish &f) {
    return static_cast<size_t>(std::count(finishes.begin(), finishes.end(), f));
  }
  // The end expected for a request of exactly one UTC day: from its midnight to the next midnight,
  // which is exclusive.
  static Finish DayFinish(qulonglong server, LogType type, const QDate &day) {
    return Finish{server, type, At(day, 0), At(day.addDays(1), 0)};
  }

  FailoverPlan plan;
  std::unique_ptr<CDeviceManager> dm;
};

}  // namespace logsite
