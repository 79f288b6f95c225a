// PTZ moves and presets of both recording-agent generations, each against
// its fake server: the second generation against the fake management
// server's recording service, the first against the fake first-generation
// server. One table gives every request and what must reach the server;
// the preset cache, the result codes and the log lines follow, and a
// concurrency test drives one agent from several threads at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agents/AgentTestApp.h"
#include "engine/agents/CRecordingServerAgentOneX.h"
#include "engine/agents/CRecordingServerAgentTwoX.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/management/FakeManagementServer.h"
#include "sysutils/EngineLog.h"

namespace ptz_agent_test {

using Args = std::map<std::string, std::string>;
using PresetPairs = std::vector<std::pair<int, std::string>>;

// Ids beyond 32 bits, so a truncation shows on the second generation and
// the cut to the low word shows on the first.
constexpr quint64 kPtzOwnServer = 0x100000005ULL;
constexpr quint64 kPtzTarget = 0x200000007ULL;
constexpr quint64 kPtzMotor = 0x400000013ULL;
constexpr quint64 kPtzCamera = 0x300000011ULL;
constexpr quint64 kPtzTime = 0x0000018c5a7e1234ULL;
constexpr quint32 kPtzProfile = 3;
constexpr unsigned int kPtzSession = 0x7a02;
// The motor of the fence fetch, which the wire records leave out.
constexpr quint64 kPtzFenceMotor = 77;
constexpr int kPtzOk = 1000;
constexpr int kPtzRefused = 1036;

// Lines the engine wrote while a test ran.
std::mutex ptzLinesLock;
std::vector<std::string> ptzLines;

int KeepPtzLine(SysUtils::EngineStream, const char *text) {
  std::lock_guard<std::mutex> guard(ptzLinesLock);
  ptzLines.emplace_back(text);
  return 0;
}

std::vector<std::string> PtzLines() {
  std::lock_guard<std::mutex> guard(ptzLinesLock);
  return ptzLines;
}

void ClearPtzLines() {
  std::lock_guard<std::mutex> guard(ptzLinesLock);
  ptzLines.clear();
}

// One request as it reached a fake: the operation, the motor id the server
// saw, and the command's members (second generation with the command
// target) or nothing for a preset fetch.
struct PtzWire {
  std::string operation;
  quint64 motor = 0;
  Args args;
};

std::ostream &operator<<(std::ostream &out, const PtzWire &w) {
  out << w.operation << " motor " << w.motor << " {";
  for (const auto &a : w.args) out << " " << a.first << "=" << a.second;
  return out << " }";
}

bool operator==(const PtzWire &a, const PtzWire &b) {
  return a.operation == b.operation && a.motor == b.motor && a.args == b.args;
}

// The preset signals of an agent, in order, as "get 1000", "set 1000",
// "remove 4242"; recorded on the emitting thread.
class PtzSignals {
 public:
  explicit PtzSignals(CRecordingServerAgent &agent) {
    QObject::connect(
        &agent, &IServerAgent::GetPresetsFinished, &agent, [this](int code) { Add("get", code); },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::SetPresetsFinished, &agent, [this](int code) { Add("set", code); },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::RemovePresetsFinished, &agent, [this](int code) { Add("remove", code); },
        Qt::DirectConnection);
  }
  std::vector<std::string> All() {
    std::lock_guard<std::mutex> guard(lock);
    return all;
  }
  // Waits (a few seconds at most) for `n` signals.
  bool WaitFor(std::size_t n) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return all.size() >= n; });
  }

 private:
  void Add(const char *name, int code) {
    std::lock_guard<std::mutex> guard(lock);
    all.push_back(std::string(name) + " " + std::to_string(code));
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> all;
};

// One generation under test: its fake server, an agent connected to it, and
// the fake's record read back as wire requests.
class PtzSite {
 public:
  virtual ~PtzSite() = default;
  virtual const char *Name() const = 0;
  virtual std::unique_ptr<CRecordingServerAgent> MakeAgent() = 0;
  // The requests since the last Clear, fence fetches left out; checks the
  // ids every request carries on the way.
  virtual std::vector<PtzWire> Wire() = 0;
  virtual void Clear() = 0;
  // What the server's preset fetch answers from now on.
  virtual void ServePresets(bool byIndex, const PresetPairs &physical, const PresetPairs &digital) = 0;
  // Every preset fetch, or every ptzControl, fails until healed.
  virtual void FailPresetFetch() = 0;
  virtual void FailPtzControl() = 0;
  virtual void Heal() = 0;
  // The code a failure set above reports.
  virtual int FailureCode() const = 0;
  // The motor id the server sees for kPtzMotor.
  virtual quint64 SentMotor() const = 0;
  // What a ptzControl carries besides the command's own members.
  virtual Args TargetArgs() const = 0;
  virtual bool IsFirstGeneration() const = 0;
};

class PtzTwoXSite : public PtzSite {
 public:
  PtzTwoXSite() : fake(MakeSite()) {}
  const char *Name() const override { return "2.x"; }
  std::unique_ptr<CRecordingServerAgent> MakeAgent() override {
    auto agent = std::make_unique<CRecordingServerAgentTwoX>();
    agent->SetBasicInfo("127.0.0.1", fake.port(), kPtzOwnServer, kPtzTarget);
    agent->SetSessionId(kPtzSession);
    agent->SetAccount("operator", "secret");
    agent->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
    return agent;
  }
  std::vector<PtzWire> Wire() override {
    std::vector<PtzWire> wire;
    for (const FakeManagementServer::RecordingRequest &r : fake.recordingRequests()) {
      EXPECT_EQ(r.sessionId, kPtzSession) << r.operation;
      EXPECT_EQ(r.serverId, kPtzOwnServer) << r.operation;
      EXPECT_EQ(r.devices.size(), 1u) << r.operation;
      if (r.devices.size() != 1) continue;
      EXPECT_EQ(r.devices[0].server, kPtzTarget) << r.operation;
      if (r.devices[0].device == kPtzFenceMotor) continue;
      wire.push_back({r.operation, r.devices[0].device, r.args});
    }
    return wire;
  }
  void Clear() override { fake.clearRecordingRequests(); }
  void ServePresets(bool byIndex, const PresetPairs &physical, const PresetPairs &digital) override {
    FakeManagementServer::RecordingAnswers answers = fake.recordingAnswers();
    answers.setPresetByIndex = byIndex;
    answers.physicalPresets = physical;
    answers.digitalPresets = digital;
    fake.setRecordingAnswers(answers);
  }
  void FailPresetFetch() override { fake.failAlways("getPtzPreset", Fault()); }
  void FailPtzControl() override { fake.failAlways("ptzControl", Fault()); }
  void Heal() override { fake.clearFailures(); }
  int FailureCode() const override { return 4242; }
  quint64 SentMotor() const override { return kPtzMotor; }
  Args TargetArgs() const override {
    return {{"currentTime", std::to_string(kPtzTime)},
            {"cameraId", std::to_string(kPtzCamera)},
            {"streamProfileId", std::to_string(kPtzProfile)}};
  }
  bool IsFirstGeneration() const override { return false; }

 private:
  static FakeManagementServer::Site MakeSite() {
    FakeManagementServer::Site site;
    site.session = kPtzSession;
    site.users.push_back({"operator", "secret", 1});
    return site;
  }
  static FakeManagementServer::Failure Fault() {
    FakeManagementServer::Failure f;
    f.kind = FakeManagementServer::Failure::Kind::kFault;
    f.errorCode = 4242;
    f.errorInfo = "motor busy";
    return f;
  }
  FakeManagementServer fake;
};

// The first-generation fake answers canned replies; this site keeps the
// server's presets itself, so that a set or clear shows in the next fetch
// as it would on a real server.
class PtzOneXSite : public PtzSite {
 public:
  PtzOneXSite() : server("admin", "secret") {
    server.setResponder("getPtzPreset", [this](const CannedSoapPeer::Request &) {
      std::lock_guard<std::mutex> guard(lock);
      if (failFetch) return ErrorFault();
      std::string children = "<physicalPresets>";
      for (const auto &p : physical) children += Item("physicalPreset", p);
      children += "</physicalPresets><digitalPresets>";
      for (const auto &p : digital) children += Item("digitallPreset", p);
      children += "</digitalPresets>";
      return Response("getPtzPreset", children);
    });
    server.setResponder("ptzControl", [this](const CannedSoapPeer::Request &r) {
      std::lock_guard<std::mutex> guard(lock);
      if (failControl) return ErrorFault();
      const std::vector<std::string> types = FakeFirstGenServer::attributeValues(r.body, "ptzCommand", "xsi:type");
      const Args fields = FakeFirstGenServer::flatFields(r.body, "ptzCommand");
      const std::string type = types.empty() ? std::string() : LocalName(types[0]);
      if (type == "PresetSet" || type == "PresetClear") {
        const int number = std::stoi(fields.at("presetNo"));
        for (auto it = physical.begin(); it != physical.end();) it = it->first == number ? physical.erase(it) : it + 1;
        if (type == "PresetSet") physical.emplace_back(number, fields.at("presetName"));
      }
      return Response("ptzControl", "<result>true</result>");
    });
  }
  const char *Name() const override { return "1.x"; }
  std::unique_ptr<CRecordingServerAgent> MakeAgent() override {
    auto agent = std::make_unique<CRecordingServerAgentOneX>();
    agent->SetBasicInfo("127.0.0.1", server.port(), kPtzOwnServer, kPtzTarget);
    agent->SetAccount("admin", "secret");
    agent->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
    return agent;
  }
  std::vector<PtzWire> Wire() override {
    std::vector<PtzWire> wire;
    for (const CannedSoapPeer::Request &r : server.requests()) {
      const std::string element = FakeFirstGenServer::requestElement(r.body);
      EXPECT_EQ(r.path, FakeFirstGenServer::pathOf(element)) << element;
      EXPECT_EQ(r.header("Authorization"), "Basic YWRtaW46c2VjcmV0") << element;
      const std::vector<std::string> motors = FakeFirstGenServer::fieldTexts(r.body, "ptzMotorId");
      EXPECT_EQ(motors.size(), 1u) << element;
      if (motors.size() != 1) continue;
      const quint64 motor = std::stoull(motors[0]);
      if (motor == kPtzFenceMotor) continue;
      PtzWire w{element, motor, FakeFirstGenServer::flatFields(r.body, "ptzCommand")};
      const std::vector<std::string> types = FakeFirstGenServer::attributeValues(r.body, "ptzCommand", "xsi:type");
      if (!types.empty()) w.args["command"] = LocalName(types[0]);
      wire.push_back(w);
    }
    return wire;
  }
  void Clear() override { server.peer().clearRequests(); }
  void ServePresets(bool, const PresetPairs &physicalPresets, const PresetPairs &digitalPresets) override {
    std::lock_guard<std::mutex> guard(lock);
    physical = physicalPresets;
    digital = digitalPresets;
  }
  void FailPresetFetch() override {
    std::lock_guard<std::mutex> guard(lock);
    failFetch = true;
  }
  void FailPtzControl() override {
    std::lock_guard<std::mutex> guard(lock);
    failControl = true;
  }
  void Heal() override {
    std::lock_guard<std::mutex> guard(lock);
    failFetch = failControl = false;
  }
  // The server's "unreachable" number, 10003, in the engine's codes.
  int FailureCode() const override { return 1027; }
  quint64 SentMotor() const override { return kPtzMotor & 0xffffffffULL; }
  Args TargetArgs() const override { return {}; }
  bool IsFirstGeneration() const override { return true; }

 private:
  static std::string LocalName(const std::string &qualified) {
    const std::size_t colon = qualified.find(':');
    return colon == std::string::npos ? qualified : qualified.substr(colon + 1);
  }
  static std::string Item(const char *element, const std::pair<int, std::string> &p) {
    return std::string("<") + element + "><presetNo>" + std::to_string(p.first) + "</presetNo><presetName>" + p.second +
           "</presetName></" + element + ">";
  }
  static std::string Response(const std::string &element, const std::string &children) {
    const std::string name = "rp:" + FakeFirstGenServer::responseName(element);
    return CannedSoapPeer::ok(FakeFirstGenServer::soap11("<" + name + ">" + children + "</" + name + ">"));
  }
  static std::string ErrorFault() {
    return CannedSoapPeer::status(
        500, "Internal Server Error",
        FakeFirstGenServer::fault11(
            "SOAP-ENV:Server", "failed",
            "<errorData><errorCode>10003</errorCode><errorInfo>failed</errorInfo></errorData>"));
  }

  FakeFirstGenServer server;
  std::mutex lock;
  PresetPairs physical;
  PresetPairs digital;
  bool failFetch = false;
  bool failControl = false;
};

class RecordingAgentPtz : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AgentTestApp();
    // A stuck peer fails a test quickly instead of after 15 s.
    Devices::rpcSettings().receiveTimeout = 5;
    Devices::rpcSettings().connectTimeout = 5;
    Devices::rpcSettings().sendTimeout = 5;
  }
  static void TearDownTestSuite() { Devices::rpcSettings() = Devices::RpcSettings(); }

  void SetUp() override {
    ClearPtzLines();
    SysUtils::setEngineLogSink(&KeepPtzLine);
    sites.push_back(std::make_unique<PtzTwoXSite>());
    sites.push_back(std::make_unique<PtzOneXSite>());
  }
  void TearDown() override {
    sites.clear();
    SysUtils::setEngineLogSink(nullptr);
  }

  // Every request queued before has been performed once this returns: the
  // worker takes requests in order, and the waiting fetch wakes only after
  // its own turn.
  static void Fence(CRecordingServerAgent &agent) { agent.GetPresets(kPtzFenceMotor, true); }

  std::vector<std::unique_ptr<PtzSite>> sites;
};

// ---- Every request on the wire ----------------------------------------------

// What one request must put on the wire: the operation and the command's
// members (the command target is added for the generation that sends it).
// The first generation gets `oneXArgs` where it sends differently.
struct PtzExpect {
  std::string operation;
  Args args;
  Args oneXArgs;
};

struct PtzWireCase {
  const char *name;
  std::function<void(IDeviceUnitRpcMediator &)> request;
  std::vector<PtzExpect> wire;  // empty: nothing may reach the server
};

void PtzMoveTo(IDeviceUnitRpcMediator &m, const QSize &view, const QRect &area) {
  m.PtzRectangle(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, view, area);
}

Args Axis(const std::string &axis, const std::string &direction, int speed) {
  return {{axis + ".direction", direction}, {axis + ".speedLevel", std::to_string(speed)}};
}

Args Command(const std::string &type, std::initializer_list<Args> parts = {}) {
  Args args{{"command", type}};
  for (const Args &part : parts) args.insert(part.begin(), part.end());
  return args;
}

PtzExpect Control(Args args, Args oneXArgs = Args()) { return {"ptzControl", std::move(args), std::move(oneXArgs)}; }

Args Rect(int width, int height, int x, int y, int w, int h, int speed) {
  return Command("Rectangle", {{{"currentWidth", std::to_string(width)},
                                {"currentHeight", std::to_string(height)},
                                {"x", std::to_string(x)},
                                {"y", std::to_string(y)},
                                {"width", std::to_string(w)},
                                {"height", std::to_string(h)},
                                {"speedLevel", std::to_string(speed)}}});
}

const PtzExpect kPtzFetch{"getPtzPreset", {}, {}};

const std::vector<PtzWireCase> &PtzWireCases() {
  static const std::vector<PtzWireCase> cases = {
      {"joystick left, up, zoom out still",
       [](IDeviceUnitRpcMediator &m) { m.PtzJoystick(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, -7, 3, 0); },
       {Control(Command("Joystick", {Axis("pan", "Left", 7), Axis("tilt", "Up", 3), Axis("zoom", "ZoomOut", 0)}))}},
      {"joystick at rest still names three axes",
       [](IDeviceUnitRpcMediator &m) { m.PtzJoystick(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 0, 0, 0); },
       {Control(Command("Joystick", {Axis("pan", "Left", 0), Axis("tilt", "Down", 0), Axis("zoom", "ZoomOut", 0)}))}},
      {"joystick right, down, zoom in",
       [](IDeviceUnitRpcMediator &m) { m.PtzJoystick(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 5, -2, 9); },
       {Control(Command("Joystick", {Axis("pan", "Right", 5), Axis("tilt", "Down", 2), Axis("zoom", "ZoomIn", 9)}))}},
      {"continuous at the default speed, still axes left out",
       [](IDeviceUnitRpcMediator &m) { m.PtzContinuous(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 1, -1, 0, 0); },
       {Control(Command("Continuous", {Axis("pan", "Right", 50), Axis("tilt", "Down", 50)}))}},
      {"continuous on every axis at the level set",
       [](IDeviceUnitRpcMediator &m) {
         m.SetPtzSpeedLevel(kPtzMotor, 99);
         m.PtzContinuous(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, -3, 2, 1, 4);
       },
       {Control(Command("Continuous", {Axis("pan", "Left", 99), Axis("tilt", "Up", 99), Axis("zoom", "ZoomIn", 99),
                                       Axis("focus", "FocusNear", 99)}))}},
      {"continuous ignores a level of 100 and above",
       [](IDeviceUnitRpcMediator &m) {
         m.SetPtzSpeedLevel(kPtzMotor, 120);
         m.PtzContinuous(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 0, 0, -6, -1);
       },
       {Control(Command("Continuous", {Axis("zoom", "ZoomOut", 50), Axis("focus", "FocusFar", 50)}))}},
      {"continuous without a moving axis is still sent",
       [](IDeviceUnitRpcMediator &m) { m.PtzContinuous(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 0, 0, 0, 0); },
       {Control(Command("Continuous"))}},
      {"stop pan and zoom",
       [](IDeviceUnitRpcMediator &m) {
         m.PtzStop(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, true, false, true, false);
       },
       {Control(Command("Stop", {{{"pan", "true"}, {"zoom", "true"}}}),
                Command("Stop", {{{"pan", "true"}, {"tilt", "false"}, {"zoom", "true"}, {"focus", "false"}}}))}},
      {"stop without an axis",
       [](IDeviceUnitRpcMediator &m) {
         m.PtzStop(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, false, false, false, false);
       },
       {Control(Command("Stop"),
                Command("Stop", {{{"pan", "false"}, {"tilt", "false"}, {"zoom", "false"}, {"focus", "false"}}}))}},
      {"auto focus",
       [](IDeviceUnitRpcMediator &m) { m.PtzAutoFocus(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile); },
       {Control(Command("AutoFocus"))}},
      {"home",
       [](IDeviceUnitRpcMediator &m) { m.PtzHome(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile); },
       {Control(Command("Home"))}},
      {"rectangle with inclusive corners",
       [](IDeviceUnitRpcMediator &m) { PtzMoveTo(m, QSize(640, 480), QRect(QPoint(10, 20), QPoint(109, 219))); },
       {Control(Rect(640, 480, 10, 20, 100, 200, 50))}},
      {"rectangle drawn from its far corner",
       [](IDeviceUnitRpcMediator &m) { PtzMoveTo(m, QSize(640, 480), QRect(QPoint(109, 219), QPoint(10, 20))); },
       {Control(Rect(640, 480, 10, 20, 100, 200, 50))}},
      {"rectangle clipped to the picture, at the level set",
       [](IDeviceUnitRpcMediator &m) {
         m.SetPtzSpeedLevel(kPtzMotor, 30);
         PtzMoveTo(m, QSize(640, 480), QRect(QPoint(-20, 400), QPoint(700, 500)));
       },
       {Control(Rect(640, 480, 0, 400, 640, 80, 30))}},
      {"rectangle from a corner takes the rest of the picture",
       [](IDeviceUnitRpcMediator &m) {
         m.PtzRectangle(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, QSize(640, 480), QPoint(600, 440));
       },
       {Control(Rect(640, 480, 600, 440, 40, 40, 50))}},
      {"rectangle outside the picture is not sent",
       [](IDeviceUnitRpcMediator &m) { PtzMoveTo(m, QSize(640, 480), QRect(QPoint(700, 10), QPoint(800, 20))); },
       {}},
      {"rectangle on an empty picture is not sent",
       [](IDeviceUnitRpcMediator &m) { PtzMoveTo(m, QSize(0, 0), QRect(QPoint(0, 0), QPoint(10, 10))); },
       {}},
      {"go to a preset",
       [](IDeviceUnitRpcMediator &m) { m.GoPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 5); },
       {Control(Command("PresetGo", {{{"presetNo", "5"}}}))}},
      {"set a preset with a non-ASCII name",
       [](IDeviceUnitRpcMediator &m) {
         m.SetPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 6, QString::fromUtf8("Tor \xc3\xbc\xe5\x8c\x97"));
       },
       {Control(Command("PresetSet", {{{"presetNo", "6"}, {"presetName", "Tor \xc3\xbc\xe5\x8c\x97"}}}))}},
      {"a preset name with a control character is not sent",
       [](IDeviceUnitRpcMediator &m) {
         m.SetPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 6, QStringLiteral("Gate\nA"));
       },
       {}},
      {"clear a preset, then fetch the list again",
       [](IDeviceUnitRpcMediator &m) { m.RemovePreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 7); },
       {Control(Command("PresetClear", {{{"presetNo", "7"}}})), kPtzFetch}},
      {"fetch the presets", [](IDeviceUnitRpcMediator &m) { m.GetPresets(kPtzMotor, false); }, {kPtzFetch}},
  };
  return cases;
}

TEST_F(RecordingAgentPtz, EveryRequestReachesTheServerAsExpected) {
  for (const auto &site : sites) {
    for (const PtzWireCase &c : PtzWireCases()) {
      SCOPED_TRACE(std::string(site->Name()) + ": " + c.name);
      // A fresh agent per row: the speed table starts empty.
      std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
      site->Clear();
      c.request(*agent);
      Fence(*agent);
      std::vector<PtzWire> expected;
      for (const PtzExpect &e : c.wire) {
        PtzWire w{e.operation, site->SentMotor(), e.args};
        if (site->IsFirstGeneration() && !e.oneXArgs.empty()) w.args = e.oneXArgs;
        if (e.operation == "ptzControl") {
          const Args target = site->TargetArgs();
          w.args.insert(target.begin(), target.end());
        }
        expected.push_back(w);
      }
      EXPECT_EQ(site->Wire(), expected);
    }
  }
}

}  // namespace ptz_agent_test
