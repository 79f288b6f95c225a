// The dispatcher's failover work against the fake management server: the
// failover switch of the failover servers (both agents of a pair and the
// device units they serve), the failover-log fetch after a failover event
// with its retries, and the server-setting update of a re-login with its
// role check.
#include <gtest/gtest.h>

#include <QMap>
#include <QVariant>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/AgentTestApp.h"
#include "core/EngineLogCapture.h"
#include "engine/agents/CManagementServerAgent.h"
#include "engine/core/CEventDispatcher.h"
#include "engine/core/CEventFailoverHandler.h"
#include "engine/core/CProtocolHandler.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "peers/management/FakeManagementServer.h"
#include "sysutils/EngineLog.h"
#include "sysutils/ManualClock.h"

using namespace std::chrono_literals;

// Ends the dispatcher thread, so that what a command's work queues stays in
// the queue to be read, and runs that work on the calling thread.
class DispatcherFailoverProbe {
 public:
  struct Queued {
    int32_t code = 0;
    QVariant argument;
    quint64 extra = 0;
  };

  static void EndThread(CEventDispatcher &dispatcher) {
    {
      std::lock_guard<std::mutex> guard(dispatcher.queueLock);
      dispatcher.stopFlag.store(true);
    }
    dispatcher.queueCondition.notify_all();
    dispatcher.wait();
  }
  static std::vector<Queued> Queue(CEventDispatcher &dispatcher) {
    std::lock_guard<std::mutex> guard(dispatcher.queueLock);
    std::vector<Queued> queued;
    for (const auto &command : dispatcher.pendingCommands)
      queued.push_back({command.code, command.argument, command.extra});
    return queued;
  }
  static void ServerSettingUpdate(CEventDispatcher &dispatcher, int32_t code, uint32_t sessionId) {
    dispatcher.DoServerSettingUpdate(code, sessionId);
  }
};

namespace DispatcherFailoverTest {

using Fake = FakeManagementServer;
using Strings = std::vector<std::string>;
using CoreTest::LogCapture;

constexpr uint64_t kManagement = 1;
constexpr uint64_t kRecorderA = 11;
constexpr uint64_t kRecorderB = 12;
constexpr uint64_t kFailoverOne = 21;
constexpr uint64_t kFailoverTwo = 22;
constexpr uint64_t kUnitA = 111;
constexpr uint64_t kUnitB = 121;
constexpr unsigned int kSession = 4660;

// Two recording servers with a video unit each and two failover servers
// (serve mode 2), with the user's role granting "<role bits>".
std::string Scenario(const std::string &roleBits) {
  return "session 4660\n"
         "user operator secret 7\n"
         "server 1 manage \"Management\"\n"
         "server 11 recording \"Recorder A\"\n"
         "interface 11 127.0.0.11 8011 127.0.0.11 8011 00:00:00:00:00:11\n"
         "server 12 recording \"Recorder B\"\n"
         "interface 12 127.0.0.12 8012 127.0.0.12 8012 00:00:00:00:00:12\n"
         "server 21 recording \"Failover One\"\n"
         "interface 21 127.0.0.21 8021 127.0.0.21 8021 00:00:00:00:00:21\n"
         "server 22 recording \"Failover Two\"\n"
         "interface 22 127.0.0.22 8022 127.0.0.22 8022 00:00:00:00:00:22\n"
         "servemode 11 1\n"
         "servemode 12 1\n"
         "servemode 21 2\n"
         "servemode 22 2\n"
         "device 11 111 video \"Gate\"\n"
         "camera 111 1111 \"Gate camera\"\n"
         "device 12 121 video \"Yard\"\n"
         "camera 121 1211 \"Yard camera\"\n"
         "role 5 \"Operators\" \"" +
         roleBits +
         "\"\n"
         "failover 11 21 133537247990000000 133537248590000000\n";
}

Fake::Site SiteOf(const std::string &roleBits) {
  Fake::Site site;
  std::string error;
  EXPECT_TRUE(Fake::parseScenario(Scenario(roleBits), &site, &error)) << error;
  return site;
}

Fake::Failure Http500() {
  Fake::Failure failure;
  failure.kind = Fake::Failure::Kind::kHttp500;
  return failure;
}

size_t Count(const Strings &all, const std::string &name) {
  return static_cast<size_t>(std::count(all.begin(), all.end(), name));
}

// A dispatcher whose site model holds a management agent that speaks to a
// fake management server. The application comes first: the site model's
// timers need its thread.
class Dispatcher : private ApplicationFirst, public CEventDispatcher {
 public:
  CDeviceManager &Model() { return *static_cast<CDeviceManager *>(GetDeviceManager()); }

  CManagementServerAgent *AttachTo(const Fake &fake) {
    Model().SetFailoverLogCallback(&Dispatcher::CountFailoverLog, this);
    Model().CreateManagementServerAgent(kSiteGenerationSecond);
    agent = dynamic_cast<CManagementServerAgent *>(Model().GetManagementServerAgent());
    if (!agent) return nullptr;
    PointAt(fake);
    agent->SetCredentials("operator", "secret");
    agent->SetSessionId(kSession);
    return agent;
  }
  void PointAt(const Fake &fake) { agent->SetServerInfo("127.0.0.1", fake.port(), kManagement, kManagement); }
  // The server list and each recording server's devices, fetched on the
  // test's thread while the dispatcher's waits.
  bool FetchSite() {
    IRemoteInfoGetter *getter = Model().GetRemoteInfoGetter();
    if (!getter || getter->GetRemoteInfoList(LoginStep::kServers, {}, 0) != kProtocolStepOk) return false;
    for (uint64_t id : {kRecorderA, kRecorderB, kFailoverOne, kFailoverTwo})
      if (getter->GetRemoteInfoList(LoginStep::kDevices, {}, id) != kProtocolStepOk) return false;
    return true;
  }

  // Queues a session report for an address without a session, whose log
  // line tells that every command queued before it has run; the clock is
  // stepped first, so that commands waiting for it are due.
  void Drain(SysUtils::ManualClock &clock) {
    clock.advance(60 * 1000 * 1000);
    SEventInfo marker;
    marker.hostAddress = QStringLiteral("marker.invalid");
    marker.hostPort = ++markers;
    PostCommand(kCmdSessionStatus, QVariant::fromValue(marker), 0);
    ASSERT_TRUE(LogCapture::WaitFor("IP : marker.invalid Port : " + std::to_string(markers) + " "));
  }

  // The fetched failover logs the management agent handed on.
  static void CountFailoverLog(const void *list, void *context) {
    if (list) static_cast<Dispatcher *>(context)->failoverLogs.fetch_add(1);
  }

  CManagementServerAgent *agent = nullptr;
  int markers = 0;
  std::atomic<int> failoverLogs{0};
};

// Waits until the fake has served `operation` `n` times, stepping the clock
// so that a retry waiting for it comes due.
bool WaitForCalls(const Fake &fake, const std::string &operation, size_t n, SysUtils::ManualClock &clock) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (Count(fake.operations(), operation) < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    clock.advance(60 * 1000 * 1000);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Each step hands the failover handler the failovers in force; once the
// dispatcher has run what it queued, every server's failover status and
// target, and the server each unit is pointed at, are as the row says. A failover server starts standing in
// when the map names it, stops when the map no longer does, and nothing
// changes otherwise; a partner without an agent, or a map that names a
// recording server, switches nothing.
TEST(DispatcherFailover, TheSwitchFollowsTheFailoversInForce) {
  SysUtils::ManualClock clock;
  LogCapture log;
  Fake fake(SiteOf("1111"));
  Dispatcher dispatcher;
  ASSERT_NE(dispatcher.AttachTo(fake), nullptr);
  ASSERT_TRUE(dispatcher.FetchSite());
  CDeviceManager &model = dispatcher.Model();
  std::vector<qulonglong> finished;
  QObject::connect(
      &model, &IDeviceManager::failoverOperationFinished, &model, [&](qulonglong id) { finished.push_back(id); },
      Qt::DirectConnection);
  ASSERT_NE(model.FindRecordingServerAgentById(kFailoverOne), nullptr);
  EXPECT_EQ(model.FindRecordingServerAgentById(kFailoverOne)->GetServeMode(), uint32_t{kServeModeFailover});

  // Each server's target: a server whose target is another stands in or is
  // stood in for (failover status 1), and the units of a recorder are
  // pointed at its target.
  struct Row {
    const char *name;
    QMap<qulonglong, qulonglong> failovers;
    std::array<uint64_t, 4> targets;  // recorders A and B, failover servers one and two
    std::vector<qulonglong> finished;
    int on, off;  // log lines so far
  };
  const std::array<uint64_t, 4> servers = {kRecorderA, kRecorderB, kFailoverOne, kFailoverTwo};
  // Every server its own target: no failover in force.
  const std::array<uint64_t, 4> own = servers;
  const std::array<uint64_t, 4> oneForA = {kFailoverOne, kRecorderB, kRecorderA, kFailoverTwo};
  const std::array<uint64_t, 4> crossed = {kFailoverTwo, kFailoverOne, kRecorderB, kRecorderA};
  const Row rows[] = {
      {"failover one stands in for A", {{kFailoverOne, kRecorderA}}, oneForA, {kFailoverOne}, 1, 0},
      {"still in force: nothing", {{kFailoverOne, kRecorderA}}, oneForA, {}, 1, 0},
      {"no longer in force: back", {}, own, {kRecorderA}, 1, 1},
      {"nothing in force: nothing", {}, own, {}, 1, 1},
      {"partner without an agent: nothing", {{kFailoverTwo, 99}}, own, {}, 1, 1},
      {"a recorder named as failover server: nothing", {{kRecorderA, kRecorderB}}, own, {}, 1, 1},
      {"both at once",
       {{kFailoverOne, kRecorderB}, {kFailoverTwo, kRecorderA}},
       crossed,
       {kFailoverOne, kFailoverTwo},
       3,
       1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    finished.clear();
    // The handler speaks from the detector's thread; the switch is made on
    // the dispatcher's, in turn with its other commands.
    dispatcher.GetFailoverHandler()->ApplyFailover(row.failovers);
    dispatcher.Drain(clock);
    for (size_t i = 0; i < servers.size(); ++i) {
      IRecordingServerAgent *agent = model.FindRecordingServerAgentById(servers[i]);
      ASSERT_NE(agent, nullptr);
      EXPECT_EQ(agent->GetServerId(), servers[i]);
      EXPECT_EQ(agent->GetTargetServerId(), row.targets[i]) << servers[i];
      EXPECT_EQ(agent->GetFailoverStatus(), row.targets[i] != servers[i] ? 1 : 0) << servers[i];
    }
    const std::pair<uint64_t, uint64_t> units[] = {{kRecorderA, kUnitA}, {kRecorderB, kUnitB}};
    for (size_t i = 0; i < 2; ++i) {
      IDeviceUnitAgent *unit = model.FindDeviceUnitAgent(units[i].first, units[i].second);
      ASSERT_NE(unit, nullptr);
      EXPECT_EQ(unit->GetTargetServerId(), row.targets[i]) << units[i].second;
      EXPECT_EQ(unit->GetPort(), model.FindRecordingServerAgentById(row.targets[i])->GetPort()) << units[i].second;
    }
    std::vector<qulonglong> sorted = finished;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, row.finished);
    EXPECT_EQ(LogCapture::Count("Failover on. "), row.on);
    EXPECT_EQ(LogCapture::Count("Failover off. "), row.off);
  }
  EXPECT_EQ(LogCapture::Count("Failover on. RS sourceID:11, FS sourceID:21"), 1);
  EXPECT_EQ(LogCapture::Count("Failover off. RS sourceID:11, FS sourceID:21"), 1);
}

SEventInfo FailoverEvent(int32_t eventId) {
  SEventInfo event;
  event.eventID = eventId;
  event.serverID = kFailoverOne;
  event.primaryServerID = kRecorderA;
  return event;
}

// A failover event the center did not take makes the dispatcher fetch the
// whole failover log once; an event of another kind fetches nothing.
TEST(DispatcherFailover, AFailoverEventFetchesTheFailoverLogOnce) {
  SysUtils::ManualClock clock;
  LogCapture log;
  Fake fake(SiteOf("1111"));
  Dispatcher dispatcher;
  ASSERT_NE(dispatcher.AttachTo(fake), nullptr);
  dispatcher.agent->SetLoginState(kLoginStateLoggedIn);

  dispatcher.PostCommand(CEventDispatcher::kCmdFailoverLog, QVariant::fromValue(FailoverEvent(7001)));
  ASSERT_TRUE(WaitForCalls(fake, "getFailoverLog", 1, clock));
  dispatcher.PostCommand(CEventDispatcher::kCmdFailoverLog, QVariant::fromValue(FailoverEvent(3004)));
  for (int i = 0; i < 3; ++i) dispatcher.Drain(clock);
  EXPECT_EQ(fake.operations(), Strings{"getFailoverLog"});
  EXPECT_EQ(dispatcher.failoverLogs.load(), 1);
  EXPECT_EQ(LogCapture::Count("Retry"), 0);
}

// While the fetch fails it is asked again from its step, for as long as the
// site is not logged out; it stops once it succeeds, and after a logout.
TEST(DispatcherFailover, AFailingFailoverLogFetchIsRetriedUntilItSucceedsOrTheSiteLogsOut) {
  SysUtils::ManualClock clock;
  for (bool logOut : {false, true}) {
    SCOPED_TRACE(logOut ? "logged out" : "succeeds");
    LogCapture log;
    Fake fake(SiteOf("1111"));
    Dispatcher dispatcher;
    ASSERT_NE(dispatcher.AttachTo(fake), nullptr);
    dispatcher.agent->SetLoginState(kLoginStateLoggedIn);
    fake.failAlways("getFailoverLog", Http500());

    dispatcher.PostCommand(CEventDispatcher::kCmdFailoverLog, QVariant::fromValue(FailoverEvent(7000)));
    ASSERT_TRUE(WaitForCalls(fake, "getFailoverLog", 3, clock));
    EXPECT_TRUE(LogCapture::WaitFor("Retry re-get failover log. Start from protocol 23. Host: ", 2));
    EXPECT_GE(LogCapture::Count("Retry Protocol: 9"), 2);

    size_t before = Count(fake.operations(), "getFailoverLog");
    if (logOut) {
      dispatcher.agent->SetLoginState(kLoginStateLoggedOut);
    } else {
      fake.clearFailures();
      ASSERT_TRUE(WaitForCalls(fake, "getFailoverLog", before + 1, clock));
    }
    for (int i = 0; i < 3; ++i) dispatcher.Drain(clock);
    // A fetch under way when the state changed, and a retry already
    // queued, still run once each.
    const size_t settled = Count(fake.operations(), "getFailoverLog");
    EXPECT_LE(settled, before + 2);
    for (int i = 0; i < 3; ++i) dispatcher.Drain(clock);
    EXPECT_EQ(Count(fake.operations(), "getFailoverLog"), settled);
    // Nothing but the fetch was asked; only a fetch that succeeded handed a
    // log on.
    EXPECT_EQ(Count(fake.operations(), "getFailoverLog"), fake.operations().size());
    EXPECT_EQ(dispatcher.failoverLogs.load(), logOut ? 0 : 1);
  }
}

// A server-setting update carries the new session to the management agent
// and asks the user's role again when one is held. A role that is new, that
// differs or that cannot be fetched is announced with ServerSettingUpdate
// before the post-login is queued; an unchanged one queues the post-login
// and then the session's login report.
TEST(DispatcherFailover, ASettingUpdateAnnouncesAChangedRoleBeforeThePostLogIn) {
  struct Case {
    const char *name;
    bool roleHeld;
    const char *roleNow;
    bool fetchFails;
    bool changed;
  } cases[] = {
      {"no role held yet", false, "1101", false, true},
      {"the same role", true, "1101", false, false},
      {"another role", true, "1001", false, true},
      {"the role cannot be fetched", true, "1101", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fake before(SiteOf("1101"));
    Fake now(SiteOf(c.roleNow));
    if (c.fetchFails) now.failAlways("getCurrentRole", Http500());
    Dispatcher dispatcher;
    ASSERT_NE(dispatcher.AttachTo(before), nullptr);
    IRemoteInfoGetter *getter = dispatcher.Model().GetRemoteInfoGetter();
    ASSERT_EQ(getter->GetRemoteInfoList(LoginStep::kServers, {}, 0), kProtocolStepOk);
    if (c.roleHeld) {
      ASSERT_EQ(getter->GetRemoteInfo(LoginStep::kCurrentRole), kProtocolStepOk);
    }
    ASSERT_EQ(dispatcher.agent->IsAccessRestricted(), c.roleHeld);
    // The server answers only the session the update brings.
    dispatcher.PointAt(now);
    dispatcher.agent->SetSessionId(0);

    DispatcherFailoverProbe::EndThread(dispatcher);
    struct Update {
      qulonglong serverId;
      int eventId;
      size_t queuedBefore;
    };
    std::vector<Update> updates;
    QObject::connect(
        &dispatcher, &IEventDispatcher::ServerSettingUpdate, &dispatcher,
        [&](qulonglong serverId, int eventId) {
          updates.push_back({serverId, eventId, DispatcherFailoverProbe::Queue(dispatcher).size()});
        },
        Qt::DirectConnection);
    DispatcherFailoverProbe::ServerSettingUpdate(dispatcher, kStatusLoginSuccess, kSession);

    EXPECT_EQ(dispatcher.agent->GetSessionId(), kSession);
    EXPECT_EQ(Count(now.operations(), "getCurrentRole"), c.roleHeld ? 1u : 0u);
    const auto queued = DispatcherFailoverProbe::Queue(dispatcher);
    ASSERT_EQ(queued.size(), c.changed ? 1u : 2u);
    EXPECT_EQ(queued[0].code, CEventDispatcher::kCmdPostLogIn);
    const auto param = RecordFromVariant<SPostLogInParam>(queued[0].argument);
    EXPECT_EQ(param.result, kStatusLoginSuccess);
    EXPECT_EQ(param.sessionId, kSession);
    EXPECT_EQ(param.handler, nullptr);
    if (c.changed) {
      ASSERT_EQ(updates.size(), 1u);
      EXPECT_EQ(updates[0].serverId, kManagement);
      EXPECT_EQ(updates[0].eventId, 6013);
      EXPECT_EQ(updates[0].queuedBefore, 0u);
    } else {
      EXPECT_TRUE(updates.empty());
      EXPECT_EQ(queued[1].code, CEventDispatcher::kCmdSessionStatus);
      EXPECT_EQ(queued[1].extra, 2u);
      const auto report = RecordFromVariant<SEventInfo>(queued[1].argument);
      EXPECT_EQ(report.eventID, kStatusLoginSuccess);
      EXPECT_TRUE(report.hostAddress.isEmpty());
      EXPECT_EQ(report.hostPort, 0);
      EXPECT_EQ(report.serverID, 0u);
    }
  }
}

// Without a management agent there is no session to carry on: nothing is
// queued and nothing announced.
TEST(DispatcherFailover, ASettingUpdateWithoutAManagementAgentDoesNothing) {
  Dispatcher dispatcher;
  DispatcherFailoverProbe::EndThread(dispatcher);
  int updates = 0;
  QObject::connect(
      &dispatcher, &IEventDispatcher::ServerSettingUpdate, &dispatcher, [&](qulonglong, int) { ++updates; },
      Qt::DirectConnection);
  DispatcherFailoverProbe::ServerSettingUpdate(dispatcher, kStatusLoginSuccess, kSession);
  EXPECT_TRUE(DispatcherFailoverProbe::Queue(dispatcher).empty());
  EXPECT_EQ(updates, 0);
}

}  // namespace DispatcherFailoverTest
