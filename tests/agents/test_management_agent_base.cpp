// What both generations of management agent share, on the second-generation
// agent with a real device manager and the fake management server: the
// dispatcher's login-state transitions, event categories and names (a
// metadata node names its own custom events), the versions, session and
// account handed on to the site's agents and to the E-Map picture agent,
// the picture id lists by request code, the removal of metadata devices
// whose plug-in the server lacks, and what a reset clears and keeps.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/agents/CMetadataServerAgent.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/devices/agents/CMetadataAgent.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/support/ViewTree.h"
#include "peers/management/FakeManagementServer.h"
#include "tests/agents/ManagementAgentProbe.h"
#include "tests/devices/ManagerEntries.h"

namespace management_base_test {

using Fake = FakeManagementServer;
using ManagementProbe::Agent;

// The id is wider than 32 bits: cut to 32 bits it would be 1, so code that narrows a server id
// fails the check in the reset test.
constexpr qulonglong kManagementId = 0x200000001ULL;
// The fake's site and the agent's login both take this session. The two have to agree for the fake
// to accept the agent's fetches.
constexpr unsigned int kSession = 0x2e11;
constexpr uint64_t kRecording = 21;
constexpr uint64_t kMetadata = 22;

// The agent logged in to the fake, with a device manager that holds one
// recording and one metadata server.
class ManagementBase : public ::testing::Test {
 protected:
  ManagementBase() : fake(ManagementProbe::LoggedInSite(kSession)), agent(&manager) {
    // The factory is installed before the server list is handed over, so that it is in place when
    // the manager gets the servers whose agents the tests look up.
    InstallServerAgentFactory();
    using ManagerEntries::Face;
    using ManagerEntries::Server;
    manager.UpdateServerList({Server(kEntryRecordingServer, kRecording, "rec", {Face("127.0.0.21", 81)}),
                              Server(kEntryMetadataServer, kMetadata, "meta", {Face("127.0.0.22", 82)})});
    agent.LogIn(fake, kManagementId, kSession);
  }

  // Gives null when the id is unknown or belongs to another kind of agent. The tests use the
  // result unchecked and so rely on the constructor having listed kMetadata.
  CMetadataServerAgent *MetadataServer() {
    return dynamic_cast<CMetadataServerAgent *>(manager.FindMetadataServerAgentById(kMetadata));
  }

  // A metadata source of the metadata server, with one node per id.
  static SDeviceEntry MetadataSource(uint64_t id, const char *plugin, std::vector<uint64_t> nodes) {
    // The unit and its nodes have the same entry type. Only the unit carries the plug-in id and
    // the source flag, so MetadataSource(300, "plug", {301}) makes unit 300 with the plug-in and a
    // bare node 301 beneath it.
    std::vector<SDeviceEntry> children;
    for (uint64_t node : nodes) children.push_back(ManagerEntries::Child(kEntryMetadataSourceDevice, node));
    SDeviceEntry unit = ManagerEntries::Unit(id, children, kEntryMetadataSourceDevice);
    unit.pluginId = plugin;
    unit.isMetadataSource = true;
    return unit;
  }

  // The id-list fetches the fake served so far. The picture worker may still
  // be downloading what an earlier fetch listed: those calls do not count.
  size_t ListFetches() {
    size_t n = 0;
    // Each comparison adds 0 or 1. "IDList" occurs in the names of both the image and the icon
    // list operations. The count covers the fake's whole history, so callers take it before and
    // after a step and compare the two.
    for (const std::string &op : fake.operations()) n += op.find("IDList") != std::string::npos;
    return n;
  }

  // Outlives the agent, whose picture worker may still be writing into it.
  QTemporaryDir pictureFolder;
  Fake fake;
  // The agent keeps working with this manager's address, so the manager is declared first: it is
  // then built before the agent and destroyed after it.
  CDeviceManager manager;
  Agent agent;
};

// The result and the state afterwards are separate columns because they can disagree: the last two
// rows return true and yet leave the state as it was. Elsewhere true means that the state moved to
// the target and false that it stayed.
TEST_F(ManagementBase, LoginStateTransitionsFollowTheTable) {
  const struct {
    int from;
    int target;
    bool allowed;
    int after;
  } cases[] = {
      {kLoginStateLoggedOut, kLoginStateLoggingIn, true, kLoginStateLoggingIn},
      {kLoginStateLoggingIn, kLoginStateLoggingIn, false, kLoginStateLoggingIn},
      {kLoginStateLoggedIn, kLoginStateLoggingIn, false, kLoginStateLoggedIn},
      {kLoginStateLoggingOut, kLoginStateLoggingIn, true, kLoginStateLoggingIn},
      {kLoginStateLoggedOut, kLoginStateLoggingOut, false, kLoginStateLoggedOut},
      {kLoginStateLoggingIn, kLoginStateLoggingOut, true, kLoginStateLoggingOut},
      {kLoginStateLoggedIn, kLoginStateLoggingOut, true, kLoginStateLoggingOut},
      {kLoginStateLoggingOut, kLoginStateLoggingOut, false, kLoginStateLoggingOut},
      {kLoginStateLoggingOut, kLoginStateLoggedOut, true, kLoginStateLoggedOut},
      {kLoginStateLoggingIn, kLoginStateLoggedOut, false, kLoginStateLoggingIn},
      {kLoginStateLoggedIn, kLoginStateLoggedOut, false, kLoginStateLoggedIn},
      // Logged in is set outright, never through a guarded transition.
      {kLoginStateLoggingIn, kLoginStateLoggedIn, true, kLoginStateLoggingIn},
      {kLoginStateLoggedOut, 7, true, kLoginStateLoggedOut},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.target);
    // The state is set outright here, without the guard, so each row starts from its own state
    // whatever the row before left behind.
    agent.SetLoginState(c.from);
    EXPECT_EQ(agent.ChangeLoginState(c.target), c.allowed);
    EXPECT_EQ(agent.GetLoginState(), c.after);
  }
}

// The hundreds above 3000 index a table: 3450 gives 450 / 100 = 4, which is category 2. A category
// need not be one run of ids: 3200 and 3650 are both 1, while 3300 between them is 0. Pairs such
// as 4199 and 4200, or 8099 and 8100, pin the last id before a gap, where the answer is -1.
TEST_F(ManagementBase, EventCategoriesByTheHundredsAboveThreeThousand) {
  const struct {
    int eventId;
    int category;
  } cases[] = {
      {3000, 0},
      {3199, 0},
      {3300, 0},
      {3399, 0},
      {3200, 1},
      {3250, 1},
      {3650, 1},
      {4000, 1},
      {4199, 1},
      {4200, -1},
      {3450, 2},
      {3500, 3},
      {3799, 4},
      {3800, 5},
      {3999, 6},
      {6000, 7},
      {6099, 7},
      {6100, -1},
      {7050, 8},
      {8000, 9},
      {8001, 9},
      {8099, 9},
      {8100, -1},
      {5000, -1},
      // Below 3000 the unsigned division wraps far outside the table.
      {2999, -1},
      {0, -1},
      {-100, -1},
  };
  for (const auto &c : cases) EXPECT_EQ(agent.GetEventCategory(c.eventId), c.category) << c.eventId;
}

// Id 8005 has a different text in the server's table and in the node, so the text returned shows
// which source answered. Device id 0 selects the table; a device id on the metadata server selects
// the node, with no fallback to the table when the device is missing or is not a node.
TEST_F(ManagementBase, EventNamesComeFromTheServersTablesOrFromAMetadataNode) {
  MetadataServer()->SetPluginTable({{"plug", "the plug-in"}});
  manager.UpdateDeviceList(kMetadata, {MetadataSource(300, "plug", {301})});
  // The cast gives null both for a missing device and for one of another type, so the assertion
  // has to come before the node is used.
  auto *node = dynamic_cast<CMetadataAgent *>(manager.FindDeviceAgent(kMetadata, 301));
  ASSERT_NE(node, nullptr);
  node->SetCustomEventNames({{8005, "Crossing"}});
  agent.eventNames[kRecording][3101] = "Motion";
  agent.eventNames[kMetadata][8005] = "From the server's table";

  const struct {
    const char *name;
    int eventId;
    qulonglong serverId;
    qulonglong deviceId;
    int result;
    const char *text;
  } cases[] = {
      {"a server's event", 3101, kRecording, 0, 0, "Motion"},
      {"a server's event asked with a device", 3101, kRecording, 55, 0, "Motion"},
      {"an event the server has no name for", 3102, kRecording, 0, -1, ""},
      {"a server without a table", 3101, kMetadata + 1, 0, -1, ""},
      {"server id 0", 3101, 0, 0, -1, ""},
      {"a metadata event without a device uses the table", 8005, kMetadata, 0, 0, "From the server's table"},
      {"a node's named custom event", 8005, kMetadata, 301, 0, "Crossing"},
      {"a node's unnamed custom event", 8006, kMetadata, 301, kCustomEventGeneric, ""},
      {"a node's id outside the custom range", 8050, kMetadata, 301, -1, ""},
      {"no such device", 8005, kMetadata, 999, -1, ""},
      {"a device that is no metadata node", 8005, kMetadata, 300, -1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The name starts with a text that no row expects. The rows that fail therefore also prove
    // that the call empties the string instead of leaving the caller's old text in it.
    QString name = "stale";
    EXPECT_EQ(agent.GetEventName(name, c.eventId, c.serverId, c.deviceId), c.result);
    EXPECT_EQ(name.toStdString(), c.text);
  }
}

TEST_F(ManagementBase, SupportedEventListsAreCopiesAndEmptyForAnUnknownServer) {
  SEventTypeItem motion;
  motion.eventId = 3101;
  motion.name = "Motion";
  // One event for the site and two for the recording server, so that the counts tell the two lists
  // apart. The metadata server gets no entry and must give an empty list.
  agent.siteEvents = {motion};
  agent.serverEvents[kRecording] = {motion, motion};
  EXPECT_EQ(agent.GetSupportedEventList().size(), 1);
  EXPECT_EQ(agent.GetServerSupportedEventList(kRecording).size(), 2);
  EXPECT_TRUE(agent.GetServerSupportedEventList(kMetadata).isEmpty());
}

TEST_F(ManagementBase, VersionsAreKnownOnlyOnceTheServerReportedItsOwn) {
  QString server = "unchanged";
  QString required = "unchanged";
  EXPECT_FALSE(agent.GetVersionInfo(server, required));
  // Unlike the event name lookup, a failed version query leaves the caller's strings untouched.
  EXPECT_EQ(server, "unchanged");
  EXPECT_EQ(required, "unchanged");

  agent.SetServerVersion(CVersion("2.2.0.13"));
  ASSERT_TRUE(agent.GetVersionInfo(server, required));
  EXPECT_EQ(server, "2.2.0.13");
  EXPECT_EQ(required, "2.1.4.0");

  // A report that gave no version takes the known one back.
  agent.SetServerVersion(CVersion());
  EXPECT_FALSE(agent.GetVersionInfo(server, required));
}

TEST_F(ManagementBase, ANewSessionReachesEveryAgentOfTheSiteOnlyWhenItChanges) {
  manager.UpdateDeviceList(kRecording, {ManagerEntries::Unit(100, {ManagerEntries::Child(kEntryCamera, 101)})});
  auto *camera = dynamic_cast<CDeviceAgent *>(manager.FindDeviceAgent(kRecording, 101));
  ASSERT_NE(camera, nullptr);

  // The value differs from the session of the fixture's login, so it counts as a change, and the
  // camera already exists to receive it.
  agent.SetSessionId(0x77);
  EXPECT_EQ(agent.GetSessionId(), 0x77u);
  EXPECT_EQ(camera->GetSessionId(), 0x77u);

  // The same id again hands nothing on.
  camera->SetSessionId(5);
  // The 5 put into the camera is a marker. If the unchanged id were passed on again, it would be
  // overwritten with 0x77.
  agent.SetSessionId(0x77);
  EXPECT_EQ(camera->GetSessionId(), 5u);
}

// The picture agent works only with the address, account and session the
// management agent handed it: a fetch that the fake accepts shows all three.
TEST_F(ManagementBase, PictureIdListsByRequestCodeAreAnnouncedWhateverTheOutcome) {
  ASSERT_TRUE(pictureFolder.isValid());
  agent.GetEMapAgent()->SetCacheFolder(pictureFolder.path());
  // The second field separates the two: picture 7 with -1 is listed as an image and picture 8 with
  // 2 as an icon. Each list should therefore hold one record, and a mix-up would show in the
  // counts.
  fake.addPicture({7, -1, 0, "image/png", "png bytes"});
  fake.addPicture({8, 2, 0, "image/png", "icon bytes"});
  std::vector<int> announced;
  // With a direct connection the lambda runs inside the emitting call, so the announcements are
  // complete when GetRemoteInfo returns and no event loop is needed.
  QObject::connect(
      &agent, &IServerAgent::RemotelyGotData, &agent,
      [&](IServerAgent::ERemotelyGotDataType type) { announced.push_back(type); }, Qt::DirectConnection);

  Fake::Failure fault;
  fault.errorCode = 1004;
  fault.errorInfo = "session gone";
  const struct {
    const char *name;
    int code;
    const char *operation;
    bool fail;
    int result;
    int announcedType;
  } cases[] = {
      {"images", 15, "getEMapImageIDList", false, 1000, IServerAgent::GotDataType_EMapImageIDList},
      {"icons", 16, "getEMapIconImageIDList", false, 1000, IServerAgent::GotDataType_EMapIconImageIDList},
      {"images refused", 15, "getEMapImageIDList", true, 1004, IServerAgent::GotDataType_EMapImageIDList},
      {"icons refused", 16, "getEMapIconImageIDList", true, 1004, IServerAgent::GotDataType_EMapIconImageIDList},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fail) fake.failNext(c.operation, fault);
    announced.clear();
    // A refused fetch returns the errorCode of the service's fault, here 1004, where a successful
    // one returns 1000.
    EXPECT_EQ(agent.GetRemoteInfo(c.code), c.result);
    // Exactly one announcement is expected, for a refused fetch as well, so listeners cannot take
    // the signal itself as proof of new data.
    EXPECT_EQ(announced, std::vector<int>{c.announcedType});
    if (c.fail) continue;
    const size_t listed =
        c.code == 15 ? agent.GetEMapAgent()->ImageRecords().size() : agent.GetEMapAgent()->IconRecords().size();
    EXPECT_EQ(listed, 1u);
  }

  // Codes no generation handles are a success that does nothing.
  announced.clear();
  // Counted after the loop, whose own list fetches are already in the history; only a further one
  // would change the number.
  const size_t fetched = ListFetches();
  // The qualified name bypasses virtual dispatch and runs the base class's own handling, not that
  // of the second generation.
  EXPECT_EQ(agent.CManagementServerAgent::GetRemoteInfo(40), 1000);
  EXPECT_TRUE(announced.empty());
  EXPECT_EQ(ListFetches(), fetched);
}

// The id lists a fetch kept in the site's cache file come back for the next
// run's agent without asking the server.
TEST_F(ManagementBase, PictureIdListsComeBackFromTheCacheFileOfAnEarlierRun) {
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const QString folder = base.path() + "/site";
  fake.addPicture({7, -1, 0, "image/png", "png bytes"});
  fake.addPicture({8, 2, 0, "image/png", "icon bytes"});
  // The cache file has to be set before the two fetches, as that is where they keep the lists for
  // the later agent.
  agent.SetSettingCacheFile(folder, "operator");
  agent.GetEMapAgent()->SetCacheFolder(pictureFolder.path());
  ASSERT_EQ(agent.GetRemoteInfo(15), 1000);
  ASSERT_EQ(agent.GetRemoteInfo(16), 1000);

  // This agent is never logged in here, so the lists it shows can only come from the file.
  Agent next(&manager);
  // Loading before a cache file is set must do no harm and leave the records empty. This also
  // shows that the records found later were not there from the start.
  next.LoadLocalEMapImageIDList();
  next.LoadLocalEMapIconImageIDList();
  EXPECT_TRUE(next.GetEMapAgent()->ImageRecords().empty());
  next.SetSettingCacheFile(folder, "operator");
  const size_t fetched = ListFetches();
  next.LoadLocalEMapImageIDList();
  next.LoadLocalEMapIconImageIDList();
  // The size is asserted, not just expected, because the next line reads element 0.
  ASSERT_EQ(next.GetEMapAgent()->ImageRecords().size(), 1u);
  EXPECT_EQ(next.GetEMapAgent()->ImageRecords()[0].imageId, 7);
  ASSERT_EQ(next.GetEMapAgent()->IconRecords().size(), 1u);
  EXPECT_EQ(next.GetEMapAgent()->IconRecords()[0].iconId, 8);
  EXPECT_EQ(ListFetches(), fetched);
}

TEST_F(ManagementBase, MetadataDevicesWhosePluginTheServerLacksAreRemoved) {
  // The table names both plug-ins at first, so both sources get in. The assertion on unit 400
  // makes sure that its absence at the end is a removal and not a source that never arrived.
  MetadataServer()->SetPluginTable({{"kept", "one"}, {"dropped", "two"}});
  manager.UpdateDeviceList(kMetadata, {MetadataSource(300, "kept", {301}), MetadataSource(400, "dropped", {401})});
  ASSERT_NE(manager.FindDeviceUnitAgent(kMetadata, 400), nullptr);
  manager.UpdateDeviceList(kRecording, {ManagerEntries::Unit(100, {ManagerEntries::Child(kEntryCamera, 101)})});

  MetadataServer()->SetPluginTable({{"kept", "one"}});
  // Removal takes the whole unit: source 400 goes together with its node 401, while source 300 and
  // node 301 stay.
  agent.RemoveUnsupportedMetadataDevices();
  EXPECT_NE(manager.FindDeviceUnitAgent(kMetadata, 300), nullptr);
  EXPECT_NE(manager.FindDeviceAgent(kMetadata, 301), nullptr);
  EXPECT_EQ(manager.FindDeviceUnitAgent(kMetadata, 400), nullptr);
  EXPECT_EQ(manager.FindDeviceAgent(kMetadata, 401), nullptr);
  // Recording servers' devices are none of its business.
  EXPECT_NE(manager.FindDeviceUnitAgent(kRecording, 100), nullptr);
}

TEST_F(ManagementBase, OnlyTheRootsOwnViewsAreSorted) {
  std::unique_ptr<CViewFolderWrapper> root(ManagementProbe::FolderOfViews({}));
  auto *view = new CLayoutWrapper;
  // The cells are added in the reverse of reading order, as (1,1), (0,1), (0,0) in row and column.
  // Sorting by row and then column has to turn the list round completely.
  view->AddCell(1, 1, 1, 1, 1);
  view->AddCell(1, 0, 1, 1, 1);
  view->AddCell(1, 0, 0, 1, 1);
  root->AddView(view);
  auto *sub = new CViewFolderWrapper;
  // Copied before the sort, so the nested view starts with the same unsorted cells and differs
  // from the first only in the folder that holds it.
  auto *nested = new CLayoutWrapper(*view);
  sub->AddView(nested);
  root->AddFolder(sub);

  agent.SortRootViews(root.get());
  // A null root is accepted and ignored, so callers may pass a tree that was not loaded.
  agent.SortRootViews(nullptr);
  const auto positions = [](const ILayoutWrapper *layout) {
    std::vector<std::pair<int, int> > out;
    for (int i = 0; i < layout->GetCellCount(); ++i) {
      // Row and column start at -1, so a position that was not filled in would show up as (-1, -1)
      // and not pass for the first cell.
      int row = -1, col = -1, rowSpan = 0, colSpan = 0;
      layout->GetCellPosition(i, row, col, rowSpan, colSpan);
      out.emplace_back(row, col);
    }
    return out;
  };
  EXPECT_EQ(positions(root->GetView(0)), (std::vector<std::pair<int, int> >{{0, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(positions(root->GetFolder(0)->GetView(0)), (std::vector<std::pair<int, int> >{{1, 1}, {0, 1}, {0, 0}}));
}

TEST_F(ManagementBase, TheSettingCacheFileIsMadeWithItsFolder) {
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  // The temporary directory exists but neither level below it does, so the call has to create the
  // whole path and not just its last folder.
  const QString folder = base.path() + "/site_80/cache";
  agent.SetSettingCacheFile(folder, "operator");
  EXPECT_TRUE(QDir(folder).exists());
  // Owner-only: the file holds the site's data sets.
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
  // The user name becomes the file name, which keeps the caches of different users of one site
  // apart.
  EXPECT_EQ(agent.GetSettingCache()->CacheFilePath(), folder + "/operator.ini");
}

// Each piece of data is first given a value unlike the one expected after the reset, since a check
// on a member that was empty all along would prove nothing. The later group of checks covers what
// must survive.
TEST_F(ManagementBase, ResetClearsTheSitesDataAndKeepsTheLoginRecord) {
  SRoleInfo role;
  role.SetDefaultViewProfileId(41);
  agent.roleInfo = role;
  agent.SetLoginState(kLoginStateLoggedIn);
  agent.SetLastError(1036);
  agent.SetServerVersion(CVersion("2.2.0.0"));
  agent.SetName("Management");
  // This flag goes the other way from the rest: a reset turns it back to true, so the test has to
  // start it at false.
  agent.managementVolumeMissing = false;
  agent.matrices.push_back(SMatrixInfo());
  agent.privateViewTree = ManagementProbe::FolderOfViews({"a"});
  agent.sharedViewTree = ManagementProbe::FolderOfViews({"b"});
  agent.privateProfileTree = new OrvoBoreaManagementService::ViewProfileFolder();
  agent.sharedProfileTree = new OrvoBoreaManagementService::ViewProfileFolder();
  SEMapIndicatorInfo eMap;
  eMap.id = 5;
  agent.eMapList.append(eMap);
  agent.panoramaList.append(new CPanoramaWrapper);
  agent.eventNames[1][3101] = "Motion";
  agent.siteEvents.append(SEventTypeItem());
  agent.GetSettingCache()->SaveSettingText(CServerSettingCache::DataSetType::ViewTree, "<tree/>", 1);
  // The check allows everything, so the refusal expected for the same agent after the reset can
  // only mean that it is no longer consulted.
  agent.SetAccessCheck([](int32_t, int32_t, uint64_t, uint64_t) { return true; });
  // The address is kept to show that the reset leaves the same picture agent in place and does not
  // build a new one, so pointers to it stay valid.
  CEMapImageAgent *pictures = agent.GetEMapAgent();

  agent.Reset();

  EXPECT_EQ(agent.GetPrivateViewTree(), nullptr);
  EXPECT_EQ(agent.GetSharedViewTree(), nullptr);
  EXPECT_EQ(agent.GetPrivateViewProfileTree(), nullptr);
  EXPECT_EQ(agent.GetSharedViewProfileTree(), nullptr);
  EXPECT_TRUE(agent.IsManagementVolumeMissing());
  EXPECT_FALSE(agent.IsMatrixExisting(0));
  EXPECT_TRUE(agent.eMapList.isEmpty());
  EXPECT_TRUE(agent.panoramaList.isEmpty());
  EXPECT_TRUE(agent.eventNames.isEmpty());
  EXPECT_TRUE(agent.GetSupportedEventList().isEmpty());
  EXPECT_FALSE(agent.IsSettingChanged());
  EXPECT_TRUE(agent.GetSettingCache()->SettingText(CServerSettingCache::DataSetType::ViewTree, 1).empty());
  EXPECT_FALSE(agent.IsAccessRestricted());
  EXPECT_EQ(agent.GetSessionId(), 0u);
  EXPECT_EQ(agent.GetPort(), 0);
  EXPECT_TRUE(agent.GetHost().isEmpty());
  EXPECT_TRUE(agent.GetName().isEmpty());
  EXPECT_TRUE(agent.GetUser().isEmpty());
  EXPECT_TRUE(agent.GetPassword().isEmpty());
  // The access check set in place of the role is gone with the site.
  EXPECT_FALSE(agent.CheckAccessRight(1, 1, 0, 0));

  // The server id outlives the host, port and account cleared above. The default profile 41
  // likewise shows that the role is kept even though access is now refused.
  EXPECT_EQ(agent.GetServerId(), kManagementId);
  EXPECT_EQ(agent.GetDefaultViewProfileId(), 41u);
  EXPECT_EQ(agent.GetLoginState(), kLoginStateLoggedIn);
  EXPECT_EQ(agent.GetLastError(), 1036);
  QString server, required;
  EXPECT_TRUE(agent.GetVersionInfo(server, required));
  EXPECT_EQ(agent.GetEMapAgent(), pictures);
}

}  // namespace management_base_test
