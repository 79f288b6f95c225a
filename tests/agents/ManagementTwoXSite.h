// A second-generation site served by the fake management server, and a real
// device manager holding the site's management agent pointed at it: the
// management server, two recording servers (one with a video device, whose
// camera, input, PTZ motor and account the device list carries, and an I/O
// device with a relay), one metadata server with a metadata source and its
// nodes, and what the data-set fetches answer (views, profiles, layouts,
// E-Maps, panoramas, associations, volumes, failover periods). Beside it, a
// recorder of the kinds the agent announces.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/AgentTestApp.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/agents/CMetadataServerAgent.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/support/Time64.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FakeSiteGenerator.h"

namespace ManagementTwoXSite {

using Fake = FakeManagementServer;

constexpr uint64_t kManagementId = 0x100000001ULL;
constexpr unsigned int kSession = 0x7a11;
constexpr uint64_t kRecordingA = 21;
constexpr uint64_t kRecordingB = 22;
constexpr uint64_t kMetadataServer = 23;
constexpr uint64_t kVideoDevice = 301;
constexpr uint64_t kIoDevice = 302;
constexpr uint64_t kMetadataSource = 303;
constexpr uint64_t kCamera = 401;
constexpr uint64_t kInput = 402;
constexpr uint64_t kPtz = 403;
constexpr uint64_t kRelay = 404;
constexpr uint64_t kNodeOne = 405;
constexpr uint64_t kNodeTwo = 406;
constexpr const char kDevicePassword[] = "cam-secret-77";
constexpr const char kIoPassword[] = "relay-secret-88";
constexpr const char kPluginId[] = "plugin.lpr";

inline Fake::Server ServerOf(uint64_t id, const char *kind, const char *name, const char *lan = "",
                             unsigned int port = 0) {
  Fake::Server s = FakeSite::server(id, kind, name);
  if (*lan) {
    Fake::Interface face;
    face.ipLan = lan;
    face.portLan = port;
    s.interfaces.push_back(face);
  }
  s.serveMode = 1;
  return s;
}

inline Fake::Part PartOf(uint64_t device, uint64_t id, const char *kind, const char *name) {
  Fake::Part p;
  p.deviceId = device;
  p.id = id;
  p.kind = kind;
  p.name = name;
  return p;
}

inline Fake::Site BaseSite() {
  Fake::Site site;
  site.session = kSession;
  site.users.push_back({"operator", "secret", 7});
  site.servers = {ServerOf(kManagementId, "manage", "Management"),
                  ServerOf(kRecordingA, "recording", "Recorder A", "127.0.0.21", 8021),
                  ServerOf(kRecordingB, "recording", "Recorder B", "127.0.0.22", 8022),
                  ServerOf(kMetadataServer, "metadata", "Metadata", "127.0.0.23", 8023)};

  Fake::Device video = FakeSite::device(kRecordingA, kVideoDevice, "video", "Gate camera", "admin", kDevicePassword);
  video.brand = "Loopback";
  video.interfaces.push_back({"10.0.0.5", 80, "", 0, ""});
  Fake::Device io = FakeSite::device(kRecordingA, kIoDevice, "io", "Door box", "io-user", kIoPassword);
  Fake::Device source = FakeSite::device(kMetadataServer, kMetadataSource, "metadata", "Plate reader");
  source.pluginId = kPluginId;
  site.devices = {video, io, source};

  Fake::Camera camera;
  camera.deviceId = kVideoDevice;
  camera.id = kCamera;
  camera.name = "Gate";
  camera.profiles = {{1, "Main", "1920x1080", "H264", "30", "4096", "high"},
                     {2, "Sub", "640x360", "H264", "15", "", ""}};
  site.cameras = {camera};

  Fake::Part input = PartOf(kVideoDevice, kInput, "input", "Loop");
  input.mode = 1;
  Fake::Part ptz = PartOf(kVideoDevice, kPtz, "ptz", "Motor");
  ptz.cameraId = kCamera;
  ptz.ptzCapabilities = 0x5;  // pan and zoom
  Fake::Part relay = PartOf(kIoDevice, kRelay, "output", "Lock");
  Fake::Part nodeOne = PartOf(kMetadataSource, kNodeOne, "node", "Lane 1");
  nodeOne.pluginNodeId = "lane-1";
  Fake::Part nodeTwo = PartOf(kMetadataSource, kNodeTwo, "node", "Lane 2");
  nodeTwo.pluginNodeId = "lane-2";
  site.parts = {input, ptz, relay, nodeOne, nodeTwo};
  return site;
}

// An answer sent in place of the fake's own: the SOAP envelope around
// `content` (elements of the body), as an HTTP answer.
inline Fake::Failure RawAnswer(const std::string &content) {
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:rp=\"urn:example:borea-rp\"><SOAP-ENV:Body>" +
      content + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  Fake::Failure raw;
  raw.kind = Fake::Failure::Kind::kRaw;
  raw.raw =
      "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  return raw;
}

// The kinds the agent announced, in order (emitted on the caller's thread).
class KindLog {
 public:
  explicit KindLog(IServerAgent *agent) {
    QObject::connect(agent, &IServerAgent::RemotelyGotData,
                     [this](IServerAgent::ERemotelyGotDataType kind) { kinds.push_back(kind); });
  }
  std::vector<int> kinds;
};

// A device manager of a second-generation site whose management agent
// speaks to the fake at `port`; the agents of the other servers come from
// the fetched server list.
class Site {
 public:
  explicit Site(uint16_t port, uint64_t managementId = kManagementId, unsigned int session = kSession,
                const char *user = "operator", const char *password = "secret") {
    AgentTestApp();
    InstallServerAgentFactory();
    manager.CreateManagementServerAgent(kSiteGenerationSecond);
    management = manager.GetManagementServerAgent();
    management->SetServerInfo("127.0.0.1", port, managementId, managementId);
    auto *agent = dynamic_cast<CDeviceAgent *>(management);
    agent->SetAccount(user, password);
    agent->SetSessionId(session);
    agent->SetName("Management");
  }

  CManagementServerAgentTwoX *TwoX() { return dynamic_cast<CManagementServerAgentTwoX *>(management); }
  IRemoteInfoGetter *Getter() { return manager.GetRemoteInfoGetter(); }
  CLocalServerSettingCache *Cache() { return TwoX()->GetSettingCache(); }

  // The metadata server's plug-ins, as its plug-in fetch would leave them.
  void GivePlugin(uint64_t serverId, const char *pluginId) {
    auto *agent = dynamic_cast<CMetadataServerAgent *>(manager.FindMetadataServerAgentById(serverId));
    if (agent) agent->SetPluginTable({{QByteArray(pluginId), QByteArray("Plate reading")}});
  }

  // Server list, then the device list of every server.
  bool Build() {
    if (TwoX()->GetServerList({}) != 1000) return false;
    GivePlugin(kMetadataServer, kPluginId);
    for (uint64_t id : {kRecordingA, kRecordingB, kMetadataServer})
      if (TwoX()->GetServerDevices(id, {}) != 1000) return false;
    return true;
  }

  std::vector<uint64_t> UnitIds(uint64_t serverId) {
    std::vector<uint64_t> ids;
    for (IDeviceUnitAgent *unit : manager.GetDeviceUnitAgents(serverId)) ids.push_back(unit->GetDeviceId());
    return ids;
  }

  CDeviceManager manager;
  IManagementServerAgent *management = nullptr;
};

}  // namespace ManagementTwoXSite
