// The first-generation recording agent against the fake first-generation
// server: what each request puts on the wire, the answers that need no
// server, result codes, recording dates and the protocol object shared by
// the worker and QueryBackupDataSize's callers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/AgentTestApp.h"
#include "engine/agents/CRecordingServerAgentOneX.h"
#include "peers/FakeFirstGenServer.h"
#include "sysutils/EngineLog.h"
#include "tests/agents/BasicStatusChecks.h"

namespace onex_agent_test {

using Fields = std::map<std::string, std::vector<std::string>>;

// The agent's own id and the target differ in both 32-bit halves. The tests can therefore tell
// that the finished signals name the target, while the device-status callback and the basic status
// name the agent itself.
constexpr qulonglong kOneXServer = 0x500000005ULL;
constexpr qulonglong kTarget = 0x700000007ULL;
// Ids above 32 bits: the server sees their low words.
constexpr qulonglong kCamera = 0x100000009ULL;
// The low word is 13, the deviceId expected on the wire.
constexpr qulonglong kOutput = 0x30000000dULL;
// The low word is 0x2a, so the server and the log lines see sensor 42.
constexpr qulonglong kSource = 0x20000002aULL;
constexpr qulonglong kMotor = 0x400000010ULL;
// Kept for Fence(). The recorder counts answers for this motor apart from the others, so a test
// that used it for a real request would not find its answer in the list of speeds.
constexpr qulonglong kFenceMotor = 999;
constexpr int kOk = 1000;
constexpr int kUnreachableCode = 1027;  // the engine's code for 10003

QCoreApplication *App() { return AgentTestApp(); }

// Lines the engine wrote while a test ran.
std::mutex linesLock;
// Global because the log sink is a plain function without a context. The tests and the threads
// that log share it, so it is touched only under linesLock.
std::vector<std::string> lines;

// Copies the text, so the stored line does not depend on the caller's buffer.
int KeepLine(SysUtils::EngineStream, const char *text) {
  std::lock_guard<std::mutex> guard(linesLock);
  lines.emplace_back(text);
  return 0;
}

// Returns a copy made under the lock, so a test can search it while the engine goes on writing.
std::vector<std::string> Lines() {
  std::lock_guard<std::mutex> guard(linesLock);
  return lines;
}

// Arrivals and failures go into one list, which keeps their order relative to each other; failed
// tells which signal made the entry.
struct Dates {
  qulonglong server = 0;
  qulonglong source = 0;
  QDate start;
  QString dates;     // RecordingDatesArrival
  int result = kOk;  // RecordingDatesFailed
  bool failed = false;
};

struct Output {
  qulonglong server = 0, id = 0;
  bool on = false, success = false;
  int fault = 0;
};

// Answers to reads and to writes share this type and one list. A write has no parameter in its
// signal, so its entry holds an empty one.
struct Speed {
  bool write = false;
  int result = 0;
  qulonglong server = 0, motor = 0, camera = 0;
  uint profile = 0;
  QString parameter;
};

struct Lock {
  qulonglong server = 0, motor = 0;
  bool locked = true, owner = true;
  QString message;
};

struct DeviceStatus {
  uint64_t server = 0;
  size_t count = 0;
  uint32_t storage = 0;
};

// The agent's signals, recorded as they are emitted on its worker.
class Recorder {
 public:
  // Every connection is direct, so the slots run on the emitting thread and need no event loop,
  // which these tests do not run. The lambdas hold a pointer to this recorder, so it has to
  // outlive the agent.
  explicit Recorder(CRecordingServerAgentOneX &agent) {
    QObject::connect(
        &agent, &IServerAgent::ArchiveBasicStatusArrival, &agent,
        [this](int result, stArchiveBasicStatus status) { Add([&] { basic.emplace_back(result, status); }); },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::RecordingDatesArrival, &agent,
        [this](qulonglong server, qulonglong source, QDate start, QString text) {
          Add([&] { dates.push_back({server, source, start, text, kOk, false}); });
        },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::RecordingDatesFailed, &agent,
        [this](qulonglong server, qulonglong source, QDate start, int result) {
          Add([&] { dates.push_back({server, source, start, QString(), result, true}); });
        },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::ControlDigitalOutputFinished, &agent,
        [this](qulonglong server, qulonglong id, bool on, bool success, int fault) {
          Add([&] { outputs.push_back({server, id, on, success, fault}); });
        },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::GetPTZSpeedParameterFinished, &agent,
        [this](int result, qulonglong server, qulonglong motor, qulonglong camera, uint profile, QString parameter) {
          Add([&] {
            // Fence answers are only counted. They would otherwise mix with the speeds that a test
            // asked for.
            if (motor == kFenceMotor)
              ++fences;
            else
              speeds.push_back({false, result, server, motor, camera, profile, parameter});
          });
        },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::SetPTZSpeedParameterFinished, &agent,
        [this](int result, qulonglong server, qulonglong motor, qulonglong camera, uint profile) {
          Add([&] { speeds.push_back({true, result, server, motor, camera, profile, QString()}); });
        },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::SetPTZControlLockFinished, &agent,
        [this](qulonglong server, qulonglong motor, bool locked, QString message, bool owner) {
          Add([&] { locks.push_back({server, motor, locked, owner, message}); });
        },
        Qt::DirectConnection);
    QObject::connect(
        &agent, &IServerAgent::RoFisheyeCalibrationUpdated, &agent,
        [this](qulonglong, qulonglong, CalibrateParameterList) { Add([&] { ++calibrations; }); }, Qt::DirectConnection);
  }

  // Static, because the callback is a plain function with a context; the context must be the
  // recorder. Only the length of the list is kept, since the tests expect it to be empty.
  static void OnDeviceStatus(uint64_t server, const std::vector<SDeviceStatusInfo> &list, uint32_t storage,
                             void *context) {
    auto *self = static_cast<Recorder *>(context);
    self->Add([&] { self->statuses.push_back({server, list.size(), storage}); });
  }

  // Waits until `done` holds (read under the recorder's lock).
  bool WaitFor(const std::function<bool()> &done) {
    // The condition runs with the lock held, so it must not take the lock itself. It is checked
    // before the first wait, so an answer that came earlier is not missed. The result is false if
    // it still does not hold after 30 seconds.
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(30), done);
  }

  // Public, because a test that reads the lists directly has to hold it: the worker may still be
  // adding to them.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<int, stArchiveBasicStatus>> basic;
  std::vector<Dates> dates;
  std::vector<Output> outputs;
  std::vector<Speed> speeds;
  std::vector<Lock> locks;
  std::vector<DeviceStatus> statuses;
  int calibrations = 0;
  int fences = 0;

 private:
  // Records under the lock and wakes the waiting test only after releasing it, so the test does
  // not wake just to block on the same lock.
  void Add(const std::function<void()> &record) {
    {
      std::lock_guard<std::mutex> guard(lock);
      record();
    }
    changed.notify_all();
  }
};

class OneXAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    {
      std::lock_guard<std::mutex> guard(linesLock);
      // The lines are global and would otherwise still hold those of the test before.
      lines.clear();
    }
    // Installed before the agent exists, so lines written from its creation on are kept too.
    SysUtils::setEngineLogSink(&KeepLine);
    agent.reset(new CRecordingServerAgentOneX);
    agent->SetBasicInfo("127.0.0.1", server.port(), kOneXServer, kTarget);
    agent->SetDeviceId(kOneXServer);
    agent->SetName("Archiver A");
    agent->SetAccount("admin", "secret");
    agent->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
    // Connected before any request is queued, so no answer can be missed.
    recorder.reset(new Recorder(*agent));
    agent->SetDeviceStatusCallback(&Recorder::OnDeviceStatus, recorder.get());
  }

  void TearDown() override {
    // The agent has to go first. The members would be destroyed in reverse order, the recorder
    // before the agent, and a worker still running would then emit into a dead recorder.
    agent.reset();
    SysUtils::setEngineLogSink(nullptr);
  }

  // Every request queued before has been performed once this returns: the
  // worker takes requests in order, and this one answers without a call.
  void Fence() {
    // Counts the fences seen so far, so that a test can call this many times and each call waits
    // for its own answer.
    int before = 0;
    {
      std::lock_guard<std::mutex> guard(recorder->lock);
      before = recorder->fences;
    }
    agent->GetPTZSpeedParameter(kFenceMotor, 0, 0);
    // A failed assertion leaves only this helper. The test that called it goes on, and its own
    // checks then run on unfinished work.
    ASSERT_TRUE(recorder->WaitFor([&] { return recorder->fences > before; }));
  }

  // Declared first and so destroyed last: the agent never outlives the server it talks to. The
  // account is the same one that SetUp gives the agent.
  FakeFirstGenServer server{"admin", "secret"};
  std::unique_ptr<CRecordingServerAgentOneX> agent;
  std::unique_ptr<Recorder> recorder;
};

// The numbers differ from field to field, so two swapped fields would show. The volumes come with
// index 3 before index 1 to check that their order is kept, and the name is one that the agent
// must not take over.
const char kBasicStatus[] =
    "<name>ignored</name><bitrateUnit>2</bitrateUnit><validBitMask>255</validBitMask>"
    "<recordingMode>1</recordingMode><ulBitrate1>10</ulBitrate1><dlBitrate1>11</dlBitrate1>"
    "<ulBitrate2>12</ulBitrate2><dlBitrate2>40</dlBitrate2><cpuTemperature>51.5</cpuTemperature>"
    "<systemTemperature>30</systemTemperature><cpuFanSpeed>1200</cpuFanSpeed>"
    "<systemFanSpeed>900</systemFanSpeed><cpuLoading>0.25</cpuLoading><volumeCapacityList>"
    "<item><index>3</index><capacity>500</capacity></item>"
    "<item><index>1</index><capacity>70</capacity></item></volumeCapacityList>";

// One request and what the fake must receive. Element and path are listed apart because they can
// differ: the backup size query goes to the playback path. Only the fields named here are
// compared, so others in the body do not fail the test.
struct WireCase {
  const char *name;
  std::function<void(CRecordingServerAgentOneX &)> request;
  std::string element;
  std::string path;
  Fields fields;
};

// Each request reaches the fake once, on its own path, with its element and
// the expected values (ids as their low 32 bits).
TEST_F(OneXAgent, RequestsOnTheWire) {
  // Gives the requests plain successes, so that this test is about what is sent and not about how
  // failures are handled.
  server.setResponse("startRecording", "<result>true</result>");
  server.setResponse("stopRecording", "<result>true</result>");
  server.setResponse("digitalOutputControl", "<result>true</result>");
  server.setResponse("getRecordingDates", "<recordingDates>1100</recordingDates>");
  server.setResponse("queryBackupDataSize", "<size>5</size>");
  const WireCase cases[] = {
      {"StartRecording",
       [](CRecordingServerAgentOneX &a) { a.StartRecording(kCamera, true); },
       "startRecording",
       "/api/startRecording",
       {{"sensorId", {"9"}}}},
      {"StopRecording",
       [](CRecordingServerAgentOneX &a) { a.StartRecording(kCamera, false); },
       "stopRecording",
       "/api/stopRecording",
       {{"sensorId", {"9"}}}},
      {"OutputOn",
       [](CRecordingServerAgentOneX &a) { a.ControlDigitalOutput(kOutput, true); },
       "digitalOutputControl",
       "/api/digitalOutputControl",
       {{"deviceId", {"13"}}, {"turnOn", {"true"}}}},
      {"OutputOff",
       [](CRecordingServerAgentOneX &a) { a.ControlDigitalOutput(kOutput, false); },
       "digitalOutputControl",
       "/api/digitalOutputControl",
       {{"deviceId", {"13"}}, {"turnOn", {"false"}}}},
      {"BasicStatus",
       [](CRecordingServerAgentOneX &a) { a.RequestBasicStatus(); },
       "getPresentArchiverBasicStatus",
       "/api/getPresentArchiverBasicStatus",
       {}},
      {"RecordingDates",
       [](CRecordingServerAgentOneX &a) { a.RequestRecordingDates(kOneXServer, kSource, QDate(2014, 3, 1), 480); },
       "getRecordingDates",
       "/api/getRecordingDates",
       {{"sensorIdList", {"42"}},
        {"startDate", {"130380768000000000"}},
        {"endDate", {"130407552000000000"}},
        {"areaCode", {"0"}},
        {"dst", {"480"}}}},
      {"BackupDataSize",
       [](CRecordingServerAgentOneX &a) {
         // This operation returns its answer directly, so the fence after it has nothing to wait
         // for. The start of -5 must keep its sign, and the end of 6000000000 does not fit in 32
         // bits.
         int result = 0;
         a.QueryBackupDataSize(kOneXServer, kCamera, -5, 6000000000LL, &result);
       },
       "queryBackupDataSize",
       "/api/playback",
       {{"sensorId", {"9"}}, {"startTime", {"-5"}}, {"endTime", {"6000000000"}}}},
  };
  for (const WireCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the requests of the previous case, so that exactly one request must belong to this
    // one.
    server.peer().clearRequests();
    c.request(*agent);
    // The request is on the wire once the fence returns, because the worker answers in queue
    // order.
    Fence();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(FakeFirstGenServer::requestElement(requests[0].body), c.element);
    EXPECT_EQ(requests[0].header("Authorization"), "Basic YWRtaW46c2VjcmV0");
    // A request without fields, such as the basic status, is checked only by its path, element and
    // header.
    for (const auto &field : c.fields)
      EXPECT_EQ(FakeFirstGenServer::fieldTexts(requests[0].body, field.first), field.second) << field.first;
  }
}

// The operations the first generation lacks answer at once and send nothing.
TEST_F(OneXAgent, FixedAnswersWithoutServerCall) {
  // Motor and camera have ids above 32 bits. Nothing goes to the server here, so the answers must
  // bring them back in full.
  agent->GetPTZSpeedParameter(kMotor, kCamera, 3);
  agent->SetPTZSpeedParameter(kMotor, kCamera, 4, "<speed>9</speed>");
  agent->SetPTZControlLock(kMotor, true);
  agent->SetPTZControlLock(kMotor, false);
  agent->RequestFisheyeCalibration(kCamera);
  agent->RequestDeviceStatus({kCamera, kOutput});
  agent->RequestStorageModuleStatus();
  Fence();

  std::lock_guard<std::mutex> guard(recorder->lock);
  // Two entries, the read and the write; the answer to the fence is not among them.
  ASSERT_EQ(recorder->speeds.size(), 2u);
  const Speed &read = recorder->speeds[0];
  EXPECT_FALSE(read.write);
  EXPECT_EQ(read.result, kOk);
  EXPECT_EQ(read.server, kTarget);
  EXPECT_EQ(read.motor, kMotor);
  EXPECT_EQ(read.camera, kCamera);
  EXPECT_EQ(read.profile, 3u);
  EXPECT_TRUE(read.parameter.isEmpty());
  const Speed &write = recorder->speeds[1];
  EXPECT_TRUE(write.write);
  EXPECT_EQ(write.result, kOk);
  EXPECT_EQ(write.server, kTarget);
  EXPECT_EQ(write.profile, 4u);
  ASSERT_EQ(recorder->locks.size(), 2u);
  // Asking for the lock and giving it up get the same answer: not locked, not the owner and no
  // message.
  for (const Lock &l : recorder->locks) {
    EXPECT_EQ(l.server, kTarget);
    EXPECT_EQ(l.motor, kMotor);
    EXPECT_FALSE(l.locked);
    EXPECT_FALSE(l.owner);
    EXPECT_TRUE(l.message.isEmpty());
  }
  // The fisheye request ends without a signal.
  EXPECT_EQ(recorder->calibrations, 0);
  // One report for two requests: the device-status request calls back, while the storage request
  // alone does not. The report names the agent's own id, and its list is empty although two
  // devices were asked about.
  ASSERT_EQ(recorder->statuses.size(), 1u);
  EXPECT_EQ(recorder->statuses[0].server, kOneXServer);
  EXPECT_EQ(recorder->statuses[0].count, 0u);
  EXPECT_EQ(recorder->statuses[0].storage, 0u);
  EXPECT_FALSE(agent->TestStorageModuleStatus());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OneXAgent, BasicStatusAnswerAndFailure) {
  // An offset of 330 minutes is 5 hours and 30 minutes, which the status must show as "UTC + 05 :
  // 30".
  agent->SetTimeZone(330, 0);
  server.setResponse("getPresentArchiverBasicStatus", kBasicStatus);
  agent->RequestBasicStatus();
  // Waits for the first answer before the fake is switched to a fault; otherwise the first request
  // could still be on its way and meet the fault as well.
  ASSERT_TRUE(recorder->WaitFor([&] { return recorder->basic.size() == 1; }));
  server.setErrorFault("getPresentArchiverBasicStatus", 10003);
  agent->RequestBasicStatus();
  ASSERT_TRUE(recorder->WaitFor([&] { return recorder->basic.size() == 2; }));

  std::lock_guard<std::mutex> guard(recorder->lock);
  const int result = recorder->basic[0].first;
  const stArchiveBasicStatus &s = recorder->basic[0].second;
  EXPECT_EQ(result, kOk);
  // Comes from SetName and not from the name element in the answer, which says "ignored".
  EXPECT_EQ(s.serverName, "Archiver A");
  EXPECT_EQ(s.serverId, kOneXServer);
  EXPECT_EQ(s.serverAddress, "127.0.0.1");
  EXPECT_EQ(s.timeZone, "UTC + 05 : 30");
  EXPECT_EQ(s.bitrateUnit, 2);
  EXPECT_EQ(s.validBitMask, 255u);
  EXPECT_EQ(s.ulBitrate1, 10u);
  EXPECT_EQ(s.dlBitrate1, 11u);
  EXPECT_EQ(s.ulBitrate2, 12u);
  EXPECT_EQ(s.dlBitrate2, 40u);
  EXPECT_FLOAT_EQ(s.cpuTemperature, 51.5f);
  EXPECT_FLOAT_EQ(s.systemTemperature, 30.f);
  EXPECT_EQ(s.cpuFanSpeed, 1200);
  EXPECT_EQ(s.systemFanSpeed, 900);
  EXPECT_FLOAT_EQ(s.cpuLoading, 0.25f);
  ASSERT_EQ(s.volumeCapacityList.size(), 2);
  // The volumes keep the order of the answer and are not sorted by index.
  EXPECT_EQ(s.volumeCapacityList[0].index, 3);
  EXPECT_EQ(s.volumeCapacityList[0].capacity, 500u);
  EXPECT_EQ(s.volumeCapacityList[1].index, 1);
  EXPECT_EQ(s.volumeCapacityList[1].capacity, 70u);

  const stArchiveBasicStatus &failed = recorder->basic[1].second;
  EXPECT_EQ(recorder->basic[1].first, kUnreachableCode);
  // After a failure the status is empty. Nothing of the first answer or of the agent's own name
  // and address may be left in it.
  ExpectEmptyBasicStatus(failed);
  const auto logged = Lines();
  // The log line keeps the server's own code 10003, while the signal carries the engine's 1027.
  EXPECT_NE(std::find(logged.begin(), logged.end(), "RPC Failed, retCode:10003"), logged.end());
}

TEST_F(OneXAgent, DigitalOutputResults) {
  server.setResponse("digitalOutputControl", "<result>true</result>");
  agent->ControlDigitalOutput(kOutput, true);
  // The first request must have been answered before the fake changes to the fault.
  Fence();
  server.setErrorFault("digitalOutputControl", 10003);
  agent->ControlDigitalOutput(kOutput, false);
  ASSERT_TRUE(recorder->WaitFor([&] { return recorder->outputs.size() == 2; }));

  std::lock_guard<std::mutex> guard(recorder->lock);
  const Output &ok = recorder->outputs[0];
  EXPECT_EQ(ok.server, kTarget);
  EXPECT_EQ(ok.id, kOutput);
  EXPECT_TRUE(ok.on);
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.fault, kOk);
  const Output &failed = recorder->outputs[1];
  EXPECT_EQ(failed.id, kOutput);
  EXPECT_FALSE(failed.on);
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.fault, kUnreachableCode);
}

// One month asked for at a given offset, with its two bounds written twice: as UTC times in the
// log line and as the numbers on the wire.
struct PeriodCase {
  const char *name;
  QDate start;
  int offset;
  std::string from, to;            // as the begin line writes them
  std::string startTime, endTime;  // Time64 on the wire
};

// The month's bounds at the server's midnight, on the wire and in the begin
// line; a later month's last day is clamped; the end line gives the answer.
TEST_F(OneXAgent, RecordingDatesPeriodAndLogLines) {
  // A bound is local midnight less the offset: 1 March at 480 minutes is 28 February 16:00. The
  // wire counts units of 100 ns, so the first row's bounds lie 26784000000000 apart, which is 31
  // days. 31 January plus one month is clamped to 28 February, and 270 minutes earlier is 27
  // February 19:30. An offset of -300 moves midnight on to 5:00.
  const PeriodCase cases[] = {
      {"EastOfUtc", QDate(2014, 3, 1), 480, "2014 / 2 / 28 16 : 0 : 0", "2014 / 3 / 31 16 : 0 : 0",
       "130380768000000000", "130407552000000000"},
      {"DayClamped", QDate(2014, 1, 31), 270, "2014 / 1 / 30 19 : 30 : 0", "2014 / 2 / 27 19 : 30 : 0",
       "130355838000000000", "130380030000000000"},
      {"WestOfUtcAcrossTheYear", QDate(2014, 12, 1), -300, "2014 / 12 / 1 5 : 0 : 0", "2015 / 1 / 1 5 : 0 : 0",
       "130618836000000000", "130645620000000000"},
  };
  server.setResponse("getRecordingDates", "<recordingDates>0110</recordingDates>");
  for (const PeriodCase &c : cases) {
    SCOPED_TRACE(c.name);
    server.peer().clearRequests();
    {
      std::lock_guard<std::mutex> guard(linesLock);
      // Cleared for every case, because the whole list of lines is compared and not searched.
      lines.clear();
    }
    agent->RequestRecordingDates(kOneXServer, kSource, c.start, c.offset);
    Fence();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(FakeFirstGenServer::fieldTexts(requests[0].body, "startDate"), std::vector<std::string>{c.startTime});
    EXPECT_EQ(FakeFirstGenServer::fieldTexts(requests[0].body, "endDate"), std::vector<std::string>{c.endTime});
    EXPECT_EQ(FakeFirstGenServer::fieldTexts(requests[0].body, "dst"),
              std::vector<std::string>{std::to_string(c.offset)});
    // Exactly these two lines in this order, so the fence must not write a line of its own. The
    // sensor is logged by its low word, 42.
    const std::vector<std::string> expected = {
        "IBorea1XRPCProtocol::getRecordingDates begin / sensorID : 42 / " + c.from + " ~ " + c.to,
        "IBorea1XRPCProtocol::getRecordingDates end / sensorID : 42 / RecordingDates : 0110"};
    EXPECT_EQ(Lines(), expected);
  }

  std::lock_guard<std::mutex> guard(recorder->lock);
  ASSERT_EQ(recorder->dates.size(), 3u);
  for (const Dates &d : recorder->dates) {
    EXPECT_FALSE(d.failed);
    EXPECT_EQ(d.server, kTarget);
    EXPECT_EQ(d.source, kSource);  // all 64 bits
    EXPECT_EQ(d.dates, "0110");
  }
  // The signal gives back the day that was asked for, 31 January, and not the first of the month.
  EXPECT_EQ(recorder->dates[1].start, QDate(2014, 1, 31));
}

// An answer is cached under the full source id; an empty answer or a failure
// says so with RecordingDatesFailed and caches nothing, so the month is asked
// for again.
TEST_F(OneXAgent, RecordingDatesCacheAndFailures) {
  // Another month than the current one: only those are answered from the
  // cache.
  const QDate month(2014, (QDate::currentDate().month() + 5) % 12 + 1, 1);
  // Gives 0x30000002a, whose low word is also 42. The server cannot tell the two sources apart, so
  // a cache keyed by the low word would wrongly answer for the second one.
  const qulonglong sameLowWord = kSource + 0x100000000ULL;
  server.setResponse("getRecordingDates", "<recordingDates>1</recordingDates>");
  // The month is always half a year from the current one: in March (3 + 5) % 12 + 1 is 9, in
  // December (12 + 5) % 12 + 1 is 6.
  agent->RequestRecordingDates(kOneXServer, kSource, month, 0);
  Fence();
  agent->RequestRecordingDates(kOneXServer, kSource, month, 0);  // from the cache
  server.setResponse("getRecordingDates", "<recordingDates></recordingDates>");
  agent->RequestRecordingDates(kOneXServer, sameLowWord, month, 0);  // another source for the cache
  // The empty answer has to be in before the same month is asked for again; only then does the
  // repeat show that nothing was cached.
  Fence();
  agent->RequestRecordingDates(kOneXServer, sameLowWord, month, 0);  // asked again
  Fence();
  server.setErrorFault("getRecordingDates", 10003);
  agent->RequestRecordingDates(kOneXServer, sameLowWord, month, 0);
  Fence();

  // Five requests were made and four reached the server; the second came from the cache.
  EXPECT_EQ(server.requests().size(), 4u);
  std::lock_guard<std::mutex> guard(recorder->lock);
  ASSERT_EQ(recorder->dates.size(), 5u);
  EXPECT_FALSE(recorder->dates[0].failed);
  EXPECT_FALSE(recorder->dates[1].failed);
  EXPECT_EQ(recorder->dates[1].dates, "1");
  EXPECT_EQ(recorder->dates[1].server, kTarget);
  // An empty answer is reported as a failure although its result code says success, so a receiver
  // must not take the code alone for the outcome. Only the last request has a real error code.
  const int results[] = {kOk, kOk, kUnreachableCode};
  for (int i = 0; i < 3; ++i) {
    const Dates &d = recorder->dates[2 + i];
    EXPECT_TRUE(d.failed) << i;
    EXPECT_EQ(d.result, results[i]) << i;
    EXPECT_EQ(d.server, kTarget);
    EXPECT_EQ(d.source, sameLowWord);
    EXPECT_EQ(d.start, month);
  }
}

// A server that cannot be reached gives the same code as the fault.
TEST_F(OneXAgent, BackupDataSizeResults) {
  server.setResponse("queryBackupDataSize", "<size>123456789012</size>");
  int result = 0;
  // The size is larger than 32 bits hold, so a narrowed result would not match.
  EXPECT_EQ(agent->QueryBackupDataSize(kOneXServer, kCamera, 1, 2, &result), 123456789012ULL);
  EXPECT_EQ(result, kOk);
  server.setErrorFault("queryBackupDataSize", 10003);
  // A failure gives a size of 0, so the result code is what tells it from an empty backup.
  EXPECT_EQ(agent->QueryBackupDataSize(kOneXServer, kCamera, 1, 2, &result), 0u);
  EXPECT_EQ(result, kUnreachableCode);

  std::uint16_t closedPort = 0;
  {
    // Takes a free port from a second server and closes that server at the end of the block, so
    // that nothing listens on the port any more.
    FakeFirstGenServer gone;
    closedPort = gone.port();
  }
  // The new port applies to the next call; the agent does not have to be created again.
  agent->SetBasicInfo("127.0.0.1", closedPort, kOneXServer, kTarget);
  EXPECT_EQ(agent->QueryBackupDataSize(kOneXServer, kCamera, 1, 2, &result), 0u);
  EXPECT_EQ(result, kUnreachableCode);
}

// Callers of QueryBackupDataSize on several threads while the worker calls
// the server: every call gets its own answer (run under ThreadSanitizer).
TEST_F(OneXAgent, BackupDataSizeFromSeveralThreadsBesideTheWorker) {
  server.setResponse("queryBackupDataSize", "<size>77</size>");
  server.setResponse("getPresentArchiverBasicStatus", kBasicStatus);
  server.setResponse("startRecording", "<result>true</result>");
  server.setResponse("digitalOutputControl", "<result>true</result>");
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 10;
  constexpr int kWorkerRounds = 10;
  // Thirty requests are queued before the callers start, so the worker is likely to be busy with
  // the server while they call.
  for (int i = 0; i < kWorkerRounds; ++i) {
    agent->RequestBasicStatus();
    agent->StartRecording(kCamera, true);
    agent->ControlDigitalOutput(kOutput, true);
  }
  std::vector<std::thread> callers;
  // One counter per thread, in a vector that never grows, so the threads need no lock. The counts
  // are read only after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    callers.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        int result = 0;
        // The size and the code are checked together, so an answer meant for another request, such
        // as the basic status, counts as a failure.
        if (agent->QueryBackupDataSize(kOneXServer, kCamera, i, i + 1, &result) != 77u || result != kOk) ++failures[t];
      }
    });
  for (std::thread &caller : callers) caller.join();
  // Joining covers only the callers; the worker may still have requests left, which the fence
  // waits for.
  Fence();

  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
  // 4 x 10 calls from the threads and 3 x 10 from the worker make 70, so none was lost or sent
  // twice. For StartRecording, which has no signal in the recorder, this total is the only check.
  EXPECT_EQ(server.requests().size(), static_cast<size_t>(kThreads * kCallsPerThread + 3 * kWorkerRounds));
  std::lock_guard<std::mutex> guard(recorder->lock);
  ASSERT_EQ(recorder->outputs.size(), static_cast<size_t>(kWorkerRounds));
  for (const Output &o : recorder->outputs) EXPECT_TRUE(o.success);
  ASSERT_EQ(recorder->basic.size(), static_cast<size_t>(kWorkerRounds));
  for (const auto &b : recorder->basic) EXPECT_EQ(b.first, kOk);
}

}  // namespace onex_agent_test
