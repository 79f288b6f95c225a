// The recording agent's request queue: what each queuing operation carries
// to the worker and on to the server call, the drop of stale requests while
// the server is disconnected, the caches, the failover status and the
// waiting preset fetch on each of its paths.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "sysutils/Clock.h"
#include "sysutils/ManualClock.h"
#include "tests/agents/RecordingAgentProbe.h"

using namespace AgentTests;
using namespace std::chrono_literals;

namespace recording_agent_test {

// The agent's own id. It stays 5 while a failover moves the target to 7, so a 5 or a 7 in an
// answer shows which of the two ids was used.
constexpr qulonglong kServer = 5;
constexpr qulonglong kMotor = 21;

// One request as the worker should take it off the queue: its code and the two arguments it
// carries. An operation that needs more than two values shows them in the server call instead, and
// its unused arguments are an int 0.
struct ExpectedRequest {
  int type;
  QVariant first;
  QVariant second;
};

// Wraps an id as a qulonglong on purpose. ExpectSameArgument compares the stored types too, so a
// plain QVariant(11), which holds an int, would not match.
QVariant Id(qulonglong id) { return QVariant::fromValue<qulonglong>(id); }

// Checks the type before the value, because QVariant equality converts between numbers: an int 0
// would pass for a qulonglong 0 if only the values were compared.
void ExpectSameArgument(const QVariant &actual, const QVariant &expected, const char *which) {
  EXPECT_EQ(actual.userType(), expected.userType()) << which << ": " << actual.typeName();
  typedef std::vector<qulonglong> Ids;
  // Lists of ids are taken out and compared as vectors, since equality of two QVariants holding a
  // custom type need not look at the elements.
  if (expected.userType() == qMetaTypeId<Ids>())
    EXPECT_EQ(actual.value<Ids>(), expected.value<Ids>()) << which;
  else
    EXPECT_TRUE(actual == expected) << which << ": " << actual.toString().toStdString();
}

// What OnStatus saw last, plus how often it was called. The count tells a report that never came
// from one that came with zero values.
struct StatusReport {
  uint64_t serverId = 0;
  std::vector<uint64_t> ids;
  uint32_t storage = 0;
  void *context = nullptr;
  int calls = 0;
};

// The context must point to a live StatusReport. Each call replaces the ids and adds one to the
// count; the pointer itself is kept so that the test can check that it came through unchanged.
void OnStatus(uint64_t serverId, const std::vector<SDeviceStatusInfo> &list, uint32_t storage, void *context) {
  StatusReport *report = static_cast<StatusReport *>(context);
  report->serverId = serverId;
  report->ids.clear();
  for (const SDeviceStatusInfo &info : list) report->ids.push_back(info.id);
  report->storage = storage;
  report->context = context;
  ++report->calls;
}

// A list with one named patrol. The table expects its server call to show 1 and "Round", and the
// disconnected test uses it as a non-empty start value.
SPatrolSettings OnePatrol() {
  SPatrolSettings settings;
  SPatrolItem patrol;
  patrol.name = QStringLiteral("Round");
  settings.patrolList.append(patrol);
  return settings;
}

// One row of the table: an operation, the requests it must queue and the server calls the worker
// must then make, both in order. The two lists can differ in length, as one request may lead to
// two calls.
struct QueuingCase {
  const char *name;
  std::function<void(CRecordingServerAgent &)> call;
  std::vector<ExpectedRequest> requests;
  std::vector<ProbeCall> calls;
};

// Builds the table that three tests share: one checks it row by row, one runs all of it against a
// disconnected server and one leaves it queued at a stop. A new row therefore takes part in all
// three, and one that is still performed while disconnected also changes the call list expected
// there.
std::vector<QueuingCase> QueuingCases() {
  // The first day of the month asked for. The server call must carry the Julian days of 1 February
  // and 1 March 2020, so the end of the period is the first day of the next month.
  const QDate month(2020, 2, 1);
  std::vector<ExpectedRequest> none;
  return {
      {"StartRecording",
       [](CRecordingServerAgent &a) { a.StartRecording(11, true); },
       {{16, Id(11), QVariant(true)}},
       {{"StartRecording", 11, {1}, {}}}},
      {"ControlDigitalOutput",
       [](CRecordingServerAgent &a) { a.ControlDigitalOutput(12, false); },
       {{17, Id(12), QVariant(false)}},
       {{"ControlDigitalOutput", 12, {0}, {}}}},
      {"PtzJoystick",
       [](CRecordingServerAgent &a) { a.PtzJoystick(kMotor, 1000, 31, 2, 1, -2, 3); },
       {{18, Id(kMotor), QVariant(0)}},
       {{"PtzJoystick", kMotor, {1000, 31, 2, 1, -2, 3}, {}}}},
      {"PtzContinuous",
       [](CRecordingServerAgent &a) { a.PtzContinuous(kMotor, 1001, 31, 2, 4, 5, 6, 7); },
       {{19, Id(kMotor), QVariant(0)}},
       {{"PtzContinuous", kMotor, {1001, 31, 2, 4, 5, 6, 7}, {}}}},
      {"PtzStop",
       [](CRecordingServerAgent &a) { a.PtzStop(kMotor, 1002, 31, 2, true, false, true, false); },
       {{20, Id(kMotor), QVariant(0)}},
       {{"PtzStop", kMotor, {1002, 31, 2, 1, 0, 1, 0}, {}}}},
      {"PtzAutoFocus",
       [](CRecordingServerAgent &a) { a.PtzAutoFocus(kMotor, 1003, 31, 2); },
       {{21, Id(kMotor), QVariant(0)}},
       {{"PtzAutoFocus", kMotor, {1003, 31, 2}, {}}}},
      {"PtzRectangle at a point",
       [](CRecordingServerAgent &a) { a.PtzRectangle(kMotor, 1004, 31, 2, QSize(640, 480), QPoint(10, 20)); },
       {{22, Id(kMotor), QVariant(0)}},
       {{"PtzRectangle", kMotor, {1004, 31, 2, 640, 480, 10, 20, 649, 499}, {}}}},
      {"PtzRectangle of an area",
       [](CRecordingServerAgent &a) {
         // Both overloads end in one call that carries two corners. This rectangle's corners 1, 2
         // and 30, 40 arrive as they are. In the row above, the point 10, 20 and the size 640 x
         // 480 give 10 + 640 - 1 = 649 and 20 + 480 - 1 = 499, the inclusive far corner.
         a.PtzRectangle(kMotor, 1005, 31, 2, QSize(640, 480), QRect(QPoint(1, 2), QPoint(30, 40)));
       },
       {{22, Id(kMotor), QVariant(0)}},
       {{"PtzRectangle", kMotor, {1005, 31, 2, 640, 480, 1, 2, 30, 40}, {}}}},
      {"PtzHome",
       [](CRecordingServerAgent &a) { a.PtzHome(kMotor, 1006, 31, 2); },
       {{23, Id(kMotor), QVariant(0)}},
       {{"PtzHome", kMotor, {1006, 31, 2}, {}}}},
      {"GetPresets",
       [](CRecordingServerAgent &a) { a.GetPresets(kMotor, false); },
       {{24, Id(kMotor), QVariant(0)}},
       {{"GetPresets", kMotor, {}, {}}}},
      {"GoPreset",
       [](CRecordingServerAgent &a) { a.GoPreset(kMotor, 1007, 31, 2, 7); },
       {{25, Id(kMotor), QVariant(7)}},
       {{"GoPreset", kMotor, {1007, 31, 2, 7}, {}}}},
      {"SetPreset",
       [](CRecordingServerAgent &a) { a.SetPreset(kMotor, 1008, 31, 2, 8, QStringLiteral("Gate")); },
       {{26, Id(kMotor), QVariant(0)}},
       {{"SetPreset", kMotor, {1008, 31, 2, 8}, QStringLiteral("Gate")}}},
      {"RemovePreset refetches",
       [](CRecordingServerAgent &a) { a.RemovePreset(kMotor, 1009, 31, 2, 9); },
       {{27, Id(kMotor), QVariant(9)}, {24, Id(kMotor), QVariant(0)}},
       {{"RemovePreset", kMotor, {1009, 31, 2, 9}, {}}, {"GetPresets", kMotor, {}, {}}}},
      {"GetPatrolConstraints",
       [](CRecordingServerAgent &a) { a.GetPatrolConstraints(kMotor); },
       {{28, Id(kMotor), QVariant(0)}},
       {{"GetPatrolConstraints", kMotor, {}, {}}}},
      {"GetPatrolStatus",
       [](CRecordingServerAgent &a) { a.GetPatrolStatus(kMotor); },
       {{29, Id(kMotor), QVariant(0)}},
       {{"GetPatrolStatus", kMotor, {}, {}}}},
      {"GetPatrolSettings",
       [](CRecordingServerAgent &a) { a.GetPatrolSettings(kMotor); },
       {{30, Id(kMotor), QVariant(0)}},
       {{"GetPatrolSettings", kMotor, {}, {}}}},
      {"SetPatrolSettings",
       [](CRecordingServerAgent &a) { a.SetPatrolSettings(kMotor, OnePatrol()); },
       {{31, Id(kMotor), QVariant(0)}},
       {{"SetPatrolSettings", kMotor, {1}, QStringLiteral("Round")}}},
      {"StartPatrol",
       [](CRecordingServerAgent &a) { a.StartPatrol(kMotor, 1010, 31, 2, 3u); },
       {{32, Id(kMotor), QVariant(3u)}},
       {{"StartPatrol", kMotor, {1010, 31, 2, 3}, {}}}},
      {"StopPatrol",
       [](CRecordingServerAgent &a) { a.StopPatrol(kMotor, 1011, 31, 2); },
       {{33, Id(kMotor), QVariant(0)}},
       {{"StopPatrol", kMotor, {1011, 31, 2}, {}}}},
      {"StartAutoPan",
       [](CRecordingServerAgent &a) { a.StartAutoPan(kMotor, 1012, 31, 2); },
       {{34, Id(kMotor), QVariant(0)}},
       {{"StartAutoPan", kMotor, {1012, 31, 2}, {}}}},
      {"StopAutoPan",
       [](CRecordingServerAgent &a) { a.StopAutoPan(kMotor, 1013, 31, 2); },
       {{35, Id(kMotor), QVariant(0)}},
       {{"StopAutoPan", kMotor, {1013, 31, 2}, {}}}},
      {"GetPTZSpeedParameter",
       [](CRecordingServerAgent &a) { a.GetPTZSpeedParameter(kMotor, 31, 2); },
       {{36, Id(kMotor), QVariant(0)}},
       {{"GetPTZSpeedParameter", kMotor, {31, 2}, {}}}},
      {"SetPTZSpeedParameter",
       [](CRecordingServerAgent &a) { a.SetPTZSpeedParameter(kMotor, 31, 2, QStringLiteral("fast")); },
       {{37, Id(kMotor), QVariant(QStringLiteral("fast"))}},
       {{"SetPTZSpeedParameter", kMotor, {31, 2}, QStringLiteral("fast")}}},
      {"SetPTZControlLock",
       [](CRecordingServerAgent &a) { a.SetPTZControlLock(kMotor, true); },
       {{38, Id(kMotor), QVariant(true)}},
       {{"SetPTZControlLock", kMotor, {1}, {}}}},
      {"RequestDeviceStatus",
       [](CRecordingServerAgent &a) {
         // The ids do not show in the two arguments, which are both an int 0; they are seen again
         // only in the server call. This one request makes two calls, the device status first and
         // the storage status after it.
         a.RequestDeviceStatus({41, 42});
       },
       {{39, QVariant(0), QVariant(0)}},
       {{"GetDeviceStatus", 0, {41, 42}, {}}, {"GetStorageModuleStatus", 0, {}, {}}}},
      {"RequestFisheyeCalibration",
       [](CRecordingServerAgent &a) { a.RequestFisheyeCalibration(43); },
       {{14, Id(43), QVariant(0)}},
       {{"GetFisheyeCalibration", 43, {}, {}}}},
      {"RequestStorageModuleStatus",
       [](CRecordingServerAgent &a) { a.RequestStorageModuleStatus(); },
       {{40, QVariant(0), QVariant(0)}},
       {{"GetStorageModuleStatus", 0, {}, {}}}},
      {"RequestRecordingDates",
       [month](CRecordingServerAgent &a) { a.RequestRecordingDates(kServer, 44, month, 480); },
       {{15, Id(kServer), Id(44)}},
       {{"GetRecordingDates", kServer, {44, month.toJulianDay(), QDate(2020, 3, 1).toJulianDay(), 480, 480}, {}}}},
      {"SetPtzSpeedLevel queues nothing", [](CRecordingServerAgent &a) { a.SetPtzSpeedLevel(kMotor, 10); }, none, {}},
  };
}

// Every row gets an agent of its own, so the requests and calls read after the drain belong to
// that row alone.
TEST(RecordingAgentQueue, EveryOperationCarriesItsCodeAndArguments) {
  // Declared outside the loop, so the line counts at the end are totals over the whole table.
  EngineLines lines;
  for (const QueuingCase &c : QueuingCases()) {
    SCOPED_TRACE(c.name);
    RecordingAgentProbe agent(kServer);
    StatusReport report;
    // Registered before the operation is queued, since the worker may report as soon as it has the
    // request.
    agent.SetDeviceStatusCallback(&OnStatus, &report);
    c.call(agent);
    ASSERT_TRUE(agent.Drain());
    const std::vector<ProbeRequest> requests = agent.Requests();
    // Must stop the test on a mismatch: the loop below indexes both lists with the same i.
    ASSERT_EQ(requests.size(), c.requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].type, c.requests[i].type);
      ExpectSameArgument(requests[i].first, c.requests[i].first, "first");
      ExpectSameArgument(requests[i].second, c.requests[i].second, "second");
    }
    EXPECT_EQ(agent.Calls(), c.calls);
    // Only the device-status row may reach the callback. The row that asks for the storage status
    // alone makes the same storage call but must leave the count at 0.
    if (!requests.empty() && requests[0].type == kRequestDeviceStatus) {
      EXPECT_EQ(report.calls, 1);
      EXPECT_EQ(report.serverId, kServer);
      EXPECT_EQ(report.ids, std::vector<uint64_t>({41, 42}));
      EXPECT_EQ(report.storage, 4u);
      EXPECT_EQ(report.context, &report);
    } else {
      EXPECT_EQ(report.calls, 0);
    }
    // The report is declared after the agent and so is destroyed before it. The callback has to be
    // taken away first, or the agent would keep a pointer to a dead object.
    agent.ClearDeviceStatusCallback();
  }
  // One row uses the joystick, and its last three arguments 1, -2 and 3 are the x, y and z of the
  // line.
  EXPECT_EQ(lines.CountContaining("[PTZ CMD] Push joystick request into queue. x: 1. y: -2. z: 3."), 1);
  // Expected once for the whole table although many rows queue PTZ work, so a second operation
  // that wrote this line would fail here.
  EXPECT_EQ(lines.CountContaining("[PTZ CMD] Push ptz request into queue."), 1);
  EXPECT_EQ(lines.CountContaining("Push set speed request into queue."), 1);
  EXPECT_EQ(lines.CountContaining("drop request"), 0);
}

// While the server is disconnected the worker drops every PTZ, preset,
// recording, output and lock request (freeing what it carried: run under
// AddressSanitizer to see it), answers the patrol settings with 28, and
// still performs the fisheye, device-status and storage requests.
TEST(RecordingAgentQueue, DisconnectedServerDropsStaleRequests) {
  EngineLines lines;
  RecordingAgentProbe agent(kServer, false);
  // Moves the target to 7 before anything is queued. The patrol answers must then name server 7,
  // while the drop lines still name the agent's own id 5.
  agent.SetFailoverStatus(1, 7);
  std::vector<int> patrolResults;
  std::vector<qulonglong> patrolServers;
  // Starts non-empty, so finding it empty at the end proves that the answer replaced it.
  SPatrolSettings got = OnePatrol();
  // Connected without a receiver object, so Qt runs the lambda directly on the thread that emits.
  // The plain locals need no lock because they are read only after the drain.
  QObject::connect(&agent, &IServerAgent::GetPatrolSettingsFinished,
                   [&](int result, qulonglong server, qulonglong, SPatrolSettings settings) {
                     patrolResults.push_back(result);
                     patrolServers.push_back(server);
                     got = settings;
                   });
  // Adds to the same lists as the lambda above: the two results of 28 are one answer to the get
  // and one to the set.
  QObject::connect(&agent, &IServerAgent::SetPatrolSettingsFinished, [&](int result, qulonglong server, qulonglong) {
    patrolResults.push_back(result);
    patrolServers.push_back(server);
  });
  // All rows go to one agent here, so the order of the table decides the order of the calls
  // expected below.
  for (const QueuingCase &c : QueuingCases()) c.call(agent);
  ASSERT_TRUE(agent.Drain());

  std::vector<std::string> names;
  for (const ProbeCall &call : agent.Calls()) names.push_back(call.name);
  // The device-status row accounts for the first two calls, the fisheye row for the third and the
  // storage row for the last.
  EXPECT_EQ(names, std::vector<std::string>({"GetDeviceStatus", "GetStorageModuleStatus", "GetFisheyeCalibration",
                                             "GetStorageModuleStatus"}));
  EXPECT_EQ(patrolResults, std::vector<int>({28, 28}));
  EXPECT_EQ(patrolServers, std::vector<qulonglong>({7, 7}));
  EXPECT_TRUE(got.patrolList.isEmpty());
  // The line is expected once for each request the worker took with that code. That includes the
  // device-status and storage codes at the end of the range, which are logged this way and
  // performed all the same. The fisheye code 14 lies below the range.
  for (int code = kRequestRecordingDates; code <= kRequestStorageModuleStatus; ++code) {
    const std::string line = "(UTC) drop request / server id : 5 / request type : " + std::to_string(code);
    EXPECT_EQ(lines.CountContaining(line), agent.Count(code)) << code;
  }
  // This line is written when the request is queued, so it appears even though the worker drops
  // the request later.
  EXPECT_EQ(lines.CountContaining("[PTZ CMD] Push joystick request into queue."), 1);
}

// Requests still queued when the worker stops are released, never run.
TEST(RecordingAgentQueue, StopReleasesWhatIsStillQueued) {
  // The gate holds the worker inside its first call, which gives the table time to pile up behind
  // it.
  RecordingAgentProbe agent(kServer);
  agent.Close();
  agent.StartRecording(1, true);
  ASSERT_TRUE(agent.WaitHeld());
  // Set while the worker is held. The stop is asked for from within the held call, so the worker
  // cannot take a queued request between Open and the StopThread below.
  agent.onCall = [&agent](const ProbeCall &) { agent.StopThread(); };
  for (const QueuingCase &c : QueuingCases()) c.call(agent);
  agent.Open();
  agent.StopThread();
  // The single call is the StartRecording that was held; nothing from the table may follow it.
  EXPECT_EQ(agent.Calls().size(), 1u);
}

// A level from 0 to 99 is stored; a larger one is ignored and leaves the previous level in place.
TEST(RecordingAgentCaches, SpeedLevelTakesLevelsBelowOneHundred) {
  RecordingAgentProbe agent(kServer);
  struct Step {
    uint32_t level;
    int stored;
  };
  // 50 is the answer for a motor that has no stored level.
  EXPECT_EQ(agent.GetPtzSpeedLevel(kMotor), 50);
  // The order matters. 99 goes first, so that the rejected 100 can be seen to keep 99 and not fall
  // back to 50. 4000000000 would turn into -294967296 as a signed 32-bit number and pass a check
  // for less than 100. The final 0 shows that zero is a level and does not mean unset.
  for (const Step &step : {Step{99, 99}, Step{100, 99}, Step{4000000000u, 99}, Step{0, 0}}) {
    agent.SetPtzSpeedLevel(kMotor, step.level);
    EXPECT_EQ(agent.GetPtzSpeedLevel(kMotor), step.stored) << step.level;
  }
  // Levels are kept per motor, so the neighbour still gives the default.
  EXPECT_EQ(agent.GetPtzSpeedLevel(kMotor + 1), 50);
}

// Another month comes from the cache when it is there; the month that has
// today's month number is always asked for.
TEST(RecordingAgentCaches, RecordingDatesOfOtherMonthsComeFromTheCache) {
  const QDate today = QDate::currentDate();
  const QDate thisMonth(today.year(), today.month(), 1);
  // Five and six months back can never share today's month number, whatever the date: in March
  // they are October and September of the year before.
  const QDate otherMonth = thisMonth.addMonths(-5);
  const QDate uncachedMonth = thisMonth.addMonths(-6);
  RecordingAgentProbe agent(kServer);
  // An answer from the cache must name the target server 7, although the request names server 5.
  agent.SetFailoverStatus(1, 7);
  // The current month is cached as well, so the second case proves that the cache was passed over
  // and not merely empty.
  agent.PutRecordingDates(44, thisMonth, QStringLiteral("1,2"));
  agent.PutRecordingDates(44, otherMonth, QStringLiteral("3,4"));
  struct Answer {
    qulonglong server;
    qulonglong source;
    QDate month;
    QString dates;
  };
  std::vector<Answer> answers;
  QObject::connect(&agent, &IServerAgent::RecordingDatesArrival,
                   [&](qulonglong server, qulonglong source, QDate month, QString dates) {
                     answers.push_back({server, source, month, dates});
                   });
  struct Case {
    const char *name;
    QDate month;
    bool queued;
  };
  for (const Case &c : {Case{"other month, cached", otherMonth, false}, Case{"this month, cached", thisMonth, true},
                        Case{"other month, not cached", uncachedMonth, true}}) {
    SCOPED_TRACE(c.name);
    agent.Clear();
    answers.clear();
    agent.RequestRecordingDates(kServer, 44, c.month, 60);
    ASSERT_TRUE(agent.Drain());
    EXPECT_EQ(agent.Count(kRequestRecordingDates), c.queued ? 1 : 0);
    // A request that goes to the queue brings no arrival in this test, so one answer means the
    // cache gave it. Stopping here also protects answers[0] below.
    ASSERT_EQ(answers.size(), c.queued ? 0u : 1u);
    if (!c.queued) {
      EXPECT_EQ(answers[0].server, 7u);
      EXPECT_EQ(answers[0].source, 44u);
      EXPECT_EQ(answers[0].month, c.month);
      EXPECT_EQ(answers[0].dates, QStringLiteral("3,4"));
    }
  }
  // The month that the cache answered before must be queued once the cache is empty.
  agent.ClearRecordingDatesCache();
  agent.Clear();
  agent.RequestRecordingDates(kServer, 44, otherMonth, 60);
  ASSERT_TRUE(agent.Drain());
  EXPECT_EQ(agent.Count(kRequestRecordingDates), 1);
}

// The target moves only when the status changes. Status 1 with server 7 sets it to 7; status 1
// again with server 9 changes nothing and emits nothing; status 0 brings back the agent's own id 5
// and ignores the 9.
TEST(RecordingAgentFailover, StatusMovesTheTargetServer) {
  RecordingAgentProbe agent(kServer);
  std::vector<qulonglong> changes;
  // The signal carries the agent's own id, not the new target.
  QObject::connect(&agent, &IServerAgent::FailoverStatusChanged, [&](qulonglong server) { changes.push_back(server); });
  struct Step {
    int status;
    qulonglong failoverServer;
    qulonglong target;
    // A running total of signals, not the number for this step.
    size_t emitted;
  };
  for (const Step &step : {Step{1, 7, 7, 1}, Step{1, 9, 7, 1}, Step{0, 9, 5, 2}}) {
    agent.SetFailoverStatus(step.status, step.failoverServer);
    EXPECT_EQ(agent.GetFailoverStatus(), step.status);
    EXPECT_EQ(agent.GetTargetServerId(), step.target);
    EXPECT_EQ(agent.GetServerId(), kServer);
    ASSERT_EQ(changes.size(), step.emitted);
    EXPECT_EQ(changes.back(), kServer);
  }
}

TEST(RecordingAgentFailover, ActingAsFailoverAndStorageBusy) {
  RecordingAgentProbe agent(kServer);
  struct ServeCase {
    uint32_t mode;
    int status;
    bool acting;
  };
  // Acting as failover takes both serve mode 2 and failover status 1; either one alone is not
  // enough.
  for (const ServeCase &c :
       {ServeCase{1, 0, false}, ServeCase{1, 1, false}, ServeCase{2, 0, false}, ServeCase{2, 1, true}}) {
    agent.SetServeMode(c.mode);
    agent.SetFailoverStatus(c.status, 9);
    EXPECT_EQ(agent.GetServeMode(), c.mode);
    EXPECT_EQ(agent.IsActingAsFailover(), c.acting) << c.mode << " " << c.status;
  }
  // Walks one value past each side of the two busy ones, so a range check from 2 to 4 would fail
  // at 3.
  for (uint32_t status = 0; status <= 5; ++status) {
    agent.SetStorageStatus(status);
    EXPECT_EQ(agent.TestStorageModuleStatus(), status == 2 || status == 4) << status;
  }
}

// ---- The waiting preset fetch -------------------------------------------

class RecordingAgentPresets : public ::testing::Test {
 protected:
  // A fetch that is never woken waits far longer than any test may take.
  RecordingAgentPresets() : saved(recordingAgentSettings()) {
    // One hour is 3600000000 microseconds, more than 32 bits hold, hence the 64-bit factor. The
    // tests wait 10 seconds for a fetch, so a fetch that ends in that time was woken and did not
    // time out.
    recordingAgentSettings().presetWaitMicros = int64_t{3600} * 1000000;
  }
  // The settings are shared by the whole process, so they are put back for the tests that follow.
  ~RecordingAgentPresets() override { recordingAgentSettings() = saved; }

  // Needs std::launch::async, as a deferred call would not start until get(). The future's
  // destructor waits for the thread, so a fetch that is never woken holds up the test and does not
  // outlive the agent declared before it.
  static std::future<SPtzPresetList> WaitingFetch(CRecordingServerAgent &agent) {
    return std::async(std::launch::async, [&agent] { return agent.GetPresets(kMotor, true); });
  }

  RecordingAgentSettings saved;
};

// Without waiting, the call returns what is cached at that moment and still queues a fetch. The
// first call thus sees nothing, and the second sees the list that the first one had fetched.
TEST_F(RecordingAgentPresets, WithoutWaitingTheCacheAsItWas) {
  RecordingAgentProbe agent(kServer);
  SPtzPresetList first = agent.GetPresets(kMotor, false);
  EXPECT_FALSE(first.setPresetByIndex);
  EXPECT_TRUE(first.presets.isEmpty());
  ASSERT_TRUE(agent.Drain());
  EXPECT_EQ(agent.Count(kRequestGetPresets), 1);
  SPtzPresetList second = agent.GetPresets(kMotor, false);
  ASSERT_EQ(second.presets.size(), 1);
  EXPECT_EQ(second.presets[0].presetNo, 1);
}

TEST_F(RecordingAgentPresets, WaitingReturnsTheListJustFetched) {
  RecordingAgentProbe agent(kServer);
  // The list carries the number of the fetch that produced it, so a stale cached list would show a
  // number one too low from the second round on.
  for (int fetch = 1; fetch <= 3; ++fetch) {
    SPtzPresetList list = agent.GetPresets(kMotor, true);
    EXPECT_TRUE(list.setPresetByIndex);
    ASSERT_EQ(list.presets.size(), 1);
    EXPECT_EQ(list.presets[0].presetNo, fetch);
  }
}

// The worker drops the request without a server call, yet it must still wake the caller, who gets
// the empty cache.
TEST_F(RecordingAgentPresets, WaiterWakesWhenDroppedWhileDisconnected) {
  RecordingAgentProbe agent(kServer, false);
  std::future<SPtzPresetList> fetch = WaitingFetch(agent);
  ASSERT_EQ(fetch.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(fetch.get().presets.isEmpty());
  EXPECT_TRUE(agent.Calls().empty());
}

TEST_F(RecordingAgentPresets, WaiterWakesWhenTheWorkerStops) {
  RecordingAgentProbe agent(kServer);
  agent.Close();
  // Set before the first request, so the held call asks for the stop as soon as the gate opens and
  // the waiting fetch is never performed.
  agent.onCall = [&agent](const ProbeCall &) { agent.StopThread(); };
  agent.StartRecording(1, true);
  ASSERT_TRUE(agent.WaitHeld());
  std::future<SPtzPresetList> fetch = WaitingFetch(agent);
  std::this_thread::sleep_for(20ms);  // lets the fetch queue behind the held call (either order passes)
  agent.Open();
  agent.StopThread();
  ASSERT_EQ(fetch.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(fetch.get().presets.isEmpty());
  EXPECT_EQ(agent.Calls().size(), 1u);
  // Asked after the stop: answered at once.
  std::future<SPtzPresetList> late = WaitingFetch(agent);
  ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
}

TEST_F(RecordingAgentPresets, DestroyingTheAgentWakesItsWaiters) {
  auto agent = std::make_unique<RecordingAgentProbe>(kServer);
  agent->Close();
  agent->StartRecording(1, true);
  ASSERT_TRUE(agent->WaitHeld());
  // Counts the callers that are about to enter GetPresets. It cannot show that they wait already,
  // which is why a pause follows the loop.
  std::atomic<int> entering{0};
  auto fetch = [&] {
    // Takes the raw pointer by value: reading the unique_ptr from these threads while reset()
    // changes it would be a data race.
    return std::async(std::launch::async, [&entering, target = agent.get()] {
      ++entering;
      return target->GetPresets(kMotor, true);
    });
  };
  std::future<SPtzPresetList> first = fetch();
  // A second waiter shows that destruction wakes all who wait and not just one.
  std::future<SPtzPresetList> second = fetch();
  while (entering.load() < 2) std::this_thread::yield();
  // The destructor must not run before both callers wait (nor would a real
  // device manager delete an agent that it is calling).
  std::this_thread::sleep_for(50ms);
  // The gate is still closed, so the agent is destroyed while its recording call is held.
  agent.reset();
  EXPECT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(second.wait_for(10s), std::future_status::ready);
}

TEST_F(RecordingAgentPresets, WaitEndsAtItsLimit) {
  // Twenty seconds, measured on the manual clock, replace the fixture's hour.
  recordingAgentSettings().presetWaitMicros = 20000000;
  // Declared before the agent, so the clock is still there when the agent is destroyed.
  SysUtils::ManualClock clock;
  RecordingAgentProbe agent(kServer);
  // Puts a recognisable list into the cache. The worker is held, so 77 can only come from there.
  agent.StorePresetsForTest(kMotor, 77);
  agent.Close();
  agent.StartRecording(1, true);
  ASSERT_TRUE(agent.WaitHeld());
  std::atomic<int64_t> waited{-1};
  std::future<SPtzPresetList> fetch = std::async(std::launch::async, [&] {
    const int64_t start = SysUtils::Clock::nowMicros();
    SPtzPresetList list = agent.GetPresets(kMotor, true);
    waited.store(SysUtils::Clock::nowMicros() - start);
    return list;
  });
  // Moves the clock one second for every 5 ms of real time. A single jump of 20 seconds could come
  // before the fetch has read its start time and would then be lost; small steps reach the limit
  // whenever the fetch begins. 400 steps bound the loop.
  for (int step = 0; step < 400 && fetch.wait_for(5ms) != std::future_status::ready; ++step) clock.advance(1000000);
  ASSERT_EQ(fetch.wait_for(10s), std::future_status::ready);
  SPtzPresetList list = fetch.get();
  // At least the limit and not exactly it, because the clock moves in whole seconds and may step
  // again before the fetch reads it.
  EXPECT_GE(waited.load(), 20000000);
  ASSERT_EQ(list.presets.size(), 1);
  EXPECT_EQ(list.presets[0].presetNo, 77);
  agent.Open();
  // The fetch still runs once the worker is free.
  ASSERT_TRUE(agent.Drain());
  EXPECT_EQ(agent.Count(kRequestGetPresets), 1);
}

// A fetch asked for on the worker's own thread cannot wait, since that thread is the one that
// would perform it. It gets the cached list at once, and the request stays queued.
TEST_F(RecordingAgentPresets, WorkerIsAnsweredFromTheCache) {
  RecordingAgentProbe agent(kServer);
  agent.StorePresetsForTest(kMotor, 66);
  SPtzPresetList seen;
  bool asked = false;
  agent.onCall = [&](const ProbeCall &call) {
    // The hook also runs for the preset call that it causes. Without this check that call would
    // ask for another fetch in turn, and so on, and would overwrite the list seen first.
    if (call.name != "StartRecording") return;
    seen = agent.GetPresets(kMotor, true);
    asked = true;
  };
  agent.StartRecording(1, true);
  // The second drain queues behind the fetch that the worker asked for.
  ASSERT_TRUE(agent.Drain());
  ASSERT_TRUE(agent.Drain());
  ASSERT_TRUE(asked);
  ASSERT_EQ(seen.presets.size(), 1);
  EXPECT_EQ(seen.presets[0].presetNo, 66);
  // The fetch it asked for ran after the call that asked.
  EXPECT_EQ(agent.Count(kRequestGetPresets), 1);
}

}  // namespace recording_agent_test
