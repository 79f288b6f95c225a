// The dispatcher center: one dispatcher per site whatever form its address
// takes, its signals relayed once, the name texts and login handed on at
// every login, the combined login state, background logins held back until
// asked, logout of every site, the one playback-controller manager, teardown
// that leaves no thread, and the failover detector wired into each site (the
// failover log a site's management agent fetches from the loopback
// management server, recording logs, model resets, failover events).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/agents/CManagementServerAgent.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/core/CEventDispatcher.h"
#include "engine/core/CEventDispatcherCenter.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/playback/PlaybackControllerManager.h"
#include "engine/devices/support/Time64.h"
#include "peers/LoopbackServer.h"
#include "peers/management/FakeManagementServer.h"
#include "support/ThreadCount.h"
#include "sysutils/EngineLog.h"
#include "support/AgentTestApp.h"

using namespace std::chrono_literals;

namespace {

// What happened, as short texts, from whichever thread.
class DcRecord {
 public:
  void Add(const std::string &what) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      seen.push_back(what);
    }
    changed.notify_all();
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<std::string> out;
    out.swap(seen);
    return out;
  }
  bool WaitFor(const std::string &what, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [&] { return std::count(seen.begin(), seen.end(), what) > 0; });
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
};

std::string DcSite(const std::string &host, int port) { return host + ":" + std::to_string(port); }

// A real dispatcher that also writes down what the center asks of it.
class DcDispatcher : public CEventDispatcher {
 public:
  DcDispatcher(IPlaybackControllerManager *manager, DcRecord &calls) : CEventDispatcher(manager), calls(calls) {
    // The count outlives this object: the dispatcher's own thread may still
    // report a failure while the object is being taken down.
    connect(
        this, &IEventDispatcher::ErrorOccurred, this, [count = errors] { ++*count; }, Qt::DirectConnection);
  }

  void SetNameTexts(int id, QString first, QString second) override {
    calls.Add("names " + std::to_string(id) + " " + first.toStdString() + "|" + second.toStdString());
    CEventDispatcher::SetNameTexts(id, first, second);
  }
  void Login(const std::string &host, int port, const std::string &user, const std::string &password,
             LoginRoleParam role, ServerSiteType siteType) override {
    calls.Add("login " + DcSite(host, port) + " " + user);
    CEventDispatcher::Login(host, port, user, password, role, siteType);
  }
  void Logout(QString host, int port) override {
    calls.Add("logout " + DcSite(host.toStdString(), port));
    CEventDispatcher::Logout(host, port);
  }
  void BgLogIn() override {
    calls.Add("bglogin " + site);
    CEventDispatcher::BgLogIn();
  }

  CDeviceManager &Model() { return *static_cast<CDeviceManager *>(GetDeviceManager()); }
  // The site it was made for, as "host:port"; written before it is used.
  std::string site;
  // The failures the dispatcher reported itself.
  std::shared_ptr<std::atomic<int>> errors = std::make_shared<std::atomic<int>>(0);

 private:
  DcRecord &calls;
};

// A center whose dispatchers write down their calls; the test reaches each
// site's dispatcher in the order they were made.
class DcCenterUnderTest : public CEventDispatcherCenter {
 public:
  explicit DcCenterUnderTest(DcRecord &calls) : calls(calls) {}

  DcDispatcher *Made(size_t i) {
    std::lock_guard<std::mutex> guard(mutex);
    return i < made.size() ? made[i] : nullptr;
  }
  size_t MadeCount() {
    std::lock_guard<std::mutex> guard(mutex);
    return made.size();
  }

 protected:
  CEventDispatcher *NewDispatcher(IPlaybackControllerManager *manager) override {
    auto *dispatcher = new DcDispatcher(manager, calls);
    std::lock_guard<std::mutex> guard(mutex);
    made.push_back(dispatcher);
    return dispatcher;
  }

 private:
  DcRecord &calls;
  std::mutex mutex;
  std::vector<DcDispatcher *> made;
};

// Waits until a dispatcher has worked through what was queued before: a
// report for a session it does not hold is logged on its thread, after
// every earlier command.
class DcQueueDrain {
 public:
  DcQueueDrain() { SysUtils::setEngineLogSink(&Sink); }
  ~DcQueueDrain() { SysUtils::setEngineLogSink(nullptr); }

  // A login drops whatever was queued before it ran, so a report that
  // went with it is sent again until one comes through.
  static bool Drain(CEventDispatcher &dispatcher) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      const int marker = nextMarker.fetch_add(1);
      char text[32];
      std::snprintf(text, sizeof text, "Event id : 0x%x", static_cast<unsigned>(marker));
      SEventInfo report;
      report.eventID = marker;
      report.hostAddress = QStringLiteral("192.0.2.1");
      report.hostPort = 1;
      dispatcher.PostCommand(CEventDispatcher::kCmdSessionStatus, QVariant::fromValue(report), 0);
      std::unique_lock<std::mutex> lock(mutex);
      if (changed.wait_for(lock, 50ms, [&] { return log.find(text) != std::string::npos; })) return true;
    }
    return false;
  }

 private:
  static int Sink(SysUtils::EngineStream, const char *text) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      log += text;
    }
    changed.notify_all();
    return 0;
  }
  static std::atomic<int> nextMarker;
  static std::mutex mutex;
  static std::condition_variable changed;
  static std::string log;
};
std::atomic<int> DcQueueDrain::nextMarker{0x7dc00000};
std::mutex DcQueueDrain::mutex;
std::condition_variable DcQueueDrain::changed;
std::string DcQueueDrain::log;

LoginRoleParam DcRole() {
  LoginRoleParam role;
  role.appRoleType = 7;
  return role;
}

// The application is made before the center starts its detector's thread.
class DcCenter : private ApplicationFirst, public ::testing::Test {
 protected:
  // Logs a site in at a port that refuses, and waits until its dispatcher
  // has taken the login.
  DcDispatcher *LogIn(const std::string &host, int port, const char *user = "admin") {
    const size_t before = center->MadeCount();
    center->Login(host, port, user, "s3cret-pass", DcRole(), kSiteTypeUnprobed);
    DcDispatcher *dispatcher = center->Made(center->MadeCount() - 1);
    if (!dispatcher) return nullptr;
    if (center->MadeCount() > before) dispatcher->site = DcSite(host, port);
    return DcQueueDrain::Drain(*dispatcher) ? dispatcher : nullptr;
  }

  // The site's management agent, made for the test when the login left
  // none, standing for host, port and server id.
  static CManagementServerAgent *ManagementOf(DcDispatcher &dispatcher, const QByteArray &host, int port, uint64_t id) {
    CDeviceManager &model = dispatcher.Model();
    if (!model.GetManagementServerAgent()) model.CreateManagementServerAgent(kSiteGenerationSecond);
    auto *agent = dynamic_cast<CManagementServerAgent *>(model.GetManagementServerAgent());
    if (!agent) return nullptr;
    SServerEntry entry;
    entry.kind = kEntryManagementServer;
    entry.id = id;
    model.UpdateServerList({entry});
    agent->SetServerInfo(host, port, id, id);
    return agent;
  }

  void RecordSignals() {
    auto add = [this](const std::string &what) { seen.Add(what); };
    auto site = [add](const char *name) {
      return [add, name](std::string host, int port) { add(std::string(name) + " " + DcSite(host, port)); };
    };
    const auto direct = Qt::DirectConnection;
    CEventDispatcherCenter *c = center.get();
    QObject::connect(c, &IEventDispatcher::LoggedIn, c, site("LoggedIn"), direct);
    QObject::connect(c, &IEventDispatcher::BgLoggedIn, c, site("BgLoggedIn"), direct);
    QObject::connect(c, &IEventDispatcher::LoggedOut, c, site("LoggedOut"), direct);
    QObject::connect(c, &IEventDispatcher::ReLoggedIn, c, site("ReLoggedIn"), direct);
    QObject::connect(c, &IEventDispatcher::ServerAddressBookChanged, c, site("ServerAddressBookChanged"), direct);
    QObject::connect(
        c, &IEventDispatcher::ErrorOccurred, c,
        [add](std::string host, int port, int error) {
          add("ErrorOccurred " + DcSite(host, port) + " " + std::to_string(error));
        },
        direct);
    QObject::connect(
        c, &IEventDispatcher::EventNotified, c,
        [add](SEventInfo e) { add("EventNotified " + std::to_string(e.eventID)); }, direct);
    QObject::connect(
        c, &IEventDispatcher::VolumeAbnormalEventNotified, c,
        [add](SEventInfo e) { add("VolumeAbnormalEventNotified " + std::to_string(e.eventID)); }, direct);
    QObject::connect(
        c, &IEventDispatcher::ServerSettingUpdate, c,
        [add](qulonglong id, int event) {
          add("ServerSettingUpdate " + std::to_string(id) + " " + std::to_string(event));
        },
        direct);
    QObject::connect(
        c, &IEventDispatcher::ServerConnectionChanged, c,
        [add](qulonglong id, IServerAgent::EConnectStatus s) {
          add("ServerConnectionChanged " + std::to_string(id) + " " + std::to_string(s));
        },
        direct);
    QObject::connect(
        c, &IEventDispatcher::ChangeServerConnection, c,
        [add](qulonglong id, IServerAgent::EConnectStatus s) {
          add("ChangeServerConnection " + std::to_string(id) + " " + std::to_string(s));
        },
        direct);
    QObject::connect(
        c, &IEventDispatcher::StartAlertSound, c, [add] { add("StartAlertSound"); }, direct);
    QObject::connect(
        c, &IEventDispatcher::StopAlertSound, c, [add] { add("StopAlertSound"); }, direct);
    QObject::connect(
        c, &IEventDispatcher::StartVideoPopup, c,
        [add](SEventInfo e, QList<unsigned int> monitors, QList<SPopupDeviceIDItem> cameras) {
          add("StartVideoPopup " + std::to_string(e.eventID) + " " + std::to_string(monitors.size()) + " " +
              std::to_string(cameras.size()));
        },
        direct);
    QObject::connect(
        c, &IEventDispatcher::StopVideoPopupByTimer, c,
        [add](SEventInfo e, QList<unsigned int> monitors) {
          add("StopVideoPopupByTimer " + std::to_string(e.eventID) + " " + std::to_string(monitors.size()));
        },
        direct);
    QObject::connect(
        c, &IEventDispatcher::StopVideoPopupByEvent, c,
        [add](qulonglong server, qulonglong source, unsigned int starter, QList<unsigned int> monitors) {
          add("StopVideoPopupByEvent " + std::to_string(server) + " " + std::to_string(source) + " " +
              std::to_string(starter) + " " + std::to_string(monitors.size()));
        },
        direct);
    QObject::connect(
        c, &IEventDispatcher::CompareUserMatrixPriorityFinished, c,
        [add](bool ok, int fault) {
          add("CompareUserMatrixPriorityFinished " + std::to_string(ok) + " " + std::to_string(fault));
        },
        direct);
  }

  DcQueueDrain drain;
  DcRecord calls;
  DcRecord seen;
  std::unique_ptr<DcCenterUnderTest> center = std::make_unique<DcCenterUnderTest>(calls);
};

SEventInfo DcEvent(int32_t id) {
  SEventInfo event;
  event.eventID = id;
  return event;
}

}  // namespace

// "http://host" and "host" are one site: one dispatcher, its signals
// connected once, while every login hands on the name texts as they stand
// then and the login itself.
TEST_F(DcCenter, ASiteLoggedInTwiceKeepsOneDispatcherAndRelaysEachSignalOnce) {
  const int port = Peers::LoopbackServer::refusedPort();
  RecordSignals();
  center->SetNameTexts(0, "Cache", "Site A");
  DcDispatcher *first = LogIn("127.0.0.1", port, "admin");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"names 0 Cache|Site A", "names 1 |",
                                                    "login " + DcSite("127.0.0.1", port) + " admin"}));

  center->SetNameTexts(1, "Folder", "Renamed");
  DcDispatcher *second = LogIn("http://127.0.0.1", port, "operator");
  ASSERT_EQ(center->MadeCount(), 1u);
  EXPECT_EQ(second, first);
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{"names 0 Cache|Site A", "names 1 Folder|Renamed",
                                                    "login " + DcSite("http://127.0.0.1", port) + " operator"}));

  // The first login set the center's login.
  std::string host, user, password;
  int loginPort = 0;
  LoginRoleParam role;
  center->GetLoginInfo(host, loginPort, user, password, role);
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(loginPort, port);
  EXPECT_EQ(user, "admin");
  EXPECT_EQ(role.appRoleType, 7u);

  // The logins to a port that refuses end logged out, and whatever the
  // dispatcher reported of them reached the center's receivers once.
  EXPECT_EQ(first->GetLoginState(), 0);
  int relayedErrors = 0;
  for (const std::string &what : seen.Take()) relayedErrors += what.rfind("ErrorOccurred ", 0) == 0;
  EXPECT_EQ(relayedErrors, first->errors->load());

  // Each of its signals reaches the center's receivers exactly once.
  const std::string at = DcSite("127.0.0.1", port);
  const struct {
    std::function<void(IEventDispatcher &)> emitIt;
    std::string relayed;
  } rows[] = {
      {[&](IEventDispatcher &d) { emit d.BgLoggedIn("127.0.0.1", port); }, "BgLoggedIn " + at},
      {[&](IEventDispatcher &d) { emit d.LoggedOut("127.0.0.1", port); }, "LoggedOut " + at},
      {[&](IEventDispatcher &d) { emit d.ReLoggedIn("127.0.0.1", port); }, "ReLoggedIn " + at},
      {[&](IEventDispatcher &d) { emit d.ErrorOccurred("127.0.0.1", port, kStatusServerError1010); },
       "ErrorOccurred " + at + " " + std::to_string(kStatusServerError1010)},
      {[](IEventDispatcher &d) { emit d.EventNotified(DcEvent(3400)); }, "EventNotified 3400"},
      {[](IEventDispatcher &d) { emit d.VolumeAbnormalEventNotified(DcEvent(1801)); },
       "VolumeAbnormalEventNotified 1801"},
      {[&](IEventDispatcher &d) { emit d.ServerAddressBookChanged("127.0.0.1", port); },
       "ServerAddressBookChanged " + at},
      {[](IEventDispatcher &d) { emit d.ServerSettingUpdate(5, 3011); }, "ServerSettingUpdate 5 3011"},
      {[](IEventDispatcher &d) { emit d.ServerConnectionChanged(6, IServerAgent::ConnectStatus_Disconnected); },
       "ServerConnectionChanged 6 1"},
      {[](IEventDispatcher &d) { emit d.ChangeServerConnection(7, IServerAgent::ConnectStatus_Connected); },
       "ChangeServerConnection 7 0"},
      {[](IEventDispatcher &d) { emit d.StartAlertSound(); }, "StartAlertSound"},
      {[](IEventDispatcher &d) { emit d.StopAlertSound(); }, "StopAlertSound"},
      {[](IEventDispatcher &d) {
         emit d.StartVideoPopup(DcEvent(3401), {1, 2}, {SPopupDeviceIDItem()});
       },
       "StartVideoPopup 3401 2 1"},
      {[](IEventDispatcher &d) { emit d.StopVideoPopupByTimer(DcEvent(3402), {3}); }, "StopVideoPopupByTimer 3402 1"},
      {[](IEventDispatcher &d) { emit d.StopVideoPopupByEvent(8, 9, 3403, {}); }, "StopVideoPopupByEvent 8 9 3403 0"},
      {[](IEventDispatcher &d) { emit d.CompareUserMatrixPriorityFinished(true, 0); },
       "CompareUserMatrixPriorityFinished 1 0"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.relayed);
    // Emitted on another thread, as the dispatcher's thread would.
    std::thread([&] { row.emitIt(*first); }).join();
    const std::vector<std::string> relayed = seen.Take();
    EXPECT_EQ(std::count(relayed.begin(), relayed.end(), row.relayed), 1);
  }
  // LoggedIn goes on to the center's receivers and starts the background
  // login, once.
  emit first->LoggedIn("127.0.0.1", port);
  const std::vector<std::string> relayed = seen.Take();
  EXPECT_EQ(std::count(relayed.begin(), relayed.end(), "LoggedIn " + at), 1);
  EXPECT_EQ(calls.Take(), std::vector<std::string>{"bglogin " + at});
}

// Each row gives the sites' login states; the center answers the most
// advanced: logged in, else logging in, else logging out, else logged out.
TEST_F(DcCenter, TheCombinedLoginStateIsTheMostAdvancedOfTheSites) {
  const struct {
    const char *name;
    std::vector<int> states;
    int combined;
  } rows[] = {
      {"no site", {}, 0},
      {"logged out", {0}, 0},
      {"logged in and logging in", {2, 1}, 2},
      {"logging in and logged out", {0, 1}, 1},
      {"logging out and logged out", {3, 0}, 3},
      {"logging out and logging in", {3, 1}, 1},
      {"logged in and logging out", {3, 2}, 2},
      {"two logged out", {0, 0}, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    center = std::make_unique<DcCenterUnderTest>(calls);
    const int port = Peers::LoopbackServer::refusedPort();
    int n = 0;
    for (int state : row.states) {
      const std::string host = "127.0.0." + std::to_string(++n);
      DcDispatcher *site = LogIn(host, port);
      ASSERT_NE(site, nullptr);
      // A login to a port that refuses ends logged out.
      EXPECT_EQ(site->GetLoginState(), 0);
      CManagementServerAgent *agent = ManagementOf(*site, QByteArray::fromStdString(host), port, 100 + n);
      ASSERT_NE(agent, nullptr);
      agent->SetLoginState(state);
    }
    EXPECT_EQ(center->GetLoginState(), row.combined);
  }
}

TEST_F(DcCenter, BackgroundLoginsWaitForBgLogInOnlyWhenAskedTo) {
  const int port = Peers::LoopbackServer::refusedPort();
  DcDispatcher *a = LogIn("127.0.0.1", port);
  DcDispatcher *b = LogIn("127.0.0.2", port);
  ASSERT_TRUE(a && b);
  calls.Take();
  const std::string bgA = "bglogin " + DcSite("127.0.0.1", port);
  const std::string bgB = "bglogin " + DcSite("127.0.0.2", port);

  center->SetBgLogInImmediate(false);
  emit b->LoggedIn("127.0.0.2", port);
  emit a->LoggedIn("127.0.0.1", port);
  EXPECT_TRUE(calls.Take().empty());
  center->BgLogIn();
  EXPECT_EQ(calls.Take(), (std::vector<std::string>{bgB, bgA}));
  center->BgLogIn();
  EXPECT_TRUE(calls.Take().empty());

  // A site the center does not have is passed over.
  center->OnLoggedIn("127.0.0.1", 1);
  center->BgLogIn();
  EXPECT_TRUE(calls.Take().empty());

  center->SetBgLogInImmediate(true);
  emit a->LoggedIn("127.0.0.1", port);
  EXPECT_EQ(calls.Take(), std::vector<std::string>{bgA});
  center->BgLogIn();
  EXPECT_TRUE(calls.Take().empty());
}

// Logout queues each site's logout once and keeps its dispatcher, which the
// site's next login takes up again.
TEST_F(DcCenter, LogoutAllLogsEachSiteOutOnceAndKeepsTheSites) {
  const int port = Peers::LoopbackServer::refusedPort();
  ASSERT_NE(LogIn("127.0.0.1", port), nullptr);
  ASSERT_NE(LogIn("http://localhost", port), nullptr);
  calls.Take();

  center->LogoutAll();
  std::vector<std::string> logouts = calls.Take();
  std::sort(logouts.begin(), logouts.end());
  EXPECT_EQ(logouts,
            (std::vector<std::string>{"logout " + DcSite("127.0.0.1", port), "logout " + DcSite("localhost", port)}));

  center->Logout("127.0.0.1", 1);
  EXPECT_TRUE(calls.Take().empty());
  ASSERT_NE(LogIn("localhost", port), nullptr);
  EXPECT_EQ(center->MadeCount(), 2u);
}

// The manager is made once, with the mode of the first request; a local
// archive opened with no site is opened at a main site made for it, which
// shares that manager and whose signals stay its own.
TEST_F(DcCenter, OnePlaybackControllerManagerServesTheLocalArchive) {
  RecordSignals();
  IPlaybackControllerManager *manager = center->GetPlaybackControllerManager(kLocalPlaybackController);
  ASSERT_NE(manager, nullptr);
  EXPECT_NE(manager->GetMainController(), nullptr);
  EXPECT_EQ(center->GetPlaybackControllerManager(kRemotePlaybackController), manager);

  center->OpenLocalArchive("", SLocalArchiveInfo());
  ASSERT_EQ(center->MadeCount(), 1u);
  DcDispatcher *archive = center->Made(0);
  EXPECT_EQ(archive->GetPlaybackControllerManager(0), manager);
  emit archive->ErrorOccurred("0.0.0.0", 0, kStatusServerError1010);
  EXPECT_TRUE(seen.Take().empty());

  // A second archive goes to the same site; a site logged in later is not
  // the main one and leaves the login information empty.
  center->OpenLocalArchive("", SLocalArchiveInfo());
  ASSERT_NE(LogIn("127.0.0.1", Peers::LoopbackServer::refusedPort()), nullptr);
  EXPECT_EQ(center->MadeCount(), 2u);
  std::string host, user, password;
  int port = -1;
  LoginRoleParam role;
  center->GetLoginInfo(host, port, user, password, role);
  EXPECT_EQ(host, "");
  EXPECT_EQ(port, 0);
}

// The export controller is found by the site's management server id.
TEST_F(DcCenter, TheExportControllerIsTheSiteOfTheManagementServer) {
  const int port = Peers::LoopbackServer::refusedPort();
  DcDispatcher *a = LogIn("127.0.0.1", port);
  DcDispatcher *b = LogIn("127.0.0.2", port);
  ASSERT_TRUE(a && b);
  ASSERT_NE(ManagementOf(*a, "127.0.0.1", port, 11), nullptr);
  ASSERT_NE(ManagementOf(*b, "127.0.0.2", port, 22), nullptr);
  EXPECT_EQ(center->GetExportController(22), b->GetExportController(22));
  EXPECT_EQ(center->GetExportController(11), a->GetExportController(11));
  EXPECT_NE(center->GetExportController(11), center->GetExportController(22));
  EXPECT_EQ(center->GetExportController(33), nullptr);
}

// Releasing ends every site's thread and empties the center, which serves
// new logins afterwards; the center's end leaves no thread of its own.
TEST_F(DcCenter, ReleaseAndTeardownLeaveNoThreadBehind) {
  // The process-wide threads a first center starts stay; count after it.
  center.reset();
  std::make_unique<DcCenterUnderTest>(calls).reset();
  const int before = TestSupport::processThreadCount();
  center = std::make_unique<DcCenterUnderTest>(calls);
  const int port = Peers::LoopbackServer::refusedPort();
  ASSERT_NE(LogIn("127.0.0.1", port), nullptr);
  ASSERT_NE(LogIn("127.0.0.2", port), nullptr);
  EXPECT_GE(TestSupport::processThreadCount(), before + 2);

  calls.Take();
  // As the multi-site helper calls it, without the center's header.
  ASSERT_TRUE(QMetaObject::invokeMethod(center.get(), "ReleaseAllDispatchers", Qt::DirectConnection));
  EXPECT_EQ(center->GetLoginState(), 0);
  center->LogoutAll();
  EXPECT_TRUE(calls.Take().empty());
  DcDispatcher *again = LogIn("127.0.0.1", port);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(center->MadeCount(), 3u);
  center.reset();

  EXPECT_LE(TestSupport::threadCountDownTo(before, 60s), before);
}

namespace {

constexpr int64_t kDcSecond = kTime64PerSecond;

// The management schema's failover log, as a management agent hands it on.
OrvoBoreaManagementService::FailoverLogList DcFailoverLog(uint64_t serverId,
                                                          const std::vector<FailoverPeriod> &periods) {
  OrvoBoreaManagementService::FailoverLogList list;
  OrvoBoreaManagementService::FailoverLogItem item;
  item.serverId = serverId;
  for (const FailoverPeriod &period : periods) {
    OrvoBoreaManagementService::FailoverLogPeriodItem entry;
    entry.failoverServerId = period.targetServerId;
    entry.startTime = period.start;
    entry.endTime = period.end;
    item.log.item.push_back(entry);
  }
  list.item.push_back(item);
  return list;
}

std::string DcPeriods(const QList<FailoverPeriod> &periods) {
  std::string text;
  for (const FailoverPeriod &p : periods)
    text += "[" + std::to_string(p.targetServerId) + " " + std::to_string(p.start) + " " + std::to_string(p.end) + "]";
  return text;
}

std::string DcSegments(const QList<FailoverSegment> &segments) {
  std::string text;
  for (const FailoverSegment &s : segments)
    text += "[" + std::to_string(s.servingServerId) + " " + std::to_string(s.start) + " " + std::to_string(s.end) + "]";
  return text;
}

}  // namespace

// The failover log a site's management agent fetches from the management
// server becomes the center's periods, which split a camera's time line and
// whose servers the center finds in the site's model.
TEST_F(DcCenter, TheFailoverLogASiteFetchesSplitsItsServersTimeLine) {
  const int64_t now = QDateTimeToTime64(QDateTime::currentDateTimeUtc());
  const int64_t start = now - 3600 * kDcSecond, end = now + 3600 * kDcSecond;
  const std::string scenario =
      "session 77\n"
      "user operator secret 7\n"
      "server 100 manage \"Management\"\n"
      "server 200 recording \"Recorder A\"\n"
      "interface 200 127.0.0.21 8021 127.0.0.21 8021 00:11:22:33:44:55\n"
      "servemode 200 1\n"
      "server 300 recording \"Recorder B\"\n"
      "interface 300 127.0.0.22 8022 127.0.0.22 8022 00:11:22:33:44:56\n"
      "servemode 300 1\n"
      "failover 200 300 " +
      std::to_string(start) + " " + std::to_string(end) + "\n";
  FakeManagementServer::Site described;
  std::string error;
  ASSERT_TRUE(FakeManagementServer::parseScenario(scenario, &described, &error)) << error;
  FakeManagementServer fake(described);

  DcDispatcher *site = LogIn("127.0.0.1", Peers::LoopbackServer::refusedPort());
  ASSERT_NE(site, nullptr);
  CManagementServerAgent *agent = ManagementOf(*site, "127.0.0.1", fake.port(), 100);
  ASSERT_NE(agent, nullptr);
  agent->SetAccount("operator", "secret");
  agent->SetSessionId(77);
  auto *twoX = dynamic_cast<CManagementServerAgentTwoX *>(agent);
  ASSERT_NE(twoX, nullptr);
  ASSERT_EQ(twoX->GetServerList({}), 1000);
  // The failover log, as the post-login fetches it.
  ASSERT_EQ(site->Model().GetRemoteInfoGetter()->GetRemoteInfo(23), 1000);

  EXPECT_EQ(DcPeriods(center->GetFailoverLogs(200, 0, 0)), DcPeriods({{300, start, end}}));
  EXPECT_TRUE(center->GetFailoverLogs(300, 0, 0).isEmpty());

  QList<FailoverSegment> pieces;
  CEventDispatcherCenter::SplitRangeByFailover(&pieces, 200, 7, start - 10 * kDcSecond, end + 10 * kDcSecond,
                                               center.get());
  EXPECT_EQ(DcSegments(pieces), DcSegments({{200, 200, 7, start - 10 * kDcSecond, start},
                                            {200, 300, 7, start, end},
                                            {200, 200, 7, end, end + 10 * kDcSecond}}));

  QString host = "untouched";
  int port = -1;
  CEventDispatcherCenter::ResolveServerAddress(999, &host, &port, center.get());
  EXPECT_EQ(host, "untouched");
  EXPECT_EQ(port, -1);
  CEventDispatcherCenter::ResolveServerAddress(300, &host, &port, center.get());
  EXPECT_EQ(host, "127.0.0.22");
  EXPECT_EQ(port, 8022);
}

// A day's recording log of a camera is merged once; it is merged again only
// once every site-model reset under way has ended, as after a site's own
// model reset.
TEST_F(DcCenter, RecordingLogsMergeAgainOnlyOnceEveryModelResetHasEnded) {
  DcDispatcher *site = LogIn("127.0.0.1", Peers::LoopbackServer::refusedPort());
  ASSERT_NE(site, nullptr);
  void *self = center.get();
  const QDate day(2026, 3, 1);
  const int64_t start = QDateTimeToTime64(QDateTime(day, QTime(10, 0), Qt::UTC));
  RecordingLogItem recordedByFailover;
  recordedByFailover.logServerId = 300;
  recordedByFailover.startTime = start;
  recordedByFailover.duration = 60 * kDcSecond;
  const std::string merged = DcPeriods({{300, start, start + 60 * kDcSecond}});
  auto arrive = [&] {
    QList<RecordingLogItem> log{recordedByFailover};
    emit site->Model().LocalLogArrival(200, 7, day, log);
    return DcPeriods(center->GetFailoverLogs(200, 0, 0));
  };
  const auto emptied = DcFailoverLog(200, {});
  auto forget = [&] { CEventDispatcherCenter::ReplaceLogs(&emptied, self); };

  EXPECT_EQ(arrive(), merged);
  forget();
  EXPECT_EQ(arrive(), "");

  CEventDispatcherCenter::OnSiteModelReset(1, self);
  CEventDispatcherCenter::OnSiteModelReset(1, self);
  CEventDispatcherCenter::OnSiteModelReset(0, self);
  EXPECT_EQ(arrive(), "");
  CEventDispatcherCenter::OnSiteModelReset(0, self);
  EXPECT_EQ(arrive(), merged);

  forget();
  // An archive opened at the (main) site rebuilds its model.
  center->OpenLocalArchive("", SLocalArchiveInfo());
  EXPECT_EQ(arrive(), merged);
}

// Failover start and stop events of a site go to the detector; one that
// does not fit answers false. Without a center every callback does nothing.
TEST_F(DcCenter, FailoverEventsReachTheDetectorAndNullCentersAreIgnored) {
  void *self = center.get();
  const int64_t t1 = 1000 * kDcSecond, t2 = 2000 * kDcSecond;
  EXPECT_TRUE(CEventDispatcherCenter::OnFailoverEvent(200, 300, CFailoverDetector::kFailoverStartEvent, t1, self));
  EXPECT_FALSE(CEventDispatcherCenter::OnFailoverEvent(200, 301, CFailoverDetector::kFailoverStopEvent, t2, self));
  EXPECT_EQ(DcPeriods(center->GetFailoverLogs(200, 0, 0)), DcPeriods({{300, t1, 0}}));
  EXPECT_TRUE(CEventDispatcherCenter::OnFailoverEvent(200, 300, CFailoverDetector::kFailoverStopEvent, t2, self));
  EXPECT_EQ(DcPeriods(center->GetFailoverLogs(200, 0, 0)), DcPeriods({{300, t1, t2}}));

  const auto log = DcFailoverLog(200, {});
  QList<FailoverSegment> pieces{FailoverSegment()};
  QString host = "untouched";
  int port = -1;
  CEventDispatcherCenter::ReplaceLogs(&log, nullptr);
  CEventDispatcherCenter::ReplaceLogs(nullptr, self);
  CEventDispatcherCenter::OnSiteModelReset(1, nullptr);
  CEventDispatcherCenter::SetHandlerRegistered(nullptr, 1, self);
  CEventDispatcherCenter::SplitRangeByFailover(&pieces, 200, 0, t1, t2, nullptr);
  CEventDispatcherCenter::ResolveServerAddress(200, &host, &port, nullptr);
  EXPECT_TRUE(CEventDispatcherCenter::OnFailoverEvent(200, 300, CFailoverDetector::kFailoverStartEvent, t2, nullptr));
  EXPECT_EQ(DcPeriods(center->GetFailoverLogs(200, 0, 0)), DcPeriods({{300, t1, t2}}));
  EXPECT_EQ(pieces.size(), 1);
  EXPECT_EQ(host, "untouched");
  EXPECT_EQ(port, -1);
}

// First logins of one site from several threads at once make one
// dispatcher; a release while other threads log out, ask the state and
// start background logins frees nothing they still use.
TEST_F(DcCenter, SitesComeAndGoWhileOtherThreadsUseTheCenter) {
  const int port = Peers::LoopbackServer::refusedPort();
  constexpr int kLoggers = 4;
  std::atomic<int> ready{0};
  std::vector<std::thread> loggers;
  for (int i = 0; i < kLoggers; ++i)
    loggers.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kLoggers) std::this_thread::yield();
      center->Login(i % 2 ? "http://127.0.0.1" : "127.0.0.1", port, "admin", "pw", DcRole(), kSiteTypeUnprobed);
    });
  for (auto &t : loggers) t.join();
  EXPECT_EQ(center->MadeCount(), 1u);

  center->SetBgLogInImmediate(false);
  std::atomic<bool> stop{false};
  std::thread user([&] {
    while (!stop.load()) {
      center->LogoutAll();
      center->SetModificationEventEnabled(true);
      center->BgLogIn();
      (void)center->GetLoginState();
      (void)center->GetExportController(1);
    }
  });
  for (int round = 0; round < 5; ++round) {
    DcDispatcher *site = LogIn("127.0.0.2", port);
    ASSERT_NE(site, nullptr);
    emit site->LoggedIn("127.0.0.2", port);
    center->ReleaseAllDispatchers();
  }
  stop = true;
  user.join();
  EXPECT_EQ(center->GetLoginState(), 0);
}
