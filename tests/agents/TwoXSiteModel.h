// A second-generation site model for the management agent's tests: a real
// device manager whose management agent speaks to a fake management server,
// with one recording server (a video unit with two cameras, an input, an
// output and a PTZ motor) and one metadata server (a source with one node),
// set up straight from entries so that only the operation under test asks
// the fake. The kinds the agent announces with RemotelyGotData are recorded
// in order; the fetches run on the test's thread, so the announcements do too.
#pragma once

#include <QObject>
#include <string>
#include <vector>

#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/agents/CMetadataServerAgent.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "peers/management/FakeManagementServer.h"
#include "support/AgentTestApp.h"
#include "tests/devices/ManagerEntries.h"

namespace TwoXSiteModel {

constexpr uint64_t kManagement = 1;
constexpr uint64_t kRecording = 11;
constexpr uint64_t kMetadata = 12;
constexpr uint64_t kUnit = 110;
constexpr uint64_t kCamera = 1101;
constexpr uint64_t kOtherCamera = 1102;
constexpr uint64_t kInput = 1103;
constexpr uint64_t kOutput = 1104;
constexpr uint64_t kPtz = 1105;
constexpr uint64_t kSource = 120;
constexpr uint64_t kNode = 1201;
constexpr unsigned int kSession = 0x77;
constexpr const char *kUser = "operator";
constexpr const char *kPassword = "secret";
constexpr const char *kPlugin = "plug";
constexpr const char *kPluginNode = "plug.node";

// A site the fake serves with the account of the model and its session.
inline FakeManagementServer::Site EmptySite() {
  FakeManagementServer::Site site;
  site.session = kSession;
  site.users.push_back({kUser, kPassword, 7});
  return site;
}

// A fault with the service's errorData.
inline FakeManagementServer::Failure FaultOf(int errorCode, const char *info) {
  FakeManagementServer::Failure f;
  f.errorCode = errorCode;
  f.errorInfo = info;
  return f;
}

class Model {
 public:
  // `withDevices` false: the servers only, without units.
  explicit Model(uint16_t port, bool withDevices = true) {
    AgentTestApp();
    InstallServerAgentFactory();
    manager.CreateManagementServerAgent(kSiteGenerationSecond);
    management = dynamic_cast<CManagementServerAgentTwoX *>(manager.GetManagementServerAgent());
    PointAt(port);
    management->SetAccount(kUser, kPassword);
    management->SetSessionId(kSession);
    using namespace ManagerEntries;
    manager.UpdateServerList({Server(kEntryManagementServer, kManagement, "manage"),
                              Server(kEntryRecordingServer, kRecording, "recording", {Face("127.0.0.11", 81)}),
                              Server(kEntryMetadataServer, kMetadata, "metadata", {Face("127.0.0.12", 82)})});
    QObject::connect(management, &IServerAgent::RemotelyGotData,
                     [this](IServerAgent::ERemotelyGotDataType kind) { announced.push_back(kind); });
    if (!withDevices) return;
    SDeviceEntry ptz = Child(kEntryPTZMotor, kPtz);
    ptz.cameraId = kCamera;
    manager.UpdateDeviceList(
        kRecording, {Unit(kUnit, {Child(kEntryCamera, kCamera), Child(kEntryCamera, kOtherCamera),
                                  Child(kEntryDigitalInput, kInput), Child(kEntryOutputRelay, kOutput), ptz})});
    MetadataServer()->SetPluginTable({{kPlugin, "Plug-in"}});
    SDeviceEntry node = Child(kEntryMetadataSourceDevice, kNode);
    node.pluginId = kPluginNode;
    SDeviceEntry source = Unit(kSource, {node}, kEntryMetadataSourceDevice);
    source.pluginId = kPlugin;
    source.isMetadataSource = true;
    manager.UpdateDeviceList(kMetadata, {source});
  }

  // The management agent speaks to the fake on `port` from now on.
  void PointAt(uint16_t port) { management->SetServerInfo("127.0.0.1", port, kManagement, kManagement); }

  CMetadataServerAgent *MetadataServer() {
    return dynamic_cast<CMetadataServerAgent *>(manager.FindMetadataServerAgentById(kMetadata));
  }
  CMetadataAgent *Node() { return dynamic_cast<CMetadataAgent *>(manager.FindDeviceAgent(kMetadata, kNode)); }

  // The announcements since the last call.
  std::vector<IServerAgent::ERemotelyGotDataType> Announced() {
    std::vector<IServerAgent::ERemotelyGotDataType> out;
    out.swap(announced);
    return out;
  }

  CDeviceManager manager;
  CManagementServerAgentTwoX *management = nullptr;

 private:
  std::vector<IServerAgent::ERemotelyGotDataType> announced;
};

}  // namespace TwoXSiteModel
