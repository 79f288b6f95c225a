// The event query of a server agent over the real event-query sessions:
// the second generation against the loopback event server answering
// "/api/queryEvent", the first through the first-generation client against
// the fake first-generation server. Searches and event-log fetches run one
// at a time; every query ends exactly once (failures, drops and late
// reports included) and each end starts the next one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ServerAgentProbe.h"
#include "engine/devices/support/Time64.h"
#include "engine/soap/firstgen/Borea1XQueryClient.h"
#include "engine/streaming/query/BoreaQueryClient.h"
#include "engine/streaming/query/QueryReplies.h"
#include "engine/streaming/query/QuerySettings.h"
#include "peers/EventPeer.h"
#include "peers/FakeFirstGenServer.h"
#include "sysutils/Settings.h"

using namespace AgentTest;
using namespace std::chrono_literals;

namespace {

constexpr qulonglong kEventQueryServer = 5;
constexpr qulonglong kLogId = 77;
// 2022-06-18 04:26:40 and 1000 s later.
constexpr time64_t kStart = 133000000000000000LL;
constexpr time64_t kEnd = kStart + 1000 * kTime64PerSecond;
const char kStartText[] = "2022 / 6 / 18 4 : 26 : 40";
const char kEndText[] = "2022 / 6 / 18 4 : 43 : 20";

std::string Item(time64_t time, int eventId, uint64_t server, uint64_t device, const std::string &name = "cam",
                 const std::string &description = "") {
  return "<item><occurTime><time>" + std::to_string(time) + "</time></occurTime><eventId>" + std::to_string(eventId) +
         "</eventId><sourceEntityId><serverType>3</serverType><serverId>" + std::to_string(server) +
         "</serverId><deviceId>" + std::to_string(device) + "</deviceId></sourceEntityId><sourceName>" + name +
         "</sourceName><description>" + description + "</description></item>";
}
std::string Batch(const std::string &items) {
  return Peers::EventPeer::Document("queryEventResponse", "<eventDataList>" + items + "</eventDataList>");
}
std::string ResultCode(int code) {
  return Peers::EventPeer::Document("queryEventResponse", "<errorCode>" + std::to_string(code) + "</errorCode>");
}
std::string LogFinished(time64_t start = kStart, time64_t end = kEnd) {
  return "LogFinished(5,2," + std::to_string(start) + "," + std::to_string(end) + ")";
}
time64_t At(int64_t seconds) { return kStart + seconds * kTime64PerSecond; }

SQueryEventParam Search(time64_t start = kStart, QList<qulonglong> devices = {}) {
  SQueryEventParam param;
  param.startTime = start;
  param.endTime = start + (kEnd - kStart);
  param.deviceIds = devices;
  return param;
}

class EventQueryTest : public ::testing::Test {
 protected:
  EventQueryTest() : savedSettings_(SysUtils::settings()) {
    // Broken connections fail the query at once instead of after a back-off.
    SysUtils::settings().reconnectBackoffMicros = 30000;
    SysUtils::settings().connectTimeoutMicros = 2000000;
  }
  ~EventQueryTest() override { SysUtils::settings() = savedSettings_; }

  // The agent as the device manager sets it up for a connected server; its
  // signals go to `log` (the fixture's unless given).
  std::unique_ptr<ProbeAgent> MakeAgent(uint16_t port, SignalLog *log = nullptr) {
    std::unique_ptr<ProbeAgent> agent(new ProbeAgent());
    agent->SetBasicInfo("127.0.0.1", port, kEventQueryServer, kEventQueryServer);
    agent->SetDeviceId(kLogId);
    agent->SetAccount("admin", "secret");
    agent->SetSessionId(41);
    agent->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
    (log ? log : &log_)->Attach(agent.get());
    return agent;
  }

  SysUtils::Settings savedSettings_;
  ConsoleCapture console_;
  SignalLog log_;  // outlives the agents
};

TEST_F(EventQueryTest, SearchReportsBatchesWithProgressThenSucceeds) {
  Peers::EventPeer peer;
  peer.setAnswer(
      "queryEvent",
      {Batch(Item(At(250), 3202, 5, 17, "T\xC3\xBCr", "opened &amp; closed") + Item(At(300), 3304, 5, 0, "Server")),
       Batch(Item(kStart - kTime64PerSecond, 3202, 5, 17)), Batch(Item(0, 3202, 5, 17) + Item(At(500), 3202, 5, 17)),
       Batch(Item(kEnd + kTime64PerSecond, 3202, 5, 17)), ResultCode(1000)});
  auto agent = MakeAgent(peer.port());
  SQueryEventParam param = Search(kStart, {17, 18});
  param.eventIds = {3202, 3304};
  param.onlyQueryInSchedule = true;
  agent->QueryEvent(param);
  ASSERT_TRUE(log_.WaitFor("EventLogSucceeded(5,5,[])")) << ::testing::PrintToString(log_.Entries());
  EXPECT_EQ(log_.Entries(), std::vector<std::string>({"Arrival(2,25)", "Arrival(1,0)", "Arrival(2,50)", "Arrival(1,99)",
                                                      "Arrival(null,100)", "Succeeded", "EventLogSucceeded(5,5,[])"}));

  const std::vector<EventItem> events = log_.Events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].time, At(250));
  EXPECT_EQ(events[0].serverId, 5u);
  EXPECT_EQ(events[0].sourceId, 17u);
  EXPECT_EQ(events[0].eventId, 3202u);
  EXPECT_EQ(events[0].sourceName, QString::fromUtf8("T\xC3\xBCr"));
  EXPECT_EQ(events[0].description, QStringLiteral("opened & closed"));
  EXPECT_EQ(events[0].serverHost, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(events[0].serverPort, peer.port());
  // A server's own event names the server as its source.
  EXPECT_EQ(events[1].sourceId, 5u);

  // The server id 0 of the search means the agent's own server.
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, Streaming::FormatQueryEventBody(41, kEventQueryServer, true, kStart, kEnd,
                                                              {{5, 17}, {5, 18}}, {3202, 3304}));
  EXPECT_NE(requests[0].head.find("Authorization: Basic YWRtaW46c2VjcmV0"), std::string::npos);

  EXPECT_EQ(console_.Lines("(UTC) query_event"),
            std::vector<std::string>({std::string("(UTC) query_event / server id : 77 / device num : 2 / ") +
                                      kStartText + " ~ " + kEndText}));
  EXPECT_EQ(console_.Lines("server id : 77 / QueryEvent"),
            std::vector<std::string>({"server id : 77 / QueryEvent starts.", "server id : 77 / QueryEvent succeeds."}));
}

// Two searches on an idle agent queue one request; the second starts after
// the first one's end, and each end queues one more.
TEST_F(EventQueryTest, SearchesRunOneAfterTheOther) {
  Peers::EventPeer peer;
  peer.setAnswer("queryEvent", {ResultCode(1000)});
  auto agent = MakeAgent(peer.port());
  agent->QueryEvent(Search(kStart, {17}));
  agent->QueryEvent(Search(kStart + kTime64PerDay));
  ASSERT_TRUE(log_.WaitFor("NoEvent", 2));
  ASSERT_TRUE(agent->WaitCode(kRequestNextEventQuery, 3));
  EXPECT_EQ(log_.Entries(), std::vector<std::string>({"NoEvent", "EventLogSucceeded(5,5,[])", "NoEvent"}));
  EXPECT_EQ(agent->Count(kRequestNextEventQuery), 3u);
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("<startTime>" + std::to_string(kStart + kTime64PerDay) + "</startTime>"),
            std::string::npos);
  EXPECT_EQ(console_.Lines("server id : 77 / QueryEvent succeeds").back(),
            "server id : 77 / QueryEvent succeeds -> no data.");
}

TEST_F(EventQueryTest, EventLogFetchReportsPerDeviceInAscendingOrder) {
  Peers::EventPeer peer;
  peer.setAnswer(
      "queryEvent",
      {Batch(Item(At(10), 3202, 5, 18) + Item(At(20), 3304, 5, 17) + Item(At(30), 3400, 5, 18)), ResultCode(1000)});
  auto agent = MakeAgent(peer.port());
  agent->GetEventLog({{0, 9}, {5, 18}, {5, 17}}, kStart, kEnd, kRequestTypeGetLogs);
  ASSERT_TRUE(log_.WaitFor("EventLogSucceeded(0,5,[17,18])")) << ::testing::PrintToString(log_.Entries());
  const std::string t10 = std::to_string(At(10)), t20 = std::to_string(At(20)), t30 = std::to_string(At(30));
  EXPECT_EQ(log_.Entries(),
            std::vector<std::string>({"LogArrival(5,17,2022-06-18: 5/" + t20 + "/3304)",
                                      "LogArrival(5,18,2022-06-18: 5/" + t10 + "/3202 5/" + t30 + "/3400)",
                                      LogFinished(), "EventLogSucceeded(0,5,[17,18])"}));
  // The fetch is for the first non-zero server of its sources, always in
  // schedule, with no event ids.
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.requests()[0].body,
            Streaming::FormatQueryEventBody(41, kEventQueryServer, true, kStart, kEnd, {{0, 9}, {5, 18}, {5, 17}}, {}));
  EXPECT_EQ(
      console_.Lines("(UTC) server id"),
      std::vector<std::string>({"(UTC) server id : 5 / device id : 17 / RequestType_GetLogs(event log) / size : 1 "
                                "/ 2022 / 6 / 18 4 : 27 : 0 ~ 2022 / 6 / 18 4 : 27 : 0",
                                "(UTC) server id : 5 / device id : 18 / RequestType_GetLogs(event log) / size : 2 "
                                "/ 2022 / 6 / 18 4 : 26 : 50 ~ 2022 / 6 / 18 4 : 27 : 10"}));
}

// Every failure ends its query once: a search with QueryEventFailed and the
// closing QueryEventArrival, an event-log fetch with GetLogFinished (so the
// log cache can close its cycle); the next query then starts, once.
TEST_F(EventQueryTest, FailuresEndEachQueryOnce) {
  struct Case {
    const char *name;
    bool search;
    int status;
    std::vector<std::string> answer;
    bool drop;  // the connection breaks after the batch
    std::vector<std::string> perQuery;
    const char *line;
  };
  const std::string early = std::to_string(At(1));
  const std::vector<Case> cases = {
      {"search, result code",
       true,
       200,
       {ResultCode(1001)},
       false,
       {"Failed(1001)", "Arrival(null,100)"},
       "server id : 77 / QueryEvent fails. code : 1001"},
      {"search, http status",
       true,
       503,
       {},
       false,
       {"Failed(503)", "Arrival(null,100)"},
       "server id : 77 / QueryEvent http error. code : 503"},
      {"search, broken connection",
       true,
       200,
       {Batch(Item(At(1), 3202, 5, 17))},
       true,
       {"Arrival(1,0)", "Failed(0)", "Arrival(null,100)"},
       "server id : 77 / QueryEvent fails. code : 0"},
      {"log fetch, result code",
       false,
       200,
       {ResultCode(1001)},
       false,
       {LogFinished()},
       "server id : 77 / QueryEvent fails. code : 1001"},
      {"log fetch, http status",
       false,
       401,
       {},
       false,
       {LogFinished()},
       "server id : 77 / QueryEvent http error. code : 401"},
      {"log fetch, broken connection",
       false,
       200,
       {Batch(Item(At(1), 3202, 5, 17))},
       true,
       {"LogArrival(5,17,2022-06-18: 5/" + early + "/3202)", LogFinished()},
       "server id : 77 / QueryEvent fails. code : 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    console_.Clear();
    Peers::EventPeer peer;
    peer.setStatus(c.status);
    if (!c.answer.empty()) peer.setAnswer("queryEvent", c.answer);
    SignalLog log;
    auto agent = MakeAgent(peer.port(), &log);
    for (int i = 0; i < 2; ++i) {
      if (c.search)
        agent->QueryEvent(Search(kStart, {17}));
      else
        agent->GetEventLog({{5, 17}}, kStart, kEnd, kRequestTypeGetLogs);
    }
    const std::string data = c.perQuery.front();
    for (size_t n = 1; c.drop && n <= 2; ++n) {
      ASSERT_TRUE(log.WaitFor(data, n));
      peer.dropAll();
    }
    ASSERT_TRUE(log.WaitFor(c.perQuery.back(), 2)) << ::testing::PrintToString(log.Entries());
    ASSERT_TRUE(agent->WaitCode(kRequestNextEventQuery, 3));
    std::vector<std::string> expected = c.perQuery;
    expected.insert(expected.end(), c.perQuery.begin(), c.perQuery.end());
    EXPECT_EQ(log.Entries(), expected);
    EXPECT_EQ(agent->Count(kRequestNextEventQuery), 3u);
    EXPECT_EQ(console_.Lines(c.line).size(), 2u);
  }
}

// A query that never reaches the server still ends with the end signals of
// its kind, and the next one starts: dropped for a disconnected server (the
// drop line), or refused by the session (a generation it does not speak).
TEST_F(EventQueryTest, QueriesThatNeverReachTheServerStillEnd) {
  const std::string drop = "(UTC) drop query_event request / server id : 77 / device num : ";
  const std::string refused = "server id : 77 / QueryEvent fails. code : 0";
  const struct {
    const char *name;
    std::function<void(ProbeAgent &)> setup;
    const char *prefix;
    std::vector<std::string> lines;
  } cases[] = {
      {"disconnected",
       [](ProbeAgent &agent) { agent.SetConnectStatus(IServerAgent::ConnectStatus_Disconnected); },
       "(UTC) drop",
       {drop + "2 / " + kStartText + " ~ " + kEndText, drop + "1 / " + kStartText + " ~ " + kEndText}},
      {"refused",
       [](ProbeAgent &agent) { agent.SetProtocolGeneration(9); },
       "server id : 77 / QueryEvent",
       {refused, refused}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    console_.Clear();
    SignalLog log;
    auto agent = MakeAgent(1, &log);
    c.setup(*agent);
    // Both queries wait before the first one runs; otherwise the first can
    // end before the second is submitted, which then starts a chain of its
    // own (one more advance).
    agent->Push(kProbeGate, 1);
    ASSERT_TRUE(agent->WaitGateEntered());
    agent->QueryEvent(Search(kStart, {17, 18}));
    agent->GetEventLog({{5, 17}}, kStart, kEnd, kRequestTypeGetLogs);
    agent->OpenGate();
    ASSERT_TRUE(log.WaitFor(LogFinished()));
    ASSERT_TRUE(agent->WaitCode(kRequestNextEventQuery, 3));
    std::vector<std::string> entries = log.Entries();
    entries.erase(std::remove(entries.begin(), entries.end(), "StatusChanged(5)"), entries.end());
    EXPECT_EQ(entries, std::vector<std::string>({"Failed(0)", "Arrival(null,100)", LogFinished()}));
    EXPECT_EQ(agent->Count(kRequestNextEventQuery), 3u);
    EXPECT_EQ(console_.Lines(c.prefix), c.lines);
  }
}

// While an event-log fetch runs, a stop leaves it running and withdraws the
// oldest waiting search; the newer search runs after the fetch.
TEST_F(EventQueryTest, StopDuringALogFetchWithdrawsTheOldestWaitingSearch) {
  Peers::EventPeer peer;
  auto agent = MakeAgent(peer.port());
  agent->GetEventLog({{5, 17}}, kStart, kEnd, kRequestTypeGetLogs);
  ASSERT_TRUE(peer.waitForCount(Streaming::kQueryEventPath, "<rp:queryEvent", 1, 20s));
  const time64_t newer = kStart + 2 * kTime64PerDay;
  agent->QueryEvent(Search(kStart + kTime64PerDay));
  agent->QueryEvent(Search(newer));
  agent->StopQueryEvent();
  peer.setAnswer("queryEvent", {ResultCode(1000)});
  peer.dropAll();
  ASSERT_TRUE(log_.WaitFor("NoEvent"));
  ASSERT_TRUE(agent->WaitCode(kRequestNextEventQuery, 3));
  EXPECT_EQ(log_.Entries(), std::vector<std::string>({LogFinished(), "NoEvent"}));
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("<startTime>" + std::to_string(newer) + "</startTime>"), std::string::npos);
  EXPECT_EQ(peer.count(Streaming::kQueryEventPath, "stopQuery"), 0);
}

// A stop ends the running search through the server; the waiting one then
// runs, and destroying the agent in the middle of it ends it without a word.
TEST_F(EventQueryTest, StopEndsTheRunningSearchAndDestructionEndsTheNext) {
  Peers::EventPeer peer;
  peer.setAnswer("stopQuery", {Peers::EventPeer::Document("stopQueryResponse", "<errorCode>1000</errorCode>")});
  auto agent = MakeAgent(peer.port());
  agent->QueryEvent(Search());
  ASSERT_TRUE(peer.waitForCount(Streaming::kQueryEventPath, "<rp:queryEvent", 1, 20s));
  agent->QueryEvent(Search(kStart + kTime64PerDay));
  agent->StopQueryEvent();
  ASSERT_TRUE(log_.WaitFor("NoEvent"));
  ASSERT_TRUE(peer.waitForCount(Streaming::kQueryEventPath, "<rp:queryEvent", 2, 20s));
  EXPECT_EQ(peer.count(Streaming::kQueryEventPath, "<rp:stopQuery"), 1);
  const int second = peer.requests().back().connection;
  agent.reset();
  EXPECT_TRUE(peer.waitClosed(second, 20s));
  EXPECT_EQ(log_.Entries(), std::vector<std::string>({"NoEvent"}));
}

// First generation: a failure is reported again at every retry, and a page
// may still come and finish the query before the worker gets to end it.
// Only the first report ends the query; the next query runs once.
TEST(EventQueryFirstGeneration, LateReportsOfAnEndedQueryChangeNothing) {
  Borea1X::RegisterBorea1XQueryClient();
  const Streaming::QuerySettings saved = Streaming::querySettings();
  Streaming::querySettings().boreaRoundPauseMicros = 1000;
  ConsoleCapture console;
  SignalLog log;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> calls{0};
  FakeFirstGenServer server;
  server.setResponder("queryEvent", [&](const CannedSoapPeer::Request &) {
    const int call = ++calls;
    if (call == 1) {
      std::unique_lock<std::mutex> lock(mutex);
      released.wait_for(lock, 20s, [&] { return release; });
    }
    if (call <= 3)
      return CannedSoapPeer::status(500, "Internal Server Error",
                                    FakeFirstGenServer::fault11("SOAP-ENV:Server", "busy"));
    // One event, a short page: the source is done.
    return CannedSoapPeer::ok(FakeFirstGenServer::soap11(FakeFirstGenServer::oneEventPage()));
  });
  {
    ProbeAgent agent;
    agent.SetBasicInfo("127.0.0.1", server.port(), kEventQueryServer, kEventQueryServer);
    agent.SetDeviceId(kLogId);
    agent.SetAccount("admin", "secret");
    agent.SetProtocolGeneration(Streaming::kGenerationFirst);
    agent.SetConnectStatus(IServerAgent::ConnectStatus_Connected);
    log.Attach(&agent);
    agent.QueryEvent(Search(kStart, {12}));
    agent.QueryEvent(Search(kStart, {12}));
    // Hold the worker so that the first query's end waits behind it while
    // its session goes on reporting.
    while (calls.load() == 0) std::this_thread::yield();
    agent.Push(kProbeGate, 0);
    ASSERT_TRUE(agent.WaitGateEntered());
    {
      std::lock_guard<std::mutex> lock(mutex);
      release = true;
    }
    released.notify_all();
    // The late finish of the first query (after two more failures and a page).
    ASSERT_TRUE(console.WaitFor("server id : 77 / QueryEvent report after its end ignored. type : 1"));
    agent.OpenGate();
    ASSERT_TRUE(log.WaitFor("EventLogSucceeded(5,5,[])"));
    ASSERT_TRUE(agent.WaitCode(kRequestNextEventQuery, 3));
    EXPECT_EQ(log.Entries(), std::vector<std::string>({"Failed(10002)", "Arrival(null,100)", "Arrival(1,20)",
                                                       "Arrival(null,100)", "Succeeded", "EventLogSucceeded(5,5,[])"}));
    EXPECT_EQ(agent.Count(kRequestNextEventQuery), 3u);
  }
  Streaming::querySettings() = saved;
  Streaming::SetBoreaQueryClientFactory(nullptr);
}

}  // namespace
