// Server events on the dispatcher's thread, driven as queued events against
// a site the fake management server serves (its recording service stands
// in for the recording server): device state changes, reloads and removals
// of modification events with their retries, storage-volume reports, and
// the event actions (alarm, alert sound, video pop-up) with their closing
// events.
#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/AgentTestApp.h"
#include "engine/agents/CManagementServerAgent.h"
#include "engine/core/CEventDispatcher.h"
#include "engine/core/CProtocolHandler.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FirstGenSite.h"
#include "peers/management/FakeSiteGenerator.h"
#include "core/EngineLogCapture.h"
#include "devices/ManagerSignals.h"
#include "support/ClockSteps.h"
#include "support/LineLog.h"
#include "sysutils/EngineLog.h"
#include "sysutils/ManualClock.h"

using namespace std::chrono_literals;

namespace DispatcherEventsTest {

using Fake = FakeManagementServer;
using Lines = TestSupport::LineLog::Lines;
using CoreTest::LogCapture;

constexpr uint64_t kManagement = 1;
constexpr uint64_t kRecorder = 11;
constexpr uint64_t kOtherRecorder = 12;
constexpr uint64_t kUnit = 101, kCamera = 102, kInput = 104, kOutput = 105, kMotor = 112;
constexpr uint64_t kYardUnit = 201, kYardCamera = 202;
constexpr uint64_t kMatrixA = FakeSite::Both::kMatrixA, kMatrixB = FakeSite::Both::kMatrixB;
constexpr uint64_t kAdminId = 1, kGuardId = 2;

// The site: two recording servers (each with a unit), a camera with an
// input, a relay and a PTZ motor on the first; event actions on the input
// (pop-up, alarm and sound on 3400, sound on 3502, both closed by 3401), a
// timed alarm on the camera, and server-level pairs on the second server.
Fake::Site MakeSite() {
  Fake::Site site;
  site.session = 1;
  site.users = {{"admin", "admin", kAdminId}, {"guard", "night", kGuardId}};
  site.servers.push_back(FakeSite::server(kManagement, "manage", "Management"));
  site.servers.push_back(FakeSite::server(kRecorder, "recording", "Recorder North"));
  site.servers.push_back(FakeSite::server(kOtherRecorder, "recording", "Recorder South"));
  // A closed port: address checks fail at once instead of waiting.
  for (size_t i = 1; i < site.servers.size(); ++i) {
    site.servers[i].interfaces.push_back({"127.0.0.1", 1, "", 0, ""});
    site.servers[i].serveMode = 1;
  }
  site.devices.push_back(FakeSite::device(kRecorder, kUnit, "video", "Entrance unit", "admin", "unit-pw"));
  site.devices.push_back(FakeSite::device(kOtherRecorder, kYardUnit, "video", "Yard unit", "admin", "yard-pw"));
  site.cameras.push_back(FakeSite::camera(kUnit, kCamera, "Entrance"));
  site.cameras.push_back(FakeSite::camera(kYardUnit, kYardCamera, "Yard"));
  Fake::Part input;
  input.deviceId = kUnit;
  input.id = kInput;
  input.kind = "input";
  input.name = "Door contact";
  input.mode = 1;
  Fake::Part relay = input;
  relay.id = kOutput;
  relay.kind = "output";
  relay.name = "Siren";
  Fake::Part motor = input;
  motor.id = kMotor;
  motor.kind = "ptz";
  motor.name = "Dome motor";
  motor.cameraId = kCamera;
  motor.ptzCapabilities = 0x5f;
  site.parts = {input, relay, motor};

  // The matrices, and a role that lets the user see the cameras, of the
  // site both generations describe.
  const Fake::Site both = FakeSite::bothGenerationsSite();
  site.matrices = both.matrices;
  site.role = both.role;
  site.accessTable = both.accessTable;

  site.eventCouples = {{3400, 3401}, {3502, 3401}};
  site.supportedEvents.push_back({kOtherRecorder, 1, 3002, "Volume full", {}});

  Fake::Action popup;
  popup.typeId = 6;
  popup.monitors = {1, 2};
  popup.cameras = {{kRecorder, kCamera}};
  popup.matrixMonitors = {{kMatrixA, {7, 8}}};
  const Fake::Action alarm{1, {}, {}, {}};
  const Fake::Action sound{5, {}, {}, {}};
  // Server, device, event, name, actions, close type (2 by a later event,
  // 1 after the time), close time.
  site.eventActions = {
      {kRecorder, kInput, 3400, "Door opened", {popup, alarm, sound}, 2, 0},
      {kRecorder, kInput, 3502, "Door forced", {sound}, 2, 0},
      {kRecorder, kInput, 3401, "Door closed", {}, 2, 0},
      {kRecorder, kCamera, 3400, "Motion", {alarm}, 1, 2},
      {kOtherRecorder, 0, 3007, "Server changed", {}, 0, 0},
  };
  return site;
}

std::string Join(const QList<unsigned int> &list) {
  std::string text;
  for (unsigned int n : list) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

// The dispatcher's signals, as text, on whichever thread emits them.
// Declared before the dispatcher, so that it outlives every emission.
class SignalLog : public TestSupport::LineLog {
 public:
  void Attach(CEventDispatcher &dispatcher) {
    const auto direct = Qt::DirectConnection;
    QObject::connect(
        &dispatcher, &IEventDispatcher::EventNotified, &dispatcher,
        [this](SEventInfo e) { Add("notified " + std::to_string(e.eventID)); }, direct);
    QObject::connect(
        &dispatcher, &IEventDispatcher::VolumeAbnormalEventNotified, &dispatcher,
        [this](SEventInfo e) { Add("volume " + std::to_string(e.eventID) + " " + e.auxiliaryCode.toStdString()); },
        direct);
    QObject::connect(
        &dispatcher, &IEventDispatcher::ServerAddressBookChanged, &dispatcher,
        [this](std::string host, int port) { Add("addressbook " + host + ":" + std::to_string(port)); }, direct);
    QObject::connect(
        &dispatcher, &IEventDispatcher::ServerSettingUpdate, &dispatcher,
        [this](qulonglong server, int event) {
          Add("setting " + std::to_string(server) + " " + std::to_string(event));
        },
        direct);
    QObject::connect(
        &dispatcher, &IEventDispatcher::StartAlertSound, &dispatcher, [this] { Add("sound on"); }, direct);
    QObject::connect(
        &dispatcher, &IEventDispatcher::StopAlertSound, &dispatcher, [this] { Add("sound off"); }, direct);
    QObject::connect(
        &dispatcher, &IEventDispatcher::StartVideoPopup, &dispatcher,
        [this](SEventInfo e, QList<unsigned int> monitors, QList<SPopupDeviceIDItem> cameras) {
          std::string text = "popup " + std::to_string(e.eventID) + " [" + Join(monitors) + "]";
          for (const SPopupDeviceIDItem &c : cameras) text += " camera " + std::to_string(c.deviceId);
          Add(text);
        },
        direct);
    QObject::connect(
        &dispatcher, &IEventDispatcher::StopVideoPopupByEvent, &dispatcher,
        [this](qulonglong server, qulonglong source, unsigned int starter, QList<unsigned int> monitors) {
          Add("popup off " + std::to_string(server) + " " + std::to_string(source) + " " + std::to_string(starter) +
              " [" + Join(monitors) + "]");
        },
        direct);
  }
  void AddSiteModelPhase(int phase) { Add("site model " + std::to_string(phase)); }
};

void SiteModelChanged(int phase, void *center) { static_cast<SignalLog *>(center)->AddSiteModelPhase(phase); }

class Dispatcher : public CEventDispatcher {
 public:
  using CEventDispatcher::CEventDispatcher;
  CDeviceManager &Model() { return *static_cast<CDeviceManager *>(GetDeviceManager()); }
  // A management agent of the generation for the fake at `port`, as the
  // login makes it, and the login's account and role.
  CManagementServerAgent *StartSite(uint32_t generation, uint16_t port) {
    Model().CreateManagementServerAgent(generation);
    CManagementServerAgent *agent = Management();
    agent->SetServerInfo("127.0.0.1", port, kManagement, kManagement);
    agent->SetCredentials("admin", "admin");
    SetRole(7, 0, port);
    return agent;
  }
  void SetRole(quint64 kind, quint64 matrix, uint16_t port) {
    LoginRoleParam role;
    role.appRoleType = kind;
    role.matrixId = matrix;
    SetLoginInfo("127.0.0.1", port, "admin", "admin", role);
  }
  CManagementServerAgent *Management() {
    return dynamic_cast<CManagementServerAgent *>(Model().GetManagementServerAgent());
  }
};

SEventInfo EventOf(int32_t id, qulonglong server, qulonglong source, bool inSchedule = true) {
  SEventInfo e;
  e.eventID = id;
  e.serverID = server;
  e.sourceID = source;
  if (source) e.itemIdList.append(source);
  e.inSchedule = inSchedule;
  return e;
}

// A dispatcher whose site model holds the fake's site, logged in, as the
// post-login and the device and event-action fetches leave it.
class DispatcherEvents : public ::testing::Test {
 protected:
  explicit DispatcherEvents(bool manualClock = false) : fake(MakeSite()) {
    AgentTestApp();
    if (manualClock) clock = std::make_unique<SysUtils::ManualClock>();
    dispatcher = std::make_unique<Dispatcher>();
    CDeviceManager &model = dispatcher->Model();
    // Connected before any thread can emit: a connection made while
    // another thread emits is ordered by Qt's locks alone.
    reports.Attach(*dispatcher);
    modelReports = std::make_unique<ManagerSignals>(model);
    CManagementServerAgent *agent = dispatcher->StartSite(kSiteGenerationSecond, fake.port());
    agent->SetSessionId(fake.site().session);
    dispatcher->SetCenterCallbacks(&SiteModelChanged, nullptr, &reports);
    CPostLogInProtocolHandler postLogIn(model);
    loaded = postLogIn.Run() == kProtocolStepOk;
    CProtocolHandler single(model);
    loaded = loaded && single.RunSingleStep(LoginStep::kDevices) == kProtocolStepOk &&
             single.RunSingleStep(LoginStep::kEventActionItems) == kProtocolStepOk;
    // The recording service answers on the fake's own port.
    model.SetConfirmedIP("127.0.0.1", fake.port(), kRecorder);
    // As its event session reports it; a disconnected server is asked
    // nothing about its motors.
    model.OnChangeServerConnection(kRecorder, IServerAgent::ConnectStatus_Connected);
    // The connection asks for the devices' status; its answer is awaited
    // so that it does not land among what a test reads of the fake.
    loaded = loaded && WaitForRecordingRequest("getDeviceStatus", 0);
    agent->SetLoginState(kLoginStateLoggedIn);
    modelReports->Take();
  }
  ~DispatcherEvents() override { dispatcher.reset(); }

  void SetRole(quint64 kind, quint64 matrix) { dispatcher->SetRole(kind, matrix, fake.port()); }

  void Post(const SEventInfo &event) {
    dispatcher->PostCommand(CEventDispatcher::kCmdEvent, QVariant::fromValue(event));
  }

  // Returns once every command queued before has run.
  void Sync() {
    const qulonglong marker = 900000 + ++markers;
    Post(EventOf(0, marker, 0, false));
    ASSERT_TRUE(LogCapture::WaitFor("Event. serverID:" + std::to_string(marker) + ","));
  }
  // What the site model and the dispatcher reported for `event`.
  Lines Handle(const SEventInfo &event) {
    Post(event);
    Sync();
    Lines seen = reports.Take();
    for (std::string &line : modelReports->Take()) seen.push_back(std::move(line));
    return seen;
  }

  size_t Operations(const std::string &name) {
    const auto all = fake.operations();
    return static_cast<size_t>(std::count(all.begin(), all.end(), name));
  }
  // How many calls the management service took. Calls of the recording
  // service, which answers on the same port, are left out: its agent asks
  // for status on its own thread when it likes. A recording call is listed
  // among the service's calls before it is among all the calls, so the
  // names read after the whole list hold every one it carries.
  size_t ManagementOperations() {
    const auto all = fake.operations();
    std::set<std::string> recording;
    for (const Fake::RecordingRequest &r : fake.recordingRequests()) recording.insert(r.operation);
    return static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string &name) { return !recording.count(name); }));
  }
  // Waits for a request of the recording service naming `device` (any
  // request of that operation for 0).
  bool WaitForRecordingRequest(const std::string &operation, uint64_t device) {
    const std::string id = std::to_string(device);
    for (int i = 0; i < 400; ++i) {
      for (const Fake::RecordingRequest &r : fake.recordingRequests()) {
        if (r.operation != operation) continue;
        if (device == 0) return true;
        for (const Fake::DeviceRef &d : r.devices)
          if (d.device == device) return true;
        for (const auto &arg : r.args)
          if (arg.second == id || arg.second.find(id) != std::string::npos) return true;
      }
      QThread::msleep(25);
    }
    return false;
  }

  LogCapture log;
  SignalLog reports;
  // The site model's signals; made after the model is loaded, and kept
  // until the dispatcher is gone.
  std::unique_ptr<ManagerSignals> modelReports;
  Fake fake;
  std::unique_ptr<SysUtils::ManualClock> clock;
  std::unique_ptr<Dispatcher> dispatcher;
  bool loaded = false;
  int markers = 0;
};

std::string Print(const Lines &lines) {
  std::string text;
  for (const std::string &l : lines) text += "\n  " + l;
  return text;
}

bool Has(const Lines &lines, const std::string &what) { return std::count(lines.begin(), lines.end(), what) > 0; }

bool HasPrefix(const Lines &lines, const std::string &prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
}

// Only the site model's reports.
Lines DeviceLines(const Lines &lines) {
  Lines out;
  for (const std::string &l : lines)
    for (const char *prefix : {"record ", "manual ", "io ", "lock ", "updated "})
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(DispatcherEvents, DeviceEventsChangeTheSiteModel) {
  ASSERT_TRUE(loaded);
  struct Row {
    const char *name;
    int32_t eventId;
    uint64_t source;
    Lines expected;  // sorted
  };
  const std::string r = std::to_string(kRecorder) + "/";
  const Row rows[] = {
      {"recording on", 3202, kCamera, {"record " + r + "102 1"}},
      {"recording off", 3203, kCamera, {"record " + r + "102 0"}},
      {"manual recording on", 3210, kCamera, {"manual " + r + "102 1"}},
      {"manual recording off", 3211, kCamera, {"manual " + r + "102 0"}},
      {"input on", 3400, kInput, {"io " + r + "104 1"}},
      {"input on (second kind)", 3502, kInput, {"io " + r + "104 1"}},
      {"input off", 3401, kInput, {"io " + r + "104 0"}},
      {"input off (second kind)", 3503, kInput, {"io " + r + "104 0"}},
      {"relay on", 3400, kOutput, {"io " + r + "105 1"}},
      {"unit updated", 3600, kUnit, {"updated 102", "updated 104", "updated 105", "updated 112"}},
      {"PTZ locked", 3804, kMotor, {"lock " + r + "112 1"}},
      {"PTZ unlocked", 3805, kMotor, {"lock " + r + "112 0"}},
      {"recording on an unknown camera", 3202, 999, {}},
      {"IO event on a camera", 3400, kCamera, {}},
      {"no device event", 3999, kCamera, {}},
  };
  for (const Row &row : rows) {
    // Out of schedule: no action starts, only the model changes.
    EXPECT_EQ(DeviceLines(Handle(EventOf(row.eventId, kRecorder, row.source, false))), row.expected) << row.name;
  }

  // The PTZ events ask the motor's server for what changed.
  const std::pair<int32_t, const char *> ptz[] = {{3800, "getPtzPatrolStatus"},
                                                  {3801, "getPtzPatrolStatus"},
                                                  {3803, "getPtzPatrol"},
                                                  {3806, "getPTZSpeedParameter"}};
  for (const auto &row : ptz) {
    fake.clearRecordingRequests();
    Handle(EventOf(row.first, kRecorder, kMotor, false));
    EXPECT_TRUE(WaitForRecordingRequest(row.second, kMotor)) << row.first;
  }

  // A peer's description reaches the log without its control characters.
  SEventInfo described = EventOf(3020, kRecorder, kCamera, false);
  described.description = QString::fromUtf8("Door\x07 forced\r\nopen \xc3\xa9");
  Handle(described);
  EXPECT_EQ(LogCapture::Count("Door? forced??open \xc3\xa9"), 1);
  EXPECT_EQ(LogCapture::Count("Door\x07"), 0);
}

TEST_F(DispatcherEvents, OutOfScheduleEventClosesActionsButStartsAndReportsNothing) {
  ASSERT_TRUE(loaded);
  const std::string r = std::to_string(kRecorder) + "/";
  Lines opened = Handle(EventOf(3400, kRecorder, kInput));
  EXPECT_TRUE(Has(opened, "popup 3400 [1,2] camera 102")) << Print(opened);
  EXPECT_TRUE(Has(opened, "alarm " + r + "104 1"));
  EXPECT_TRUE(Has(opened, "sound on"));
  EXPECT_TRUE(Has(opened, "notified 3400"));

  Lines closed = Handle(EventOf(3401, kRecorder, kInput, false));
  EXPECT_TRUE(Has(closed, "io " + r + "104 0"));
  EXPECT_TRUE(Has(closed, "popup off " + std::to_string(kRecorder) + " 104 3400 [1,2]"));
  EXPECT_TRUE(Has(closed, "alarm " + r + "104 0"));
  EXPECT_TRUE(Has(closed, "sound off"));
  EXPECT_FALSE(Has(closed, "notified 3401"));

  Lines quiet = Handle(EventOf(3400, kRecorder, kInput, false));
  EXPECT_TRUE(Has(quiet, "io " + r + "104 1"));
  for (const char *started : {"popup", "alarm", "sound", "notified"})
    EXPECT_FALSE(HasPrefix(quiet, started)) << started << Print(quiet);

  // The same closing event in schedule is reported.
  EXPECT_TRUE(Has(Handle(EventOf(3401, kRecorder, kInput)), "notified 3401"));
}

TEST_F(DispatcherEvents, ServerChangeWhileLoggedInReloadsTheServerFirst) {
  ASSERT_TRUE(loaded);
  size_t serverListsAtReport = 0;
  QObject::connect(
      dispatcher.get(), &IEventDispatcher::EventNotified, dispatcher.get(),
      [&](SEventInfo e) {
        if (e.eventID == 3007) serverListsAtReport = Operations("getServerList");
      },
      Qt::DirectConnection);
  const size_t serverLists = Operations("getServerList");
  const size_t deviceLists = Operations("getDeviceList");
  Lines seen = Handle(EventOf(3007, kOtherRecorder, 0));
  EXPECT_EQ(Operations("getServerList"), serverLists + 1);
  EXPECT_GT(Operations("getDeviceList"), deviceLists);
  EXPECT_EQ(serverListsAtReport, serverLists + 1) << "the event is reported after its server was reloaded";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "notified 3007"), 1);

  // Not logged in: no reload, the event is still reported.
  dispatcher->Management()->SetLoginState(kLoginStateLoggingIn);
  seen = Handle(EventOf(3007, kOtherRecorder, 0));
  EXPECT_EQ(Operations("getServerList"), serverLists + 1);
  EXPECT_TRUE(Has(seen, "notified 3007"));
}

TEST_F(DispatcherEvents, ModificationFlagDecidesWhetherServersAreRemoved) {
  ASSERT_TRUE(loaded);
  CDeviceManager &model = dispatcher->Model();
  SEventInfo removed = EventOf(6034, kManagement, 0);
  removed.itemIdList = {kOtherRecorder};

  dispatcher->SetModificationEventEnabled(false);
  Lines seen = Handle(removed);
  EXPECT_NE(model.FindRecordingServerAgentById(kOtherRecorder), nullptr);
  EXPECT_FALSE(HasPrefix(seen, "site model"));
  // Nor does a reload run.
  const size_t viewTrees = Operations("getViewTree");
  Handle(EventOf(6003, kManagement, 0));
  EXPECT_EQ(Operations("getViewTree"), viewTrees);

  dispatcher->SetModificationEventEnabled(true);
  seen = Handle(removed);
  EXPECT_EQ(model.FindRecordingServerAgentById(kOtherRecorder), nullptr);
  EXPECT_NE(model.FindRecordingServerAgentById(kRecorder), nullptr);
  Lines phases;
  for (const std::string &l : seen)
    if (l.rfind("site model", 0) == 0) phases.push_back(l);
  EXPECT_EQ(phases, (Lines{"site model 1", "site model 0"}));
}

TEST_F(DispatcherEvents, RightsEventWithUnchangedRoleReloadsNothing) {
  ASSERT_TRUE(loaded);
  // The recording server's first status requests follow the load on its
  // agent's own thread: they are not the rights event's.
  ASSERT_TRUE(WaitForRecordingRequest("getDeviceStatus", 0));
  ASSERT_TRUE(WaitForRecordingRequest("getStorageModuleStatus", 0));
  const size_t roles = Operations("getCurrentRole");
  const size_t all = ManagementOperations();
  Handle(EventOf(6013, kManagement, 0));
  // At most the role check's own fetch.
  EXPECT_LE(Operations("getCurrentRole"), roles + 1);
  EXPECT_LE(ManagementOperations(), all + 1) << ::testing::PrintToString(fake.operations());
  EXPECT_EQ(LogCapture::Count("connect status A"), 1);
  EXPECT_EQ(LogCapture::Count("connect status B"), 1);
  EXPECT_EQ(LogCapture::Count("Retry modification event"), 0);
}

TEST_F(DispatcherEvents, OneClosingEventStopsTwoHeldSoundsOnce) {
  ASSERT_TRUE(loaded);
  Lines seen = Handle(EventOf(3400, kRecorder, kInput));
  Lines more = Handle(EventOf(3502, kRecorder, kInput));
  seen.insert(seen.end(), more.begin(), more.end());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "sound on"), 2);

  // Another device's closing event leaves them on.
  seen = Handle(EventOf(3401, kRecorder, kCamera));
  EXPECT_FALSE(Has(seen, "sound off"));

  seen = Handle(EventOf(3401, kRecorder, kInput));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "sound off"), 1);
  seen = Handle(EventOf(3401, kRecorder, kInput));
  EXPECT_FALSE(Has(seen, "sound off"));
}

TEST_F(DispatcherEvents, PopupMonitorsFollowTheRole) {
  ASSERT_TRUE(loaded);
  struct Row {
    const char *name;
    quint64 kind;
    quint64 matrix;
    const char *started;  // null: no pop-up
    const char *stopped;
  };
  const Row rows[] = {
      {"engine bridge", 7, 0, "popup 3400 [1,2] camera 102", "[1,2]"},
      {"matrix of the site", 6, kMatrixA, "popup 3400 [7,8] camera 102", "[7,8]"},
      {"matrix not in the site's list", 6, 999, nullptr, nullptr},
      {"matrix the pop-up does not name", 6, kMatrixB, nullptr, nullptr},
      {"other role", 5, 0, nullptr, nullptr},
  };
  const std::string stopPrefix = "popup off " + std::to_string(kRecorder) + " 104 3400 ";
  for (const Row &row : rows) {
    SetRole(row.kind, row.matrix);
    Lines started = Handle(EventOf(3400, kRecorder, kInput));
    Lines stopped = Handle(EventOf(3401, kRecorder, kInput));
    if (row.started) {
      EXPECT_TRUE(Has(started, row.started)) << row.name << Print(started);
      EXPECT_TRUE(Has(stopped, stopPrefix + row.stopped)) << row.name;
    } else {
      EXPECT_FALSE(HasPrefix(started, "popup")) << row.name;
      EXPECT_FALSE(HasPrefix(stopped, "popup")) << row.name;
    }
  }
}

TEST_F(DispatcherEvents, FailingReloadIsRetriedUntilLogout) {
  ASSERT_TRUE(loaded);
  Fake::Failure failure;
  failure.kind = Fake::Failure::Kind::kHttp500;

  // One failure: the retry resumes at the failed step and succeeds.
  const size_t viewTrees = Operations("getViewTree");
  fake.failNext("getViewTree", failure);
  Handle(EventOf(6003, kManagement, 0));
  ASSERT_TRUE(LogCapture::WaitFor("Retry modification event 6003. Start from protocol 8."));
  Sync();
  EXPECT_EQ(Operations("getViewTree"), viewTrees + 2);
  EXPECT_EQ(LogCapture::Count("Retry modification event"), 1);

  // Failing for good: retried while logged in, no more once logged out.
  fake.failAlways("getViewTree", failure);
  Post(EventOf(6003, kManagement, 0));
  ASSERT_TRUE(LogCapture::WaitFor("Retry modification event 6003", 3));
  dispatcher->Management()->SetLoginState(kLoginStateLoggedOut);
  Sync();
  Sync();
  const size_t afterLogout = Operations("getViewTree");
  const int retries = LogCapture::Count("Retry modification event");
  Sync();
  EXPECT_EQ(Operations("getViewTree"), afterLogout);
  EXPECT_EQ(LogCapture::Count("Retry modification event"), retries);

  // A retry command of a logged-out site runs once and queues nothing.
  dispatcher->PostCommand(CEventDispatcher::kCmdModificationEvent, QVariant::fromValue(EventOf(6003, kManagement, 0)));
  Sync();
  Sync();
  EXPECT_EQ(Operations("getViewTree"), afterLogout + 1);
  EXPECT_EQ(LogCapture::Count("Retry modification event"), retries);
  fake.clearFailures();

  // A retry whose handler a reset of the site has deleted is dropped
  // without touching it.
  int gone = 0;
  dispatcher->PostCommand(CEventDispatcher::kCmdModificationEvent, QVariant::fromValue(EventOf(6003, kManagement, 0)),
                          reinterpret_cast<quint64>(&gone));
  Sync();
  EXPECT_EQ(LogCapture::Count("Retry modification event 6003 dropped"), 1);
  EXPECT_EQ(Operations("getViewTree"), afterLogout + 1);
}

TEST_F(DispatcherEvents, ReloadThatChangesTheSettingsIsReported) {
  ASSERT_TRUE(loaded);
  // The fake's last answer must be the matrices': the recording server's
  // first status requests, on its agent's thread, come before.
  ASSERT_TRUE(WaitForRecordingRequest("getDeviceStatus", 0));
  ASSERT_TRUE(WaitForRecordingRequest("getStorageModuleStatus", 0));
  // The server's answer for one matrix, then the same answer with the
  // matrix renamed.
  CProtocolHandler single(dispatcher->Model());
  ASSERT_EQ(single.RunSingleStep(LoginStep::kMatrices), kProtocolStepOk);
  Fake::Failure renamed;
  renamed.kind = Fake::Failure::Kind::kRaw;
  renamed.raw = fake.lastAnswer();
  const size_t name = renamed.raw.find("Wall B");
  ASSERT_NE(name, std::string::npos);
  renamed.raw[name + 5] = 'C';

  SEventInfo matrixChanged = EventOf(6026, kManagement, 0);
  matrixChanged.itemIdList = {kMatrixB};
  const std::string reported = "setting " + std::to_string(kManagement) + " 6026";
  fake.failNext("getMatrixs", renamed);
  Lines seen = Handle(matrixChanged);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), reported), 1) << Print(seen);
  // The same matrix again: nothing changed, nothing reported.
  fake.failNext("getMatrixs", renamed);
  seen = Handle(matrixChanged);
  EXPECT_FALSE(HasPrefix(seen, "setting")) << Print(seen);
}

TEST_F(DispatcherEvents, AddressBookChangeOfTheCurrentUserIsReportedOnce) {
  ASSERT_TRUE(loaded);
  const std::string expected = "addressbook 127.0.0.1:" + std::to_string(fake.port());
  struct Row {
    const char *name;
    QList<qulonglong> users;
    long reports;
  };
  const Row rows[] = {
      {"current user", {kAdminId}, 1},
      {"current user listed twice among others", {kGuardId, kAdminId, kAdminId}, 1},
      {"another user", {kGuardId}, 0},
      {"nobody", {}, 0},
  };
  for (const Row &row : rows) {
    SEventInfo changed = EventOf(6067, kManagement, 0);
    changed.itemIdList = row.users;
    const Lines seen = Handle(changed);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), expected), row.reports) << row.name;
  }
}

TEST_F(DispatcherEvents, VolumeEventsAreReportedWithTheirName) {
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(Has(Handle(EventOf(3002, kOtherRecorder, 0)), "volume 3002 Volume full"));
  EXPECT_FALSE(HasPrefix(Handle(EventOf(3003, kOtherRecorder, 0)), "volume"));
  // Only a logged-in site reports them.
  dispatcher->Management()->SetLoginState(kLoginStateLoggingIn);
  EXPECT_FALSE(HasPrefix(Handle(EventOf(3002, kOtherRecorder, 0)), "volume"));
}

TEST_F(DispatcherEvents, ModificationEventsAskTheRecordingServer) {
  ASSERT_TRUE(loaded);
  fake.clearRecordingRequests();
  Handle(EventOf(3109, kRecorder, 0));
  EXPECT_TRUE(WaitForRecordingRequest("getStorageModuleStatus", 0));

  SEventInfo patrol = EventOf(6047, kRecorder, 0);
  patrol.itemIdList = {kMotor};
  Handle(patrol);
  EXPECT_TRUE(WaitForRecordingRequest("getPtzPatrolParameterLimit", kMotor));

  // A device change reloads the devices, then asks for their status.
  SEventInfo devices = EventOf(6035, kRecorder, 0);
  devices.itemIdList = {kUnit, 999};
  const size_t deviceLists = Operations("getDeviceList");
  Handle(devices);
  EXPECT_EQ(Operations("getDeviceList"), deviceLists + 1);
  EXPECT_TRUE(WaitForRecordingRequest("getDeviceStatus", kUnit));
}

class TimedEventActions : public DispatcherEvents {
 protected:
  TimedEventActions() : DispatcherEvents(true) {}
};

TEST_F(TimedEventActions, TimedAlarmEndsOnItsOwn) {
  ASSERT_TRUE(loaded);
  const std::string on = "alarm " + std::to_string(kRecorder) + "/102 1";
  const std::string off = "alarm " + std::to_string(kRecorder) + "/102 0";
  auto seen = [&](const std::string &line) {
    return [line](const Lines &lines) { return std::count(lines.begin(), lines.end(), line) > 0; };
  };
  Post(EventOf(3400, kRecorder, kCamera));
  ASSERT_TRUE(modelReports->WaitFor(seen(on)));
  // Half-second steps, each given a moment of real time to count down.
  TestSupport::ClockSteps steps(*clock, 500000);
  const auto pause = [](std::chrono::milliseconds) {
    std::this_thread::sleep_for(50ms);
    return true;
  };
  EXPECT_TRUE(steps.runUntil(
      pause, [&] { return modelReports->Count(off) > 0; }, 40));
  EXPECT_GE(steps.steps(), 4) << "ended before its two seconds";
}

// A first-generation site: its servers' device trees come with the server
// tree, so a device change reads the servers again first, once.
class FirstGenerationEvents : public ::testing::Test {
 protected:
  FirstGenerationEvents() : fake("admin", "admin") {
    AgentTestApp();
    serveFirstGenSite(fake, FakeSite::bothGenerationsSite());
    dispatcher = std::make_unique<Dispatcher>();
    CDeviceManager &model = dispatcher->Model();
    reports.Attach(*dispatcher);
    CManagementServerAgent *agent = dispatcher->StartSite(kSiteGenerationFirst, fake.port());
    // The pairs are fetched only from servers the site sees connected.
    agent->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
    CPostLogInProtocolHandler postLogIn(model);
    loaded = postLogIn.Run() == kProtocolStepOk && !model.GetRecordingServerAgents().isEmpty();
    if (loaded) recorder = model.GetRecordingServerAgents().front()->GetServerId();
    agent->SetLoginState(kLoginStateLoggedIn);
    modelReports = std::make_unique<ManagerSignals>(model);
  }
  ~FirstGenerationEvents() override { dispatcher.reset(); }

  size_t Count(const std::string &element) {
    const auto all = fake.elements();
    return static_cast<size_t>(std::count(all.begin(), all.end(), element));
  }
  void Handle(const SEventInfo &event) {
    dispatcher->PostCommand(CEventDispatcher::kCmdEvent, QVariant::fromValue(event));
    const qulonglong marker = 900000 + ++markers;
    dispatcher->PostCommand(CEventDispatcher::kCmdEvent, QVariant::fromValue(EventOf(0, marker, 0, false)));
    ASSERT_TRUE(LogCapture::WaitFor("Event. serverID:" + std::to_string(marker) + ","));
  }

  LogCapture log;
  SignalLog reports;
  std::unique_ptr<ManagerSignals> modelReports;
  FakeFirstGenServer fake;
  std::unique_ptr<Dispatcher> dispatcher;
  bool loaded = false;
  qulonglong recorder = 0;
  int markers = 0;
};

TEST_F(FirstGenerationEvents, DeviceChangeReadsTheServersOnceFirst) {
  ASSERT_TRUE(loaded);
  const size_t supported = Count("getAllSupportedEventList");
  const size_t pairs = Count("getEventActionPairSetting");
  Handle(EventOf(4000, recorder, 0));
  // The server reload (its last step lists the supported events), then the
  // device reload of the event's own handler.
  EXPECT_EQ(Count("getAllSupportedEventList"), supported + 1);
  EXPECT_GE(Count("getEventActionPairSetting"), pairs + 2);
  EXPECT_EQ(LogCapture::Count("Get server list fail"), 0);

  // A failing server reload is told and not retried; the device reload
  // still runs.
  fake.setErrorFault("getAllSupportedEventList", 10001);
  const size_t pairsBefore = Count("getEventActionPairSetting");
  Handle(EventOf(4000, recorder, 0));
  EXPECT_EQ(LogCapture::Count("Get server list fail in 1.x server (127.0.0.1:" + std::to_string(fake.port()) + ")"), 1);
  EXPECT_EQ(Count("getAllSupportedEventList"), supported + 2);
  EXPECT_GT(Count("getEventActionPairSetting"), pairsBefore);
  EXPECT_EQ(LogCapture::Count("Retry modification event"), 0);
}

// The engine's start installs the client through which an event search
// reaches a first-generation server: a search of the site's recorder pages
// through its queryEvent and reports the event it holds.
TEST_F(FirstGenerationEvents, AnEventSearchReachesTheServer) {
  ASSERT_TRUE(loaded);
  CDeviceManager &model = dispatcher->Model();
  model.SetConfirmedIP("127.0.0.1", fake.port(), recorder);
  model.OnChangeServerConnection(recorder, IServerAgent::ConnectStatus_Connected);
  fake.setResponder("queryEvent", [](const CannedSoapPeer::Request &) {
    // One event, a short page: the source is done.
    return CannedSoapPeer::ok(FakeFirstGenServer::soap11(FakeFirstGenServer::oneEventPage()));
  });
  IServerAgent *agent = model.FindServerAgentById(recorder);
  ASSERT_NE(agent, nullptr);
  std::mutex m;
  std::condition_variable changed;
  int events = 0;
  int failure = 0;
  bool ended = false;
  const QMetaObject::Connection arrivals =
      QObject::connect(agent, &IServerAgent::QueryEventArrival, [&](QList<EventItem> *list, int) {
        // The list is the receiver's.
        const std::unique_ptr<QList<EventItem>> held(list);
        std::lock_guard<std::mutex> l(m);
        if (held) events += held->size();
      });
  const QMetaObject::Connection failures = QObject::connect(agent, &IServerAgent::QueryEventFailed, [&](int code) {
    std::lock_guard<std::mutex> l(m);
    failure = code;
    ended = true;
    changed.notify_all();
  });
  const QMetaObject::Connection successes = QObject::connect(agent, &IServerAgent::QueryEventSucceeded, [&] {
    std::lock_guard<std::mutex> l(m);
    ended = true;
    changed.notify_all();
  });
  SQueryEventParam search;
  search.startTime = 132000000000000000LL;
  search.endTime = search.startTime + 864000000000LL;
  agent->QueryEvent(search);
  {
    std::unique_lock<std::mutex> l(m);
    EXPECT_TRUE(changed.wait_for(l, 30s, [&] { return ended; }));
  }
  QObject::disconnect(arrivals);
  QObject::disconnect(failures);
  QObject::disconnect(successes);
  agent->StopQueryEvent();
  std::lock_guard<std::mutex> l(m);
  EXPECT_EQ(failure, 0);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(Count("queryEvent"), 1u);
}

// A first-generation recorder answers the action pairs of its own devices
// on its own address, and they stay with it: the entrance camera's motion
// there raises the alarm (the one first-generation action) and is notified,
// its end clears the alarm unnotified, and the same camera's motion under
// the other recorder starts nothing.
TEST_F(FirstGenerationEvents, PairsStayWithTheRecorderThatAnsweredThem) {
  namespace Both = FakeSite::Both;
  ASSERT_TRUE(loaded);
  const FakeManagementServer::Site site = FakeSite::bothGenerationsSite();
  auto firstGenId = [&](std::uint64_t server) {
    for (const FakeManagementServer::Server &s : site.servers)
      if (s.id == server) return FirstGenSite::serverId(1, s.interfaces.front().mac);
    return std::uint64_t{0};
  };
  const qulonglong north = firstGenId(Both::kRecorder1), south = firstGenId(Both::kRecorder2);
  FakeFirstGenServer northServer("admin", "admin");
  serveFirstGenRecorder(northServer, site, Both::kRecorder1);
  CDeviceManager &model = dispatcher->Model();
  CProtocolHandler single(model);
  for (qulonglong server : {north, south})
    ASSERT_EQ(single.RunSingleStep(LoginStep::kDevices, server), kProtocolStepOk);
  ASSERT_NE(model.FindDeviceAgent(north, Both::kEntranceCamera), nullptr);
  model.SetConfirmedIP("127.0.0.1", northServer.port(), north);
  model.OnChangeServerConnection(north, IServerAgent::ConnectStatus_Connected);
  ASSERT_EQ(single.RunSingleStep(LoginStep::kEventActionItems, north), kProtocolStepOk);

  struct Case {
    const char *name;
    int32_t event;
    qulonglong server;
    Lines alarms;
    bool notified;
  };
  const std::string camera = std::to_string(north) + "/" + std::to_string(Both::kEntranceCamera);
  const Case cases[] = {
      {"motion at its recorder", 3400, north, {"alarm " + camera + " 1"}, true},
      {"its end", 3401, north, {"alarm " + camera + " 0"}, false},
      {"motion under the other recorder", 3400, south, {}, false},
  };
  modelReports->Take();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Handle(EventOf(c.event, c.server, Both::kEntranceCamera));
    const Lines seen = reports.Take();
    Lines alarms;
    for (const std::string &line : modelReports->Take())
      if (line.rfind("alarm ", 0) == 0) alarms.push_back(line);
    EXPECT_EQ(alarms, c.alarms);
    EXPECT_EQ(Has(seen, "notified " + std::to_string(c.event)), c.notified);
  }
}

}  // namespace DispatcherEventsTest
