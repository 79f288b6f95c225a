// The first-generation management agent's site lists against the
// first-generation fake, with the agent made and held by a real device
// manager: server ids made from MAC addresses, the server list with its id
// maps, device lists of cameras, inputs, outputs and PTZ motors, the
// event-action pairs of a recording server fetched at that server's own
// address, and the result codes and log lines of failed calls.
#include <gtest/gtest.h>

#include <QObject>
#include <algorithm>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/agents/CManagementServerAgentOneX.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/devices/agents/DeviceStatusInfo.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/support/Fnv1a64.h"
#include "engine/soap/firstgen/Borea1XResults.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/LoopbackServer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/FirstGenSite.h"
#include "support/AgentTestApp.h"
#include "tests/agents/ServerAgentProbe.h"

namespace onex_lists_test {

using Site = FakeManagementServer::Site;
using Bytes = std::vector<uint8_t>;

// The agent's fetches return this code on success, and also when they had nothing to ask: an
// unknown request code or a disconnected recorder gives it too. Tests therefore check requests and
// announcements beside it.
constexpr int kOk = 1000;
const char kUser[] = "admin";
const char kPassword[] = "secret";

const char kMacManagement[] = "0A1B2C3D4E01";
const char kMacArchiverA[] = "0A1B2C3D4E02";
// Lower case on purpose, where the other two addresses are upper case, so that fetched lists also
// exercise hexadecimal digits of both cases.
const char kMacArchiverB[] = "0a1b2c3d4e03";

// These ids reach the model unchanged as device ids. Server ids, by contrast, are hashes computed
// from a MAC address and a kind.
constexpr uint64_t kUnit = 0x10;
constexpr uint64_t kCamera = 0x11;
constexpr uint64_t kInput = 0x12;
constexpr uint64_t kOutput = 0x13;
constexpr uint64_t kMotor = 0x15;
constexpr uint64_t kIoUnit = 0x20;
constexpr uint64_t kIoInput = 0x21;

// The agent with its id maps in reach of the tests.
class ProbeOneX : public CManagementServerAgentOneX {
 public:
  using CManagementServerAgentOneX::CentralIdOfServer;
  using CManagementServerAgentOneX::CManagementServerAgentOneX;
  using CManagementServerAgentOneX::ServerIdOfEntity;
  using CManagementServerAgentOneX::SiteActionType;
  using CManagementServerAgentOneX::SiteEventId;
};

// The engine's factory, except that a first-generation management agent is
// the probe.
class ProbeFactory : public CServerAgentFactory {
 public:
  // Overrides the hook that the device manager calls for its management agent, which is how the
  // probe gets into a real manager without changing it. Other generations fall through to the
  // engine's factory.
  CDeviceAgent *CreateManagementServerAgent(uint32_t generation, CDeviceManager *deviceManager) override {
    if (generation == kSiteGenerationFirst) return new ProbeOneX(deviceManager);
    return CServerAgentFactory::CreateManagementServerAgent(generation, deviceManager);
  }
};

// Parses the text and hashes it with the kind, the same two steps the tests expect of the agent.
// The same MAC text under another kind gives another id, so callers must name the kind they mean.
uint64_t IdOf(int kind, const std::string &mac) {
  return CManagementServerAgentOneX::MakeServerId(kind, CManagementServerAgentOneX::ParseMacAddress(mac));
}

// Builds one network interface. The WAN half defaults to an empty address and port 0, meaning the
// server has no outside address.
FakeManagementServer::Interface Face(const std::string &ip, unsigned int port, const std::string &mac,
                                     const std::string &wanIp = "", unsigned int wanPort = 0) {
  FakeManagementServer::Interface face;
  face.ipLan = ip;
  face.portLan = port;
  face.ipWan = wanIp;
  face.portWan = wanPort;
  face.mac = mac;
  return face;
}

FakeManagementServer::Server ServerOf(const std::string &kind, const std::string &mac, const std::string &name,
                                      FakeManagementServer::Interface face) {
  FakeManagementServer::Server server;
  server.kind = kind;
  // Only "manage" selects the management id; any other kind text is hashed as a recording server.
  server.id = IdOf(kind == "manage" ? kEntryManagementServer : kEntryRecordingServer, mac);
  server.name = name;
  server.interfaces.push_back(face);
  return server;
}

// The management server, archiver A (the recorder at `recorderPort`, with a
// video unit and an I/O unit) and archiver B, in that order: their
// entities carry the central ids 1, 2 and 3.
Site ThreeServerSite(unsigned int recorderPort) {
  Site site;
  // This LAN address is a placeholder that must not end up in the model: the server list test
  // expects the address the agent itself was given instead.
  site.servers.push_back(ServerOf("manage", kMacManagement, "Head office", Face("192.0.2.1", 80, kMacManagement)));
  // The LAN address is loopback with the caller's port, because pair requests go to the recorder's
  // own address. With a real fake's port here they arrive at that fake; with 8081 the address is
  // just data to compare.
  FakeManagementServer::Server a = ServerOf("recording", kMacArchiverA, "Archiver A",
                                            Face("127.0.0.1", recorderPort, kMacArchiverA, "198.51.100.2", 8082));
  a.info = "east wing";
  a.version = "1.4.2";
  a.areaCode = 8;
  a.dst = 1;
  site.servers.push_back(a);
  site.servers.push_back(ServerOf("recording", kMacArchiverB, "Archiver B", Face("127.0.0.1", 1, kMacArchiverB)));
  // Index 1 is archiver A, the second server pushed. The devices below are tied to it by this id,
  // so the order of the pushes above matters here as well as for the central ids.
  const uint64_t archiverA = site.servers[1].id;

  FakeManagementServer::Device unit;
  unit.serverId = archiverA;
  unit.id = kUnit;
  unit.kind = "video";
  unit.name = "Front unit";
  unit.loginName = "operator";
  unit.password = "devpass";
  unit.interfaces.push_back(Face("192.0.2.10", 8000, "AABBCCDDEEFF"));
  site.devices.push_back(unit);
  // The I/O unit starts as a copy of the video unit and so shares its server, account and
  // interface; only id, kind and name differ.
  FakeManagementServer::Device io = unit;
  io.id = kIoUnit;
  io.kind = "io";
  io.name = "Door panel";
  site.devices.push_back(io);

  FakeManagementServer::Camera camera;
  camera.deviceId = kUnit;
  camera.id = kCamera;
  camera.name = "Lobby";
  // No manual flag is set beside this one, so the camera must come out as recording but not as
  // manually recording.
  camera.recording = true;
  FakeManagementServer::OutputProfile main;
  main.streamIndex = 0;
  main.name = "main";
  main.resolution = "1920x1080";
  main.codec = "H.264";
  main.frameRate = "30";
  main.bitrate = "4096";
  main.quality = "high";
  // The second profile sets only its index and name. The other texts stay at their defaults, so
  // the list holds one full and one sparse profile.
  FakeManagementServer::OutputProfile sub;
  sub.streamIndex = 1;
  sub.name = "sub";
  camera.profiles = {main, sub};
  site.cameras.push_back(camera);

  // Appends to the site through the reference capture. The capabilities are a bit set read from
  // the lowest bit: pan, tilt, zoom, focus, preset, auto-pan, area zoom. The dome's 0x77 is
  // 1+2+4+16+32+64, which leaves out 8, the focus bit.
  auto part = [&](uint64_t device, uint64_t id, const char *kind, const char *name, uint32_t capabilities) {
    FakeManagementServer::Part p;
    p.deviceId = device;
    p.id = id;
    p.kind = kind;
    p.name = name;
    p.ptzCapabilities = capabilities;
    site.parts.push_back(p);
  };
  part(kUnit, kInput, "input", "Door contact", 0);
  part(kUnit, kOutput, "output", "Siren", 0);
  // Pan, tilt, zoom, preset, auto-pan and area zoom.
  part(kUnit, kMotor, "ptz", "Dome", 0x77);
  part(kIoUnit, kIoInput, "input", "Window", 0);
  return site;
}

// A real device manager of a first-generation site whose management agent
// is the probe, speaking to `management` with the fake's account.
class OneXSite {
 public:
  // The order counts. The factory must be set before the manager creates its agent, or the
  // dynamic_cast would find an ordinary agent, give null, and the next line would dereference it.
  // The factory is static because its address is handed over and must stay valid after this
  // constructor returns.
  explicit OneXSite(uint16_t managementPort) {
    AgentTestApp();
    static ProbeFactory factory;
    SetServerAgentFactory(&factory);
    manager.CreateManagementServerAgent(kSiteGenerationFirst);
    agent = dynamic_cast<ProbeOneX *>(manager.GetManagementServerAgent());
    agent->SetServerInfo("127.0.0.1", managementPort, 0, 0);
    agent->SetCredentials(kUser, kPassword);
    // A direct connection runs the lambda on the thread that emits the signal, so no event loop
    // has to turn before a test can read the result. The price is that the list can be written
    // from several threads, hence the lock.
    QObject::connect(
        agent, &IServerAgent::RemotelyGotData, agent,
        [this](IServerAgent::ERemotelyGotDataType type) {
          std::lock_guard<std::mutex> guard(announcedLock);
          announced.push_back(static_cast<int>(type));
        },
        Qt::DirectConnection);
  }
  // A destructor's body runs before the members are destroyed, so the engine's factory installer
  // is called while the manager still exists.
  ~OneXSite() { InstallServerAgentFactory(); }

  // Sorted, so that tests compare sets of servers and do not depend on the order in which the
  // manager holds them. Expected lists with several ids go through Sorted for the same reason.
  std::vector<uint64_t> RecordingIds() {
    std::vector<uint64_t> ids;
    for (IRecordingServerAgent *r : manager.GetRecordingServerAgents()) ids.push_back(r->GetServerId());
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Returns a copy taken under the lock, so the caller can compare it while another thread goes on
  // announcing.
  std::vector<int> Announced() {
    std::lock_guard<std::mutex> guard(announcedLock);
    return announced;
  }
  // Called after a setup phase, so that a later check sees just the announcements of the call
  // under test.
  void ClearAnnounced() {
    std::lock_guard<std::mutex> guard(announcedLock);
    announced.clear();
  }

  // Holds the management agent. The raw pointer below refers to that same agent, and nothing in
  // this class deletes it.
  CDeviceManager manager;
  ProbeOneX *agent = nullptr;

 private:
  // Guards the list below; the signal handler, Announced and ClearAnnounced take it.
  std::mutex announcedLock;
  std::vector<int> announced;  // RemotelyGotData, emitted on the fetching thread
};

// Takes its argument by value, so a test can pass a braced list and the caller's own vector stays
// unsorted.
std::vector<uint64_t> Sorted(std::vector<uint64_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> Elements(const FakeFirstGenServer &server) { return server.elements(); }

// ---- Server ids ----

TEST(OneXServerIds, MacTextsBecomeSixBytes) {
  // The text is cut into pairs by position, and separators are not skipped. From
  // "00:11:22:33:44:55" the first twelve characters give the pairs 00, :1, 1:, 22, :3 and 3:, of
  // which only 22 is a number. Signs and blanks spoil a pair as well, although the C library's
  // number parsers would accept "-1", "+1" or " 1".
  const struct {
    const char *text;
    Bytes bytes;
  } cases[] = {
      {"001122334455", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"aAbBcC0d0E0f", {0xaa, 0xbb, 0xcc, 0x0d, 0x0e, 0x0f}},
      // A pair that is no hexadecimal number reads as 0, the rest go on.
      {"0G1122zz4455", {0x00, 0x11, 0x22, 0x00, 0x44, 0x55}},
      {"00:11:22:33:44:55", {0x00, 0x00, 0x00, 0x22, 0x00, 0x00}},
      {"-1+1 1112233", {0x00, 0x00, 0x00, 0x11, 0x22, 0x33}},
      // An odd last character is read alone; what is missing stays 0.
      {"00112", {0x00, 0x11, 0x02, 0x00, 0x00, 0x00}},
      {"", {0, 0, 0, 0, 0, 0}},
      // Only the first twelve characters count.
      {"00112233445566778899", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The whole vector is compared, so a result of any length other than six also fails, even for
    // the empty text.
    EXPECT_EQ(CManagementServerAgentOneX::ParseMacAddress(c.text), c.bytes);
  }
}

// The key the id hashes, written out byte by byte: counters in the holes,
// the address twice, the kind's tag.
TEST(OneXServerIds, TheIdHashesTheKeyUpToItsLastByte) {
  // The first byte is zero on purpose. A zero byte of the address counts as a hole too, so in the
  // key below it appears as the counters 0x12 and 0x13, while the other five bytes stand unchanged
  // in both copies.
  const Bytes mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // The lengths add up as follows: 17 leading counters, then twice one counter with five address
  // bytes, which makes 17 + 12 = 29.
  Bytes recordingKey;
  for (uint8_t counter = 1; counter <= 0x11; ++counter) recordingKey.push_back(counter);
  for (uint8_t b : {0x12, 0x11, 0x22, 0x33, 0x44, 0x55, 0x13, 0x11, 0x22, 0x33, 0x44, 0x55}) recordingKey.push_back(b);
  ASSERT_EQ(recordingKey.size(), 29u);
  // The management key extends the recording key: 29 bytes, 12 more counters from 0x14 to 0x1f,
  // and the 6 letters of the tag give 47. No terminating zero is hashed.
  Bytes managementKey = recordingKey;
  for (uint8_t counter = 0x14; counter <= 0x1f; ++counter) managementKey.push_back(counter);
  for (char c : std::string("Manage")) managementKey.push_back(static_cast<uint8_t>(c));
  ASSERT_EQ(managementKey.size(), 47u);

  // The literal pins the value itself. The comparison after it recomputes the hash with Fnv1a64,
  // so it alone would still pass if that function changed, although every stored id would then
  // differ.
  EXPECT_EQ(CManagementServerAgentOneX::MakeServerId(kEntryRecordingServer, mac), 9681087293318809493ULL);
  EXPECT_EQ(CManagementServerAgentOneX::MakeServerId(kEntryRecordingServer, mac),
            Fnv1a64(recordingKey.data(), static_cast<int32_t>(recordingKey.size())));
  EXPECT_EQ(CManagementServerAgentOneX::MakeServerId(kEntryManagementServer, mac), 13581213394507451706ULL);
  EXPECT_EQ(CManagementServerAgentOneX::MakeServerId(kEntryManagementServer, mac),
            Fnv1a64(managementKey.data(), static_cast<int32_t>(managementKey.size())));
}

// An id of 0 stands for "no id", the same value the agent's lookups return for an unknown entity.
// A wrong address length, an address of six zero bytes and a kind that is no server all end there.
TEST(OneXServerIds, EdgeCasesGiveZero) {
  const Bytes mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const struct {
    const char *name;
    int kind;
    Bytes mac;
  } cases[] = {
      {"six zero bytes", kEntryRecordingServer, Bytes(6, 0)},
      {"five bytes", kEntryRecordingServer, Bytes(mac.begin(), mac.end() - 1)},
      {"seven bytes", kEntryRecordingServer, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {"no bytes", kEntryManagementServer, Bytes()},
      {"kind 0", kEntryOther, mac},
      {"kind 4", kEntryVideoDevice, mac},
      {"negative kind", -1, mac},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CManagementServerAgentOneX::MakeServerId(c.kind, c.mac), 0u);
  }
}

// The fake's own rendering of the scheme agrees for every kind, and the
// three kinds of one address differ.
TEST(OneXServerIds, AgreeWithTheFakesIdsAndDifferByKind) {
  // The addresses cover the extremes: all bits set, only the lowest bit, only the highest bit, and
  // lower-case digits. Addresses that are mostly zero also put many counters into the key.
  for (const char *mac : {"001122334455", "FFFFFFFFFFFF", "000000000001", "800000000000", "0a1b2c3d4e5f"}) {
    SCOPED_TRACE(mac);
    for (int kind : {kEntryRecordingServer, kEntryMetadataServer, kEntryManagementServer})
      EXPECT_EQ(IdOf(kind, mac), FirstGenSite::serverId(kind, mac)) << "kind " << kind;
    const uint64_t recording = IdOf(kEntryRecordingServer, mac);
    // Guards the comparisons after it: ids of 0 would mean that the address had been refused, and
    // then the agreement with the fake would prove little.
    EXPECT_NE(recording, 0u);
    EXPECT_NE(recording, IdOf(kEntryMetadataServer, mac));
    EXPECT_NE(recording, IdOf(kEntryManagementServer, mac));
    EXPECT_NE(IdOf(kEntryMetadataServer, mac), IdOf(kEntryManagementServer, mac));
  }
}

// ---- Server list ----

TEST(OneXServerList, RegistersBothIdsOfEachServerAndHandsTheRecordsOn) {
  // One fetch fills three places that are checked in turn: the log and the request, the agent's
  // two id maps, and the records the device manager applied to its agents.
  FakeFirstGenServer management(kUser, kPassword);
  const Site site = ThreeServerSite(8081);
  serveFirstGenSite(management, site);
  OneXSite s(management.port());
  AgentTest::ConsoleCapture console;

  // Request code 1 selects the server list, as 2 selects the device list and 18 the event-action
  // pairs. The filter is empty and the server id is 0, since this list concerns the whole site.
  ASSERT_EQ(s.agent->GetRemoteInfoList(1, {}, 0), kOk);
  EXPECT_EQ(s.Announced(), std::vector<int>{IServerAgent::GotDataType_ServerList});
  EXPECT_EQ(Elements(management), std::vector<std::string>{"getBoreaDeviceTreeList"});
  // A single request with id 0 brings the whole tree; the agent does not ask for the servers one
  // by one.
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(management.lastRequest().body, "boreaId"), std::vector<std::string>{"0"});
  EXPECT_EQ(console.Lines("IBorea1XRPCProtocol::"),
            std::vector<std::string>{"IBorea1XRPCProtocol::getBoreaDeviceTreeList begin (for get server)"});

  const uint64_t managementId = IdOf(kEntryManagementServer, kMacManagement);
  // One MAC address yields two ids here, because the management server is also listed as a
  // recorder. Both ids lead to the same central id 1.
  const uint64_t managementAsRecorder = IdOf(kEntryRecordingServer, kMacManagement);
  const uint64_t archiverA = IdOf(kEntryRecordingServer, kMacArchiverA);
  const uint64_t archiverB = IdOf(kEntryRecordingServer, kMacArchiverB);
  EXPECT_EQ(s.RecordingIds(), Sorted({managementAsRecorder, archiverA, archiverB}));

  // Both ways, per kind; the management server's entity under both kinds.
  const struct {
    uint64_t id;
    uint32_t centralId;
    int kind;
  } registered[] = {{managementId, 1, kEntryManagementServer},
                    {managementAsRecorder, 1, kEntryRecordingServer},
                    {archiverA, 2, kEntryRecordingServer},
                    {archiverB, 3, kEntryRecordingServer}};
  for (const auto &r : registered) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(s.agent->CentralIdOfServer(r.id), r.centralId);
    EXPECT_EQ(s.agent->ServerIdOfEntity(r.centralId, r.kind), r.id);
  }
  // Entity 2 is known, but as a recorder only. The reverse lookup goes by kind and answers 0
  // instead of falling back to the other kind's id.
  EXPECT_EQ(s.agent->ServerIdOfEntity(2, kEntryManagementServer), 0u);

  // Archiver A's record as the device manager applied it.
  IServerAgent *a = s.manager.FindServerAgentById(archiverA);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetName(), "Archiver A");
  EXPECT_EQ(a->GetHost(), "127.0.0.1");
  EXPECT_EQ(a->GetPort(), 8081);
  EXPECT_EQ(a->GetVersion(), "1.4.2");
  EXPECT_EQ(a->GetTimeZoneAreaCode(), 8);
  EXPECT_EQ(a->GetDaylightSaving(), 1);
  // The order is the server's position in the tree counted from 0: the management server takes 0,
  // archiver A takes 1 and archiver B takes 2.
  EXPECT_EQ(a->GetUiOrder(), 1u);
  EXPECT_EQ(dynamic_cast<IRecordingServerAgent *>(a)->GetServeMode(), 1u);
  ASSERT_EQ(a->GetWanAddressList().size(), 1u);
  EXPECT_EQ(a->GetWanAddressList().front().address, "198.51.100.2");
  EXPECT_EQ(a->GetWanAddressList().front().port, 8082);
  EXPECT_EQ(s.manager.FindServerAgentById(archiverB)->GetUiOrder(), 2u);

  // The management server's two records carry the agent's own address, not
  // the placeholder the tree gives it.
  IServerAgent *asRecorder = s.manager.FindServerAgentById(managementAsRecorder);
  ASSERT_NE(asRecorder, nullptr);
  EXPECT_EQ(asRecorder->GetHost(), "127.0.0.1");
  EXPECT_EQ(asRecorder->GetPort(), management.port());
  EXPECT_EQ(asRecorder->GetUiOrder(), 0u);
  // The agent takes the id hashed with the management kind. The recorder id of the same machine
  // belongs to the separate recording agent checked just above.
  EXPECT_EQ(s.agent->GetDeviceId(), managementId);
  EXPECT_EQ(s.agent->GetName(), "Head office");
  ASSERT_EQ(s.agent->GetLanAddressList().size(), 1u);
  EXPECT_EQ(s.agent->GetLanAddressList().front().address, "127.0.0.1");
  EXPECT_EQ(s.agent->GetLanAddressList().front().port, management.port());
}

TEST(OneXServerList, AFilterKeepsOneServerAndTheOthersGoAsAbsent) {
  FakeFirstGenServer management(kUser, kPassword);
  serveFirstGenSite(management, ThreeServerSite(8081));
  OneXSite s(management.port());
  // The unfiltered fetch makes all three recorders known first. Without it, the filtered fetch
  // could not show that servers are removed.
  ASSERT_EQ(s.agent->FetchServerList({}), kOk);
  ASSERT_EQ(s.RecordingIds().size(), 3u);

  const uint64_t archiverB = IdOf(kEntryRecordingServer, kMacArchiverB);
  // The filtered result is handed on as if it were complete, so the manager drops the recorders
  // missing from it. Device lists behave differently: there, units outside the filter are left
  // alone.
  ASSERT_EQ(s.agent->FetchServerList({archiverB}), kOk);
  EXPECT_EQ(s.RecordingIds(), std::vector<uint64_t>{archiverB});
  // Every entity is registered, kept or not.
  EXPECT_EQ(s.agent->CentralIdOfServer(IdOf(kEntryRecordingServer, kMacArchiverA)), 2u);
  // One announcement per successful fetch, however many servers were added or removed.
  EXPECT_EQ(s.Announced().size(), 2u);
}

TEST(OneXServerList, ALoneDirectoryIsTheManagementServer) {
  FakeFirstGenServer management(kUser, kPassword);
  // A tree whose single entity has no children. Its two id parts differ, 9 and 1, so the checks
  // below can tell that the central part is the one recorded.
  management.setResponse(
      "getBoreaDeviceTreeList",
      "<deviceTreeList><item xsi:type=\"rp:Directory\"><id><centralId>9</centralId><localId>1</localId>"
      "</id><name>Directory</name><description>top</description><childEntityList/>"
      "<macAddress>0A1B2C3D4E09</macAddress><ipAddressForLAN>192.0.2.9</ipAddressForLAN>"
      "<portForLAN>90</portForLAN></item></deviceTreeList>");
  OneXSite s(management.port());
  ASSERT_EQ(s.agent->FetchServerList({}), kOk);
  const uint64_t directoryId = IdOf(kEntryManagementServer, "0A1B2C3D4E09");
  EXPECT_EQ(s.agent->CentralIdOfServer(directoryId), 9u);
  EXPECT_EQ(s.agent->ServerIdOfEntity(9, kEntryManagementServer), directoryId);
  EXPECT_EQ(s.agent->GetDeviceId(), directoryId);
  EXPECT_EQ(s.agent->GetName(), "Directory");
  // No recorder record is made for a lone directory, unlike the management server of the
  // three-server site, which appears under both kinds.
  EXPECT_TRUE(s.RecordingIds().empty());
}

TEST(OneXServerList, AnEmptyTreeRemovesEveryKnownServer) {
  FakeFirstGenServer management(kUser, kPassword);
  serveFirstGenSite(management, ThreeServerSite(8081));
  OneXSite s(management.port());
  ASSERT_EQ(s.agent->FetchServerList({}), kOk);
  // Replaces the site's answer with a valid but empty tree. That is a success and clears the
  // model, whereas a failed call must leave the model as it was.
  management.setResponse("getBoreaDeviceTreeList", "<deviceTreeList/>");
  ASSERT_EQ(s.agent->FetchServerList({}), kOk);
  EXPECT_TRUE(s.RecordingIds().empty());
  // The maps only grow.
  EXPECT_EQ(s.agent->CentralIdOfServer(IdOf(kEntryRecordingServer, kMacArchiverA)), 2u);
}

// A server whose entity moved keeps the central id it was first seen with.
TEST(OneXServerList, AKnownServerKeepsItsFirstCentralId) {
  FakeFirstGenServer management(kUser, kPassword);
  Site site = ThreeServerSite(8081);
  serveFirstGenSite(management, site);
  OneXSite s(management.port());
  ASSERT_EQ(s.agent->FetchServerList({}), kOk);

  // The server ids come from the MAC addresses and do not move with the swap; only the central ids
  // in the tree change.
  std::swap(site.servers[1], site.servers[2]);  // archiver B now has central id 2, A 3
  serveFirstGenSite(management, site);
  ASSERT_EQ(s.agent->FetchServerList({}), kOk);
  const uint64_t archiverA = IdOf(kEntryRecordingServer, kMacArchiverA);
  const uint64_t archiverB = IdOf(kEntryRecordingServer, kMacArchiverB);
  // The pairs from the first fetch win in both directions: A stays with 2 and B with 3, although
  // the tree now says 3 and 2.
  EXPECT_EQ(s.agent->CentralIdOfServer(archiverA), 2u);
  EXPECT_EQ(s.agent->CentralIdOfServer(archiverB), 3u);
  EXPECT_EQ(s.agent->ServerIdOfEntity(2, kEntryRecordingServer), archiverA);
  EXPECT_EQ(s.agent->ServerIdOfEntity(3, kEntryRecordingServer), archiverB);
}

// Looking a server up before it is known adds nothing: its real central id
// is still recorded later.
TEST(OneXServerList, LookingUpAnUnknownServerDoesNotBlockItsEntry) {
  FakeFirstGenServer management(kUser, kPassword);
  serveFirstGenSite(management, ThreeServerSite(8081));
  OneXSite s(management.port());
  const uint64_t archiverA = IdOf(kEntryRecordingServer, kMacArchiverA);
  // A lookup through std::map's operator[] would insert a 0 for the missing key. As the first
  // entry for a server is the one that stays, the real central id 2 would then be shut out.
  EXPECT_EQ(s.agent->CentralIdOfServer(archiverA), 0u);
  EXPECT_EQ(s.agent->ServerIdOfEntity(2, kEntryRecordingServer), 0u);
  ASSERT_EQ(s.agent->FetchServerList({}), kOk);
  EXPECT_EQ(s.agent->CentralIdOfServer(archiverA), 2u);
  EXPECT_EQ(s.agent->ServerIdOfEntity(2, kEntryRecordingServer), archiverA);
}

// ---- Device lists ----

TEST(OneXDeviceList, BuildsUnitsWithCamerasInputsOutputsAndMotors) {
  FakeFirstGenServer management(kUser, kPassword);
  serveFirstGenSite(management, ThreeServerSite(8081));
  OneXSite s(management.port());
  AgentTest::ConsoleCapture console;
  const uint64_t archiverA = IdOf(kEntryRecordingServer, kMacArchiverA);
  // The server list has to come first. The device list finds its archiver through what that fetch
  // recorded, and before it the same call gives no devices.
  ASSERT_EQ(s.agent->FetchServerList({}), kOk);
  ASSERT_EQ(s.agent->GetRemoteInfoList(2, {}, archiverA), kOk);
  // The extra parentheses around the expected vector keep the commas inside its braces from being
  // read as separators of the macro's arguments.
  EXPECT_EQ(s.Announced(),
            (std::vector<int>{IServerAgent::GotDataType_ServerList, IServerAgent::GotDataType_DeviceList}));
  // Both lists are cut from the same tree request, so the note in brackets is what tells the two
  // calls apart in the log. The last line is taken, since the server list has logged its own
  // before it.
  EXPECT_EQ(console.Lines("IBorea1XRPCProtocol::").back(),
            "IBorea1XRPCProtocol::getBoreaDeviceTreeList begin (for get device)");

  IDeviceUnitAgent *unit = s.manager.FindDeviceUnitAgent(archiverA, kUnit);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->GetUnitKind(), 0);  // a video device
  EXPECT_EQ(unit->GetName(), "Front unit");
  // Units are reached through their recording server.
  EXPECT_EQ(unit->GetHost(), "127.0.0.1");
  EXPECT_EQ(unit->GetPort(), 8081);

  // Asserted rather than expected, because front() on an empty list is undefined.
  ASSERT_EQ(unit->GetCameraAgents().size(), 1);
  ICameraAgent *camera = unit->GetCameraAgents().front();
  EXPECT_EQ(camera->GetDeviceId(), kCamera);
  EXPECT_EQ(camera->GetName(), "Lobby");
  const QList<StreamProfileInfo> profiles = camera->GetStreamProfiles();
  ASSERT_EQ(profiles.size(), 2);
  // The index comes from the profile itself and the position from its place in the list. Here the
  // two agree; the conversion test uses values that differ.
  EXPECT_EQ(profiles[0].streamIndex, 0);
  EXPECT_EQ(profiles[0].position, 0);
  EXPECT_EQ(profiles[0].resolution, "1920x1080");
  EXPECT_EQ(profiles[0].codec, "H.264");
  EXPECT_EQ(profiles[0].frameRate, "30");
  EXPECT_EQ(profiles[0].bitRate, "4096");
  EXPECT_EQ(profiles[0].quality, "high");
  EXPECT_EQ(profiles[1].streamIndex, 1);
  EXPECT_EQ(profiles[1].position, 1);
  EXPECT_EQ(profiles[1].name, "sub");
  // The sensor's recording state reached the camera through the status.
  EXPECT_TRUE(camera->IsRecording());
  EXPECT_FALSE(camera->IsManualRecording());

  // Collected as pairs of id and direction and then sorted, so the check holds in whichever order
  // the unit lists its inputs and outputs.
  std::vector<std::pair<uint64_t, bool>> dios;
  for (IDIOAgent *dio : unit->GetDIOAgents()) dios.emplace_back(dio->GetDeviceId(), dio->IsInput());
  std::sort(dios.begin(), dios.end());
  EXPECT_EQ(dios, (std::vector<std::pair<uint64_t, bool>>{{kInput, true}, {kOutput, false}}));

  ASSERT_EQ(unit->GetPTZAgents().size(), 1);
  IPTZAgent *ptz = unit->GetPTZAgents().front();
  EXPECT_EQ(ptz->GetDeviceId(), kMotor);
  EXPECT_TRUE(ptz->SupportsPan());
  EXPECT_TRUE(ptz->SupportsTilt());
  EXPECT_TRUE(ptz->SupportsZoom());
  // Focus is the one bit of the first seven that the dome's 0x77 lacks, so this is a plain "not
  // offered", unlike auto-pan two lines below.
  EXPECT_FALSE(ptz->SupportsFocus());
  EXPECT_TRUE(ptz->SupportsPreset());
  EXPECT_FALSE(ptz->SupportsAutoPan());  // offered by the motor, not drivable here
  EXPECT_TRUE(ptz->SupportsAreaZoom());
  EXPECT_FALSE(ptz->SupportsHome());
  EXPECT_FALSE(ptz->SupportsContinuous());

  IDeviceUnitAgent *io = s.manager.FindDeviceUnitAgent(archiverA, kIoUnit);
  ASSERT_NE(io, nullptr);
  // Kind 1 marks the I/O unit, where the video unit above has 0.
  EXPECT_EQ(io->GetUnitKind(), 1);
  ASSERT_EQ(io->GetDIOAgents().size(), 1);
  EXPECT_EQ(io->GetDIOAgents().front()->GetDeviceId(), kIoInput);

  // Archiver B has no devices; the management server's own archiver neither.
  EXPECT_TRUE(s.manager.GetDeviceUnitAgents(IdOf(kEntryRecordingServer, kMacArchiverB)).isEmpty());
}

TEST(OneXDeviceList, AFilterHandsOnlyTheListedDevices) {
  FakeFirstGenServer management(kUser, kPassword);
  serveFirstGenSite(management, ThreeServerSite(8081));
  OneXSite s(management.port());
  const uint64_t archiverA = IdOf(kEntryRecordingServer, kMacArchiverA);
  ASSERT_EQ(s.agent->FetchServerList({}), kOk);
  // With no units known yet, a filter on the I/O unit adds that one and ignores the video unit in
  // the same tree.
  ASSERT_EQ(s.agent->FetchDeviceList(archiverA, {kIoUnit}), kOk);
  EXPECT_EQ(s.manager.FindDeviceUnitAgent(archiverA, kUnit), nullptr);
  EXPECT_NE(s.manager.FindDeviceUnitAgent(archiverA, kIoUnit), nullptr);

  ASSERT_EQ(s.agent->FetchDeviceList(archiverA, {kUnit}), kOk);
  // Devices outside the filter are not looked at: the I/O unit stays.
  EXPECT_NE(s.manager.FindDeviceUnitAgent(archiverA, kUnit), nullptr);
  EXPECT_NE(s.manager.FindDeviceUnitAgent(archiverA, kIoUnit), nullptr);
}

TEST(OneXDeviceList, AServerMissingFromTheTreeLosesItsDevices) {
  FakeFirstGenServer management(kUser, kPassword);
  Site site = ThreeServerSite(8081);
  serveFirstGenSite(management, site);
  OneXSite s(management.port());
  const uint64_t archiverA = IdOf(kEntryRecordingServer, kMacArchiverA);

  // Before any server list no archiver is known: nothing for the server.
  ASSERT_EQ(s.agent->FetchDeviceList(archiverA, {}), kOk);
  EXPECT_TRUE(s.manager.GetDeviceUnitAgents(archiverA).isEmpty());

  ASSERT_EQ(s.agent->FetchServerList({}), kOk);
  ASSERT_EQ(s.agent->FetchDeviceList(archiverA, {}), kOk);
  // The two units are the video unit and the door panel. This confirms there is something to lose
  // before the server is taken away.
  ASSERT_EQ(s.manager.GetDeviceUnitAgents(archiverA).size(), 2);

  // Index 1 is archiver A. Its units stay in the site's device list, but without their server they
  // have no place in the tree, so the next fetch must succeed and clear both units.
  site.servers.erase(site.servers.begin() + 1);
  serveFirstGenSite(management, site);
  ASSERT_EQ(s.agent->FetchDeviceList(archiverA, {}), kOk);
  EXPECT_TRUE(s.manager.GetDeviceUnitAgents(archiverA).isEmpty());
}

// The site the second-generation fake also serves: every server but the
// metadata one, and every device of a recording server with its cameras,
// inputs, outputs and motors, lands in the model under the id made from the
// server's MAC address.
TEST(OneXDeviceList, TheSharedFixtureSiteBuildsTheSameDevices) {
  const Site site = FakeSite::bothGenerationsSite();
  FakeFirstGenServer management("admin", "admin");
  serveFirstGenSite(management, site);
  OneXSite s(management.port());
  // OneXSite has set the other account in its constructor. This fake expects a different password,
  // so the account is replaced before the first call is made.
  s.agent->SetCredentials("admin", "admin");
  ASSERT_EQ(s.agent->FetchServerList({}), kOk);

  std::vector<uint64_t> expectedRecorders;
  for (const FakeManagementServer::Server &server : site.servers) {
    // Metadata servers are left out of the recorders. The management server stays in, under its
    // recorder id.
    if (server.kind == "metadata") continue;
    const uint64_t id = IdOf(kEntryRecordingServer, server.interfaces.at(0).mac);
    expectedRecorders.push_back(id);
    // Host, port and the other fields are compared for plain recorders only, since the management
    // server's record carries the agent's own address and not the one in the site.
    if (server.kind == "recording") {
      IServerAgent *agent = s.manager.FindServerAgentById(id);
      ASSERT_NE(agent, nullptr) << server.name;
      EXPECT_EQ(agent->GetName().toStdString(), server.name);
      EXPECT_EQ(agent->GetHost().toStdString(), server.interfaces[0].ipLan);
      EXPECT_EQ(agent->GetPort(), static_cast<int32_t>(server.interfaces[0].portLan));
      EXPECT_EQ(agent->GetVersion(), server.version);
      EXPECT_EQ(agent->GetTimeZoneAreaCode(), server.areaCode);
      EXPECT_EQ(dynamic_cast<IRecordingServerAgent *>(agent)->GetServeMode(), server.serveMode);
    }
  }
  EXPECT_EQ(s.RecordingIds(), Sorted(expectedRecorders));
  EXPECT_EQ(s.agent->GetDeviceId(), IdOf(kEntryManagementServer, FakeSite::Both::kManagementMac));

  // Counts the units that were really compared. Without it, a site with no matching devices would
  // pass the loop below with nothing checked.
  size_t unitsChecked = 0;
  for (const FakeManagementServer::Device &device : site.devices) {
    const FakeManagementServer::Server *owner = nullptr;
    // Two kinds of server id meet here. The site links devices to servers by its own id, while the
    // model is keyed by the id made from the MAC address, so the owner is found by the first and
    // the agent is asked by the second.
    for (const FakeManagementServer::Server &server : site.servers)
      if (server.id == device.serverId) owner = &server;
    ASSERT_NE(owner, nullptr);
    if (owner->kind != "recording") continue;
    SCOPED_TRACE(device.name);
    const uint64_t serverId = IdOf(kEntryRecordingServer, owner->interfaces.at(0).mac);
    // Repeated for each device, so a server with several units is fetched several times; a full
    // fetch of unchanged data leaves the same model.
    ASSERT_EQ(s.agent->FetchDeviceList(serverId, {}), kOk);
    IDeviceUnitAgent *unit = s.manager.FindDeviceUnitAgent(serverId, device.id);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetName().toStdString(), device.name);

    std::vector<std::pair<uint64_t, std::string>> cameras, expectedCameras;
    for (ICameraAgent *camera : unit->GetCameraAgents()) {
      // Each camera is flattened to one text, so that one comparison covers its profiles, their
      // order and its state. Two profiles give, for example, "main:1920x1080;sub:;recording".
      std::string profiles;
      for (const StreamProfileInfo &profile : camera->GetStreamProfiles())
        profiles += profile.name.toStdString() + ":" + profile.resolution.toStdString() + ";";
      cameras.emplace_back(camera->GetDeviceId(), profiles + (camera->IsRecording() ? "recording" : "idle"));
    }
    for (const FakeManagementServer::Camera &camera : site.cameras) {
      if (camera.deviceId != device.id) continue;
      std::string profiles;
      for (const FakeManagementServer::OutputProfile &profile : camera.profiles)
        profiles += profile.name + ":" + profile.resolution + ";";
      expectedCameras.emplace_back(camera.id, profiles + (camera.recording ? "recording" : "idle"));
    }
    std::sort(cameras.begin(), cameras.end());
    std::sort(expectedCameras.begin(), expectedCameras.end());
    EXPECT_EQ(cameras, expectedCameras);

    std::vector<std::pair<uint64_t, std::string>> parts, expectedParts;
    for (IDIOAgent *dio : unit->GetDIOAgents())
      parts.emplace_back(dio->GetDeviceId(), dio->IsInput() ? "input" : "output");
    for (IPTZAgent *ptz : unit->GetPTZAgents()) {
      // The order of this array must match the bits of the site's capabilities, since element i
      // becomes bit i below: pan is 1, focus 8, auto-pan 32 and area zoom 64.
      const bool flags[] = {ptz->SupportsPan(),    ptz->SupportsTilt(),    ptz->SupportsZoom(),    ptz->SupportsFocus(),
                            ptz->SupportsPreset(), ptz->SupportsAutoPan(), ptz->SupportsAreaZoom()};
      uint32_t bits = 0;
      for (size_t i = 0; i < sizeof flags / sizeof flags[0]; ++i) bits |= flags[i] ? 1u << i : 0u;
      parts.emplace_back(ptz->GetDeviceId(), "ptz " + std::to_string(bits));
    }
    // The expected side masks out bit 0x20, auto-pan. A motor with 0x77 is therefore expected as
    // 0x57, which is written as "ptz 87".
    for (const FakeManagementServer::Part &part : site.parts) {
      if (part.deviceId != device.id) continue;
      // Auto-pan is never offered on this generation.
      expectedParts.emplace_back(
          part.id, part.kind == "ptz" ? "ptz " + std::to_string(part.ptzCapabilities & ~0x20u) : part.kind);
    }
    std::sort(parts.begin(), parts.end());
    std::sort(expectedParts.begin(), expectedParts.end());
    EXPECT_EQ(parts, expectedParts);
    ++unitsChecked;
  }
  EXPECT_EQ(unitsChecked, 3u);
}

// ---- Conversions of devices ----

template <class T>
std::unique_ptr<T> Entity(int type, uint32_t localId, const char *name) {
  // The central id is fixed at 7 and only the local id varies. The records built from these
  // entities are expected to carry the local one, such as 10 for the unit. A null name leaves the
  // field unset, which must come out as an empty text.
  auto entity = std::make_unique<T>();
  entity->entityType = type;
  entity->id = {7, localId};
  if (name) entity->name = std::string(name);
  return entity;
}

TEST(OneXDeviceConversion, AUnitGivesOneChildRecordPerChild) {
  // The conversions need no device manager, so the agent is made with none and nothing is sent.
  ProbeOneX agent(nullptr);
  auto unit = Entity<Borea1X::BOREA_Unit>(Borea1X::kEntityUnit, 10, "Unit");
  unit->description = std::string("by the door");
  unit->ipAddress = std::string("192.0.2.10");
  unit->port = 8000;
  unit->macAddress = std::string("AABBCCDDEEFF");
  unit->userName = std::string("operator");
  unit->password = std::string("devpass");
  auto sensor = Entity<Borea1X::BOREA_Sensor>(Borea1X::kEntitySensor, 11, "Lobby");
  Borea1X::BOREA_OutputProfile profile;
  // Listed twice with index 3, so the second copy has index 3 but position 1. That shows the two
  // numbers come from different sources.
  profile.streamIndex = 3;
  profile.codec = std::string("H.264");
  sensor->outputProfileList = {profile, profile};
  auto motor = Entity<Borea1X::BOREA_PTZMotor>(Borea1X::kEntityPTZMotor, 15, "Dome");
  // All seven abilities are switched on, so an ability missing from the converted record was left
  // out by the agent and not by the motor.
  motor->supportPan = motor->supportTilt = motor->supportZoom = motor->supportFocus = true;
  motor->supportPreset = motor->supportAutoPan = motor->supportAreaZoom = true;
  // The child list owns its entities, so they are moved in, and the local pointers are empty from
  // here on.
  unit->childEntityList.push_back(std::move(sensor));
  unit->childEntityList.push_back(Entity<Borea1X::BOREA_Microphone>(Borea1X::kEntityMicrophone, 16, "Mic"));
  unit->childEntityList.push_back(std::move(motor));
  // A null child has to survive the conversion. Like the microphone, it becomes a blank record
  // instead of being dropped.
  unit->childEntityList.push_back(nullptr);
  unit->childEntityList.push_back(Entity<Borea1X::BOREA_DigitalInput>(Borea1X::kEntityDigitalInput, 12, nullptr));
  unit->childEntityList.push_back(Entity<Borea1X::BOREA_OutputRelay>(Borea1X::kEntityOutputRelay, 13, "Siren"));

  SDeviceEntry record;
  // The second argument is the unit's own place in the list and appears as its uiOrder.
  agent.ConvertDeviceEntity(*unit, 4, record);
  EXPECT_EQ(record.kind, kEntryVideoDevice);
  EXPECT_EQ(record.id, 10u);
  EXPECT_EQ(record.name, "Unit");
  EXPECT_EQ(record.info, "by the door");
  EXPECT_EQ(record.uiOrder, 4);
  EXPECT_TRUE(record.enable);
  EXPECT_EQ(record.loginName, "operator");
  EXPECT_EQ(record.password, "devpass");
  ASSERT_EQ(record.interfaceList.size(), 1u);
  EXPECT_EQ(record.interfaceList[0].ipLan, "192.0.2.10");
  EXPECT_EQ(record.interfaceList[0].portLan, 8000);
  EXPECT_EQ(record.interfaceList[0].ipWan, "");
  EXPECT_EQ(record.interfaceList[0].portWan, 0);
  EXPECT_EQ(record.interfaceList[0].mac, "AABBCCDDEEFF");

  // One row per child, in order. Blank records keep the places of the microphone and the null
  // child, so the later children stay at the index they have in the entity: the output relay is
  // still the sixth.
  const struct {
    int32_t kind;
    uint64_t id;
    const char *name;
  } children[] = {{kEntryCamera, 11, "Lobby"}, {kEntryOther, 0, ""},         {kEntryPTZMotor, 15, "Dome"},
                  {kEntryOther, 0, ""},        {kEntryDigitalInput, 12, ""}, {kEntryOutputRelay, 13, "Siren"}};
  ASSERT_EQ(record.childList.size(), 6u);
  for (size_t j = 0; j < record.childList.size(); ++j) {
    SCOPED_TRACE(j);
    const SDeviceEntry &child = record.childList[j];
    EXPECT_EQ(child.kind, children[j].kind);
    EXPECT_EQ(child.id, children[j].id);
    EXPECT_EQ(child.name, children[j].name);
    // A real child's order is its index in the list, 2 for the motor for instance. A blank record
    // keeps 0 wherever it stands.
    EXPECT_EQ(child.uiOrder, children[j].kind == kEntryOther ? 0 : static_cast<int>(j));
    EXPECT_TRUE(child.childList.empty());
  }
  const SDeviceEntry &camera = record.childList[0];
  ASSERT_EQ(camera.streamProfiles.size(), 2u);
  EXPECT_EQ(camera.streamProfiles[1].streamIndex, 3);
  EXPECT_EQ(camera.streamProfiles[1].position, 1);
  EXPECT_EQ(camera.streamProfiles[1].codec, "H.264");
  EXPECT_EQ(camera.streamProfiles[1].name, "");
  // The first seven places follow the order of the motor's flags. Place 5, auto-pan, is 0 although
  // the motor supports it, and the places after the seventh stay 0.
  const std::array<uint8_t, kPtzCapCount> expected = {1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(record.childList[2].ptzCapabilities, expected);
  EXPECT_EQ(record.childList[2].cameraId, 0u);
}

TEST(OneXDeviceConversion, SensorsReportTheirRecordingState) {
  ProbeOneX agent(nullptr);
  // "record" is "2" while recording and "1" otherwise. "recordingType" is "1" for a manual
  // recording, "3" for any other recording and "2" when idle. The third row shows that the manual
  // flag has no effect unless the sensor is recording.
  const struct {
    bool recording;
    bool manual;
    const char *record;
    const char *type;
  } cases[] = {{true, true, "2", "1"}, {true, false, "2", "3"}, {false, true, "1", "2"}, {false, false, "1", "2"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.record) + "/" + c.type);
    auto sensor = Entity<Borea1X::BOREA_Sensor>(Borea1X::kEntitySensor, 11, "Lobby");
    sensor->isRecording = c.recording;
    sensor->isManualRecord = c.manual;
    // A positive and a negative number, so that the expected texts show plain decimal with its
    // sign kept.
    sensor->immervisionSetting = 3;
    sensor->immervisionSDKId = -4;
    SDeviceStatusInfo status;
    agent.ConvertDeviceCapabilities(*sensor, status);
    EXPECT_EQ(status.id, 11u);
    // The whole map is compared, so an additional key would fail as well as a wrong value.
    EXPECT_EQ(status.statusList, (std::map<std::string, std::string>{{"record", c.record},
                                                                     {"recordingType", c.type},
                                                                     {"Immervision-Setting", "3"},
                                                                     {"immervisionSDKId", "-4"}}));
  }
}

TEST(OneXDeviceConversion, UnitStatusesHoldTheirChildrenOnly) {
  ProbeOneX agent(nullptr);
  auto io = Entity<Borea1X::BOREA_IOUnit>(Borea1X::kEntityIOUnit, 30, "Panel");
  io->childEntityList.push_back(Entity<Borea1X::BOREA_DigitalInput>(Borea1X::kEntityDigitalInput, 31, "Window"));
  // Three children go in and two statuses come out: a null child is skipped here, whereas the
  // device record keeps a blank entry for it. Places in the two results therefore need not match,
  // and children have to be matched by id.
  io->childEntityList.push_back(nullptr);
  io->childEntityList.push_back(Entity<Borea1X::BOREA_Sensor>(Borea1X::kEntitySensor, 32, "Cam"));
  SDeviceStatusInfo status;
  agent.ConvertDeviceCapabilities(*io, status);
  EXPECT_EQ(status.id, 30u);
  EXPECT_TRUE(status.statusList.empty());
  ASSERT_EQ(status.childDeviceList.size(), 2u);
  EXPECT_EQ(status.childDeviceList[0].id, 31u);
  EXPECT_TRUE(status.childDeviceList[0].statusList.empty());
  EXPECT_EQ(status.childDeviceList[1].id, 32u);
  // The sensor's flags were not touched, so it reports the idle value "1".
  EXPECT_EQ(status.childDeviceList[1].statusList.at("record"), "1");
}

// A tree nested deeper than the agent follows is cut, with a line.
TEST(OneXDeviceConversion, NestingIsBounded) {
  ProbeOneX agent(nullptr);
  AgentTest::ConsoleCapture console;
  auto root = Entity<Borea1X::BOREA_Unit>(Borea1X::kEntityUnit, 1, "0");
  Borea1X::BOREA_Unit *at = root.get();
  // Adds one child per round from level 1 to 199, which with the root makes a chain of 200 units.
  // The raw pointer stays valid because each unit is held by its parent's list.
  for (uint32_t level = 1; level < 200; ++level) {
    at->childEntityList.push_back(Entity<Borea1X::BOREA_Unit>(Borea1X::kEntityUnit, level + 1, nullptr));
    at = static_cast<Borea1X::BOREA_Unit *>(at->childEntityList.back().get());
  }
  SDeviceEntry record;
  agent.ConvertDeviceEntity(*root, 0, record);
  SDeviceStatusInfo status;
  agent.ConvertDeviceCapabilities(*root, status);
  // Counting starts at 1 for the root and follows the first child down. 64 means that the root and
  // 63 levels below it were converted.
  int levels = 1;
  for (const SDeviceEntry *r = &record; !r->childList.empty(); r = &r->childList.front()) ++levels;
  EXPECT_EQ(levels, 64);
  levels = 1;
  for (const SDeviceStatusInfo *r = &status; !r->childDeviceList.empty(); r = &r->childDeviceList.front()) ++levels;
  EXPECT_EQ(levels, 64);
  // One line for each of the two conversions, because each chain is cut once at its limit.
  EXPECT_EQ(console.Lines("Device tree deeper than 64 levels").size(), 2u);
}

// ---- Event-action pairs ----

std::string Pair(uint64_t device, int event, int action) {
  // Renders one item as the recorder would send it. The device id is written in decimal, and the
  // object entity is fixed at 0.
  return "<item><sourceEntityId>" + std::to_string(device) + "</sourceEntityId><eventId>" + std::to_string(event) +
         "</eventId><actionId>" + std::to_string(action) + "</actionId><objectEntityId>0</objectEntityId></item>";
}

// A comparable copy of a pair. The action parameter is reduced to whether one is set, since the
// object behind the pointer is of no interest here.
struct SPairView {
  uint64_t server, device;
  int32_t event, action;
  uint8_t closeType;
  uint32_t closeTime;
  bool parameter;
  bool operator==(const SPairView &o) const {
    return server == o.server && device == o.device && event == o.event && action == o.action &&
           closeType == o.closeType && closeTime == o.closeTime && parameter == o.parameter;
  }
};

// A missing list and an empty one both give an empty vector, so a test that expects no pairs
// accepts either.
std::vector<SPairView> PairsOf(CDeviceManager &manager, uint64_t server, uint64_t device) {
  std::vector<SPairView> out;
  QList<CEventActionPairItem> *pairs = manager.GetEventActionPairs(server, device);
  if (!pairs) return out;
  for (const CEventActionPairItem &p : *pairs)
    out.push_back({p.serverId, p.sourceDeviceId, p.eventId, p.actionTypeId, p.closeActionType, p.closeActionTime,
                   p.actionParameter != nullptr});
  return out;
}

// A site whose archiver A is answered by a recorder fake of its own.
class PairSite {
 public:
  // The members are built in the order of their declaration, so both fakes must be declared before
  // the site and the agent, whose initialisers ask them for their ports.
  PairSite() : site(ThreeServerSite(recorder.port())), s(management.port()) {
    serveFirstGenSite(management, site);
    // Pair requests depend on all the steps here: the server list makes the recorder known, the
    // device list brings the source devices, and the status must be connected because a recorder
    // in another state is not asked.
    EXPECT_EQ(s.agent->FetchServerList({}), kOk);
    EXPECT_EQ(s.agent->FetchDeviceList(archiverA, {}), kOk);
    s.manager.FindServerAgentById(archiverA)->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
    // Drops the two announcements of the setup fetches, so tests start from an empty list.
    s.ClearAnnounced();
  }

  FakeFirstGenServer management{kUser, kPassword};
  FakeFirstGenServer recorder{kUser, kPassword};
  Site site;
  OneXSite s;
  // Declared last and not used by the initialisers above, only by the constructor's body, by which
  // time it is set.
  const uint64_t archiverA = IdOf(kEntryRecordingServer, kMacArchiverA);
};

TEST(OneXEventActionPairs, AreAskedOfTheRecorderAndTranslated) {
  PairSite p;
  AgentTest::ConsoleCapture console;
  // The items mix known events and actions with unknown ones. 3100 with 20002 becomes event 3001
  // with action 1, and 3213 with 20001 becomes 3203 with action 0. Of the camera's four items
  // three pairs remain, and the input's single item leaves none.
  p.recorder.setResponse("getEventActionPairSetting", Pair(kCamera, 3100, 20002) + Pair(kCamera, 3402, 20000) +
                                                          Pair(kInput, 3101, 20000) + Pair(kCamera, 3801, 20003) +
                                                          Pair(kOutput, 3213, 20001) + Pair(kCamera, 9999, 19999) +
                                                          Pair(kMotor, 6016, 20003));
  // Taken before the call, since the setup has already made requests. The unchanged count
  // afterwards shows that the management server was left out.
  const size_t managementRequests = p.management.requests().size();
  ASSERT_EQ(p.s.agent->GetRemoteInfoList(18, {}, p.archiverA), kOk);
  EXPECT_EQ(p.s.Announced(), std::vector<int>{IServerAgent::GotDataType_EventActionItemList});
  EXPECT_EQ(console.Lines("IBorea1XRPCProtocol::"),
            std::vector<std::string>{"IBorea1XRPCProtocol::getEventActionPairSetting begin"});
  EXPECT_EQ(p.management.requests().size(), managementRequests);
  ASSERT_EQ(Elements(p.recorder), std::vector<std::string>{"getEventActionPairSetting"});
  EXPECT_EQ(p.recorder.lastRequest().path, "/api/getEventActionPairSetting");
  // The request names the site's action numbers, not the engine's, and it asks for these four.
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(p.recorder.lastRequest().body, "actionId"),
            (std::vector<std::string>{"20000", "20001", "20002", "20003"}));

  const uint64_t a = p.archiverA;
  EXPECT_EQ(PairsOf(p.s.manager, a, kCamera),
            (std::vector<SPairView>{
                {a, kCamera, 3001, 1, 2, 0, false}, {a, kCamera, 0, 0, 2, 0, false}, {a, kCamera, 0, 0, 2, 0, false}}));
  EXPECT_EQ(PairsOf(p.s.manager, a, kInput), std::vector<SPairView>{});
  EXPECT_EQ(PairsOf(p.s.manager, a, kOutput), (std::vector<SPairView>{{a, kOutput, 3203, 0, 2, 0, false}}));
  // 6016 becomes 6001. The actions fold four to two: 20000 and 20001 read as 0, 20002 and 20003 as
  // 1.
  EXPECT_EQ(PairsOf(p.s.manager, a, kMotor), (std::vector<SPairView>{{a, kMotor, 6001, 1, 2, 0, false}}));

  // Ids outside the tables read as 0 and stay outside: the next request asks
  // for the same four actions.
  EXPECT_EQ(p.s.agent->SiteEventId(9999), 0);
  EXPECT_EQ(p.s.agent->SiteActionType(19999), 0);
  ASSERT_EQ(p.s.agent->FetchEventActionPairs(a, {}), kOk);
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(p.recorder.lastRequest().body, "actionId"),
            (std::vector<std::string>{"20000", "20001", "20002", "20003"}));

  // The protocol object is back at the management server.
  ASSERT_EQ(p.s.agent->FetchServerList({}), kOk);
  // The tree request after a pair fetch has gone to the management server, and the recorder's
  // count next to it has not grown.
  EXPECT_EQ(Elements(p.management).back(), "getBoreaDeviceTreeList");
  EXPECT_EQ(Elements(p.recorder).size(), 2u);
}

TEST(OneXEventActionPairs, AFilterKeepsTheListedSources) {
  PairSite p;
  // One item for each of three sources, with the camera first and missing from the filter, so a
  // filter that was ignored would show at once.
  p.recorder.setResponse("getEventActionPairSetting",
                         Pair(kCamera, 3100, 20002) + Pair(kOutput, 3600, 20000) + Pair(kInput, 3300, 20000));
  ASSERT_EQ(p.s.agent->FetchEventActionPairs(p.archiverA, {kOutput, kInput}), kOk);
  const uint64_t a = p.archiverA;
  EXPECT_EQ(PairsOf(p.s.manager, a, kCamera), std::vector<SPairView>{});
  EXPECT_EQ(PairsOf(p.s.manager, a, kOutput), (std::vector<SPairView>{{a, kOutput, 3600, 0, 2, 0, false}}));
  // Event 3300 reads as 0, yet the pair is kept: the filter looks at the source device and not at
  // whether the event was translated.
  EXPECT_EQ(PairsOf(p.s.manager, a, kInput), (std::vector<SPairView>{{a, kInput, 0, 0, 2, 0, false}}));
}

TEST(OneXEventActionPairs, NoRequestForAnUnknownOrDisconnectedServer) {
  PairSite p;
  // The recorder has an answer ready, so a request sent by mistake would leave both a trace in the
  // fake and a pair in the model.
  p.recorder.setResponse("getEventActionPairSetting", Pair(kCamera, 3100, 20002));
  const uint64_t archiverB = IdOf(kEntryRecordingServer, kMacArchiverB);
  const size_t managementRequests = p.management.requests().size();
  // This id was in no server list. The call still reports success, because having nobody to ask is
  // not treated as a failure.
  EXPECT_EQ(p.s.agent->FetchEventActionPairs(0x7777, {}), kOk);
  EXPECT_EQ(p.s.agent->FetchEventActionPairs(archiverB, {}), kOk);  // never connected
  p.s.manager.FindServerAgentById(p.archiverA)->SetConnectStatus(IServerAgent::ConnectStatus_Disconnected);
  EXPECT_EQ(p.s.agent->FetchEventActionPairs(p.archiverA, {}), kOk);
  EXPECT_TRUE(p.recorder.requests().empty());
  EXPECT_EQ(p.management.requests().size(), managementRequests);
  // The missing announcement is what separates these calls from a fetch that really ran, as both
  // return the same code.
  EXPECT_TRUE(p.s.Announced().empty());
  EXPECT_EQ(PairsOf(p.s.manager, p.archiverA, kCamera), std::vector<SPairView>{});
}

// ---- Failed calls ----

TEST(OneXFailedCalls, GiveTheEngineCodeALineAndNoChange) {
  // The fault's number is not always the returned code: 10001 becomes 1001, 10002 becomes 2 and
  // 10004 becomes 1036. A number without a mapping passes through unchanged, as 4711 does, and a
  // refused connection gives 1027.
  const struct {
    const char *name;
    int error;  // 0: nothing listens at the address
    int code;
  } errors[] = {
      {"10001", 10001, 1001},     {"10002", 10002, 2},      {"10004", 10004, 1036},
      {"own number", 4711, 4711}, {"unreachable", 0, 1027},
  };
  const struct {
    const char *name;
    int requestCode;
  } calls[] = {{"server list", 1}, {"device list", 2}, {"event-action pairs", 18}};
  for (const auto &call : calls) {
    for (const auto &e : errors) {
      SCOPED_TRACE(std::string(call.name) + " / " + e.name);
      // Each of the 15 combinations gets a fresh site, so a fault or a changed address cannot
      // affect the next one.
      PairSite p;
      p.recorder.setResponse("getEventActionPairSetting", Pair(kCamera, 3100, 20002));
      // Puts one pair into the model before anything fails. The checks at the end need existing
      // servers, units and pairs to show that a failure changes none of them.
      ASSERT_EQ(p.s.agent->FetchEventActionPairs(p.archiverA, {}), kOk);
      p.s.ClearAnnounced();
      const std::string element = call.requestCode == 18 ? "getEventActionPairSetting" : "getBoreaDeviceTreeList";
      // The fault has to be set on the server the call really reaches, which is the recorder for
      // the pairs and the management server for both lists.
      FakeFirstGenServer &failing = call.requestCode == 18 ? p.recorder : p.management;
      if (e.error != 0) {
        failing.setErrorFault(element, e.error);
      } else if (call.requestCode == 18) {
        // The pair request takes its address from the recorder's agent, so that agent is pointed
        // at a refusing port. For the other calls the management agent's own address is changed
        // below. The ids are passed along so that only the address differs.
        dynamic_cast<CDeviceAgent *>(p.s.manager.FindServerAgentById(p.archiverA))
            ->SetBasicInfo("127.0.0.1", Peers::LoopbackServer::refusedPort(), p.archiverA, p.archiverA);
      } else {
        p.s.agent->SetServerInfo("127.0.0.1", Peers::LoopbackServer::refusedPort(), p.s.agent->GetServerId(),
                                 p.s.agent->GetServerId());
      }
      const std::vector<uint64_t> recorders = p.s.RecordingIds();
      AgentTest::ConsoleCapture console;
      EXPECT_EQ(p.s.agent->GetRemoteInfoList(call.requestCode, {}, p.archiverA), e.code);
      const std::vector<std::string> failures = console.Lines("RPC Failed");
      ASSERT_EQ(failures.size(), 1u);
      // For the unreachable case only the number of lines is checked, not the code written in the
      // line.
      if (e.error != 0) {
        EXPECT_EQ(failures[0], "RPC Failed, retCode:" + std::to_string(e.error));
      }
      // Neither an announcement nor a change to the model: the two units and the single pair from
      // the setup are still there.
      EXPECT_TRUE(p.s.Announced().empty());
      EXPECT_EQ(p.s.RecordingIds(), recorders);
      EXPECT_EQ(p.s.manager.GetDeviceUnitAgents(p.archiverA).size(), 2);
      EXPECT_EQ(PairsOf(p.s.manager, p.archiverA, kCamera).size(), 1u);
    }
  }
}

// After a failed pair request the object is back at the management server.
TEST(OneXFailedCalls, AFailedPairRequestStillPointsBack) {
  PairSite p;
  p.recorder.setErrorFault("getEventActionPairSetting", 10001);
  ASSERT_EQ(p.s.agent->FetchEventActionPairs(p.archiverA, {}), 1001);
  // Counted after the failed call, so the difference of one further down belongs to the server
  // list alone.
  const size_t before = p.management.requests().size();
  ASSERT_EQ(p.s.agent->FetchServerList({}), kOk);
  EXPECT_EQ(p.management.requests().size(), before + 1);
}

TEST(OneXRemoteInfoList, OtherCodesAskNothing) {
  FakeFirstGenServer management(kUser, kPassword);
  serveFirstGenSite(management, ThreeServerSite(8081));
  OneXSite s(management.port());
  // The codes lie next to and between the handled ones, 1, 2 and 18, and include 0 and a negative.
  // An unhandled code is a quiet success.
  for (int code : {0, 3, 5, 17, 19, -1}) EXPECT_EQ(s.agent->GetRemoteInfoList(code, {}, 0), kOk) << code;
  EXPECT_TRUE(management.requests().empty());
  EXPECT_TRUE(s.Announced().empty());
}

// ---- Credentials and address ----

TEST(OneXProtocolSetup, CallsCarryTheAccountAndReachTheAddressSet) {
  FakeFirstGenServer management(kUser, kPassword);
  serveFirstGenSite(management, ThreeServerSite(8081));
  OneXSite s(management.port());
  s.agent->SetCredentials(kUser, "wrong");
  // Only a failure is required here, not a certain code. The same agent must work again once the
  // right password is set, so the account is applied to later calls and not fixed at creation.
  EXPECT_NE(s.agent->FetchServerList({}), kOk);
  s.agent->SetCredentials(kUser, kPassword);
  EXPECT_EQ(s.agent->FetchServerList({}), kOk);

  FakeFirstGenServer other(kUser, kPassword);
  serveFirstGenSite(other, ThreeServerSite(8081));
  // Passes the agent's current ids back in, so that only the address changes. The single request
  // on the new fake shows that the next call already uses it.
  s.agent->SetServerInfo("127.0.0.1", other.port(), s.agent->GetServerId(), s.agent->GetServerId());
  EXPECT_EQ(s.agent->FetchServerList({}), kOk);
  EXPECT_EQ(other.requests().size(), 1u);
}

// The protocol object serves two threads at once: one fetches the entity
// tree from the management server while the other points the object at a
// recorder for its event-action pairs. Each request reaches its own server.
TEST(OneXProtocolSetup, TwoThreadsShareTheProtocolObject) {
  PairSite p;
  p.recorder.setResponse("getEventActionPairSetting", Pair(kCamera, 3100, 20002));
  // The setup has already fetched two trees; this count lets the check at the end skip them.
  const size_t managementBefore = p.management.requests().size();
  constexpr int kRounds = 15;
  // Before the join the rounds use EXPECT and not ASSERT. In the test body an ASSERT would return
  // at once, and destroying a std::thread that was not joined ends the whole program.
  std::thread pairs([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(p.s.agent->FetchEventActionPairs(p.archiverA, {}), kOk);
  });
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(p.s.agent->FetchServerList({}), kOk);
    EXPECT_EQ(p.s.agent->FetchDeviceList(p.archiverA, {}), kOk);
  }
  // The counts are complete only after this join, and the thread uses the site by reference, so it
  // must end before the site does.
  pairs.join();
  // A request sent to the wrong server would show twice: as one too few here, or as a foreign name
  // in the other fake's list. With 15 rounds the recorder sees 15 requests and the management
  // server 30.
  EXPECT_EQ(Elements(p.recorder), std::vector<std::string>(kRounds, "getEventActionPairSetting"));
  const std::vector<std::string> managementElements = Elements(p.management);
  EXPECT_EQ(std::vector<std::string>(managementElements.begin() + managementBefore, managementElements.end()),
            std::vector<std::string>(2 * kRounds, "getBoreaDeviceTreeList"));
  EXPECT_EQ(p.s.RecordingIds().size(), 3u);
  EXPECT_EQ(p.s.manager.GetDeviceUnitAgents(p.archiverA).size(), 2);
  // Each round makes three fetches over the two threads, and each announces once, which gives 45.
  EXPECT_EQ(p.s.Announced().size(), 3u * kRounds);
}

}  // namespace onex_lists_test
