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
#include <algorithm>
#include <array>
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

#include "support/AgentTestApp.h"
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
// Server, target, motor and camera ids differ in the high word as well as in the low one, so two
// ids swapped on the way to the server still show as a mismatch after a cut to the low word.
constexpr quint64 kPtzTarget = 0x200000007ULL;
// In decimal this is 17179869203, and its low word is 19. The second generation must show the
// first number on the wire, the first generation the second.
constexpr quint64 kPtzMotor = 0x400000013ULL;
constexpr quint64 kPtzCamera = 0x300000011ULL;
constexpr quint64 kPtzTime = 0x0000018c5a7e1234ULL;
constexpr quint32 kPtzProfile = 3;
constexpr unsigned int kPtzSession = 0x7a02;
// The motor of the fence fetch, which the wire records leave out.
constexpr quint64 kPtzFenceMotor = 77;
constexpr int kPtzOk = 1000;
// What a store answers when a preset or patrol name holds a control character. The agent reports
// it without sending anything, so it can arrive with no request recorded at the fake.
constexpr int kPtzRefused = 1036;

// Lines the engine wrote while a test ran.
std::mutex ptzLinesLock;
// Guarded by ptzLinesLock, because the agent's worker and the calling test thread both write
// lines. It is global because the sink is a plain function that cannot carry state.
std::vector<std::string> ptzLines;

int KeepPtzLine(SysUtils::EngineStream, const char *text) {
  std::lock_guard<std::mutex> guard(ptzLinesLock);
  ptzLines.emplace_back(text);
  return 0;
}

// Hands out a copy, so a test can search the lines while the worker goes on writing new ones.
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
  // The name of the SOAP operation, the same for both generations, so one expected value serves
  // both fakes.
  std::string operation;
  quint64 motor = 0;
  Args args;
};

// Lets gtest print a readable request when a comparison fails. It has to stay in the namespace of
// PtzWire to be found by argument-dependent lookup.
std::ostream &operator<<(std::ostream &out, const PtzWire &w) {
  out << w.operation << " motor " << w.motor << " {";
  for (const auto &a : w.args) out << " " << a.first << "=" << a.second;
  return out << " }";
}

// The members are compared as whole maps, so a member too many fails a test just as a missing one
// does. That is how the tests prove that still axes and target ids are left out where they should
// be.
bool operator==(const PtzWire &a, const PtzWire &b) {
  return a.operation == b.operation && a.motor == b.motor && a.args == b.args;
}

// The preset signals of an agent, in order, as "get 1000", "set 1000",
// "remove 4242"; recorded on the emitting thread.
class PtzSignals {
 public:
  // The direct connections run the lambdas on the emitting thread, so no event loop is needed and
  // the order is that of the emits. The lambdas hold this, so the recorder has to live until the
  // last request of the agent that can emit has been performed; a Fence or a waiting fetch at the
  // end of a test sees to that.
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
    // The predicate is tested before the first wait, so signals that came earlier count too. With
    // at least n signals it gives true, otherwise false once the time is up.
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return all.size() >= n; });
  }

 private:
  // Called from the emitting thread while the test thread may be reading, so the text is added
  // under the lock and a waiter in WaitFor is woken to count again.
  void Add(const char *name, int code) {
    std::lock_guard<std::mutex> guard(lock);
    all.push_back(std::string(name) + " " + std::to_string(code));
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> all;
};

// The nine patrol limits in the schema's order, and their names there.
using PtzPatrolLimits = std::array<unsigned int, 9>;
// Paired with PtzPatrolLimits by position: the first-generation site takes name i for value i.
// Changing the order of one means changing the other, and the order in which PtzPatrolSignals
// prints the limits.
const char *const kPtzLimitNames[] = {"maxPatrolNameLength", "maxPatrolAmount",   "maxPresetAmountPerPatrol",
                                      "maxPresetDuration",   "minPresetDuration", "defaultPresetDuration",
                                      "maxPatrolIdleTime",   "minPatrolIdleTime", "defaultPatrolIdleTime"};
// The patrol operations that fetch or store.
const char *const kPtzPatrolCalls[] = {"getPtzPatrolParameterLimit", "getPtzPatrolStatus", "getPtzPatrol",
                                       "setPtzPatrol"};

// One generation under test: its fake server, an agent connected to it, and
// the fake's record read back as wire requests.
class PtzSite {
 public:
  // The fixture owns both sites through pointers to this base, so the destructor must be virtual
  // for the fakes to be shut down.
  virtual ~PtzSite() = default;
  virtual const char *Name() const = 0;
  // The agent comes back connected to this site's fake. The tests keep it in a local variable, so
  // it is gone before TearDown destroys the site.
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
  // The code a failure set above reports, and the line it writes.
  virtual int FailureCode() const = 0;
  virtual std::string FailureText() const = 0;
  // The motor id the server sees for kPtzMotor.
  virtual quint64 SentMotor() const = 0;
  // What a ptzControl carries besides the command's own members.
  virtual Args TargetArgs() const = 0;
  // For the places where the generations differ by design and not just in a value: calls that are
  // not sent, signals that are not emitted, and the index flag.
  virtual bool IsFirstGeneration() const = 0;
  // What the patrol fetches answer from now on; every patrol fetch and
  // store failing like the failures above.
  virtual void ServePatrols(const PtzPatrolLimits &limits, bool doingPatrol, unsigned int appliedIndex,
                            const std::vector<FakeManagementServer::Patrol> &patrols) = 0;
  virtual void FailPatrolCalls() = 0;
};

// An agent of the given generation for the fake at `port`, connected.
template <typename Agent>
std::unique_ptr<CRecordingServerAgent> ConnectedAgent(std::uint16_t port, const char *user) {
  auto agent = std::make_unique<Agent>();
  agent->SetBasicInfo("127.0.0.1", port, kPtzOwnServer, kPtzTarget);
  agent->SetSessionId(kPtzSession);
  agent->SetAccount(user, "secret");
  // Set last, when address, session and account are in place. A request made while the agent is
  // not connected is dropped, as DisconnectedServerGetsNothingAndWaitersWake checks.
  agent->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
  return agent;
}

class PtzTwoXSite : public PtzSite {
 public:
  PtzTwoXSite() : fake(MakeSite()) {}
  const char *Name() const override { return "2.x"; }
  std::unique_ptr<CRecordingServerAgent> MakeAgent() override {
    // The account has to be the one MakeSite gives the fake.
    return ConnectedAgent<CRecordingServerAgentTwoX>(fake.port(), "operator");
  }
  std::vector<PtzWire> Wire() override {
    std::vector<PtzWire> wire;
    for (const FakeManagementServer::RecordingRequest &r : fake.recordingRequests()) {
      // These are EXPECT and not ASSERT checks because gtest allows a fatal check only in a
      // function that returns void.
      EXPECT_EQ(r.sessionId, kPtzSession) << r.operation;
      EXPECT_EQ(r.serverId, kPtzOwnServer) << r.operation;
      EXPECT_EQ(r.devices.size(), 1u) << r.operation;
      // The lines below read the first device, so a request with none or several is left out after
      // it has been reported.
      if (r.devices.size() != 1) continue;
      EXPECT_EQ(r.devices[0].server, kPtzTarget) << r.operation;
      // Filtered only here, after the checks, so the session and server ids of the fence fetches
      // are verified as well.
      if (r.devices[0].device == kPtzFenceMotor) continue;
      wire.push_back({r.operation, r.devices[0].device, r.args});
    }
    return wire;
  }
  void Clear() override { fake.clearRecordingRequests(); }
  void ServePresets(bool byIndex, const PresetPairs &physical, const PresetPairs &digital) override {
    // Starts from the answers in force and changes only the preset part, so patrol answers set
    // earlier by ServePatrols stay as they are.
    FakeManagementServer::RecordingAnswers answers = fake.recordingAnswers();
    answers.setPresetByIndex = byIndex;
    answers.physicalPresets = physical;
    answers.digitalPresets = digital;
    fake.setRecordingAnswers(answers);
  }
  // A Fence uses the same operation and fails too from here on. It still does its job, because a
  // failed fetch also wakes its waiter.
  void FailPresetFetch() override { fake.failAlways("getPtzPreset", Fault()); }
  void FailPtzControl() override { fake.failAlways("ptzControl", Fault()); }
  void Heal() override { fake.clearFailures(); }
  // The same number as in Fault: this generation passes the server's error code on unchanged,
  // while the first one translates it.
  int FailureCode() const override { return 4242; }
  std::string FailureText() const override { return "RPC Failed, error code:4242, error info:motor busy"; }
  quint64 SentMotor() const override { return kPtzMotor; }
  Args TargetArgs() const override {
    // These three members belong to the second generation's ptzControl only. They are decimal
    // text, since the record holds text; the camera id, for example, is 12884901905, which a
    // 32-bit cut would turn into 17.
    return {{"currentTime", std::to_string(kPtzTime)},
            {"cameraId", std::to_string(kPtzCamera)},
            {"streamProfileId", std::to_string(kPtzProfile)}};
  }
  bool IsFirstGeneration() const override { return false; }
  void ServePatrols(const PtzPatrolLimits &limits, bool doingPatrol, unsigned int appliedIndex,
                    const std::vector<FakeManagementServer::Patrol> &patrols) override {
    // As in ServePresets, the other answers are read first and kept.
    FakeManagementServer::RecordingAnswers answers = fake.recordingAnswers();
    answers.patrolLimits = limits;
    answers.doingPatrol = doingPatrol;
    answers.appliedPatrolIndex = appliedIndex;
    answers.patrols = patrols;
    fake.setRecordingAnswers(answers);
  }
  void FailPatrolCalls() override {
    // Covers the three fetches and the store. Starting and stopping a patrol go out as ptzControl,
    // so a test that wants those to fail calls FailPtzControl as well.
    for (const char *operation : kPtzPatrolCalls) fake.failAlways(operation, Fault());
  }

 private:
  // Static because the constructor calls it in its initializer list to build the fake, before any
  // member exists.
  static FakeManagementServer::Site MakeSite() {
    FakeManagementServer::Site site;
    site.session = kPtzSession;
    site.users.push_back({"operator", "secret", 1});
    return site;
  }
  // Its code and text come back in FailureCode and FailureText; the three have to be changed
  // together.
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
  // Both responders answer from the lists and flags below. They run while the test thread may be
  // changing these, so each takes the lock for its whole answer.
  PtzOneXSite() : server("admin", "secret") {
    server.setResponder("getPtzPreset", [this](const CannedSoapPeer::Request &) {
      std::lock_guard<std::mutex> guard(lock);
      // Read under the same lock that FailPresetFetch and Heal take, so a switch of the flag holds
      // for the next request answered.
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
      // Tested before the command is looked at, so a set or clear that fails leaves the server's
      // presets untouched.
      if (failControl) return ErrorFault();
      const std::vector<std::string> types = FakeFirstGenServer::attributeValues(r.body, "ptzCommand", "xsi:type");
      const Args fields = FakeFirstGenServer::flatFields(r.body, "ptzCommand");
      // A command without a type gives an empty name. It then matches neither branch below and is
      // answered like a move, without touching the presets.
      const std::string type = types.empty() ? std::string() : LocalName(types[0]);
      if (type == "PresetSet" || type == "PresetClear") {
        const int number = std::stoi(fields.at("presetNo"));
        // Removes the number for a clear and also for a set, so a set replaces a preset instead of
        // doubling it. Clearing 2 from 1, 2, 3, 9 leaves 1, 3, 9.
        for (auto it = physical.begin(); it != physical.end();) it = it->first == number ? physical.erase(it) : it + 1;
        // A preset that is set goes to the end of the list even when its number was there before.
        // The tests compare the order, so 9 is expected after 3.
        if (type == "PresetSet") physical.emplace_back(number, fields.at("presetName"));
      }
      return Response("ptzControl", "<result>true</result>");
    });
  }
  const char *Name() const override { return "1.x"; }
  std::unique_ptr<CRecordingServerAgent> MakeAgent() override {
    // The account has to be the one the constructor gives the fake server.
    return ConnectedAgent<CRecordingServerAgentOneX>(server.port(), "admin");
  }
  std::vector<PtzWire> Wire() override {
    std::vector<PtzWire> wire;
    for (const CannedSoapPeer::Request &r : server.requests()) {
      const std::string element = FakeFirstGenServer::requestElement(r.body);
      // Path and authorization are checked before fence fetches are filtered out, so those
      // requests are covered too.
      EXPECT_EQ(r.path, FakeFirstGenServer::pathOf(element)) << element;
      EXPECT_EQ(r.header("Authorization"), "Basic YWRtaW46c2VjcmV0") << element;
      const std::vector<std::string> motors = FakeFirstGenServer::fieldTexts(r.body, "ptzMotorId");
      EXPECT_EQ(motors.size(), 1u) << element;
      if (motors.size() != 1) continue;
      // Read as 64 bits on purpose: if the agent sent the whole motor id, it would show here as
      // 17179869203 instead of 19 and fail the comparison.
      const quint64 motor = std::stoull(motors[0]);
      // The fence motor is below 2^32, so the cut to the low word leaves it at 77 and it is
      // recognized in this generation too.
      if (motor == kPtzFenceMotor) continue;
      PtzWire w{element, motor, FakeFirstGenServer::flatFields(r.body, "ptzCommand")};
      const std::vector<std::string> types = FakeFirstGenServer::attributeValues(r.body, "ptzCommand", "xsi:type");
      // The command's type is an attribute and not a field, so it is added under the key that
      // Command uses in the expected members.
      if (!types.empty()) w.args["command"] = LocalName(types[0]);
      const std::string patrols = PatrolListOf(r.body);
      // A request with an empty list element still gives text here, so storing an empty list and
      // sending no list at all can be told apart.
      if (!patrols.empty()) w.args["patrolList"] = patrols;
      wire.push_back(w);
    }
    return wire;
  }
  void Clear() override { server.peer().clearRequests(); }
  // The flag has no name because this generation's reply has no place for it. The agent reports
  // true regardless, which FetchedPresetsFillTheCache checks.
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
  // The line shows the server's own number, while the signals carry the engine's code from
  // FailureCode.
  std::string FailureText() const override { return "RPC Failed, retCode:10003"; }
  quint64 SentMotor() const override { return kPtzMotor & 0xffffffffULL; }
  // Empty, and since members are compared exactly, a first-generation request that did carry time,
  // camera or profile would fail.
  Args TargetArgs() const override { return {}; }
  bool IsFirstGeneration() const override { return true; }
  void ServePatrols(const PtzPatrolLimits &limits, bool doingPatrol, unsigned int appliedIndex,
                    const std::vector<FakeManagementServer::Patrol> &patrols) override {
    std::string limitXml;
    // Name and value are matched by index, and the elements go out in the order of kPtzLimitNames.
    for (std::size_t i = 0; i < limits.size(); ++i) limitXml += Element(kPtzLimitNames[i], std::to_string(limits[i]));
    server.setResponse("getPtzPatrolParameterLimit", Element("limit", limitXml));
    server.setResponse("getPtzPatrolStatus",
                       Element("presentStatus", Element("doingPatrol", doingPatrol ? "true" : "false") +
                                                    Element("appliedPatrolIndex", std::to_string(appliedIndex))));
    std::string list;
    for (const FakeManagementServer::Patrol &p : patrols) {
      std::string presets;
      for (const auto &step : p.presets)
        presets += Element("item", Element("presetNo", std::to_string(step.first)) +
                                       Element("presetDuration", std::to_string(step.second)));
      // The name is written without escaping, so served patrols need names free of markup
      // characters. The spelling of the autoContiuePatrol element is the same one the agent uses
      // when it stores patrols, as the expected text in PtzWireCases shows.
      list +=
          Element("item", Element("name", p.name) + Element("autoContiuePatrol", p.autoContinue ? "true" : "false") +
                              Element("patrolIdleTime", std::to_string(p.idleTime)) + Element("presetList", presets));
    }
    server.setResponse("getPtzPatrol", Element("patrolList", list));
  }
  void FailPatrolCalls() override {
    for (const char *operation : kPtzPatrolCalls) server.setReply(operation, ErrorFault());
  }

 private:
  // The patrol list of a request, as written.
  static std::string PatrolListOf(const std::string &body) {
    // The list is kept as raw text because its items repeat the same element names at two levels,
    // which a flat map of fields could not hold. As text, the comparison also covers the order of
    // patrols and presets and the escaping of names.
    const std::size_t from = body.find("<patrolList>");
    const std::size_t to = body.find("</patrolList>");
    if (from == std::string::npos || to == std::string::npos) return std::string();
    // The position found is the start of the closing tag, so its 13 characters are added. An empty
    // list has its closing tag 12 characters after the start, and 12 + 13 gives the whole 25.
    return body.substr(from, to + std::string("</patrolList>").size() - from);
  }
  // Writes the text as it is: callers pass either finished child elements or plain text without
  // markup characters.
  static std::string Element(const std::string &name, const std::string &text) {
    return "<" + name + ">" + text + "</" + name + ">";
  }
  // Prefixes are the sender's choice in XML, so they are dropped before comparing: "ns1:PresetSet"
  // and "PresetSet" both give "PresetSet".
  static std::string LocalName(const std::string &qualified) {
    const std::size_t colon = qualified.find(':');
    return colon == std::string::npos ? qualified : qualified.substr(colon + 1);
  }
  // The preset name is not escaped, so a name served by this site must not contain markup
  // characters. That includes names the agent has set, because they are sent back with the next
  // fetch.
  static std::string Item(const char *element, const std::pair<int, std::string> &p) {
    return std::string("<") + element + "><presetNo>" + std::to_string(p.first) + "</presetNo><presetName>" + p.second +
           "</presetName></" + element + ">";
  }
  static std::string Response(const std::string &element, const std::string &children) {
    const std::string name = "rp:" + FakeFirstGenServer::responseName(element);
    return CannedSoapPeer::ok(FakeFirstGenServer::soap11("<" + name + ">" + children + "</" + name + ">"));
  }
  // A SOAP fault with HTTP status 500, as SOAP 1.1 requires over HTTP. The agent takes the number
  // inside the error data, and FailureCode and FailureText depend on it.
  static std::string ErrorFault() {
    return CannedSoapPeer::status(
        500, "Internal Server Error",
        FakeFirstGenServer::fault11(
            "SOAP-ENV:Server", "failed",
            "<errorData><errorCode>10003</errorCode><errorInfo>failed</errorInfo></errorData>"));
  }

  FakeFirstGenServer server;
  // Guards the two lists and the two flags, which the test thread writes and the responders read.
  std::mutex lock;
  PresetPairs physical;
  PresetPairs digital;
  bool failFetch = false;
  bool failControl = false;
};

class RecordingAgentPtz : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The timeouts are global to the process, so
  // TearDownTestSuite has to put them back.
  static void SetUpTestSuite() {
    AgentTestApp();
    // A stuck peer fails a test quickly instead of after 15 s.
    Devices::rpcSettings().receiveTimeout = 5;
    Devices::rpcSettings().connectTimeout = 5;
    Devices::rpcSettings().sendTimeout = 5;
  }
  // Assigns a newly built settings object, which restores the defaults and not whatever values
  // were in force before the suite.
  static void TearDownTestSuite() { Devices::rpcSettings() = Devices::RpcSettings(); }

  void SetUp() override {
    // The lines are global, so those of the test before must go before the sink starts to collect.
    ClearPtzLines();
    SysUtils::setEngineLogSink(&KeepPtzLine);
    // Both fakes live for the whole test, and a test goes through them in a loop. State set on one
    // of them does not reach the other.
    sites.push_back(std::make_unique<PtzTwoXSite>());
    sites.push_back(std::make_unique<PtzOneXSite>());
  }
  void TearDown() override {
    // The sites go first, so lines written while the fakes shut down still find the sink in place.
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
  // Without the ids of the command target; the test adds TargetArgs to each ptzControl, so a row
  // reads the same for both generations.
  Args args;
  // Empty means that both generations send the same members.
  Args oneXArgs;
};

struct PtzWireCase {
  const char *name;
  // Takes the interface and not an agent class, so the same lambda runs against both generations.
  std::function<void(IDeviceUnitRpcMediator &)> request;
  std::vector<PtzExpect> wire;       // empty: nothing may reach the server
  bool firstGenerationSends = true;  // false: the first generation sends nothing
};

// The two-point QRect used by the callers has inclusive corners: 10 to 109 is 100 wide and 20 to
// 219 is 200 high. Drawn the other way round its raw width is 10 - 109 + 1 = -98, and the agent
// must still send 10, 20, 100, 200. An area that misses the picture, such as one starting at x 700
// of 640, is not sent at all.
void PtzMoveTo(IDeviceUnitRpcMediator &m, const QSize &view, const QRect &area) {
  m.PtzRectangle(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, view, area);
}

// The sign of a movement goes into the direction, so the speed here is the bare magnitude: a pan
// of -7 is expected as "pan.direction" Left and "pan.speedLevel" 7.
Args Axis(const std::string &axis, const std::string &direction, int speed) {
  return {{axis + ".direction", direction}, {axis + ".speedLevel", std::to_string(speed)}};
}

Args Command(const std::string &type, std::initializer_list<Args> parts = {}) {
  Args args{{"command", type}};
  // Inserting does not overwrite, so the type set above stays, and of two parts with the same key
  // the first one wins.
  for (const Args &part : parts) args.insert(part.begin(), part.end());
  return args;
}

PtzExpect Control(Args args, Args oneXArgs = Args()) { return {"ptzControl", std::move(args), std::move(oneXArgs)}; }

Args Rect(int width, int height, int x, int y, int w, int h, int speed) {
  // The position and size are those expected after turning, clipping and counting inclusive
  // corners, in pixels of the picture. The extra braces make one Args the single part given to
  // Command.
  return Command("Rectangle", {{{"currentWidth", std::to_string(width)},
                                {"currentHeight", std::to_string(height)},
                                {"x", std::to_string(x)},
                                {"y", std::to_string(y)},
                                {"width", std::to_string(w)},
                                {"height", std::to_string(h)},
                                {"speedLevel", std::to_string(speed)}}});
}

// Has no members and is not a ptzControl, so it is expected as it stands in both generations.
const PtzExpect kPtzFetch{"getPtzPreset", {}, {}};

// Holds a two-byte and a three-byte UTF-8 character. The second does not fit in Latin-1, so a
// conversion through Latin-1 anywhere on the way would change the name.
const char kPtzPatrolName[] = "Runde \xc3\xa4\xe5\x8c\x97";

// The presets are pairs of number and duration. The table also passes the pair -1 and 0 and
// expects it on the wire unchanged.
SPatrolItem PtzPatrol(const char *utf8Name, bool autoContinue, uint32_t idleTime,
                      std::initializer_list<std::pair<int, uint32_t>> presets) {
  SPatrolItem item;
  item.name = QString::fromUtf8(utf8Name);
  item.autoContinuePatrol = autoContinue;
  item.patrolIdleTime = idleTime;
  for (const auto &p : presets) item.presetList.append({p.first, p.second});
  return item;
}

SPatrolSettings PtzPatrols(std::initializer_list<SPatrolItem> patrols) {
  SPatrolSettings settings;
  for (const SPatrolItem &p : patrols) settings.patrolList.append(p);
  return settings;
}

const std::vector<PtzWireCase> &PtzWireCases() {
  // Built on the first call and then shared by both sites. The joystick rows fix the signs: above
  // zero is Right, Up and ZoomIn, while zero and below is Left, Down and ZoomOut, with the
  // magnitude as speed. The continuous rows use only the sign: an axis at zero is left out, and a
  // moving one gets the level set for the motor, or 50 when none was set.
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
         // The largest level accepted: 99 is used as it is, while the row after this one shows
         // that 120 is not.
         m.SetPtzSpeedLevel(kPtzMotor, 99);
         // The amounts 3, 2, 1 and 4 must not reach the server. Only their signs do, and a
         // positive focus means FocusNear.
         m.PtzContinuous(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, -3, 2, 1, 4);
       },
       {Control(Command("Continuous", {Axis("pan", "Left", 99), Axis("tilt", "Up", 99), Axis("zoom", "ZoomIn", 99),
                                       Axis("focus", "FocusNear", 99)}))}},
      {"continuous ignores a level of 100 and above",
       [](IDeviceUnitRpcMediator &m) {
         // The level is dropped and not cut down to 99, so the move below goes out at the default
         // of 50.
         m.SetPtzSpeedLevel(kPtzMotor, 120);
         m.PtzContinuous(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 0, 0, -6, -1);
       },
       {Control(Command("Continuous", {Axis("zoom", "ZoomOut", 50), Axis("focus", "FocusFar", 50)}))}},
      {"continuous without a moving axis is still sent",
       [](IDeviceUnitRpcMediator &m) { m.PtzContinuous(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 0, 0, 0, 0); },
       {Control(Command("Continuous"))}},
      {"stop pan and zoom",
       [](IDeviceUnitRpcMediator &m) {
         // The flags stand for pan, tilt, zoom and focus. The second generation names only the
         // axes to stop, the first sends all four with true or false, hence the two lists of
         // members in this row.
         m.PtzStop(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, true, false, true, false);
       },
       {Control(Command("Stop", {{{"pan", "true"}, {"zoom", "true"}}}),
                Command("Stop", {{{"pan", "true"}, {"tilt", "false"}, {"zoom", "true"}, {"focus", "false"}}}))}},
      {"stop without an axis",
       [](IDeviceUnitRpcMediator &m) {
         // Nothing to stop is still a request: a bare Stop in the second generation and four false
         // flags in the first.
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
         // The corners reach past three edges. Columns -20 to 700 become 0 to 639, so the width is
         // 640; rows 400 to 500 become 400 to 479, so the height is 80. The speed is the level of
         // 30 set above.
         PtzMoveTo(m, QSize(640, 480), QRect(QPoint(-20, 400), QPoint(700, 500)));
       },
       {Control(Rect(640, 480, 0, 400, 640, 80, 30))}},
      {"rectangle from a corner takes the rest of the picture",
       [](IDeviceUnitRpcMediator &m) {
         // The overload with a point takes that point as the upper left corner and goes to the end
         // of the picture: 640 - 600 and 480 - 440 give 40 by 40.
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
         // Only the set is expected after this. A clear is followed by a new fetch, a set is not,
         // so the cached list does not learn of the new preset.
         m.SetPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 6, QString::fromUtf8("Tor \xc3\xbc\xe5\x8c\x97"));
       },
       {Control(Command("PresetSet", {{{"presetNo", "6"}, {"presetName", "Tor \xc3\xbc\xe5\x8c\x97"}}}))}},
      {"a preset name with a control character is not sent",
       [](IDeviceUnitRpcMediator &m) {
         // XML could carry a line feed, so the agent's rule is stricter than the format demands.
         // On the second generation the refusal is reported as kPtzRefused.
         m.SetPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 6, QStringLiteral("Gate\nA"));
       },
       {}},
      {"clear a preset, then fetch the list again",
       [](IDeviceUnitRpcMediator &m) { m.RemovePreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 7); },
       {Control(Command("PresetClear", {{{"presetNo", "7"}}})), kPtzFetch}},
      {"fetch the presets", [](IDeviceUnitRpcMediator &m) { m.GetPresets(kPtzMotor, false); }, {kPtzFetch}},
      {"start patrol 2, counted as given",
       [](IDeviceUnitRpcMediator &m) { m.StartPatrol(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 2); },
       {Control(Command("PatrolGo", {{{"patrolIndex", "2"}}}))}},
      {"stop the patrol",
       [](IDeviceUnitRpcMediator &m) { m.StopPatrol(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile); },
       {Control(Command("PatrolStop"))}},
      {"start auto-pan (none in the first generation)",
       [](IDeviceUnitRpcMediator &m) { m.StartAutoPan(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile); },
       {Control(Command("AutoPan"))},
       false},
      {"stop auto-pan (none in the first generation)",
       [](IDeviceUnitRpcMediator &m) { m.StopAutoPan(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile); },
       {Control(Command("AutoPanStop"))},
       false},
      {"patrol limits", [](IDeviceUnitRpcMediator &m) { m.GetPatrolConstraints(kPtzMotor); },
       {{"getPtzPatrolParameterLimit", {}, {}}}},
      {"patrol status", [](IDeviceUnitRpcMediator &m) { m.GetPatrolStatus(kPtzMotor); },
       {{"getPtzPatrolStatus", {}, {}}}},
      {"patrol settings", [](IDeviceUnitRpcMediator &m) { m.GetPatrolSettings(kPtzMotor); },
       {{"getPtzPatrol", {}, {}}}},
      {"store two patrols in order, the second without presets",
       [](IDeviceUnitRpcMediator &m) {
         // The first name needs escaping, the second patrol has no presets and must still send an
         // empty list element. The patrols have to arrive in the order given.
         m.SetPatrolSettings(kPtzMotor, PtzPatrols({PtzPatrol("Gate & <1>", true, 30, {{1, 5}, {4, 10}}),
                                                    PtzPatrol("Yard", false, 45, {})}));
       },
       {{"setPtzPatrol",
         {{"patrolList",
           "<patrolList><item><name>Gate &amp; &lt;1&gt;</name><autoContiuePatrol>true</autoContiuePatrol>"
           "<patrolIdleTime>30</patrolIdleTime><presetList><item><presetNo>1</presetNo><presetDuration>5"
           "</presetDuration></item><item><presetNo>4</presetNo><presetDuration>10</presetDuration></item>"
           "</presetList></item><item><name>Yard</name><autoContiuePatrol>false</autoContiuePatrol>"
           "<patrolIdleTime>45</patrolIdleTime><presetList></presetList></item></patrolList>"}},
         {}}}},
      {"store a patrol with a non-ASCII name as UTF-8",
       [](IDeviceUnitRpcMediator &m) { m.SetPatrolSettings(kPtzMotor, PtzPatrols({PtzPatrol(kPtzPatrolName, false, 10, {{-1, 0}})})); },
       {{"setPtzPatrol",
         {{"patrolList", std::string("<patrolList><item><name>") + kPtzPatrolName +
                             "</name><autoContiuePatrol>false</autoContiuePatrol><patrolIdleTime>10</patrolIdleTime>"
                             "<presetList><item><presetNo>-1</presetNo><presetDuration>0</presetDuration></item>"
                             "</presetList></item></patrolList>"}},
         {}}}},
      // The first generation's protocol object leaves a store of nothing out.
      {"store no patrols",
       [](IDeviceUnitRpcMediator &m) { m.SetPatrolSettings(kPtzMotor, SPatrolSettings()); },
       {{"setPtzPatrol", {{"patrolList", "<patrolList></patrolList>"}}, {}}},
       false},
      {"a patrol name with a control character is not sent",
       [](IDeviceUnitRpcMediator &m) {
         // One bad name refuses the whole store: the first patrol is fine, yet it is not sent
         // either.
         m.SetPatrolSettings(kPtzMotor, PtzPatrols({PtzPatrol("Yard", false, 45, {}), PtzPatrol("Gate\tA", false, 45, {})}));
       },
       {}},
  };
  return cases;
}

TEST_F(RecordingAgentPtz, EveryRequestReachesTheServerAsExpected) {
  for (const auto &site : sites) {
    for (const PtzWireCase &c : PtzWireCases()) {
      SCOPED_TRACE(std::string(site->Name()) + ": " + c.name);
      // A fresh agent per row: the speed table starts empty.
      std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
      // The fake keeps its record across the rows, so it is emptied before the request of this
      // row.
      site->Clear();
      c.request(*agent);
      // The calls only queue their work. Without waiting for the worker here, the record could be
      // read before the request has arrived.
      Fence(*agent);
      std::vector<PtzWire> expected;
      for (const PtzExpect &e : c.wire) {
        // Leaves the expected list empty, so the comparison below proves that this generation sent
        // nothing.
        if (site->IsFirstGeneration() && !c.firstGenerationSends) break;
        PtzWire w{e.operation, site->SentMotor(), e.args};
        // Replaces the whole set of members and so has to come before the target is added, or the
        // target would be lost.
        if (site->IsFirstGeneration() && !e.oneXArgs.empty()) w.args = e.oneXArgs;
        if (e.operation == "ptzControl") {
          const Args target = site->TargetArgs();
          w.args.insert(target.begin(), target.end());
        }
        expected.push_back(w);
      }
      // Compares the order too, which matters for the clear: the fetch has to come after the
      // PresetClear, or it would bring back the preset being removed.
      EXPECT_EQ(site->Wire(), expected);
    }
  }
}

// ---- The preset cache ----------------------------------------------------------

// The presets of a list as (number, UTF-8 name) pairs.
PresetPairs PairsOf(const SPtzPresetList &list) {
  // Keeps the order of the list, so a comparison also proves that the agent does not sort.
  PresetPairs pairs;
  for (const SPtzPresetItem &item : list.presets) pairs.emplace_back(item.presetNo, item.presetName.toStdString());
  return pairs;
}

const char kPtzNonAscii[] = "Tor \xc3\xbc\xe5\x8c\x97";

// Longest wait of a waiting fetch while a test runs: a waiter that nobody
// wakes would hang the test instead of ending at the limit unnoticed.
class PtzLongWait {
 public:
  PtzLongWait() : saved(recordingAgentSettings()) {
    // One hour is 3,600,000,000 microseconds, which does not fit in 32 bits; hence the 64-bit
    // factor.
    recordingAgentSettings().presetWaitMicros = int64_t{3600} * 1000000;
  }
  // The setting is global. Restoring it in a destructor also covers a test that leaves early
  // through a failed ASSERT.
  ~PtzLongWait() { recordingAgentSettings() = saved; }

 private:
  RecordingAgentSettings saved;
};

TEST_F(RecordingAgentPtz, FetchedPresetsFillTheCache) {
  for (const auto &site : sites) {
    SCOPED_TRACE(site->Name());
    std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
    PtzSignals emitted(*agent);
    // The numbers are out of order on purpose, so that sorting by number would be noticed. The
    // digital presets must not turn up in the list.
    site->ServePresets(true, {{1, "Door"}, {3, kPtzNonAscii}, {2, "Yard"}}, {{9, "digital"}, {10, "zoomed"}});
    // Never fetched: nothing, and no index flag; the fetch this queues is
    // not waited for.
    const SPtzPresetList before = agent->GetPresets(kPtzMotor, false);
    EXPECT_FALSE(before.setPresetByIndex);
    EXPECT_TRUE(before.presets.isEmpty());
    // Digital presets stay out; the order is the server's.
    const SPtzPresetList fetched = agent->GetPresets(kPtzMotor, true);
    EXPECT_TRUE(fetched.setPresetByIndex);
    EXPECT_EQ(PairsOf(fetched), (PresetPairs{{1, "Door"}, {3, kPtzNonAscii}, {2, "Yard"}}));
    // Only the second generation passes the server's flag on.
    site->ServePresets(false, {{4, "Only"}}, {});
    const SPtzPresetList second = agent->GetPresets(kPtzMotor, true);
    // The server now says false. The second generation reports that, the first has no such flag in
    // its reply and stays at true.
    EXPECT_EQ(second.setPresetByIndex, site->IsFirstGeneration());
    EXPECT_EQ(PairsOf(second), (PresetPairs{{4, "Only"}}));
    // The entries are per motor.
    EXPECT_TRUE(agent->GetPresets(kPtzMotor + 1, false).presets.isEmpty());
    Fence(*agent);
    // Five fetches were asked: the first without waiting, two waiting ones, one for the
    // neighbouring motor and the fence. A fetch that nobody waits for emits its signal as well.
    ASSERT_TRUE(emitted.WaitFor(5));
    EXPECT_EQ(emitted.All(), std::vector<std::string>(5, "get 1000"));
  }
}

TEST_F(RecordingAgentPtz, FailedFetchKeepsTheCachedListAndReportsItsCode) {
  for (const auto &site : sites) {
    SCOPED_TRACE(site->Name());
    std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
    PtzSignals emitted(*agent);
    site->ServePresets(true, {{1, "Door"}, {2, "Yard"}}, {});
    // Stops the test if the cache was not filled, since the checks below would then say nothing
    // about keeping a list.
    ASSERT_EQ(agent->GetPresets(kPtzMotor, true).presets.size(), 2);
    site->FailPresetFetch();
    // The failed fetch still wakes its waiter, which gets the entry of the last fetch that worked,
    // with its index flag.
    const SPtzPresetList kept = agent->GetPresets(kPtzMotor, true);
    EXPECT_TRUE(kept.setPresetByIndex);
    EXPECT_EQ(PairsOf(kept), (PresetPairs{{1, "Door"}, {2, "Yard"}}));
    // A motor whose first fetch fails has no entry at all.
    const SPtzPresetList none = agent->GetPresets(kPtzMotor + 1, true);
    EXPECT_FALSE(none.setPresetByIndex);
    EXPECT_TRUE(none.presets.isEmpty());
    // A fetch that succeeds with no presets does empty the entry.
    site->Heal();
    site->ServePresets(true, {}, {});
    // Shows that an empty answer and a failure are kept apart: only the first one replaces the two
    // presets held since the start.
    EXPECT_TRUE(agent->GetPresets(kPtzMotor, true).presets.isEmpty());
    const std::string failed = "get " + std::to_string(site->FailureCode());
    EXPECT_EQ(emitted.All(), (std::vector<std::string>{"get 1000", failed, failed, "get 1000"}));
  }
}

TEST_F(RecordingAgentPtz, ClearFetchesTheListAgainButSetDoesNot) {
  for (const auto &site : sites) {
    SCOPED_TRACE(site->Name());
    std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
    site->ServePresets(true, {{1, "Door"}, {2, "Yard"}, {3, "Gate"}}, {});
    ASSERT_EQ(agent->GetPresets(kPtzMotor, true).presets.size(), 3);
    agent->SetPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 9, QStringLiteral("Nine"));
    agent->GoPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 9);
    // Makes sure that the set has been performed before the cache is read; otherwise an old list
    // would prove nothing.
    Fence(*agent);
    // The server has the new preset, the cache the list of the last fetch.
    EXPECT_EQ(PairsOf(agent->GetPresets(kPtzMotor, false)), (PresetPairs{{1, "Door"}, {2, "Yard"}, {3, "Gate"}}));
    // The read just above queued a fetch of its own, and this waits for it. The cache then holds
    // 1, 2, 3 and 9, so the check after the clear can succeed only if the clear itself brought a
    // newer list.
    Fence(*agent);
    agent->RemovePreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 2);
    Fence(*agent);
    // Preset 2 is gone without any fetch asked for by the test, other than that of the fence,
    // which is for another motor.
    EXPECT_EQ(PairsOf(agent->GetPresets(kPtzMotor, false)), (PresetPairs{{1, "Door"}, {3, "Gate"}, {9, "Nine"}}));
  }
}

TEST_F(RecordingAgentPtz, DisconnectedServerGetsNothingAndWaitersWake) {
  PtzLongWait longWait;
  for (const auto &site : sites) {
    SCOPED_TRACE(site->Name());
    std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
    PtzSignals emitted(*agent);
    site->ServePresets(true, {{1, "Door"}}, {});
    ASSERT_EQ(agent->GetPresets(kPtzMotor, true).presets.size(), 1);
    // The server's list changes after the cache was filled, so a fetch that went out in spite of
    // the disconnect would return two presets.
    site->ServePresets(true, {{1, "Door"}, {2, "Yard"}}, {});
    agent->SetConnectStatus(IServerAgent::ConnectStatus_Disconnected);
    // Drops the fetch made while connected, so the record has to be empty at the end.
    site->Clear();
    agent->PtzHome(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile);
    agent->SetPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 5, QStringLiteral("Five"));
    agent->RemovePreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 1);
    // Made on a second thread so that this one can put a limit on it. The wait inside the agent
    // may last an hour, so being back within ten seconds means that it was woken and did not run
    // out of time.
    std::future<SPtzPresetList> waiting =
        std::async(std::launch::async, [&agent] { return agent->GetPresets(kPtzMotor, true); });
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(PairsOf(waiting.get()), (PresetPairs{{1, "Door"}}));
    // No fence is needed: the waiting fetch was asked after the three other requests, so they have
    // had their turn when it is back.
    EXPECT_TRUE(site->Wire().empty());
    // Only the fetch from before the disconnect has reported. Dropped requests emit nothing, not
    // even the set and remove that the second generation otherwise reports.
    EXPECT_EQ(emitted.All(), std::vector<std::string>{"get 1000"});
  }
}

// The fetch reports before it stores: a listener reading the cache from the
// signal sees the list of the fetch before.
TEST_F(RecordingAgentPtz, ListenersOfAFetchSeeThePreviousList) {
  for (const auto &site : sites) {
    SCOPED_TRACE(site->Name());
    // Outlives the agent: the fetch the listener queues may still run while
    // the agent is stopped.
    std::atomic<int> seen{-1};
    std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
    site->ServePresets(true, {{1, "Door"}}, {});
    // Done before the listener is connected, so its signal is not seen and the cache holds exactly
    // one preset.
    ASSERT_EQ(agent->GetPresets(kPtzMotor, true).presets.size(), 1);
    site->ServePresets(true, {{1, "Door"}, {2, "Yard"}}, {});
    CRecordingServerAgent *raw = agent.get();
    // The direct connection is what the test rests on: the listener runs on the worker between the
    // report and the storing. Queued to another thread, it could find the new list already stored.
    QObject::connect(
        raw, &IServerAgent::GetPresetsFinished, raw,
        [raw, &seen](int) {
          // The first call finds -1, puts -2 in its place and then stores the size it read, which
          // is 1. A later call finds 1 or -2 there, so the exchange fails and it reads nothing.
          int expected = -1;
          // The read from the worker queues a fetch of its own; only the
          // first listener call reads, so the chain ends.
          if (seen.compare_exchange_strong(expected, -2)) seen.store(raw->GetPresets(kPtzMotor, false).presets.size());
        },
        Qt::DirectConnection);
    // The waiter gets the new list of two, although the listener saw one in the course of the same
    // fetch.
    EXPECT_EQ(agent->GetPresets(kPtzMotor, true).presets.size(), 2);
    EXPECT_EQ(seen.load(), 1);
  }
}

// ---- Results and log lines --------------------------------------------------

TEST_F(RecordingAgentPtz, PresetWritesReportOnTheSecondGenerationOnly) {
  for (const auto &site : sites) {
    SCOPED_TRACE(site->Name());
    std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
    PtzSignals emitted(*agent);
    agent->SetPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 4, QStringLiteral("Four"));
    // This control character and the one in the next name lie above the range below 0x20, so a
    // check of that range alone would let them through.
    agent->SetPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 5, QString::fromUtf8("Five\x7f"));
    agent->SetPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 5, QString::fromUtf8("Five\xc2\x85"));
    agent->RemovePreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 4);
    // Going to a preset adds no entry to the recorded signals in either generation.
    agent->GoPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 4);
    Fence(*agent);
    // Only ptzControl fails from here on; fetches still work. The clear below therefore reports a
    // failure but is still followed by a fetch that reports 1000.
    site->FailPtzControl();
    agent->SetPreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 6, QStringLiteral("Six"));
    agent->RemovePreset(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 6);
    Fence(*agent);
    const std::string failed = std::to_string(site->FailureCode());
    const std::string refused = std::to_string(kPtzRefused);
    // The four entries of the first generation are the fetch after each clear and the two fences.
    // The second generation has the same four and, before them in each half, the results of its
    // sets and clears.
    const std::vector<std::string> expected =
        site->IsFirstGeneration()
            ? std::vector<std::string>{"get 1000", "get 1000", "get 1000", "get 1000"}
            : std::vector<std::string>{"set 1000", "set " + refused, "set " + refused,   "remove 1000", "get 1000",
                                       "get 1000", "set " + failed,  "remove " + failed, "get 1000",    "get 1000"};
    EXPECT_EQ(emitted.All(), expected);
  }
}

// The lines of the worker's side (the queuing side writes its own, in the
// caller's order).
std::vector<std::string> PtzSendLines() {
  // Only lines that begin with one of the two texts are taken. The caller's lines are left out
  // because they can fall anywhere between the worker's, while the worker's own order is fixed.
  std::vector<std::string> lines;
  for (const std::string &line : PtzLines())
    if (line.find("[PTZ CMD] Send") == 0 || line.find("RPC Failed") == 0) lines.push_back(line);
  return lines;
}

TEST_F(RecordingAgentPtz, MovesWriteTheirLogLines) {
  for (const auto &site : sites) {
    SCOPED_TRACE(site->Name());
    std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
    // Removes what was logged while the agent was made, and the lines of the site before.
    ClearPtzLines();
    agent->PtzJoystick(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, -7, 3, 0);
    agent->PtzContinuous(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 1, 0, 0, 0);
    agent->PtzHome(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile);
    Fence(*agent);
    // Two of the four lines belong to the joystick move and two to the continuous one. The home
    // command, when it succeeds, adds none.
    EXPECT_EQ(PtzSendLines(), (std::vector<std::string>{
                                  "[PTZ CMD] Send joystick request to server. x: -7. y: 3. z: 0.",
                                  "[PTZ CMD] Send joystick request to server. Finished. x: -7. y: 3. z: 0.",
                                  "[PTZ CMD] Send ptz request to server.",
                                  "[PTZ CMD] Send ptz request in server. Finished.",
                              }));
    const std::vector<std::string> all = PtzLines();
    // Searched for anywhere in the lines, since the place of a caller's line among the worker's
    // depends on timing.
    EXPECT_NE(std::find(all.begin(), all.end(), "[PTZ CMD] Push joystick request into queue. x: -7. y: 3. z: 0."),
              all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "[PTZ CMD] Push ptz request into queue."), all.end());

    // A failed move writes the result text in place of its last line.
    site->FailPtzControl();
    ClearPtzLines();
    agent->PtzJoystick(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 1, 2, 3);
    agent->PtzContinuous(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 0, 1, 0, 0);
    agent->PtzHome(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile);
    Fence(*agent);
    const std::vector<std::string> failed = PtzSendLines();
    // Fatal, because the lines below index up to 4. The five are a first line and a failure for
    // the joystick, the same for the continuous move, and just the failure for home.
    ASSERT_EQ(failed.size(), 5u);
    EXPECT_EQ(failed[0], "[PTZ CMD] Send joystick request to server. x: 1. y: 2. z: 3.");
    EXPECT_EQ(failed[2], "[PTZ CMD] Send ptz request to server.");
    for (std::size_t i : {1u, 3u, 4u}) EXPECT_EQ(failed[i], site->FailureText());
  }
}

// ---- Several threads at once ------------------------------------------------

// Moves, fetches with and without waiting and a stop of the worker, from
// several threads at once. Every waiting fetch must come back (the stop
// wakes what it drops), and every list seen is one the server served.
TEST_F(RecordingAgentPtz, MovesFetchesAndStopFromSeveralThreads) {
  PtzLongWait longWait;
  for (const auto &site : sites) {
    SCOPED_TRACE(site->Name());
    std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
    site->ServePresets(true, {{1, "Door"}}, {});
    // Atomic because two of the threads check lists at the same time. They only count here, and
    // the test thread judges the sum after joining them.
    std::atomic<int> wrongLists{0};
    auto checkList = [&wrongLists](const SPtzPresetList &list) {
      // An empty list is allowed: a read can come before the first fetch has stored anything.
      if (!list.presets.isEmpty() && PairsOf(list) != PresetPairs{{1, "Door"}}) ++wrongLists;
    };
    CRecordingServerAgent &a = *agent;
    std::vector<std::thread> threads;
    threads.emplace_back([&a] {
      for (int i = 0; i < 20; ++i) {
        // Levels from 0 to 95, all below the limit of 100, written while the moves of this and
        // other threads are being queued.
        a.SetPtzSpeedLevel(kPtzMotor, static_cast<uint32_t>(i * 5));
        a.PtzJoystick(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, i, -i, 0);
        a.PtzContinuous(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 1, 0, -1, 0);
      }
    });
    threads.emplace_back([&a, &checkList] {
      // With the wait limit at an hour, a fetch that the stop left asleep would hold up the join
      // below.
      for (int i = 0; i < 10; ++i) checkList(a.GetPresets(kPtzMotor, true));
    });
    threads.emplace_back([&a, &checkList] {
      for (int i = 0; i < 20; ++i) {
        checkList(a.GetPresets(kPtzMotor, false));
        // Here the rectangle is given as position and size. At most it starts at 19, 19, so it
        // lies within the picture and is not refused.
        a.PtzRectangle(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, QSize(640, 480), QRect(i, i, 100, 100));
        a.PtzStop(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, true, true, true, true);
      }
    });
    threads.emplace_back([&a] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets some requests run first
      // Comes while the other threads may still be asking, so requests can meet the worker
      // running, stopping or already stopped.
      a.StopThread();
    });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrongLists.load(), 0);
    // Asked after the stop: answered at once from the cache.
    checkList(agent->GetPresets(kPtzMotor, true));
    // Destroys an agent whose worker has already been stopped, while its fake is still there.
    agent.reset();
  }
}

// ---- Patrol and auto-pan answers ----------------------------------------------

// The patrol signals of an agent, in order, as text lines ("limits 1000
// <server> <motor> 64,4,...", "settings ... [name|auto|idle|no:duration,...]");
// recorded on the emitting thread.
class PtzPatrolSignals {
 public:
  // Connected directly like PtzSignals, with the same rule: the recorder must outlive the last
  // request that can emit. All kinds share one list, so the order between different requests can
  // be checked too.
  explicit PtzPatrolSignals(CRecordingServerAgent &agent) {
    QObject::connect(
        &agent, &IServerAgent::GetPatrolConstraintsFinished, &agent,
        [this](int code, qulonglong server, qulonglong motor, SPatrolConstraints c) {
          // In the order of PtzPatrolLimits, so the text can be compared with the values given to
          // ServePatrols.
          const unsigned int values[] = {c.maxPatrolNameLength, c.maxPatrolAmount,   c.maxPresetAmountPerPatrol,
                                         c.maxPresetDuration,   c.minPresetDuration, c.defaultPresetDuration,
                                         c.maxPatrolIdleTime,   c.minPatrolIdleTime, c.defaultPatrolIdleTime};
          std::string text;
          for (unsigned int v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
          Add("limits", code, server, motor, text);
        },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::GetPatrolStatusFinished, &agent,
        [this](int code, qulonglong server, qulonglong motor, SPatrolStatus status) {
          Add("status", code, server, motor,
              std::to_string(status.doingPatrol) + " " + std::to_string(status.appliedPatrolIndex));
        },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::GetPatrolSettingsFinished, &agent,
        [this](int code, qulonglong server, qulonglong motor, SPatrolSettings settings) {
          std::string text = "[";
          // Each preset ends with a comma and each patrol with a semicolon, including the last. A
          // patrol named Yard without presets, not continuing and idle for 45, gives
          // "Yard|0|45|;", and no patrols at all give "[]".
          for (const SPatrolItem &p : settings.patrolList) {
            text += p.name.toStdString() + "|" + std::to_string(p.autoContinuePatrol) + "|" +
                    std::to_string(p.patrolIdleTime) + "|";
            for (const SPresetInPatrolItem &step : p.presetList)
              text += std::to_string(step.presetNo) + ":" + std::to_string(step.presetDuration) + ",";
            text += ";";
          }
          Add("settings", code, server, motor, text + "]");
        },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::SetPatrolSettingsFinished, &agent,
        [this](int code, qulonglong server, qulonglong motor) { Add("stored", code, server, motor, ""); },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::StartPatrolFinished, &agent,
        [this](int code) { Add("patrol-go " + std::to_string(code)); }, Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::StopPatrolFinished, &agent,
        [this](int code) { Add("patrol-stop " + std::to_string(code)); }, Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::StartAutoPanFinished, &agent,
        [this](int code) { Add("auto-pan " + std::to_string(code)); }, Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::StopAutoPanFinished, &agent,
        [this](int code) { Add("auto-pan-stop " + std::to_string(code)); }, Qt::DirectConnection);
  }
  std::vector<std::string> All() {
    std::lock_guard<std::mutex> guard(lock);
    return all;
  }

  // What a fetch or store of kPtzMotor must answer.
  static std::string Line(const char *name, int code, const std::string &text) {
    // Expects the target server and not the agent's own one, and the whole motor id even in the
    // generation that sent only its low word.
    return Text(name, code, kPtzTarget, kPtzMotor, text);
  }

 private:
  static std::string Text(const char *name, int code, qulonglong server, qulonglong motor, const std::string &text) {
    std::string line =
        std::string(name) + " " + std::to_string(code) + " " + std::to_string(server) + " " + std::to_string(motor);
    // Leaves out the trailing blank when there is no text, as for a finished store.
    return text.empty() ? line : line + " " + text;
  }
  void Add(const char *name, int code, qulonglong server, qulonglong motor, const std::string &text) {
    // Builds the line with the same function as Line does, so the recorded and the expected text
    // cannot differ in format.
    Add(Text(name, code, server, motor, text));
  }
  void Add(const std::string &line) {
    std::lock_guard<std::mutex> guard(lock);
    all.push_back(line);
  }
  std::mutex lock;
  std::vector<std::string> all;
};

// Every patrol request once, in the order of the answers the tests expect.
void PtzAskEveryPatrolRequest(CRecordingServerAgent &agent, const SPatrolSettings &store) {
  // All of these only queue their work, and the worker takes them in order, so the signals come in
  // the order of the calls. Adding or moving one changes the expected lists of both patrol tests.
  agent.GetPatrolConstraints(kPtzMotor);
  agent.GetPatrolStatus(kPtzMotor);
  agent.GetPatrolSettings(kPtzMotor);
  agent.SetPatrolSettings(kPtzMotor, store);
  agent.StartPatrol(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile, 1);
  agent.StopPatrol(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile);
  agent.StartAutoPan(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile);
  agent.StopAutoPan(kPtzMotor, kPtzTime, kPtzCamera, kPtzProfile);
}

// Each request answers with exactly one signal: the server's values, the
// target server id and the whole motor id (the first generation sent only
// its low word); a non-ASCII patrol name reads back unchanged.
TEST_F(RecordingAgentPtz, PatrolAnswersCarryTheServersValues) {
  for (const auto &site : sites) {
    SCOPED_TRACE(site->Name());
    // All nine limits differ from the defaults that FailedPatrolCallsAnswerWithDefaults expects,
    // so an agent that ignored the reply would be caught.
    site->ServePatrols({70, 5, 16, 60, 2, 4, 300, 20, 40}, true, 3,
                       {{kPtzPatrolName, true, 30, {{1, 5}, {4, 10}}}, {"Yard", false, 45, {}}});
    std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
    PtzPatrolSignals patrolSignals(*agent);
    PtzAskEveryPatrolRequest(*agent, PtzPatrols({PtzPatrol("Yard", true, 20, {{2, 3}})}));
    // A name that XML cannot carry is refused with the input code.
    agent->SetPatrolSettings(kPtzMotor, PtzPatrols({PtzPatrol("Gate\x1b", false, 10, {})}));
    Fence(*agent);
    const int ok = kPtzOk;
    EXPECT_EQ(
        patrolSignals.All(),
        (std::vector<std::string>{
            PtzPatrolSignals::Line("limits", ok, "70,5,16,60,2,4,300,20,40"),
            PtzPatrolSignals::Line("status", ok, "1 3"),
            PtzPatrolSignals::Line("settings", ok, std::string("[") + kPtzPatrolName + "|1|30|1:5,4:10,;Yard|0|45|;]"),
            PtzPatrolSignals::Line("stored", ok, ""),
            "patrol-go 1000",
            "patrol-stop 1000",
            "auto-pan 1000",
            "auto-pan-stop 1000",
            PtzPatrolSignals::Line("stored", kPtzRefused, ""),
        }));
  }
}

// A failed fetch still answers, with the defaults of its record and the
// failure's code, and writes the failure's text; the first generation's
// auto-pan sends nothing, so it cannot fail.
TEST_F(RecordingAgentPtz, FailedPatrolCallsAnswerWithDefaults) {
  for (const auto &site : sites) {
    SCOPED_TRACE(site->Name());
    // The server is given real values first, so the defaults expected below cannot be mistaken for
    // something it answered.
    site->ServePatrols({70, 5, 16, 60, 2, 4, 300, 20, 40}, true, 3, {{"Yard", false, 45, {}}});
    site->FailPatrolCalls();
    // Needed besides the line above, because starting and stopping a patrol or auto-pan are
    // ptzControl commands and not patrol calls.
    site->FailPtzControl();
    std::unique_ptr<CRecordingServerAgent> agent = site->MakeAgent();
    PtzPatrolSignals patrolSignals(*agent);
    ClearPtzLines();
    PtzAskEveryPatrolRequest(*agent, PtzPatrols({PtzPatrol("Yard", true, 20, {{2, 3}})}));
    Fence(*agent);
    const int failed = site->FailureCode();
    // The first generation answers its two auto-pan calls with success even while each ptzControl
    // fails.
    const int autoPan = site->IsFirstGeneration() ? kPtzOk : failed;
    EXPECT_EQ(patrolSignals.All(), (std::vector<std::string>{
                                       PtzPatrolSignals::Line("limits", failed, "64,4,32,99,1,3,600,10,30"),
                                       PtzPatrolSignals::Line("status", failed, "0 0"),
                                       PtzPatrolSignals::Line("settings", failed, "[]"),
                                       PtzPatrolSignals::Line("stored", failed, ""),
                                       "patrol-go " + std::to_string(failed),
                                       "patrol-stop " + std::to_string(failed),
                                       "auto-pan " + std::to_string(autoPan),
                                       "auto-pan-stop " + std::to_string(autoPan),
                                   }));
    const std::vector<std::string> lines = PtzLines();
    // One line per failed request: three fetches, one store and four commands make 8, and without
    // the two auto-pan commands 6. The fence adds none, since preset fetches still work here.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), site->FailureText()), site->IsFirstGeneration() ? 6 : 8);
  }
}

}  // namespace ptz_agent_test
