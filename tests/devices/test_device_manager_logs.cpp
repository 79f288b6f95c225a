#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <thread>

#include "LogTestSite.h"
#include "engine/devices/agents/CPTZAgent.h"
#include "engine/devices/logs/LogCacheSettings.h"
#include "engine/streaming/playback/PlaybackController.h"

using namespace logsite;

namespace {

const QDate kLogsDay(2026, 3, 10);

using Source = QPair<qulonglong, qulonglong>;

class LogsTest : public LogSiteTest {
 protected:
  static Finish DayFinish(qulonglong server, LogType type, const QDate &day = kLogsDay) {
    return LogSiteTest::DayFinish(server, type, day);
  }
};

// Server 9 stood in for server 1 from 08:00 to 12:00: server 1's day is
// asked in three segments, two of server 1 and one of server 9, and the
// caller hears of the day once, after the last of them is answered.
TEST_F(LogsTest, ADayAcrossFailoverSegmentsFinishesOncePerOriginalServer) {
  plan.StandIn(1, 9, At(kLogsDay, 8), At(kLogsDay, 12));
  Agent(1)->SetRecordings({1, 101}, {Rec(At(kLogsDay, 1), kHour), Rec(At(kLogsDay, 14), kHour)});
  Agent(9)->SetRecordings({1, 101}, {Rec(At(kLogsDay, 9), kHour)});
  Agent(2)->SetRecordings({2, 201}, {Rec(At(kLogsDay, 3), kHour)});
  LogRecorder recorder(*dm);

  dm->GetLogs({{1, 101}, {1, 102}, {1, 103}, {2, 201}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  ASSERT_TRUE(recorder.WaitForFinishes(2));
  ASSERT_TRUE(AllIdle());

  const std::vector<Finish> finishes = recorder.Finishes();
  EXPECT_EQ(finishes.size(), 2u);
  EXPECT_EQ(Count(finishes, DayFinish(1, LogTypeRecording)), 1u);
  EXPECT_EQ(Count(finishes, DayFinish(2, LogTypeRecording)), 1u);

  // The segments went to their holders, with server 1's cameras only (the
  // digital input records nothing).
  const std::vector<SAgentCall> own = LogRequests(1), standIn = LogRequests(9), second = LogRequests(2);
  ASSERT_EQ(own.size(), 2u);
  ASSERT_EQ(standIn.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  const QList<Source> cameras{{1, 101}, {1, 103}};
  EXPECT_EQ(own[0].sources, cameras);
  EXPECT_EQ(own[0].startTime, At(kLogsDay, 0));
  EXPECT_EQ(own[0].endTime, At(kLogsDay, 8));
  EXPECT_EQ(own[1].startTime, At(kLogsDay, 12));
  EXPECT_EQ(own[1].endTime, At(kLogsDay.addDays(1), 0));
  EXPECT_EQ(standIn[0].sources, cameras);
  EXPECT_EQ(standIn[0].startTime, At(kLogsDay, 8));
  EXPECT_EQ(standIn[0].endTime, At(kLogsDay, 12));
  EXPECT_EQ(standIn[0].code, kCallRecordingLog);

  // Each answer announces the whole day as far as it is known, so the
  // answers from both servers come to hold what both recorded.
  const auto whole = [](const Arrival &a) {
    return a.kind == Arrival::Recording && a.server == 1 && a.source == 101 && a.recordings.size() == 3;
  };
  ASSERT_TRUE(recorder.WaitFor(
      [&](const std::vector<Arrival> &arrivals) { return std::any_of(arrivals.begin(), arrivals.end(), whole); }));
  const std::vector<Arrival> arrivals = recorder.Arrivals();
  const Arrival &day = *std::find_if(arrivals.begin(), arrivals.end(), whole);
  EXPECT_EQ(day.day, kLogsDay);
  QList<qulonglong> holders;
  for (const RecordingLogItem &item : day.recordings) holders.append(item.logServerId);
  std::sort(holders.begin(), holders.end());
  EXPECT_EQ(holders, (QList<qulonglong>{1, 1, 9}));

  // Each holder's success moved the fetched time of its part.
  CLogDataCache &cache = dm->GetLogCache();
  EXPECT_EQ(cache.LatestRecordingTime(LogItemKey(1, 1, 101)), Utc(kLogsDay.addDays(1)));
  EXPECT_EQ(cache.LatestRecordingTime(LogItemKey(1, 9, 101)), Utc(kLogsDay, 12));
}

// Answers that come before the caller has asked the next segment still close
// the day once, after its last segment.
TEST_F(LogsTest, AnswersThatComeAtOnceStillCloseTheDayOnce) {
  plan.StandIn(1, 9, At(kLogsDay, 8), At(kLogsDay, 12));
  for (qulonglong id : {1, 9}) Agent(id)->SetAnswerAtOnce(true);
  Agent(9)->SetRecordings({1, 101}, {Rec(At(kLogsDay, 9), kHour)});
  LogRecorder recorder(*dm);
  dm->GetLogs({{1, 101}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  dm->GetEventLogs({{1, 101}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  EXPECT_EQ(LogRequests(1).size(), 4u);
  EXPECT_EQ(LogRequests(9).size(), 2u);
  EXPECT_EQ(recorder.Finishes(), (std::vector<Finish>{DayFinish(1, LogTypeRecording), DayFinish(1, LogTypeEvent)}));
}

// A failed fetch is answered with its end alone: the day still closes, once,
// and the sources' fetched time does not move.
TEST_F(LogsTest, FailedFetchesStillEndTheirDay) {
  plan.StandIn(1, 9, At(kLogsDay, 8), At(kLogsDay, 12));
  Agent(9)->SetFailing(true);
  Agent(2)->SetFailing(true);
  LogRecorder recorder(*dm);

  dm->GetLogs({{1, 101}, {2, 201}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  dm->GetEventLogs({{1, 101}, {2, 201}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  ASSERT_TRUE(recorder.WaitForFinishes(4));
  ASSERT_TRUE(AllIdle());
  const std::vector<Finish> finishes = recorder.Finishes();
  EXPECT_EQ(finishes.size(), 4u);
  for (qulonglong server : {1, 2})
    for (LogType type : {LogTypeRecording, LogTypeEvent})
      EXPECT_EQ(Count(finishes, DayFinish(server, type)), 1u) << server << " " << type;
  // Only what succeeded moved the fetched time.
  CLogDataCache &cache = dm->GetLogCache();
  EXPECT_TRUE(cache.LatestRecordingTime(LogItemKey(1, 1, 101)).isValid());
  EXPECT_TRUE(cache.LatestEventTime(LogItemKey(1, 1, 101)).isValid());
  EXPECT_FALSE(cache.LatestRecordingTime(LogItemKey(1, 9, 101)).isValid());
  EXPECT_FALSE(cache.LatestEventTime(LogItemKey(1, 9, 101)).isValid());
  EXPECT_FALSE(cache.LatestRecordingTime(LogItemKey(2, 2, 201)).isValid());
}

// A segment whose holder is no server of the site is skipped; when nothing of
// the day could be asked, the day ends at once rather than never.
TEST_F(LogsTest, ADayNoServerCanAnswerEndsAtOnce) {
  plan.StandIn(2, 77, At(kLogsDay, 0), At(kLogsDay.addDays(1), 0));
  plan.StandIn(1, 77, At(kLogsDay, 8), At(kLogsDay, 12));
  LogRecorder recorder(*dm);
  dm->GetLogs({{1, 101}, {2, 201}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  ASSERT_TRUE(recorder.WaitForFinishes(2));
  ASSERT_TRUE(AllIdle());
  const std::vector<Finish> finishes = recorder.Finishes();
  EXPECT_EQ(finishes.size(), 2u);
  EXPECT_EQ(Count(finishes, DayFinish(1, LogTypeRecording)), 1u);
  EXPECT_EQ(Count(finishes, DayFinish(2, LogTypeRecording)), 1u);
  EXPECT_TRUE(LogRequests(2).empty());
  EXPECT_EQ(LogRequests(1).size(), 2u);
}

// Asked again, a fetched day comes from the cache: at once, from every
// holding server, with one end per segment the cache served (the request's
// own bounds), and nothing is sent.
TEST_F(LogsTest, CachedSegmentsAreServedAtOnceWithTheRequestsBounds) {
  plan.StandIn(1, 9, At(kLogsDay, 8), At(kLogsDay, 12));
  Agent(1)->SetRecordings({1, 101}, {Rec(At(kLogsDay, 1), kHour)});
  Agent(9)->SetRecordings({1, 101}, {Rec(At(kLogsDay, 9), kHour)});
  Agent(1)->SetEvents({1, 101}, {Ev(At(kLogsDay, 2))});
  Agent(9)->SetEvents({1, 101}, {Ev(At(kLogsDay, 10))});
  LogRecorder recorder(*dm);
  dm->GetLogs({{1, 101}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  dm->GetEventLogs({{1, 101}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  ASSERT_TRUE(recorder.WaitForFinishes(2));
  ASSERT_TRUE(AllIdle());
  const size_t sent = LogRequests(1).size() + LogRequests(9).size();
  recorder.Clear();

  const QDateTime from = Utc(kLogsDay, 6), to = Utc(kLogsDay, 18);
  dm->GetLogs({{1, 101}}, from, to);
  dm->GetEventLogs({{1, 101}}, from, to);
  EXPECT_EQ(LogRequests(1).size() + LogRequests(9).size(), sent);
  const std::vector<Finish> finishes = recorder.Finishes();
  const Finish recording{1, LogTypeRecording, QDateTimeToTime64(from), QDateTimeToTime64(to)};
  const Finish event{1, LogTypeEvent, QDateTimeToTime64(from), QDateTimeToTime64(to)};
  EXPECT_EQ(Count(finishes, recording), 3u);
  EXPECT_EQ(Count(finishes, event), 3u);
  const std::vector<Arrival> arrivals = recorder.Arrivals();
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_EQ(arrivals[0].kind, Arrival::Recording);
  EXPECT_EQ(arrivals[0].recordings.size(), 2);
  EXPECT_EQ(arrivals[1].kind, Arrival::Event);
  EXPECT_EQ(arrivals[1].events.size(), 2);

  // A source never fetched is still asked for, alone.
  recorder.Clear();
  dm->GetLogs({{1, 101}, {1, 103}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  ASSERT_TRUE(recorder.WaitForFinishes(1));
  ASSERT_TRUE(AllIdle());
  const std::vector<SAgentCall> again = LogRequests(9);
  EXPECT_EQ(again.back().sources, (QList<Source>{{1, 103}}));
  EXPECT_EQ(Count(recorder.Finishes(), DayFinish(1, LogTypeRecording)), 1u);
}

TEST_F(LogsTest, DigitalIoAndDeviceUnitsAskForNoRecordings) {
  LogRecorder recorder(*dm);
  dm->GetLogs({{1, 102}, {1, 100}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  EXPECT_TRUE(LogRequests(1).empty());
  EXPECT_TRUE(recorder.Finishes().empty());
  EXPECT_TRUE(recorder.Arrivals().empty());
  // Their events are asked for.
  dm->GetEventLogs({{1, 102}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  ASSERT_TRUE(recorder.WaitForFinishes(1));
  ASSERT_EQ(LogRequests(1).size(), 1u);
  EXPECT_EQ(LogRequests(1)[0].code, kCallEventLog);
}

TEST_F(LogsTest, InvalidRangesAndEmptyListsDoNothing) {
  LogRecorder recorder(*dm);
  dm->GetLogs({}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  dm->GetLogs({{1, 101}}, QDateTime(), Utc(kLogsDay.addDays(1)));
  dm->GetEventLogs({{1, 101}}, Utc(kLogsDay), QDateTime());
  dm->GetRecordingDates({{1, 101}}, QDate(), 0);
  EXPECT_TRUE(LogRequests(1).empty());
  EXPECT_TRUE(recorder.Finishes().empty());
}

// An answer announces what the cache holds of the whole day, also when it
// brought nothing; with the cache off it is passed on as it came.
TEST_F(LogsTest, ArrivalsAnnounceTheCachedDayUnlessTheCacheIsOff) {
  plan.StandIn(1, 9, At(kLogsDay, 8), At(kLogsDay, 12));
  Agent(9)->SetRecordings({1, 101}, {Rec(At(kLogsDay, 9), kHour)});
  LogRecorder recorder(*dm);
  dm->GetLogs({{1, 101}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  ASSERT_TRUE(recorder.WaitForFinishes(1));
  ASSERT_TRUE(AllIdle());
  recorder.Clear();

  // Server 1 answers the day with nothing: the day still shows server 9's.
  QList<RecordingLogItem> none;
  emit Agent(1)->LogArrival(1, 101, kLogsDay, none);
  std::unique_ptr<Arrival> got = recorder.Last(Arrival::Recording, 1, 101);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->recordings.size(), 1);
  EXPECT_EQ(got->recordings[0].logServerId, 9u);

  dm->SetLogCacheEnabled(false);
  QList<RecordingLogItem> fresh{Rec(At(kLogsDay, 20), kHour)};
  fresh[0].logServerId = 1;
  emit Agent(1)->LogArrival(1, 101, kLogsDay, fresh);
  got = recorder.Last(Arrival::Recording, 1, 101);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->recordings, fresh);
  // Nor was it stored.
  dm->SetLogCacheEnabled(true);
  recorder.Clear();
  emit Agent(1)->LogArrival(1, 101, kLogsDay, none);
  got = recorder.Last(Arrival::Recording, 1, 101);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->recordings.size(), 1);
}

// Days are UTC days, whatever the local zone: a range starting late in the
// UTC day belongs to that day.
TEST_F(LogsTest, DaysAreUtcDaysInAnyLocalZone) {
  const char *old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Pacific/Auckland", 1);
  tzset();
  Agent(2)->SetRecordings({2, 201}, {Rec(At(kLogsDay, 23), 10 * 60 * kSecond)});
  LogRecorder recorder(*dm);
  const QDateTime start = Utc(kLogsDay, 22).toLocalTime();  // the next local day there
  dm->GetLogs({{2, 201}}, start, start.addSecs(2 * 3600));
  const bool finished = recorder.WaitForFinishes(1);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  ASSERT_TRUE(finished);
  ASSERT_TRUE(AllIdle());
  EXPECT_EQ(recorder.Finishes()[0], DayFinish(2, LogTypeRecording));
  const std::unique_ptr<Arrival> got = recorder.Last(Arrival::Recording, 2, 201);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->day, kLogsDay);
  EXPECT_EQ(got->recordings.size(), 1);
}

// The cache's refresh goes out through the manager to the holding servers;
// its answers merge into the cache and close no caller's day (their ends are
// passed on as server 0's).
TEST_F(LogsTest, TheRefreshOnAShortenedClockAsksTheHoldersAndMergesTheAnswers) {
  Devices::LogCacheSettings &settings = Devices::logCacheSettings();
  const Devices::LogCacheSettings saved = settings;
  settings.updateIntervalMillis = 5;
  dm.reset();
  Make();
  settings = saved;

  // The cache's own clock, so that the look-back never crosses midnight.
  const QDateTime now = Utc(kLogsDay, 12);
  dm->GetLogCache().SetClock([now] { return now; });
  plan.StandIn(2, 9, QDateTimeToTime64(now.addSecs(-300)), QDateTimeToTime64(now.addSecs(-200)));
  Agent(2)->SetRecordings({2, 201}, {Rec(QDateTimeToTime64(now.addSecs(-120)), 30 * kSecond)});
  Agent(9)->SetRecordings({2, 201}, {Rec(QDateTimeToTime64(now.addSecs(-280)), 30 * kSecond)});
  LogRecorder recorder(*dm);
  dm->SetLogCacheSources({{2, 201}});

  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (LogRequests(2).size() >= 2 && LogRequests(9).size() >= 2) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // bounds a failure only
  loop.exec();
  dm->SetLogUpdateTimerActive(false);
  ASSERT_GE(LogRequests(2).size(), 2u);
  ASSERT_GE(LogRequests(9).size(), 2u);
  ASSERT_TRUE(AllIdle());

  // Both kinds, from the unfetched look-back on, of the white-listed source.
  bool recording = false, event = false;
  for (const SAgentCall &r : LogRequests(2)) {
    EXPECT_EQ(r.sources, (QList<Source>{{2, 201}}));
    (r.code == kCallRecordingLog ? recording : event) = true;
  }
  EXPECT_TRUE(recording && event);

  ASSERT_TRUE(recorder.WaitFor([&](const std::vector<Arrival> &arrivals) {
    for (const Arrival &a : arrivals)
      if (a.kind == Arrival::Recording && a.source == 201 && a.recordings.size() == 2) return true;
    return false;
  }));
  for (const Finish &f : recorder.Finishes()) {
    EXPECT_EQ(f.server, 0u);
    EXPECT_EQ(f.start, At(kLogsDay, 0));
  }
}

// With too little room the cache trims a day, which is then asked for again.
TEST_F(LogsTest, ATrimmedDayIsAskedForAgain) {
  Devices::LogCacheSettings &settings = Devices::logCacheSettings();
  const Devices::LogCacheSettings saved = settings;
  settings.trimAboveBytes = 2 * 32;
  settings.trimDownToBytes = 1 * 32;
  dm.reset();
  Make();
  settings = saved;

  const QDate day1(2026, 3, 1), day2(2026, 3, 2);
  Agent(2)->SetRecordings({2, 201}, {Rec(At(day1, 1), kHour), Rec(At(day2, 1), kHour), Rec(At(day2, 5), kHour)});
  LogRecorder recorder(*dm);
  dm->GetLogs({{2, 201}}, Utc(day1), Utc(day1.addDays(1)));
  ASSERT_TRUE(recorder.WaitForFinishes(1));
  dm->GetLogs({{2, 201}}, Utc(day2), Utc(day2.addDays(1)));
  ASSERT_TRUE(recorder.WaitForFinishes(2));
  ASSERT_TRUE(AllIdle());
  ASSERT_EQ(LogRequests(2).size(), 2u);

  // The day just fetched had not been read yet when it was stored, so it
  // went first; the day read before stays.
  dm->GetLogs({{2, 201}}, Utc(day1), Utc(day1.addDays(1)));
  EXPECT_EQ(LogRequests(2).size(), 2u);
  dm->GetLogs({{2, 201}}, Utc(day2), Utc(day2.addDays(1)));
  ASSERT_TRUE(recorder.WaitForFinishes(4));
  ASSERT_TRUE(AllIdle());
  EXPECT_EQ(LogRequests(2).size(), 3u);
}

// ---- the local store

// A local controller whose store holds the ranges the test gives it.
class StoredLocalController : public CLocalPlaybackController {
 public:
  void Hold(qulonglong deviceId, std::vector<LocalVideoLogItem> items) { held[deviceId] = std::move(items); }
  void QueryLocalVideoLog(const LocalVideoLogRequest &request, int32_t year, int32_t month, int32_t day,
                          LocalVideoLogResult &result) override {
    asked.push_back(QDate(year, month, day));
    const auto found = held.find(request.deviceId);
    const int count = found == held.end() ? 0 : static_cast<int>(found->second.size());
    if (result.items) {
      for (int i = 0; i < count && i < result.count; ++i) result.items[i] = found->second[static_cast<size_t>(i)];
    }
    result.count = count;
  }
  std::map<qulonglong, std::vector<LocalVideoLogItem> > held;
  std::vector<QDate> asked;
};

TEST_F(LogsTest, WithALocalStoreCachedSourcesComeFromTheCacheAndTheRestFromTheStore) {
  Agent(1)->SetRecordings({1, 101}, {Rec(At(kLogsDay, 1), kHour)});
  Agent(1)->SetEvents({1, 101}, {Ev(At(kLogsDay, 2))});
  LogRecorder recorder(*dm);
  dm->GetLogs({{1, 101}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  dm->GetEventLogs({{1, 101}}, Utc(kLogsDay), Utc(kLogsDay.addDays(1)));
  ASSERT_TRUE(recorder.WaitForFinishes(2));
  ASSERT_TRUE(AllIdle());
  const size_t sent = LogRequests(1).size();
  recorder.Clear();

  // Camera 103 was recorded by server 1 from 0 s to 100 s, and by server 9
  // from 40 s to 60 s; a piece of exactly 5 s is left out.
  StoredLocalController local;
  const qint64 t0 = At(kLogsDay, 6);
  local.Hold(
      103,
      {{1, t0, 100 * kSecond, 0}, {9, t0 + 40 * kSecond, 20 * kSecond, 0}, {1, t0 + 200 * kSecond, 5 * kSecond, 0}});
  dm->SetLocalPlaybackController(&local);
  const QDateTime from = Utc(kLogsDay), to = Utc(kLogsDay.addDays(1));
  dm->GetLogs({{1, 101}, {1, 103}, {2, 201}}, from, to);

  EXPECT_EQ(LogRequests(1).size(), sent);
  const std::vector<Arrival> arrivals = recorder.Arrivals();
  // 101 from the cache, recordings then events; 103 from the store, also
  // announced as a recording log; 201 has nothing stored.
  ASSERT_EQ(arrivals.size(), 4u);
  EXPECT_EQ(arrivals[0].kind, Arrival::Recording);
  EXPECT_EQ(arrivals[0].source, 101u);
  EXPECT_EQ(arrivals[0].recordings.size(), 1);
  EXPECT_EQ(arrivals[1].kind, Arrival::Event);
  EXPECT_EQ(arrivals[1].events.size(), 1);
  const std::unique_ptr<Arrival> stored = recorder.Last(Arrival::Local, 1, 103);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->day, kLogsDay);
  ASSERT_EQ(stored->recordings.size(), 3);
  const qint64 expected[3][3] = {{1, 0, 40}, {9, 40, 20}, {1, 60, 40}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stored->recordings[i].logServerId, static_cast<qulonglong>(expected[i][0]));
    EXPECT_EQ(stored->recordings[i].startTime, t0 + expected[i][1] * kSecond);
    EXPECT_EQ(stored->recordings[i].duration, expected[i][2] * kSecond);
  }
  const std::unique_ptr<Arrival> relayed = recorder.Last(Arrival::Recording, 1, 103);
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->recordings, stored->recordings);
  EXPECT_EQ(local.asked, (std::vector<QDate>{kLogsDay, kLogsDay, kLogsDay}));

  const qint64 s = QDateTimeToTime64(from), e = QDateTimeToTime64(to);
  EXPECT_EQ(
      recorder.Finishes(),
      (std::vector<Finish>{
          {1, LogTypeRecording, s, e}, {1, LogTypeEvent, s, e}, {2, LogTypeRecording, s, e}, {2, LogTypeEvent, s, e}}));

  // Event logs are not asked of a local store.
  recorder.Clear();
  dm->GetEventLogs({{1, 103}}, from, to);
  EXPECT_TRUE(recorder.Finishes().empty());
  EXPECT_EQ(LogRequests(1).size(), sent);
  dm->SetLocalPlaybackController(nullptr);
}

// ---- recording dates and the PTZ lock

TEST_F(LogsTest, RecordingDatesAreAskedOfEveryHolderOfTheMonthOnce) {
  const QDate month(2026, 2, 1);
  plan.StandIn(1, 9, At(QDate(2026, 2, 3), 0), At(QDate(2026, 2, 4), 0));
  plan.StandIn(1, 9, At(QDate(2026, 2, 10), 0), At(QDate(2026, 2, 11), 0));
  // Failed fetches (the servers hold no dates) travel up as such.
  std::mutex lock;
  QList<QString> dates;
  QList<qulonglong> failed;
  QObject context;
  QObject::connect(
      dm.get(), &IDeviceManager::RecordingDatesArrival, &context,
      [&](qulonglong, qulonglong, QDate, QString d) {
        std::lock_guard<std::mutex> guard(lock);
        dates.append(d);
      },
      Qt::DirectConnection);
  QObject::connect(
      dm.get(), &IDeviceManager::RecordingDatesFailed, &context,
      [&](qulonglong server, qulonglong, QDate, int) {
        std::lock_guard<std::mutex> guard(lock);
        failed.append(server);
      },
      Qt::DirectConnection);
  dm->GetRecordingDates({{1, 101}}, month, 5);
  ASSERT_TRUE(AllIdle());
  const auto dateRequests = [&](qulonglong id) { return Agent(id)->Calls(kRequestRecordingDates); };
  ASSERT_EQ(dateRequests(1).size(), 1u);
  ASSERT_EQ(dateRequests(9).size(), 1u);
  EXPECT_EQ(dateRequests(9)[0].month, month);
  EXPECT_EQ(dateRequests(9)[0].kind, 5);
  EXPECT_EQ(dateRequests(9)[0].ids, (std::vector<qulonglong>{1, 101}));
  {
    std::lock_guard<std::mutex> guard(lock);
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (QList<qulonglong>{1, 9}));
    EXPECT_TRUE(dates.isEmpty());
  }

  // A remembered answer of another month comes at once; after the cache of
  // dates is cleared it is asked for again.
  Agent(2)->SetRecordingDates(QStringLiteral("0101"));
  dm->GetRecordingDates({{2, 201}}, month, 0);
  ASSERT_TRUE(AllIdle());
  ASSERT_EQ(dateRequests(2).size(), 1u);
  dm->GetRecordingDates({{2, 201}}, month, 0);
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(dates, (QList<QString>{QStringLiteral("0101"), QStringLiteral("0101")}));
  }
  EXPECT_EQ(dateRequests(2).size(), 1u);
  dm->ClearRecordingDatesCache();
  dm->GetRecordingDates({{2, 201}}, month, 0);
  ASSERT_TRUE(AllIdle());
  EXPECT_EQ(dateRequests(2).size(), 2u);
}

TEST_F(LogsTest, ThePtzLockResultReachesTheMotorAndTheCaller) {
  QList<QPair<bool, QString> > results;
  std::mutex lock;
  QObject context;
  QObject::connect(
      dm.get(), &IDeviceManager::SetPTZControlLockFinished, &context,
      [&](bool locked, QString message) {
        std::lock_guard<std::mutex> guard(lock);
        results.append({locked, message});
      },
      Qt::DirectConnection);
  // From the agent's thread, as its answer comes.
  std::thread answer([&] {
    emit Agent(1)->SetPTZControlLockFinished(1, 104, true, QStringLiteral("locked by you"), true);
    emit Agent(1)->SetPTZControlLockFinished(1, 999, false, QStringLiteral("no such motor"), false);
  });
  answer.join();
  auto *motor = dynamic_cast<CPTZAgent *>(dm->FindDeviceAgent(1, 104));
  ASSERT_NE(motor, nullptr);
  EXPECT_TRUE(motor->IsLocked());
  EXPECT_TRUE(motor->IsLockOwner());
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(results, (QList<QPair<bool, QString> >{{true, QStringLiteral("locked by you")},
                                                   {false, QStringLiteral("no such motor")}}));
}

// Answers come on several servers' threads while callers ask on theirs.
TEST_F(LogsTest, ConcurrentCallersEachDayClosesOnce) {
  plan.StandIn(1, 9, At(kLogsDay, 8), At(kLogsDay, 12));
  for (int d = 0; d < 8; ++d) {
    const QDate day = kLogsDay.addDays(d);
    Agent(1)->SetRecordings({1, 101}, {Rec(At(day, 1), kHour)});
  }
  LogRecorder recorder(*dm);
  std::vector<std::thread> callers;
  for (int c = 0; c < 2; ++c) {
    callers.emplace_back([&, c] {
      for (int d = c; d < 8; d += 2) {
        const QDate day = kLogsDay.addDays(d);
        dm->GetLogs({{1, 101}, {2, 201}}, Utc(day), Utc(day.addDays(1)));
      }
    });
  }
  for (std::thread &t : callers) t.join();
  ASSERT_TRUE(recorder.WaitForFinishes(16));
  ASSERT_TRUE(AllIdle());
  const std::vector<Finish> finishes = recorder.Finishes();
  EXPECT_EQ(finishes.size(), 16u);
  for (int d = 0; d < 8; ++d) {
    EXPECT_EQ(Count(finishes, DayFinish(1, LogTypeRecording, kLogsDay.addDays(d))), 1u);
    EXPECT_EQ(Count(finishes, DayFinish(2, LogTypeRecording, kLogsDay.addDays(d))), 1u);
  }
}

}  // namespace
