// The second-generation management agent's server and device lists against
// the fake management server, with a real device manager: the agents and
// device units they build, what they remove (absent servers and devices,
// the units of a server that stands by for failover), the requests they
// leave out, the cached answers (no device account among them, the same
// entries whether taken as received or written), failures
// that change nothing, and the device conversion of what the server may
// send (metadata nodes, unnamed profiles, missing capabilities, trees too
// deep or looping).
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "agents/ManagementTwoXSite.h"
#include "agents/ServerAgentProbe.h"
#include "engine/agents/ManagementConversions.h"
#include "engine/devices/agents/CMetadataAgent.h"
#include "OrvoBoreaManagementServiceStub.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "peers/CannedSoapPeer.h"
#include "tests/devices/ManagerEntries.h"

namespace management_site_lists_test {

using namespace ManagementTwoXSite;
namespace mgmt = OrvoBoreaManagementService;

Fake::Failure FaultOf(int errorCode) {
  Fake::Failure f;
  f.errorCode = errorCode;
  f.errorInfo = "refused";
  return f;
}

std::vector<uint64_t> Sorted(std::vector<uint64_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<uint64_t> ServerIds(CDeviceManager &manager) {
  std::vector<uint64_t> ids;
  for (IServerAgent *agent : manager.GetServerAgents()) ids.push_back(agent->GetServerId());
  return Sorted(ids);
}

// The base site, its cache with a file of its own.
struct CachedSite {
  QTemporaryDir folder;
  Fake fake{BaseSite()};
  Site site{fake.port()};
  CachedSite() { site.Cache()->SetCacheFile(folder.path(), "operator"); }
};

// Recorder B stands by for failover.
Fake::Site FailoverSite() {
  Fake::Site site = BaseSite();
  site.servers[2].serveMode = kServeModeFailover;
  return site;
}

TEST(ManagementSiteLists, TheServerListBuildsTheRecordingAndMetadataAgents) {
  Fake fake(BaseSite());
  Site site(fake.port());
  KindLog log(site.management);
  ASSERT_EQ(site.TwoX()->GetServerList({}), 1000);
  EXPECT_EQ(fake.operations(), std::vector<std::string>{"getServerList"});
  EXPECT_EQ(log.kinds, std::vector<int>{IServerAgent::GotDataType_ServerList});

  IRecordingServerAgent *recording = site.manager.FindRecordingServerAgentById(kRecordingA);
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(recording->GetHost(), QString("127.0.0.21"));
  EXPECT_EQ(recording->GetPort(), 8021);
  EXPECT_EQ(recording->GetServeMode(), 1u);
  EXPECT_NE(site.manager.FindRecordingServerAgentById(kRecordingB), nullptr);
  EXPECT_NE(site.manager.FindMetadataServerAgentById(kMetadataServer), nullptr);
  EXPECT_EQ(site.manager.GetRecordingServerAgents().size(), 2);
  EXPECT_EQ(site.manager.GetMetadataServerAgents().size(), 1);
  EXPECT_FALSE(site.Cache()->SettingText(CServerSettingCache::DataSetType::ServerList, 0).empty());
}

// Without ids every known server is a candidate for removal; with ids only
// those asked for, whatever else the answer lacks.
TEST(ManagementSiteLists, AbsentServersAreRemovedAmongTheCandidatesOnly) {
  using ManagerEntries::Face;
  using ManagerEntries::Server;
  constexpr uint64_t kGone = 91;
  constexpr uint64_t kUnasked = 92;
  Fake fake(BaseSite());
  Site site(fake.port());

  site.manager.UpdateServerList({Server(kEntryRecordingServer, kGone, "gone", {Face("127.0.0.91", 91)})});
  ASSERT_NE(site.manager.FindServerAgentById(kGone), nullptr);
  ASSERT_EQ(site.TwoX()->GetServerList({}), 1000);
  EXPECT_EQ(site.manager.FindServerAgentById(kGone), nullptr);
  EXPECT_EQ(ServerIds(site.manager), (std::vector<uint64_t>{kRecordingA, kRecordingB, kMetadataServer, kManagementId}));

  site.manager.UpdateServerList({Server(kEntryRecordingServer, kGone, "gone", {Face("127.0.0.91", 91)}),
                                 Server(kEntryRecordingServer, kUnasked, "unasked", {Face("127.0.0.92", 92)})});
  ASSERT_EQ(site.TwoX()->GetServerList({kRecordingB, kGone}), 1000);
  EXPECT_EQ(site.manager.FindServerAgentById(kGone), nullptr);
  EXPECT_NE(site.manager.FindServerAgentById(kUnasked), nullptr);
  EXPECT_NE(site.manager.FindServerAgentById(kRecordingA), nullptr);
}

TEST(ManagementSiteLists, DeviceListsBuildUnitsWithTheirChildren) {
  Fake fake(BaseSite());
  Site site(fake.port());
  KindLog log(site.management);
  ASSERT_TRUE(site.Build());
  EXPECT_EQ(log.kinds, (std::vector<int>{IServerAgent::GotDataType_ServerList, IServerAgent::GotDataType_DeviceList,
                                         IServerAgent::GotDataType_DeviceList, IServerAgent::GotDataType_DeviceList}));

  EXPECT_EQ(Sorted(site.UnitIds(kRecordingA)), (std::vector<uint64_t>{kVideoDevice, kIoDevice}));
  IDeviceUnitAgent *video = site.manager.FindDeviceUnitAgent(kRecordingA, kVideoDevice);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->GetName(), QString("Gate camera"));

  const QList<ICameraAgent *> cameras = video->GetCameraAgents();
  ASSERT_EQ(cameras.size(), 1);
  EXPECT_EQ(cameras[0]->GetDeviceId(), kCamera);
  const QList<StreamProfileInfo> profiles = cameras[0]->GetStreamProfiles();
  ASSERT_EQ(profiles.size(), 2);
  EXPECT_EQ(profiles[0].name, QByteArray("Main"));
  EXPECT_EQ(profiles[0].resolution, QByteArray("1920x1080"));
  EXPECT_EQ(profiles[1].position, 1);
  EXPECT_EQ(profiles[1].streamIndex, 2);

  const QList<IDIOAgent *> inputs = video->GetDIOAgents();
  ASSERT_EQ(inputs.size(), 1);
  EXPECT_TRUE(inputs[0]->IsInput());
  const QList<IPTZAgent *> motors = video->GetPTZAgents();
  ASSERT_EQ(motors.size(), 1);
  EXPECT_EQ(motors[0]->GetCameraId(), kCamera);
  EXPECT_TRUE(motors[0]->SupportsPan());
  EXPECT_FALSE(motors[0]->SupportsTilt());
  EXPECT_TRUE(motors[0]->SupportsZoom());

  IDeviceUnitAgent *io = site.manager.FindDeviceUnitAgent(kRecordingA, kIoDevice);
  ASSERT_NE(io, nullptr);
  ASSERT_EQ(io->GetDIOAgents().size(), 1);
  EXPECT_FALSE(io->GetDIOAgents()[0]->IsInput());

  // Metadata nodes come as plain entities under their source: kind 0, with
  // their plug-in node ids.
  IDeviceUnitAgent *source = site.manager.FindDeviceUnitAgent(kMetadataServer, kMetadataSource);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetPluginId(), QByteArray(kPluginId));
  const QList<IMetadataAgent *> nodes = source->GetMetadataAgents();
  ASSERT_EQ(nodes.size(), 2);
  EXPECT_EQ(nodes[0]->GetPluginNodeId(), QString("lane-1"));
  EXPECT_EQ(nodes[1]->GetPluginNodeId(), QString("lane-2"));
  EXPECT_TRUE(site.UnitIds(kRecordingB).empty());
}

// The requests a device list leaves out: the management server's own
// devices, and those of a server standing by for failover, whose units go.
TEST(ManagementSiteLists, DeviceListsThatSendNothing) {
  Fake fake(FailoverSite());
  Site site(fake.port());
  ASSERT_EQ(site.TwoX()->GetServerList({}), 1000);
  ASSERT_EQ(site.manager.FindRecordingServerAgentById(kRecordingB)->GetServeMode(), 2u);
  site.manager.UpdateDeviceList(kRecordingB, {ManagerEntries::Unit(77, {}), ManagerEntries::Unit(78, {})});
  ASSERT_EQ(site.UnitIds(kRecordingB).size(), 2u);
  KindLog log(site.management);

  EXPECT_EQ(site.TwoX()->GetServerDevices(kManagementId, {}), 1000);
  EXPECT_EQ(site.TwoX()->GetDeviceList(kManagementId, {5}), 1000);
  EXPECT_EQ(site.TwoX()->GetServerDevices(kRecordingB, {}), 1000);
  EXPECT_TRUE(site.UnitIds(kRecordingB).empty());
  EXPECT_EQ(fake.operations(), std::vector<std::string>{"getServerList"});
  EXPECT_TRUE(log.kinds.empty());
}

TEST(ManagementSiteLists, AbsentDevicesAreRemovedAmongTheCandidates) {
  constexpr uint64_t kStale = 77;
  Fake fake(BaseSite());
  Site site(fake.port());
  ASSERT_TRUE(site.Build());

  // Ids given: a given id the answer lacks goes.
  site.manager.UpdateDeviceList(kRecordingA, {ManagerEntries::Unit(kStale, {})});
  ASSERT_EQ(site.UnitIds(kRecordingA).size(), 3u);
  ASSERT_EQ(site.TwoX()->GetServerDevices(kRecordingA, {kVideoDevice, kStale}), 1000);
  EXPECT_EQ(Sorted(site.UnitIds(kRecordingA)), (std::vector<uint64_t>{kVideoDevice, kIoDevice}));

  // No ids and nothing answered: every unit of the server goes.
  site.manager.UpdateDeviceList(kRecordingB, {ManagerEntries::Unit(kStale, {}), ManagerEntries::Unit(78, {})});
  ASSERT_EQ(site.TwoX()->GetServerDevices(kRecordingB, {}), 1000);
  EXPECT_TRUE(site.UnitIds(kRecordingB).empty());
}

// Devices of a server whose failover server stands in move to it as soon
// as they are listed.
TEST(ManagementSiteLists, ListedDevicesMoveToTheFailoverServerStandingIn) {
  Fake fake(FailoverSite());
  Site site(fake.port());
  ASSERT_EQ(site.TwoX()->GetServerList({}), 1000);
  site.manager.FindRecordingServerAgentById(kRecordingB)->SetFailoverStatus(1, kRecordingA);
  std::vector<qulonglong> moved;
  QObject::connect(&site.manager, &IDeviceManager::failoverOperationFinished,
                   [&moved](qulonglong id) { moved.push_back(id); });

  ASSERT_EQ(site.TwoX()->GetServerDevices(kRecordingA, {}), 1000);
  EXPECT_EQ(moved, std::vector<qulonglong>{kRecordingB});
  IDeviceUnitAgent *video = site.manager.FindDeviceUnitAgent(kRecordingA, kVideoDevice);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->GetHost(), QString("127.0.0.22"));
  EXPECT_EQ(video->GetTargetServerId(), kRecordingB);
}

TEST(ManagementSiteLists, AFailedListChangesNothingAndReturnsTheFaultsCode) {
  Fake fake(BaseSite());
  Site site(fake.port());
  ASSERT_TRUE(site.Build());
  const std::string cachedServers = site.Cache()->SettingText(CServerSettingCache::DataSetType::ServerList, 0);
  const std::string cachedDevices =
      site.Cache()->SettingText(CServerSettingCache::DataSetType::DeviceList, kRecordingA);
  KindLog log(site.management);
  AgentTest::ConsoleCapture console;

  fake.failNext("getServerList", FaultOf(1004));
  EXPECT_EQ(site.TwoX()->GetServerList({}), 1004);
  fake.failNext("getDeviceList", FaultOf(1020));
  EXPECT_EQ(site.TwoX()->GetServerDevices(kRecordingA, {}), 1020);
  Fake::Failure dropped;
  dropped.kind = Fake::Failure::Kind::kDrop;
  fake.failNext("getDeviceList", dropped);
  const int code = site.Getter()->GetRemoteInfoList(2, {}, kRecordingA);
  EXPECT_NE(code, 1000);
  EXPECT_NE(code, 0);

  EXPECT_TRUE(log.kinds.empty());
  EXPECT_EQ(ServerIds(site.manager), (std::vector<uint64_t>{kRecordingA, kRecordingB, kMetadataServer, kManagementId}));
  EXPECT_EQ(Sorted(site.UnitIds(kRecordingA)), (std::vector<uint64_t>{kVideoDevice, kIoDevice}));
  EXPECT_EQ(site.Cache()->SettingText(CServerSettingCache::DataSetType::ServerList, 0), cachedServers);
  EXPECT_EQ(site.Cache()->SettingText(CServerSettingCache::DataSetType::DeviceList, kRecordingA), cachedDevices);
  EXPECT_EQ(console.Lines("soap_call_rp__getServerList begin").size(), 1u);
  EXPECT_EQ(console.Lines("RPC Failed, error code:1004, error info:refused").size(), 1u);
  EXPECT_EQ(console.Lines("RPC Failed, error code:1020, error info:refused").size(), 1u);
}

TEST(ManagementSiteLists, ListCodesOtherThanTheFourSendNothing) {
  Fake fake(BaseSite());
  Site site(fake.port());
  KindLog log(site.management);
  for (int code : {-1, 0, 3, 4, 6, 13, 17, 19, 27, 28, 100}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(site.Getter()->GetRemoteInfoList(code, {kRecordingA}, kRecordingA), 1000);
  }
  EXPECT_TRUE(fake.operations().empty());
  EXPECT_TRUE(log.kinds.empty());

  EXPECT_EQ(site.Getter()->GetRemoteInfoList(1, {}, 0), 1000);
  EXPECT_EQ(site.Getter()->GetRemoteInfoList(2, {}, kRecordingA), 1000);
  EXPECT_EQ(fake.operations(), (std::vector<std::string>{"getServerList", "getDeviceList"}));
}

// The device accounts reach the device conversion but never the cache:
// neither the kept text nor the file read back holds them.
TEST(ManagementSiteLists, TheCachedDeviceListHoldsNoDeviceAccount) {
  CachedSite cached;
  ASSERT_TRUE(cached.folder.isValid());
  Site &site = cached.site;
  ASSERT_TRUE(site.Build());

  const std::string kept = site.Cache()->SettingText(CServerSettingCache::DataSetType::DeviceList, kRecordingA);
  ASSERT_NE(kept.find("Gate camera"), std::string::npos);
  EXPECT_EQ(kept.find(kDevicePassword), std::string::npos);
  EXPECT_EQ(kept.find(kIoPassword), std::string::npos);
  EXPECT_EQ(kept.find("io-user"), std::string::npos);

  SoapContextWrapper context;
  void *read = nullptr;
  ASSERT_TRUE(site.Cache()->LoadSetting(context, CServerSettingCache::DataSetType::DeviceList, &read, kRecordingA));
  auto *answer = static_cast<mgmt::rp__getDeviceListResponse *>(read);
  ASSERT_NE(answer, nullptr);
  ASSERT_EQ(answer->deviceList.item.size(), 2u);
  int groups = 0;
  for (const mgmt::Entity *entity : answer->deviceList.item) {
    const auto *group = dynamic_cast<const mgmt::GroupIPEntity *>(entity);
    ASSERT_NE(group, nullptr);
    ++groups;
    EXPECT_TRUE(group->loginName.empty());
    EXPECT_TRUE(group->password.empty());
  }
  EXPECT_EQ(groups, 2);
}

// The site's background login fetches the server list and the metadata
// plug-ins while a screen asks for a recording server's devices on its own
// thread: both write the setting cache, whose entries and file come out
// whole.
TEST(ManagementSiteLists, FetchesFromTwoThreadsKeepTheCacheWhole) {
  using DataSet = CServerSettingCache::DataSetType;
  CachedSite cached;
  ASSERT_EQ(cached.site.TwoX()->GetServerList({}), 1000);
  IRemoteInfoGetter *getter = cached.site.Getter();
  // Each side adds entries of its own while the other adds its own.
  std::atomic<int> failed{0};
  std::thread login([&] {
    for (int code : {25, 4, 12})
      if (getter->GetRemoteInfo(code) != 1000) ++failed;
  });
  for (uint64_t id : {kRecordingA, kRecordingB, kMetadataServer})
    if (getter->GetRemoteInfoList(2, {}, id) != 1000) ++failed;
  login.join();
  EXPECT_EQ(failed.load(), 0);

  CLocalServerSettingCache reread;
  reread.SetCacheFile(cached.folder.path(), "operator");
  const std::pair<DataSet, uint64_t> entries[] = {{DataSet::DeviceList, kRecordingA},
                                                  {DataSet::DeviceList, kRecordingB},
                                                  {DataSet::SupportMetadataPluginInfo, kMetadataServer},
                                                  {DataSet::CameraAssociateList, 0},
                                                  {DataSet::ViewLayoutList, 0}};
  for (const auto &[type, key] : entries) {
    const std::string kept = cached.site.Cache()->SettingText(type, key);
    EXPECT_FALSE(kept.empty()) << key;
    EXPECT_EQ(reread.SettingText(type, key), kept) << key;
  }
}

// What writing `answer` (read from an answer of the fake) keeps for (type, key).
std::string WrittenEntry(CServerSettingCache::DataSetType type, const void *answer, uint64_t key) {
  CServerSettingCache written;
  written.SaveSetting(type, answer, key);
  return written.SettingText(type, key);
}

// The cached lists are the answers as the writer gives them: the fake's own
// answers byte for byte (a site cached before keeps its entries as they
// are), which are taken as they came.
TEST(ManagementSiteLists, TheCachedListsAreTheAnswersAsWritten) {
  Fake fake(BaseSite());
  Site site(fake.port());
  ASSERT_TRUE(site.Build());

  SoapContextWrapper context("operator", "secret", 10, 10, 10);
  mgmt::rp__getServerListResponse servers;
  ASSERT_EQ(context.Call(fake.rpcUrl(), mgmt::soap_call_rp__getServerList, kSession, mgmt::ServerIDItemList(), servers),
            0);
  EXPECT_EQ(site.Cache()->SettingText(CServerSettingCache::DataSetType::ServerList, 0),
            WrittenEntry(CServerSettingCache::DataSetType::ServerList, &servers, 0));
  for (uint64_t id : {kRecordingA, kRecordingB, kMetadataServer}) {
    context.Reset();
    mgmt::rp__getDeviceListResponse devices;
    ASSERT_EQ(
        context.Call(fake.rpcUrl(), mgmt::soap_call_rp__getDeviceList, kSession, id, mgmt::BITS64_IDList(), devices),
        0);
    const std::string kept = site.Cache()->SettingText(CServerSettingCache::DataSetType::DeviceList, id);
    EXPECT_FALSE(kept.empty()) << id;
    EXPECT_EQ(kept, WrittenEntry(CServerSettingCache::DataSetType::DeviceList, &devices, id)) << id;
  }
}

// Answers in other forms than the writer's give entries that read back as
// the answer did, without the device accounts, whichever way they are kept.
TEST(ManagementSiteLists, CachedListsOfOtherFormsReadBackAsTheAnswer) {
  const std::string unit =
      "<item xsi:type=\"VideoDevice\"><id>401</id><name>Yard</name><enable>true</enable><info/><uiOrder>0</uiOrder>"
      "<loginName>yard-user</loginName><password>PASSWORD</password></item>";
  const auto withUnit = [&unit](const std::string &before, const std::string &password) {
    std::string item = unit;
    item.replace(item.find("PASSWORD"), 8, password);
    return CannedSoapPeer::envelope11("<rp:getDeviceListResponse><failList></failList><deviceList>" + before + item +
                                      "</deviceList></rp:getDeviceListResponse>");
  };
  const struct {
    const char *name;
    std::string body;
  } rows[] = {
      {"the writer's form", withUnit("", "yard-secret")},
      {"spaces between elements", withUnit("\n  ", "yard-secret")},
      {"a comment", withUnit("<!-- yard -->", "yard-secret")},
      {"the password as CDATA", withUnit("", "<![CDATA[yard-secret]]>")},
      {"the password escaped", withUnit("", "yard&#45;secret")},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    CachedSite cached;
    ASSERT_TRUE(cached.folder.isValid());
    Fake &fake = cached.fake;
    Site &site = cached.site;
    ASSERT_TRUE(site.Build());
    Fake::Failure raw;
    raw.kind = Fake::Failure::Kind::kRaw;
    raw.raw = CannedSoapPeer::ok(row.body);
    fake.failNext("getDeviceList", raw);
    ASSERT_EQ(site.TwoX()->GetServerDevices(kRecordingA, {}), 1000);
    const std::vector<uint64_t> units = site.UnitIds(kRecordingA);
    ASSERT_NE(std::find(units.begin(), units.end(), 401u), units.end());

    const std::string kept = site.Cache()->SettingText(CServerSettingCache::DataSetType::DeviceList, kRecordingA);
    EXPECT_EQ(kept.find("yard-user"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("secret"), std::string::npos) << kept;
    SoapContextWrapper context;
    void *read = nullptr;
    ASSERT_TRUE(site.Cache()->LoadSetting(context, CServerSettingCache::DataSetType::DeviceList, &read, kRecordingA));
    ASSERT_NE(read, nullptr) << kept;
    // The answer as read from the wire, its accounts emptied as the agent does.
    fake.failNext("getDeviceList", raw);
    SoapContextWrapper wire("operator", "secret", 10, 10, 10);
    mgmt::rp__getDeviceListResponse answer;
    ASSERT_EQ(wire.Call(fake.rpcUrl(), mgmt::soap_call_rp__getDeviceList, kSession, kRecordingA, mgmt::BITS64_IDList(),
                        answer),
              0);
    ASSERT_EQ(answer.deviceList.item.size(), 1u);
    auto *group = dynamic_cast<mgmt::GroupIPEntity *>(answer.deviceList.item[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->password, "yard-secret");
    group->loginName.clear();
    group->password.clear();
    EXPECT_EQ(WrittenEntry(CServerSettingCache::DataSetType::DeviceList, read, kRecordingA),
              WrittenEntry(CServerSettingCache::DataSetType::DeviceList, &answer, kRecordingA));
  }
}

// A device-list answer whose metadata source holds a chain of `levels`
// nodes, each under the one before.
Fake::Failure NestedDeviceListAnswer(int levels) {
  std::string content =
      "<rp:getDeviceListResponse><failList></failList><deviceList><item xsi:type=\"MetadataSourceDevice\">"
      "<id>303</id><name>Plate reader</name><enable>true</enable><info/><uiOrder>0</uiOrder>"
      "<pluginId>plugin.lpr</pluginId><childList>";
  for (int i = 0; i < levels; ++i)
    content += "<item xsi:type=\"MetadataNode\"><id>" + std::to_string(1000 + i) +
               "</id><name>n</name><enable>true</enable><info/><uiOrder>0</uiOrder><pluginNodeId>n</pluginNodeId>"
               "<childList>";
  for (int i = 0; i < levels; ++i) content += "</childList></item>";
  return RawAnswer(content + "</childList></item></deviceList></rp:getDeviceListResponse>");
}

// An I/O box as a device list item: `inner` goes into its child list.
std::string IoBoxItem(uint64_t id, const std::string &user, const std::string &password, const std::string &inner) {
  return "<item xsi:type=\"IODevice\"><id>" + std::to_string(id) + "</id><name>Box " + std::to_string(id) +
         "</name><enable>true</enable><info/><uiOrder>0</uiOrder><interfaceList></interfaceList><brand>b</brand>"
         "<model>m</model><loginName>" +
         user + "</loginName><password>" + password + "</password><childList>" + inner +
         "</childList><type>t</type><addr>1</addr></item>";
}

// Groups nested in groups lose their accounts in the cached text at every
// level, and the list still builds its unit.
TEST(ManagementSiteLists, NestedGroupsKeepNoAccountInTheCache) {
  CachedSite cached;
  ASSERT_TRUE(cached.folder.isValid());
  Site &site = cached.site;
  ASSERT_TRUE(site.Build());
  const std::string innermost = IoBoxItem(512, "deep-user", "deep-secret", "");
  const std::string inner = IoBoxItem(511, "inner-user", "inner-secret", innermost);
  cached.fake.failNext("getDeviceList", RawAnswer("<rp:getDeviceListResponse><failList></failList><deviceList>" +
                                                  IoBoxItem(510, "outer-user", "outer-secret", inner) +
                                                  "</deviceList></rp:getDeviceListResponse>"));
  ASSERT_EQ(site.TwoX()->GetServerDevices(kRecordingB, {}), 1000);

  const std::string kept = site.Cache()->SettingText(CServerSettingCache::DataSetType::DeviceList, kRecordingB);
  ASSERT_NE(kept.find("Box 512"), std::string::npos);
  for (const char *secret : {"outer-user", "outer-secret", "inner-user", "inner-secret", "deep-user", "deep-secret"})
    EXPECT_EQ(kept.find(secret), std::string::npos) << secret;
  EXPECT_NE(site.manager.FindDeviceUnitAgent(kRecordingB, 510), nullptr);
}

// Server-supplied trees end within the readers' limits: a chain the reader
// takes is cut by the conversion, with a line; one nested past the reader's
// limit fails the call and changes nothing.
TEST(ManagementSiteLists, DeviceTreesNestedTooDeepAreCutOrRefused) {
  Fake fake(BaseSite());
  Site site(fake.port());
  ASSERT_TRUE(site.Build());
  AgentTest::ConsoleCapture console;
  fake.failNext("getDeviceList", NestedDeviceListAnswer(ManagementConversions::kMaxTreeDepth + 30));
  ASSERT_EQ(site.TwoX()->GetServerDevices(kMetadataServer, {}), 1000);
  EXPECT_EQ(console.Lines("Device tree deeper than").size(), 1u);
  IDeviceUnitAgent *source = site.manager.FindDeviceUnitAgent(kMetadataServer, kMetadataSource);
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->GetMetadataAgents().size(), 1);
  EXPECT_EQ(source->GetMetadataAgents()[0]->GetDeviceId(), 1000u);

  const std::string cached = site.Cache()->SettingText(CServerSettingCache::DataSetType::DeviceList, kMetadataServer);
  KindLog log(site.management);
  fake.failNext("getDeviceList", NestedDeviceListAnswer(1000));
  const int code = site.TwoX()->GetServerDevices(kMetadataServer, {});
  EXPECT_NE(code, 1000);
  EXPECT_EQ(console.Lines("RPC Failed, retCode:" + std::to_string(code)).size(), 1u);
  EXPECT_TRUE(log.kinds.empty());
  EXPECT_EQ(site.Cache()->SettingText(CServerSettingCache::DataSetType::DeviceList, kMetadataServer), cached);
  ASSERT_EQ(source->GetMetadataAgents().size(), 1);
}

// ---- The conversion of one device entity ----

struct ConvertedNode {
  mgmt::MetadataNode node;
  mgmt::MetadataNodeList children;
};

int Depth(const SDeviceEntry &record) {
  int depth = 1;
  for (const SDeviceEntry &child : record.childList) depth = std::max(depth, 1 + Depth(child));
  return depth;
}

TEST(ManagementDeviceConversion, FieldsByClass) {
  mgmt::VideoDevice video;
  video.id = 5;
  video.name = "Unit";
  video.enable = true;
  video.uiOrder = 3;
  video.loginName = "admin";
  video.password = "pw";
  video.brand = "Maker";
  mgmt::InterfaceItem face;
  face.ip_LAN = "10.1.1.1";
  face.port_LAN = 80;
  video.interfaceList.item.push_back(face);
  mgmt::Camera camera;
  camera.id = 6;
  camera.enable = true;
  mgmt::OutputProfileList profiles;
  mgmt::OutputProfile named;
  named.streamIndex = 4;
  named.profileName = "Main";
  named.customProfileName = "Gate HD";
  mgmt::OutputProfile unnamed;
  unnamed.streamIndex = 5;
  unnamed.profileName = "Sub";
  profiles.item = {named, unnamed};
  camera.outputProfileList = &profiles;
  mgmt::PTZMotor motor;
  motor.id = 7;
  motor.cameraId = 6;
  motor.capability = nullptr;
  mgmt::Microphone microphone;
  microphone.id = 8;
  video.childList.item = {&camera, &motor, &microphone, nullptr};

  SDeviceEntry record;
  CManagementServerAgentTwoX::ConvertDeviceEntity(video, record);
  EXPECT_EQ(record.kind, kEntryVideoDevice);
  EXPECT_EQ(record.id, 5u);
  EXPECT_EQ(record.name, QByteArray("Unit"));
  EXPECT_EQ(record.uiOrder, 3);
  EXPECT_EQ(record.loginName, QByteArray("admin"));
  EXPECT_EQ(record.password, QByteArray("pw"));
  EXPECT_EQ(record.brand, QByteArray("Maker"));
  ASSERT_EQ(record.interfaceList.size(), 1u);
  EXPECT_EQ(record.interfaceList[0].ipLan, QByteArray("10.1.1.1"));
  ASSERT_EQ(record.childList.size(), 3u);

  const SDeviceEntry &cam = record.childList[0];
  EXPECT_EQ(cam.kind, kEntryCamera);
  ASSERT_EQ(cam.streamProfiles.size(), 2u);
  EXPECT_EQ(cam.streamProfiles[0].name, QByteArray("Gate HD"));
  EXPECT_EQ(cam.streamProfiles[1].name, QByteArray("Sub"));
  EXPECT_EQ(cam.streamProfiles[1].position, 1);
  EXPECT_EQ(cam.streamProfiles[1].streamIndex, 5);

  // A motor that states no capability has none, but the two flags every
  // converted motor carries.
  const SDeviceEntry &ptz = record.childList[1];
  EXPECT_EQ(ptz.kind, kEntryPTZMotor);
  EXPECT_EQ(ptz.cameraId, 6u);
  for (int i = 0; i < kPtzCapFlag1; ++i) EXPECT_EQ(ptz.ptzCapabilities[i], 0) << i;
  EXPECT_EQ(ptz.ptzCapabilities[kPtzCapFlag1], 1);
  EXPECT_EQ(ptz.ptzCapabilities[kPtzCapFlag2], 1);
  EXPECT_EQ(record.childList[2].kind, kEntryMicrophone);
}

TEST(ManagementDeviceConversion, MetadataNodesAndOtherClasses) {
  ConvertedNode leaf;
  leaf.node.id = 12;
  leaf.node.pluginNodeId = "leaf";
  leaf.node.childList = nullptr;
  ConvertedNode emptyList;
  emptyList.node.id = 13;
  emptyList.node.childList = &emptyList.children;
  ConvertedNode parent;
  parent.node.id = 11;
  parent.node.enable = true;
  parent.node.pluginNodeId = "parent";
  parent.children.item = {&leaf.node, &emptyList.node};
  parent.node.childList = &parent.children;

  SDeviceEntry record;
  CManagementServerAgentTwoX::ConvertDeviceEntity(parent.node, record);
  EXPECT_EQ(record.kind, kEntryOther);
  EXPECT_EQ(record.id, 11u);
  EXPECT_TRUE(record.enable);
  EXPECT_EQ(record.pluginId, QByteArray("parent"));
  EXPECT_TRUE(record.isMetadataSource);
  ASSERT_EQ(record.childList.size(), 2u);
  EXPECT_EQ(record.childList[0].pluginId, QByteArray("leaf"));
  EXPECT_FALSE(record.childList[0].isMetadataSource);
  EXPECT_TRUE(record.childList[1].isMetadataSource);
  EXPECT_TRUE(record.childList[1].childList.empty());

  // A class that is no device leaves the record empty (and disabled).
  mgmt::RecordingServer server;
  server.id = 21;
  server.name = "not a device";
  server.enable = true;
  record.name = "stale";
  CManagementServerAgentTwoX::ConvertDeviceEntity(server, record);
  EXPECT_EQ(record.kind, kEntryOther);
  EXPECT_EQ(record.id, 0u);
  EXPECT_TRUE(record.name.isEmpty());
  EXPECT_FALSE(record.enable);
}

// A server-supplied tree is walked on the caller's stack: a chain deeper
// than the readers' limit is cut there, with a line, and a node that holds
// itself is taken once.
TEST(ManagementDeviceConversion, DeepAndLoopingTreesEnd) {
  const int levels = ManagementConversions::kMaxTreeDepth * 3;
  std::vector<std::unique_ptr<ConvertedNode>> chain;
  for (int i = 0; i < levels; ++i) {
    chain.push_back(std::make_unique<ConvertedNode>());
    chain.back()->node.id = static_cast<ULONG64>(i + 1);
    chain.back()->node.childList = &chain.back()->children;
    if (i > 0) chain[i - 1]->children.item.push_back(&chain.back()->node);
  }
  AgentTest::ConsoleCapture console;
  SDeviceEntry record;
  CManagementServerAgentTwoX::ConvertDeviceEntity(chain.front()->node, record);
  EXPECT_EQ(Depth(record), ManagementConversions::kMaxTreeDepth);
  EXPECT_EQ(console.Lines("Device tree deeper than").size(), 1u);

  ConvertedNode loop;
  loop.node.id = 9;
  loop.node.childList = &loop.children;
  loop.children.item = {&loop.node, &loop.node};
  CManagementServerAgentTwoX::ConvertDeviceEntity(loop.node, record);
  EXPECT_EQ(record.id, 9u);
  EXPECT_TRUE(record.childList.empty());
}

}  // namespace management_site_lists_test
