// Failover detection: the window decisions, the periods kept from events,
// recording logs and full logs, range splits, and the once-a-second tick
// that tells the registered handlers.
#include <gtest/gtest.h>

#include <QDateTime>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/CEventFailoverHandler.h"
#include "engine/core/CFailoverDetector.h"
#include "engine/devices/support/Time64.h"
#include "sysutils/EngineLog.h"
#include "sysutils/ManualClock.h"

namespace {

constexpr time64_t kFdSecond = 10000000;
// 2026-01-01 00:00 UTC in ticks since 1601.
constexpr time64_t kFdT = 134116992000000000LL;

std::string FdPeriods(const QList<FailoverPeriod> &periods) {
  std::string out;
  for (const FailoverPeriod &p : periods)
    out += "[" + std::to_string(p.targetServerId) + " " + std::to_string(p.start / kFdSecond) + " " +
           std::to_string(p.end / kFdSecond) + "]";
  return out;
}

TEST(FailoverDecision, TheWindowDecidesWhatIsAheadAndWhatIsInForce) {
  struct Case {
    const char *what;
    int32_t reverse;
    time64_t start, end;  // relative to the reference time, in seconds; end 0: open
    bool open;
    int32_t expected;
  };
  const std::vector<Case> cases{
      {"begins in 90 s", 0, 90, 200, false, 2},
      {"begins in 150 s", 0, 150, 200, false, 0},
      {"begins right at the window's edge", 0, 120, 200, false, 2},
      {"in force, ends in 60 s", 0, -10, 60, false, 3},
      {"in force, ends in 150 s", 0, -10, 150, false, 1},
      {"in force and open", 0, -10, 0, true, 1},
      {"over before the reference", 0, -100, -50, false, 0},
      {"reverse: ended 60 s before", 1, -300, -60, false, 2},
      {"reverse: ended 150 s before", 1, -300, -150, false, 0},
      {"reverse: began 60 s before, open", 1, -60, 0, true, 3},
      {"reverse: began 150 s before, open", 1, -150, 0, true, 1},
      {"reverse: still ahead", 1, 30, 60, false, 0},
  };
  PreconnectDefaultStrategy strategy;
  for (const Case &c : cases) {
    FailoverQuery query;
    query.referenceTime = kFdT;
    query.reverse = c.reverse;
    const FailoverPeriod period{9, kFdT + c.start * kFdSecond, c.open ? 0 : kFdT + c.end * kFdSecond};
    EXPECT_EQ(strategy.Decide(query, period), c.expected) << c.what;
  }
  FailoverQuery wide;
  wide.referenceTime = kFdT;
  wide.windowMinutes = 2.0;  // four minutes ahead
  EXPECT_EQ(strategy.Decide(wide, FailoverPeriod{9, kFdT + 200 * kFdSecond, 0}), 2);
  wide.windowMinutes = -1.0;  // nonsense looks nowhere
  EXPECT_EQ(strategy.Decide(wide, FailoverPeriod{9, kFdT + 1, 0}), 0);
}

class FailoverPeriods : public ::testing::Test {
 protected:
  SysUtils::ManualClock clock;  // the detector's tick stays still here
  CFailoverDetector detector;
};

TEST_F(FailoverPeriods, StartAndStopEventsMakeOnePeriodAndInconsistentOnesChangeNothing) {
  const time64_t t1 = kFdT, t2 = kFdT + 60 * kFdSecond;
  struct Step {
    int32_t eventId;
    uint64_t failoverServer;
    time64_t time;
    bool answer;
    std::string after;
  };
  const std::vector<Step> steps{
      {7001, 9, t1, false, ""},                               // a stop without its start
      {7000, 9, t1, true, "[9 13411699200 0]"},               // start
      {7000, 9, t1 + kFdSecond, false, "[9 13411699200 0]"},  // a second start
      {7001, 8, t2, false, "[9 13411699200 0]"},              // a stop naming another server
      {1234, 8, t2, true, "[9 13411699200 0]"},               // not a failover event
      {7001, 9, t2, true, "[9 13411699200 13411699260]"},
      {7001, 9, t2, false, "[9 13411699200 13411699260]"},  // the period is closed already
  };
  for (const Step &step : steps) {
    EXPECT_EQ(detector.OnFailoverEvent(5, step.failoverServer, step.eventId, step.time), step.answer)
        << step.eventId << " from " << step.failoverServer;
    EXPECT_EQ(FdPeriods(detector.GetFailoverLogs(5, 0, 0)), step.after);
  }
}

TEST_F(FailoverPeriods, ReplacingTheLogSkipsPeriodsThatEndedWithoutStarting) {
  detector.OnFailoverEvent(5, 9, 7000, kFdT);
  detector.ReplaceLogs({{5, {{7, 0, 500 * kFdSecond}, {8, 0, 0}, {9, 100 * kFdSecond, 200 * kFdSecond}}}});
  EXPECT_EQ(FdPeriods(detector.GetFailoverLogs(5, 0, 0)), "[8 0 0][9 100 200]");
}

// The detector's lines reach the engine's log sink like every other engine
// line, so that an application that captures or silences the engine sees
// them too.
std::mutex fdLogMutex;
std::vector<std::string> fdLogLines;
int FdCaptureLog(SysUtils::EngineStream, const char *text) {
  std::lock_guard<std::mutex> guard(fdLogMutex);
  fdLogLines.push_back(text);
  return 0;
}

TEST_F(FailoverPeriods, TheirLinesGoThroughTheEngineLog) {
  struct Case {
    const char *what;
    std::function<void(CFailoverDetector &)> act;
    const char *line;
  };
  const std::vector<Case> cases{
      {"a start", [](CFailoverDetector &d) { d.OnFailoverEvent(5, 9, 7000, kFdT); },
       "(UTC) ORVO_EVENT_FAILOVER_SERVER_START server id : 5 targetserver id : 9 / "},
      {"its stop", [](CFailoverDetector &d) { d.OnFailoverEvent(5, 9, 7001, kFdT + kFdSecond); },
       "(UTC) ORVO_EVENT_FAILOVER_SERVER_STOP server id : 5 targetserver id : 9 / "},
      {"a replaced log",
       [](CFailoverDetector &d) {
         d.ReplaceLogs({{6, {{8, kFdT, 0}}}});
       },
       "(UTC) server id : 6 targetserver id : 8 / "},
  };
  struct Capture {
    Capture() { SysUtils::setEngineLogSink(&FdCaptureLog); }
    ~Capture() { SysUtils::setEngineLogSink(nullptr); }
  } capture;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> guard(fdLogMutex);
      fdLogLines.clear();
    }
    c.act(detector);
    std::lock_guard<std::mutex> guard(fdLogMutex);
    ASSERT_EQ(fdLogLines.size(), 1u);
    EXPECT_EQ(fdLogLines[0].compare(0, std::strlen(c.line), c.line), 0) << fdLogLines[0];
    EXPECT_EQ(fdLogLines[0].back(), '\n');
  }
}

TEST_F(FailoverPeriods, QueriesClipToTheRange) {
  detector.ReplaceLogs({{5, {{9, 100 * kFdSecond, 200 * kFdSecond}, {8, 300 * kFdSecond, 0}}}});
  struct Case {
    time64_t from, to;
    std::string expected;
  };
  const std::vector<Case> cases{
      {0, 0, "[9 100 200][8 300 0]"}, {100, 50, ""}, {150, 250, "[9 150 200]"},
      {250, 400, "[8 300 400]"},      {50, 90, ""},  {201, 299, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FdPeriods(detector.GetFailoverLogs(5, c.from * kFdSecond, c.to * kFdSecond)), c.expected)
        << c.from << ".." << c.to;
  EXPECT_TRUE(detector.GetFailoverLogs(6, 0, 0).isEmpty());
}

TEST_F(FailoverPeriods, ARangeSplitsIntoTheOwnServersAndTheFailoverServersPieces) {
  detector.ReplaceLogs({{5, {{9, 30 * kFdSecond, 60 * kFdSecond}}}});
  struct Case {
    uint64_t server;
    time64_t from, to;
    std::string expected;
  };
  const std::vector<Case> cases{
      {5, 0, 100, "5:0-30 9:30-60 5:60-100 "},
      {5, 40, 100, "9:40-60 5:60-100 "},
      {5, 30, 60, "9:30-60 "},
      {5, 0, 45, "5:0-30 9:30-45 "},
      {6, 0, 100, "6:0-100 "},  // no failover: the own server
      {6, 50, 50, ""},
  };
  for (const Case &c : cases) {
    QList<FailoverSegment> out{FailoverSegment{}};  // emptied first
    detector.SplitRangeByFailover(out, c.server, 77, c.from * kFdSecond, c.to * kFdSecond);
    std::string got;
    for (const FailoverSegment &s : out) {
      EXPECT_EQ(s.serverId, c.server);
      EXPECT_EQ(s.deviceId, 77u);
      got += std::to_string(s.servingServerId) + ":" + std::to_string(s.start / kFdSecond) + "-" +
             std::to_string(s.end / kFdSecond) + " ";
    }
    EXPECT_EQ(got, c.expected) << c.server << " " << c.from << ".." << c.to;
  }
}

TEST_F(FailoverPeriods, RecordingLogPiecesOfAFailoverServerMergeAcrossSmallGaps) {
  struct Case {
    time64_t gap;  // in 100 ms
    std::string expected;
  };
  const std::vector<Case> cases{{10, "[9 100 121]"}, {20, "[9 100 110][9 112 122]"}};
  uint64_t server = 20;
  for (const Case &c : cases) {
    const RecordingLogItem first{9, 100 * kFdSecond, 10 * kFdSecond, 0};
    const RecordingLogItem second{9, first.startTime + first.duration + c.gap * kFdSecond / 10, 10 * kFdSecond, 0};
    const RecordingLogItem own{server, 50 * kFdSecond, 300 * kFdSecond, 0};  // the server's own: ignored
    detector.MergeVideoLog(server, 1, QDate(2026, 1, 1), {own, first, second});
    EXPECT_EQ(FdPeriods(detector.GetFailoverLogs(server, 0, 0)), c.expected) << "gap " << c.gap;
    ++server;
  }
}

TEST_F(FailoverPeriods, RecordingLogTimesFromAPeerThatMakeNoSenseAreBounded) {
  detector.MergeVideoLog(5, 1, QDate(2026, 1, 1),
                         {{9, -kFdSecond, 10 * kFdSecond, 0},
                          {9, INT64_MAX - 5, INT64_MAX, 0},
                          {8, 100 * kFdSecond, -50 * kFdSecond, 0},
                          {7, 200 * kFdSecond, INT64_MAX, 0}});
  const QList<FailoverPeriod> periods = detector.GetFailoverLogs(5, 0, 0);
  ASSERT_EQ(periods.size(), 2);
  EXPECT_EQ(FdPeriods(periods.mid(0, 1)), "[8 100 100]");
  EXPECT_EQ(periods.at(1).targetServerId, 7u);
  EXPECT_GT(periods.at(1).end, periods.at(1).start);
}

TEST_F(FailoverPeriods, ADaysRecordingLogIsMergedOnceUntilResume) {
  const QDate day(2026, 1, 1);
  detector.MergeVideoLog(5, 1, day, {{9, 100 * kFdSecond, 10 * kFdSecond, 0}});
  detector.MergeVideoLog(5, 1, day, {{8, 300 * kFdSecond, 10 * kFdSecond, 0}});
  EXPECT_EQ(FdPeriods(detector.GetFailoverLogs(5, 0, 0)), "[9 100 110]");
  detector.MergeVideoLog(5, 2, day, {{8, 300 * kFdSecond, 10 * kFdSecond, 0}});  // another device
  EXPECT_EQ(FdPeriods(detector.GetFailoverLogs(5, 0, 0)), "[9 100 110][8 300 310]");
  detector.Pause();
  detector.Resume();
  detector.MergeVideoLog(5, 1, day, {{7, 200 * kFdSecond, 10 * kFdSecond, 0}});
  EXPECT_EQ(FdPeriods(detector.GetFailoverLogs(5, 0, 0)), "[9 100 110][7 200 210][8 300 310]");
}

// What the dispatcher's handler handed on, as its callback saw it.
std::mutex fdMutex;
std::condition_variable fdChanged;
std::vector<QMap<qulonglong, qulonglong> > fdActive;

void FdRecord(QMap<qulonglong, qulonglong> failovers, CEventDispatcher *) {
  {
    std::lock_guard<std::mutex> lock(fdMutex);
    fdActive.push_back(failovers);
  }
  fdChanged.notify_all();
}

size_t FdCalls() {
  std::lock_guard<std::mutex> lock(fdMutex);
  return fdActive.size();
}

time64_t FdNow() { return QDateTimeToTime64(QDateTime::currentDateTimeUtc()); }

// Steps the clock a second at a time until the handler has been called
// `count` times. A step that comes while the detector is not waiting yet
// (its thread still starting, or a step of its own under way) moves time
// past a wait that has not begun; the next step meets that wait.
bool FdStepUntilCalls(SysUtils::ManualClock &clock, size_t count) {
  for (int i = 0; i < 200; ++i) {
    clock.advance(1000000);
    std::unique_lock<std::mutex> lock(fdMutex);
    if (fdChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return fdActive.size() >= count; })) return true;
  }
  return false;
}

// The detector outlives nothing it calls: it is made after the handler and
// ends first.
class FailoverTick : public ::testing::Test {
 protected:
  FailoverTick() {
    std::lock_guard<std::mutex> lock(fdMutex);
    fdActive.clear();
  }
  SysUtils::ManualClock clock;
  CEventFailoverHandler handler;
  CFailoverDetector detector;
};

TEST_F(FailoverTick, EachSecondTheHandlerLearnsWhichFailoversAreInForce) {
  handler.SetCallback(&FdRecord, nullptr);
  // One failover in force, one over, one far ahead.
  ASSERT_TRUE(detector.OnFailoverEvent(5, 9, 7000, FdNow() - 60 * kFdSecond));
  detector.ReplaceLogs(
      {{6, {{8, FdNow() - 3600 * kFdSecond, FdNow() - 1800 * kFdSecond}}}, {7, {{4, FdNow() + 3600 * kFdSecond, 0}}}});
  detector.AddHandler(&handler);
  const size_t before = FdCalls();
  ASSERT_TRUE(FdStepUntilCalls(clock, before + 1));
  {
    std::lock_guard<std::mutex> lock(fdMutex);
    EXPECT_EQ(fdActive.back(), (QMap<qulonglong, qulonglong>{{9, 5}}));
  }

  // Paused (a site model being rebuilt): no step runs.
  detector.Pause();
  const size_t paused = FdCalls();
  clock.advance(1000000);
  clock.advance(1000000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(FdCalls(), paused);
  detector.Resume();
  ASSERT_TRUE(FdStepUntilCalls(clock, paused + 1));

  // The failover ends: the next step hands on an empty map.
  ASSERT_TRUE(detector.OnFailoverEvent(5, 9, 7001, FdNow() - kFdSecond));
  const size_t ended = FdCalls();
  // A step may have been under way; the one after the next tick began
  // after the event.
  ASSERT_TRUE(FdStepUntilCalls(clock, ended + 1));
  ASSERT_TRUE(FdStepUntilCalls(clock, ended + 2));
  {
    std::lock_guard<std::mutex> lock(fdMutex);
    EXPECT_TRUE(fdActive.back().isEmpty());
  }

  // Once removed, the handler is not called again.
  detector.RemoveHandler(&handler);
  const size_t removed = FdCalls();
  clock.advance(1000000);
  clock.advance(1000000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(FdCalls(), removed);
}

// A handler that leaves from inside its own call, as a closing dispatcher
// may: the step must neither deadlock nor call it again.
CFailoverDetector *fdLeaving = nullptr;
CEventFailoverHandler *fdLeavingHandler = nullptr;

void FdLeave(QMap<qulonglong, qulonglong> failovers, CEventDispatcher *dispatcher) {
  FdRecord(failovers, dispatcher);
  fdLeaving->RemoveHandler(fdLeavingHandler);
}

TEST_F(FailoverTick, AHandlerMayRemoveItselfFromItsOwnCall) {
  handler.SetCallback(&FdLeave, nullptr);
  fdLeaving = &detector;
  fdLeavingHandler = &handler;
  detector.AddHandler(&handler);
  ASSERT_TRUE(FdStepUntilCalls(clock, 1));
  clock.advance(1000000);
  clock.advance(1000000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(FdCalls(), 1u);
}

}  // namespace
