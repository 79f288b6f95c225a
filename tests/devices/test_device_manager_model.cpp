// Device manager: the site model built from server lists and device trees,
// kept up to date by later lists, removals and deferred deletion; and the
// look-ups and lists of its interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ManagerEntries.h"
#include "ManagerSignals.h"
#include "SiteEntries.h"
#include "TestServerAgents.h"
#include "engine/agents/CMetadataServerAgent.h"
#include "engine/agents/CRecordingServerAgentOneX.h"
#include "engine/devices/manager/CDeviceManager.h"

namespace {

using namespace ManagerEntries;
using FakeSite::kFirstRecordingServerId;
using FakeSite::kManagementServerId;

// LoadServers lists these two ids. kRecording + 1 is 12, the same number as kMetadata, so the
// tests that list a second recording server under kRecording + 1 do not call LoadServers, where 12
// is already the metadata server.
constexpr uint64_t kRecording = 11;
constexpr uint64_t kMetadata = 12;
// The fixture gives the management agent this address through SetServerInfo. Other tests count on
// it: a recording server listed without an address falls back to this host, and a first-generation
// one at this host and port takes the management agent's status.
const char kManagementHost[] = "127.0.0.1";
constexpr int kManagementPort = 19999;

// Flattens an address list to pairs, so that one EXPECT_EQ compares its length, order and
// contents. Entries without an address are kept and come out as {"", 0}.
std::vector<std::pair<std::string, int32_t> > Addresses(const std::list<SAddressEntry> &list) {
  std::vector<std::pair<std::string, int32_t> > out;
  for (const SAddressEntry &entry : list) out.emplace_back(entry.address, entry.port);
  return out;
}

// Each test starts with a second-generation management agent that has its address, account and
// session, but with no other server. Those come from Load, LoadServers or the test's own lists.
class DeviceManagerModel : public ::testing::Test {
 protected:
  void SetUp() override { CreateManagement(kSiteGenerationSecond); }

  // A test may call this again to swap the agent for one of another generation. The new agent
  // starts without address, account or session, so all three are set here. The agent is used
  // without a null check, so only generations that yield an agent may be passed; tests that want
  // none (5 or 7) call the manager directly.
  void CreateManagement(uint32_t generation) {
    manager.CreateManagementServerAgent(generation);
    IManagementServerAgent *management = manager.GetManagementServerAgent();
    management->SetServerInfo(kManagementHost, kManagementPort, kManagementServerId, kManagementServerId);
    // Units and cameras built later report this account as their own, which is why a unit's
    // GetUser is expected to be "admin".
    dynamic_cast<CDeviceAgent *>(management)->SetAccount("admin", "admin");
    // SessionsReachEveryAgent expects this 7 on a camera that is created only afterwards, so it
    // has to be set before any device list is given.
    management->SetLoginSessionId(7);
  }

  // The server list has to go first: a device tree whose server has no agent yet creates nothing.
  void Load(const FakeManagementServer::Site &site) {
    manager.UpdateServerList(SiteEntries::ServerList(site));
    for (const auto &list : SiteEntries::DeviceLists(site)) manager.UpdateDeviceList(list.first, list.second);
  }

  // One recording server (11) and one metadata server (12).
  void LoadServers() {
    // The management entry comes without an interface, and the agent stays at the address
    // SetServerInfo gave it; LookUpsByIdAndAddress finds it there after this list.
    manager.UpdateServerList({Server(kEntryManagementServer, kManagementServerId, "manage"),
                              Server(kEntryRecordingServer, kRecording, "rec", {Face("127.0.0.11", 81)}),
                              Server(kEntryMetadataServer, kMetadata, "meta", {Face("127.0.0.12", 82)})});
  }

  // Members are built in the order they are declared and destroyed in reverse, so realAgents is
  // there before the manager is made and outlives it. Keep this order.
  RealServerAgents realAgents;
  CDeviceManager manager;
};

// The fixture's own manager already made its management agent in SetUp, so the case needs a second
// manager that is created while no factory is set.
TEST_F(DeviceManagerModel, WithoutAFactoryNoServerAgentIsMade) {
  SetServerAgentFactory(nullptr);
  CDeviceManager bare;
  bare.CreateManagementServerAgent(kSiteGenerationSecond);
  bare.UpdateServerList({Server(kEntryManagementServer, kManagementServerId, "manage"),
                         Server(kEntryRecordingServer, kRecording, "rec", {Face("127.0.0.11", 81)}),
                         Server(kEntryMetadataServer, kMetadata, "meta", {Face("127.0.0.12", 82)})});
  bare.UpdateDeviceList(kRecording, {Unit(100, {Child(kEntryCamera, 101)})});
  // The factory is set through a free function, not on one manager, so it is put back before the
  // checks and later tests find it again whatever the checks say.
  InstallServerAgentFactory();
  EXPECT_EQ(bare.GetManagementServerAgent(), nullptr);
  EXPECT_TRUE(bare.GetRecordingServerAgents().isEmpty());
  EXPECT_TRUE(bare.GetMetadataServerAgents().isEmpty());
  EXPECT_EQ(bare.FindDeviceAgent(kRecording, 101), nullptr);
}

TEST_F(DeviceManagerModel, ASiteBuildsOneAgentPerServerUnitAndCamera) {
  // Two recording servers, each with three units of two cameras. With the management agent that
  // makes 3 server agents.
  Load(FakeSite::makeSite(2, 3, 2));
  EXPECT_EQ(manager.GetServerAgents().size(), 3);
  EXPECT_EQ(manager.GetServerAgents().front(), manager.GetManagementServerInterface());
  EXPECT_EQ(manager.GetRecordingServerAgents().size(), 2);
  const uint64_t server = kFirstRecordingServerId;
  ASSERT_EQ(manager.GetDeviceUnitAgents(server).size(), 3);
  const uint64_t unitId = FakeSite::unitId(0, 1);
  IDeviceUnitAgent *unit = manager.FindDeviceUnitAgent(server, unitId);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit, manager.GetDeviceUnitAgent(server, unitId));
  EXPECT_EQ(unit->GetCameraAgents().size(), 2);
  EXPECT_EQ(unit->GetHost(), "127.0.0.1");
  EXPECT_EQ(unit->GetUser(), "admin");
  IDeviceAgent *camera = manager.FindDeviceAgent(server, FakeSite::childId(0, 1, 0));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetParentDeviceId(), unitId);
  EXPECT_EQ(camera->GetServerId(), server);
  // A camera's pair is not a unit's.
  EXPECT_EQ(manager.FindDeviceUnitAgent(server, camera->GetDeviceId()), nullptr);
  EXPECT_EQ(manager.GetDeviceUnitAgent(server, camera->GetDeviceId()), nullptr);
  // The server's own agent, 3 units and 6 cameras.
  EXPECT_EQ(manager.GetDeviceAgents(server).size(), 10);
  // A server's agent is also a device agent of its own server, found under the pair (server id,
  // server id), so it counts among the server's devices.
  EXPECT_EQ(manager.GetDeviceAgents(server).count(manager.FindServerAgentById(server)), 1);
}

// The ids of the recording servers the manager lists, in its order.
std::vector<uint64_t> RecordingIds(const QList<IRecordingServerAgent *> &agents) {
  std::vector<uint64_t> ids;
  // A null agent is written as id 0, so it shows up as a mismatch in the comparison instead of
  // crashing the test.
  for (IRecordingServerAgent *agent : agents) ids.push_back(agent ? agent->GetServerId() : 0);
  return ids;
}

TEST_F(DeviceManagerModel, RecordingServersKeepTheOrderTheServerListFirstGaveThem) {
  // Enough servers, in no order of their ids, that a hash's order would
  // show through.
  const std::vector<uint64_t> listed = {1009, 1002, 1014, 1001, 1007, 1003, 1012, 1005, 1011, 1004};
  std::vector<SServerEntry> list = {Server(kEntryManagementServer, kManagementServerId, "manage")};
  // All ten share one address, so only the id can tell them apart.
  for (uint64_t id : listed) list.push_back(Server(kEntryRecordingServer, id, "rec", {Face("127.0.0.11", 81)}));
  list.push_back(Server(kEntryMetadataServer, kMetadata, "meta", {Face("127.0.0.12", 82)}));
  manager.UpdateServerList(list);
  EXPECT_EQ(RecordingIds(manager.GetRecordingServerAgents()), listed);
  EXPECT_EQ(RecordingIds(manager.GetRecordingServerAgentsOfManagementServer(kManagementServerId)), listed);
  // The server agents: the management agent, the recording servers in the
  // same order, then the metadata server.
  const QList<IServerAgent *> all = manager.GetServerAgents();
  ASSERT_EQ(all.size(), static_cast<int>(listed.size()) + 2);
  EXPECT_EQ(all.front(), manager.GetManagementServerInterface());
  // Index 0 is the management agent, so the recording server listed at i stands at i + 1: 1009 at
  // 1, 1004 at 10, and the metadata server at 11.
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(all[static_cast<int>(i) + 1]->GetServerId(), listed[i]);
  EXPECT_EQ(all.back()->GetServerId(), kMetadata);

  // A later list in another order moves no known server; one it drops
  // leaves its place and one it adds comes last.
  std::vector<SServerEntry> later(list.rbegin(), list.rend());
  later.erase(std::remove_if(later.begin(), later.end(), [](const SServerEntry &e) { return e.id == 1014; }),
              later.end());
  // The new server is put at the front of the later list on purpose: that it still ends up last
  // shows that the place comes from when the manager first heard of it, not from its place in the
  // list.
  later.insert(later.begin(), Server(kEntryRecordingServer, 1013, "rec", {Face("127.0.0.11", 81)}));
  // UpdateServerList does not drop servers that are merely missing from a list, so 1014 has to go
  // through this call, which gets the ids held until now and the new list.
  manager.RemoveAbsentServers(RecordingIds(manager.GetRecordingServerAgents()), later);
  manager.UpdateServerList(later);
  // The order expected is 1009, 1002, 1001, 1007, 1003, 1012, 1005, 1011, 1004 and then 1013: the
  // first list without 1014, its gap closed, and the newcomer at the end.
  std::vector<uint64_t> expected = listed;
  expected.erase(std::find(expected.begin(), expected.end(), 1014));
  expected.push_back(1013);
  EXPECT_EQ(RecordingIds(manager.GetRecordingServerAgents()), expected);
}

TEST_F(DeviceManagerModel, AnIdenticalReUpdateChangesNothingAndEmitsNothing) {
  const FakeManagementServer::Site site = FakeSite::makeSite(3, 4, 3);
  Load(site);
  QList<IDeviceAgent *> before;
  // The agents' pointers are collected, not their ids, so an agent that was deleted and built
  // again under the same id would be noticed. For a server agent the device id serves as its
  // server id.
  for (IServerAgent *server : manager.GetServerAgents()) before += manager.GetDeviceAgents(server->GetDeviceId());
  // Connected only after the first load, whose own announcements would otherwise be recorded as
  // well.
  ManagerSignals announced(manager);

  Load(site);

  QList<IDeviceAgent *> after;
  for (IServerAgent *server : manager.GetServerAgents()) after += manager.GetDeviceAgents(server->GetDeviceId());
  // Sorted by address, since only the set of agents has to stay the same here, not the order in
  // which they are listed.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
  // An agent that was replaced rather than kept could show up here, waiting for the purge.
  EXPECT_EQ(manager.RemovedAgentCount(), 0u);
  EXPECT_TRUE(announced.Lines().empty());
}

TEST_F(DeviceManagerModel, DisabledEntriesRemoveTheirServerOrDevice) {
  LoadServers();
  manager.UpdateDeviceList(kRecording, {Unit(100, {Child(kEntryCamera, 101), Child(kEntryCamera, 102)}),
                                        Unit(200, {Child(kEntryDigitalInput, 201)}, kEntryIODevice)});
  ASSERT_NE(manager.FindDeviceAgent(kRecording, 102), nullptr);

  // A disabled child, then a disabled unit.
  manager.UpdateDeviceList(
      kRecording, {Unit(100, {Child(kEntryCamera, 101), Disabled(Child(kEntryCamera, 102))}), Disabled(Unit(200, {}))});
  EXPECT_EQ(manager.FindDeviceAgent(kRecording, 102), nullptr);
  EXPECT_EQ(manager.FindDeviceAgent(kRecording, 200), nullptr);
  // The disabled entry of unit 200 lists no children, yet its input 201 goes too: removing a unit
  // takes along the children the manager holds for it.
  EXPECT_EQ(manager.FindDeviceAgent(kRecording, 201), nullptr);
  ASSERT_NE(manager.FindDeviceUnitAgent(kRecording, 100), nullptr);
  EXPECT_EQ(manager.FindDeviceUnitAgent(kRecording, 100)->GetCameraAgents().size(), 1);

  // A disabled server takes all its devices along.
  SServerEntry off = Server(kEntryRecordingServer, kRecording, "rec");
  // The entry has no interface; the id and the cleared flag are enough to remove the server.
  off.enable = false;
  manager.UpdateServerList({off});
  EXPECT_EQ(manager.FindServerAgentById(kRecording), nullptr);
  EXPECT_EQ(manager.FindDeviceAgent(kRecording, 101), nullptr);
  EXPECT_TRUE(manager.GetDeviceUnitAgents(kRecording).isEmpty());
  // Removed agents are only queued by the removals above. This call deletes them and empties the
  // queue.
  manager.PurgeRemovedAgents();
  EXPECT_EQ(manager.RemovedAgentCount(), 0u);
}

TEST_F(DeviceManagerModel, TheFirstInterfaceWithAnyAddressIsChosenAndEveryAddressIsListed) {
  manager.UpdateServerList(
      {Server(kEntryRecordingServer, kRecording, "rec",
              {Face("", 0, "", 0), Face("127.0.0.3", 90, "", 0), Face("127.0.0.4", 91, "127.0.0.5", 92)}),
       Server(kEntryRecordingServer, kRecording + 1, "no address", {Face("", 5), Face("", 6)})});
  // The first interface has no address and is passed over. The second has only a LAN address and
  // still wins over the third, which has both, because the first with any address is taken.
  IRecordingServerAgent *chosen = manager.FindRecordingServerAgentById(kRecording);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->GetHost(), "127.0.0.3");
  EXPECT_EQ(chosen->GetPort(), 90);
  typedef std::vector<std::pair<std::string, int32_t> > List;
  // Both lists get one entry per interface, also where it has no address, so the same position in
  // the LAN and the WAN list belongs to the same interface.
  EXPECT_EQ(Addresses(chosen->GetLanAddressList()), (List{{"", 0}, {"127.0.0.3", 90}, {"127.0.0.4", 91}}));
  EXPECT_EQ(Addresses(chosen->GetWanAddressList()), (List{{"", 0}, {"", 0}, {"127.0.0.5", 92}}));
  // A later list with other interfaces replaces both lists; the version and
  // the time zone follow the list too.
  SServerEntry later = Server(kEntryRecordingServer, kRecording, "rec", {Face("127.0.0.6", 93, "", 0)});
  later.serverVersion = "2.1.4.0";
  later.timeZone.areaCode = 480;
  later.timeZone.dst = 1;
  // The known agent is updated in place, so the pointer in chosen stays good for the checks that
  // follow.
  manager.UpdateServerList({later});
  EXPECT_EQ(Addresses(chosen->GetLanAddressList()), (List{{"127.0.0.6", 93}}));
  EXPECT_EQ(Addresses(chosen->GetWanAddressList()), (List{{"", 0}}));
  EXPECT_EQ(chosen->GetVersion(), "2.1.4.0");
  EXPECT_EQ(chosen->GetTimeZoneAreaCode(), 480);
  EXPECT_EQ(chosen->GetDaylightSaving(), 1);
  // No address at all: the management server's host, port 0.
  IRecordingServerAgent *fallback = manager.FindRecordingServerAgentById(kRecording + 1);
  ASSERT_NE(fallback, nullptr);
  // The two interfaces of this server have ports 5 and 6 but no address. A port alone does not
  // make an interface eligible, so neither 5 nor 6 is taken over.
  EXPECT_EQ(fallback->GetHost(), kManagementHost);
  EXPECT_EQ(fallback->GetPort(), 0);
}

TEST_F(DeviceManagerModel, AKnownServerKeepsItsAddressWhenTheListMovesIt) {
  manager.UpdateServerList({Server(kEntryRecordingServer, kRecording, "rec", {Face("127.0.0.11", 81)})});
  // Host and port stay as first given while the name follows the list. The LAN and WAN address
  // lists do follow a later list, as the test before this one shows, so the address in use may
  // differ from those listed.
  manager.UpdateServerList({Server(kEntryRecordingServer, kRecording, "renamed", {Face("127.0.0.99", 99)})});
  IRecordingServerAgent *agent = manager.FindRecordingServerAgentById(kRecording);
  EXPECT_EQ(agent->GetHost(), "127.0.0.11");
  EXPECT_EQ(agent->GetPort(), 81);
  EXPECT_EQ(agent->GetName(), "renamed");
}

TEST_F(DeviceManagerModel, OnlyMetadataAndManagementServersAreNamedAfterTheirAddress) {
  manager.UpdateServerList({Server(kEntryManagementServer, kManagementServerId, "", {Face("127.0.0.1", 1)}),
                            Server(kEntryRecordingServer, kRecording, "", {Face("127.0.0.11", 81)}),
                            Server(kEntryMetadataServer, kMetadata, "", {Face("127.0.0.12", 82)})});
  // A recording server's empty name stays empty although its interface has an address; the
  // metadata and the management server take theirs from it.
  EXPECT_EQ(manager.FindRecordingServerAgentById(kRecording)->GetName(), "");
  EXPECT_EQ(manager.FindMetadataServerAgentById(kMetadata)->GetName(), "127.0.0.12");
  EXPECT_EQ(manager.FindManagementServerAgentById(kManagementServerId)->GetName(), "127.0.0.1");
  EXPECT_EQ(manager.FindDeviceAgent(kManagementServerId, kManagementServerId),
            static_cast<IDeviceAgent *>(manager.GetManagementServerAgent()));
}

TEST_F(DeviceManagerModel, AFirstGenerationRecordingServerAtTheManagementAddressTakesItsStatus) {
  CreateManagement(kSiteGenerationFirst);
  // Set before the server list is read, so that there is a connected status for the new recording
  // agent to take.
  manager.GetManagementServerAgent()->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
  manager.UpdateServerList(
      {Server(kEntryRecordingServer, kRecording, "same", {Face(kManagementHost, kManagementPort)}),
       Server(kEntryRecordingServer, kRecording + 1, "other", {Face(kManagementHost, kManagementPort + 1)})});
  EXPECT_EQ(manager.FindRecordingServerAgentById(kRecording)->GetConnectStatus(),
            IServerAgent::ConnectStatus_Connected);
  // This server differs from the management server in its port alone (20000 against 19999), which
  // is enough for it to start disconnected.
  EXPECT_EQ(manager.FindRecordingServerAgentById(kRecording + 1)->GetConnectStatus(),
            IServerAgent::ConnectStatus_Disconnected);
  EXPECT_NE(dynamic_cast<CRecordingServerAgentOneX *>(manager.FindRecordingServerAgentById(kRecording)), nullptr);
}

TEST_F(DeviceManagerModel, DeviceNamesFallBackToTheFirstLanAddressAndWithoutOneTheDeviceGoes) {
  LoadServers();
  SDeviceEntry named = Unit(100, {}, kEntryVideoDevice, "");
  SDeviceEntry nameless = Unit(200, {}, kEntryVideoDevice, "");
  // Two ways to have no address are tried: unit 200 has no interface at all, unit 300 has one
  // whose LAN address is empty. Both units are dropped, having neither a name nor anything to
  // derive one from.
  nameless.interfaceList.clear();
  SDeviceEntry emptyAddress = Unit(300, {}, kEntryVideoDevice, "");
  emptyAddress.interfaceList.front().ipLan.clear();
  manager.UpdateDeviceList(kRecording, {named, nameless, emptyAddress});
  ASSERT_NE(manager.FindDeviceUnitAgent(kRecording, 100), nullptr);
  EXPECT_EQ(manager.FindDeviceUnitAgent(kRecording, 100)->GetName(), "127.0.0.2");
  EXPECT_EQ(manager.FindDeviceAgent(kRecording, 200), nullptr);
  EXPECT_EQ(manager.FindDeviceAgent(kRecording, 300), nullptr);
}

TEST_F(DeviceManagerModel, MetadataSourcesNeedAPluginTheMetadataServerKnows) {
  LoadServers();
  auto *metadataServer = dynamic_cast<CMetadataServerAgent *>(manager.FindMetadataServerAgentById(kMetadata));
  // The table has to be filled before the device list is given, since the plug-in is looked up
  // while the units are built.
  metadataServer->SetPluginTable({{"known", "the plug-in"}});
  SDeviceEntry known = Unit(100, {Child(kEntryMetadataSourceDevice, 101), Child(kEntryMetadataSourceDevice, 102)},
                            kEntryMetadataSourceDevice);
  known.pluginId = "known";
  known.isMetadataSource = true;
  // A copy that differs only in its id and plug-in, so the unknown plug-in is the only reason left
  // for the unit to be missing.
  SDeviceEntry unknown = known;
  unknown.id = 200;
  unknown.pluginId = "unknown";
  manager.UpdateDeviceList(kMetadata, {known, unknown});

  auto *unit = dynamic_cast<CDeviceUnitAgent *>(manager.FindDeviceUnitAgent(kMetadata, 100));
  ASSERT_NE(unit, nullptr);
  // The unit gets the text the table holds for its plug-in id, not the id itself.
  EXPECT_EQ(unit->GetPluginInfo(), "the plug-in");
  EXPECT_EQ(unit->GetUnitKind(), kOtherDeviceUnit);
  EXPECT_EQ(unit->GetMetadataAgents().size(), 2);
  EXPECT_NE(dynamic_cast<CMetadataAgent *>(manager.FindDeviceAgent(kMetadata, 101)), nullptr);
  EXPECT_EQ(manager.FindDeviceAgent(kMetadata, 200), nullptr);

  // A node that leaves the list goes.
  known.childList.pop_back();
  // The last child, 102, was taken off the list, so it goes while 101 stays. The unit is updated
  // in place, and the pointer to it is used again below.
  manager.UpdateDeviceList(kMetadata, {known});
  EXPECT_EQ(manager.FindDeviceAgent(kMetadata, 102), nullptr);
  EXPECT_EQ(unit->GetMetadataAgents().size(), 1);
}

TEST_F(DeviceManagerModel, CamerasIoAndPtzOfAServerWithoutRequestQueueAreSkipped) {
  LoadServers();
  manager.UpdateDeviceList(
      kMetadata, {Unit(100, {Child(kEntryCamera, 101), Child(kEntryPTZMotor, 102), Child(kEntryDigitalInput, 103)})});
  // Only the children are skipped; their unit is still built.
  ASSERT_NE(manager.FindDeviceUnitAgent(kMetadata, 100), nullptr);
  EXPECT_EQ(manager.GetDeviceAgents(kMetadata).size(), 2);  // the server and the unit
}

TEST_F(DeviceManagerModel, ATreeOfAServerWithoutAgentRemovesItsDevicesAndCreatesNothing) {
  LoadServers();
  manager.UpdateDeviceList(kRecording, {Unit(100, {Child(kEntryCamera, 101)})});
  manager.RemoveServer(kRecording);
  // The same tree as before, now without a server agent: it must not bring back the unit or the
  // camera.
  manager.UpdateDeviceList(kRecording, {Unit(100, {Child(kEntryCamera, 101)})});
  EXPECT_EQ(manager.FindDeviceAgent(kRecording, 100), nullptr);
  EXPECT_TRUE(manager.GetDeviceAgents(kRecording).isEmpty());
  manager.RemoveServer(999);  // unknown: nothing to queue
  // The server was removed above and the device id was never listed. Neither this nor the unknown
  // server may leave anything in the queue that the purge would trip over.
  manager.RemoveDevice(kRecording, 12345);
  manager.PurgeRemovedAgents();
}

TEST_F(DeviceManagerModel, ChildrenThatLeaveTheirUnitsListAreRemovedAndDeletedOnce) {
  LoadServers();
  manager.UpdateDeviceList(kRecording, {Unit(100, {Child(kEntryCamera, 101), Child(kEntryCamera, 102),
                                                   Child(kEntryPTZMotor, 103), Child(kEntryOutputRelay, 104)})});
  IDeviceAgent *leaving = manager.FindDeviceAgent(kRecording, 102);
  ASSERT_NE(leaving, nullptr);
  // The unit itself is still listed, but without 102 and 103, so a child counts as gone when its
  // unit's new child list does not name it.
  manager.UpdateDeviceList(kRecording, {Unit(100, {Child(kEntryCamera, 101), Child(kEntryOutputRelay, 104)})});
  EXPECT_EQ(manager.FindDeviceAgent(kRecording, 102), nullptr);
  EXPECT_EQ(manager.FindDeviceAgent(kRecording, 103), nullptr);
  IDeviceUnitAgent *unit = manager.FindDeviceUnitAgent(kRecording, 100);
  EXPECT_EQ(unit->GetCameraAgents().size(), 1);
  EXPECT_TRUE(unit->GetPTZAgents().isEmpty());
  // Still valid until the purge.
  EXPECT_EQ(leaving->GetDeviceId(), 102u);
  EXPECT_EQ(manager.RemovedAgentCount(), 2u);

  // A child removed on its own, then its unit: each agent is queued once
  // (the sanitizer tree would see a second deletion).
  manager.RemoveDevice(kRecording, 104);
  manager.RemoveDevice(kRecording, 100);
  // The two from before, relay 104, unit 100 and the unit's remaining camera 101 make 5. The relay
  // has already left the unit, so removing the unit does not queue it again.
  EXPECT_EQ(manager.RemovedAgentCount(), 5u);
  manager.PurgeRemovedAgents();
  EXPECT_EQ(manager.RemovedAgentCount(), 0u);
}

TEST_F(DeviceManagerModel, AChildThatChangesKindIsReplaced) {
  LoadServers();
  manager.UpdateDeviceList(kRecording, {Unit(100, {Child(kEntryDigitalInput, 101)}, kEntryIODevice)});
  IDeviceAgent *input = manager.FindDeviceAgent(kRecording, 101);
  manager.UpdateDeviceList(kRecording, {Unit(100, {Child(kEntryOutputRelay, 101)}, kEntryIODevice)});
  auto *relay = dynamic_cast<IDIOAgent *>(manager.FindDeviceAgent(kRecording, 101));
  ASSERT_NE(relay, nullptr);
  // The old pointer is only compared, not dereferenced, because its agent has been replaced.
  EXPECT_NE(static_cast<IDeviceAgent *>(relay), input);
  EXPECT_FALSE(relay->IsInput());
  // One, not two: the replaced input has left the unit's list as well.
  EXPECT_EQ(manager.FindDeviceUnitAgent(kRecording, 100)->GetDIOAgents().size(), 1);
}

TEST_F(DeviceManagerModel, ResetKeepsOnlyTheManagementAgentAndTheGeneration) {
  Load(FakeSite::makeSite(2, 2, 2));
  // Puts the unit and its two cameras in the queue of removed agents, so that the count of 0 after
  // Reset shows that the queue is emptied too.
  manager.RemoveDevice(kFirstRecordingServerId, FakeSite::unitId(0, 0));
  IManagementServerAgent *management = manager.GetManagementServerAgent();
  manager.Reset();
  // The management agent is emptied, not replaced: the pointer is the same, while its id and
  // session go back to 0.
  EXPECT_EQ(manager.GetManagementServerAgent(), management);
  EXPECT_EQ(management->GetDeviceId(), 0u);
  EXPECT_EQ(management->GetLoginSessionId(), 0u);
  EXPECT_EQ(manager.GetGeneration(), kSiteGenerationSecond);
  EXPECT_TRUE(manager.GetRecordingServerAgents().isEmpty());
  EXPECT_EQ(manager.FindDeviceAgent(kFirstRecordingServerId, FakeSite::childId(1, 1, 1)), nullptr);
  EXPECT_EQ(manager.RemovedAgentCount(), 0u);
  ASSERT_EQ(manager.GetServerAgents().size(), 1);

  int destroyed = 0;
  // Connected just before the agent is replaced. The count reaches 1 without a purge, so a
  // replaced management agent is deleted at once, and no pointer to it may be kept across
  // CreateManagementServerAgent.
  QObject::connect(management, &QObject::destroyed, [&destroyed] { ++destroyed; });
  manager.CreateManagementServerAgent(kSiteGenerationFirst);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(manager.GetGeneration(), kSiteGenerationFirst);
  EXPECT_FALSE(manager.GetManagementServerAgent()->IsSecondGeneration());
  // No generation has this number: the old agent goes and none takes its place.
  manager.CreateManagementServerAgent(7);
  EXPECT_EQ(manager.GetManagementServerAgent(), nullptr);
}

TEST_F(DeviceManagerModel, WithoutManagementAgentTheSiteWideAnswersAreEmpty) {
  LoadServers();
  // Not a valid generation, so the management agent goes while the servers already listed stay.
  manager.CreateManagementServerAgent(5);
  ASSERT_EQ(manager.GetManagementServerAgent(), nullptr);
  // The plain list of recording servers does not need the management agent; the lists below, which
  // cover the whole site or one management server, come back empty without it.
  EXPECT_EQ(manager.GetRecordingServerAgents().size(), 1);
  EXPECT_TRUE(manager.GetServerAgents().isEmpty());
  EXPECT_TRUE(manager.GetServerAgentsOfManagementServer(kManagementServerId).isEmpty());
  EXPECT_TRUE(manager.GetRecordingServerAgentsOfManagementServer(kManagementServerId).isEmpty());
  EXPECT_TRUE(manager.GetMetadataServerAgentsOfManagementServer(kManagementServerId).isEmpty());
  EXPECT_EQ(manager.GetManagementServerInterface(), nullptr);
  EXPECT_FALSE(manager.CheckAccessRight(1, 2, kRecording, 0));
  EXPECT_FALSE(manager.CheckAnyAccessRight(1, 2));
  EXPECT_EQ(manager.GetRemoteInfoGetter(), nullptr);
  // The old agent's entries went with it.
  EXPECT_EQ(manager.FindDeviceAgent(kManagementServerId, kManagementServerId), nullptr);
}

TEST_F(DeviceManagerModel, AccessIsDeniedUntilARoleIsHeldAndAgainAfterLogout) {
  LoadServers();
  IManagementServerAgent *management = manager.GetManagementServerAgent();
  // With no access check set the answer is no, so a user has no rights until one has been given.
  EXPECT_FALSE(manager.CheckAccessRight(1, 2, kRecording, 0));
  EXPECT_FALSE(manager.CheckAnyAccessRight(1, 2));
  management->SetAccessCheck([](int32_t type, int32_t key, uint64_t server, uint64_t) {
    return type == 1 && key == 2 && server == kRecording;
  });
  EXPECT_TRUE(manager.CheckAccessRight(1, 2, kRecording, 0));
  EXPECT_FALSE(manager.CheckAccessRight(1, 3, kRecording, 0));
  // Clearing the fetched data drops the check as well, so a right that was granted a moment ago is
  // denied again.
  management->ClearFetchedData();
  EXPECT_FALSE(manager.CheckAccessRight(1, 2, kRecording, 0));
}

TEST_F(DeviceManagerModel, LookUpsByIdAndAddress) {
  LoadServers();
  // The list names only the new server, and the ones already known stay: the management agent, the
  // recording server and two metadata servers make the 4 expected next.
  manager.UpdateServerList({Server(kEntryMetadataServer, kMetadata + 1, "same place", {Face("127.0.0.11", 81)})});
  EXPECT_EQ(manager.GetServerAgentsOfManagementServer(kManagementServerId).size(), 4);
  EXPECT_EQ(manager.GetRecordingServerAgentsOfManagementServer(kManagementServerId).size(), 1);
  EXPECT_EQ(manager.GetMetadataServerAgentsOfManagementServer(kManagementServerId).size(), 2);
  EXPECT_TRUE(manager.GetMetadataServerAgentsOfManagementServer(kRecording).isEmpty());
  // A recording agent wins over a metadata agent at the same address.
  EXPECT_EQ(manager.FindServerAgentByAddress("127.0.0.11", 81),
            static_cast<IServerAgent *>(manager.FindRecordingServerAgentById(kRecording)));
  EXPECT_EQ(manager.FindServerAgentByAddress("127.0.0.12", 82),
            static_cast<IServerAgent *>(manager.FindMetadataServerAgentById(kMetadata)));
  EXPECT_EQ(manager.FindServerAgentByAddress(kManagementHost, kManagementPort),
            static_cast<IServerAgent *>(manager.GetManagementServerAgent()));
  // The host of one server with the port of another: both have to match the same agent.
  EXPECT_EQ(manager.FindServerAgentByAddress("127.0.0.11", 82), nullptr);
  // The last character of the host is the letter l, not the digit 1, so it only looks like the
  // recording server's address and finds nothing.
  EXPECT_EQ(manager.FindRecordingServerAgentByAddress("127.0.0.1l", 81), nullptr);
  EXPECT_EQ(manager.FindServerAgentById(kMetadata),
            static_cast<IServerAgent *>(manager.FindMetadataServerAgentById(kMetadata)));
  EXPECT_EQ(manager.GetManagementServerAgentOfServer(kRecording), manager.GetManagementServerInterface());
  // The management server has no management server above it, so asking with its own id gives null.
  EXPECT_EQ(manager.GetManagementServerAgentOfServer(kManagementServerId), nullptr);
  EXPECT_EQ(manager.FindManagementServerAgentById(kRecording), nullptr);
  EXPECT_TRUE(manager.GetDeviceUnitAgents(4242).isEmpty());
}

TEST_F(DeviceManagerModel, TheDefaultEntryListIsThreeFreshEntries) {
  QList<SDefaultEntry> first = manager.GetDefaultEntryList();
  ASSERT_EQ(first.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(first[i].kind, 0u);
    EXPECT_EQ(first[i].index, static_cast<uint32_t>(i));
    for (const QByteArray &text : first[i].texts) EXPECT_TRUE(text.isEmpty());
  }
  // Changes the caller's copy only. The next call hands out empty texts again, so callers may edit
  // the list freely.
  first[0].texts[0] = "changed";
  EXPECT_TRUE(manager.GetDefaultEntryList()[0].texts[0].isEmpty());
}

TEST_F(DeviceManagerModel, SessionsReachEveryAgent) {
  LoadServers();
  manager.UpdateDeviceList(kRecording, {Unit(100, {Child(kEntryCamera, 101)})});
  // The camera was made after the session was set on the management agent and has it from the
  // start, before any call to SetSessionIdToAllAgents.
  EXPECT_EQ(dynamic_cast<CDeviceAgent *>(manager.FindDeviceAgent(kRecording, 101))->GetSessionId(), 7u);
  manager.SetSessionIdToAllAgents(9);
  for (const AgentKey &key : {AgentKey(kRecording, 101), AgentKey(kRecording, 100), AgentKey(kRecording, kRecording),
                              AgentKey(kManagementServerId, kManagementServerId)})
    EXPECT_EQ(dynamic_cast<CDeviceAgent *>(manager.FindDeviceAgent(key.first, key.second))->GetSessionId(), 9u)
        << key.first << "/" << key.second;
}

// Units take their server's address with the site's account, children their
// unit's: where the values are the same, the agents share one record, and a
// new agent that starts from another's record still ends with the site's
// account when the server's differs.
TEST_F(DeviceManagerModel, UnitsAndChildrenTakeTheAddressOfTheirServerWithTheSitesAccount) {
  LoadServers();
  manager.UpdateDeviceList(kRecording, {Unit(100, {Child(kEntryCamera, 101)})});
  // Looks the agent up anew on each call, so the checks after the second list see the agents the
  // manager holds then.
  auto device = [&](uint64_t id) { return dynamic_cast<CDeviceAgent *>(manager.FindDeviceAgent(kRecording, id)); };
  CDeviceAgent *server = device(kRecording);
  ASSERT_NE(server, nullptr);
  const AgentAddressPtr serverRecord = server->GetAgentAddress();
  EXPECT_EQ(device(100)->GetAgentAddress(), serverRecord);
  EXPECT_EQ(device(101)->GetAgentAddress(), serverRecord);

  // The site's account changes before the server list is read again: the
  // lists give the new one to the units and children, old and new alike.
  dynamic_cast<CDeviceAgent *>(manager.GetManagementServerAgent())->SetAccount("operator", "op-secret");
  // No server list comes in between, so the server keeps "admin". Unit 100 and its camera are
  // known already and 200 and its camera are new, so both the update and the creation have to pick
  // up the new account.
  manager.UpdateDeviceList(kRecording, {Unit(100, {Child(kEntryCamera, 101)}), Unit(200, {Child(kEntryCamera, 201)})});
  for (uint64_t id : {100u, 101u, 200u, 201u}) {
    ASSERT_NE(device(id), nullptr) << id;
    const AgentAddressPtr record = device(id)->GetAgentAddress();
    EXPECT_EQ(record->host, "127.0.0.11") << id;
    EXPECT_EQ(record->port, 81) << id;
    EXPECT_EQ(record->user, "operator") << id;
    EXPECT_EQ(record->password, "op-secret") << id;
  }
  EXPECT_EQ(device(201)->GetAgentAddress(), device(200)->GetAgentAddress());
  // The new account must not be written into the record the units shared with their server, or the
  // server's own user would change as well.
  EXPECT_EQ(server->GetAgentAddress(), serverRecord);
  EXPECT_EQ(server->GetUser(), "admin");
}

TEST_F(DeviceManagerModel, ManagementSignalsAreRelayed) {
  ManagerSignals announced(manager);
  // Emitted on the agent, while the recorder listens to the manager, so a line appears only if the
  // manager passes the signal on. The 13 in it is the numeric value of this data type.
  emit manager.GetManagementServerAgent()->LocallyGotData(IServerAgent::GotDataType_PanoramaList);
  EXPECT_EQ(announced.Lines(), std::vector<std::string>{"locally 13"});
}

}  // namespace
