/*
 * Drives the client through login, camera lists, day logs, record logs and system logs, mostly
 * against a FakeRecorder, and checks both the results and the requests the recorder received. The
 * cameras and channel flags from the login decide which channels of the later logs are used and
 * which camera an entry is given. Day logs hold moments that the client turns into ranges, whereas
 * record logs hold finished start and end pairs. Lists from the log calls are released with the
 * matching Free function. Several tests announce far more data than they send, and reading must
 * end with the data.
 */
#include <gtest/gtest.h>

#include "peers/FakeRecorder.h"
#include "engine/textprotocols/DateTime.h"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

using Peers::FakeRecorder;

RoServerInfoW MakeRoppInfo(uint16_t port) {
  RoServerInfoW info;
  info.SetHost(L"127.0.0.1");
  info.SetPort(port);
  info.SetUserName(L"admin");
  info.SetPassword(L"secret");
  return info;
}

int64_t RoppTicks(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return CDateTime(year, month, day, hour, minute, second, 0).GetTicks();
}

// Takes the date as given, so that a test can ask for 30 February.
ST_Rp_DataTime RoppDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  ST_Rp_DataTime t;
  t.year = static_cast<uint16_t>(year);
  t.month = static_cast<uint16_t>(month);
  t.day = static_cast<uint16_t>(day);
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  t.second = static_cast<uint16_t>(second);
  return t;
}

std::string Text(const ST_Rp_DataTime& t) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buffer;
}

std::vector<Peers::RecorderRequest> RoppCommands(FakeRecorder& fake, const std::string& command) {
  std::vector<Peers::RecorderRequest> out;
  for (const auto& r : fake.requests())
    if (r.command == command) out.push_back(r);
  return out;
}

// Two cameras on the channels 1 and 3 of a four-channel recorder.
FakeRecorder::Config TwoCamerasOnChannelsOneAndThree() {
  FakeRecorder::Config config;
  config.cameraNames = {"Gate", "Dock"};
  config.roppChannelNumbers = {1, 3};
  return config;
}

// An entry marks a moment and has no end; the client derives the end from the entries that follow.
FakeRecorder::RoppDayEntry Entry(int64_t ticks, uint32_t type) {
  FakeRecorder::RoppDayEntry e;
  e.ticks = ticks;
  e.type = type;
  return e;
}

}  // namespace

TEST(RoppClient, CameraListsFromTheLoginTexts) {
  // Channels set the length of the list. A ::: keeps the place of an empty name, and names or
  // numbers that run out become empty or 0, as does the number x. Channel 99 keeps its camera but
  // gets no flag, since flags stop at 95.
  struct Row {
    const char* name;
    const char* channels;
    const char* names;
    const char* ids;
    std::vector<std::wstring> expectNames;
    std::vector<int> expectLocalIds;
    std::vector<int> expectFlags;
  } rows[] = {
      {"empty name token", "1,3,4", "A,:::,C", "7,8,9", {L"A", L"", L"C"}, {7, 8, 9}, {1, 3, 4}},
      {"short name list", "0,2,5", "A", "4", {L"A", L"", L""}, {4, 0, 0}, {0, 2, 5}},
      {"channel out of range", "2,99", "A,B", "x,5", {L"A", L"B"}, {0, 5}, {2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CROPPClient client(MakeRoppInfo(1));
    client.ParseCameraLists(row.channels, row.names, row.ids);
    const auto& cameras = client.GetCameras();
    ASSERT_EQ(cameras.size(), row.expectNames.size());
    for (size_t i = 0; i < cameras.size(); ++i) {
      EXPECT_EQ(cameras[i].name, row.expectNames[i]);
      EXPECT_EQ(cameras[i].ID.centralID, static_cast<int>(i));
      EXPECT_EQ(cameras[i].ID.localID, row.expectLocalIds[i]);
    }
    int flagged = 0;
    for (int c = 0; c < 96; ++c) flagged += client.Info().GetChannelFlag(c) ? 1 : 0;
    EXPECT_EQ(flagged, static_cast<int>(row.expectFlags.size()));
    for (int c : row.expectFlags) EXPECT_TRUE(client.Info().GetChannelFlag(c)) << c;
  }
}

TEST(RoppClient, LoginFillsTheCameraListAndGetCameraListAnswersNineWithoutSession) {
  FakeRecorder fake(TwoCamerasOnChannelsOneAndThree());
  ASSERT_TRUE(fake.start());
  CROPPClient client(MakeRoppInfo(fake.port()));
  ASSERT_EQ(client.Login(), kRpOk);
  ST_Rp_DeviceList list;
  EXPECT_EQ(client.GetCameraList(&list), kRpOk);
  ASSERT_EQ(list.PhysicalGroup.size(), 1u);
  EXPECT_TRUE(list.LogicalGroup.empty());
  ASSERT_EQ(list.PhysicalGroup[0].cameras.size(), 2u);
  EXPECT_EQ(list.PhysicalGroup[0].cameras[1].name, L"Dock");
  EXPECT_EQ(list.PhysicalGroup[0].cameras[1].ID.localID, 2);
  EXPECT_TRUE(client.Info().GetChannelFlag(3));

  // Clearing the number makes the client logged out. The call reports that, yet still fills the
  // list from the cameras kept from the login.
  client.Info().SetSessionNo(0);
  ST_Rp_DeviceList again;
  EXPECT_EQ(client.GetCameraList(&again), kRpNotLoggedIn);
  ASSERT_EQ(again.PhysicalGroup.size(), 1u);
  EXPECT_EQ(again.PhysicalGroup[0].cameras.size(), 2u);

  client.SetSelectTimeSeq(5, 10, 20, 1);
  // 96 and -1 lie outside the channels 0 to 95 and must not write beside the table; channel 95
  // stays at 0.
  client.SetSelectTimeSeq(96, 1, 2, 3);
  client.SetSelectTimeSeq(-1, 1, 2, 3);
  EXPECT_EQ(client.GetSelectTimeLast(5), 20u);
  EXPECT_EQ(client.GetSelectTimeEnabled(95), 0u);
}

TEST(RoppClient, CompactRecorderListsItsCamerasWithGetCamInfo) {
  // The id list is used when the reply has version 2 and says that it is included; the second row
  // sends the body yet its numbers are not used, so localID stays 0.
  struct Row {
    const char* name;
    std::string headers;
    bool idBody;
    std::vector<int> localIds;
  } rows[] = {
      {"version 2 with ids", "ROPP-Version: 2.0\r\nInclude-Camera-ID: 1\r\n", true, {11, 12}},
      {"version 2, ids not included", "ROPP-Version: 2.0\r\nInclude-Camera-ID: 0\r\n", true, {0, 0}},
      {"version 1 reads no id body", "ROPP-Version: 1.0\r\n", false, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeRecorder::Config config;
    config.roppServerType = "Tavrin";
    config.cameraNames = {"North", "South"};
    config.camInfoHeaders = row.headers;
    if (row.idBody) config.camInfoIdBody = FakeRecorder::buildTextList({"11", "12"}, false);
    FakeRecorder fake(config);
    ASSERT_TRUE(fake.start());
    CROPPClient client(MakeRoppInfo(fake.port()));
    ASSERT_EQ(client.Login(), kRpOk);
    // This server type makes Login ask for the cameras with GETCAMINFO itself, which is why one
    // request is found below without a further call.
    EXPECT_EQ(client.GetServerKind(), kServerKindCompact);
    ASSERT_EQ(client.GetCameras().size(), 2u);
    EXPECT_EQ(client.GetCameras()[0].name, L"North");
    EXPECT_EQ(client.GetCameras()[1].ID.centralID, 1);
    EXPECT_EQ(client.GetCameras()[0].ID.localID, row.localIds[0]);
    EXPECT_EQ(client.GetCameras()[1].ID.localID, row.localIds[1]);
    EXPECT_TRUE(client.Info().GetChannelFlag(0));
    EXPECT_TRUE(client.Info().GetChannelFlag(1));
    auto requests = RoppCommands(fake, "GETCAMINFO");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("Support-Channel-Count"), "96");
    EXPECT_EQ(requests[0].value("User-Session-No"), "4242");
  }
}

TEST(RoppClient, CamInfoCountBeyondTheBodyIsRefusedAndTheLoginStands) {
  FakeRecorder::Config config;
  config.roppServerType = "Tavrin";
  // The first four bytes, lowest first, announce 0x7FFFFFFF entries in a body of nine bytes. The
  // camera list stays empty, but this does not undo the login.
  config.camInfoBody = {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 'A'};
  FakeRecorder fake(config);
  ASSERT_TRUE(fake.start());
  CROPPClient client(MakeRoppInfo(fake.port()));
  EXPECT_EQ(client.Login(), kRpOk);
  EXPECT_TRUE(client.GetCameras().empty());
}

TEST(RoppClient, SystemLogRecordsCarryTheClientsAddress) {
  struct Row {
    const char* name;
    const char* record;
    const char* expected;
  } rows[] = {
      {"plain ten fields", "1,user,3,4,5,4[abc],7,8,9,10", "1,user(10.0.0.9),3,4,5,14[\\\\10.0.0.9;abc],7,8,9,10"},
      // The comma inside the brackets separates nothing, yet field six ends at it.
      {"bracket comma in field six", "1,user,3,4,5,5[a,b],7", "1,user(10.0.0.9),3,4,5,11[\\\\10.0.0.9;],b],7"},
      {"brackets in field three", "1,user,[x,y],4,5,6,7[q],8", "1,user,[x(10.0.0.9),y],4,5,6,7[q],8"},
      {"one field", "lonely", "lonely"},
      {"three fields", "a,b,c", "a,b(10.0.0.9),c"},
      {"field six repeated", "1,2,3,4,5,1[z],1[z]", "1,2(10.0.0.9),3,4,5,12[\\\\10.0.0.9;z],12[\\\\10.0.0.9;z]"},
  };
  for (const Row& row : rows) EXPECT_EQ(RewriteSystemLogRecord(row.record, "10.0.0.9"), row.expected) << row.name;

  FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  CROPPClient client(MakeRoppInfo(fake.port()));
  EXPECT_FALSE(client.AddSystemLog(3, {"a,b,c"}));  // not logged in: nothing sent
  ASSERT_EQ(client.Login(), kRpOk);
  EXPECT_TRUE(client.AddSystemLog(3, {"1,user,3,4,5,4[abc],7,8,9,10", "x,y"}));
  // A line break in a record would start a header of its own, so the whole call is refused; the
  // single request counted below shows that nothing was sent.
  EXPECT_FALSE(client.AddSystemLog(3, {"bad\r\nInjected: 1"}));
  auto logs = RoppCommands(fake, "ADDSYSTEMLOG");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].value("LogType"), "3");
  EXPECT_EQ(logs[0].value("LogCount"), "2");
  EXPECT_EQ(logs[0].value("LogInfo0000"), "1,user(127.0.0.1),3,4,5,15[\\\\127.0.0.1;abc],7,8,9,10");
  EXPECT_EQ(logs[0].value("LogInfo0001"), "x,y");  // one separator: no place to mark
  fake.config().addSystemLogStatus = 500;
  EXPECT_FALSE(client.AddSystemLog(1, {"a,b"}));
}

TEST(RoppClient, RecordDaysBecomeRangesOfTheFlaggedChannels) {
  FakeRecorder::Config config = TwoCamerasOnChannelsOneAndThree();
  // Another day stands first in the body, so the client has to step over it to reach the one asked
  // for.
  FakeRecorder::RoppDay other;
  other.dayTicks = RoppTicks(2026, 3, 9);
  other.channels.resize(4, std::vector<std::vector<FakeRecorder::RoppDayEntry>>(1));
  other.channels[1][0] = {Entry(RoppTicks(2026, 3, 9, 5), 1)};
  FakeRecorder::RoppDay day;
  day.dayTicks = RoppTicks(2026, 3, 10);
  day.channels.resize(4, std::vector<std::vector<FakeRecorder::RoppDayEntry>>(1));
  day.channels[0][0] = {Entry(RoppTicks(2026, 3, 10, 1), 1)};  // channel without a camera
  // The entry of type 1 at 08:00 runs past both entries of type 0 and ends at 10:00, the next with
  // a type other than 0. That entry of type 2 ends a range but starts none, and type 3 on channel
  // 3 starts none either. The last entry, at 20:00, has nothing after it.
  day.channels[1][0] = {Entry(RoppTicks(2026, 3, 10, 8), 1), Entry(RoppTicks(2026, 3, 10, 9), 0),
                        Entry(RoppTicks(2026, 3, 10, 9, 30), 0), Entry(RoppTicks(2026, 3, 10, 10), 2),
                        Entry(RoppTicks(2026, 3, 10, 20), 5)};
  day.channels[3][0] = {Entry(RoppTicks(2026, 3, 10, 1), 3), Entry(RoppTicks(2026, 3, 10, 2), 4),
                        Entry(RoppTicks(2026, 3, 10, 3), 0), Entry(RoppTicks(2026, 3, 10, 4), 0)};
  config.dayLogsBody = FakeRecorder::buildDayLogs({other, day}, 4, 1);
  FakeRecorder fake(config);
  ASSERT_TRUE(fake.start());
  CROPPClient client(MakeRoppInfo(fake.port()));

  ST_Rp_ScheduleLogListList out;
  EXPECT_EQ(client.GetRecordDays(RoppDate(2026, 3, 10), &out), kRpNotLoggedIn);
  ASSERT_EQ(client.Login(), kRpOk);
  ASSERT_EQ(client.GetRecordDays(RoppDate(2026, 3, 10), &out), kRpOk);
  EXPECT_EQ(client.GetChannelCount(), 4u);
  ASSERT_EQ(out.size, 1);
  const ST_Rp_ScheduleLogList& list = out.logListList[0];
  ASSERT_EQ(list.count, 3);
  // centralID counts cameras, not channels: channel 1 belongs to the first camera. Channel 0 has
  // recordings but no camera, so it is missing here.
  EXPECT_EQ(list.items[0].ID.centralID, 0);
  EXPECT_EQ(Text(list.items[0].start), "2026-03-10 08:00:00");
  EXPECT_EQ(Text(list.items[0].end), "2026-03-10 10:00:00");
  EXPECT_EQ(list.items[0].type, 1);
  EXPECT_EQ(Text(list.items[1].start), "2026-03-10 20:00:00");
  EXPECT_EQ(Text(list.items[1].end), "2026-03-11 00:00:00");  // last range runs to midnight
  EXPECT_EQ(list.items[1].type, 5);
  EXPECT_EQ(list.items[2].ID.centralID, 1);  // channel 3 is the second camera
  EXPECT_EQ(list.items[2].ID.localID, 2);
  EXPECT_EQ(Text(list.items[2].start), "2026-03-10 02:00:00");
  EXPECT_EQ(Text(list.items[2].end), "2026-03-10 04:00:00");  // every later entry has type 0
  // The arrays belong to the caller; freeing them also clears size and pointer, so the same
  // variable can go into the next call.
  EXPECT_EQ(FreeRecordLogBuffers(&out), 0);
  EXPECT_EQ(out.size, 0);
  EXPECT_EQ(out.logListList, nullptr);

  EXPECT_EQ(client.GetRecordDays(RoppDate(2026, 3, 12), &out), kRpOk);  // a day without recordings
  EXPECT_EQ(out.size, 0);
  // 30 February is refused with an error, while a valid day without recordings is a success with
  // no lists.
  EXPECT_EQ(client.GetRecordDays(RoppDate(2026, 2, 30), &out), kRpInvalidDate);
  EXPECT_EQ(out.size, 0);
  auto requests = RoppCommands(fake, "GETDAYLOGS");
  // The three calls after the login each sent a request, the one with the impossible date
  // included; the call before the login sent none.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].value("Support-Record2"), "1");
  EXPECT_EQ(requests[0].value("Support-Channel-Count"), "96");
}

TEST(RoppClient, SupportRecord2GivesTwoKindsPerChannel) {
  FakeRecorder::Config config = TwoCamerasOnChannelsOneAndThree();
  FakeRecorder::RoppDay day;
  day.dayTicks = RoppTicks(2026, 3, 10);
  // The outer index is the channel, the inner one the kind; the result holds one list for each
  // kind.
  day.channels.resize(2, std::vector<std::vector<FakeRecorder::RoppDayEntry>>(2));
  day.channels[1][0] = {Entry(RoppTicks(2026, 3, 10, 8), 1), Entry(RoppTicks(2026, 3, 10, 9), 6)};
  day.channels[1][1] = {Entry(RoppTicks(2026, 3, 10, 12), 7)};
  config.dayLogsBody = FakeRecorder::buildDayLogs({day}, 2, 2);
  config.dayLogsChannelCount = 2;
  config.dayLogsRecord2 = true;
  FakeRecorder fake(config);
  ASSERT_TRUE(fake.start());
  CROPPClient client(MakeRoppInfo(fake.port()));
  ASSERT_EQ(client.Login(), kRpOk);
  ST_Rp_ScheduleLogListList out;
  ASSERT_EQ(client.GetRecordDays(RoppDate(2026, 3, 10), &out), kRpOk);
  ASSERT_EQ(out.size, 2);
  ASSERT_EQ(out.logListList[0].count, 1);
  EXPECT_EQ(Text(out.logListList[0].items[0].end), "2026-03-10 09:00:00");
  ASSERT_EQ(out.logListList[1].count, 1);
  EXPECT_EQ(out.logListList[1].items[0].type, 7);
  FreeRecordLogBuffers(&out);
}

TEST(RoppClient, DayLogRefusalsAndFailures) {
  // 601 and 613 count as a refused login, 650 and 404 as a plain refusal. A 200 with no body is
  // reported as a lost connection although the session number is kept.
  struct Row {
    const char* name;
    int status;
    int expected;
    bool sessionKept;
  } rows[] = {
      {"613 is a refusal", 613, kRpLoginRefused, true},  {"601 is a refusal", 601, kRpLoginRefused, true},
      {"other status above 600", 650, kRpRefused, true}, {"404", 404, kRpRefused, true},
      {"200 without body", 200, kRpNoConnection, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeRecorder::Config config = TwoCamerasOnChannelsOneAndThree();
    config.dayLogsStatus = row.status;
    FakeRecorder fake(config);
    ASSERT_TRUE(fake.start());
    CROPPClient client(MakeRoppInfo(fake.port()));
    ASSERT_EQ(client.Login(), kRpOk);
    ST_Rp_ScheduleLogListList days;
    EXPECT_EQ(client.GetRecordDays(RoppDate(2026, 3, 10), &days), row.expected);
    EXPECT_EQ(days.size, 0);
    ST_Rp_RecordLogListExt logs;
    // Only the day log status was changed, yet this call fails alike, because it depends on the
    // day logs reply as well.
    EXPECT_EQ(client.GetDayRecordLogs(RoppDate(2026, 3, 10), &logs), row.expected);
    EXPECT_EQ(logs.count, 0);
    EXPECT_EQ(client.Info().GetSessionNo() != 0, row.sessionKept);
  }
}

TEST(RoppClient, SilentRecorderFailsWithinTheBoundAndClearsTheSession) {
  TextProtocols::Settings saved = TextProtocols::settings();
  TextProtocols::settings().roppReplyWaitMs = 200;
  FakeRecorder fake(TwoCamerasOnChannelsOneAndThree());
  ASSERT_TRUE(fake.start());
  // Returning false leaves a command to the recorder's normal answer, so the login works and just
  // GETDAYLOGS meets silence.
  fake.setHandler([](const Peers::RecorderRequest& request, Peers::RecorderReply* reply) {
    if (request.command != "GETDAYLOGS") return false;
    reply->close = false;  // answer nothing, keep the connection
    return true;
  });
  CROPPClient client(MakeRoppInfo(fake.port()));
  ASSERT_EQ(client.Login(), kRpOk);
  ST_Rp_ScheduleLogListList days;
  EXPECT_EQ(client.GetRecordDays(RoppDate(2026, 3, 10), &days), kRpNoConnection);
  // The timeout gives up the session, so the next call reports a missing login instead of waiting
  // again.
  EXPECT_EQ(client.Info().GetSessionNo(), 0u);
  EXPECT_EQ(client.GetRecordDays(RoppDate(2026, 3, 10), &days), kRpNotLoggedIn);
  TextProtocols::settings() = saved;
}

TEST(RoppClient, RecordLogsOfEveryKindAndTheNotFoundReply) {
  FakeRecorder::Config config = TwoCamerasOnChannelsOneAndThree();
  config.dayLogsBody = FakeRecorder::buildDayLogs({}, 4, 1);
  std::vector<std::vector<std::vector<FakeRecorder::RoppRecord>>> channels(
      4, std::vector<std::vector<FakeRecorder::RoppRecord>>(2));
  channels[0][0] = {{RoppTicks(2026, 3, 10, 1), RoppTicks(2026, 3, 10, 2)}};  // no camera
  channels[1][0] = {{RoppTicks(2026, 3, 10, 8), RoppTicks(2026, 3, 10, 9)},
                    {RoppTicks(2026, 3, 10, 9), RoppTicks(2026, 3, 10, 10)}};
  channels[3][0] = {{RoppTicks(2026, 3, 10, 11), RoppTicks(2026, 3, 10, 12, 15)}};
  channels[3][1] = {{RoppTicks(2026, 3, 10, 13), RoppTicks(2026, 3, 10, 14)}};
  config.recLogBody = FakeRecorder::buildRecordLogs(channels, 4, 2);
  config.recLogRecord2 = true;
  FakeRecorder fake(config);
  ASSERT_TRUE(fake.start());
  CROPPClient client(MakeRoppInfo(fake.port()));
  ASSERT_EQ(client.Login(), kRpOk);

  ST_Rp_RecordLogListListExt all;
  ASSERT_EQ(client.GetDayRecordLogsExt(RoppDate(2026, 3, 10), &all), kRpOk);
  // One list for each kind, ordered by channel: two records of channel 1 and one of channel 3 in
  // the first list, one of channel 3 in the second. The record of channel 0 is left out for want
  // of a camera.
  ASSERT_EQ(all.size, 2);
  ASSERT_EQ(all.logListList[0].count, 3);
  EXPECT_EQ(all.logListList[0].items[0].ID.centralID, 0u);
  EXPECT_EQ(all.logListList[0].items[0].ID.localID, 1u);
  EXPECT_EQ(Text(all.logListList[0].items[1].end), "2026-03-10 10:00:00");
  EXPECT_EQ(all.logListList[0].items[2].ID.centralID, 1u);
  EXPECT_EQ(Text(all.logListList[0].items[2].end), "2026-03-10 12:15:00");
  ASSERT_EQ(all.logListList[1].count, 1);
  EXPECT_EQ(Text(all.logListList[1].items[0].start), "2026-03-10 13:00:00");
  EXPECT_EQ(FreeRecordLogList(&all), 0);
  EXPECT_EQ(all.size, 0);

  ST_Rp_RecordLogListExt first;
  // This form gives the first kind alone, so 3 records and not 4.
  ASSERT_EQ(client.GetDayRecordLogs(RoppDate(2026, 3, 10), &first), kRpOk);
  EXPECT_EQ(first.count, 3);
  EXPECT_EQ(FreeRecordDayList(&first), 0);
  EXPECT_EQ(first.items, nullptr);
  auto requests = RoppCommands(fake, "GETRECLOG");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].value("Date"), "2026/3/10");

  // Here 404 means that the day has no records: the call succeeds with empty lists and the session
  // stays, unlike a 404 to GETDAYLOGS, which is a refusal.
  fake.config().recLogStatus = 404;
  ASSERT_EQ(client.GetDayRecordLogsExt(RoppDate(2026, 3, 10), &all), kRpOk);
  ASSERT_GE(all.size, 1);
  for (int j = 0; j < all.size; ++j) EXPECT_EQ(all.logListList[j].count, 0);
  FreeRecordLogList(&all);
  ASSERT_EQ(client.GetDayRecordLogs(RoppDate(2026, 3, 10), &first), kRpOk);
  EXPECT_EQ(first.count, 0);
  EXPECT_NE(client.Info().GetSessionNo(), 0u);
}

TEST(RoppClient, TruncatedAndOversizedLogBodiesEndWhereTheDataEnds) {
  FakeRecorder::Config config = TwoCamerasOnChannelsOneAndThree();
  FakeRecorder::RoppDay day;
  day.dayTicks = RoppTicks(2026, 3, 10);
  day.channels.resize(2, std::vector<std::vector<FakeRecorder::RoppDayEntry>>(1));
  day.channels[1][0] = {Entry(RoppTicks(2026, 3, 10, 8), 1), Entry(RoppTicks(2026, 3, 10, 9), 2)};
  std::vector<uint8_t> body = FakeRecorder::buildDayLogs({day}, 2, 1);
  // Channel 1 claims two billion entries; only the two that follow exist.
  const size_t countAt = 4 + 16 + 4;
  // The count of channel 1 sits at byte 24, behind 4 bytes of day count, 16 of day time and the
  // 4-byte count of channel 0. It becomes 0x7FFFFFFF, lowest byte first.
  body[countAt] = 0xFF, body[countAt + 1] = 0xFF, body[countAt + 2] = 0xFF, body[countAt + 3] = 0x7F;
  body.resize(body.size() - 2);  // the last type is cut
  config.dayLogsBody = body;
  // The client cuts this to the 96 channels it has flags for.
  config.dayLogsChannelCount = 100000;  // more channels than any recorder has
  std::vector<uint8_t> records;
  FakeRecorder::putLogTime(records, 0);
  records.insert(records.begin(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});  // channel 0: 0, channel 1: huge
  config.recLogBody = records;
  FakeRecorder fake(config);
  ASSERT_TRUE(fake.start());
  CROPPClient client(MakeRoppInfo(fake.port()));
  ASSERT_EQ(client.Login(), kRpOk);
  ST_Rp_ScheduleLogListList out;
  ASSERT_EQ(client.GetRecordDays(RoppDate(2026, 3, 10), &out), kRpOk);
  EXPECT_EQ(client.GetChannelCount(), 96u);
  ASSERT_EQ(out.size, 1);
  ASSERT_GE(out.logListList[0].count, 1);
  EXPECT_EQ(Text(out.logListList[0].items[0].start), "2026-03-10 08:00:00");
  FreeRecordLogBuffers(&out);
  ST_Rp_RecordLogListExt logs;
  ASSERT_EQ(client.GetDayRecordLogs(RoppDate(2026, 3, 10), &logs), kRpOk);
  EXPECT_LE(logs.count, 2);
  FreeRecordDayList(&logs);
}

TEST(RoppClient, DayCountBeyondTheBodyEndsTheSearch) {
  CROPPClient client(MakeRoppInfo(1));
  // One day of 20 bytes, 9 March, follows the count, then one byte more. That is not enough data
  // for a second day, so the search has to stop there instead of counting on to four billion.
  std::vector<uint8_t> body = {0xFF, 0xFF, 0xFF, 0xFF};  // four billion days announced
  FakeRecorder::putLogTime(body, RoppTicks(2026, 3, 9));
  body.insert(body.end(), {0, 0, 0, 0, 7});  // one channel without entries, then a stray byte
  // Set by hand, because no reply arrives here to tell the client how many kinds and channels each
  // day has.
  client.DayLog().kindCount = 1;
  client.DayLog().channelCount = 1;
  client.DayLog().body.Load(body.data(), static_cast<uint32_t>(body.size()));
  DayEntries entries;
  client.FindDayLog(CDateTime(2026, 3, 10, 0, 0, 0, 0), &entries);
  EXPECT_TRUE(entries.empty());
}
