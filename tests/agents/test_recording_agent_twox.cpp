// The second-generation recording agent against the fake management server's
// recording service: what each request carries on the wire (from the fake's
// request record), and how the agent turns answers and failures into its
// signals, caches and return values.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/AgentTestApp.h"
#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaManagementServiceStub.h"
#include "engine/agents/CRecordingServerAgentTwoX.h"
#include "engine/agents/RecordingReplies.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "peers/management/FakeManagementServer.h"
#include "tests/agents/BasicStatusChecks.h"

namespace {

using Fake = FakeManagementServer;
using Ref = Fake::DeviceRef;

// Ids beyond 32 bits, so a truncation anywhere shows.
constexpr quint64 kTwoXServer = 0x100000005ULL;
// The low halves differ too (5, 7, 0x11, 0x13, 0x17), so an id passed in the wrong place still
// shows as itself. kTarget cut to 32 bits, for example, would print as 7 instead of 8589934599.
constexpr quint64 kTarget = 0x200000007ULL;
constexpr quint64 kCamera = 0x300000011ULL;
constexpr quint64 kMotor = 0x400000013ULL;
constexpr quint64 kOutput = 0x500000017ULL;
// Both sides must hold this value: TestSite gives it to the fake and SetUp gives it to the agent,
// and the wire test compares it with the session id found in each request.
constexpr unsigned int kSession = 0x7a01;

// SetUpTestSuite calls this before gtest constructs the first fixture, so the application object
// is in place before any agent exists.
QCoreApplication *App() { return AgentTestApp(); }

// The agent with its worker-side operations callable from the test thread,
// which then emits its signals there too.
class Probe : public CRecordingServerAgentTwoX {
 public:
  using CRecordingServerAgent::GetStorageModuleStatus;
  using CRecordingServerAgent::SetStorageModuleStatus;
  using CRecordingServerAgentTwoX::DoControlDigitalOutput;
  using CRecordingServerAgentTwoX::DoGetDeviceStatus;
  using CRecordingServerAgentTwoX::DoGetFisheyeCalibration;
  using CRecordingServerAgentTwoX::DoGetPTZSpeedParameter;
  using CRecordingServerAgentTwoX::DoGetRecordingDates;
  using CRecordingServerAgentTwoX::DoGetStorageModuleStatus;
  using CRecordingServerAgentTwoX::DoSetPTZControlLock;
  using CRecordingServerAgentTwoX::DoSetPTZSpeedParameter;
  using CRecordingServerAgentTwoX::DoStartRecording;
};

// Builds the request the way the agent's worker side takes it, as two Julian day numbers.
// 2014-03-01 gives 2456718 and 2456749. QDate::addMonths clamps a day the next month lacks, so
// 2014-01-31 yields 2014-02-28 as the second day.
SRecordingDatesRequest Month(const QDate &first) {
  SRecordingDatesRequest r;
  r.firstDay = first.toJulianDay();
  r.nextMonthFirstDay = first.addMonths(1).toJulianDay();
  return r;
}

// What the agent emitted, in order, as text lines; recorded on the emitting
// thread (several signals carry references or are not queued types).
class Emitted {
 public:
  // The agent is the context object of every connection, so the connections last as long as the
  // agent and not as long as this recorder. A test that queues work should therefore wait for its
  // lines before it ends. The direct connection type runs each lambda inside the emit, so after a
  // call made on the test thread the line is already there when the call returns.
  explicit Emitted(IServerAgent *agent) {
    QObject::connect(
        agent, &IServerAgent::ArchiveBasicStatusArrival, agent,
        [this](int code, stArchiveBasicStatus s) {
          {
            // The inner block gives the mutex back before add() takes it again; std::mutex is not
            // recursive. The structure is stored before its line, so a waiter that sees the
            // "basic" line also finds the entry in basicStatus().
            std::lock_guard<std::mutex> l(lock);
            basic.push_back({code, s});
          }
          add("basic " + std::to_string(code));
        },
        Qt::DirectConnection);
    QObject::connect(
        agent, &IServerAgent::RecordingDatesArrival, agent,
        [this](qulonglong server, qulonglong source, QDate start, QString dates) {
          // The text form is what the tests compare literally, e.g. "dates 7 9 2014-03-01
          // 1000000000000000000000000000001": server, source, first day, then the day string as it
          // arrived.
          add("dates " + std::to_string(server) + " " + std::to_string(source) + " " +
              start.toString(Qt::ISODate).toStdString() + " " + dates.toStdString());
        },
        Qt::DirectConnection);
    QObject::connect(
        agent, &IServerAgent::RecordingDatesFailed, agent,
        [this](qulonglong server, qulonglong source, QDate start, int code) {
          add("dates-failed " + std::to_string(server) + " " + std::to_string(source) + " " +
              start.toString(Qt::ISODate).toStdString() + " " + std::to_string(code));
        },
        Qt::DirectConnection);
    QObject::connect(
        agent, &IServerAgent::ControlDigitalOutputFinished, agent,
        [this](qulonglong server, qulonglong id, bool on, bool ok, int code) {
          // std::to_string prints a bool as 1 or 0, so an output switched on successfully ends in
          // "1 1 1000": the requested state, success, result code.
          add("output " + std::to_string(server) + " " + std::to_string(id) + " " + std::to_string(on) + " " +
              std::to_string(ok) + " " + std::to_string(code));
        },
        Qt::DirectConnection);
    QObject::connect(
        agent, &IServerAgent::GetPTZSpeedParameterFinished, agent,
        [this](int code, qulonglong server, qulonglong source, qulonglong camera, uint profile, QString text) {
          // The brackets keep an empty text visible: a read without text ends in "[]", where
          // otherwise only a trailing blank would differ.
          add("get-speed " + std::to_string(code) + " " + std::to_string(server) + " " + std::to_string(source) + " " +
              std::to_string(camera) + " " + std::to_string(profile) + " [" + text.toStdString() + "]");
        },
        Qt::DirectConnection);
    QObject::connect(
        agent, &IServerAgent::SetPTZSpeedParameterFinished, agent,
        [this](int code, qulonglong server, qulonglong source, qulonglong camera, uint profile) {
          add("set-speed " + std::to_string(code) + " " + std::to_string(server) + " " + std::to_string(source) + " " +
              std::to_string(camera) + " " + std::to_string(profile));
        },
        Qt::DirectConnection);
    QObject::connect(
        agent, &IServerAgent::SetPTZControlLockFinished, agent,
        [this](qulonglong server, qulonglong source, bool locked, QString message, bool owner) {
          // The message itself contains blanks, so these lines are meant to be compared whole and
          // not split into fields. A successful lock reads "lock <server> <source> 1 PTZ was lock
          // 1".
          add("lock " + std::to_string(server) + " " + std::to_string(source) + " " + std::to_string(locked) + " " +
              message.toStdString() + " " + std::to_string(owner));
        },
        Qt::DirectConnection);
    QObject::connect(
        agent, &IServerAgent::RoFisheyeCalibrationUpdated, agent,
        [this](qulonglong server, qulonglong source, CalibrateParameterList list) {
          // The default calibration comes first, then one "WxH=text" group for each specific entry
          // in list order, as in "fisheye <server> 42 D 640x480=S".
          std::string line =
              "fisheye " + std::to_string(server) + " " + std::to_string(source) + " " + list.defaultCalibrate;
          for (const CalibrateParameter &p : list.specificList)
            line += " " + std::to_string(p.width) + "x" + std::to_string(p.height) + "=" + p.calibrate;
          add(line);
        },
        Qt::DirectConnection);
  }

  // Returns a copy made under the lock, because the queued requests may still be adding lines from
  // another thread while the test compares.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> l(lock);
    return all;
  }
  // Empties both records together, so that counts in the lines and in the basic status list start
  // again from zero. The loops over table rows rely on this before each row.
  void clear() {
    std::lock_guard<std::mutex> l(lock);
    all.clear();
    basic.clear();
  }
  // Waits (a few seconds at most) for `n` lines.
  bool waitFor(std::size_t n) {
    std::unique_lock<std::mutex> l(lock);
    // The limit is ten seconds. The predicate covers a line that came before the wait began as
    // well as spurious wake-ups. `n` is the total since construction or the last clear(), not the
    // number of new lines, which is why successive waits ask for 1, 2, 3 and so on. False means
    // the time ran out.
    return changed.wait_for(l, std::chrono::seconds(10), [&] { return all.size() >= n; });
  }
  std::vector<std::pair<int, stArchiveBasicStatus>> basicStatus() {
    std::lock_guard<std::mutex> l(lock);
    return basic;
  }

 private:
  // Notifies under the lock: a waiter that wakes may end the test and take
  // the recorder down at once.
  void add(const std::string &line) {
    std::lock_guard<std::mutex> l(lock);
    all.push_back(line);
    changed.notify_all();
  }

  // Guards both vectors below; every access in this class takes it first.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> all;
  std::vector<std::pair<int, stArchiveBasicStatus>> basic;
};

// The site knows a single account and session. SetUp must give the agent the same values, and the
// test with wrong credentials departs from them on purpose.
Fake::Site TestSite() {
  Fake::Site site;
  site.session = kSession;
  site.users.push_back({"operator", "secret", 1});
  return site;
}

// For failures that carry no service error code, such as an HTTP 500 page or a dropped call. The
// remaining fields keep their defaults.
Fake::Failure FailureOf(Fake::Failure::Kind kind) {
  Fake::Failure f;
  f.kind = kind;
  return f;
}

// A fault that carries a service error code. The tests expect exactly this number back in the
// agent's signal or result argument, so a row armed with 1007 must report 1007.
Fake::Failure FaultOf(int code) {
  Fake::Failure f;
  f.kind = Fake::Failure::Kind::kFault;
  f.errorCode = code;
  f.errorInfo = "refused";
  return f;
}

class RecordingAgentTwoX : public ::testing::Test {
 protected:
  // The order of the members matters: `emitted` connects to `agent` in its constructor, so the
  // agent has to be declared before it. Destruction runs in reverse, which leaves the fake server
  // standing until the agent is gone.
  RecordingAgentTwoX() : fake(TestSite()), emitted(&agent) {}

  static void SetUpTestSuite() {
    App();
    // A stuck peer fails a test quickly instead of after the usual 15 s time-outs.
    Devices::rpcSettings().receiveTimeout = 5;
    // These settings are shared by the whole process, which is why they are set once for the suite
    // and put back at its end.
    Devices::rpcSettings().connectTimeout = 5;
    Devices::rpcSettings().sendTimeout = 5;
  }
  // Assigns default-constructed settings, not the values found at the start, so suites that run
  // later see the defaults.
  static void TearDownTestSuite() { Devices::rpcSettings() = Devices::RpcSettings(); }

  void SetUp() override {
    // The port is only known from the running fake. The two ids differ on purpose: the first is
    // the agent's own server, the second the target under which most signals and device references
    // are expected.
    agent.SetBasicInfo("127.0.0.1", fake.port(), kTwoXServer, kTarget);
    agent.SetSessionId(kSession);
    agent.SetAccount("operator", "secret");
    agent.SetName("Archive North");
  }

  Fake::RecordingRequest OnlyRequest() {
    const std::vector<Fake::RecordingRequest> requests = fake.recordingRequests();
    // EXPECT is used because gtest's ASSERT macros need a function returning void. With no request
    // a default one is returned, so the caller's comparisons fail instead of reading an empty
    // vector; with several, the last one is returned after the failure is noted.
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? Fake::RecordingRequest() : requests.back();
  }

  Fake fake;
  Probe agent;
  Emitted emitted;
};

// One row per operation: what the agent is asked, and what must reach the
// server. Every request carries the session and the own server id (the
// fisheye request the target's), devices are named under the target server
// except where the caller gives the pair.
struct WireCase {
  // Shown through SCOPED_TRACE, so a failed comparison in the shared loop names its row.
  const char *name;
  std::function<void(Probe &)> call;
  std::string operation;
  quint64 serverId;
  // Expected device references in order, each a server id and a device id. Empty for operations
  // that name their devices elsewhere or not at all.
  std::vector<Ref> devices;
  // Compared as a whole map, so an argument the agent sends in addition fails the row just as a
  // missing or altered one does.
  std::map<std::string, std::string> args;
};

TEST_F(RecordingAgentTwoX, EveryRequestReachesTheServerWithItsIdsAndArguments) {
  // The agent wraps the camera id in this small document itself, and the comparison is by exact
  // text, including the XML declaration and the absence of white space.
  const std::string fisheyeText =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><deviceIdList><id>" + std::to_string(kCamera) + "</id></deviceIdList>";
  const std::vector<WireCase> cases = {
      {"basic status",
       [](Probe &a) { a.GetPresentServerBasicStatus(); },
       "getPresentServerBasicStatus",
       kTwoXServer,
       {},
       {}},
      {"backup size",
       [](Probe &a) {
         // The result code is not looked at here; this row only checks the request. The negative
         // start and the end beyond 32 bits show that both times travel as signed 64-bit values.
         int rc = 0;
         a.QueryBackupDataSize(0x600000001ULL, kCamera, -5, 1234567890123LL, &rc);
       },
       "queryBackupDataSize",
       kTwoXServer,
       {{0x600000001ULL, kCamera}},
       {{"startTime", "-5"}, {"endTime", "1234567890123"}}},
      // Offset 480 (east of UTC) moves both bounds back by eight hours.
      {"recording dates",
       [](Probe &a) { a.DoGetRecordingDates(0x600000001ULL, kCamera, Month(QDate(2014, 3, 1)), 480); },
       "getRecordingDates",
       kTwoXServer,
       {{0x600000001ULL, kCamera}},
       {{"startDate", "130380768000000000"},  // 2014-02-28 16:00
        {"endDate", "130407552000000000"},    // 2014-03-31 16:00
        {"areaCode", "0"},
        {"dst", "480"}}},
      // The 31st has no twin in February: the month ends on the 28th.
      {"recording dates, day clamped",
       [](Probe &a) { a.DoGetRecordingDates(kTwoXServer, kCamera, Month(QDate(2014, 1, 31)), 0); },
       "getRecordingDates",
       kTwoXServer,
       {{kTwoXServer, kCamera}},
       {{"startDate", "130356000000000000"},  // 2014-01-31 00:00
        {"endDate", "130380192000000000"},    // 2014-02-28 00:00
        {"areaCode", "0"},
        {"dst", "0"}}},
      {"start recording",
       [](Probe &a) { a.DoStartRecording(kCamera, true); },
       "startRecording",
       kTwoXServer,
       {{kTarget, kCamera}},
       {}},
      {"stop recording",
       [](Probe &a) { a.DoStartRecording(kCamera, false); },
       "stopRecording",
       kTwoXServer,
       {{kTarget, kCamera}},
       {}},
      {"output on",
       [](Probe &a) { a.DoControlDigitalOutput(kOutput, true); },
       "outputRelayControl",
       kTwoXServer,
       {{kTarget, kOutput}},
       {{"turnOn", "true"}}},
      {"output off",
       [](Probe &a) { a.DoControlDigitalOutput(kOutput, false); },
       "outputRelayControl",
       kTwoXServer,
       {{kTarget, kOutput}},
       {{"turnOn", "false"}}},
      {"speed read",
       [](Probe &a) { a.DoGetPTZSpeedParameter(kMotor, kCamera, 3); },
       "getPTZSpeedParameter",
       kTwoXServer,
       {{kTarget, kMotor}},
       {{"cameraId", std::to_string(kCamera)}, {"streamProfileId", "3"}}},
      {"speed write",
       [](Probe &a) {
         // The text holds quotes, angle brackets and a non-ASCII letter. It must survive XML
         // escaping, and U+00E9 must arrive as the two UTF-8 bytes c3 a9 that the expected value
         // spells out.
         a.DoSetPTZSpeedParameter(kMotor, kCamera, 2, QStringLiteral("<speed pan=\"7\">\u00e9</speed>"));
       },
       "setPTZSpeedParameter",
       kTwoXServer,
       {{kTarget, kMotor}},
       {{"cameraId", std::to_string(kCamera)},
        {"streamProfileId", "2"},
        {"inputXMLString", "<speed pan=\"7\">\xc3\xa9</speed>"}}},
      {"lock",
       [](Probe &a) { a.DoSetPTZControlLock(kMotor, true); },
       "lockPtzMotor",
       kTwoXServer,
       {{kTarget, kMotor}},
       {}},
      {"unlock",
       [](Probe &a) { a.DoSetPTZControlLock(kMotor, false); },
       "unlockPtzMotor",
       kTwoXServer,
       {{kTarget, kMotor}},
       {}},
      {"fisheye",
       [](Probe &a) { a.DoGetFisheyeCalibration(kCamera); },
       "getFisheyeCalibrateParameterList",
       kTarget,
       {},
       {{"inputXMLString", fisheyeText}}},
      {"device status",
       [](Probe &a) {
         // The filled list is ignored in this row. The ids must arrive as one comma-separated
         // decimal string: 0x700000001 is 30064771073.
         std::vector<SDeviceStatusInfo> list;
         a.DoGetDeviceStatus({0x700000001ULL, 0x700000002ULL}, list);
       },
       "getDeviceStatus",
       kTwoXServer,
       {},
       {{"deviceServerId", std::to_string(kTwoXServer)}, {"unitDeviceIdList", "30064771073,30064771074"}}},
      {"storage status", [](Probe &a) { a.DoGetStorageModuleStatus(); }, "getStorageModuleStatus", kTwoXServer, {}, {}},
  };
  for (const WireCase &c : cases) {
    SCOPED_TRACE(c.name);
    // OnlyRequest insists on exactly one recorded request, so the previous row's request has to be
    // dropped first.
    fake.clearRecordingRequests();
    c.call(agent);
    const Fake::RecordingRequest r = OnlyRequest();
    EXPECT_EQ(r.operation, c.operation);
    EXPECT_EQ(r.sessionId, kSession);
    EXPECT_EQ(r.serverId, c.serverId);
    EXPECT_EQ(r.devices, c.devices);
    EXPECT_EQ(r.args, c.args);
  }
}

TEST_F(RecordingAgentTwoX, BasicStatusCarriesTheServerAndItsVolumesOrEmptyOnFault) {
  Fake::RecordingAnswers answers;
  // Neighbouring fields get different values so that two swapped ones cannot pass, and the
  // fractions are exactly representable as float.
  answers.bitrateUnit = 2;
  answers.validBitMask = 0x0f;
  answers.ulBitrate1 = 11;
  answers.dlBitrate1 = 12;
  answers.ulBitrate2 = 13;
  answers.dlBitrate2 = 14;
  answers.cpuTemperature = 51.5f;
  answers.systemTemperature = 40.25f;
  answers.cpuFanSpeed = 3000;
  answers.systemFanSpeed = 2000;
  answers.cpuLoading = 0.75f;
  answers.volumes = {{3, 300}, {1, 100}, {2, 200}};
  answers.storageModuleStatus = 4;
  fake.setRecordingAnswers(answers);
  agent.SetTimeZone(330, 0);

  agent.GetPresentServerBasicStatus();
  // Armed after the first call, so the first answer succeeds and the second is the fault. The same
  // agent is used for both, which shows that nothing of the good status leaks into the failed one.
  fake.failNext("getPresentServerBasicStatus", FaultOf(401));
  agent.GetPresentServerBasicStatus();

  const auto got = emitted.basicStatus();
  ASSERT_EQ(got.size(), 2u);
  const stArchiveBasicStatus &ok = got[0].second;
  // 1000 is the result code for success throughout these tests.
  EXPECT_EQ(got[0].first, 1000);
  EXPECT_EQ(ok.serverName, QStringLiteral("Archive North"));
  EXPECT_EQ(ok.serverId, kTwoXServer);
  EXPECT_EQ(ok.serverAddress, QStringLiteral("127.0.0.1"));
  // The offset is set in minutes: 330 is 5 * 60 + 30.
  EXPECT_EQ(ok.timeZone, QStringLiteral("UTC + 05 : 30"));
  EXPECT_EQ(ok.bitrateUnit, 2);
  EXPECT_EQ(ok.validBitMask, 0x0fu);
  EXPECT_EQ(ok.ulBitrate1, 11u);
  EXPECT_EQ(ok.dlBitrate1, 12u);
  EXPECT_EQ(ok.ulBitrate2, 13u);
  EXPECT_EQ(ok.dlBitrate2, 14u);
  EXPECT_FLOAT_EQ(ok.cpuTemperature, 51.5f);
  EXPECT_FLOAT_EQ(ok.systemTemperature, 40.25f);
  EXPECT_EQ(ok.cpuFanSpeed, 3000);
  EXPECT_EQ(ok.systemFanSpeed, 2000);
  EXPECT_FLOAT_EQ(ok.cpuLoading, 0.75f);
  ASSERT_EQ(ok.volumeCapacityList.size(), 3);
  // The same unsorted order as in the answer: the agent must hand the volumes on as they came and
  // not arrange them by index.
  const std::vector<std::pair<int, unsigned>> order = {{3, 300}, {1, 100}, {2, 200}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ok.volumeCapacityList[i].index, order[i].first);
    EXPECT_EQ(ok.volumeCapacityList[i].capacity, order[i].second);
  }

  const stArchiveBasicStatus &failed = got[1].second;
  EXPECT_EQ(got[1].first, 401);
  ExpectEmptyBasicStatus(failed);
}

TEST_F(RecordingAgentTwoX, BasicStatusNamesTheServersTimeZone) {
  // The rows cover the bare name for zero, both signs, and zero padding of hours and minutes: 61
  // minutes is "01 : 01". For -480 the sign stands apart and the hours are printed as a positive
  // 08.
  const std::vector<std::pair<int, QString>> zones = {
      {0, QStringLiteral("UTC")},
      {330, QStringLiteral("UTC + 05 : 30")},
      {-480, QStringLiteral("UTC - 08 : 00")},
      {61, QStringLiteral("UTC + 01 : 01")},
  };
  for (const auto &z : zones) {
    SCOPED_TRACE(z.first);
    emitted.clear();
    agent.SetTimeZone(z.first, 0);
    agent.GetPresentServerBasicStatus();
    const auto got = emitted.basicStatus();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second.timeZone, z.second);
  }
}

TEST_F(RecordingAgentTwoX, BackupSizeIsTheAnswersOrZeroWithTheFaultCode) {
  Fake::RecordingAnswers answers;
  answers.backupSize = 0x1234567890ULL;
  fake.setRecordingAnswers(answers);
  int rc = 0;
  // The size needs more than 32 bits, and `rc` starts at 0, so the 1000 below proves that the
  // agent writes the code on success as well.
  EXPECT_EQ(agent.QueryBackupDataSize(kTwoXServer, kCamera, 1, 2, &rc), 0x1234567890ULL);
  EXPECT_EQ(rc, 1000);
  fake.failNext("queryBackupDataSize", FaultOf(1007));
  // Zero alone could also be a genuine answer; only the code tells the caller that the query
  // failed.
  EXPECT_EQ(agent.QueryBackupDataSize(kTwoXServer, kCamera, 1, 2, &rc), 0u);
  EXPECT_EQ(rc, 1007);
}

// The calls name kTwoXServer as the server, yet the lines must carry kTarget. Four different
// months are used so that each line can be matched to its call by date.
TEST_F(RecordingAgentTwoX, RecordingDatesAreEmittedUnderTheTargetOrReportedAsFailed) {
  const std::string target = std::to_string(kTarget);
  const std::string camera = std::to_string(kCamera);
  Fake::RecordingAnswers answers;
  answers.recordingDates = "0110000000000000000000000000001";
  fake.setRecordingAnswers(answers);
  agent.DoGetRecordingDates(kTwoXServer, kCamera, Month(QDate(2014, 3, 1)), 0);

  answers.recordingDates.clear();
  fake.setRecordingAnswers(answers);
  agent.DoGetRecordingDates(kTwoXServer, kCamera, Month(QDate(2014, 4, 1)), 0);

  fake.failNext("getRecordingDates", FaultOf(1004));
  agent.DoGetRecordingDates(kTwoXServer, kCamera, Month(QDate(2014, 5, 1)), 0);

  fake.failNext("getRecordingDates", FailureOf(Fake::Failure::Kind::kHttp500));
  agent.DoGetRecordingDates(kTwoXServer, kCamera, Month(QDate(2014, 6, 1)), 0);

  const std::vector<std::string> lines = emitted.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "dates " + target + " " + camera + " 2014-03-01 0110000000000000000000000000001");
  // No dates: the caller hears that none come, with the call's own result.
  EXPECT_EQ(lines[1], "dates-failed " + target + " " + camera + " 2014-04-01 1000");
  EXPECT_EQ(lines[2], "dates-failed " + target + " " + camera + " 2014-05-01 1004");
  // An HTML error page: whatever the runtime makes of it, never success.
  EXPECT_EQ(lines[3].rfind("dates-failed " + target + " " + camera + " 2014-06-01 ", 0), 0u);
  // The text after the last blank is the code. substr keeps that blank, hence the one in " 1000";
  // the exact code is left open and only success is ruled out.
  EXPECT_NE(lines[3].substr(lines[3].rfind(' ')), " 1000");
}

// Through the agent's queue: the month is cached under the source and
// emitted with the target server id; a month without dates is not cached, so
// asking again goes to the server again.
TEST_F(RecordingAgentTwoX, QueuedRecordingDatesAreCachedUnderTheSourceOnly) {
  // Replaces the ids from SetUp with short ones: 5 is now the agent's own server and 7 the target,
  // which makes the split between request and signal easy to read below.
  agent.SetBasicInfo("127.0.0.1", fake.port(), 5, 7);
  agent.SetConnectStatus(IServerAgent::ConnectStatus_Connected);
  Fake::RecordingAnswers answers;
  answers.recordingDates = "1000000000000000000000000000001";
  fake.setRecordingAnswers(answers);

  agent.RequestRecordingDates(5, 9, QDate(2014, 3, 1), 0);
  // Each wait finishes one request before the next is queued. That keeps the order of the lines
  // fixed, and lets the first month reach the cache before it is asked for again.
  ASSERT_TRUE(emitted.waitFor(1));
  agent.RequestRecordingDates(5, 9, QDate(2014, 3, 1), 0);
  ASSERT_TRUE(emitted.waitFor(2));
  answers.recordingDates.clear();
  // The answer may be changed here because the March requests are done. April is a new month, so
  // it cannot be served from the March entry.
  fake.setRecordingAnswers(answers);
  agent.RequestRecordingDates(5, 9, QDate(2014, 4, 1), 0);
  ASSERT_TRUE(emitted.waitFor(3));
  agent.RequestRecordingDates(5, 9, QDate(2014, 4, 1), 0);
  ASSERT_TRUE(emitted.waitFor(4));

  EXPECT_EQ(emitted.lines(), (std::vector<std::string>{
                                 "dates 7 9 2014-03-01 1000000000000000000000000000001",
                                 "dates 7 9 2014-03-01 1000000000000000000000000000001",
                                 "dates-failed 7 9 2014-04-01 1000",
                                 "dates-failed 7 9 2014-04-01 1000",
                             }));
  const std::vector<Fake::RecordingRequest> requests = fake.recordingRequests();
  // Four requests but three on the wire: March once, its repeat coming from the cache, and April
  // twice. The requests name server 5 with source 9, while the signals name target 7.
  ASSERT_EQ(requests.size(), 3u);
  for (const Fake::RecordingRequest &r : requests) {
    EXPECT_EQ(r.serverId, 5u);
    EXPECT_EQ(r.devices, (std::vector<Ref>{Ref{5, 9}}));
  }
}

TEST_F(RecordingAgentTwoX, DigitalOutputReportsSuccessOrTheFaultCode) {
  agent.DoControlDigitalOutput(kOutput, true);
  fake.failNext("outputRelayControl", FaultOf(1007));
  agent.DoControlDigitalOutput(kOutput, false);
  const std::string prefix = "output " + std::to_string(kTarget) + " " + std::to_string(kOutput) + " ";
  // The third field is the state that was asked for, also on failure: the refused "off" reports 0
  // with success 0 and code 1007.
  EXPECT_EQ(emitted.lines(), (std::vector<std::string>{prefix + "1 1 1000", prefix + "0 0 1007"}));
}

TEST_F(RecordingAgentTwoX, LockAndUnlockReportTheStateTheyLeave) {
  struct Row {
    bool lock;
    bool fail;
    std::string line;
  };
  const std::string prefix = "lock " + std::to_string(kTarget) + " " + std::to_string(kMotor) + " ";
  // The reported state is the requested one on success and its opposite on failure, so a refused
  // unlock reads as still locked. The message follows that state. The last flag is 1 only for a
  // lock that succeeded; a refused unlock reports locked without ownership.
  const std::vector<Row> rows = {
      {true, false, prefix + "1 PTZ was lock 1"},
      {true, true, prefix + "0 PTZ was unlock 0"},
      {false, false, prefix + "0 PTZ was unlock 0"},
      {false, true, prefix + "1 PTZ was lock 0"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.line);
    emitted.clear();
    // Only the failing rows arm a fault, under the operation that the row's direction will call.
    // The code 1030 does not appear in the expected line, since this signal carries none.
    if (r.fail) fake.failNext(r.lock ? "lockPtzMotor" : "unlockPtzMotor", FaultOf(1030));
    agent.DoSetPTZControlLock(kMotor, r.lock);
    EXPECT_EQ(emitted.lines(), std::vector<std::string>{r.line});
  }
}

TEST_F(RecordingAgentTwoX, SpeedParameterIsReadAndWrittenWithTheResultCode) {
  Fake::RecordingAnswers answers;
  answers.speedParameter = "<speedList><pan>5</pan></speedList>";
  fake.setRecordingAnswers(answers);
  agent.DoGetPTZSpeedParameter(kMotor, kCamera, 1);
  fake.failNext("getPTZSpeedParameter", FaultOf(1007));
  agent.DoGetPTZSpeedParameter(kMotor, kCamera, 1);
  // An empty text in a good answer is not a failure: the third line has code 1000 and "[]", while
  // the fault before it has 1007 and the same "[]".
  answers.speedParameter.clear();
  fake.setRecordingAnswers(answers);
  agent.DoGetPTZSpeedParameter(kMotor, kCamera, 1);
  agent.DoSetPTZSpeedParameter(kMotor, kCamera, 1, QStringLiteral("<speedList/>"));
  fake.failNext("setPTZSpeedParameter", FaultOf(1008));
  agent.DoSetPTZSpeedParameter(kMotor, kCamera, 1, QStringLiteral("<speedList/>"));

  const std::string ids = std::to_string(kTarget) + " " + std::to_string(kMotor) + " " + std::to_string(kCamera) + " 1";
  EXPECT_EQ(emitted.lines(), (std::vector<std::string>{
                                 "get-speed 1000 " + ids + " [<speedList><pan>5</pan></speedList>]",
                                 "get-speed 1007 " + ids + " []",
                                 "get-speed 1000 " + ids + " []",
                                 "set-speed 1000 " + ids,
                                 "set-speed 1008 " + ids,
                             }));
}

TEST_F(RecordingAgentTwoX, FisheyeCalibrationIsEmittedOnlyFromAReadableAnswer) {
  Fake::RecordingAnswers answers;
  answers.fisheyeXml =
      "<fisheyeCalibrateParameterDeviceList><defaultCalibrate>D</defaultCalibrate><specificList><width>640</width>"
      "<height>480</height><calibrate>S</calibrate></specificList></fisheyeCalibrateParameterDeviceList>";
  fake.setRecordingAnswers(answers);
  agent.DoGetFisheyeCalibration(42);
  // Checked before any further call, because the record of requests grows and OnlyRequest accepts
  // just one.
  EXPECT_EQ(OnlyRequest().args.at("inputXMLString"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><deviceIdList><id>42</id></deviceIdList>");
  EXPECT_EQ(emitted.lines(), std::vector<std::string>{"fisheye " + std::to_string(kTarget) + " 42 D 640x480=S"});

  // No answer text, a fault, and text the reader refuses: nothing at all.
  emitted.clear();
  answers.fisheyeXml.clear();
  fake.setRecordingAnswers(answers);
  agent.DoGetFisheyeCalibration(42);
  fake.failNext("getFisheyeCalibrateParameterList", FaultOf(1007));
  agent.DoGetFisheyeCalibration(42);
  // The element <a> is never closed, so the text is not well-formed; the readable calibration
  // before it must not be emitted either.
  answers.fisheyeXml = "<defaultCalibrate>D</defaultCalibrate><a>";
  fake.setRecordingAnswers(answers);
  agent.DoGetFisheyeCalibration(42);
  EXPECT_TRUE(emitted.lines().empty());
}

TEST_F(RecordingAgentTwoX, DeviceStatusKeepsTheLastValueOfARepeatedName) {
  Fake::RecordingAnswers answers;
  Fake::StatusItem unit;
  unit.id = 0x700000001ULL;
  // "lock" occurs twice, and the map the agent builds must end with the later value "0", not the
  // first.
  unit.status = {{"lock", "1"}, {"record", "on"}, {"lock", "0"}};
  Fake::StatusItem child;
  child.id = 0x700000009ULL;
  child.status = {{"online", "1"}};
  unit.children = {child};
  Fake::StatusItem second;
  second.id = 0x700000002ULL;
  answers.deviceStatus = {unit, second};
  fake.setRecordingAnswers(answers);

  // The list starts with a foreign entry. After success it must hold two items and not three,
  // which shows that the answer replaces the old content instead of being appended.
  std::vector<SDeviceStatusInfo> list(1);
  list[0].id = 99;
  ASSERT_TRUE(agent.DoGetDeviceStatus({0x700000001ULL, 0x700000002ULL}, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, 0x700000001ULL);
  EXPECT_EQ(list[0].statusList, (std::map<std::string, std::string>{{"lock", "0"}, {"record", "on"}}));
  ASSERT_EQ(list[0].childDeviceList.size(), 1u);
  EXPECT_EQ(list[0].childDeviceList[0].id, 0x700000009ULL);
  EXPECT_EQ(list[0].childDeviceList[0].statusList, (std::map<std::string, std::string>{{"online", "1"}}));
  EXPECT_EQ(list[1].id, 0x700000002ULL);
  // A device that came without any status still keeps its place in the list, with an empty map.
  EXPECT_TRUE(list[1].statusList.empty());

  // A failure leaves the caller's list as it was.
  fake.failNext("getDeviceStatus", FaultOf(1007));
  EXPECT_FALSE(agent.DoGetDeviceStatus({1}, list));
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(RecordingAgentTwoX, AFailedStorageStatusKeepsThePreviousValue) {
  Fake::RecordingAnswers answers;
  answers.storageStatus = 4;
  answers.storageProgress = 50;
  fake.setRecordingAnswers(answers);
  // A starting value that differs from the answer, so the 4 read below can only come from the
  // call.
  agent.SetStorageModuleStatus(1);
  EXPECT_TRUE(agent.DoGetStorageModuleStatus());
  EXPECT_EQ(agent.GetStorageModuleStatus(), 4u);
  // One failure answers with a service fault and the other is the kDrop kind without an error
  // code; in both cases the call returns false and the earlier 4 stays.
  for (const Fake::Failure &f : {FaultOf(1007), FailureOf(Fake::Failure::Kind::kDrop)}) {
    fake.failNext("getStorageModuleStatus", f);
    EXPECT_FALSE(agent.DoGetStorageModuleStatus());
    EXPECT_EQ(agent.GetStorageModuleStatus(), 4u);
  }
}

TEST_F(RecordingAgentTwoX, WrongCredentialsReachNoOperation) {
  agent.SetAccount("operator", "wrong");
  agent.DoControlDigitalOutput(kOutput, true);
  // The refusal comes back through the same signal as an ordinary fault: requested state 1,
  // success 0, code 401.
  EXPECT_EQ(emitted.lines(),
            std::vector<std::string>{"output " + std::to_string(kTarget) + " " + std::to_string(kOutput) + " 1 0 401"});
}

// One endpoint, two services: management requests still reach the
// management operations, and an element both services share is answered
// from the recording service's script whichever binding asks.
TEST_F(RecordingAgentTwoX, TheFakesEndpointServesBothServicesByRequestElement) {
  namespace mgmt = OrvoBoreaManagementService;
  Fake::RecordingAnswers answers;
  answers.cpuFanSpeed = 1234;
  answers.volumes = {{1, 10}};
  fake.setRecordingAnswers(answers);
  SoapContextWrapper context("operator", "secret", 5, 5, 5);
  mgmt::rp__compareUserMatrixPriorityResponse priority;
  ASSERT_EQ(
      context.Call(fake.rpcUrl(), mgmt::soap_call_rp__compareUserMatrixPriority, kSession, kSession + 1, priority),
      SOAP_OK);
  EXPECT_EQ(priority.result, 1);
  // One context serves both calls, with a Reset between them; the first answer is checked before
  // that.
  context.Reset();
  mgmt::rp__getPresentServerBasicStatusResponse status;
  ASSERT_EQ(context.Call(fake.rpcUrl(), mgmt::soap_call_rp__getPresentServerBasicStatus, kSession,
                         static_cast<ULONG64>(kTwoXServer), status),
            SOAP_OK);
  EXPECT_EQ(status.cpuFanSpeed, 1234);
  ASSERT_EQ(status.volumeCapacityList.item.size(), 1u);
  // operations() lists calls to both services in order, while OnlyRequest on the next line sees
  // recording requests alone and would fail if the management call were among them.
  EXPECT_EQ(fake.operations(), (std::vector<std::string>{"compareUserMatrixPriority", "getPresentServerBasicStatus"}));
  EXPECT_EQ(OnlyRequest().operation, "getPresentServerBasicStatus");
}

TEST(RecordingReplies, DatesPeriodClampsTheDayAndMovesByTheOffset) {
  struct Row {
    QDate start;
    int offset;
    int64_t from;
    int64_t to;
  };
  // The bounds count in steps of 100 ns, so an hour is 36000000000 and the offset in minutes is
  // subtracted. For 480, midnight of 2014-03-01 is 130381056000000000, and minus 8 * 36000000000
  // that gives 130380768000000000. The end is the same day of the next month, clamped, and moved
  // by the same amount.
  const std::vector<Row> rows = {
      {QDate(2014, 3, 1), 480, 130380768000000000LL, 130407552000000000LL},
      {QDate(2014, 1, 31), 0, 130356000000000000LL, 130380192000000000LL},
      // West of UTC moves forward: 2014-01-31 05:00 .. 2014-02-28 05:00.
      {QDate(2014, 1, 31), -300, 130356000000000000LL + 5 * 36000000000LL, 130380192000000000LL + 5 * 36000000000LL},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.start.toString(Qt::ISODate).toStdString() + " " + std::to_string(r.offset));
    const auto period = RecordingReplies::RecordingDatesPeriod(r.start, r.offset);
    EXPECT_EQ(period.first, r.from);
    EXPECT_EQ(period.second, r.to);
  }
}

}  // namespace
