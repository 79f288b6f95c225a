// The site bridge's callback managers and conversions on their own: the
// live event-id switch and the fixed events of the other signals, the
// recording days, logs and finished count, event-search results and the
// local-time conversions.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <string>
#include <vector>

#include "engine/devices/manager/CDeviceManager.h"
#include "engine/sdk/EventCallbackManager.h"
#include "engine/sdk/QueryEventCallbackManager.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/RecordDateCallbackManager.h"
#include "engine/sdk/RecordLogCallbackManager.h"
#include "engine/sdk/SiteConversions.h"

namespace rosdk {
namespace {

// Fixed-width fields let the tests compare a whole time as one string, down to the milliseconds:
// 10 ms prints as .010. The widths are minimums, so snprintf's size limit is what keeps an
// oversized field inside the buffer.
std::string DayTime(const ST_Rp_DataTime &t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return text;
}

// Keeps a null text apart from an empty one, which the expected lines below rely on; building a
// wstring from a null pointer would be undefined.
std::wstring Shown(const wchar_t *text) { return text ? std::wstring(text) : std::wstring(L"(null)"); }

// Each site event as "id central/local description".
struct EventLines {
  static void On(const ST_Rp_Event_Ext *event, void *self) {
    const std::wstring description = Shown(event->description);
    // Copying wide characters into a narrow string keeps one byte of each, so this only suits
    // texts below U+0100: ü (U+00FC) becomes the single byte 0xFC.
    static_cast<EventLines *>(self)->lines.push_back(
        std::to_string(event->eventID) + " " + std::to_string(event->sourceID.centralID) + "/" +
        std::to_string(event->sourceID.localID) + " " + std::string(description.begin(), description.end()));
  }
  std::vector<std::string> lines;
};

// Feeds one engine event per row straight into the manager and compares the full list of lines, so
// an event delivered twice fails as surely as a wrong id.
TEST(SiteEventManager, TheLiveSwitchTranslatesOrDrops) {
  // The range 8001 to 8020 shifts down by 4697 (8001 to 3304, 8020 to 3323), and its neighbours
  // 8000 and 8021 are dropped. 3400 and 3401 swap, while 3600 and 4101 pass unchanged.
  const struct {
    int32_t from, to;  // 0: dropped
  } rows[] = {{8001, 3304}, {8020, 3323}, {8000, 0},    {8021, 0},    {3400, 3401},
              {3401, 3400}, {3600, 3600}, {4101, 4101}, {3001, 0},    {3002, 3101},
              {3006, 3082}, {3105, 3108}, {3200, 3202}, {3902, 3300}, {3903, 3301}};
  EventCallbackManager manager(nullptr);
  EventLines seen;
  // Entries store callbacks of different signatures under one function type, hence the cast. The
  // function must be cast back to its real signature before it is called.
  RoSDKCallbackEntry entry{reinterpret_cast<RoSDKCallbackEntry::Function>(&EventLines::On), &seen};
  manager.AddCallback(&entry);
  for (const auto &row : rows) {
    SCOPED_TRACE(row.from);
    seen.lines.clear();
    SEventInfo info;
    info.eventID = row.from;
    info.serverID = 11;
    info.sourceID = 12;
    info.description = QStringLiteral("Tür");
    manager.EventCallback(info);
    // Dropped means that the callback is not called at all, not that it receives an event with id
    // 0.
    if (row.to == 0) {
      EXPECT_TRUE(seen.lines.empty());
    } else {
      // The hex escape ends before r, which is no hex digit, so the expected text is T, byte 0xFC,
      // r.
      EXPECT_EQ(seen.lines, std::vector<std::string>{std::to_string(row.to) + " 11/12 T\xfcr"});
    }
  }
  EXPECT_TRUE(manager.RemoveCallback(&entry));
}

// Texts and time of an engine event, each callback with its own copies.
TEST(SiteEventManager, AnEventCarriesItsTextsAndTime) {
  // Turns the event's pointers into strings of its own while the callback runs, so the later
  // checks do not depend on how long the event's texts live.
  struct Copy {
    static void On(const ST_Rp_Event_Ext *event, void *self) {
      auto *copy = static_cast<Copy *>(self);
      copy->time = DayTime(event->occurTime);
      copy->texts = Shown(event->auxiliaryCode) + L"|" + Shown(event->description) + L"|" + Shown(event->sourceName);
    }
    std::string time;
    std::wstring texts;
  } first, second;
  EventCallbackManager manager(nullptr);
  // The middle entry has no function. The manager has to get past it and still reach the third
  // entry, and likewise has to bear the null entry added below.
  RoSDKCallbackEntry entries[] = {{reinterpret_cast<RoSDKCallbackEntry::Function>(&Copy::On), &first},
                                  {nullptr, nullptr},
                                  {reinterpret_cast<RoSDKCallbackEntry::Function>(&Copy::On), &second}};
  for (RoSDKCallbackEntry &entry : entries) manager.AddCallback(&entry);
  manager.AddCallback(nullptr);
  SEventInfo info;
  info.eventID = 3600;
  info.auxiliaryCode = QStringLiteral("aux");
  info.sourceName = QStringLiteral("Lobby");
  info.occurTime = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);
  manager.EventCallback(info);
  for (const Copy *copy : {&first, &second}) {
    EXPECT_EQ(copy->time, "2024-05-06 07:08:09.010");
    // The description was never set and arrives as an empty text between the bars, not as
    // "(null)".
    EXPECT_EQ(copy->texts, L"aux||Lobby");
  }
  EXPECT_FALSE(manager.RemoveCallback(nullptr));
  // Holds the same null contents as the second entry above but was never added itself, so removing
  // it must fail.
  RoSDKCallbackEntry stranger{};
  EXPECT_FALSE(manager.RemoveCallback(&stranger));
}

// The other five signals give fixed ids.
TEST(SiteEventManager, SignalsBecomeFixedEvents) {
  EventCallbackManager manager(nullptr);
  EventLines seen;
  RoSDKCallbackEntry entry{reinterpret_cast<RoSDKCallbackEntry::Function>(&EventLines::On), &seen};
  manager.AddCallback(&entry);
  // A setting number of 4000 stays 4000, while 7 becomes 4007. The first argument does not show in
  // the source, which is 0/0 for both.
  manager.ServerSettingUpdateCallback(1, 4000);
  manager.ServerSettingUpdateCallback(1, 7);
  manager.StartRecordingCallback(11, 12, true);
  manager.StartRecordingCallback(11, 12, false);
  manager.StartManualRecordingCallback(11, 13, true);
  manager.StartManualRecordingCallback(11, 13, false);
  // Of these signals only the lock change carries a text. The unlock's empty QString arrives as an
  // empty text, hence the trailing space in its expected line, where the other signals give a null
  // description.
  manager.UpdatePTZControlLockCallback(11, 14, true, QStringLiteral("held by guard"));
  manager.UpdatePTZControlLockCallback(11, 14, false, QString());
  // A connection change names the server as the central id and leaves the local id 0.
  manager.ServerConnectionChangedCallback(21, IServerAgent::ConnectStatus_Disconnected);
  manager.ServerConnectionChangedCallback(21, IServerAgent::ConnectStatus_Connected);
  EXPECT_EQ(seen.lines,
            (std::vector<std::string>{"4000 0/0 (null)", "4007 0/0 (null)", "3212 11/12 (null)", "3213 11/12 (null)",
                                      "3223 11/13 (null)", "3224 11/13 (null)", "3804 11/14 held by guard",
                                      "3805 11/14 ", "3112 21/0 (null)", "3113 21/0 (null)"}));
  // Removed, the entry hears nothing more.
  EXPECT_TRUE(manager.RemoveCallback(&entry));
  manager.StartRecordingCallback(11, 12, true);
  EXPECT_EQ(seen.lines.size(), 10u);
}

struct Days {
  static void On(int32_t count, const ST_Rp_DataTime *days, void *self) {
    auto *reports = static_cast<std::vector<std::vector<std::string>> *>(self);
    // Adds a list for each call, even one with no days, so an empty report can be told from no
    // report.
    reports->emplace_back();
    for (int32_t i = 0; i < count; ++i) reports->back().push_back(DayTime(days[i]));
  }
};

// Character i of the text stands for the given date plus i days, and 1 marks a day with
// recordings. "0110" from 27 February 2015 gives 28 February and 1 March. The same answer again
// reports no days, but the callback is still called. "11x" from 1 March adds only 2 March, as 1
// March is already known and x marks nothing.
TEST(SiteRecordDates, EachDayIsReportedOnce) {
  RecordDateCallbackManager manager(nullptr);
  std::vector<std::vector<std::string>> reports;
  EXPECT_FALSE(manager.AddCallback(nullptr));
  ASSERT_TRUE(manager.AddCallback(RoSDKCallbackEntry::Make(&Days::On, &reports)));
  manager.OnRecordingDatesArrival(1, 2, QDate(2015, 2, 27), QStringLiteral("0110"));
  manager.OnRecordingDatesArrival(1, 2, QDate(2015, 2, 27), QStringLiteral("0110"));
  manager.OnRecordingDatesArrival(1, 2, QDate(2015, 3, 1), QStringLiteral("11x"));
  EXPECT_EQ(reports, (std::vector<std::vector<std::string>>{
                         {"2015-02-28 00:00:00.000", "2015-03-01 00:00:00.000"}, {}, {"2015-03-02 00:00:00.000"}}));
  // The manager frees the entry it still holds.
}

// This process's local time zone for the length of a test.
class LocalZone {
 public:
  explicit LocalZone(const char *zone) {
    // The old value is copied at once because setenv may invalidate the pointer from getenv. The
    // flag tells an unset variable from an empty one, so the destructor can restore either.
    if (const char *old = std::getenv("TZ")) saved_ = old, hadOne_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Runs even when an assertion leaves the test early, so the zone cannot leak into later tests.
  // TZ belongs to the whole process, and tzset makes the C library read it again.
  ~LocalZone() {
    if (hadOne_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool hadOne_ = false;
};

int64_t Ticks(const ST_Rp_DataTime &time) {
  int64_t ticks = 0;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value; a failed conversion is recorded and the test goes on.
  EXPECT_TRUE(DataTimeToTicks(time, &ticks));
  return ticks;
}

struct Logs {
  static void On(int32_t kind, int32_t count, const ST_Rp_RecordLogExt *records, void *self) {
    auto *lines = static_cast<std::vector<std::string> *>(self);
    std::string line = std::to_string(kind);
    // A failure's count: no logs will come from the sources it was for.
    if (count < 0) line += " " + std::to_string(count);
    // Does not run for a negative count, so the records are not touched on a failure.
    for (int32_t i = 0; i < count; ++i)
      line += " " + std::to_string(records[i].ID.centralID) + "/" + std::to_string(records[i].ID.localID) + " " +
              DayTime(records[i].startTime) + " - " + DayTime(records[i].endTime);
    lines->push_back(line);
  }
};

TEST(SiteRecordLogs, LogsArriveInLocalTime) {
  // POSIX zone texts count westwards, so CST-8 lies eight hours east of UTC: the log's 10:00 start
  // is expected as 18:00, and its end 15 minutes later as 18:15.
  LocalZone zone("CST-8");
  RecordLogCallbackManager manager(nullptr);
  std::vector<std::string> lines;
  ASSERT_TRUE(manager.AddCallback(RoSDKCallbackEntry::Make(&Logs::On, &lines)));
  RecordingLogItem item;
  item.startTime = Ticks({2024, 5, 6, 10, 0, 0, 0});
  // A tick is 100 ns, so 15 minutes are 9,000,000,000 ticks. That overflows 32 bits, hence the
  // 64-bit first factor.
  item.duration = int64_t{15} * 60 * 10000000;
  QList<RecordingLogItem> logs{item};
  manager.OnRecordingLogArrival(3, 4, QDate(2024, 5, 6), logs);
  QList<RecordingLogItem> none;
  // A day without logs is still reported, as kind 0 with count 0.
  manager.OnRecordingLogArrival(3, 4, QDate(2024, 5, 7), none);
  // The callback has no parameter for the error 7; a failure shows only as kind 2 with count -1.
  manager.OnGetLogFailed({4}, QDate(2024, 5, 6), 7);
  EXPECT_EQ(lines, (std::vector<std::string>{"0 3/4 2024-05-06 18:00:00.000 - 2024-05-06 18:15:00.000", "0", "2 -1"}));
}

// Every log signal of a site's device manager reaches the callbacks:
// recording logs as kind 0 (event logs are not the interface's), the
// successes of fetches and of refreshes as 1, their failures as 2.
TEST(SiteRecordLogs, EveryLogSignalOfTheDeviceManagerReachesTheCallbacks) {
  LocalZone zone("CST-8");
  CDeviceManager model;
  // Given a real device manager, the callback manager connects itself to its signals. Declared
  // after the model, it is destroyed first, while the sender still exists.
  RecordLogCallbackManager manager(&model);
  std::vector<std::string> lines;
  ASSERT_TRUE(manager.AddCallback(RoSDKCallbackEntry::Make(&Logs::On, &lines)));
  RecordingLogItem item;
  item.startTime = Ticks({2024, 5, 6, 10, 0, 0, 0});
  item.duration = int64_t{15} * 60 * 10000000;
  QList<RecordingLogItem> recordings{item};
  QList<EventLogItem> events{EventLogItem()};
  const QDate day(2024, 5, 6);
  const std::string logged = "0 3/4 2024-05-06 18:00:00.000 - 2024-05-06 18:15:00.000";
  using Both =
      void (IDeviceManager::*)(qulonglong, qulonglong, QDate, QList<RecordingLogItem> &, QList<EventLogItem> &);
  using Recording = void (IDeviceManager::*)(qulonglong, qulonglong, QDate, QList<RecordingLogItem> &);
  using Events = void (IDeviceManager::*)(qulonglong, qulonglong, QDate, QList<EventLogItem> &);
  // LogArrival has three overloads, so the casts to member pointers pick which one is emitted.
  // Each row lists every line its signal may cause; an empty list means the callback stays silent.
  const struct {
    const char *name;
    std::function<void()> emitted;
    std::vector<std::string> told;
  } rows[] = {
      {"both logs",
       [&] { emit(model.*static_cast<Both>(&IDeviceManager::LogArrival))(3, 4, day, recordings, events); },
       {logged}},
      {"recording logs",
       [&] { emit(model.*static_cast<Recording>(&IDeviceManager::LogArrival))(3, 4, day, recordings); },
       {logged}},
      {"event logs", [&] { emit(model.*static_cast<Events>(&IDeviceManager::LogArrival))(3, 4, day, events); }, {}},
      {"log update", [&] { emit model.LogUpdate(3, 4, recordings, events); }, {logged}},
      {"fetch succeeded", [&] { emit model.GetLogSucceeded(); }, {"1"}},
      {"fetch failed", [&] { emit model.GetLogFailed({4}, day, 7, 0); }, {"2 -1"}},
      {"refresh succeeded", [&] { emit model.UpdateLogSucceeded(); }, {"1"}},
      {"refresh failed", [&] { emit model.UpdateLogFailed({4}, 7); }, {"2 -1"}},
      {"fetch finished", [&] { emit model.GetLogFinished(3, LogTypeRecording, 0, 0); }, {}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    lines.clear();
    row.emitted();
    // Compared right after the emit with no event loop running, so the connections must call the
    // manager directly on this thread.
    EXPECT_EQ(lines, row.told);
  }
  // Only the last row may raise the count. Exactly 1 shows that the finish signal is connected
  // once and that the success and failure signals are not counted.
  EXPECT_TRUE(manager.GetLogFinishedCountIs(1));
}

TEST(SiteRecordLogs, TheFinishedCountCountsRecordingFetchesSinceTheLastCallback) {
  RecordLogCallbackManager manager(nullptr);
  std::vector<std::string> lines;
  EXPECT_TRUE(manager.GetLogFinishedCountIs(0));
  // Neither type 0 nor an event log counts as a finished recording fetch, so the count stays 0.
  manager.OnGetLogFinished(1, static_cast<LogType>(0), 0, 0);
  manager.OnGetLogFinished(1, LogTypeEvent, 0, 0);
  EXPECT_TRUE(manager.GetLogFinishedCountIs(0));
  for (int i = 0; i < 3; ++i) manager.OnGetLogFinished(1, LogTypeRecording, 0, 0);
  EXPECT_TRUE(manager.GetLogFinishedCountIs(3));
  RoSDKCallbackEntry *entry = RoSDKCallbackEntry::Make(&Logs::On, &lines);
  ASSERT_TRUE(manager.AddCallback(entry));
  // Adding a callback starts the count again from 0, so a fetch must be begun after its callback
  // is added for the count to cover it.
  EXPECT_FALSE(manager.GetLogFinishedCountIs(3));
  EXPECT_TRUE(manager.GetLogFinishedCountIs(0));
  // A removed entry is the remover's again.
  EXPECT_TRUE(manager.RemoveCallback(entry));
  EXPECT_FALSE(manager.RemoveCallback(entry));
  // Correct only because the removal succeeded: the manager frees entries it still holds, and
  // deleting one of those would free it twice.
  delete entry;
}

TEST(SiteEventSearch, SearchResultsUseTheSearchTable) {
  // With local time equal to UTC, the expected times do not depend on the machine's zone.
  LocalZone zone("UTC0");
  QueryEventCallbackManager manager(nullptr);
  struct Found {
    static void On(int32_t count, const ST_Rp_Event_Ext *events, void *self) {
      auto *lines = static_cast<std::vector<std::string> *>(self);
      std::string line = std::to_string(count);
      for (int32_t i = 0; i < count; ++i) {
        const std::wstring name = Shown(events[i].sourceName);
        line += " " + std::to_string(events[i].eventID) + "@" + DayTime(events[i].occurTime) + " " +
                std::to_string(events[i].sourceID.centralID) + "/" + std::to_string(events[i].sourceID.localID) + " " +
                std::string(name.begin(), name.end());
      }
      lines->push_back(line);
    }
  };
  std::vector<std::string> lines;
  ASSERT_TRUE(manager.AddCallback(RoSDKCallbackEntry::Make(&Found::On, &lines)));
  EventItem known;
  known.eventId = 8001;
  known.time = Ticks({2024, 5, 6, 10, 0, 0, 0});
  known.serverId = 5;
  known.sourceId = 6;
  known.sourceName = QStringLiteral("Gate");
  EventItem unknown = known;
  unknown.eventId = 1;
  // The unknown event comes first to show that skipping it does not stop the known one behind it.
  // The reported count is that of the events kept, 1 of 2. The search table turns 8001 into 3305,
  // where the live switch gives 3304.
  QList<EventItem> items{unknown, known};
  manager.OnQueryEventArrival(&items, 50);
  QList<EventItem> onlyUnknown{unknown};
  // A list whose events are all unknown still calls the callback with count 0, while the null list
  // below makes no call, so only two lines are expected.
  manager.OnEventArrival(&onlyUnknown, 100);
  manager.OnQueryEventArrival(nullptr, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"1 3305@2024-05-06 10:00:00.000 5/6 Gate", "0"}));
}

TEST(SiteConversionsTest, LocalTimesRoundTrip) {
  LocalZone zone("CST-8");
  // The second time is 1999-12-31 16:00:00.001 in UTC, so the round trip crosses a year boundary
  // both ways; the 1 and 999 ms show that milliseconds survive.
  for (const ST_Rp_DataTime local : {ST_Rp_DataTime{2024, 5, 6, 18, 0, 0, 0}, ST_Rp_DataTime{2000, 1, 1, 0, 0, 0, 1},
                                     ST_Rp_DataTime{1999, 12, 31, 23, 59, 59, 999}}) {
    SCOPED_TRACE(DayTime(local));
    const time64_t ticks = LocalDataTimeToTime64(local);
    EXPECT_EQ(DayTime(Time64ToLocalDataTime(ticks)), DayTime(local));
  }
  // A round trip would also pass if both directions used the same wrong offset, so this checks one
  // direction alone: 18:00 local is 10:00 UTC.
  EXPECT_EQ(DayTime(TicksToDataTime(LocalDataTimeToTime64({2024, 5, 6, 18, 0, 0, 0}))), "2024-05-06 10:00:00.000");
  // A time that does not exist, here month 13, gives 0 ticks.
  EXPECT_EQ(LocalDataTimeToTime64({2024, 13, 1, 0, 0, 0, 0}), 0);
  // U+1F600 takes two UTF-16 units in a QString but a single 32-bit wchar_t on Linux, so the
  // conversions must join and split the pair rather than copy unit by unit.
  EXPECT_EQ(QStringToWString(QStringLiteral("Tür \U0001F600")), L"Tür \U0001F600");
  EXPECT_EQ(WStringToQString(L"Tür \U0001F600"), QStringLiteral("Tür \U0001F600"));
}

}  // namespace
}  // namespace rosdk
