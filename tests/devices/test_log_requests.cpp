/*
 * Checks how answers to log requests are matched with the requests that wait for them, and how two
 * lists of local log ranges become one. The tracker tests register segments with Add, then answer
 * them through OnFinished by holder, log type and time span; no finish comes back until the last
 * segment of a server's day is answered, and Pending shows what still waits. Their times count
 * from one UTC midnight, so the expected day bounds do not depend on the machine's zone. The merge
 * test is a table of ranges in seconds and uses no tracker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/devices/logs/LocalLogMerge.h"
#include "engine/devices/logs/LogRequestTracker.h"
#include "engine/devices/support/Time64.h"

namespace {

constexpr qint64 kHour = 3600 * kTime64PerSecond;
constexpr qint64 kSecond = kTime64PerSecond;

const QDate kRequestsDay(2026, 3, 10);

// Midnight is taken in UTC and not in local time, so the expected bounds stay the same while the
// time zone test has TZ changed.
qint64 DayStart(const QDate &day) { return QDateTimeToTime64(QDateTime(day, QTime(0, 0), Qt::UTC)); }

// Hours count from the start of kRequestsDay, and 24 means the next midnight. Segment(1, 9, 10,
// 14) is server 1's recording from 10:00 to 14:00, held by server 9.
RecordingSegment Segment(qulonglong original, qulonglong holding, qint64 fromHour, qint64 toHour) {
  RecordingSegment s;
  s.originalServerId = original;
  s.holdingServerId = holding;
  s.segmentStart = DayStart(kRequestsDay) + fromHour * kHour;
  s.segmentEnd = DayStart(kRequestsDay) + toHour * kHour;
  return s;
}

// Passes the holder and not the original server, so the tracker must find the original server
// among the segments added before.
std::optional<LogCycleFinish> Answer(LogRequestTracker &tracker, const RecordingSegment &s,
                                     LogType type = LogTypeRecording) {
  return tracker.OnFinished(s.holdingServerId, type, s.segmentStart, s.segmentEnd);
}

// The finish spans the whole UTC day, not the segment answered last. A failing ASSERT leaves just
// this helper, and the calling test goes on.
void ExpectDayFinish(const std::optional<LogCycleFinish> &finish, qulonglong server, LogType type) {
  ASSERT_TRUE(finish.has_value());
  EXPECT_EQ(finish->serverId, server);
  EXPECT_EQ(finish->logType, type);
  EXPECT_EQ(finish->startTime, DayStart(kRequestsDay));
  EXPECT_EQ(finish->endTime, DayStart(kRequestsDay.addDays(1)));
}

// Server 1 recorded itself until 10:00, server 9 stood in for it until
// 14:00, then server 1 again: three segments, answered in any order, some
// of them failures. The day closes once, after its last answer.
TEST(LogRequestTracker, ADayAcrossFailoverSegmentsFinishesOnceAfterItsLastAnswer) {
  // The two segments held by server 1 differ in nothing but their hours, so the time span has to
  // take part in the match.
  const RecordingSegment own1 = Segment(1, 1, 0, 10), failover = Segment(1, 9, 10, 14), own2 = Segment(1, 1, 14, 24);
  const std::vector<std::vector<RecordingSegment>> orders = {
      {own1, failover, own2}, {failover, own2, own1}, {own2, own1, failover}};
  for (const auto &order : orders) {
    LogRequestTracker tracker;
    for (const RecordingSegment &s : {own1, failover, own2}) tracker.Add(LogTypeRecording, s);
    EXPECT_FALSE(Answer(tracker, order[0]).has_value());
    EXPECT_FALSE(Answer(tracker, order[1]).has_value());
    ExpectDayFinish(Answer(tracker, order[2]), 1, LogTypeRecording);
    EXPECT_TRUE(tracker.Pending(LogTypeRecording).empty());
  }
}

TEST(LogRequestTracker, ServersOfOneDayFinishEachOnTheirOwn) {
  LogRequestTracker tracker;
  // Server 2's whole day is held by 9 as well, over the same hours as
  // server 1's failover segment: the holder's answer names no original
  // server, so each answer closes the first waiting match.
  const RecordingSegment a1 = Segment(1, 1, 0, 10), a2 = Segment(1, 9, 10, 24);
  const RecordingSegment b1 = Segment(2, 9, 10, 24), b0 = Segment(2, 2, 0, 10);
  // a2 goes in before b1, and this order decides which server the first ambiguous answer closes.
  for (const RecordingSegment &s : {a1, a2, b1, b0}) tracker.Add(LogTypeRecording, s);
  EXPECT_FALSE(Answer(tracker, a2).has_value());  // server 1's entry
  EXPECT_FALSE(Answer(tracker, b0).has_value());
  // b0 is already answered, so this second identical answer ends server 2's day while server 1
  // still waits for a1.
  ExpectDayFinish(Answer(tracker, b1), 2, LogTypeRecording);  // server 2's is the next match
  ASSERT_EQ(tracker.Pending(LogTypeRecording).size(), 1u);
  ExpectDayFinish(Answer(tracker, a1), 1, LogTypeRecording);
  EXPECT_TRUE(tracker.Pending(LogTypeRecording).empty());
}

TEST(LogRequestTracker, AnswersNobodyWaitedForFinishAsServerZeroAndTouchNothingElse) {
  LogRequestTracker tracker;
  const RecordingSegment waited = Segment(1, 1, 0, 24);
  tracker.Add(LogTypeRecording, waited);
  // A refresh's answer, and an event answer while only recordings wait.
  ExpectDayFinish(tracker.OnFinished(1, LogTypeRecording, waited.segmentStart + kHour, waited.segmentEnd), 0,
                  LogTypeRecording);
  // Holder and span fit the waiting entry but the log type does not, so the finish names server 0
  // and the recording stays pending.
  ExpectDayFinish(Answer(tracker, waited, LogTypeEvent), 0, LogTypeEvent);
  EXPECT_EQ(tracker.Pending(LogTypeRecording).size(), 1u);
  // An answer without a match must not leave an entry of its own type behind.
  EXPECT_TRUE(tracker.Pending(LogTypeEvent).empty());
  ExpectDayFinish(Answer(tracker, waited), 1, LogTypeRecording);
}

TEST(LogRequestTracker, TheSameSegmentAskedTwiceNeedsBothAnswers) {
  LogRequestTracker tracker;
  const RecordingSegment s = Segment(1, 1, 0, 24);
  // Equal segments are not merged: two calls of Add leave two entries, and one answer removes one
  // of them.
  tracker.Add(LogTypeEvent, s);
  tracker.Add(LogTypeEvent, s);
  EXPECT_FALSE(Answer(tracker, s, LogTypeEvent).has_value());
  ExpectDayFinish(Answer(tracker, s, LogTypeEvent), 1, LogTypeEvent);
  EXPECT_TRUE(tracker.Pending(LogTypeEvent).empty());
}

TEST(LogRequestTracker, DaysAreUtcDaysInAnyLocalZone) {
  const char *old = std::getenv("TZ");
  // Copied because the setenv call below may invalidate the text getenv returned; later the old
  // pointer is merely compared with null.
  const std::string saved = old ? old : "";
  setenv("TZ", "America/Los_Angeles", 1);
  // Makes the C library take up the changed TZ; the same call at the end is needed after the old
  // value is put back.
  tzset();
  LogRequestTracker tracker;
  // 23:30 UTC is still the same UTC day, though another local day.
  RecordingSegment late = Segment(1, 1, 23, 24);
  late.segmentStart += 30 * 60 * kSecond;
  tracker.Add(LogTypeRecording, late);
  const auto pending = tracker.Pending(LogTypeRecording);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending.begin()->first, kRequestsDay);
  ExpectDayFinish(Answer(tracker, late), 1, LogTypeRecording);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(LogRequestTracker, AnswersFromWorkerThreadsCloseEveryServerDayOnce) {
  constexpr int kServers = 40;
  LogRequestTracker tracker;
  std::vector<RecordingSegment> segments;
  for (int s = 1; s <= kServers; ++s) {
    segments.push_back(Segment(s, s, 0, 10));
    // Holders 101 to 140 stay clear of the servers' own ids 1 to 40, so an answer has exactly one
    // match and the number of finishes does not depend on thread timing.
    segments.push_back(Segment(s, 100 + s, 10, 14));
    segments.push_back(Segment(s, s, 14, 24));
  }
  for (const RecordingSegment &s : segments) tracker.Add(LogTypeRecording, s);
  std::atomic<int> finishes{0};
  std::atomic<bool> wrongServer{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&, w] {
      // Worker w takes the indices w, w + 3, w + 6 and so on. A server's three segments lie next
      // to each other, so its three answers come from three different threads.
      for (size_t i = static_cast<size_t>(w); i < segments.size(); i += 3) {
        const auto finish = Answer(tracker, segments[i]);
        if (finish) {
          ++finishes;
          // Server 0 would mean that an answer found no waiting entry.
          if (finish->serverId == 0) wrongServer = true;
        }
      }
    });
  }
  for (std::thread &t : workers) t.join();
  EXPECT_EQ(finishes.load(), kServers);
  EXPECT_FALSE(wrongServer.load());
  EXPECT_TRUE(tracker.Pending(LogTypeRecording).empty());
}

// ---- merging the local store's ranges

struct RequestMergeCase {
  const char *name;
  QList<LocalLogRange> own;
  QList<LocalLogRange> other;
  std::vector<std::vector<qint64>> expected;  // server, start s, length s
};

// Scales seconds to the Time64 units the merge works in, so the table stays readable.
LocalLogRange R(qulonglong server, qint64 startSeconds, qint64 lengthSeconds) {
  return LocalLogRange{server, startSeconds * kSecond, lengthSeconds * kSecond};
}

TEST(LocalLogMerge, OtherServersWinWhereBothRecordedAndShortPiecesAreLeftOut) {
  // A range in the second list cuts what it covers out of the first: own 0 to 100 with other 40 to
  // 60 gives 0 to 40, 40 to 60 and 60 to 100. Five seconds are dropped and six are kept, in either
  // list's ranges or in a rest: own 0 to 100 with other 3 to 100 loses its first three seconds.
  const RequestMergeCase cases[] = {
      {"OwnAlone", {R(1, 0, 100)}, {}, {{1, 0, 100}}},
      {"FiveSecondsAreTooShort", {R(1, 0, 5), R(1, 10, 6)}, {R(9, 20, 5)}, {{1, 10, 6}}},
      {"OtherInsideOwnSplitsIt", {R(1, 0, 100)}, {R(9, 40, 20)}, {{1, 0, 40}, {9, 40, 20}, {1, 60, 40}}},
      {"OtherOverTheStartOfOwn", {R(1, 10, 90)}, {R(9, 0, 50)}, {{9, 0, 50}, {1, 50, 50}}},
      {"OwnInsideOtherIsDropped", {R(1, 10, 10)}, {R(9, 0, 100)}, {{9, 0, 100}}},
      {"OwnRunningIntoOtherIsCut", {R(1, 0, 50)}, {R(9, 40, 60)}, {{1, 0, 40}, {9, 40, 60}}},
      {"DisjointInTimeOrder", {R(1, 0, 10), R(1, 200, 10)}, {R(9, 100, 10)}, {{1, 0, 10}, {9, 100, 10}, {1, 200, 10}}},
      {"TwoOthersInsideOneOwn",
       {R(1, 0, 100)},
       {R(9, 10, 10), R(9, 50, 10)},
       {{1, 0, 10}, {9, 10, 10}, {1, 20, 30}, {9, 50, 10}, {1, 60, 40}}},
      {"AShortRestOfOwnIsLeftOut", {R(1, 0, 100)}, {R(9, 3, 97)}, {{9, 3, 97}}},
  };
  for (const RequestMergeCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<qint64>> got;
    // The items are compared in the order returned, so the merge itself must put them in time
    // order.
    for (const RecordingLogItem &item : MergeLocalLogRanges(c.own, c.other))
      got.push_back({static_cast<qint64>(item.logServerId), item.startTime / kSecond, item.duration / kSecond});
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
