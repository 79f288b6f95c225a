// Device manager: server connection status, confirmed addresses, failover
// moves and back, alarms, device events, device status, camera associations
// and metadata sources.
#include <gtest/gtest.h>

#include <algorithm>

#include "ManagerEntries.h"
#include "ManagerSignals.h"
#include "engine/devices/manager/CDeviceManager.h"

namespace {

using namespace ManagerEntries;

constexpr uint64_t kManagement = 1;
constexpr uint64_t kServer = 11;    // a recording server (serve mode 1)
constexpr uint64_t kFailover = 13;  // a failover server (serve mode 2)
constexpr uint64_t kMetadata = 12;
constexpr uint64_t kUnit = 100, kPtz = 101, kCamera = 102, kInput = 103, kSecondCamera = 104, kNode = 301;
const char kManagementHost[] = "127.0.0.1";
constexpr int kManagementPort = 19999;

std::vector<SServerRequest> RequestsOf(IRecordingServerAgent *agent, int32_t type)
{
  std::vector<SServerRequest> found;
  for (const SServerRequest &request : dynamic_cast<CRecordingServerAgent *>(agent)->QueuedRequests())
    if (request.type == type)
      found.push_back(request);
  return found;
}

SDeviceStatusInfo Status(uint64_t id, std::vector<SDeviceStatusInfo> children = {},
                         std::map<std::string, std::string> values = {})
{
  SDeviceStatusInfo status;
  status.id = id;
  status.statusList = std::move(values);
  status.childDeviceList = std::move(children);
  return status;
}

class DeviceManagerStatus : public ::testing::Test {
 protected:
  void SetUp() override { Build(kSiteGenerationSecond); }

  void Build(uint32_t generation)
  {
    manager.Reset();
    manager.CreateManagementServerAgent(generation);
    management = manager.GetManagementServerAgent();
    management->SetServerInfo(kManagementHost, kManagementPort, kManagement, kManagement);
    management->SetAccount("admin", "admin");
    SServerEntry failover = Server(kEntryRecordingServer, kFailover, "failover", {Face("127.0.0.13", 83)});
    failover.serveMode = kServeModeFailover;
    manager.UpdateServerList({Server(kEntryManagementServer, kManagement, "manage"),
                              Server(kEntryRecordingServer, kServer, "server", {Face("127.0.0.11", 81)}), failover,
                              Server(kEntryMetadataServer, kMetadata, "meta", {Face("127.0.0.12", 82)})});
    SDeviceEntry ptz = Child(kEntryPTZMotor, kPtz);
    ptz.cameraId = 0;
    manager.UpdateDeviceList(kServer, {Unit(kUnit, {ptz, Child(kEntryCamera, kCamera),
                                                    Child(kEntryDigitalInput, kInput),
                                                    Child(kEntryCamera, kSecondCamera)})});
    dynamic_cast<CMetadataServerAgent *>(manager.FindMetadataServerAgentById(kMetadata))
        ->SetPluginTable({{"plug", "text"}});
    SDeviceEntry source = Unit(300, {Child(kEntryMetadataSourceDevice, kNode)}, kEntryMetadataSourceDevice);
    source.pluginId = "plug";
    source.isMetadataSource = true;
    manager.UpdateDeviceList(kMetadata, {source});
    server = dynamic_cast<CRecordingServerAgent *>(manager.FindRecordingServerAgentById(kServer));
    failoverServer = dynamic_cast<CRecordingServerAgent *>(manager.FindRecordingServerAgentById(kFailover));
    server->ClearQueuedRequests();
    failoverServer->ClearQueuedRequests();
  }

  IDeviceUnitAgent *TheUnit() { return manager.FindDeviceUnitAgent(kServer, kUnit); }
  CCameraAgent *Camera(uint64_t id) { return dynamic_cast<CCameraAgent *>(manager.FindDeviceAgent(kServer, id)); }
  IPTZAgent *Ptz() { return dynamic_cast<IPTZAgent *>(manager.FindDeviceAgent(kServer, kPtz)); }

  // The failover server stands in for the server.
  void FailOver()
  {
    server->SetFailoverStatus(1, kFailover);
    failoverServer->SetFailoverStatus(1, kServer);
    manager.MoveDevicesToServer(kServer, kFailover);
  }

  CDeviceManager manager;
  ManagerSignals announced{manager};
  CManagementServerAgent *management = nullptr;
  CRecordingServerAgent *server = nullptr;
  CRecordingServerAgent *failoverServer = nullptr;
};

TEST_F(DeviceManagerStatus, AFirstGenerationManagementStatusAlsoReachesTheRecordingServerAtItsAddress)
{
  for (uint32_t generation : {kSiteGenerationFirst, kSiteGenerationSecond}) {
    Build(generation);
    manager.UpdateServerList(
        {Server(kEntryRecordingServer, 21, "beside", {Face(kManagementHost, kManagementPort)})});
    manager.OnChangeServerConnection(kManagement, IServerAgent::ConnectStatus_Connected);
    EXPECT_EQ(management->GetConnectStatus(), IServerAgent::ConnectStatus_Connected);
    EXPECT_EQ(manager.FindRecordingServerAgentById(21)->GetConnectStatus(),
              generation == kSiteGenerationFirst ? IServerAgent::ConnectStatus_Connected
                                                 : IServerAgent::ConnectStatus_Disconnected)
        << "generation " << generation;
  }
}

TEST_F(DeviceManagerStatus, AConnectedRecordingServerIsAskedForAllItsDeviceStatuses)
{
  manager.OnChangeServerConnection(kServer, IServerAgent::ConnectStatus_Connected);
  std::vector<SServerRequest> requests = RequestsOf(server, kRequestDeviceStatus);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].ids.empty());
  manager.OnChangeServerConnection(kServer, IServerAgent::ConnectStatus_Disconnected);
  manager.OnChangeServerConnection(kMetadata, IServerAgent::ConnectStatus_Connected);
  manager.OnChangeServerConnection(4242, IServerAgent::ConnectStatus_Connected);
  EXPECT_EQ(RequestsOf(server, kRequestDeviceStatus).size(), 1u);
  EXPECT_EQ(announced.Lines(), (std::vector<std::string>{"connection 11", "connection 11", "connection 12"}));
}

TEST_F(DeviceManagerStatus, AConfirmedAddressNamesOnlyANamelessServer)
{
  manager.UpdateServerList({Server(kEntryRecordingServer, 22, "", {Face("127.0.0.22", 1)})});
  manager.SetConfirmedIP("127.0.0.23", 2323, 22);
  manager.SetConfirmedIP("127.0.0.24", 2424, kServer);
  IRecordingServerAgent *nameless = manager.FindRecordingServerAgentById(22);
  EXPECT_EQ(nameless->GetName(), "127.0.0.23");
  EXPECT_EQ(nameless->GetHost(), "127.0.0.23");
  EXPECT_EQ(nameless->GetPort(), 2323);
  EXPECT_EQ(server->GetName(), "server");
  EXPECT_EQ(server->GetHost(), "127.0.0.24");
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.24");
  EXPECT_EQ(Camera(kCamera)->GetPort(), 2424);
  manager.SetConfirmedIP("127.0.0.25", 1, 4242);  // unknown: nothing
}

TEST_F(DeviceManagerStatus, FailoverMovesTheDevicesAndTheirRequestsToTheOtherServerAndBack)
{
  FailOver();
  EXPECT_EQ(announced.Lines(), (std::vector<std::string>{"failover-status 11", "failover-status 13", "failover 13"}));
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.13");
  EXPECT_EQ(Camera(kCamera)->GetPort(), 83);
  EXPECT_EQ(Camera(kCamera)->GetServerId(), kServer);
  EXPECT_EQ(Camera(kCamera)->GetTargetServerId(), kFailover);
  Ptz()->GoHome(kPtz, 0, kCamera, 1);
  EXPECT_EQ(RequestsOf(failoverServer, kRequestPtzHome).size(), 1u);
  EXPECT_TRUE(RequestsOf(server, kRequestPtzHome).empty());

  // The failover server's statuses are filed under the failed server's units.
  failoverServer->DeliverDeviceStatus({Status(kUnit, {Status(kInput, {}, {{"trigger", "3400"}})})}, 5);
  EXPECT_TRUE(dynamic_cast<IDIOAgent *>(manager.FindDeviceAgent(kServer, kInput))->GetState());
  EXPECT_EQ(announced.Count("io 11/103 1"), 1u);
  EXPECT_EQ(announced.Count("storage 13 5"), 1u);

  // The server is back.
  announced.Take();
  manager.MoveDevicesToServer(kServer, kServer);
  EXPECT_EQ(announced.Lines(), std::vector<std::string>{"failover 11"});
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.11");
  EXPECT_EQ(Camera(kCamera)->GetTargetServerId(), kServer);
  Ptz()->GoHome(kPtz, 0, kCamera, 1);
  EXPECT_EQ(RequestsOf(server, kRequestPtzHome).size(), 1u);
  EXPECT_EQ(RequestsOf(failoverServer, kRequestPtzHome).size(), 1u);
}

TEST_F(DeviceManagerStatus, AMoveTowardsAServerWithoutRecordingAgentDoesNothing)
{
  manager.MoveDevicesToServer(kServer, kMetadata);
  manager.MoveDevicesToServer(kServer, 4242);
  EXPECT_TRUE(announced.Lines().empty());
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.11");
}

TEST_F(DeviceManagerStatus, TheFailoverServerIsFoundForTheServerItStandsIn)
{
  server->SetFailoverStatus(1, kFailover);
  failoverServer->SetFailoverStatus(1, kServer);
  announced.Take();
  manager.MoveDevicesOfFailoverTarget(kFailover);  // nobody stands in for the failover server
  EXPECT_TRUE(announced.Lines().empty());
  manager.MoveDevicesOfFailoverTarget(kServer);
  EXPECT_EQ(announced.Lines(), std::vector<std::string>{"failover 13"});
  EXPECT_EQ(TheUnit()->GetPort(), 83);
}

TEST_F(DeviceManagerStatus, ConfirmingTheFailoverServersAddressMovesTheUnitsItServes)
{
  FailOver();
  manager.SetConfirmedIP("127.0.0.31", 3131, kFailover);
  EXPECT_EQ(failoverServer->GetHost(), "127.0.0.31");
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.31");
  EXPECT_EQ(TheUnit()->GetPort(), 3131);
  EXPECT_EQ(Camera(kCamera)->GetServerId(), kServer);
  EXPECT_EQ(Camera(kCamera)->GetTargetServerId(), kFailover);
}

TEST_F(DeviceManagerStatus, RemovingTheFailoverServerGivesTheServerItsDevicesBack)
{
  FailOver();
  announced.Take();
  manager.RemoveServer(kFailover);
  EXPECT_EQ(announced.Lines(),
            (std::vector<std::string>{"failover-status 13", "failover-status 11", "failover 11"}));
  EXPECT_FALSE(server->IsFailoverActive());
  EXPECT_EQ(server->GetTargetServerId(), kServer);
  EXPECT_EQ(TheUnit()->GetHost(), "127.0.0.11");
  Ptz()->GoHome(kPtz, 0, kCamera, 1);
  EXPECT_EQ(RequestsOf(server, kRequestPtzHome).size(), 1u);
  manager.PurgeRemovedAgents();
  Ptz()->GoHome(kPtz, 0, kCamera, 1);  // the server's own queue, still there
  EXPECT_EQ(RequestsOf(server, kRequestPtzHome).size(), 2u);
}

TEST_F(DeviceManagerStatus, AnInputsAlarmRaisesItsCamerasAlarmOnceAndItsEndClearsThem)
{
  manager.UpdateCameraAssociations({{kServer, {{kCamera, {{kServer, kInput}}, {}, {}, {}, {}, {}}}}});
  manager.UpdateAlarmState(kServer, kInput, 1, true);
  std::vector<std::string> raised = announced.Take();
  std::sort(raised.begin(), raised.end());
  EXPECT_EQ(raised, (std::vector<std::string>{"alarm 11/102 1", "alarm 11/103 1"}));
  EXPECT_TRUE(Camera(kCamera)->IsInAlarm());
  EXPECT_FALSE(Camera(kSecondCamera)->IsInAlarm());

  manager.UpdateAlarmState(kServer, kInput, 2, true);  // another event type: no flip
  EXPECT_TRUE(announced.Lines().empty());
  manager.UpdateAlarmState(kServer, kInput, 1, false);
  EXPECT_TRUE(announced.Lines().empty());  // type 2 still raised
  manager.UpdateAlarmState(kServer, kInput, 2, false);
  std::vector<std::string> cleared = announced.Take();
  std::sort(cleared.begin(), cleared.end());
  EXPECT_EQ(cleared, (std::vector<std::string>{"alarm 11/102 0", "alarm 11/103 0"}));
}

TEST_F(DeviceManagerStatus, AMetadataNodeAssociatedWithACameraRaisesOnlyItsOwnAlarm)
{
  manager.UpdateCameraAssociations({{kServer, {{kCamera, {}, {}, {}, {}, {}, {{kMetadata, kNode}}}}}});
  ASSERT_EQ(Camera(kCamera)->GetAssociatedMetadataNodes().size(), 1);
  manager.UpdateAlarmState(kMetadata, kNode, 1, true);
  EXPECT_EQ(announced.Lines(), std::vector<std::string>{"alarm 12/301 1"});
  EXPECT_FALSE(Camera(kCamera)->IsInAlarm());
}

TEST_F(DeviceManagerStatus, AssociationsComeFromTheListAndPtzMotorsFromTheirUnit)
{
  manager.UpdateCameraAssociations({{kServer,
                                     {{kCamera, {{kServer, kInput}}, {}, {{kServer, 900}}, {}, {{kServer, 555}},
                                       {{kMetadata, kNode}, {kMetadata, 999}}}}}});
  CCameraAgent *camera = Camera(kCamera);
  EXPECT_EQ(camera->GetAssociatedDigitalInputs(), (DeviceKeyList{{kServer, kInput}}));
  // The motor with camera id 0 belongs to every camera of its unit; the
  // association list's motors are not read.
  EXPECT_EQ(camera->GetAssociatedPTZMotors(), (DeviceKeyList{{kServer, kPtz}}));
  EXPECT_EQ(Camera(kSecondCamera)->GetAssociatedPTZMotors(), (DeviceKeyList{{kServer, kPtz}}));
  // Only metadata nodes that have an agent.
  EXPECT_EQ(camera->GetAssociatedMetadataNodes(), (DeviceKeyList{{kMetadata, kNode}}));
  EXPECT_TRUE(camera->IsAssociated(kServer, 900));  // a microphone

  // Cameras associated with a device; motors do not count.
  EXPECT_EQ(manager.GetAssociatedCameras(kServer, kInput), (QList<QPair<qulonglong, qulonglong> >{{kServer, kCamera}}));
  EXPECT_TRUE(manager.GetAssociatedCameras(kServer, kPtz).isEmpty());
  EXPECT_EQ(manager.FindAssociatedCameraAgent(kMetadata, kNode), static_cast<ICameraAgent *>(camera));
  EXPECT_EQ(manager.FindAssociatedCameraAgent(kServer, kPtz), nullptr);

  // A new list replaces the old associations.
  manager.UpdateCameraAssociations({});
  EXPECT_TRUE(camera->GetAssociatedDigitalInputs().isEmpty());
  EXPECT_EQ(camera->GetAssociatedPTZMotors().size(), 1);
}

TEST_F(DeviceManagerStatus, DeviceEventsUpdateTheirAgentAndAreAnnounced)
{
  manager.NotifyStartRecording(kServer, kCamera, true);
  manager.NotifyStartManualRecording(kServer, kCamera, true);
  manager.NotifyIOState(kServer, kInput, true);
  manager.NotifyStartRecording(kServer, kInput, true);  // not a camera: nothing
  manager.NotifyIOState(kServer, kCamera, true);        // not an input: nothing
  manager.NotifyPTZControlLock(kServer, kPtz, true);
  manager.NotifyDeviceUpdated(kCamera);
  EXPECT_EQ(announced.Lines(), (std::vector<std::string>{"record 11/102 1", "manual 11/102 1", "io 11/103 1",
                                                        "lock 11/101 1", "updated 102"}));
  EXPECT_TRUE(Camera(kCamera)->IsRecording());
  EXPECT_TRUE(Camera(kCamera)->IsManualRecording());

  manager.RefreshPatrolStatus(kServer, kPtz);
  manager.RefreshPatrolSettings(kServer, kPtz);
  manager.RefreshPTZSpeedParameter(kServer, kPtz);
  manager.RefreshPatrolStatus(kServer, kCamera);
  EXPECT_EQ(RequestsOf(server, kRequestPatrolStatus).size(), 1u);
  EXPECT_EQ(RequestsOf(server, kRequestPatrolSettings).size(), 1u);
  ASSERT_EQ(RequestsOf(server, kRequestPtzSpeed).size(), 1u);
  EXPECT_EQ(RequestsOf(server, kRequestPtzSpeed)[0].ids, (std::vector<uint64_t>{kPtz, 0}));

  // A motor whose unit is gone: the lock changes nothing.
  announced.Take();
  IDeviceAgent *ptz = manager.FindDeviceAgent(kServer, kPtz);
  manager.RemoveDevice(kServer, kUnit);
  manager.UpdateDeviceList(kServer, {Unit(kUnit + 1, {Child(kEntryPTZMotor, kPtz)})});
  ASSERT_NE(manager.FindDeviceAgent(kServer, kPtz), ptz);
  dynamic_cast<CPTZAgent *>(manager.FindDeviceAgent(kServer, kPtz))->SetParentDeviceId(kUnit);
  manager.NotifyPTZControlLock(kServer, kPtz, true);
  EXPECT_TRUE(announced.Lines().empty());
}

TEST_F(DeviceManagerStatus, ServerRequestAnswersAreRelayed)
{
  emit server->GetPatrolStatusFinished(1000, kServer, kPtz, SPatrolStatus());
  emit server->FailoverStatusChanged(kServer);
  CalibrateParameterList calibration;
  calibration.defaultCalibrate = "default";
  emit server->RoFisheyeCalibrationUpdated(kServer, kCamera, calibration);
  emit server->RoFisheyeCalibrationUpdated(kServer, kInput, calibration);  // not a camera
  EXPECT_EQ(announced.Lines(),
            (std::vector<std::string>{"patrol-status 1000 11/101", "failover-status 11", "fisheye 11/102"}));
  EXPECT_EQ(Camera(kCamera)->GetFisheyeCalibration(0, 0), "default");
}

TEST_F(DeviceManagerStatus, DeviceStatusReachesTheUnitsAndFisheyeCamerasAskForTheirCalibration)
{
  const SDeviceStatusInfo status =
      Status(kUnit, {Status(kCamera, {}, {{"record", "2"}, {"immervisionSDKId", "2"}}),
                     Status(kInput, {}, {{"trigger", "3400"}})});
  for (int round = 1; round <= 2; ++round) {
    server->DeliverDeviceStatus({Status(999), status}, 3);
    std::vector<SServerRequest> requests = RequestsOf(server, kRequestFisheyeCalibration);
    ASSERT_EQ(requests.size(), static_cast<size_t>(round));
    EXPECT_EQ(requests.back().ids, std::vector<uint64_t>{kCamera});
  }
  EXPECT_TRUE(Camera(kCamera)->IsRecording());
  EXPECT_EQ(announced.Count("storage 11 3"), 2u);
  EXPECT_EQ(announced.Count("io 11/103 1"), 2u);

  // A removed server's agent no longer reaches the model.
  announced.Take();
  manager.RemoveServer(kServer);
  CDeviceManager::OnDeviceStatus(kServer, {status}, 1, &manager);
  CDeviceManager::OnDeviceStatus(kServer, {status}, 1, nullptr);
  EXPECT_TRUE(announced.Lines().empty());
}

TEST_F(DeviceManagerStatus, MetadataSourceSettingsAndTagsReachTheirNodes)
{
  SMetadataSourceParameter parameter;
  parameter.font = "Sans";
  parameter.fontSize = 12;
  parameter.displayTimeout = 30;
  parameter.zoneTop = 0.25f;
  parameter.zoneLeft = 0.5f;
  parameter.zoneWidth = 0.125f;
  parameter.zoneHeight = 0.75f;
  manager.UpdateMetadataSourceParameters({{{kMetadata, kNode}, parameter}, {{kServer, kCamera}, parameter}});
  auto *node = dynamic_cast<CMetadataAgent *>(manager.FindDeviceAgent(kMetadata, kNode));
  ASSERT_NE(node, nullptr);
  SMetadataDisplaySettings shown = node->GetDisplaySettings();
  EXPECT_EQ(shown.font, "Sans");
  EXPECT_EQ(shown.fontSize, 12);
  EXPECT_EQ(shown.displayTimeout, 30);
  EXPECT_EQ(shown.zoneLeft, 0.5);
  EXPECT_EQ(shown.zoneTop, 0.25);
  EXPECT_EQ(shown.zoneWidth, 0.125);
  EXPECT_EQ(shown.zoneHeight, 0.75);

  manager.UpdateMetadataSourceTags(kMetadata, {{"red", kNode}, {"car", kNode}, {"red", kNode}, {"x", kCamera}});
  EXPECT_EQ(node->GetTags(), (std::set<QByteArray>{"car", "red"}));
}

}  // namespace
