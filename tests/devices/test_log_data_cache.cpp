#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/devices/logs/CLogDataCache.h"
#include "engine/devices/logs/DeviceLog.h"
#include "engine/devices/support/Time64.h"
#include "sysutils/EngineLog.h"
#include "sysutils/ManualClock.h"

namespace {

QCoreApplication *LogCacheApp() {
  static int argc = 1;
  static char name[] = "log_data_cache";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return instance;
}

QDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

constexpr qint64 kMinute = 60 * kTime64PerSecond;

// Time64 of a UTC minute of 2026-03-10 (minutes past its midnight; past
// 1440 it runs into the next days).
qint64 At(int minutes) { return QDateTimeToTime64(Utc(2026, 3, 10)) + minutes * kMinute; }
const QDate kDay1(2026, 3, 10);
const QDate kDay2(2026, 3, 11);

RecordingLogItem Rec(int fromMinute, int toMinute, qulonglong server = 7) {
  RecordingLogItem item;
  item.logServerId = server;
  item.startTime = At(fromMinute);
  item.duration = (toMinute - fromMinute) * kMinute;
  return item;
}

EventLogItem Ev(int minute, quint32 id = 1, qulonglong server = 7) {
  EventLogItem item;
  item.logServerId = server;
  item.time = At(minute);
  item.eventId = id;
  return item;
}

struct Range {
  int from;
  int to;
};

std::vector<Range> Ranges(const QList<RecordingLogItem> &list) {
  std::vector<Range> out;
  for (const RecordingLogItem &item : list)
    out.push_back(Range{static_cast<int>((item.startTime - At(0)) / kMinute),
                        static_cast<int>((item.startTime + item.duration - At(0)) / kMinute)});
  return out;
}

std::string RangesText(const std::vector<Range> &ranges) {
  std::string s;
  for (const Range &r : ranges) s += "[" + std::to_string(r.from) + "," + std::to_string(r.to) + ")";
  return s;
}

std::string RangesText(std::initializer_list<Range> ranges) { return RangesText(std::vector<Range>(ranges)); }

constexpr int H10 = 600;  // 10:00 in minutes
constexpr int H23 = 1380;
constexpr int H24 = 1440;

struct MergeCase {
  const char *name;
  std::vector<std::vector<Range>> lists;  // each list is one AddRecordingLogs
  std::string day1;
  std::string day2;
};

// ---- merging recording items into days

TEST(DeviceLogRecording, MergeTable) {
  const MergeCase cases[] = {
      {"OverlapInOneListBothAppended", {{{H10, H10 + 5}, {H10 + 4, H10 + 10}}}, "[600,605)[604,610)", ""},
      {"OverlapInTwoListsMerged", {{{H10, H10 + 5}}, {{H10 + 4, H10 + 10}}}, "[600,610)", ""},
      {"EndTouchingAStoredStartMerges", {{{H10 + 5, H10 + 10}}, {{H10, H10 + 5}}}, "[600,610)", ""},
      {"StartTouchingAStoredEndMerges", {{{H10, H10 + 5}}, {{H10 + 5, H10 + 10}}}, "[600,610)", ""},
      {"ContainedItemChangesNothing", {{{H10, H10 + 30}}, {{H10 + 5, H10 + 10}}}, "[600,630)", ""},
      {"GapInsertedInOrder",
       {{{H10, H10 + 5}, {H10 + 60, H10 + 65}}, {{H10 + 30, H10 + 35}}},
       "[600,605)[630,635)[660,665)",
       ""},
      {"EarlierItemInsertedFirst", {{{H10 + 60, H10 + 65}}, {{H10, H10 + 5}}}, "[600,605)[660,665)", ""},
      {"UnsortedListIsSortedFirst", {{{H10 + 60, H10 + 65}, {H10, H10 + 5}}}, "[600,605)[660,665)", ""},
      {"CrossingMidnightStoredWholeInBothDays", {{{H23 + 50, H24 + 10}}}, "[1430,1450)", "[1430,1450)"},
      {"EndingAtMidnightAlsoReachesTheNextDay", {{{H23 + 50, H24}}}, "[1430,1440)", "[1430,1440)"},
      {"CrossingItemMergesWithTheNextDaysFirstEntry",
       {{{H24 + 5, H24 + 30}}, {{H23 + 50, H24 + 10}}},
       "[1430,1450)",
       "[1430,1470)"},
      // A later item of the first day, after one that crossed midnight, is
      // merged into the first day and leaves the next day alone.
      {"ItemOfTheFirstDayAfterACrossingItem",
       {{{H23 + 50, H24 + 10}, {H23 + 55, H23 + 57}}},
       "[1430,1450)",
       "[1430,1450)"},
  };
  for (const MergeCase &c : cases) {
    SCOPED_TRACE(c.name);
    DeviceLog log;
    for (const auto &list : c.lists) {
      QList<RecordingLogItem> items;
      for (const Range &r : list) items.append(Rec(r.from, r.to));
      log.AddRecordingLogs(items, 32);
    }
    const QDateTime now = Utc(2026, 3, 12);
    EXPECT_EQ(RangesText(Ranges(log.GetRecordingLogs(kDay1, now))), c.day1);
    EXPECT_EQ(RangesText(Ranges(log.GetRecordingLogs(kDay2, now))), c.day2);
    EXPECT_EQ(log.HasRecordingLogs(kDay2), !c.day2.empty());
    EXPECT_FALSE(log.HasEventLogs(kDay1));
  }
}

TEST(DeviceLogRecording, MergedEntryKeepsItsServerAndWordAndAccountsOneItem) {
  DeviceLog log;
  RecordingLogItem first = Rec(H10, H10 + 5, 7);
  first.fileSeqNo = 42;
  log.AddRecordingLogs({first}, 32);
  log.AddRecordingLogs({Rec(H10 + 3, H10 + 9, 8)}, 32);
  const QList<RecordingLogItem> day = log.GetRecordingLogs(kDay1, QDateTime());
  ASSERT_EQ(day.size(), 1);
  EXPECT_EQ(day[0].logServerId, 7u);
  EXPECT_EQ(day[0].fileSeqNo, 42);
  EXPECT_EQ(RangesText(Ranges(day)), RangesText({{H10, H10 + 9}}));
  EXPECT_EQ(log.AccountedSize(), 32u);
}

TEST(DeviceLogRecording, ALengthOfYearsFillsOnlyTheBoundedNumberOfDays) {
  DeviceLog log;
  RecordingLogItem item = Rec(H10, H10 + 1);
  item.duration = std::numeric_limits<qint64>::max();  // the end saturates
  log.AddRecordingLogs({item}, 3);
  EXPECT_EQ(log.DayCount(), 3);
  EXPECT_TRUE(log.HasRecordingLogs(kDay1.addDays(2)));
  EXPECT_FALSE(log.HasRecordingLogs(kDay1.addDays(3)));
}

// ---- events

TEST(DeviceLogEvents, EachDayStaysOrderedAndARepeatedEventIsStoredOnce) {
  DeviceLog log;
  // Unsorted, over two days.
  log.AddEventLogs({Ev(H24 + 5), Ev(H10 + 30), Ev(H10)});
  // A refresh asks again for the last seconds: the same event comes back,
  // next to another event at the same time.
  log.AddEventLogs({Ev(H10 + 30), Ev(H10 + 30, 2), Ev(H10 + 10)});
  const QList<EventLogItem> day1 = log.GetEventLogs(kDay1, QDateTime());
  std::vector<std::pair<qint64, quint32>> got;
  for (const EventLogItem &e : day1) got.emplace_back((e.time - At(0)) / kMinute, e.eventId);
  const std::vector<std::pair<qint64, quint32>> want = {{H10, 1}, {H10 + 10, 1}, {H10 + 30, 1}, {H10 + 30, 2}};
  EXPECT_EQ(got, want);
  ASSERT_EQ(log.GetEventLogs(kDay2, QDateTime()).size(), 1);
  EXPECT_TRUE(log.HasEventLogs(kDay2));
  EXPECT_FALSE(log.HasRecordingLogs(kDay2));
  EXPECT_EQ(log.AccountedSize(), 5u * 24u);
}

// ---- latest fetched times

TEST(DeviceLogLatestTime, GrowsOnlyAndNeverIntoTheFuture) {
  const QDateTime now = Utc(2026, 3, 10, 12, 0);
  struct Step {
    const char *name;
    QDateTime t;
    QDateTime expected;
  };
  const Step steps[] = {
      {"FirstValueTaken", Utc(2026, 3, 10, 11, 0), Utc(2026, 3, 10, 11, 0)},
      {"EarlierIgnored", Utc(2026, 3, 10, 10, 0), Utc(2026, 3, 10, 11, 0)},
      {"FutureIgnored", Utc(2026, 3, 10, 12, 0, 1), Utc(2026, 3, 10, 11, 0)},
      {"NowTaken", now, now},
  };
  DeviceLog log;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    log.UpdateLatestRecordingTime(step.t, now);
    log.UpdateLatestEventTime(step.t, now);
    EXPECT_EQ(log.LatestRecordingTime(), step.expected);
    EXPECT_EQ(log.LatestEventTime(), step.expected);
  }
}

// ---- the cache

class LogCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCacheApp();
    settings.updateIntervalMillis = 3600 * 1000;  // ticks only when a test calls the slot
  }
  // The timer's thread ends before the requests it writes go.
  void TearDown() override { cache.reset(); }
  // The cache with its timer held: receivers connected now reach the timer's
  // thread through the lock that starts the timer again (Qt publishes a new
  // connection with atomics of its own, which the thread sanitizer cannot see).
  void Build() {
    cache.reset(new CLogDataCache(settings));
    cache->SetUpdateTimerActive(false);
    cache->SetClock([this] { return now; });
    QObject::connect(cache.get(), &CLogDataCache::GetLogs,
                     [this](QList<QPair<qulonglong, qulonglong>> pairs, QDateTime rec, QDateTime ev, QDateTime end) {
                       requests.push_back(Request{pairs, rec, ev, end});
                       std::lock_guard<std::mutex> l(tickLock);
                       ++ticks;
                       ticked.notify_all();
                     });
  }
  // Waits (bounded, on failure only) until the cache asked `n` times.
  bool WaitTicks(int n) {
    std::unique_lock<std::mutex> l(tickLock);
    return ticked.wait_for(l, std::chrono::seconds(20), [&] { return ticks >= n; });
  }
  void Make() {
    Build();
    cache->SetUpdateTimerActive(true);
  }

  struct Request {
    QList<QPair<qulonglong, qulonglong>> pairs;
    QDateTime recordingStart;
    QDateTime eventStart;
    QDateTime end;
  };

  Devices::LogCacheSettings settings;
  QDateTime now = Utc(2026, 3, 10, 12, 0);
  std::unique_ptr<CLogDataCache> cache;
  std::vector<Request> requests;
  std::mutex tickLock;
  std::condition_variable ticked;
  int ticks = 0;
};

TEST_F(LogCacheTest, DisabledLookupsSayNothingWhileGettersStillServe) {
  Make();
  const LogItemKey key(7, 7, 3);
  cache->AddRecordingLogs(key, {Rec(H10, H10 + 5)});
  cache->AddEventLogs(key, {Ev(H10)});
  EXPECT_TRUE(cache->HasRecordingLogs(key, kDay1));
  EXPECT_TRUE(cache->HasEventLogs(key, kDay1));
  EXPECT_FALSE(cache->HasRecordingLogs(LogItemKey(8, 7, 3), kDay1));
  EXPECT_FALSE(cache->HasRecordingLogs(key, kDay2));

  cache->SetEnabled(false);
  EXPECT_FALSE(cache->HasRecordingLogs(key, kDay1));
  EXPECT_FALSE(cache->HasEventLogs(key, kDay1));
  EXPECT_EQ(cache->GetRecordingLogs(key, kDay1).size(), 1);
  EXPECT_EQ(cache->GetEventLogs(key, kDay1).size(), 1);
  // A day cached for events only has no recording list to give.
  cache->SetEnabled(true);
  cache->AddEventLogs(key, {Ev(H24 + 1)});
  EXPECT_TRUE(cache->GetRecordingLogs(key, kDay2).isEmpty());
}

TEST_F(LogCacheTest, AGottenListIsTheCallersOwnCopy) {
  Make();
  const LogItemKey key(7, 7, 3);
  cache->AddRecordingLogs(key, {Rec(H10, H10 + 5)});
  QList<RecordingLogItem> got = cache->GetRecordingLogs(key, kDay1);
  got[0].duration = 0;
  got.append(Rec(H10 + 30, H10 + 40));
  cache->AddRecordingLogs(key, {Rec(H10 + 5, H10 + 6)});
  EXPECT_EQ(RangesText(Ranges(cache->GetRecordingLogs(key, kDay1))), RangesText({{H10, H10 + 6}}));
  EXPECT_EQ(got.size(), 2);
}

TEST_F(LogCacheTest, SizeCountsEveryStoredItemAndClearForgetsAll) {
  Make();
  cache->AddRecordingLogs(LogItemKey(7, 7, 3), {Rec(H10, H10 + 5), Rec(H10 + 30, H10 + 35)});
  cache->AddRecordingLogs(LogItemKey(7, 7, 3), {Rec(H10 + 4, H10 + 31)});  // joins into the first entry
  cache->AddRecordingLogs(LogItemKey(9, 7, 3), {Rec(H23 + 59, H24 + 1)});  // stored in two days
  cache->AddEventLogs(LogItemKey(7, 7, 4), {Ev(H10), Ev(H10 + 1)});
  cache->AddRecordingLogs(LogItemKey(7, 7, 5), {});
  EXPECT_EQ(cache->GetCacheSize(), 4u * 32u + 2u * 24u);
  EXPECT_EQ(cache->KeyCount(), 3);
  cache->SetWhiteList({{7, 3}});
  cache->Clear();
  EXPECT_EQ(cache->GetCacheSize(), 0u);
  EXPECT_EQ(cache->KeyCount(), 0);
  EXPECT_TRUE(cache->WhiteList().isEmpty());
  EXPECT_FALSE(cache->HasRecordingLogs(LogItemKey(7, 7, 3), kDay1));
}

// Days of one key, one item each, on consecutive dates before today.
void FillDays(CLogDataCache &cache, const LogItemKey &key, int firstDayOffset, int count) {
  for (int d = 0; d < count; ++d) {
    const int minute = (firstDayOffset + d) * H24 + H10;
    cache.AddRecordingLogs(key, {Rec(minute, minute + 1)});
  }
}

TEST_F(LogCacheTest, TrimErasesTheLeastRecentlyReadDaysDownToTheLowerLimitAndKeepsToday) {
  settings.trimAboveBytes = 6 * 32;
  settings.trimDownToBytes = 3 * 32;
  now = Utc(2026, 3, 20, 12, 0);  // today: offset 10 from kDay1
  Make();
  const LogItemKey key(7, 7, 3);
  FillDays(*cache, key, 0, 6);  // 03-10 .. 03-15, at the limit: nothing erased
  EXPECT_EQ(cache->GetCacheSize(), 6u * 32u);
  // Read 03-10 last, 03-11 before it; the others were never read.
  now = Utc(2026, 3, 20, 12, 1);
  cache->GetRecordingLogs(key, kDay1.addDays(1));
  now = Utc(2026, 3, 20, 12, 2);
  cache->GetRecordingLogs(key, kDay1);
  FillDays(*cache, key, 10, 1);  // today's item crosses the limit

  testing::internal::CaptureStdout();
  FillDays(*cache, key, 10, 1);  // same range again: merged, no growth, trims nothing
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The merge above did not grow, so the trim ran on the add before it.
  EXPECT_EQ(cache->GetCacheSize(), 3u * 32u);
  EXPECT_TRUE(cache->HasRecordingLogs(key, kDay1.addDays(10)));  // today
  EXPECT_TRUE(cache->HasRecordingLogs(key, kDay1));              // read last
  EXPECT_TRUE(cache->HasRecordingLogs(key, kDay1.addDays(1)));   // read before it
  for (int d = 2; d < 6; ++d) EXPECT_FALSE(cache->HasRecordingLogs(key, kDay1.addDays(d))) << d;
}

TEST_F(LogCacheTest, TrimWritesOneLinePerErasedDay) {
  settings.trimAboveBytes = 2 * 32;
  settings.trimDownToBytes = 2 * 32;
  now = Utc(2026, 3, 20, 12, 0);
  Make();
  const LogItemKey key(9, 7, 3);
  FillDays(*cache, key, 0, 2);
  cache->GetRecordingLogs(key, kDay1);
  testing::internal::CaptureStdout();
  FillDays(*cache, key, 2, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "(UTC) erase log -> date : 2026/3/11(latestAccessTime is invalid!!!) / device id : <9, 3> / "
            "cache size : 96\n");
  now = Utc(2026, 3, 20, 12, 5);
  cache->GetRecordingLogs(key, kDay1.addDays(2));
  testing::internal::CaptureStdout();
  FillDays(*cache, key, 10, 1);  // today's day is no candidate
  const std::string second = testing::internal::GetCapturedStdout();
  EXPECT_EQ(second,
            "(UTC) erase log -> date : 2026/3/10(latestAccessTime is valid) / device id : <9, 3> / "
            "cache size : 96\n");
}

TEST_F(LogCacheTest, ACacheOfOnlyTodayIsNotTrimmed) {
  settings.trimAboveBytes = 2 * 32;
  settings.trimDownToBytes = 1 * 32;
  now = Utc(2026, 3, 10, 23, 0);
  Make();
  const LogItemKey key(7, 7, 3);
  cache->AddRecordingLogs(key, {Rec(H10, H10 + 1), Rec(H10 + 5, H10 + 6), Rec(H10 + 9, H10 + 10)});
  cache->AddRecordingLogs(LogItemKey(8, 7, 3), {Rec(H10, H10 + 1)});
  EXPECT_EQ(cache->GetCacheSize(), 4u * 32u);
}

TEST_F(LogCacheTest, TodayIsTheUtcDayWhateverTheLocalZone) {
  // 23:30 UTC on 03-10 is already 03-11 in Tokyo: the UTC day stays.
  const char *old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  settings.trimAboveBytes = 1 * 32;
  settings.trimDownToBytes = 0;
  now = Utc(2026, 3, 10, 23, 30);
  Make();
  const LogItemKey key(7, 7, 3);
  cache->AddRecordingLogs(key, {Rec(H24 + 10, H24 + 11)});  // 03-11
  cache->AddRecordingLogs(key, {Rec(H10, H10 + 1)});        // 03-10: today in UTC
  EXPECT_TRUE(cache->HasRecordingLogs(key, kDay1));
  EXPECT_FALSE(cache->HasRecordingLogs(key, kDay2));
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// ---- refresh

TEST_F(LogCacheTest, RefreshAsksForTodaysKeysAndTheWhiteListGroupedByStart) {
  Make();
  const QDateTime fetchedEnd = Utc(2026, 3, 10, 11, 40);
  // Holds today, fetched up to 11:50 for both kinds.
  cache->AddRecordingLogs(LogItemKey(7, 7, 3), {Rec(H10, H10 + 5)});
  cache->SetLatestRecordingTime(LogItemKey(7, 7, 3), QDateTimeToTime64(fetchedEnd));
  cache->SetLatestEventTime(LogItemKey(7, 7, 3), QDateTimeToTime64(fetchedEnd));
  // Same starts, held by a failover server: the pair names the holder.
  cache->AddEventLogs(LogItemKey(9, 7, 4), {Ev(H10)});
  cache->SetLatestRecordingTime(LogItemKey(9, 7, 4), QDateTimeToTime64(fetchedEnd));
  cache->SetLatestEventTime(LogItemKey(9, 7, 4), QDateTimeToTime64(fetchedEnd));
  // Holds only yesterday: not refreshed.
  cache->AddRecordingLogs(LogItemKey(7, 7, 5), {Rec(H10 - H24, H10 - H24 + 5)});
  // Holds today, never fetched successfully.
  cache->AddRecordingLogs(LogItemKey(7, 7, 6), {Rec(H10, H10 + 5)});
  // White-listed, never fetched; listed twice.
  cache->SetWhiteList({{8, 1}, {8, 1}});

  cache->SetEnabled(false);  // the timer works regardless
  cache->OnTimeToUpdateLog();
  ASSERT_EQ(requests.size(), 2u);
  // Ascending by start: the group fetched up to 11:40 comes before the
  // never-fetched one (now - 600 s).
  EXPECT_EQ(requests[0].recordingStart, fetchedEnd.addSecs(-60));
  EXPECT_EQ(requests[0].eventStart, fetchedEnd.addSecs(-10));
  EXPECT_EQ(requests[0].end, now);
  QList<QPair<qulonglong, qulonglong>> first = requests[0].pairs;
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (QList<QPair<qulonglong, qulonglong>>{{7, 3}, {9, 4}}));
  EXPECT_EQ(requests[1].recordingStart, now.addSecs(-660));
  EXPECT_EQ(requests[1].eventStart, now.addSecs(-610));
  EXPECT_EQ(requests[1].end, now);
  QList<QPair<qulonglong, qulonglong>> second = requests[1].pairs;
  std::sort(second.begin(), second.end());
  EXPECT_EQ(second, (QList<QPair<qulonglong, qulonglong>>{{7, 6}, {8, 1}}));
  EXPECT_EQ(requests[1].end.timeSpec(), Qt::UTC);
}

TEST_F(LogCacheTest, AFailedFetchAsksAgainFromTheSameStartAndASuccessMovesIt) {
  Make();
  const LogItemKey key(7, 7, 3);
  cache->AddRecordingLogs(key, {Rec(H10, H10 + 5)});
  cache->SetLatestRecordingTime(key, QDateTimeToTime64(Utc(2026, 3, 10, 11, 0)));
  cache->OnTimeToUpdateLog();
  // The fetch failed: nothing moved. Five minutes on, the same start.
  now = now.addSecs(300);
  cache->OnTimeToUpdateLog();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].recordingStart, Utc(2026, 3, 10, 10, 59));
  EXPECT_EQ(requests[1].recordingStart, Utc(2026, 3, 10, 10, 59));
  // Events were never fetched: from the tick's own now - 610 s.
  EXPECT_EQ(requests[1].eventStart, now.addSecs(-610));
  // Succeeded up to the tick's end; an end in the future is not taken.
  cache->SetLatestRecordingTime(key, QDateTimeToTime64(requests[1].end));
  cache->SetLatestRecordingTime(key, QDateTimeToTime64(now.addSecs(3600)));
  now = now.addSecs(300);
  cache->OnTimeToUpdateLog();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].recordingStart, requests[1].end.addSecs(-60));
}

TEST_F(LogCacheTest, RefreshWritesItsRequestLine) {
  Make();
  cache->SetWhiteList({{8, 1}, {8, 2}});
  testing::internal::CaptureStdout();
  cache->OnTimeToUpdateLog();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "(UTC) GetLogs 2026/3/10 11:49:0.0(2026/3/10 11:49:50.0) ~ 2026/3/10 12:0:0.0 / [cache 2 | white list 2] "
            "/ device list : \n\t1 <8, 1>\n\t2 <8, 2>\n");
}

namespace {
std::vector<std::pair<SysUtils::EngineStream, std::string>> &sunkLines() {
  static std::vector<std::pair<SysUtils::EngineStream, std::string>> lines;
  return lines;
}
int keepLine(SysUtils::EngineStream stream, const char *text) {
  sunkLines().emplace_back(stream, text);
  return 0;
}
}  // namespace

// What an embedding program does with the engine's lines: take them, or drop
// them; the console sees neither.
TEST_F(LogCacheTest, AnEmbeddingProgramTakesOrSilencesTheRefreshLine) {
  Make();
  QList<QPair<qulonglong, qulonglong>> whiteList;
  // More devices than one formatted line holds: the line is handed on whole.
  for (qulonglong d = 1; d <= 400; ++d) whiteList.append(qMakePair(qulonglong{8}, d));
  cache->SetWhiteList(whiteList);
  sunkLines().clear();
  SysUtils::setEngineLogSink(&keepLine);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cache->OnTimeToUpdateLog();
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  ASSERT_EQ(sunkLines().size(), 1u);
  EXPECT_EQ(sunkLines()[0].first, SysUtils::kEngineStdout);
  const std::string &line = sunkLines()[0].second;
  EXPECT_EQ(line.rfind("(UTC) GetLogs ", 0), 0u) << line.substr(0, 80);
  EXPECT_NE(line.find("\t400 <8, 400>\n"), std::string::npos) << "the line lost its end: " << line.size();

  SysUtils::setEngineLogSink(&SysUtils::discardEngineLog);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cache->OnTimeToUpdateLog();
  out = testing::internal::GetCapturedStdout();
  err = testing::internal::GetCapturedStderr();
  SysUtils::setEngineLogSink(nullptr);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_EQ(sunkLines().size(), 1u);

  testing::internal::CaptureStdout();
  cache->OnTimeToUpdateLog();
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("(UTC) GetLogs ", 0), 0u) << "the default is the console";
}

TEST_F(LogCacheTest, TheTimerTicksOnItsShortenedPeriodAndStops) {
  settings.updateIntervalMillis = 5;
  Build();
  cache->SetWhiteList({{8, 1}});
  // Ticks come on the timer's own thread.
  cache->SetUpdateTimerActive(true);
  EXPECT_TRUE(cache->IsUpdateTimerActive());
  EXPECT_TRUE(WaitTicks(2));
  cache->SetUpdateTimerActive(false);
  EXPECT_FALSE(cache->IsUpdateTimerActive());
  cache->SetUpdateTimerActive(true);
  EXPECT_TRUE(cache->IsUpdateTimerActive());
  // The requests are written on the timer's thread: read once it has ended.
  cache->StopUpdateThread();
  ASSERT_FALSE(requests.empty());
}

// The thread that made the cache runs no events here, as a login worker or
// a C caller of the flat interface runs none: the timer ticks on the
// engine's clock all the same, and switching it from another thread returns.
TEST_F(LogCacheTest, TheTimerTicksOnTheEnginesClockWhileTheMakingThreadRunsNoEvents) {
  SysUtils::ManualClock engineClock;
  settings.updateIntervalMillis = 300000;
  Make();
  cache->SetWhiteList({{8, 1}});

  engineClock.advance(int64_t{300000} * 1000);
  EXPECT_TRUE(WaitTicks(1)) << "the timer waits for this thread's events";

  std::packaged_task<void()> stop([&] { cache->SetUpdateTimerActive(false); });
  std::future<void> stopped = stop.get_future();
  std::thread other(std::move(stop));
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "switching the timer waits for this thread's events";
  // A switch stuck that way is let go, so that the test ends.
  while (stopped.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    QCoreApplication::processEvents();
  other.join();
  EXPECT_FALSE(cache->IsUpdateTimerActive());
  cache.reset();  // before what its receivers use
}

TEST_F(LogCacheTest, WorkerThreadsMergeWhileReadersReadAndTheTimerTicks) {
  settings.trimAboveBytes = 64 * 32;
  settings.trimDownToBytes = 32 * 32;
  now = Utc(2026, 4, 1, 12, 0);  // every item's day may be erased
  Make();
  std::atomic<bool> go{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) {
        const LogItemKey key(7, 7, static_cast<qulonglong>(w));
        cache->AddRecordingLogs(key, {Rec(i * 97 % 5000, i * 97 % 5000 + 1)});
        cache->AddEventLogs(key, {Ev(i * 89 % 5000)});
        cache->SetLatestRecordingTime(key, QDateTimeToTime64(now));
        cache->SetWhiteList({{7, static_cast<qulonglong>(w)}});
      }
    });
  }
  go.store(true);
  for (int i = 0; i < 200; ++i) {
    for (qulonglong s = 0; s < 2; ++s) {
      const QList<RecordingLogItem> list = cache->GetRecordingLogs(LogItemKey(7, 7, s), kDay1);
      for (int k = 1; k < list.size(); ++k) ASSERT_LE(list[k - 1].startTime, list[k].startTime);
      cache->HasEventLogs(LogItemKey(7, 7, s), kDay1);
    }
    cache->OnTimeToUpdateLog();
  }
  for (std::thread &t : writers) t.join();
  cache->TrimCache();
  EXPECT_LE(cache->GetCacheSize(), 64u * 32u);
}

}  // namespace
