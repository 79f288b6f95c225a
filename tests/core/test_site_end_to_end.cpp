// A whole site as the application sees it, through the dispatcher center:
// the login through one loopback port (the management service and the event
// sessions behind the routing front), the site's model in the device manager
// center, a server event whose action pair fires, and what a kick-out or a
// lost event session leaves of the login.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/AgentTestApp.h"
#include "engine/core/CEventDispatcherCenter.h"
#include "engine/core/CoreRecords.h"
#include "engine/devices/manager/IDeviceManager.h"
#include "peers/EventPeer.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/FirstGenFrontedSite.h"
#include "peers/management/FirstGenSite.h"
#include "peers/management/FrontedSite.h"
#include "engine/streaming/event/EventMessages.h"
#include "streaming/event/EventRecorder.h"

using namespace std::chrono_literals;

namespace SiteEndToEndTest {

constexpr unsigned int kSession = 0x2e2e;
constexpr uint64_t kManagement = 1, kRecorder = 11;
constexpr uint64_t kUnit = 101, kCamera = 102, kInput = 104;
constexpr char kUser[] = "operator";
constexpr char kPassword[] = "end-to-end";

// A recorder with a unit, its camera and a door contact whose opening
// (3400, closed by 3401) sounds the alert.
FakeManagementServer::Site DoorSite() {
  FakeManagementServer::Site site;
  site.servers = {FakeSite::server(kManagement, "manage", "Management"),
                  FakeSite::server(kRecorder, "recording", "Recorder")};
  // Nothing listens on port 1: the recorder's address check fails at once.
  site.servers.back().interfaces.push_back({"127.0.0.1", 1, "", 0, ""});
  site.servers.back().serveMode = 1;
  site.devices.push_back(FakeSite::device(kRecorder, kUnit, "video", "Lobby unit", "admin", "unit-pw"));
  site.cameras.push_back(FakeSite::camera(kUnit, kCamera, "Lobby"));
  site.parts.push_back({kUnit, kInput, "input", "Door contact", 1, 0, 0, {}});
  site.session = kSession;
  site.users.push_back({kUser, kPassword, 7});
  site.eventCouples = {{3400, 3401}};
  const FakeManagementServer::Action sound{5, {}, {}, {}};
  site.eventActions = {{kRecorder, kInput, 3400, "Door opened", {sound}, 2, 0},
                       {kRecorder, kInput, 3401, "Door closed", {}, 2, 0}};
  return site;
}

// The door site behind the routing front, as a real second-generation
// server holds it.
struct FrontedSite : SiteRig::FrontedSite {
  FrontedSite() : SiteRig::FrontedSite(DoorSite()) {}
};

std::string E2eHex(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(code));
  return text;
}

// What the center relays, as text, from whichever thread emits it.
class Relayed {
 public:
  void Attach(CEventDispatcherCenter &center) {
    const auto direct = Qt::DirectConnection;
    auto at = [](const std::string &host, int port) { return " " + host + ":" + std::to_string(port); };
    QObject::connect(
        &center, &IEventDispatcher::LoggedIn, &center, [=](std::string h, int p) { Add("in" + at(h, p)); }, direct);
    QObject::connect(
        &center, &IEventDispatcher::BgLoggedIn, &center, [=](std::string h, int p) { Add("bg" + at(h, p)); }, direct);
    QObject::connect(
        &center, &IEventDispatcher::LoggedOut, &center, [=](std::string h, int p) { Add("out" + at(h, p)); }, direct);
    QObject::connect(
        &center, &IEventDispatcher::ErrorOccurred, &center,
        [=](std::string h, int p, int error) { Add("error " + E2eHex(error) + at(h, p)); }, direct);
    QObject::connect(
        &center, &IEventDispatcher::EventNotified, &center,
        [=](SEventInfo e) {
          Add("notified " + std::to_string(e.eventID) + " " + std::to_string(e.serverID) + "/" +
              std::to_string(e.sourceID));
        },
        direct);
    QObject::connect(
        &center, &IEventDispatcher::ReLoggedIn, &center, [=](std::string h, int p) { Add("relogin" + at(h, p)); },
        direct);
    QObject::connect(
        &center, &IEventDispatcher::ChangeServerConnection, &center,
        [=](qulonglong server, IServerAgent::EConnectStatus status) {
          Add("connection " + std::to_string(server) + " " + std::to_string(static_cast<int>(status)));
        },
        direct);
    QObject::connect(
        &center, &IEventDispatcher::StartAlertSound, &center, [=] { Add("sound on"); }, direct);
    QObject::connect(
        &center, &IEventDispatcher::StopAlertSound, &center, [=] { Add("sound off"); }, direct);
  }
  // The model's alarms, which the first generation's actions raise.
  void AttachAlarms(IDeviceManager &model) {
    QObject::connect(
        &model, &IDeviceManager::AlarmChanged, &model,
        [=](qulonglong server, qulonglong device, bool on) {
          Add("alarm " + std::to_string(server) + "/" + std::to_string(device) + (on ? " on" : " off"));
        },
        Qt::DirectConnection);
  }
  void Add(const std::string &what) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      seen.push_back(what);
    }
    changed.notify_all();
  }
  bool WaitFor(const std::string &what, std::chrono::milliseconds limit = 60s) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [&] { return std::count(seen.begin(), seen.end(), what) > 0; });
  }
  // Of the texts starting with `prefix`, how many do not start with any of
  // `known`: one look at the list, so nothing relayed meanwhile skews it.
  int CountOther(const std::string &prefix, const std::vector<std::string> &known) {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const std::string &s) {
      return s.rfind(prefix, 0) == 0 &&
             std::none_of(known.begin(), known.end(), [&](const std::string &k) { return s.rfind(k, 0) == 0; });
    }));
  }
  int Count(const std::string &prefix) {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(
        std::count_if(seen.begin(), seen.end(), [&](const std::string &s) { return s.rfind(prefix, 0) == 0; }));
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
};

// Polls `holds` until it is true or 60 seconds have passed.
template <typename Holds>
bool Eventually(Holds holds) {
  for (const auto deadline = std::chrono::steady_clock::now() + 60s; !holds(); std::this_thread::sleep_for(2ms))
    if (std::chrono::steady_clock::now() > deadline) return false;
  return true;
}

std::string DoorOpened() { return SiteRig::EventNotify(3400, kRecorder, kInput); }

// Records the center's signals and keeps its caches in the test's folder.
void Prepare(CEventDispatcherCenter &center, Relayed &seen, const QTemporaryDir &folder) {
  seen.Attach(center);
  center.SetNameTexts(0, folder.path(), QStringLiteral("EMap"));
  center.SetNameTexts(1, folder.path(), QStringLiteral("Setting"));
}

// Logs the center in to the site behind `port` and waits until it is
// relayed as logged in and its background login as done.
bool LogInAndWait(CEventDispatcherCenter &center, Relayed &seen, uint16_t port, ServerSiteType siteType) {
  LoginRoleParam role;
  role.appRoleType = 7;
  center.Login("127.0.0.1", port, kUser, kPassword, role, siteType);
  const std::string address = " 127.0.0.1:" + std::to_string(port);
  return Eventually([&] { return center.GetLoginState() == 2; }) && seen.WaitFor("in" + address) &&
         seen.WaitFor("bg" + address);
}

// A center logged in to the fronted site, its background login done. The
// signals are recorded from before the first login; the center goes before
// the peers, so no session outlives its server.
class SiteEndToEnd : private ApplicationFirst, public ::testing::Test {
 protected:
  SiteEndToEnd() { Prepare(center, seen, folder); }
  std::string Address() const { return " 127.0.0.1:" + std::to_string(site.front.port()); }
  bool LogIn() { return LogInAndWait(center, seen, site.front.port(), kSiteTypeSecondGeneration); }
  int ManagementSession() const { return site.ManagementSession(); }

  ShortClocks clocks;
  FrontedSite site;
  QTemporaryDir folder;
  Relayed seen;
  CEventDispatcherCenter center;
};

}  // namespace SiteEndToEndTest

using namespace SiteEndToEndTest;

// The login through the front fills the device manager center with the
// site's servers and devices and opens the management event session; the
// door contact's opening then sounds the alert and is relayed as notified.
TEST_F(SiteEndToEnd, AnEventWithAnActionPairReachesTheCenter) {
  ASSERT_TRUE(LogIn());
  IDeviceManager *model = center.GetDeviceManager();
  ASSERT_NE(model, nullptr);
  EXPECT_NE(model->FindManagementServerAgentById(kManagement), nullptr);
  EXPECT_NE(model->FindRecordingServerAgentById(kRecorder), nullptr);
  EXPECT_NE(model->FindDeviceUnitAgent(kRecorder, kUnit), nullptr);
  EXPECT_NE(model->FindDeviceAgent(kRecorder, kCamera), nullptr);
  EXPECT_NE(model->FindDeviceAgent(kRecorder, kInput), nullptr);

  ASSERT_GE(ManagementSession(), 0);
  EXPECT_EQ(site.events.count(Streaming::kEventSessionPath, "<rp:login "), 1);

  ASSERT_TRUE(site.events.pushDocument(ManagementSession(), DoorOpened()));
  ASSERT_TRUE(seen.WaitFor("sound on"));
  ASSERT_TRUE(seen.WaitFor("notified 3400 " + std::to_string(kRecorder) + "/" + std::to_string(kInput)));
  EXPECT_EQ(seen.Count("error "), 0);

  center.LogoutAll();
  ASSERT_TRUE(seen.WaitFor("out" + Address()));
  EXPECT_EQ(center.GetLoginState(), 0);
}

// A kick-out the event session reports of a logged-in site is relayed
// with its code; the site stays logged in until the application acts on it.
TEST_F(SiteEndToEnd, KickoutsAreRelayedWithTheirCodes) {
  const std::pair<int, const char *> cases[] = {{kStatusKickoutPasswordChanged, "password changed"},
                                                {kStatusKickoutAccountDeleted, "account deleted"}};
  ASSERT_TRUE(LogIn());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.second);
    ASSERT_GE(ManagementSession(), 0);
    ASSERT_TRUE(site.events.pushDocument(ManagementSession(), Peers::EventPeer::Kickout(c.second)));
    ASSERT_TRUE(seen.WaitFor("error " + E2eHex(c.first) + Address()));
    EXPECT_EQ(seen.Count("error " + E2eHex(c.first)), 1);
    EXPECT_EQ(center.GetLoginState(), 2);
  }
  EXPECT_EQ(seen.Count("out"), 0);
}

// The management event session of a logged-in site drops: the management
// server is relayed as disconnected, the site stays logged in, and the
// session, kept, logs in again: the post-login runs anew and the site is
// relayed as logged in again.
TEST_F(SiteEndToEnd, ALostSessionIsRelayedAndKeptUntilItIsBack) {
  ASSERT_TRUE(LogIn());
  const std::string disconnected =
      "connection " + std::to_string(kManagement) + " " + std::to_string(IServerAgent::ConnectStatus_Disconnected);
  ASSERT_GE(ManagementSession(), 0);
  site.events.drop(ManagementSession());
  ASSERT_TRUE(seen.WaitFor(disconnected));
  EXPECT_EQ(center.GetLoginState(), 2);
  ASSERT_TRUE(site.events.waitForCount(Streaming::kEventSessionPath, "<rp:reLogin", 1, 20s));
  ASSERT_TRUE(seen.WaitFor("relogin" + Address()));
  EXPECT_EQ(center.GetLoginState(), 2);
  EXPECT_EQ(seen.Count("out"), 0);
}

// While the site logs in, an event session that cannot reach its server
// is relayed as an error; the login keeps waiting with its sessions, and
// ends logged in once the event service listens again.
TEST_F(SiteEndToEnd, ALoginWaitsForAnUnreachableEventSession) {
  site.events.stopListening();
  LoginRoleParam role;
  role.appRoleType = 7;
  center.Login("127.0.0.1", site.front.port(), kUser, kPassword, role, kSiteTypeSecondGeneration);
  ASSERT_TRUE(Eventually([&] { return seen.Count("error ") > 0; }));
  // The sessions keep retrying meanwhile, so errors keep coming.
  EXPECT_EQ(seen.CountOther("error ", {"error " + E2eHex(kStatusConnectionLost), "error 0x10002000"}), 0);
  EXPECT_EQ(center.GetLoginState(), 1);
  site.events.startListening();
  ASSERT_TRUE(Eventually([&] { return center.GetLoginState() == 2; }));
  ASSERT_TRUE(seen.WaitFor("in" + Address()));
}

namespace SiteEndToEndTest {

// The first generation names its servers by their MAC addresses. Its
// actions are alarms only: the door contact's opening raises one.
FakeManagementServer::Site FirstGenDoorSite() {
  FakeManagementServer::Site site = DoorSite();
  site.servers.front().interfaces.push_back({"127.0.0.1", 1, "", 0, "0011223344aa"});
  site.servers.back().interfaces.front().mac = "0011223344bb";
  const FakeManagementServer::Action alarm{1, {}, {}, {}};
  site.eventActions.front().actions = {alarm};
  return site;
}

class FirstGenSiteEndToEnd : private ApplicationFirst, public ::testing::Test {
 protected:
  FirstGenSiteEndToEnd() { Prepare(center, seen, folder); }
  std::string Address() const { return " 127.0.0.1:" + std::to_string(site.front.port()); }
  bool LogIn() { return LogInAndWait(center, seen, site.front.port(), kSiteTypeUnprobed); }

  ShortClocks clocks;
  // The door site served by first-generation servers.
  SiteRig::FirstGenFrontedSite site{FirstGenDoorSite(), kRecorder, kUser, kPassword};
  QTemporaryDir folder;
  Relayed seen;
  CEventDispatcherCenter center;
};

}  // namespace SiteEndToEndTest

// An unprobed site that answers the probe as a first-generation server is
// logged in as one through the single port: the model holds its archivers
// (the management server among them) as recording servers named by their
// MAC addresses, and its event subscription opens on the same port.
TEST_F(FirstGenSiteEndToEnd, TheProbedFirstGenerationSiteLogsIn) {
  ASSERT_TRUE(LogIn());
  const std::vector<std::string> elements = site.firstGen.elements();
  EXPECT_EQ(std::count(elements.begin(), elements.end(), "syncVersion"), 1);

  IDeviceManager *model = center.GetDeviceManager();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetRecordingServerAgents().size(), 2);
  EXPECT_NE(model->FindRecordingServerAgentById(FirstGenSite::serverId(1, "0011223344bb")), nullptr);
  EXPECT_GE(site.events.connectionOf("/api/event"), 0);
  EXPECT_EQ(seen.Count("error "), 0);

  center.LogoutAll();
  ASSERT_TRUE(seen.WaitFor("out" + Address()));
  EXPECT_EQ(center.GetLoginState(), 0);
}

// A first-generation site whose management server turns the event
// subscription down (the login, in that generation) ends its login at once
// with the failure relayed, logged out, and no second subscription.
TEST_F(FirstGenSiteEndToEnd, ARefusedSubscriptionEndsTheLogin) {
  site.events.setStatus(403);
  LoginRoleParam role;
  role.appRoleType = 7;
  center.Login("127.0.0.1", site.front.port(), kUser, kPassword, role, kSiteTypeUnprobed);
  ASSERT_TRUE(seen.WaitFor("error " + E2eHex(kStatusLoginFailed) + Address()));
  ASSERT_TRUE(Eventually([&] { return center.GetLoginState() == 0; }));
  EXPECT_EQ(seen.Count("in" + Address()), 0);
  EXPECT_EQ(site.events.count("/api/event", ""), 1);
  center.LogoutAll();
}

// The same site whose event connection is refused (nothing listens behind
// the front, which then drops the connection) or dropped by the server
// before any answer: the login ends at once with a failed login relayed,
// logged out, its event channels closed; the second-generation
// rule that an unreachable server keeps the login waiting does not hold for
// a server that has just answered the generation probe.
TEST_F(FirstGenSiteEndToEnd, ARefusedEventConnectionEndsTheLogin) {
  int failures = 0;
  for (const bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "dropped" : "refused");
    if (listening) {
      site.events.startListening();
      site.events.setSilent(true);
    } else {
      site.events.stopListening();
    }
    // The probe's refusal is used up by each login.
    site.management.failNext("beginCommit", FakeManagementServer::Failure{
                                                FakeManagementServer::Failure::Kind::kFault, 1009, "refused", {}, 0});
    const int before = site.events.connections();
    const int subscriptions = site.events.count("/api/event", "");
    LoginRoleParam role;
    role.appRoleType = 7;
    center.Login("127.0.0.1", site.front.port(), kUser, kPassword, role, kSiteTypeUnprobed);
    if (listening) {
      ASSERT_TRUE(site.events.waitForCount("/api/event", "", subscriptions + 1, 60s));
      site.events.drop(site.events.latestOpenConnectionOf("/api/event"));
    }
    ++failures;
    const std::string failed = "error " + E2eHex(kStatusLoginFailed) + Address();
    ASSERT_TRUE(Eventually([&] { return seen.Count(failed) >= failures && center.GetLoginState() == 0; }));
    EXPECT_EQ(seen.Count(failed), failures);
    EXPECT_EQ(seen.Count("in" + Address()), 0);
    // The event connection and the keep-alive channel beside it have ended.
    for (int i = before; i < site.events.connections(); ++i) EXPECT_TRUE(site.events.waitClosed(i, 60s)) << i;
  }
  center.LogoutAll();
}

namespace SiteEndToEndTest {

// A first-generation event as a server pushes it on its subscription; the
// event channel numbers an input's opening 3402 and its closing 3403.
std::string FirstGenDoorEvent(int firstGenEventId) {
  return Peers::EventPeer::FirstGenEvent(
      firstGenEventId, "<sourceEntityId><localId>" + std::to_string(kInput) + "</localId></sourceEntityId>");
}

}  // namespace SiteEndToEndTest

// Each first-generation server pushes the events of its own devices on its
// own subscription, which opens once its address is confirmed. The door
// contact's opening on the recorder's subscription raises the alarm of its
// action pair and is relayed as notified; its closing clears the alarm. The
// same opening on the management server's subscription concerns that
// server's own archiver, where no pair waits for it.
TEST_F(FirstGenSiteEndToEnd, ARecorderEventWithAnActionPairReachesTheCenter) {
  ASSERT_TRUE(LogIn());
  IDeviceManager *model = center.GetDeviceManager();
  ASSERT_NE(model, nullptr);
  seen.AttachAlarms(*model);
  const std::string recorder = std::to_string(FirstGenSite::serverId(1, "0011223344bb"));
  const std::string door = recorder + "/" + std::to_string(kInput);

  ASSERT_TRUE(Eventually([&] { return site.recorderEvents.connectionOf("/api/event") >= 0; }));
  const int recorderChannel = site.recorderEvents.connectionOf("/api/event");
  ASSERT_TRUE(site.recorderEvents.pushDocument(recorderChannel, FirstGenDoorEvent(3402)));
  ASSERT_TRUE(seen.WaitFor("alarm " + door + " on"));
  ASSERT_TRUE(seen.WaitFor("notified 3400 " + door));
  ASSERT_TRUE(site.recorderEvents.pushDocument(recorderChannel, FirstGenDoorEvent(3403)));
  ASSERT_TRUE(seen.WaitFor("alarm " + door + " off"));

  // A kick-out pushed behind the opening on the management server's
  // subscription is relayed only once the opening has been handled.
  const int managementChannel = site.events.connectionOf("/api/event");
  ASSERT_GE(managementChannel, 0);
  ASSERT_TRUE(site.events.pushDocument(managementChannel, FirstGenDoorEvent(3402)));
  ASSERT_TRUE(site.events.pushDocument(managementChannel, Peers::EventPeer::FirstGenEvent(6013)));
  ASSERT_TRUE(seen.WaitFor("error " + E2eHex(kStatusKickoutPasswordChanged) + Address()));
  EXPECT_EQ(seen.Count("notified "), 1);
  EXPECT_EQ(seen.Count("alarm " + door + " on"), 1);
  EXPECT_EQ(seen.Count("error "), 1);

  center.LogoutAll();
  ASSERT_TRUE(seen.WaitFor("out" + Address()));
}
