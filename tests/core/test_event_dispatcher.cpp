// The site dispatcher on its own thread: the order of queued commands, the
// defaults of a command whose argument has another type, the logout's
// bookkeeping, teardown that leaves no thread and no session callback
// behind, the status reports of a real event session against the loopback
// event server, the back-off of a failing address-confirmation request and
// a site built from a folder of local recordings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/devices/rpc/RpcSettings.h"
#include "engine/agents/CManagementServerAgent.h"
#include "engine/core/CEventDispatcher.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/playback/PlaybackControllerManager.h"
#include "engine/streaming/event/EventMessages.h"
#include "engine/streaming/event/EventSettings.h"
#include "peers/CannedSoapPeer.h"
#include "peers/EventPeer.h"
#include "peers/FakeFirstGenServer.h"
#include "streaming/event/EventRecorder.h"
#include "support/ThreadCount.h"
#include "sysutils/EngineLog.h"
#include "sysutils/ManualClock.h"
#include "sysutils/Settings.h"

using namespace std::chrono_literals;

namespace {

// Every engine log line, with the thread that wrote it.
struct G1LogLine {
  std::string text;
  QThread *thread;
};

std::mutex g1LogMutex;
std::condition_variable g1LogChanged;
std::vector<G1LogLine> g1LogLines;

int G1CaptureLog(SysUtils::EngineStream, const char *text) {
  {
    std::lock_guard<std::mutex> guard(g1LogMutex);
    g1LogLines.push_back({text, QThread::currentThread()});
  }
  g1LogChanged.notify_all();
  return 0;
}

// Captures the engine log while it lives.
class G1LogCapture {
 public:
  G1LogCapture() {
    Clear();
    SysUtils::setEngineLogSink(&G1CaptureLog);
  }
  ~G1LogCapture() { SysUtils::setEngineLogSink(nullptr); }
  static void Clear() {
    std::lock_guard<std::mutex> guard(g1LogMutex);
    g1LogLines.clear();
  }
  static std::vector<G1LogLine> Lines() {
    std::lock_guard<std::mutex> guard(g1LogMutex);
    return g1LogLines;
  }
  static int Count(const std::string &part) {
    int n = 0;
    for (const auto &line : Lines()) n += line.text.find(part) != std::string::npos;
    return n;
  }
  // Waits until `n` lines hold `part`.
  static bool WaitFor(const std::string &part, int n = 1, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(g1LogMutex);
    return g1LogChanged.wait_for(lock, limit, [&] {
      int found = 0;
      for (const auto &line : g1LogLines) found += line.text.find(part) != std::string::npos;
      return found >= n;
    });
  }
};

// The dispatcher's signals as they arrive, on whichever thread emits them.
// Declared before the dispatcher, so that it outlives every emission.
class G1Signals {
 public:
  void Attach(CEventDispatcher &dispatcher) {
    QObject::connect(
        &dispatcher, &IEventDispatcher::ChangeServerConnection, &dispatcher,
        [this](qulonglong id, IServerAgent::EConnectStatus status) { Add("connection " + Id(id) + " " + Id(status)); },
        Qt::DirectConnection);
    QObject::connect(
        &dispatcher, &IEventDispatcher::ErrorOccurred, &dispatcher,
        [this](std::string host, int port, int error) {
          Add("error " + host + ":" + std::to_string(port) + " " + Hex(error));
        },
        Qt::DirectConnection);
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> guard(mutex);
    return seen;
  }
  bool WaitFor(const std::string &what, int n = 1, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [&] { return std::count(seen.begin(), seen.end(), what) >= n; });
  }
  int Count(const std::string &what) {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(std::count(seen.begin(), seen.end(), what));
  }
  static std::string Id(qulonglong id) { return std::to_string(id); }
  static std::string Hex(int code) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(code));
    return text;
  }

 private:
  void Add(const std::string &what) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      seen.push_back(what);
    }
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
};

// Opens the dispatcher's event sessions from the test, while its thread
// waits for commands.
class G1Dispatcher : public CEventDispatcher {
 public:
  using CEventDispatcher::CEventDispatcher;
  using CEventDispatcher::CloseAllEventSessions;
  using CEventDispatcher::FindEventSession;
  using CEventDispatcher::OpenEventSession;

  CDeviceManager &Model() { return *static_cast<CDeviceManager *>(GetDeviceManager()); }
  // A management agent of the generation standing for host and port.
  CManagementServerAgent *MakeManagementAgent(uint32_t generation, const QByteArray &host, int port, uint64_t id) {
    Model().CreateManagementServerAgent(generation);
    auto *agent = dynamic_cast<CManagementServerAgent *>(Model().GetManagementServerAgent());
    if (!agent) return nullptr;
    SServerEntry entry;
    entry.kind = kEntryManagementServer;
    entry.id = id;
    Model().UpdateServerList({entry});
    agent->SetBasicInfo(host, port, id, id);
    LoginRoleParam role;
    role.appRoleType = 7;
    SetLoginInfo(host.toStdString(), port, "admin", "s3cret-pass", role);
    return agent;
  }
};

// The threads of this process.
int G1ThreadCount() { return TestSupport::processThreadCount(); }

const std::string kG1Released = "Got event which belongs to released event session.";

// The event id of a "released event session" line, or -1.
long G1ReleasedEventId(const std::string &line) {
  const auto at = line.find("Event id : 0x");
  if (line.find(kG1Released) == std::string::npos || at == std::string::npos) return -1;
  return std::stol(line.substr(at + 13), nullptr, 16);
}

SEventInfo G1Report(int32_t code, const QString &host = QStringLiteral("192.0.2.1"), int port = 1) {
  SEventInfo event;
  event.eventID = code;
  event.hostAddress = host;
  event.hostPort = port;
  return event;
}

// Opens the management server's session of a site that is logging in and
// waits for its login: the login report goes to the post-login and tells
// the site model the server is up, as the open did. The management service
// behind the peer no longer knows the session, so the post-login stops at
// its first step and leaves the site as it was. The site is then logged in.
CManagementServerAgent *G1LoggedInSession(G1Dispatcher &dispatcher, G1Signals &seen, Peers::EventPeer &peer) {
  peer.setLoginAnswer("<result>true</result><sessionId>7</sessionId>");
  peer.setOtherPathsAnswer(
      CannedSoapPeer::status(500, "Internal Server Error",
                             FakeFirstGenServer::fault11("SOAP-ENV:Server", "failed",
                                                         "<errorData><errorCode>1004</errorCode>"
                                                         "<errorInfo>session id wrong</errorInfo></errorData>")));
  CManagementServerAgent *agent = dispatcher.MakeManagementAgent(1, "127.0.0.1", peer.port(), 5);
  if (!agent) return nullptr;
  agent->SetLoginState(1);
  if (!dispatcher.OpenEventSession(5, CEventDispatcher::kSessionManagement, "127.0.0.1", peer.port())) return nullptr;
  if (!seen.WaitFor("connection 5 0", 2)) return nullptr;
  if (!peer.waitForCount(Streaming::kEventSessionPath, "<rp:startReceive", 1, 10s)) return nullptr;
  agent->SetLoginState(2);
  return agent;
}

// A dispatcher whose site is logged in at the peer, and its signals.
struct G1LoggedInSite {
  explicit G1LoggedInSite(Peers::EventPeer &peer) {
    seen.Attach(dispatcher);
    agent = G1LoggedInSession(dispatcher, seen, peer);
  }
  G1Signals seen;
  G1Dispatcher dispatcher;
  CManagementServerAgent *agent = nullptr;
};

}  // namespace

TEST(G1EventDispatcher, CommandsFromFourThreadsRunInOrderOnTheDispatcherThread) {
  G1LogCapture log;
  CEventDispatcher dispatcher;
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&dispatcher, t] {
      for (int i = 0; i < kEach; ++i)
        dispatcher.PostCommand(CEventDispatcher::kCmdSessionStatus,
                               QVariant::fromValue(G1Report((t + 1) * 0x10000 + i)), 0);
    });
  for (auto &poster : posters) poster.join();
  ASSERT_TRUE(G1LogCapture::WaitFor(kG1Released, kThreads * kEach));

  std::vector<int> next(kThreads, 0);
  int seen = 0;
  for (const auto &line : G1LogCapture::Lines()) {
    const long id = G1ReleasedEventId(line.text);
    if (id < 0) continue;
    ++seen;
    EXPECT_EQ(line.thread, static_cast<QThread *>(&dispatcher));
    const int thread = static_cast<int>(id >> 16) - 1;
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, kThreads);
    EXPECT_EQ(id & 0xffff, next[thread]) << "thread " << thread;
    next[thread] = static_cast<int>(id & 0xffff) + 1;
  }
  EXPECT_EQ(seen, kThreads * kEach);
}

// Each command's argument holds another type than its record: the command
// runs with the record's defaults, and an unknown code is passed over.
TEST(G1EventDispatcher, ArgumentsOfAnotherTypeRunWithTheDefaults) {
  G1LogCapture log;
  G1Signals seen;
  CEventDispatcher dispatcher;
  seen.Attach(dispatcher);
  const QVariant wrong(QStringLiteral("not a record"));
  // A login drops whatever was queued behind it: it goes alone. Its empty
  // host is refused before any connection is made.
  dispatcher.PostCommand(CEventDispatcher::kCmdLogIn, wrong, 0);
  ASSERT_TRUE(seen.WaitFor("error :0 " + G1Signals::Hex(kStatusLoginFailed)));
  EXPECT_EQ(G1LogCapture::Count("Login refused: the host is no host name or address"), 1);
  for (int code : {2, 3, 4, 7, 9, 10, 12, 13, 99, -1}) dispatcher.PostCommand(code, wrong, 0);
  dispatcher.PostCommand(CEventDispatcher::kCmdSessionStatus, wrong, 0);
  ASSERT_TRUE(G1LogCapture::WaitFor(kG1Released));
  bool found = false;
  for (const auto &line : G1LogCapture::Lines())
    if (line.text.find(kG1Released) != std::string::npos) {
      EXPECT_NE(line.text.find("IP :  Port : 0 Event id : 0x0"), std::string::npos) << line.text;
      found = true;
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(dispatcher.GetLoginState(), 0);
}

TEST(G1EventDispatcher, TeardownLeavesNoThreadBehind) {
  // The process-wide threads a first dispatcher starts stay; count after it.
  std::make_unique<CEventDispatcher>().reset();
  const int before = G1ThreadCount();
  for (int round = 0; round < 5; ++round) {
    auto dispatcher = std::make_unique<CEventDispatcher>();
    EXPECT_TRUE(dispatcher->isRunning());
    // Commands still queued when the teardown starts are dropped with it.
    for (int i = 0; i < 50; ++i)
      dispatcher->PostCommand(CEventDispatcher::kCmdSessionStatus, QVariant::fromValue(G1Report(i)), 0);
    dispatcher.reset();
  }
  // Threads that earlier tests left ending may still be on their way out.
  EXPECT_LE(TestSupport::threadCountDownTo(before, 60s), before);
}

TEST(G1EventDispatcher, LoginInformationAndLogoutBookkeeping) {
  G1LogCapture log;
  G1Dispatcher dispatcher;
  EXPECT_EQ(dispatcher.GetLoginState(), 0);

  // No management agent yet: the state reads -1 in the log, the logout
  // still goes ahead.
  dispatcher.Logout(QStringLiteral("10.1.2.3"), 8001);
  EXPECT_EQ(G1LogCapture::Count("Logout. host: 10.1.2.3:8001 / login state:-1"), 1);
  // The logout's command has run once a command behind it has: the model
  // is built below from this thread.
  dispatcher.PostCommand(CEventDispatcher::kCmdSessionStatus, QVariant::fromValue(G1Report(0x66)));
  ASSERT_TRUE(G1LogCapture::WaitFor("Event id : 0x66"));

  CManagementServerAgent *agent = dispatcher.MakeManagementAgent(1, "10.9.8.7", 8443, 5);
  ASSERT_NE(agent, nullptr);
  std::string host, user, password;
  int port = 0;
  LoginRoleParam role;
  dispatcher.GetLoginInfo(host, port, user, password, role);
  EXPECT_EQ(host, "10.9.8.7");
  EXPECT_EQ(port, 8443);
  EXPECT_EQ(user, "admin");
  EXPECT_EQ(password, "s3cret-pass");
  EXPECT_EQ(role.appRoleType, 7u);

  agent->SetLoginState(2);
  EXPECT_EQ(dispatcher.GetLoginState(), 2);
  // LogoutAll names the dispatcher's own site; peer text with control
  // characters reaches the log without them.
  dispatcher.LogoutAll();
  dispatcher.Logout(QStringLiteral("evil\r\nhost\x1b[2J"), 1);
  EXPECT_EQ(G1LogCapture::Count("Logout. host: 10.9.8.7:8443 / login state:2"), 1);
  EXPECT_EQ(G1LogCapture::Count("Logout. host: evil??host?[2J:1"), 1);
  dispatcher.Login("10.9.8.7", 8443, "admin", "s3cret-pass", role, kSiteTypeSecondGeneration);
  dispatcher.BgLogIn();
  for (const auto &line : G1LogCapture::Lines()) {
    EXPECT_EQ(line.text.find("s3cret-pass"), std::string::npos) << line.text;
    for (char c : line.text.substr(0, line.text.size() - 1)) EXPECT_FALSE(c >= 0 && c < 0x20) << line.text;
  }
  EXPECT_EQ(G1LogCapture::Count("Login. sHostAddress:10.9.8.7, iHostPort:8443, sUserName:admin"), 1);
}

// What a status report of the event session becomes, by the site's login
// state: the kickouts of a logged-in site reach ErrorOccurred and the
// agent's last error; while logging in they go to the post-login, which
// reports them the same way, ends the login and releases the session.
TEST(G1EventDispatcher, ManagementSessionStatusByLoginState) {
  ShortClocks clocks;
  struct Case {
    const char *name;
    int loginState;
    int32_t code;
    int stateAfter;
  } cases[] = {
      {"password changed, logged in", 2, kStatusKickoutPasswordChanged, 2},
      {"password changed, logging in", 1, kStatusKickoutPasswordChanged, 0},
      {"account deleted, logged in", 2, kStatusKickoutAccountDeleted, 2},
  };
  const std::map<int32_t, std::string> reasons = {{kStatusKickoutPasswordChanged, "password changed"},
                                                  {kStatusKickoutAccountDeleted, "account deleted"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Peers::EventPeer peer;
    G1LoggedInSite site(peer);
    ASSERT_NE(site.agent, nullptr);
    // A second open for the same address makes no second session.
    EXPECT_TRUE(site.dispatcher.OpenEventSession(5, CEventDispatcher::kSessionManagement, "127.0.0.1", peer.port()));
    EXPECT_EQ(peer.count(Streaming::kEventSessionPath, "<rp:login "), 1);

    site.agent->SetLoginState(c.loginState);
    ASSERT_TRUE(peer.pushDocument(0, Peers::EventPeer::Kickout(reasons.at(c.code))));
    const std::string error = "error 127.0.0.1:" + std::to_string(peer.port()) + " " + G1Signals::Hex(c.code);
    ASSERT_TRUE(site.seen.WaitFor(error));
    EXPECT_EQ(site.agent->GetLastError(), c.code);
    EXPECT_EQ(site.dispatcher.GetLoginState(), c.stateAfter);
    EXPECT_EQ(site.dispatcher.FindEventSession(QStringLiteral("127.0.0.1"), peer.port()) != nullptr, c.stateAfter != 0);
    site.dispatcher.CloseAllEventSessions();
    EXPECT_EQ(site.seen.Count("connection 5 1"), 1);
    EXPECT_EQ(site.dispatcher.FindEventSession(QStringLiteral("127.0.0.1"), peer.port()), nullptr);
  }
}

// A server event reaches the queue only while the site is logged in; one
// that comes while it is logged out is written to the log instead, with its
// ids.
TEST(G1EventDispatcher, EventsOfALoggedOutSiteAreLoggedNotQueued) {
  ShortClocks clocks;
  G1LogCapture log;
  Peers::EventPeer peer;
  G1LoggedInSite site(peer);
  ASSERT_NE(site.agent, nullptr);
  const std::string event =
      Peers::EventPeer::Document("eventNotify",
                                 "<occurTime><time>133537247999990000</time></occurTime><eventId>3004</eventId>"
                                 "<inSchedule>true</inSchedule><eventParameter parameterType=\"1\">"
                                 "<itemIdList count=\"2\"><id>1</id><id>2</id></itemIdList></eventParameter>");
  site.agent->SetLoginState(0);
  ASSERT_TRUE(peer.pushDocument(0, event));
  ASSERT_TRUE(G1LogCapture::WaitFor("returned by login state: 0"));
  // Logged in again: the same event goes to the queue. The session hands
  // its reports on in order, so once the kickout behind it has been
  // reported the event has been through the callback.
  site.agent->SetLoginState(2);
  ASSERT_TRUE(peer.pushDocument(0, event));
  ASSERT_TRUE(peer.pushDocument(0, Peers::EventPeer::Kickout("system kickout")));
  ASSERT_TRUE(
      site.seen.WaitFor("error 127.0.0.1:" + std::to_string(peer.port()) + " " + G1Signals::Hex(kStatusKickoutSystem)));
  EXPECT_EQ(G1LogCapture::Count("returned by login state"), 1);
  EXPECT_EQ(G1LogCapture::Count(", serverID:0, sourceID:0, eventID:3004"), 1);
}

// A recording server's confirmed address opens its session; a report from
// the second address list keeps a session that is open, one from the first
// list opens it anew; closing the other sessions keeps the management
// server's. Each confirmation rewrites the agent's address while its worker
// may be reading it for the device-status request an earlier one started.
TEST(G1EventDispatcher, ConfirmedAddressesOpenRecordingServerSessions) {
  ShortClocks clocks;
  // The recording agent asks the event peer, which speaks no SOAP, for its
  // device status each time the server comes up; a short receive time-out
  // ends those calls soon.
  const Devices::RpcSettings savedRpc = Devices::rpcSettings();
  Devices::rpcSettings().receiveTimeout = 1;
  struct RestoreRpc {
    Devices::RpcSettings saved;
    ~RestoreRpc() { Devices::rpcSettings() = saved; }
  } restoreRpc{savedRpc};
  Peers::EventPeer management;
  Peers::EventPeer recording;
  recording.setLoginAnswer("<result>true</result><sessionId>7</sessionId>");
  G1LoggedInSite site(management);
  ASSERT_NE(site.agent, nullptr);
  SServerEntry managementEntry;
  managementEntry.kind = kEntryManagementServer;
  managementEntry.id = 5;
  SServerEntry recordingEntry;
  recordingEntry.kind = kEntryRecordingServer;
  recordingEntry.id = 9;
  site.dispatcher.Model().UpdateServerList({managementEntry, recordingEntry});
  ASSERT_NE(site.dispatcher.Model().FindRecordingServerAgentById(9), nullptr);

  SIPInfo confirmed;
  confirmed.host = "127.0.0.1";
  confirmed.port = recording.port();
  confirmed.serverId = 9;
  struct Step {
    const char *name;
    int32_t listKind;
    int opened;  // "connection 9 0" seen so far: the open and the login report
    int closed;
    int logins;  // a session reconnects on its own with a re-login
  } steps[] = {
      {"first confirmation", 0, 2, 0, 1},
      {"second list keeps the session", 2, 2, 0, 1},
      {"first list opens it anew", 1, 4, 1, 2},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    confirmed.iListKind = step.listKind;
    site.dispatcher.PostCommand(CEventDispatcher::kCmdIPConfirmed, QVariant::fromValue(confirmed));
    ASSERT_TRUE(site.seen.WaitFor("connection 9 0", step.opened));
    // A command behind it has run once its report is in the log.
    G1LogCapture log;
    site.dispatcher.PostCommand(CEventDispatcher::kCmdSessionStatus, QVariant::fromValue(G1Report(0x77)));
    ASSERT_TRUE(G1LogCapture::WaitFor("Event id : 0x77"));
    EXPECT_EQ(site.seen.Count("connection 9 1"), step.closed);
    EXPECT_EQ(recording.count(Streaming::kEventSessionPath, "<rp:login "), step.logins);
    IServerAgent *server = site.dispatcher.Model().FindRecordingServerAgentById(9);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->GetHost(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(server->GetPort(), recording.port());
  }
  ASSERT_TRUE(recording.waitForCount(Streaming::kEventSessionPath, "<rp:startReceive", 2, 10s));

  const int closed = site.seen.Count("connection 9 1");
  site.dispatcher.PostCommand(CEventDispatcher::kCmdCloseOtherSessions);
  ASSERT_TRUE(site.seen.WaitFor("connection 9 1", closed + 1));
  EXPECT_EQ(site.dispatcher.FindEventSession(QStringLiteral("127.0.0.1"), recording.port()), nullptr);
  EXPECT_NE(site.dispatcher.FindEventSession(QStringLiteral("127.0.0.1"), management.port()), nullptr);
  EXPECT_EQ(site.seen.Count("connection 5 1"), 0);
}

// A lost connection of a logged-in site's management server: the model
// hears it is down, the agent keeps the code, and the session stays.
TEST(G1EventDispatcher, ALostManagementConnectionIsReportedAndKept) {
  ShortClocks clocks;
  Peers::EventPeer peer;
  G1LoggedInSite site(peer);
  ASSERT_NE(site.agent, nullptr);
  peer.stopListening();
  peer.dropAll();
  ASSERT_TRUE(site.seen.WaitFor("connection 5 1"));
  EXPECT_EQ(site.agent->GetLastError(), kStatusConnectionLost);
  EXPECT_NE(site.dispatcher.FindEventSession(QStringLiteral("127.0.0.1"), peer.port()), nullptr);
}

// Destroying a dispatcher closes its sessions: no callback of the session
// runs afterwards, even when the server goes on talking.
TEST(G1EventDispatcher, TeardownClosesTheSessionsBeforeItReturns) {
  ShortClocks clocks;
  Peers::EventPeer peer;
  G1Signals seen;
  auto dispatcher = std::make_unique<G1Dispatcher>();
  seen.Attach(*dispatcher);
  ASSERT_NE(G1LoggedInSession(*dispatcher, seen, peer), nullptr);
  dispatcher.reset();
  EXPECT_EQ(seen.Count("connection 5 1"), 1);
  EXPECT_TRUE(peer.waitClosed(0, 5s));
  peer.pushDocument(0, Peers::EventPeer::Kickout("password changed"));
  std::this_thread::sleep_for(50ms);
}

// The servers to confirm cannot be listed (the management server refuses
// every connection): each new attempt waits twice as long as the one
// before, up to the longest wait.
TEST(G1EventDispatcher, AFailingConfirmationListBacksOff) {
  G1LogCapture log;
  auto clock = std::make_unique<SysUtils::ManualClock>();
  G1Dispatcher dispatcher;
  dispatcher.SetRetryBackOff(1000000, 4000000);
  // Nothing listens on port 1 of the loopback: the status call is refused.
  ASSERT_NE(dispatcher.MakeManagementAgent(1, "127.0.0.1", 1, 5), nullptr);
  const std::string kAgain = "Servers to confirm could not be listed; asking again in ";
  dispatcher.PostCommand(CEventDispatcher::kCmdStartIPConfirmation);
  ASSERT_TRUE(G1LogCapture::WaitFor(kAgain + "1000 ms"));
  const long long waits[] = {1000, 2000, 4000, 4000};
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    clock->advance((waits[i - 1] - 1) * 1000);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(G1LogCapture::Count(kAgain), i);
    clock->advance(1000);
    ASSERT_TRUE(G1LogCapture::WaitFor(kAgain, i + 1));
    std::string last;
    for (const auto &line : G1LogCapture::Lines())
      if (line.text.find(kAgain) != std::string::npos) last = line.text;
    EXPECT_NE(last.find(kAgain + std::to_string(waits[i]) + " ms"), std::string::npos) << last;
  }
}

namespace {

class G1LocalArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("g1-archive-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  void Channel(const std::string &device, const std::string &channel) {
    std::filesystem::create_directories(root / device / channel);
  }
  static int serial;
  std::filesystem::path root;
};
int G1LocalArchive::serial = 0;

}  // namespace

TEST_F(G1LocalArchive, AFolderBecomesOneServerWithItsDevicesAndChannels) {
  Channel("Lobby", "Cam 1");
  Channel("Lobby", "Cam 2");
  Channel("Yard", "North");
  CPlaybackControllerManager controllers(kLocalPlaybackController, nullptr, nullptr, nullptr, nullptr);
  int phases = 0;  // outlives the dispatcher, whose teardown resets the model too
  G1Dispatcher dispatcher(&controllers);
  dispatcher.SetCenterCallbacks(
      [](int phase, void *center) { *static_cast<int *>(center) = *static_cast<int *>(center) * 10 + phase + 1; },
      nullptr, &phases);
  SLocalArchiveInfo archive;
  archive.value = 9;
  archive.displayName = "Holiday";
  dispatcher.OpenLocalArchive(root.string(), archive);
  EXPECT_EQ(phases, 21);  // 1 before, 0 after the reset

  CDeviceManager &model = dispatcher.Model();
  ASSERT_NE(model.GetManagementServerAgent(), nullptr);
  EXPECT_TRUE(model.GetManagementServerAgent()->IsSecondGeneration());
  EXPECT_EQ(model.GetManagementServerAgent()->GetHost(), QStringLiteral("0.0.0.0"));
  const auto servers = model.GetRecordingServerAgents();
  ASSERT_EQ(servers.size(), 1);
  EXPECT_EQ(servers[0]->GetDeviceId(), 9u);
  EXPECT_EQ(servers[0]->GetName(), QStringLiteral("Holiday"));

  const auto units = model.GetDeviceUnitAgents(9);
  ASSERT_EQ(units.size(), 2);
  IDeviceUnitAgent *lobby = model.FindDeviceUnitAgent(9, 1);
  IDeviceUnitAgent *yard = model.FindDeviceUnitAgent(9, 2);
  ASSERT_NE(lobby, nullptr);
  ASSERT_NE(yard, nullptr);
  EXPECT_EQ(lobby->GetName(), QStringLiteral("Lobby"));
  EXPECT_EQ(yard->GetName(), QStringLiteral("Yard"));
  const struct {
    uint64_t id;
    const char *name;
    uint32_t order;
  } cameras[] = {{1ull << 32 | 1, "Cam 1", 0}, {1ull << 32 | 2, "Cam 2", 1}, {2ull << 32 | 1, "North", 2}};
  for (const auto &camera : cameras) {
    SCOPED_TRACE(camera.name);
    IDeviceAgent *agent = model.FindDeviceAgent(9, camera.id);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->GetName(), QString::fromUtf8(camera.name));
    EXPECT_EQ(agent->GetUiOrder(), camera.order);
  }

  // A second archive replaces the first.
  std::filesystem::remove_all(root / "Yard");
  dispatcher.OpenLocalArchive(root.string(), archive);
  EXPECT_EQ(model.GetDeviceUnitAgents(9).size(), 1);
  EXPECT_EQ(model.FindDeviceAgent(9, 2ull << 32 | 1), nullptr);
}

// What is missing ends the build early: no folder, no controller, a
// controller that is not a local one, a folder without channels.
TEST_F(G1LocalArchive, SomethingMissingLeavesAResetModel) {
  CPlaybackControllerManager local(kLocalPlaybackController, nullptr, nullptr, nullptr, nullptr);
  CPlaybackControllerManager remote(kRemotePlaybackController, nullptr, nullptr, nullptr, nullptr);
  struct Case {
    const char *name;
    IPlaybackControllerManager *controllers;
    bool emptyFolder;
  } cases[] = {
      {"empty folder name", &local, true},
      {"no controller manager", nullptr, false},
      {"remote controller", &remote, false},
      {"folder without channels", &local, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    G1Dispatcher dispatcher(c.controllers);
    // A site served before: the archive replaces it.
    ASSERT_NE(dispatcher.MakeManagementAgent(0, "10.0.0.1", 80, 5), nullptr);
    dispatcher.OpenLocalArchive(c.emptyFolder ? std::string() : root.string(), SLocalArchiveInfo());
    CDeviceManager &model = dispatcher.Model();
    ASSERT_NE(model.GetManagementServerAgent(), nullptr);
    EXPECT_TRUE(model.GetManagementServerAgent()->IsSecondGeneration());
    EXPECT_TRUE(model.GetRecordingServerAgents().isEmpty());
    EXPECT_EQ(model.FindServerAgentById(5), nullptr);
  }
}
