// Device unit agent: its child maps, the address fan-out to every child, and
// the device status its recording server reports, announced as signals that
// a directly connected receiver may answer by calling back into the unit.
#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RequestLog.h"
#include "engine/devices/agents/CDeviceUnitAgent.h"

namespace {

// Feeds hand-built status entries into a real unit agent and checks two results: the state left in
// the child agents and the signals the unit emitted, kept as text lines. The fixture wires one
// unit, four children and a listener before each test. Status() wraps one child's values in a unit
// entry and delivers it on the calling thread, so assertions can follow at once; tests that need
// several children in one report build the entry themselves. The last test moves delivery to a
// worker thread while the main thread rebuilds the child maps.
constexpr uint64_t kUnitServer = 3;

// What the unit announced, in order, as text.
struct Announcements {
  // Has no lock. The receivers run on the emitting thread, so only one thread at a time may
  // deliver statuses; in the threaded test the main thread delivers nothing until the worker is
  // joined.
  std::vector<std::string> lines;

  // Connects without a context object, which makes Qt call the lambdas directly inside the emit
  // and keep them until the unit is destroyed. They capture this, so the object must stay at its
  // address while the unit can still emit.
  void Listen(CDeviceUnitAgent &unit) {
    QObject::connect(&unit, &CDeviceUnitAgent::StartRecording, [this](qulonglong s, qulonglong d, bool on) {
      lines.push_back("record " + std::to_string(s) + "/" + std::to_string(d) + " " + std::to_string(on));
    });
    QObject::connect(&unit, &CDeviceUnitAgent::StartManualRecording, [this](qulonglong s, qulonglong d, bool on) {
      lines.push_back("manual " + std::to_string(s) + "/" + std::to_string(d) + " " + std::to_string(on));
    });
    QObject::connect(&unit, &CDeviceUnitAgent::UpdatePTZControlLock,
                     [this](qulonglong s, qulonglong d, bool on, QString message) {
                       // The message is appended only when there is one, so an expected "lock 3/30
                       // 1" also asserts that the message was empty.
                       lines.push_back("lock " + std::to_string(s) + "/" + std::to_string(d) + " " +
                                       std::to_string(on) + (message.isEmpty() ? "" : " " + message.toStdString()));
                     });
    QObject::connect(&unit, &CDeviceUnitAgent::IOStateUpdated, [this](qulonglong s, qulonglong d, bool on) {
      lines.push_back("io " + std::to_string(s) + "/" + std::to_string(d) + " " + std::to_string(on));
    });
  }
};

// Leaves childDeviceList empty; a caller that wants a unit entry appends the children itself.
SDeviceStatusInfo Entry(uint64_t id, std::map<std::string, std::string> status) {
  SDeviceStatusInfo entry;
  entry.id = id;
  entry.statusList = std::move(status);
  return entry;
}

// A unit of server 3 with one camera (10), one digital input (20), one
// output relay (21) and one PTZ motor (30).
class DeviceUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unit.SetDeviceId(1);
    // The third argument is the server the unit belongs to, the fourth the server it is reached
    // through. They are equal here; AddressMovesToEveryChild makes them differ.
    unit.SetBasicInfo("127.0.0.1", 80, kUnitServer, kUnitServer);
    for (CDeviceAgent *child : std::initializer_list<CDeviceAgent *>{&camera, &input, &relay, &ptz})
      child->SetBasicInfo("127.0.0.1", 80, kUnitServer, kUnitServer);
    // The Add calls below take no id, so each agent must already carry its own when it is filed in
    // the unit's maps.
    camera.SetDeviceId(10);
    input.SetDeviceId(20);
    relay.SetDeviceId(21);
    ptz.SetDeviceId(30);
    ASSERT_TRUE(unit.AddCameraAgent(&camera));
    ASSERT_TRUE(unit.AddDIOAgent(&input));
    ASSERT_TRUE(unit.AddDIOAgent(&relay));
    ASSERT_TRUE(unit.AddPTZAgent(&ptz));
    // Connected last, so the recorded lines start with what the test itself triggers.
    heard.Listen(unit);
  }

  // Delivers one child's values the way a server report carries them: nested under an entry with
  // the unit's id, 1.
  void Status(uint64_t id, std::map<std::string, std::string> status) {
    SDeviceStatusInfo unitStatus;
    unitStatus.id = 1;
    unitStatus.childDeviceList.push_back(Entry(id, std::move(status)));
    unit.UpdateDeviceStatus(unitStatus);
  }

  // The queue and the unit are declared ahead of the children because the children take pointers
  // to both; members are built in this order and destroyed in reverse.
  RequestLog queue;
  CDeviceUnitAgent unit;
  CCameraAgent camera{&unit, &queue};
  // The first argument tells an input (true) from an output relay (false), which decides how a
  // trigger value is read.
  CDIOAgent input{true, &unit, &queue};
  CDIOAgent relay{false, &unit, &queue};
  CPTZAgent ptz{&unit, &queue};
  Announcements heard;
};

TEST_F(DeviceUnitTest, RecordValuesOneAndThreeMeanNotRecording) {
  const struct {
    const char *value;
    bool recording;
  } rows[] = {{"0", true},   {"1", false}, {"2", true}, {"3", false}, {"4", true}, {"idle", true},  // no digits: 0
              {" 3", false},  // leading blanks skipped
              {"1x", false},  // digits up to the first other character
              {"-1", true}};
  for (const auto &row : rows) {
    // Starting from the opposite state makes every row prove a change. For "1x" the camera is set
    // recording, the value reads as 1, and the flag must drop. The log is cleared afterwards so
    // that only the status's own line is compared.
    camera.SetRecording(!row.recording);
    heard.lines.clear();
    Status(10, {{"record", row.value}});
    EXPECT_EQ(camera.IsRecording(), row.recording) << row.value;
    EXPECT_EQ(heard.lines, std::vector<std::string>{"record 3/10 " + std::to_string(row.recording)}) << row.value;
  }
}

TEST_F(DeviceUnitTest, RecordingTypeOneIsManualAndFisheyeValuesAreStored) {
  // Three values arrive, but only recordingType is announced; the two fisheye numbers are stored
  // without a signal.
  Status(10, {{"recordingType", "1"}, {"Immervision-Setting", "12"}, {"immervisionSDKId", "7"}});
  EXPECT_TRUE(camera.IsManualRecording());
  EXPECT_FALSE(camera.IsRecording());  // no "record" value: unchanged
  EXPECT_EQ(camera.GetImmervisionSetting(), 12);
  EXPECT_EQ(camera.GetImmervisionSDKId(), 7);
  EXPECT_EQ(heard.lines, std::vector<std::string>{"manual 3/10 1"});
  // Both keys come in one entry and give two lines, record first. The order in the braces has no
  // influence, as a std::map sorts "record" before "recordingType".
  Status(10, {{"recordingType", "2"}, {"record", "0"}});
  EXPECT_FALSE(camera.IsManualRecording());
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"manual 3/10 1", "record 3/10 1", "manual 3/10 0"}));
}

// The same number means opposite things: 3400 switches an input on and a relay off, 3502 the
// reverse. A value that is no number leaves the relay off and is still announced. The rows run in
// sequence on the same agents, so the second 3400 in a row covers a state that does not change.
TEST_F(DeviceUnitTest, TriggerValuesOfInputsAndRelaysDiffer) {
  const struct {
    CDIOAgent *agent;
    const char *value;
    bool on;
  } rows[] = {{&input, "3400", true}, {&input, "3502", false}, {&input, "3400", true}, {&input, "3400", true},
              {&relay, "3502", true}, {&relay, "3400", false}, {&relay, "junk", false}};
  for (const auto &row : rows) {
    heard.lines.clear();
    Status(row.agent->GetDeviceId(), {{"trigger", row.value}});
    EXPECT_EQ(row.agent->GetState(), row.on) << row.value;
    // Announced also when the state stays as it was.
    EXPECT_EQ(heard.lines, std::vector<std::string>{"io 3/" + std::to_string(row.agent->GetDeviceId()) + " " +
                                                    std::to_string(row.on)})
        << row.value;
  }
}

TEST_F(DeviceUnitTest, ServerLockKeepsTheOwnerFlagAndUnlockClearsBoth) {
  // The arguments are locked and owner. Setting them on the agent directly announces nothing, so
  // the log starts with the status below.
  ptz.SetControlLock(true, true);  // this client's own lock request succeeded
  Status(30, {{"lock", "3804"}});
  EXPECT_TRUE(ptz.IsLocked());
  EXPECT_TRUE(ptz.IsLockOwner());
  Status(30, {{"lock", "3805"}});
  EXPECT_FALSE(ptz.IsLocked());
  EXPECT_FALSE(ptz.IsLockOwner());
  Status(30, {{"lock", "3804"}});  // someone else locked it
  EXPECT_TRUE(ptz.IsLocked());
  EXPECT_FALSE(ptz.IsLockOwner());
  Status(30, {{"lock", "42"}});  // any other value changes nothing
  EXPECT_TRUE(ptz.IsLocked());
  // Four statuses gave three lines: the unknown value 42 was neither applied nor announced.
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"lock 3/30 1", "lock 3/30 0", "lock 3/30 1"}));

  unit.SetPTZControlLock(30, false);
  EXPECT_FALSE(ptz.IsLocked());
  // Silent again, so the fourth and fifth lines come from the two unit calls on motor 30. The call
  // for 99 finds no motor and adds none.
  ptz.SetControlLock(true, true);
  unit.SetPTZControlLock(30, true);
  EXPECT_TRUE(ptz.IsLockOwner());
  unit.SetPTZControlLock(99, true);  // no such motor
  EXPECT_EQ(heard.lines.size(), 5u);
  EXPECT_EQ(heard.lines[3], "lock 3/30 0");
  EXPECT_EQ(heard.lines[4], "lock 3/30 1");
}

TEST_F(DeviceUnitTest, OnlyTheFirstEntryOfADeviceCountsAndStrangersAreIgnored) {
  SDeviceStatusInfo unitStatus = Entry(1, {{"record", "0"}, {"trigger", "3400"}});  // the unit's own: ignored
  unitStatus.childDeviceList.push_back(Entry(77, {{"record", "0"}, {"trigger", "3400"}, {"lock", "3804"}}));
  // Camera 10 appears twice. The first entry's "1" stops the recording; had the second counted
  // too, its "0" and type 1 would have left the camera recording and manual.
  unitStatus.childDeviceList.push_back(Entry(10, {{"record", "1"}}));
  unitStatus.childDeviceList.push_back(Entry(10, {{"record", "0"}, {"recordingType", "1"}}));
  unitStatus.childDeviceList.push_back(Entry(20, {{"trigger", "3502"}}));
  unitStatus.childDeviceList.push_back(Entry(20, {{"trigger", "3400"}}));
  // Set beforehand so that the false expected below comes from the status and not from the initial
  // state.
  camera.SetRecording(true);
  unit.UpdateDeviceStatus(unitStatus);
  EXPECT_FALSE(camera.IsRecording());
  EXPECT_FALSE(camera.IsManualRecording());
  EXPECT_FALSE(input.GetState());
  EXPECT_FALSE(relay.GetState());
  EXPECT_FALSE(ptz.IsLocked());
  // Motors first, then digital I/O, then cameras.
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"io 3/20 0", "record 3/10 0"}));
}

TEST_F(DeviceUnitTest, SignalsLeaveTheChildLockSoReceiversMayCallBack) {
  // Each receiver asks the unit again from inside the signal, on the
  // emitting thread: while the child lock were held this would never return.
  std::vector<int> seen;
  QObject::connect(&unit, &CDeviceUnitAgent::StartRecording,
                   [&](qulonglong, qulonglong, bool) { seen.push_back(unit.GetCameraAgents().size()); });
  QObject::connect(&unit, &CDeviceUnitAgent::IOStateUpdated,
                   [&](qulonglong, qulonglong, bool) { seen.push_back(unit.GetDIOAgents().size()); });
  // The motor's signal comes first, sees one motor and empties the unit. The later I/O and camera
  // receivers therefore count 0 children, which gives 1, 0, 0.
  QObject::connect(&unit, &CDeviceUnitAgent::UpdatePTZControlLock, [&](qulonglong, qulonglong, bool, QString) {
    seen.push_back(unit.HasPTZMotor() ? 1 : 0);
    unit.ClearChildAgents();  // even a receiver that changes the unit
  });
  SDeviceStatusInfo unitStatus = Entry(1, {});
  unitStatus.childDeviceList.push_back(Entry(10, {{"record", "0"}}));
  unitStatus.childDeviceList.push_back(Entry(21, {{"trigger", "3502"}}));
  unitStatus.childDeviceList.push_back(Entry(30, {{"lock", "3804"}}));
  unit.UpdateDeviceStatus(unitStatus);
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 0}));  // lock first: it emptied the unit
  // The relay and the camera were already dropped from the unit when their signals fired, yet
  // their new states were applied.
  EXPECT_TRUE(relay.GetState());
  EXPECT_TRUE(camera.IsRecording());
  // The receiver removed the motor, so it has to be put back before the unit can find id 30. The
  // unlock then fires the signal once more, for a fourth entry.
  ASSERT_TRUE(unit.AddPTZAgent(&ptz));
  unit.SetPTZControlLock(30, false);
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(DeviceUnitTest, ChildMapsReplaceByIdAndListInAscendingOrder) {
  EXPECT_FALSE(unit.AddCameraAgent(nullptr));
  EXPECT_FALSE(unit.AddDIOAgent(nullptr));
  EXPECT_FALSE(unit.AddPTZAgent(nullptr));
  EXPECT_FALSE(unit.AddMetadataAgent(nullptr));

  // Shares id 10 with the fixture's camera and takes its place, while id 5 is new. That leaves two
  // cameras, 5 ahead of 10, although 5 was added last.
  CCameraAgent again(&unit, &queue);
  again.SetDeviceId(10);
  CCameraAgent lower(&unit, &queue);
  lower.SetDeviceId(5);
  ASSERT_TRUE(unit.AddCameraAgent(&again));
  ASSERT_TRUE(unit.AddCameraAgent(&lower));
  const QList<ICameraAgent *> cameras = unit.GetCameraAgents();
  ASSERT_EQ(cameras.size(), 2);
  EXPECT_EQ(cameras[0], static_cast<ICameraAgent *>(&lower));
  EXPECT_EQ(cameras[1], static_cast<ICameraAgent *>(&again));

  const QList<IDIOAgent *> dios = unit.GetDIOAgents();
  ASSERT_EQ(dios.size(), 2);
  EXPECT_TRUE(dios[0]->IsInput());
  EXPECT_FALSE(dios[1]->IsInput());

  EXPECT_TRUE(unit.HasPTZMotor());
  // The unit does not own its children: clearing only forgets the pointers, and the agents live on
  // in the fixture or on this stack.
  unit.ClearChildAgents();
  EXPECT_FALSE(unit.HasPTZMotor());
  EXPECT_TRUE(unit.GetCameraAgents().isEmpty());
  EXPECT_TRUE(unit.GetDIOAgents().isEmpty());
  EXPECT_TRUE(unit.GetPTZAgents().isEmpty());
  EXPECT_TRUE(unit.GetMetadataAgents().isEmpty());
  EXPECT_EQ(unit.GetUnitValue(), 1);
  EXPECT_EQ(unit.GetUnitExtraValue(), 0);
}

TEST(DeviceUnit, UnitKindIsZeroOnlyForVideoDevices) {
  const struct {
    int32_t entryKind;
    int32_t unitKind;
  } rows[] = {{kEntryVideoDevice, 0}, {kEntryIODevice, 1}, {kEntryMetadataSourceDevice, 1}};
  for (const auto &row : rows) {
    // A new unit for each row, so the default kind 0 is seen before the mapped kind is set.
    CDeviceUnitAgent unit;
    EXPECT_EQ(unit.GetUnitKind(), 0);
    unit.SetUnitKind(CDeviceUnitAgent::UnitKindOfEntry(row.entryKind));
    EXPECT_EQ(unit.GetUnitKind(), row.unitKind) << row.entryKind;
  }
  CDeviceUnitAgent unit;
  unit.SetPluginId("plugin-7");
  unit.SetPluginInfo("Plate reader");
  EXPECT_EQ(unit.GetPluginId(), QByteArray("plugin-7"));
  EXPECT_EQ(unit.GetPluginInfo(), QByteArray("Plate reader"));
}

TEST_F(DeviceUnitTest, AddressMovesToEveryChild) {
  // Never gets an address of its own, so the server 3 it reports below can only have come through
  // the unit.
  CMetadataAgent node;
  node.SetDeviceId(40);
  ASSERT_TRUE(unit.AddMetadataAgent(&node));
  ASSERT_EQ(unit.GetMetadataAgents().size(), 1);

  // A failover: the unit's devices are served by server 8 from now on.
  unit.SetBasicInfo("127.0.0.2", 8081, kUnitServer, 8);
  for (CDeviceAgent *agent : std::initializer_list<CDeviceAgent *>{&unit, &camera, &input, &relay, &ptz, &node}) {
    EXPECT_EQ(agent->GetHost(), QStringLiteral("127.0.0.2")) << agent->GetDeviceId();
    EXPECT_EQ(agent->GetPort(), 8081) << agent->GetDeviceId();
    EXPECT_EQ(agent->GetServerId(), kUnitServer) << agent->GetDeviceId();
    EXPECT_EQ(agent->GetTargetServerId(), 8u) << agent->GetDeviceId();
  }
}

// The recording server's worker applies statuses while the device manager's
// thread rebuilds the unit's children and reads their state.
TEST_F(DeviceUnitTest, StatusFromAWorkerWhileChildrenAreRebuilt) {
  // Atomic because the receiver runs on the worker during the race and on the main thread after
  // the join.
  std::atomic<int> announced{0};
  QObject::connect(&unit, &CDeviceUnitAgent::IOStateUpdated, [&](qulonglong, qulonglong, bool) { ++announced; });
  SDeviceStatusInfo unitStatus = Entry(1, {});
  unitStatus.childDeviceList.push_back(Entry(10, {{"record", "0"}, {"Immervision-Setting", "4"}}));
  unitStatus.childDeviceList.push_back(Entry(20, {{"trigger", "3400"}}));
  unitStatus.childDeviceList.push_back(Entry(30, {{"lock", "3804"}}));
  constexpr int kRounds = 300;
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) unit.UpdateDeviceStatus(unitStatus);
  });
  int observed = 0;
  for (int i = 0; i < kRounds; ++i) {
    // Between this call and the Add calls a status may find some or none of the children, so the
    // number of announcements varies from run to run.
    unit.ClearChildAgents();
    unit.AddCameraAgent(&camera);
    unit.AddDIOAgent(&input);
    unit.AddPTZAgent(&ptz);
    for (IDIOAgent *dio : unit.GetDIOAgents()) observed += dio->GetState() ? 1 : 0;
    // Reads the agents directly, not through the unit, so their own fields are read while the
    // worker writes them.
    observed += camera.IsRecording() + ptz.IsLocked() + (camera.GetImmervisionSetting() == 4);
  }
  worker.join();
  // One delivery after the join, with the three children in place, makes the final states and the
  // count of at least one certain whatever the race did.
  unit.UpdateDeviceStatus(unitStatus);
  EXPECT_TRUE(input.GetState());
  EXPECT_TRUE(camera.IsRecording());
  EXPECT_TRUE(ptz.IsLocked());
  EXPECT_GE(announced.load(), 1);
  (void)observed;  // read for the race detector, whatever the interleaving
}

}  // namespace
