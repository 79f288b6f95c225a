// The metadata-server agent over the real metadata query object and the
// playback peer: log runs handed over in order across the peer's pages with
// one end per query, searches delivered in order then ended once, failures,
// stops and refused starts that still end their query, the drop while the
// server is disconnected, queries in a row; its plug-ins and source-node
// tags; and its basic status against the fake server-status service.
#include <gtest/gtest.h>

#include <QDateTime>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/agents/CMetadataServerAgent.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "engine/devices/support/Time64.h"
#include "peers/PlaybackPeer.h"
#include "peers/management/FakeManagementServer.h"
#include "sysutils/Settings.h"
#include "support/AgentTestApp.h"
#include "tests/agents/RecordingAgentProbe.h"

using namespace std::chrono_literals;

namespace metadata_server_agent_test {

// Wider than 32 bits on purpose of the checks below: an id cut to 32 bits on its way through the
// agent would come back as 9 and match none of them.
constexpr qulonglong kMetadataServer = 0x100000009ULL;
constexpr qulonglong kSourceA = 900;
constexpr qulonglong kSourceB = 901;
// One second in time64_t units of 100 ns, so the hour from kStart to kEnd is 36,000,000,000 units.
constexpr int64_t kSecond = 10000000;
const QDate kDay(2021, 3, 4);
// The zone is given as UTC, so the value is the same whatever zone the machine running the test is
// set to.
const time64_t kStart = QDateTimeToTime64(QDateTime(kDay, QTime(1, 0), Qt::UTC));
const time64_t kEnd = kStart + 3600 * kSecond;

// Request code of the probe that holds the worker until released.
constexpr int kHoldCode = 70;

// One item that starts `second` seconds after kStart and lasts two seconds, with its start as the
// only entry in the last list. Items numbered 1 and 2 therefore overlap: the first covers 01:00:01
// to 01:00:03, the second begins at 01:00:02.
std::string Item(qulonglong device, int second, const std::string &text) {
  const int64_t start = kStart + second * kSecond;
  return Peers::PlaybackPeer::MetadataItem(kMetadataServer, device, start, start + 2 * kSecond, text, {start});
}

// The agent with the codes its worker took, and a request that holds the
// worker so that what is queued meanwhile is all there before it goes on.
class MetadataAgentProbe : private ApplicationFirst, public CMetadataServerAgent {
 public:
  // With `connected` false no status is set at all, so the agent keeps the one it was constructed
  // with; the test of dropped queries relies on that not being connected.
  MetadataAgentProbe(uint16_t port, bool connected) {
    SetBasicInfo("127.0.0.1", port, kMetadataServer, kMetadataServer);
    SetAccount("admin", "secret");
    SetSessionId(41);
    if (connected) SetConnectStatus(ConnectStatus_Connected);
  }
  // A worker parked in ProcessRequest waits without a time limit, so it is let go before
  // StopThread. The thread has to stop here, while the mutex, the condition variable and the code
  // list that ProcessRequest uses still exist.
  ~MetadataAgentProbe() override {
    Release();
    StopThread();
  }

  // Notes the code before the request is handled, so Count also includes a request that is still
  // in progress. The hold request ends here and is not passed to the base class.
  void ProcessRequest(const SServerAgentRequest &request) override {
    {
      std::unique_lock<std::mutex> guard(lock);
      codes.push_back(request.type);
      changed.notify_all();
      if (request.type == kHoldCode) {
        held = true;
        // The wait gives up the lock, so Hold, Release and Count can go on meanwhile. If Release
        // came before the worker got here, `holding` is already false and the worker does not stop
        // at all.
        changed.wait(guard, [this] { return !holding; });
        return;
      }
    }
    // Called with the lock released, so the test thread can call Count or Release while the agent
    // is busy with a long request.
    CMetadataServerAgent::ProcessRequest(request);
  }

  // Returns once the worker is parked, or after 10 s at the latest. Both flags are set before the
  // request is pushed: set later, `holding` could miss the worker, and clearing `held` could wipe
  // out its answer.
  void Hold() {
    {
      std::lock_guard<std::mutex> guard(lock);
      holding = true;
      held = false;
    }
    PushRequest(kHoldCode);
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, 10s, [this] { return held; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock);
    holding = false;
    changed.notify_all();
  }
  // Counts over the whole life of the agent, as the list is never emptied.
  int Count(int code) {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
  }

 private:
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> codes;
  bool holding = false;
  bool held = false;
};

// Every signal of the chains as one line, in the order they came.
class ChainSignals {
 public:
  struct Run {
    qulonglong server;
    qulonglong device;
    QDate day;
    QList<RecordingLogItem> items;
  };

  // The connections name no receiver object, so each lambda runs at once in the thread that emits.
  // That is why Add takes a lock, and why this object must outlive the agent. Connect before
  // queueing anything, or early signals are lost.
  void Connect(IServerAgent &agent) {
    QObject::connect(&agent,
                     QOverload<qulonglong, qulonglong, QDate, QList<RecordingLogItem> &>::of(&IServerAgent::LogArrival),
                     [this](qulonglong server, qulonglong device, QDate day, QList<RecordingLogItem> &items) {
                       // The run is stored by the callback given to Add, under the same lock as
                       // its line. Whoever sees a "log" line through WaitFor therefore finds its
                       // run in Runs too.
                       Add("log " + std::to_string(device) + " x" + std::to_string(items.size()), [&] {
                         runs.push_back({server, device, day, items});
                       });
                     });
    QObject::connect(&agent, &IServerAgent::GetLogFinished,
                     [this](qulonglong server, LogType type, long long start, long long end) {
                       // The two last digits tell whether the times are those of the usual search:
                       // "11" when start is kStart and end is kEnd, "00" when the two were
                       // swapped.
                       Add("finished " + std::to_string(server) + " " + std::to_string(type) + " " +
                           std::to_string(start == kStart) + std::to_string(end == kEnd));
                     });
    QObject::connect(&agent, &IServerAgent::GetRecordingLogSucceeded,
                     [this](qulonglong target, qulonglong host, QList<qulonglong> sources, time64_t, time64_t) {
                       std::string line = "succeeded " + std::to_string(target) + " " + std::to_string(host);
                       for (qulonglong s : sources) line += " " + std::to_string(s);
                       Add(line);
                     });
    QObject::connect(&agent, &IServerAgent::QueryMetadataArrival,
                     [this](time64_t, SysUtils::RefcntPointer buf, int len, IPBPlayer::frameInfo) {
                       // The text is built from the given length, so the buffer needs no
                       // terminating zero.
                       Add("record " + std::string(static_cast<const char *>(buf.buffer()), static_cast<size_t>(len)));
                     });
    QObject::connect(&agent, &IServerAgent::NoMetadataArrival, [this] { Add("no data"); });
    // Despite its name the signal also closes a search that went well, with code 0; the tests take
    // it as the one end of every search.
    QObject::connect(&agent, &IServerAgent::QueryMetadataFailed,
                     [this](int code) { Add("end " + std::to_string(code)); });
  }

  // Waits until `n` lines starting with `prefix` have come.
  bool WaitFor(const std::string &prefix, int n = 1) {
    // Lines that came before the call count as well, back to the last Clear. To wait for a second
    // end, ask for two, not for one again. Gives false after 20 s.
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, 20s, [&] { return CountLocked(prefix) >= n; });
  }
  // Hands out a copy, since the agent's threads may add lines while the caller compares.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock);
    return lines;
  }
  std::vector<Run> Runs() {
    std::lock_guard<std::mutex> guard(lock);
    return runs;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    lines.clear();
    runs.clear();
  }

 private:
  // `also` runs with the lock held, so it must not call WaitFor, Lines, Runs or Clear: the mutex
  // is not recursive and the thread would block itself.
  void Add(const std::string &line, const std::function<void()> &also = {}) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(line);
    if (also) also();
    changed.notify_all();
  }
  // The caller holds the lock, as WaitFor's predicate does. Each comparison adds 1 for a match at
  // the start of the line and 0 otherwise.
  int CountLocked(const std::string &prefix) const {
    int n = 0;
    for (const std::string &line : lines) n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::vector<Run> runs;
};

// Runs an agent against a playback peer of its own, under shortened engine timeouts. The agent is
// declared last, after the peer and the signal log it uses, so it is also the first member to be
// destroyed.
class MetadataServerAgentTest : public ::testing::Test {
 protected:
  // The settings are shared by the whole process, so a copy is taken before they are changed and
  // put back by the destructor. Reconnects are spaced 30 ms apart and connecting gives up after 2
  // s.
  MetadataServerAgentTest() : saved(SysUtils::settings()) {
    SysUtils::settings().reconnectBackoffMicros = 30000;
    SysUtils::settings().connectTimeoutMicros = 2000000;
  }
  ~MetadataServerAgentTest() override {
    // The query objects read the settings until they are gone.
    owner.reset();
    SysUtils::settings() = saved;
  }

  // Signals are connected before the agent is handed out, so no request can run unobserved. When
  // an agent already exists, the new one is built before the old one is destroyed; reset `owner`
  // first if the two must not overlap.
  MetadataAgentProbe &MakeAgent(bool connected = true) {
    owner = std::make_unique<MetadataAgentProbe>(peer.port(), connected);
    signals_.Connect(*owner);
    return *owner;
  }
  static SourcePairList Sources() {
    return {qMakePair(kMetadataServer, kSourceA), qMakePair(kMetadataServer, kSourceB)};
  }
  static SMetadataQueryCondition Search() {
    SMetadataQueryCondition condition;
    condition.startTime = kStart;
    condition.endTime = kEnd;
    condition.sourceList = Sources();
    return condition;
  }

  SysUtils::Settings saved;
  AgentTests::EngineLines lines;
  Peers::PlaybackPeer peer;
  // Outlives the agent, whose query threads emit into it until it goes.
  ChainSignals signals_;
  std::unique_ptr<MetadataAgentProbe> owner;
};

// Within one page the peer's reader orders items by source; across pages a
// source's frames can come back after another's. Each run is one LogArrival,
// in order, all before the query's one end.
TEST_F(MetadataServerAgentTest, LogRunsAcrossPagesArriveInOrderBeforeTheOneEnd) {
  peer.setMetadataPages(
      {Item(kSourceA, 1, "a1") + Item(kSourceA, 2, "a2") + Item(kSourceB, 3, "b1") + Item(kSourceB, 4, "b2"),
       Item(kSourceA, 5, "a3")});
  MetadataAgentProbe &agent = MakeAgent();
  agent.GetRecordingLog(Sources(), kStart, kEnd, kRequestTypeGetLogs);
  // "succeeded" is the last line of a log query, so once it is there the whole sequence can be
  // compared.
  ASSERT_TRUE(signals_.WaitFor("succeeded"));
  // The first page splits where the source changes, giving 900 twice and 901 twice. The item on
  // the second page is from 900 again, but 901 came in between, so it forms a third run instead of
  // joining the first.
  const std::vector<std::string> expected = {
      "log 900 x2", "log 901 x2", "log 900 x1", "finished " + std::to_string(kMetadataServer) + " 1 11",
      "succeeded " + std::to_string(kMetadataServer) + " " + std::to_string(kMetadataServer) + " 900 901"};
  EXPECT_EQ(signals_.Lines(), expected);
  const auto runs = signals_.Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].server, kMetadataServer);
  EXPECT_EQ(runs[0].day, kDay);
  EXPECT_EQ(runs[0].items[0].logServerId, kMetadataServer);
  EXPECT_EQ(runs[0].items[0].startTime, kStart + kSecond);
  EXPECT_EQ(runs[0].items[0].duration, 2 * kSecond);
  EXPECT_EQ(runs[0].items[0].fileSeqNo, 0);
  EXPECT_EQ(runs[0].items[1].startTime, kStart + 2 * kSecond);
  EXPECT_EQ(runs[2].items[0].startTime, kStart + 5 * kSecond);
  // A log query asks for no content.
  const auto requests = peer.requests("export");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("<includeContent>false</includeContent>"), std::string::npos);
  EXPECT_EQ(lines.CountContaining("RequestType_GetLogs(metadata log)"), 3);
}

TEST_F(MetadataServerAgentTest, SearchRecordsAcrossPagesInOrderThenOneEnd) {
  peer.setMetadataPages({Item(kSourceA, 1, "PLATE AB-1") + Item(kSourceA, 2, "PLATE AB-2"), Item(kSourceA, 3, "GATE")});
  MetadataAgentProbe &agent = MakeAgent();
  SMetadataQueryCondition condition = Search();
  condition.matchCase = true;
  SMetadataCompareItem tag;
  tag.compareType = 0;
  tag.tag = QStringLiteral("plate");
  tag.compare = 2;
  tag.valueString = QString(300, QLatin1Char('v'));  // cut to the record's 259 bytes
  SMetadataCompareItem keyword;
  keyword.keyword = QStringLiteral("a<b");
  condition.compareList = {tag, keyword};
  // The condition asks for both sources although the pages hold items of one only; the body
  // checked below must still name 901.
  agent.QueryMetadata(condition);
  ASSERT_TRUE(signals_.WaitFor("end"));
  const std::vector<std::string> expected = {"record PLATE AB-1", "record PLATE AB-2", "record GATE", "end 0"};
  EXPECT_EQ(signals_.Lines(), expected);
  // The records can be queued to a receiver on another thread.
  EXPECT_NE(QMetaType::type("IPBPlayer::frameInfo"), QMetaType::UnknownType);
  EXPECT_NE(QMetaType::type("SysUtils::RefcntPointer"), QMetaType::UnknownType);
  const auto requests = peer.requests("export");
  ASSERT_EQ(requests.size(), 1u);
  const std::string &body = requests[0].body;
  EXPECT_NE(body.find("<includeContent>true</includeContent>"), std::string::npos);
  // The tags on both sides fix the length: a value of 258 or 260 characters would not match.
  EXPECT_NE(body.find("<valueString>" + std::string(259, 'v') + "</valueString>"), std::string::npos);
  // An unescaped "<" in the keyword would break the XML of the request.
  EXPECT_NE(body.find("<keyword>a&lt;b</keyword>"), std::string::npos);
  EXPECT_NE(body.find("<device>901</device>"), std::string::npos);
}

// One row per way a query can end: what the chain emits for it.
TEST_F(MetadataServerAgentTest, EveryEndIsReportedOnce) {
  // `expected` holds the lines of the row's own query only; those of the follow-up search are the
  // same for every row and are appended in the loop.
  struct Case {
    const char *name;
    bool search;
    int exportError;
    bool reversed;  // end before start: the query object refuses it
    std::vector<std::string> expected;
  };
  const std::string finished = "finished " + std::to_string(kMetadataServer) + " 1 ";
  const std::vector<Case> cases = {
      {"empty search", true, 0, false, {"no data", "end 0"}},
      {"refused search", true, 1011, false, {"end 7"}},
      {"reversed search", true, 0, true, {"end 7"}},
      // A failed log closes its cycle all the same, without success.
      {"failed log", false, 1011, false, {finished + "11"}},
      {"reversed log", false, 0, true, {finished + "00"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The old agent goes before the lines are cleared, so none of its threads can add a line to
    // the next row.
    owner.reset();
    signals_.Clear();
    peer.setExportError(c.exportError);
    peer.setMetadataPages({});
    MetadataAgentProbe &agent = MakeAgent();
    // For a reversed row the query starts at kEnd and ends at kStart, and the finished signal
    // carries these times as given, hence "00" in the table.
    const time64_t start = c.reversed ? kEnd : kStart;
    const time64_t end = c.reversed ? kStart : kEnd;
    if (c.search) {
      SMetadataQueryCondition condition = Search();
      condition.startTime = start;
      condition.endTime = end;
      agent.QueryMetadata(condition);
      // The end is awaited before the peer's error is lifted; lifted earlier, the query meant to
      // fail could succeed.
      ASSERT_TRUE(signals_.WaitFor("end"));
    } else {
      agent.GetRecordingLog(Sources(), start, end, kRequestTypeGetLogs);
      ASSERT_TRUE(signals_.WaitFor("finished"));
    }
    // A later query still runs: the chain went on.
    peer.setExportError(0);
    agent.QueryMetadata(Search());
    // A search row has already left one "end" line, so the follow-up's is the second. A log row
    // leaves none, as "finished" does not begin with "end".
    ASSERT_TRUE(signals_.WaitFor("end", c.search ? 2 : 1));
    std::vector<std::string> expected = c.expected;
    expected.insert(expected.end(), {"no data", "end 0"});
    EXPECT_EQ(signals_.Lines(), expected);
  }
  EXPECT_GE(lines.CountContaining("GetLogs fails."), 1);
}

TEST_F(MetadataServerAgentTest, QueriesInARowRunOneAfterTheOther) {
  peer.setMetadataPages({Item(kSourceB, 1, "b")});
  MetadataAgentProbe &agent = MakeAgent();
  // With the worker parked, all three queries are in the queue before the first one starts.
  agent.Hold();
  agent.GetRecordingLog(Sources(), kStart, kEnd, kRequestTypeGetLogs);
  agent.QueryMetadata(Search());
  agent.GetRecordingLog(Sources(), kStart, kEnd, kRequestTypeGetLogs);
  agent.Release();
  ASSERT_TRUE(signals_.WaitFor("finished", 2));
  ASSERT_TRUE(signals_.WaitFor("succeeded", 2));
  const std::string id = std::to_string(kMetadataServer);
  // Both sources were asked for, but the only item is from 901, so "succeeded" names 901 alone.
  // The peer serves the same page to each of the three queries.
  const std::vector<std::string> expected = {
      "log 901 x1", "finished " + id + " 1 11", "succeeded " + id + " " + id + " 901", "record b", "end 0",
      "log 901 x1", "finished " + id + " 1 11", "succeeded " + id + " " + id + " 901"};
  EXPECT_EQ(signals_.Lines(), expected);
  EXPECT_EQ(peer.requests("export").size(), 3u);
  // Queued while one was waiting, the later ones asked for no advance of
  // their own: one started the chain, each end queued one more.
  EXPECT_EQ(agent.Count(kRequestNextMetadataQuery), 4);
}

TEST_F(MetadataServerAgentTest, QueriesForADisconnectedServerAreDroppedWithTheirEnds) {
  MetadataAgentProbe &agent = MakeAgent(false);
  agent.Hold();
  agent.GetRecordingLog(Sources(), kStart, kEnd, kRequestTypeGetLogs);
  agent.QueryMetadata(Search());
  agent.Release();
  ASSERT_TRUE(signals_.WaitFor("end"));
  // A dropped log still reports its original times but no success, and a dropped search ends with
  // 7, the code of a refused one, without "no data".
  const std::vector<std::string> expected = {"finished " + std::to_string(kMetadataServer) + " 1 11", "end 7"};
  EXPECT_EQ(signals_.Lines(), expected);
  EXPECT_TRUE(peer.requests("export").empty());
  EXPECT_EQ(lines.CountContaining("(UTC) drop query_metadata request / server id : " + std::to_string(kMetadataServer)),
            2);
}

TEST_F(MetadataServerAgentTest, StopEndsTheRunningSearchOnly) {
  // Every page waits, so the search is still running when the stop comes.
  peer.setExportPartPause(1500ms);
  peer.setMetadataPages({Item(kSourceA, 1, "late")});
  MetadataAgentProbe &agent = MakeAgent();
  agent.QueryMetadata(Search());
  // The stop must meet a search that is already running, so it waits until the request has reached
  // the peer.
  ASSERT_TRUE(peer.waitForRequests("export", 1, 10s));
  agent.StopQueryMetadata();
  ASSERT_TRUE(signals_.WaitFor("end"));
  // Code 8 sets a stopped search apart from a failed one, 7, and a completed one, 0. The item
  // still waiting at the peer is not delivered.
  EXPECT_EQ(signals_.Lines(), (std::vector<std::string>{"no data", "end 8"}));

  // A log query is not stopped.
  agent.GetRecordingLog(Sources(), kStart, kEnd, kRequestTypeGetLogs);
  ASSERT_TRUE(peer.waitForRequests("export", 2, 10s));
  agent.StopQueryMetadata();
  ASSERT_TRUE(signals_.WaitFor("succeeded"));
  // The search adds no run, so the single one comes from the log query that went on in spite of
  // the stop.
  EXPECT_EQ(signals_.Runs().size(), 1u);
}

TEST_F(MetadataServerAgentTest, SourceNodeTagsAndPlugins) {
  MetadataAgentProbe &agent = MakeAgent();
  // Formats 0 and 1 are kept, while 5 is expected to come back as -1. The nodes are given with
  // "node-b" first to show the order used below.
  agent.SetSourceNodeTags({{"node-b", {{"plate", 0}, {"colour", 1}, {"odd", 5}}}, {"node-a", {{"gate", 1}}}});
  const std::vector<SSourceNodeTag> b = agent.GetSourceNodeTags("node-b");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].name, QStringLiteral("plate"));
  EXPECT_EQ(b[0].format, 0);
  EXPECT_EQ(b[1].format, 1);
  EXPECT_EQ(b[2].format, -1);
  EXPECT_TRUE(agent.GetSourceNodeTags("node-c").empty());
  std::vector<std::string> all;
  // An empty node name asks for the tags of all nodes. They come sorted by node, so "gate" of
  // "node-a" leads, and within a node in the order they were set.
  for (const SSourceNodeTag &tag : agent.GetSourceNodeTags("")) all.push_back(tag.name.toStdString());
  EXPECT_EQ(all, (std::vector<std::string>{"gate", "plate", "colour", "odd"}));
  // A node named again is refilled; the others keep theirs.
  agent.SetSourceNodeTags({{"node-b", {{"r\xc3\xa9gion", 0}}}});
  ASSERT_EQ(agent.GetSourceNodeTags("node-b").size(), 1u);
  EXPECT_EQ(agent.GetSourceNodeTags("node-b")[0].name, QString::fromUtf8("r\xc3\xa9gion"));
  EXPECT_EQ(agent.GetSourceNodeTags("node-a").size(), 1u);

  agent.SetPluginTable({{"lpr", "Plate reader"}});
  EXPECT_TRUE(agent.HasPlugin("lpr"));
  EXPECT_EQ(agent.GetPluginText("lpr"), QByteArray("Plate reader"));
  EXPECT_FALSE(agent.HasPlugin("pos"));
  EXPECT_TRUE(agent.GetPluginText("pos").isEmpty());
}

TEST(MetadataServerAgentStatus, BasicStatusFromTheStatusServiceOrEmptyOnFault) {
  AgentTestApp();
  Devices::rpcSettings().receiveTimeout = 5;
  FakeManagementServer::Site site;
  // Session and account are the same as those given to the agent further down.
  site.session = 0x7a02;
  site.users.push_back({"operator", "secret", 1});
  FakeManagementServer fake(site);
  FakeManagementServer::RecordingAnswers answers;
  answers.validBitMask = 0x0f;
  answers.cpuFanSpeed = 3000;
  answers.cpuLoading = 0.5f;
  // Index 2 is put before 1, so the check on the first entry shows that the service's order is
  // kept.
  answers.volumes = {{2, 200}, {1, 100}};
  fake.setRecordingAnswers(answers);
  // Filled by the lambda while the agent lives and read after it is gone, so it is declared
  // outside the agent's block.
  std::vector<std::pair<int, stArchiveBasicStatus>> got;
  {
    CMetadataServerAgent agent;
    agent.SetBasicInfo("127.0.0.1", fake.port(), kMetadataServer, kMetadataServer);
    agent.SetSessionId(0x7a02);
    agent.SetAccount("operator", "secret");
    agent.SetName("Metadata East");
    // An offset of -120 minutes, which the status shows as "UTC - 02 : 00".
    agent.SetTimeZone(-120, 0);
    QObject::connect(&agent, &IServerAgent::ArchiveBasicStatusArrival, [&](int code, stArchiveBasicStatus status) {
      got.push_back({code, status});
    });
    agent.GetPresentServerBasicStatus();
    FakeManagementServer::Failure fault;
    fault.errorCode = 401;
    fault.errorInfo = "refused";
    // Armed only after the first call has returned, so that one succeeds and the second gets the
    // fault.
    fake.failNext("getPresentServerBasicStatus", fault);
    agent.GetPresentServerBasicStatus();
  }
  // Reset ahead of the first ASSERT, which leaves the test when it fails and would let the 5 leak
  // into other tests.
  Devices::rpcSettings() = Devices::RpcSettings();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 1000);
  const stArchiveBasicStatus &ok = got[0].second;
  // The service's answers set no name, address or time zone; these are the values the agent itself
  // was given.
  EXPECT_EQ(ok.serverName, QStringLiteral("Metadata East"));
  EXPECT_EQ(ok.serverId, kMetadataServer);
  EXPECT_EQ(ok.serverAddress, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(ok.timeZone, QStringLiteral("UTC - 02 : 00"));
  EXPECT_EQ(ok.validBitMask, 0x0fu);
  EXPECT_EQ(ok.cpuFanSpeed, 3000);
  EXPECT_FLOAT_EQ(ok.cpuLoading, 0.5f);
  ASSERT_EQ(ok.volumeCapacityList.size(), 2);
  EXPECT_EQ(ok.volumeCapacityList[0].index, 2);
  EXPECT_EQ(got[1].first, 401);
  // After a fault even the fields the agent knows by itself stay empty, and the fault's own code
  // takes the place of 1000.
  EXPECT_TRUE(got[1].second.serverName.isEmpty());
  EXPECT_EQ(got[1].second.serverId, 0u);
  EXPECT_TRUE(got[1].second.volumeCapacityList.isEmpty());
  const auto requests = fake.recordingRequests();
  // The refused call reached the service too, so both are on its list.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].operation, "getPresentServerBasicStatus");
  EXPECT_EQ(requests[0].sessionId, 0x7a02u);
  EXPECT_EQ(requests[0].serverId, kMetadataServer);
}

}  // namespace metadata_server_agent_test
