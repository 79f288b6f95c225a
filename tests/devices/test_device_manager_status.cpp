// Device manager: server connection status, confirmed addresses, failover
// moves and back, alarms, device events, device status, camera associations
// and metadata sources.
#include <gtest/gtest.h>

#include <algorithm>

#include "ManagerEntries.h"
#include "ManagerSignals.h"
#include "TestServerAgents.h"
#include "engine/agents/CMetadataServerAgent.h"
#include "engine/devices/manager/CDeviceManager.h"

namespace {

using namespace ManagerEntries;

// The announcement lines the tests compare with carry these ids as plain numbers: "connection 11"
// is kStatusServer and "failover 13" is kFailover. Changing an id here means changing those
// strings too.
constexpr uint64_t kManagement = 1;
constexpr uint64_t kStatusServer = 11;  // a recording server (serve mode 1)
constexpr uint64_t kFailover = 13;      // a failover server (serve mode 2)
constexpr uint64_t kStatusMetadata = 12;
// Announcements name a device as server/device, so "io 11/103 1" is kInput on kStatusServer
// switched on. kNode is the exception in this row: it is filed under the metadata server, as
// 12/301.
constexpr uint64_t kUnit = 100, kPtz = 101, kStatusCamera = 102, kInput = 103, kSecondCamera = 104, kNode = 301;
const char kStatusManagementHost[] = "127.0.0.1";
constexpr int kStatusManagementPort = 19999;

// The calls the agent made under the request code, once its worker ran
// what it was asked and what the answers asked in turn.
std::vector<SAgentCall> RequestsOf(TestRecordingAgent *agent, int code) {
  // The waits are joined with &&, so a failed first wait skips the second. The expectation then
  // marks the test failed but does not leave the helper, and the calls recorded so far are still
  // returned.
  EXPECT_TRUE(agent->WaitIdle() && agent->WaitIdle());
  return agent->Calls(code);
}

// The server answers a device-status request with `statuses`.
void DeliverDeviceStatus(TestRecordingAgent *agent, const std::vector<SDeviceStatusInfo> &statuses,
                         uint32_t storageStatus) {
  // The answer must be in place before the request, because the agent's worker may serve the
  // request as soon as it is queued. Both waits then let the manager's follow-up requests finish
  // before the caller counts them.
  agent->SetDeviceStatuses(statuses, storageStatus);
  agent->RequestDeviceStatus({});
  EXPECT_TRUE(agent->WaitIdle() && agent->WaitIdle());
}

// Builds one node of the status tree. Children come before values, so a leaf with values passes an
// empty list first, as in Status(kInput, {}, {{"trigger", "3400"}}).
SDeviceStatusInfo Status(uint64_t id, std::vector<SDeviceStatusInfo> children = {},
                         std::map<std::string, std::string> values = {}) {
  SDeviceStatusInfo status;
  status.id = id;
  status.statusList = std::move(values);
  status.childDeviceList = std::move(children);
  return status;
}

// Builds a small site in a real manager: one management server, a recording server with one unit,
// an empty failover server and a metadata server with one node. The tests drive the manager
// directly and check two things: the lines recorded by `announced` and the requests recorded by
// the two recording agents. The agent pointers are borrowed from the manager; the fixture never
// deletes them.
class DeviceManagerStatus : public ::testing::Test {
 protected:
  void SetUp() override { Build(kSiteGenerationSecond); }

  // Can run again inside a test to start over with another generation. Servers are listed before
  // their devices, since a device list is addressed to a server by id, and the agent pointers are
  // looked up last so that they belong to the new site.
  void Build(uint32_t generation) {
    manager.Reset();
    manager.CreateManagementServerAgent(generation);
    management = manager.GetManagementServerAgent();
    management->SetServerInfo(kStatusManagementHost, kStatusManagementPort, kManagement, kManagement);
    dynamic_cast<CDeviceAgent *>(management)->SetAccount("admin", "admin");
    SServerEntry failover = Server(kEntryRecordingServer, kFailover, "failover", {Face("127.0.0.13", 83)});
    failover.serveMode = kServeModeFailover;
    manager.UpdateServerList({Server(kEntryManagementServer, kManagement, "manage"),
                              Server(kEntryRecordingServer, kStatusServer, "server", {Face("127.0.0.11", 81)}),
                              failover,
                              Server(kEntryMetadataServer, kStatusMetadata, "meta", {Face("127.0.0.12", 82)})});
    SDeviceEntry ptz = Child(kEntryPTZMotor, kPtz);
    // Zero names no particular camera, which makes the motor count for both cameras of the unit. A
    // real camera id here would break the expectations on associated motors.
    ptz.cameraId = 0;
    manager.UpdateDeviceList(kStatusServer,
                             {Unit(kUnit, {ptz, Child(kEntryCamera, kStatusCamera), Child(kEntryDigitalInput, kInput),
                                           Child(kEntryCamera, kSecondCamera)})});
    // The key "plug" has to match the pluginId given to the metadata source below.
    dynamic_cast<CMetadataServerAgent *>(manager.FindMetadataServerAgentById(kStatusMetadata))
        ->SetPluginTable({{"plug", "text"}});
    SDeviceEntry source = Unit(300, {Child(kEntryMetadataSourceDevice, kNode)}, kEntryMetadataSourceDevice);
    source.pluginId = "plug";
    source.isMetadataSource = true;
    manager.UpdateDeviceList(kStatusMetadata, {source});
    // The lookups return interfaces, while the tests need the recording test agents behind them.
    // If a cast failed, the ClearCalls below would dereference null, so a wrong agent type shows
    // up during setup.
    server = dynamic_cast<TestRecordingAgent *>(manager.FindRecordingServerAgentById(kStatusServer));
    failoverServer = dynamic_cast<TestRecordingAgent *>(manager.FindRecordingServerAgentById(kFailover));
    // Drops whatever requests building the site caused, so that the counts in the tests start from
    // zero.
    server->ClearCalls();
    failoverServer->ClearCalls();
  }

  // Both recording servers connected (their workers drop device requests
  // while disconnected), with nothing of the connection left to see.
  void Connect() {
    // A new connection makes the manager ask for device statuses. The wait has to come before
    // ClearCalls, or a late request would be recorded after the clearing and spoil a later count.
    for (TestRecordingAgent *agent : {server, failoverServer}) {
      manager.OnChangeServerConnection(agent->GetServerId(), IServerAgent::ConnectStatus_Connected);
      EXPECT_TRUE(agent->WaitIdle());
      agent->ClearCalls();
    }
    // Taken after the loop, once both workers have been waited for, so that the connection lines
    // and the answers to the status requests go together.
    announced.Take();
  }

  // Looks under kStatusServer even during a failover, because a moved unit stays filed under its
  // own server.
  IDeviceUnitAgent *TheUnit() { return manager.FindDeviceUnitAgent(kStatusServer, kUnit); }
  // Gives null for an id that is not a camera. The callers use the result unchecked, so they must
  // pass camera ids.
  CCameraAgent *Camera(uint64_t id) { return dynamic_cast<CCameraAgent *>(manager.FindDeviceAgent(kStatusServer, id)); }
  IPTZAgent *Ptz() { return dynamic_cast<IPTZAgent *>(manager.FindDeviceAgent(kStatusServer, kPtz)); }

  // The failover server stands in for the server.
  void FailOver() {
    // Each server's status names the other as its partner: 11 points to 13 and 13 to 11. Both are
    // set before the move, which gives the announcements "failover-status 11", "failover-status
    // 13" and "failover 13", in that order.
    server->SetFailoverStatus(1, kFailover);
    failoverServer->SetFailoverStatus(1, kStatusServer);
    manager.MoveDevicesToServer(kStatusServer, kFailover);
  }

  CDeviceManager manager;
  // Holds on to the manager, so it must be declared after it: members are constructed in this
  // order and destroyed in reverse.
  ManagerSignals announced{manager};
  IManagementServerAgent *management = nullptr;
  TestRecordingAgent *server = nullptr;
  TestRecordingAgent *failoverServer = nullptr;
};

TEST_F(DeviceManagerStatus, AFirstGenerationManagementStatusAlsoReachesTheRecordingServerAtItsAddress) {
  for (uint32_t generation : {kSiteGenerationFirst, kSiteGenerationSecond}) {
    Build(generation);
    // A list with one server adds to the site and does not replace it; the management server is
    // still found afterwards. Server 21 gets exactly the management server's host and port, which
    // is the link this test is about.
    manager.UpdateServerList(
        {Server(kEntryRecordingServer, 21, "beside", {Face(kStatusManagementHost, kStatusManagementPort)})});
    // Just the management server's id is reported. In the first generation server 21 becomes
    // connected through the shared address; in the second it stays disconnected.
    manager.OnChangeServerConnection(kManagement, IServerAgent::ConnectStatus_Connected);
    EXPECT_EQ(management->GetConnectStatus(), IServerAgent::ConnectStatus_Connected);
    EXPECT_EQ(manager.FindRecordingServerAgentById(21)->GetConnectStatus(),
              generation == kSiteGenerationFirst ? IServerAgent::ConnectStatus_Connected
                                                 : IServerAgent::ConnectStatus_Disconnected)
        << "generation " << generation;
  }
}

TEST_F(DeviceManagerStatus, AConnectedRecordingServerIsAskedForAllItsDeviceStatuses) {
  manager.OnChangeServerConnection(kStatusServer, IServerAgent::ConnectStatus_Connected);
  std::vector<SAgentCall> requests = RequestsOf(server, kRequestDeviceStatus);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].ids.empty());
  // None of these three calls may cause another status request: a disconnection, a connected
  // metadata server and an unknown id. The count below therefore stays at 1, and id 4242 adds no
  // announcement either, leaving three connection lines.
  manager.OnChangeServerConnection(kStatusServer, IServerAgent::ConnectStatus_Disconnected);
  manager.OnChangeServerConnection(kStatusMetadata, IServerAgent::ConnectStatus_Connected);
  manager.OnChangeServerConnection(4242, IServerAgent::ConnectStatus_Connected);
  EXPECT_EQ(RequestsOf(server, kRequestDeviceStatus).size(), 1u);
  // The request's answer, too, reaches the model. It comes from the agent's
  // worker, so it may overtake the announcement of the connection that asked
  // for it: only the connections' own order is fixed.
  std::vector<std::string> lines = announced.Lines();
  const auto storage = std::find(lines.begin(), lines.end(), "storage 11 0");
  // Must stop the test here, since erasing the end iterator is undefined.
  ASSERT_NE(storage, lines.end());
  lines.erase(storage);
  EXPECT_EQ(lines, (std::vector<std::string>{"connection 11", "connection 11", "connection 12"}));
}

TEST_F(DeviceManagerStatus, AConfirmedAddressNamesOnlyANamelessServer) {
  manager.UpdateServerList({Server(kEntryRecordingServer, 22, "", {Face("127.0.0.22", 1)})});
  // Server 22 has an empty name and takes the address as its name. Server 11 gets a new host and
  // port below but keeps the name "server".
  manager.SetConfirmedIP("127.0.0.23", 2323, 22);
  manager.SetConfirmedIP("127.0.0.24", 2424, kStatusServer);
  IRecordingServerAgent *nameless = manager.FindRecordingServerAgentById(22);
  EXPECT_EQ(nameless->GetName(), "127.0.0.23");
  EXPECT_EQ(nameless->GetHost(), "127.0.0.23");
  EXPECT_EQ(nameless->GetPort(), 2323);
  EXPECT_EQ(server->GetName(), "server");
  EXPECT_EQ(server->GetHost(), "127.0.0.24");
  // The new address is passed down to the unit and its cameras, not just stored on the server's
  // agent.
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.24");
  EXPECT_EQ(Camera(kStatusCamera)->GetPort(), 2424);
  manager.SetConfirmedIP("127.0.0.25", 1, 4242);  // unknown: nothing
}

TEST_F(DeviceManagerStatus, FailoverMovesTheDevicesAndTheirRequestsToTheOtherServerAndBack) {
  Connect();
  FailOver();
  EXPECT_EQ(announced.Lines(), (std::vector<std::string>{"failover-status 11", "failover-status 13", "failover 13"}));
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.13");
  EXPECT_EQ(Camera(kStatusCamera)->GetPort(), 83);
  // A moved camera carries two server ids: its own, 11, under which it is found and announced, and
  // the target, 13, to which its requests go.
  EXPECT_EQ(Camera(kStatusCamera)->GetServerId(), kStatusServer);
  EXPECT_EQ(Camera(kStatusCamera)->GetTargetServerId(), kFailover);
  Ptz()->GoHome(kPtz, 0, kStatusCamera, 1);
  EXPECT_EQ(RequestsOf(failoverServer, kRequestPtzHome).size(), 1u);
  EXPECT_TRUE(RequestsOf(server, kRequestPtzHome).empty());

  // The failover server's statuses are filed under the failed server's units.
  DeliverDeviceStatus(failoverServer, {Status(kUnit, {Status(kInput, {}, {{"trigger", "3400"}})})}, 5);
  EXPECT_TRUE(dynamic_cast<IDIOAgent *>(manager.FindDeviceAgent(kStatusServer, kInput))->GetState());
  EXPECT_EQ(announced.Count("io 11/103 1"), 1u);
  EXPECT_EQ(announced.Count("storage 13 5"), 1u);

  // The server is back.
  announced.Take();
  // Naming the server as its own target ends the move and restores the address 127.0.0.11.
  manager.MoveDevicesToServer(kStatusServer, kStatusServer);
  EXPECT_EQ(announced.Lines(), std::vector<std::string>{"failover 11"});
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.11");
  EXPECT_EQ(Camera(kStatusCamera)->GetTargetServerId(), kStatusServer);
  Ptz()->GoHome(kPtz, 0, kStatusCamera, 1);
  EXPECT_EQ(RequestsOf(server, kRequestPtzHome).size(), 1u);
  // Calls add up because nothing clears them here, so this 1 is the request made during the
  // failover; the second GoHome added none.
  EXPECT_EQ(RequestsOf(failoverServer, kRequestPtzHome).size(), 1u);
}

TEST_F(DeviceManagerStatus, AMoveTowardsAServerWithoutRecordingAgentDoesNothing) {
  // Server 12 exists but is no recording server, and 4242 does not exist at all. Both must leave
  // the units where they are, without an announcement.
  manager.MoveDevicesToServer(kStatusServer, kStatusMetadata);
  manager.MoveDevicesToServer(kStatusServer, 4242);
  EXPECT_TRUE(announced.Lines().empty());
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.11");
}

TEST_F(DeviceManagerStatus, TheFailoverServerIsFoundForTheServerItStandsIn) {
  server->SetFailoverStatus(1, kFailover);
  failoverServer->SetFailoverStatus(1, kStatusServer);
  announced.Take();
  manager.MoveDevicesOfFailoverTarget(kFailover);  // nobody stands in for the failover server
  EXPECT_TRUE(announced.Lines().empty());
  manager.MoveDevicesOfFailoverTarget(kStatusServer);
  EXPECT_EQ(announced.Lines(), std::vector<std::string>{"failover 13"});
  EXPECT_EQ(TheUnit()->GetPort(), 83);
}

TEST_F(DeviceManagerStatus, ConfirmingTheFailoverServersAddressMovesTheUnitsItServes) {
  FailOver();
  // The unit is filed under 11 but served by 13, so a new address for 13 has to reach it through
  // the target id. Neither of the camera's two server ids may change on the way.
  manager.SetConfirmedIP("127.0.0.31", 3131, kFailover);
  EXPECT_EQ(failoverServer->GetHost(), "127.0.0.31");
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.31");
  EXPECT_EQ(TheUnit()->GetPort(), 3131);
  EXPECT_EQ(Camera(kStatusCamera)->GetServerId(), kStatusServer);
  EXPECT_EQ(Camera(kStatusCamera)->GetTargetServerId(), kFailover);
}

TEST_F(DeviceManagerStatus, RemovingTheFailoverServerGivesTheServerItsDevicesBack) {
  Connect();
  FailOver();
  announced.Take();
  // Removal must undo the failover on the remaining server as well: its status returns to 0, its
  // target to itself, and its devices get their old address before any further request is sent.
  manager.RemoveServer(kFailover);
  EXPECT_EQ(announced.Lines(), (std::vector<std::string>{"failover-status 13", "failover-status 11", "failover 11"}));
  EXPECT_EQ(server->GetFailoverStatus(), 0);
  EXPECT_EQ(server->GetTargetServerId(), kStatusServer);
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.11");
  Ptz()->GoHome(kPtz, 0, kStatusCamera, 1);
  EXPECT_EQ(RequestsOf(server, kRequestPtzHome).size(), 1u);
  // Removing and purging are separate steps, so the motor is driven once between them and once
  // after. The count on server 11 goes from 1 to 2, which shows that requests still arrive after
  // the purge.
  manager.PurgeRemovedAgents();
  Ptz()->GoHome(kPtz, 0, kStatusCamera, 1);  // the server's own queue, still there
  EXPECT_EQ(RequestsOf(server, kRequestPtzHome).size(), 2u);
}

TEST_F(DeviceManagerStatus, AnInputsAlarmRaisesItsCamerasAlarmOnceAndItsEndClearsThem) {
  // The lists after the camera id go by position: inputs come first, microphones third, motors
  // fifth and metadata nodes last.
  manager.UpdateCameraAssociations({{kStatusServer, {{kStatusCamera, {{kStatusServer, kInput}}, {}, {}, {}, {}, {}}}}});
  manager.UpdateAlarmState(kStatusServer, kInput, 1, true);
  // Take hands over the recorded lines and leaves the recorder empty for the next step. They are
  // sorted because the test does not fix whether the input or its camera is announced first.
  std::vector<std::string> raised = announced.Take();
  std::sort(raised.begin(), raised.end());
  EXPECT_EQ(raised, (std::vector<std::string>{"alarm 11/102 1", "alarm 11/103 1"}));
  EXPECT_TRUE(Camera(kStatusCamera)->IsInAlarm());
  EXPECT_FALSE(Camera(kSecondCamera)->IsInAlarm());

  manager.UpdateAlarmState(kStatusServer, kInput, 2, true);  // another event type: no flip
  EXPECT_TRUE(announced.Lines().empty());
  // Alarms are tracked by event type. With types 1 and 2 raised, ending 1 still leaves 2, so the
  // state flips back only when 2 ends as well.
  manager.UpdateAlarmState(kStatusServer, kInput, 1, false);
  EXPECT_TRUE(announced.Lines().empty());  // type 2 still raised
  manager.UpdateAlarmState(kStatusServer, kInput, 2, false);
  std::vector<std::string> cleared = announced.Take();
  std::sort(cleared.begin(), cleared.end());
  EXPECT_EQ(cleared, (std::vector<std::string>{"alarm 11/102 0", "alarm 11/103 0"}));
}

TEST_F(DeviceManagerStatus, AMetadataNodeAssociatedWithACameraRaisesOnlyItsOwnAlarm) {
  manager.UpdateCameraAssociations(
      {{kStatusServer, {{kStatusCamera, {}, {}, {}, {}, {}, {{kStatusMetadata, kNode}}}}}});
  // Makes sure that the association exists; without it, the camera staying out of alarm below
  // would prove nothing.
  ASSERT_EQ(Camera(kStatusCamera)->GetAssociatedMetadataNodes().size(), 1);
  manager.UpdateAlarmState(kStatusMetadata, kNode, 1, true);
  EXPECT_EQ(announced.Lines(), std::vector<std::string>{"alarm 12/301 1"});
  EXPECT_FALSE(Camera(kStatusCamera)->IsInAlarm());
}

TEST_F(DeviceManagerStatus, AssociationsComeFromTheListAndPtzMotorsFromTheirUnit) {
  // Mixes entries that should count with ones that should not: 555 is a motor given by the list,
  // and 999 is a metadata node that has no agent.
  manager.UpdateCameraAssociations({{kStatusServer,
                                     {{kStatusCamera,
                                       {{kStatusServer, kInput}},
                                       {},
                                       {{kStatusServer, 900}},
                                       {},
                                       {{kStatusServer, 555}},
                                       {{kStatusMetadata, kNode}, {kStatusMetadata, 999}}}}}});
  CCameraAgent *camera = Camera(kStatusCamera);
  EXPECT_EQ(camera->GetAssociatedDigitalInputs(), (DeviceKeyList{{kStatusServer, kInput}}));
  // The motor with camera id 0 belongs to every camera of its unit; the
  // association list's motors are not read.
  EXPECT_EQ(camera->GetAssociatedPTZMotors(), (DeviceKeyList{{kStatusServer, kPtz}}));
  EXPECT_EQ(Camera(kSecondCamera)->GetAssociatedPTZMotors(), (DeviceKeyList{{kStatusServer, kPtz}}));
  // Only metadata nodes that have an agent.
  EXPECT_EQ(camera->GetAssociatedMetadataNodes(), (DeviceKeyList{{kStatusMetadata, kNode}}));
  EXPECT_TRUE(camera->IsAssociated(kStatusServer, 900));  // a microphone

  // Cameras associated with a device; motors do not count.
  EXPECT_EQ(manager.GetAssociatedCameras(kStatusServer, kInput),
            (QList<QPair<qulonglong, qulonglong> >{{kStatusServer, kStatusCamera}}));
  EXPECT_TRUE(manager.GetAssociatedCameras(kStatusServer, kPtz).isEmpty());
  EXPECT_EQ(manager.FindAssociatedCameraAgent(kStatusMetadata, kNode), static_cast<ICameraAgent *>(camera));
  EXPECT_EQ(manager.FindAssociatedCameraAgent(kStatusServer, kPtz), nullptr);

  // A new list replaces the old associations.
  manager.UpdateCameraAssociations({});
  EXPECT_TRUE(camera->GetAssociatedDigitalInputs().isEmpty());
  EXPECT_EQ(camera->GetAssociatedPTZMotors().size(), 1);
}

TEST_F(DeviceManagerStatus, DeviceEventsUpdateTheirAgentAndAreAnnounced) {
  // Needed for the refresh requests further down, which a disconnected server's worker would drop.
  Connect();
  manager.NotifyStartRecording(kStatusServer, kStatusCamera, true);
  manager.NotifyStartManualRecording(kStatusServer, kStatusCamera, true);
  manager.NotifyIOState(kStatusServer, kInput, true);
  manager.NotifyStartRecording(kStatusServer, kInput, true);  // not a camera: nothing
  manager.NotifyIOState(kStatusServer, kStatusCamera, true);  // not an input: nothing
  manager.NotifyPTZControlLock(kStatusServer, kPtz, true);
  manager.NotifyDeviceUpdated(kStatusCamera);
  EXPECT_EQ(announced.Lines(), (std::vector<std::string>{"record 11/102 1", "manual 11/102 1", "io 11/103 1",
                                                         "lock 11/101 1", "updated 102"}));
  EXPECT_TRUE(Camera(kStatusCamera)->IsRecording());
  EXPECT_TRUE(Camera(kStatusCamera)->IsManualRecording());

  manager.RefreshPatrolStatus(kStatusServer, kPtz);
  manager.RefreshPatrolSettings(kStatusServer, kPtz);
  manager.RefreshPTZSpeedParameter(kStatusServer, kPtz);
  // A camera has no patrol to refresh, so this call must not raise the patrol-status count above
  // 1.
  manager.RefreshPatrolStatus(kStatusServer, kStatusCamera);
  EXPECT_EQ(RequestsOf(server, kRequestPatrolStatus).size(), 1u);
  EXPECT_EQ(RequestsOf(server, kRequestPatrolSettings).size(), 1u);
  ASSERT_EQ(RequestsOf(server, kRequestPtzSpeedParameter).size(), 1u);
  EXPECT_EQ(RequestsOf(server, kRequestPtzSpeedParameter)[0].ids, (std::vector<qulonglong>{kPtz, 0}));

  // A motor whose unit is gone: the lock changes nothing.
  announced.Take();
  // Kept for comparison and never dereferenced: the check below shows that the motor listed again
  // has a new agent.
  IDeviceAgent *ptz = manager.FindDeviceAgent(kStatusServer, kPtz);
  manager.RemoveDevice(kStatusServer, kUnit);
  manager.UpdateDeviceList(kStatusServer, {Unit(kUnit + 1, {Child(kEntryPTZMotor, kPtz)})});
  ASSERT_NE(manager.FindDeviceAgent(kStatusServer, kPtz), ptz);
  // Points the new motor at unit 100, which has just been removed, so that looking up its unit
  // finds nothing.
  dynamic_cast<CPTZAgent *>(manager.FindDeviceAgent(kStatusServer, kPtz))->SetParentDeviceId(kUnit);
  manager.NotifyPTZControlLock(kStatusServer, kPtz, true);
  EXPECT_TRUE(announced.Lines().empty());
}

TEST_F(DeviceManagerStatus, ServerRequestAnswersAreRelayed) {
  // The signals are emitted on the agent by hand, without any request, so this checks just the
  // connections from agent to manager and on to the listeners.
  emit server->GetPatrolStatusFinished(1000, kStatusServer, kPtz, SPatrolStatus());
  emit server->FailoverStatusChanged(kStatusServer);
  CalibrateParameterList calibration;
  calibration.defaultCalibrate = "default";
  emit server->RoFisheyeCalibrationUpdated(kStatusServer, kStatusCamera, calibration);
  emit server->RoFisheyeCalibrationUpdated(kStatusServer, kInput, calibration);  // not a camera
  EXPECT_EQ(announced.Lines(),
            (std::vector<std::string>{"patrol-status 1000 11/101", "failover-status 11", "fisheye 11/102"}));
  // Only the default calibration was filled in, so that is what a lookup with 0, 0 returns.
  EXPECT_EQ(Camera(kStatusCamera)->GetFisheyeCalibration(0, 0), "default");
}

TEST_F(DeviceManagerStatus, DeviceStatusReachesTheUnitsAndFisheyeCamerasAskForTheirCalibration) {
  const SDeviceStatusInfo status =
      Status(kUnit, {Status(kStatusCamera, {}, {{"record", "2"}, {"immervisionSDKId", "2"}}),
                     Status(kInput, {}, {{"trigger", "3400"}})});
  // The calibration is asked for again with each status report, not just the first time: one
  // request after round 1, two after round 2.
  for (int round = 1; round <= 2; ++round) {
    // The unknown unit 999 stands before the real one to show that it is passed over without
    // ending the processing of the list.
    DeliverDeviceStatus(server, {Status(999), status}, 3);
    std::vector<SAgentCall> requests = RequestsOf(server, kRequestFisheyeCalibration);
    ASSERT_EQ(requests.size(), static_cast<size_t>(round));
    EXPECT_EQ(requests.back().ids, std::vector<qulonglong>{kStatusCamera});
  }
  EXPECT_TRUE(Camera(kStatusCamera)->IsRecording());
  EXPECT_EQ(announced.Count("storage 11 3"), 2u);
  EXPECT_EQ(announced.Count("io 11/103 1"), 2u);

  // A removed server's agent no longer reaches the model.
  announced.Take();
  manager.RemoveServer(kStatusServer);
  // Calls the static callback directly, as a late answer would. With the server gone, or with no
  // manager given, it must return without announcing anything.
  CDeviceManager::OnDeviceStatus(kStatusServer, {status}, 1, &manager);
  CDeviceManager::OnDeviceStatus(kStatusServer, {status}, 1, nullptr);
  EXPECT_TRUE(announced.Lines().empty());
}

TEST_F(DeviceManagerStatus, MetadataSourceSettingsAndTagsReachTheirNodes) {
  SMetadataSourceParameter parameter;
  parameter.font = "Sans";
  parameter.fontSize = 12;
  parameter.displayTimeout = 30;
  // The zone values are sums of powers of two, so they are exact as float and the comparisons with
  // double literals below hold. A value such as 0.1f would fail them.
  parameter.zoneTop = 0.25f;
  parameter.zoneLeft = 0.5f;
  parameter.zoneWidth = 0.125f;
  parameter.zoneHeight = 0.75f;
  manager.UpdateMetadataSourceParameters(
      {{{kStatusMetadata, kNode}, parameter}, {{kStatusServer, kStatusCamera}, parameter}});
  auto *node = dynamic_cast<CMetadataAgent *>(manager.FindDeviceAgent(kStatusMetadata, kNode));
  ASSERT_NE(node, nullptr);
  SMetadataDisplaySettings shown = node->GetDisplaySettings();
  EXPECT_EQ(shown.font, "Sans");
  EXPECT_EQ(shown.fontSize, 12u);
  EXPECT_EQ(shown.displayTimeout, 30u);
  EXPECT_EQ(shown.zoneLeft, 0.5);
  EXPECT_EQ(shown.zoneTop, 0.25);
  EXPECT_EQ(shown.zoneWidth, 0.125);
  EXPECT_EQ(shown.zoneHeight, 0.75);

  // Each pair is a tag and the device it belongs to. "red" is given twice but kept once, and "x"
  // belongs to a camera, so it does not reach the node.
  manager.UpdateMetadataSourceTags(kStatusMetadata,
                                   {{"red", kNode}, {"car", kNode}, {"red", kNode}, {"x", kStatusCamera}});
  EXPECT_EQ(node->GetTags(), (std::set<QByteArray>{"car", "red"}));
}

}  // namespace
