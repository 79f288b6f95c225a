// The login steps against the real management agents of both generations,
// made by a real device manager, speaking to the fake management servers:
// which operations each step number reaches, the fixed step lists, resuming
// at a failed step, stopping and single steps.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/AgentTestApp.h"
#include "agents/OneXManagementSite.h"
#include "core/PostLogInOperations.h"
#include "engine/agents/CManagementServerAgent.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/core/CProtocolHandler.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/FirstGenSite.h"

namespace ProtocolHandlerTest {

using Strings = std::vector<std::string>;
using Fake = FakeManagementServer;
using namespace FakeSite::Both;
using namespace LoginStep;

constexpr int32_t kOk = kProtocolStepOk;

// Gives the tail of the list from index `from` on. With five names and `from` 3 it returns the
// last two; with `from` 5 or more it returns an empty list, so no iterator past the end is ever
// formed.
Strings Since(const Strings &all, size_t from) {
  return from >= all.size() ? Strings() : Strings(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

// Matches whole names, not prefixes. The result is cast to size_t so that it compares with
// unsigned counts without a sign mismatch.
size_t Count(const Strings &all, const std::string &name) {
  return static_cast<size_t>(std::count(all.begin(), all.end(), name));
}

// The answer handed to the fake's failNext, which spends it on one call, or to failAlways, which
// keeps giving it until clearFailures.
Fake::Failure Http500() {
  Fake::Failure failure;
  failure.kind = Fake::Failure::Kind::kHttp500;
  return failure;
}

// A handler with a step list of the test's choosing.
class ListedSteps : public CProtocolHandler {
 public:
  // The steps run in the order of the braces. They carry a number and nothing else, so server ids
  // and parameters keep their defaults.
  ListedSteps(IDeviceManager &manager, std::initializer_list<int32_t> numbers) : CProtocolHandler(manager) {
    for (int32_t number : numbers) AddStep(number);
  }
};

// Keeps the numbers and drops the server ids and parameter lists. Tests that care about those read
// Steps() themselves.
std::vector<int32_t> NumbersOf(const CProtocolHandler &handler) {
  std::vector<int32_t> numbers;
  for (const SProtocolStep &step : handler.Steps()) numbers.push_back(step.number);
  return numbers;
}

// Each step number run alone (the per-server ones for `serverId`) reaches
// exactly the operations of its row.
using StepTable = std::vector<std::pair<int32_t, Strings>>;
// `fresh` is a callable because the two fixtures read different fakes. It also moves the fixture's
// mark forward, so it is called exactly once per row, and the caller must have drained earlier
// operations before the first row.
template <typename Fresh>
void ExpectStepTable(CProtocolHandler &handler, const StepTable &table, qulonglong serverId, Fresh fresh) {
  for (const auto &row : table) {
    // These two steps go over all servers when the server id is 0. With the four servers of the
    // second-generation site, step 18 would then show four requests instead of the one in its row,
    // so the row's server is named.
    const bool perServer = row.first == kDevices || row.first == kEventActionItems;
    EXPECT_EQ(handler.RunSingleStep(row.first, perServer ? serverId : 0), kOk) << row.first;
    EXPECT_EQ(fresh(), row.second) << row.first;
  }
}

// The site both generations describe, served by the second-generation fake,
// with a device manager whose management agent speaks to it.
class SecondGeneration : public ::testing::Test {
 protected:
  // Sets up an agent as a finished login would leave it, but without a login request: the address
  // and credentials are given directly and the session id is copied from the site's description.
  // The fake's list therefore starts empty, and the first operation a test sees belongs to its own
  // steps.
  SecondGeneration() : fake(FakeSite::bothGenerationsSite()) {
    AgentTestApp();
    InstallServerAgentFactory();
    manager.CreateManagementServerAgent(kSiteGenerationSecond);
    IManagementServerAgent *management = manager.GetManagementServerAgent();
    management->SetServerInfo("127.0.0.1", fake.port(), kManagement, kManagement);
    auto *agent = dynamic_cast<CManagementServerAgent *>(management);
    agent->SetCredentials("admin", "admin");
    agent->SetSessionId(fake.site().session);
  }

  // Operations the fake served since the last call.
  Strings Fresh() {
    // One copy serves both the result and the new mark. Asking the fake twice could count an
    // operation that arrived in between as seen without ever returning it.
    const Strings all = fake.operations();
    Strings fresh = Since(all, seen);
    seen = all.size();
    return fresh;
  }

  // Declared before the manager, so it is constructed first and destroyed last: its port is known
  // when the agent is set up, and the agents are gone before their server.
  Fake fake;
  CDeviceManager manager;
  size_t seen = 0;
};

const Strings &kPostLogInOperations = PostLogInOperations();

TEST_F(SecondGeneration, PostLogInFetchesItsStepsInOrder) {
  CPostLogInProtocolHandler handler(manager);
  EXPECT_EQ(NumbersOf(handler), (std::vector<int32_t>{6, 7, 1, 5, 8, 9, 10, 11, 12, 17, 18, 19, 22, 23, 27}));
  // Before any run the current step is already the first of the list, number 6. After a complete
  // run it is 0.
  EXPECT_EQ(handler.CurrentStep(), kAccessRights);
  EXPECT_EQ(handler.Run(), kOk);
  EXPECT_TRUE(handler.HasProgress());
  EXPECT_EQ(handler.CurrentStep(), 0);
  EXPECT_EQ(Fresh(), kPostLogInOperations);
  // The server list made the other servers' agents.
  EXPECT_NE(manager.FindServerAgentById(kRecorder1), nullptr);

  // A finished handler asks nothing more.
  EXPECT_EQ(handler.Run(), kOk);
  // HasProgress speaks of the latest run, not of the handler's whole life: it was true after the
  // first run and turns false here because this run had no step left to do.
  EXPECT_FALSE(handler.HasProgress());
  EXPECT_TRUE(Fresh().empty());
}

TEST_F(SecondGeneration, AFailedStepIsResumedWithoutRepeatingTheEarlierOnes) {
  CPostLogInProtocolHandler handler(manager);
  // The failure has to last, because two runs in a row must meet it. The first run gets through 6,
  // 7, 1, 5, 8, 9, 10 and 11 and ends at 12; the second tries 12 alone.
  fake.failAlways("getViewLayoutList", Http500());
  EXPECT_NE(handler.Run(), kOk);
  EXPECT_TRUE(handler.HasProgress());
  EXPECT_EQ(handler.CurrentStep(), kLayouts);
  const Strings first = Fresh();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), "getViewLayoutList");
  EXPECT_EQ(Count(first, "getAccessRightBitStreamTable"), 1u);

  EXPECT_NE(handler.Run(), kOk);
  // The failing step does not count as progress. The first run had finished eight steps before it,
  // this one none, and that is the difference between the two results.
  EXPECT_FALSE(handler.HasProgress());
  EXPECT_EQ(handler.CurrentStep(), kLayouts);
  EXPECT_EQ(Fresh(), Strings{"getViewLayoutList"});

  fake.clearFailures();
  EXPECT_EQ(handler.Run(), kOk);
  EXPECT_TRUE(handler.HasProgress());
  // The expected rest begins with the failed operation itself, since the step is asked again in
  // full before 17 and the later ones follow.
  const Strings rest(std::find(kPostLogInOperations.begin(), kPostLogInOperations.end(), "getViewLayoutList"),
                     kPostLogInOperations.end());
  EXPECT_EQ(Fresh(), rest);
}

TEST_F(SecondGeneration, AStoppedHandlerDoesOneStepPerRun) {
  CPostLogInProtocolHandler handler(manager);
  EXPECT_FALSE(handler.IsStopped());
  // Stopping before the run does not prevent it: one step is still carried out and reported as
  // progress. The position does not move past that step, however, so the second run asks for the
  // access rights again instead of going on to step 7.
  handler.Stop();
  EXPECT_TRUE(handler.IsStopped());
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(handler.Run(), kOk);
    EXPECT_TRUE(handler.HasProgress());
    EXPECT_EQ(handler.CurrentStep(), kAccessRights);
    EXPECT_EQ(Fresh(), Strings{"getAccessRightBitStreamTable"}) << run;
  }
}

TEST_F(SecondGeneration, AStopFromAnotherThreadEndsTheRunAfterItsStep) {
  CPostLogInProtocolHandler handler(manager);
  // The run's first data set holds the run until this thread has stopped it.
  std::mutex lock;
  // `arrived` and `stopped` are the two halves of a handshake, both guarded by `lock`. The run
  // announces that it is inside its first step, then sleeps until the test has called Stop.
  // Without it the stop could land before the run began or after it had ended.
  std::condition_variable changed;
  bool arrived = false;
  bool stopped = false;
  // A direct connection runs the lambda on the thread that emits the signal, here the run's own,
  // so waiting in it holds the step open. A queued connection would let the run carry on.
  QObject::connect(
      manager.GetManagementServerAgent(), &IServerAgent::RemotelyGotData, manager.GetManagementServerAgent(),
      [&](IServerAgent::ERemotelyGotDataType) {
        std::unique_lock<std::mutex> guard(lock);
        // Later data sets pass straight through; the first one alone takes part in the handshake.
        if (arrived) return;
        arrived = true;
        changed.notify_all();
        changed.wait(guard, [&] { return stopped; });
      },
      Qt::DirectConnection);
  // Written by the run's thread and read after join, which orders the two accesses, so a plain
  // integer is enough.
  int32_t result = 0;
  std::thread run([&] { result = handler.Run(); });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return arrived; });
  }
  // Stop comes before `stopped` is set. In the reverse order the run could wake, finish its step
  // and start the next one before the stop was noticed.
  handler.Stop();
  {
    std::lock_guard<std::mutex> guard(lock);
    stopped = true;
  }
  changed.notify_all();
  run.join();
  EXPECT_EQ(result, kOk);
  EXPECT_TRUE(handler.HasProgress());
  EXPECT_EQ(handler.CurrentStep(), kAccessRights);
  EXPECT_EQ(Fresh(), Strings{"getAccessRightBitStreamTable"});
}

// A single step runs beside the list: it neither moves the current step from 6 nor counts as
// progress of a run.
TEST_F(SecondGeneration, ASingleStepLeavesTheListAlone) {
  CPostLogInProtocolHandler handler(manager);
  EXPECT_EQ(handler.RunSingleStep(kCurrentRole), kOk);
  EXPECT_EQ(Fresh(), Strings{"getCurrentRole"});
  EXPECT_EQ(handler.CurrentStep(), kAccessRights);
  EXPECT_FALSE(handler.HasProgress());
}

TEST_F(SecondGeneration, NumbersOutsideTheTableStopTheRunThere) {
  // The first run does step 7 and ends at the 0; the second starts at that 0 and fails at once,
  // which is why the role is asked for once in two runs. CurrentStep gives 0 in both, here as the
  // number of the step in the way and not as the mark of a finished list, so the result of Run has
  // to tell the two apart.
  ListedSteps handler(manager, {kCurrentRole, 0, kLayouts});
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(handler.Run(), kProtocolStepInvalid);
    EXPECT_EQ(handler.CurrentStep(), 0);
  }
  EXPECT_EQ(Fresh(), Strings{"getCurrentRole"});
  // The table goes from 1 to 27, so 0 and 28 are the nearest numbers outside it. They are refused
  // before any request is sent.
  for (int32_t number : {-1, 0, 28, 1000}) EXPECT_EQ(handler.RunSingleStep(number), kProtocolStepInvalid) << number;
  EXPECT_TRUE(Fresh().empty());
}

TEST_F(SecondGeneration, BackgroundLogInAsksEveryServer) {
  // A temporary handler is enough, because the server agents it brings in belong to the manager
  // and outlive it. Without them the steps over the servers would have nothing to go through.
  ASSERT_EQ(CProtocolHandler(manager).RunSingleStep(kServers), kOk);
  const size_t servers = static_cast<size_t>(manager.GetServerAgents().size());
  ASSERT_EQ(servers, 4u);
  // Drops the server list request, so that the comparisons below start with the background steps.
  Fresh();

  CBgLogInProtocolHandler handler(manager);
  EXPECT_EQ(NumbersOf(handler), (std::vector<int32_t>{25, 2, 3, 4, 13, 14, 18, 20, 15, 16}));
  // The first server's device list fails: the servers after it are not asked.
  fake.failNext("getDeviceList", Http500());
  EXPECT_NE(handler.Run(), kOk);
  EXPECT_EQ(handler.CurrentStep(), kDevices);
  // Step 25 has succeeded and step 2 has ended at its first server. A single device list request
  // shows that the other servers were left alone.
  EXPECT_EQ(Fresh(), (Strings{"getSupportMetadataPluginInfo", "getDeviceList"}));

  // The step is repeated whole, then the rest follows.
  EXPECT_EQ(handler.Run(), kOk);
  // Expected from here: three device lists for four servers, as the management server is passed
  // over, but four event-action requests, as it is included there. Step 25 was finished in the
  // first run and does not come again.
  const Strings ops = Fresh();
  // The management server has no devices of its own: nothing is asked for it.
  EXPECT_EQ(Count(ops, "getDeviceList"), servers - 1);
  EXPECT_EQ(Count(ops, "getEventActionItemList"), servers);
  EXPECT_EQ(Count(ops, "getSupportMetadataPluginInfo"), 0u);
  for (const char *name : {"getMetadataSourceNodeAdditionalParameter", "getCameraAssociateList", "getEMapTreeList",
                           "getPanoramaList", "getCustomEventList"}) {
    EXPECT_EQ(Count(ops, name), 1u) << name;
  }
  // Every server's devices arrived.
  EXPECT_FALSE(manager.GetDeviceUnitAgents(kRecorder1).isEmpty());
  EXPECT_FALSE(manager.GetDeviceUnitAgents(kRecorder2).isEmpty());
  EXPECT_FALSE(manager.GetDeviceUnitAgents(kMetadata).isEmpty());
}

// A step that fetches every server's device list writes the cache file
// once, at its end, with each of those lists in it.
TEST_F(SecondGeneration, AStepOverTheServersWritesTheCacheFileOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  dynamic_cast<CManagementServerAgent *>(manager.GetManagementServerAgent())->SetSettingCacheFile(dir.path(), "admin");
  CProtocolHandler handler(manager);
  // Run before the watch is set, so that whatever this step writes to the folder is not counted
  // with the device step's writes.
  ASSERT_EQ(handler.RunSingleStep(kServers), kOk);

  // Each write fills a temporary file of its own and renames it over the
  // file: the names moved away count the writes.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // A rename is reported under its old name by this event. The new name would be the same for
  // every write and could not tell one from another.
  ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_MOVED_FROM), 0);
  ASSERT_EQ(handler.RunSingleStep(kDevices), kOk);
  std::set<std::string> moved;
  // The buffer is read through inotify_event pointers, so it needs that type's alignment, which a
  // plain char array does not promise.
  alignas(struct inotify_event) char events[16 * 1024];
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
    // One read can return several records of different lengths: a fixed header followed by `len`
    // bytes of name, padding included. The pointer must advance by both parts to land on the next
    // header.
    for (char *p = events; p < events + n;) {
      const auto *event = reinterpret_cast<const struct inotify_event *>(p);
      // An event without a name has `len` 0 and no name bytes to read.
      if (event->len > 0) moved.insert(event->name);
      p += sizeof(struct inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(moved.size(), 1u);

  // A second cache object reads the file back, so the lists are checked as they lie on disk and
  // not as the agents hold them in memory. The management server is left out of the loop because
  // no device list is fetched for it.
  CLocalServerSettingCache reader;
  reader.SetCacheFile(dir.path(), "admin");
  for (const qulonglong server : {kRecorder1, kRecorder2, kMetadata}) {
    SoapContextWrapper context;
    void *loaded = nullptr;
    ASSERT_TRUE(reader.LoadSetting(context, SoapBindings::ManagementTypeId::DeviceList, &loaded, server));
    EXPECT_NE(loaded, nullptr) << server;
  }
}

TEST_F(SecondGeneration, DeviceStepsAskOnlyServersTheSiteKnows) {
  CProtocolHandler handler(manager);
  ASSERT_EQ(handler.RunSingleStep(kServers), kOk);
  Fresh();
  struct Case {
    const char *name;
    QList<qulonglong> serverIds;
    size_t deviceCalls;
  };
  const Case cases[] = {
      {"only unknown ids", {777, 778}, 0},
      {"one known, one unknown", {kRecorder1, 777}, 1},
      {"both recorders", {kRecorder1, kRecorder2}, 2},
  };
  for (const Case &c : cases) {
    // RunStep takes a whole step, which allows a list of server ids; RunSingleStep accepts one id
    // at most.
    SProtocolStep step;
    step.number = kDevices;
    step.serverIdList = c.serverIds;
    // An unknown id is skipped and is not an error: even the list of 777 and 778, which leads to
    // no request, succeeds.
    EXPECT_EQ(handler.RunStep(step), kOk) << c.name;
    EXPECT_EQ(Fresh(), Strings(c.deviceCalls, "getDeviceList")) << c.name;
  }
  // Event-action items are asked for every listed id, known or not.
  SProtocolStep pairs;
  pairs.number = kEventActionItems;
  pairs.serverIdList = {kRecorder1, 777};
  // The requests are what is compared here; the step's result is left open, as one of the two ids
  // belongs to no server.
  handler.RunStep(pairs);
  EXPECT_EQ(Fresh(), Strings(2, "getEventActionItemList"));
}

// What each step number reaches on a second-generation server (steps 2 and 18
// for the first recording server).
TEST_F(SecondGeneration, StepTable) {
  CProtocolHandler handler(manager);
  ASSERT_EQ(handler.RunSingleStep(kServers), kOk);
  Fresh();
  // Rows name operations and not their arguments, so pairs such as 8 and 9 look alike. An empty
  // row, as for 24 and 26, still has to return success.
  const StepTable table = {
      {1, {"getServerList"}},
      {2, {"getDeviceList"}},
      {3, {"getMetadataSourceNodeAdditionalParameter"}},
      {4, {"getCameraAssociateList"}},
      {5, {"getMatrixList", "getMatrixs"}},
      {6, {"getAccessRightBitStreamTable"}},
      {7, {"getCurrentRole"}},
      {8, {"getViewTree"}},
      {9, {"getViewTree"}},
      {10, {"getViewProfileTree"}},
      {11, {"getViewProfileTree"}},
      {12, {"getViewLayoutList"}},
      {13, {"getEMapTreeList"}},
      {14, {"getPanoramaList"}},
      {15, {"getEMapImageIDList"}},
      {16, {"getEMapIconImageIDList"}},
      {17, {"getEventCouplesList"}},
      {18, {"getEventActionItemList"}},
      {19, {"getSupportedEventActionList"}},
      {20, {"getCustomEventList"}},
      {21, {"getMetadataSourceNodeTag"}},
      {22, {"getManagementVolume"}},
      {23, {"getFailoverLog"}},
      {24, {}},
      {25, {"getSupportMetadataPluginInfo"}},
      {26, {}},
      {27, {"getUserList"}},
  };
  ExpectStepTable(handler, table, kRecorder1, [this] { return Fresh(); });
}

TEST_F(SecondGeneration, StepsThatAlwaysSucceedIgnoreTheirFailure) {
  CProtocolHandler handler(manager);
  ASSERT_EQ(handler.RunSingleStep(kServers), kOk);
  Fresh();
  struct Case {
    int32_t step;
    const char *operation;
    bool succeeds;
  };
  const Case cases[] = {
      {kMetadataNodeParameters, "getMetadataSourceNodeAdditionalParameter", true},
      {kCustomEvents, "getCustomEventList", true},
      {kCurrentRole, "getCurrentRole", false},
      {kUsers, "getUserList", false},
  };
  for (const Case &c : cases) {
    // The failure is spent by the one request the step makes, so it cannot spill over into the
    // next case.
    fake.failNext(c.operation, Http500());
    // Compares two booleans: steps 3 and 20 must report success although the server answered with
    // an error, while steps 7 and 27 must pass the failure on.
    EXPECT_EQ(handler.RunSingleStep(c.step) == kOk, c.succeeds) << c.operation;
    EXPECT_EQ(Fresh(), Strings{c.operation});
  }
}

// Which steps each server event chooses.
TEST_F(SecondGeneration, EventStepLists) {
  struct Case {
    int32_t eventId;
    std::vector<int32_t> steps;
  };
  const Case cases[] = {
      {4000, {2, 3, 4, 18, 20}},
      {6035, {2, 3, 4, 18, 20}},
      {6036, {2, 3, 4, 18, 20}},
      {6038, {2, 3, 4, 18, 20}},
      {6039, {2, 3, 4, 18, 20}},
      {6000, {20}},
      {6001, {18}},
      {6066, {18}},
      {6002, {12}},
      {6003, {8}},
      {6004, {9}},
      {6005, {10}},
      {6006, {11}},
      {6013, {7}},
      {6014, {7}},
      {6017, {7}},
      {6018, {7}},
      {6022, {7}},
      {6026, {5}},
      {6027, {5}},
      {6028, {5}},
      {6033, {1, 25, 2, 3, 4, 17, 18, 19, 20}},
      {6037, {4}},
      {6040, {4}},
      {6048, {25, 2}},
      {6049, {25}},
      {6052, {3}},
      {6053, {14}},
      {6055, {13}},
      {6056, {15}},
      {6057, {16}},
      {7000, {23}},
      {7001, {23}},
      {3001, {}},
      {6034, {}},
      {0, {}},
  };
  for (const Case &c : cases) {
    SEventInfo event;
    event.eventID = c.eventId;
    // Building the handler is enough to choose the steps. Nothing is run, and the empty check at
    // the end of the test confirms that no request was made for any of these events.
    EXPECT_EQ(NumbersOf(CEventProtocolHandler(manager, event)), c.steps) << c.eventId;
  }

  // The id list reaches the steps that take it.
  SEventInfo servers;
  servers.eventID = 6033;
  servers.itemIdList = {kRecorder2};
  CEventProtocolHandler changed(manager, servers);
  // For 6033 the list begins 1, 25, 2, so index 0 is the server list and index 2 the device list.
  // The same ids travel as parameters in the first and as server ids in the second.
  EXPECT_EQ(changed.Steps().at(0).paramList, servers.itemIdList);
  EXPECT_EQ(changed.Steps().at(2).serverIdList, servers.itemIdList);
  SEventInfo matrices;
  matrices.eventID = 6027;
  matrices.itemIdList = {kMatrixB};
  EXPECT_EQ(CEventProtocolHandler(manager, matrices).Steps().at(0).paramList, matrices.itemIdList);

  // An event without steps finishes at once.
  SEventInfo other;
  other.eventID = 3001;
  CEventProtocolHandler nothing(manager, other);
  EXPECT_EQ(nothing.Run(), kOk);
  EXPECT_FALSE(nothing.HasProgress());
  EXPECT_EQ(nothing.CurrentStep(), 0);
  EXPECT_TRUE(Fresh().empty());
}

TEST_F(SecondGeneration, DeviceEventsRefetchOnlyDevicesTheSiteKnows) {
  CProtocolHandler setup(manager);
  // A device counts as known once it is in the manager, so the recorder and its devices have to be
  // fetched before the events are built.
  ASSERT_EQ(setup.RunSingleStep(kServers), kOk);
  ASSERT_EQ(setup.RunSingleStep(kDevices, kRecorder1), kOk);
  struct Case {
    const char *name;
    QList<qulonglong> listed;
    QList<qulonglong> asked;
  };
  // One unknown id empties the whole parameter list: the known unit beside 9999 is not asked for
  // by itself. The step is still there in that case, with the event's server.
  const Case cases[] = {
      {"all known", {kEntranceUnit, kPtzUnit}, {kEntranceUnit, kPtzUnit}},
      {"one unknown", {kEntranceUnit, 9999}, {}},
      {"none listed", {}, {}},
  };
  for (const Case &c : cases) {
    SEventInfo event;
    event.eventID = 4000;
    event.serverID = kRecorder1;
    event.itemIdList = c.listed;
    CEventProtocolHandler handler(manager, event);
    ASSERT_FALSE(handler.Steps().isEmpty());
    EXPECT_EQ(handler.Steps().at(0).serverId, kRecorder1) << c.name;
    EXPECT_EQ(handler.Steps().at(0).paramList, c.asked) << c.name;
  }
  Fresh();
  SEventInfo event;
  event.eventID = 6038;
  event.serverID = kRecorder1;
  event.itemIdList = {kEntranceUnit};
  CEventProtocolHandler handler(manager, event);
  EXPECT_EQ(handler.Run(), kOk);
  // The event's steps 2, 3, 4, 18 and 20 give eight requests. The device list is limited to the
  // event's server, but step 18 is not and goes to all four servers.
  EXPECT_EQ(Fresh(), (Strings{"getDeviceList", "getMetadataSourceNodeAdditionalParameter", "getCameraAssociateList",
                              "getEventActionItemList", "getEventActionItemList", "getEventActionItemList",
                              "getEventActionItemList", "getCustomEventList"}));
}

TEST(ProtocolHandlerWithoutAgent, ASiteWithoutManagementAgentRunsNothing) {
  AgentTestApp();
  // No management agent is created in this manager. The run is refused before its first step, so
  // the position stays at 6 and a later run would start from the beginning.
  CDeviceManager manager;
  CPostLogInProtocolHandler handler(manager);
  EXPECT_EQ(handler.Run(), kProtocolStepInvalid);
  EXPECT_EQ(handler.CurrentStep(), kAccessRights);
  EXPECT_EQ(handler.RunSingleStep(kServers), kProtocolStepInvalid);
}

// The same site served by the first-generation fake.
class FirstGeneration : public ::testing::Test {
 protected:
  // The answers are in place before the site and its agent are made. The site is built in the
  // body, not in the initializer list, because Serve has to come first.
  FirstGeneration() : description(FakeSite::bothGenerationsSite()), fake("admin", "admin") {
    Serve();
    site.reset(new OneXSite::Site(fake, "admin", "admin"));
    // The pairs are fetched only from servers the site sees connected.
    site->agent->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
  }

  // Also the way to lift a fault: setting the normal answers again replaces the one from
  // setErrorFault, which otherwise stays for all later requests. The two picture id lists are
  // answered as empty lists, which is enough for steps 13, 15 and 16 to succeed.
  void Serve() {
    serveFirstGenSite(fake, description);
    fake.setResponse("getEMapImageIDList", "<eMapImageIDList></eMapImageIDList>");
    fake.setResponse("getEMapIconImageIDList", "<eMapIconImageIDList></eMapIconImageIDList>");
  }

  Strings Fresh() {
    const Strings all = fake.elements();
    Strings fresh = Since(all, seen);
    seen = all.size();
    return fresh;
  }

  FakeManagementServer::Site description;
  FakeFirstGenServer fake;
  // Last of the three peers, so it is destroyed before the fake that its agent speaks to.
  std::unique_ptr<OneXSite::Site> site;
  size_t seen = 0;
};

// The role arrives in two privilege requests.
const Strings kFirstGenPostLogIn = {
    "getUserPrivilege", "getUserPrivilege", "getBoreaDeviceTreeList",    "getViewTree",
    "getViewTree",      "getLayoutList",    "getEventActionPairSetting", "getAllSupportedEventList"};

TEST_F(FirstGeneration, PostLogInFetchesWhatTheServerHas) {
  CPostLogInProtocolHandler handler(site->manager);
  EXPECT_EQ(handler.Run(), kOk);
  EXPECT_TRUE(handler.HasProgress());
  // Fifteen steps come down to eight requests: two for step 7 and one each for 1, 8, 9, 12, 18 and
  // 19. The others have no counterpart in this generation, count as done and do not hold up the
  // list.
  EXPECT_EQ(Fresh(), kFirstGenPostLogIn);
}

TEST_F(FirstGeneration, AFailedStepIsResumedWithoutRepeatingTheEarlierOnes) {
  CPostLogInProtocolHandler handler(site->manager);
  fake.setErrorFault("getLayoutList", 10002);
  EXPECT_NE(handler.Run(), kOk);
  EXPECT_EQ(handler.CurrentStep(), kLayouts);
  EXPECT_EQ(Fresh(), (Strings{"getUserPrivilege", "getUserPrivilege", "getBoreaDeviceTreeList", "getViewTree",
                              "getViewTree", "getLayoutList"}));
  EXPECT_NE(handler.Run(), kOk);
  EXPECT_EQ(handler.CurrentStep(), kLayouts);
  EXPECT_EQ(Fresh(), Strings{"getLayoutList"});

  // Puts the normal layout answer back, so the third run repeats step 12 and goes on with 18 and
  // 19.
  Serve();
  EXPECT_EQ(handler.Run(), kOk);
  EXPECT_EQ(Fresh(), (Strings{"getLayoutList", "getEventActionPairSetting", "getAllSupportedEventList"}));
}

// What each step number reaches on a first-generation server; the numbers
// it has nothing for answer 1000 without a call.
TEST_F(FirstGeneration, StepTable) {
  CProtocolHandler handler(site->manager);
  const StepTable table = {
      {1, {"getBoreaDeviceTreeList"}},
      {2, {"getBoreaDeviceTreeList"}},
      {3, {}},
      {4, {"getBoreaDeviceTreeList"}},
      {5, {}},
      {6, {}},
      {7, {"getUserPrivilege", "getUserPrivilege"}},
      {8, {"getViewTree"}},
      {9, {"getViewTree"}},
      {10, {}},
      {11, {}},
      {12, {"getLayoutList"}},
      // The first-generation agent follows its tree with the picture id lists.
      {13, {"getEMapTreeList", "getEMapImageIDList", "getEMapIconImageIDList"}},
      {14, {"getPanoramaList"}},
      {15, {"getEMapImageIDList"}},
      {16, {"getEMapIconImageIDList"}},
      {17, {}},
      {18, {"getEventActionPairSetting"}},
      {19, {"getAllSupportedEventList"}},
      {20, {}},
      {21, {}},
      {22, {}},
      {23, {}},
      {24, {}},
      {25, {}},
      {26, {}},
      {27, {}},
  };
  // The server list renames the management server after its address.
  ASSERT_EQ(handler.RunSingleStep(kServers), kOk);
  Fresh();
  // The server id is read after the server list has been fetched, since that step changes it. An
  // id taken earlier would no longer name the agent when steps 2 and 18 look for it.
  ExpectStepTable(handler, table, site->agent->GetServerId(), [this] { return Fresh(); });
  // The couples a first-generation server cannot send are the fixed ones.
  EXPECT_EQ(site->agent->GetEventCouples(3200), QSet<unsigned int>{3201});
  EXPECT_EQ(site->agent->GetEventCouples(3401), QSet<unsigned int>{3400});
}

}  // namespace ProtocolHandlerTest
