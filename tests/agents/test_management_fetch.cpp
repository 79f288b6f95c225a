// The second-generation management agent's data sets by request code,
// against the fake management server with a real device manager: each
// fetch caches its answer under its data set and key and announces its
// kind; a failed call changes nothing and returns the fault's code; and
// what each fetch leaves behind (view and profile trees with their root
// names, server layouts, E-Maps, panoramas, camera associations, the
// management-volume flag, the failover log handed to its callback).
#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <string>
#include <utility>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "agents/ManagementTwoXSite.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "peers/management/FakeSiteGenerator.h"
#include "engine/devices/agents/CCameraAgent.h"
#include "src/DataWrapper/EMapWrapper.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "src/DataWrapper/ViewTypeManager.h"

namespace management_fetch_test {

using namespace ManagementTwoXSite;
namespace mgmt = OrvoBoreaManagementService;
using DataSet = CServerSettingCache::DataSetType;

// Time64 counts in steps of 100 ns: 3,600 s times 10,000,000 steps per second gives 36,000,000,000
// per hour. The failover periods are built from this value, so it has to stay in the unit that
// QDateTimeToTime64 returns.
constexpr int64_t kTime64PerHour = 36000000000LL;

// The view gets a single cell that shows kCamera of kRecordingA, a device of the base site, so the
// view refers to something that exists there.
Fake::View ViewOf(bool isPrivate, uint64_t id, const char *name) {
  Fake::View view;
  view.isPrivate = isPrivate;
  view.id = id;
  view.name = name;
  Fake::Cell cell;
  cell.kind = 1;
  cell.sourceServer = kRecordingA;
  cell.sourceDevice = kCamera;
  view.cells.push_back(cell);
  return view;
}

Fake::ViewProfile ProfileOf(bool isPrivate, uint64_t id, const char *name) {
  Fake::ViewProfile profile;
  profile.isPrivate = isPrivate;
  profile.id = id;
  profile.name = name;
  return profile;
}

// One default cell is enough here, because the tests look at the number and ids of the layouts and
// not at their geometry.
Fake::Layout LayoutOf(unsigned int id, const char *name) {
  Fake::Layout layout;
  layout.id = id;
  layout.name = name;
  Fake::Cell cell;
  layout.cells.push_back(cell);
  return layout;
}

// A parent of 0 makes the map a root. FetchSite uses that for 701 and 703, while 702 hangs below
// 701.
Fake::EMap EMapOf(uint64_t id, uint64_t parent, const char *name) {
  Fake::EMap map;
  map.id = id;
  map.parent = parent;
  map.name = name;
  return map;
}

// The cast gives null both when the manager finds no agent and when the agent found is not a
// camera, so callers assert on the result before using it.
ICameraAgent *CameraOf(CDeviceManager &manager, uint64_t serverId, uint64_t cameraId) {
  return dynamic_cast<ICameraAgent *>(manager.FindDeviceAgent(serverId, cameraId));
}

// Takes its argument by value, so the sort leaves the caller's list as it was. It is for lists
// whose order the tests do not want to depend on.
std::vector<uint64_t> Sorted(std::vector<uint64_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

int64_t NowTime64() { return QDateTimeToTime64(QDateTime::currentDateTimeUtc()); }

// The base site with what the data-set fetches answer.
Fake::Site FetchSite() {
  Fake::Site site = BaseSite();
  // One private view and two shared ones: the different counts show at once if a fetch filled the
  // wrong tree.
  site.views = {ViewOf(true, 501, "Mine"), ViewOf(false, 502, "Lobby"), ViewOf(false, 503, "Yard")};
  site.viewProfiles = {ProfileOf(true, 601, "My wall"), ProfileOf(false, 602, "Control room")};
  site.layouts = {LayoutOf(1, "Wide"), LayoutOf(2, "Tall")};
  // Two roots and one child, so that the tests can tell a list of roots (701, 703) from a list of
  // all maps.
  site.emaps = {EMapOf(701, 0, "Campus"), EMapOf(702, 701, "Hall"), EMapOf(703, 0, "Parking")};
  Fake::Panorama panorama;
  panorama.id = 801;
  panorama.name = "Gate sweep";
  panorama.sources.push_back({{kRecordingA, kCamera}, 1});
  site.panoramas = {panorama};
  // The association names an input, a PTZ motor and a metadata node but no output relay, which
  // lets a test check that the relay list stays empty.
  Fake::Association association;
  association.cameraId = kCamera;
  association.inputs.push_back({kRecordingA, kInput});
  association.ptzMotors.push_back({kRecordingA, kPtz});
  association.metadataNodes.push_back({kMetadataServer, kNodeOne});
  site.associations = {association};
  site.volumes = {{1, "System", 1000, 10}};
  // The time is read once, so both log periods are offset from the same instant.
  const int64_t now = NowTime64();
  // The first period began an hour ago and ends in 12 hours, so it is running whenever the test
  // asks. The second begins in 48 hours, beyond the day ahead that the fetch covers.
  site.failoverLog = {{kRecordingA, kRecordingB, now - kTime64PerHour, now + 12 * kTime64PerHour},
                      {kRecordingB, kRecordingA, now + 48 * kTime64PerHour, now + 72 * kTime64PerHour}};
  return site;
}

// Builds a refusal with a chosen code. The tests compare that code with what the fetch returns, so
// it must differ from 1000, the success code.
Fake::Failure FaultOf(int errorCode) {
  Fake::Failure f;
  f.errorCode = errorCode;
  f.errorInfo = "refused";
  return f;
}

// The fetches of the request-code table that this agent makes itself.
struct FetchRow {
  int code;
  const char *operation;
  // False for the fetches whose answer is not looked up in the cache. Their dataSet and key are
  // then mere fillers and say nothing about the fetch.
  bool cached;
  DataSet dataSet;
  // Tells apart two answers stored under one data set: 1 is the private tree and 0 the shared one.
  // Data sets with a single answer use 0.
  uint64_t key;
  int kind;
};
// Tests walk this table in order and compare the announced kinds in the same order, so a new row
// is picked up by all of them. It must therefore be a fetch that sends exactly one call, announces
// one kind and succeeds against FetchSite.
const FetchRow kRows[] = {
    {4, "getCameraAssociateList", true, DataSet::CameraAssociateList, 0, IServerAgent::GotDataType_CameraAssociateList},
    {8, "getViewTree", true, DataSet::ViewTree, 1, IServerAgent::GotDataType_PrivateViewTree},
    {9, "getViewTree", true, DataSet::ViewTree, 0, IServerAgent::GotDataType_SharedViewTree},
    {10, "getViewProfileTree", true, DataSet::ViewProfileTree, 1, IServerAgent::GotDataType_PrivateViewProfileTree},
    {11, "getViewProfileTree", true, DataSet::ViewProfileTree, 0, IServerAgent::GotDataType_SharedViewProfileTree},
    {12, "getViewLayoutList", true, DataSet::ViewLayoutList, 0, IServerAgent::GotDataType_ViewLayoutList},
    {13, "getEMapTreeList", true, DataSet::EMapTreeList, 0, IServerAgent::GotDataType_EMapTreeList},
    {14, "getPanoramaList", true, DataSet::PanoramaList, 0, IServerAgent::GotDataType_PanoramaList},
    {22, "getManagementVolume", false, DataSet::ViewTree, 0, IServerAgent::GotDataType_ManagementVolume},
    {23, "getFailoverLog", false, DataSet::ViewTree, 0, IServerAgent::GotDataType_FailoverLog},
};

TEST(ManagementFetch, EachFetchCachesItsAnswerAndAnnouncesItsKind) {
  Fake fake(FetchSite());
  Site site(fake.port());
  for (const FetchRow &row : kRows) {
    SCOPED_TRACE(row.code);
    // A fresh log per row keeps the kinds of earlier fetches out of the comparison below.
    KindLog log(site.management);
    const size_t sent = fake.operations().size();
    // Counting the calls before the fetch lets the test demand exactly one more afterwards, so a
    // fetch that sent an extra request would fail even if its last operation had the right name.
    EXPECT_EQ(site.Getter()->GetRemoteInfo(row.code), 1000);
    const std::vector<std::string> operations = fake.operations();
    ASSERT_EQ(operations.size(), sent + 1);
    EXPECT_EQ(operations.back(), row.operation);
    EXPECT_EQ(log.kinds, std::vector<int>{row.kind});
    if (row.cached) {
      EXPECT_FALSE(site.Cache()->SettingText(row.dataSet, row.key).empty());
    }
    // With no receiver given, this removes every connection to the signal. The row's log goes out
    // of scope right after, and the next row's fetch must not report into it.
    QObject::disconnect(site.management, &IServerAgent::RemotelyGotData, nullptr, nullptr);
  }
  // Only the two trees of each kind were cached under their own keys.
  EXPECT_NE(site.Cache()->SettingText(DataSet::ViewTree, 1), site.Cache()->SettingText(DataSet::ViewTree, 0));
}

TEST(ManagementFetch, AFailedFetchChangesNothingAndReturnsTheFaultsCode) {
  Fake fake(FetchSite());
  Site site(fake.port());
  ASSERT_TRUE(site.Build());
  // Every fetch succeeds once first, so that there is something held for the failures to damage.
  // Without this, unchanged would merely mean still empty.
  for (const FetchRow &row : kRows) ASSERT_EQ(site.Getter()->GetRemoteInfo(row.code), 1000) << row.code;
  CManagementServerAgentTwoX *agent = site.TwoX();
  // The raw pointers are kept to be compared later. An equal pointer shows that the held tree was
  // not swapped for another one, which comparing names or counts could miss.
  const CViewFolderWrapper *privateViews = agent->GetPrivateViewTree();
  const CViewFolderWrapper *sharedViews = agent->GetSharedViewTree();
  const mgmt::ViewProfileFolder *privateProfiles = agent->GetPrivateViewProfileTree();
  const mgmt::ViewProfileFolder *sharedProfiles = agent->GetSharedViewProfileTree();
  const size_t layouts = agent->GetViewTypeManager()->GetServerLayoutList().size();
  const int eMaps = site.manager.GetEMapList().size();
  const int panoramas = site.manager.GetPanoramaList().size();
  std::vector<std::string> texts;
  // The two uncached rows read the shared view tree's text here through their filler key, which
  // does no harm, as that text must not change either.
  for (const FetchRow &row : kRows) texts.push_back(site.Cache()->SettingText(row.dataSet, row.key));
  int calls = 0;
  // Set after the successful round, so the counter sees calls made by the failing fetches alone.
  // The same goes for the kind log below.
  agent->SetFailoverLogCallback([](const void *, void *context) { ++*static_cast<int *>(context); }, &calls);

  KindLog log(site.management);
  // Incremented before use, so the ten rows get 1101 to 1110. A different code per row shows that
  // the result belongs to this very call and is not left over from the one before.
  int fault = 1100;
  for (const FetchRow &row : kRows) {
    SCOPED_TRACE(row.code);
    // The fault is armed directly before its own fetch, because codes 8 and 9 share one operation
    // name, as do 10 and 11. Arming them all up front would make it unclear which fetch takes
    // which fault.
    fake.failNext(row.operation, FaultOf(++fault));
    EXPECT_EQ(site.Getter()->GetRemoteInfo(row.code), fault);
  }
  // A plain HTTP error brings no service code along, so the test asks only that the result is
  // neither success (1000) nor 0, without fixing its value.
  Fake::Failure http500;
  http500.kind = Fake::Failure::Kind::kHttp500;
  fake.failNext("getViewTree", http500);
  const int code = agent->FetchPrivateViewTree();
  EXPECT_NE(code, 1000);
  EXPECT_NE(code, 0);

  EXPECT_TRUE(log.kinds.empty());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(agent->GetPrivateViewTree(), privateViews);
  EXPECT_EQ(agent->GetSharedViewTree(), sharedViews);
  EXPECT_EQ(agent->GetPrivateViewProfileTree(), privateProfiles);
  EXPECT_EQ(agent->GetSharedViewProfileTree(), sharedProfiles);
  EXPECT_EQ(agent->GetViewTypeManager()->GetServerLayoutList().size(), layouts);
  EXPECT_EQ(site.manager.GetEMapList().size(), eMaps);
  EXPECT_EQ(site.manager.GetPanoramaList().size(), panoramas);
  EXPECT_FALSE(agent->IsManagementVolumeMissing());
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(site.Cache()->SettingText(kRows[i].dataSet, kRows[i].key), texts[i]) << kRows[i].code;
  // The associations came from the successful fetch of code 4 and must outlive its later failure.
  ICameraAgent *camera = CameraOf(site.manager, kRecordingA, kCamera);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetAssociatedDigitalInputs(), (DeviceKeyList{DeviceKey(kRecordingA, kInput)}));
}

TEST(ManagementFetch, CodesOfNoFetchHereGoToTheBaseAndSendNothing) {
  Fake fake(FetchSite());
  Site site(fake.port());
  KindLog log(site.management);
  // Codes 3 and 20 are left out on purpose, since they do have fetches and are covered by the next
  // test. A code that gains a fetch of its own must leave this list.
  for (int code : {-3, 0, 1, 2, 5, 24, 26, 28, 40}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(site.Getter()->GetRemoteInfo(code), 1000);
  }
  EXPECT_TRUE(fake.operations().empty());
  EXPECT_TRUE(log.kinds.empty());
}

// The per-metadata-server fetches answer 1000 whatever their servers gave;
// every other fetch answers its call's code.
TEST(ManagementFetch, MetadataSettingsAndCustomEventsAnswerSuccessRegardless) {
  Fake fake(FetchSite());
  Site site(fake.port());
  ASSERT_TRUE(site.Build());
  // Armed after Build, which needs working answers. From here on every operation is refused with
  // 1004.
  fake.failAlways("*", FaultOf(1004));
  EXPECT_EQ(site.Getter()->GetRemoteInfo(3), 1000);
  EXPECT_EQ(site.Getter()->GetRemoteInfo(20), 1000);
  // The counter-check: code 4 returns the 1004, which proves that the refusal is in force and that
  // the two results of 1000 above were not real successes.
  EXPECT_EQ(site.Getter()->GetRemoteInfo(4), 1004);
}

TEST(ManagementFetch, ViewTreesAreReplacedWholeAndNamedByTheirKind) {
  Fake fake(FetchSite());
  Site site(fake.port());
  CManagementServerAgentTwoX *agent = site.TwoX();
  ASSERT_EQ(agent->FetchPrivateViewTree(), 1000);
  // The two trees are held separately, and the shared one stays null until its own fetch has
  // succeeded.
  EXPECT_EQ(agent->GetSharedViewTree(), nullptr);
  ASSERT_NE(agent->GetPrivateViewTree(), nullptr);
  ASSERT_EQ(agent->GetPrivateViewTree()->GetViewCount(), 1);
  EXPECT_EQ(agent->GetPrivateViewTree()->GetView(0)->GetName(), QString("Mine"));

  ASSERT_EQ(agent->FetchSharedViewTree(), 1000);
  const CViewFolderWrapper *shared = agent->GetSharedViewTree();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->GetName(), QString("Public Views"));
  EXPECT_EQ(shared->GetViewCount(), 2);

  // The root takes its name from the tree's kind, whatever the server named it.
  const std::string answer = fake.lastAnswer();
  std::string renamed = answer;
  const size_t at = renamed.find("Public Views");
  ASSERT_NE(at, std::string::npos);
  // Both "Public Views" and "Server's own" have 12 characters, so the answer keeps its length.
  renamed.replace(at, 12, "Server's own");
  Fake::Failure raw;
  raw.kind = Fake::Failure::Kind::kRaw;
  raw.raw = renamed;
  fake.failNext("getViewTree", raw);
  ASSERT_EQ(agent->FetchSharedViewTree(), 1000);
  ASSERT_NE(agent->GetSharedViewTree(), nullptr);
  EXPECT_EQ(agent->GetSharedViewTree()->GetName(), QString("Public Views"));
  // Still 2 after the second fetch and not 4: the new tree takes the place of the old one instead
  // of being merged into it.
  EXPECT_EQ(agent->GetSharedViewTree()->GetViewCount(), 2);
  EXPECT_EQ(agent->GetPrivateViewTree()->GetName(), QString("Private Views"));
}

TEST(ManagementFetch, ProfileTreesAreCopiedAndNamedByTheirKind) {
  Fake fake(FetchSite());
  Site site(fake.port());
  CManagementServerAgentTwoX *agent = site.TwoX();
  ASSERT_EQ(agent->FetchPrivateViewProfileTree(), 1000);
  // The repeated fetch is deliberate. If profiles were added to the held copy, the size checked
  // below would be 2 instead of 1.
  ASSERT_EQ(agent->FetchPrivateViewProfileTree(), 1000);
  EXPECT_EQ(agent->GetSharedViewProfileTree(), nullptr);
  const mgmt::ViewProfileFolder *mine = agent->GetPrivateViewProfileTree();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->name, "Private Profiles");
  ASSERT_EQ(mine->viewProfileList.item.size(), 1u);
  EXPECT_EQ(mine->viewProfileList.item[0]->name, "My wall");

  ASSERT_EQ(agent->FetchSharedViewProfileTree(), 1000);
  const mgmt::ViewProfileFolder *shared = agent->GetSharedViewProfileTree();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->name, "Public Profiles");
  ASSERT_EQ(shared->viewProfileList.item.size(), 1u);
  EXPECT_EQ(shared->viewProfileList.item[0]->viewProfileId, 602u);
}

TEST(ManagementFetch, LayoutsEMapsAndPanoramasReachTheirHolders) {
  Fake fake(FetchSite());
  Site site(fake.port());
  CManagementServerAgentTwoX *agent = site.TwoX();
  ASSERT_EQ(agent->GetViewLayoutList(), 1000);
  const std::vector<SViewTypeInfo> layouts = agent->GetViewTypeManager()->GetServerLayoutList();
  ASSERT_EQ(layouts.size(), 2u);
  // The server numbered these layouts 1 and 2, yet they are held as 100 and 101. Code that looks
  // up a server layout in the view type manager must use the held id, not the server's.
  EXPECT_EQ(layouts[0].id, 100);
  EXPECT_EQ(layouts[1].id, 101);

  ASSERT_EQ(agent->GetEMapTreeList(), 1000);
  // Fetched twice so that maps handed over again would show up as duplicates in the ids below.
  ASSERT_EQ(agent->GetEMapTreeList(), 1000);
  const QList<IEMapDataWrapper *> eMaps = site.manager.GetEMapList();
  std::vector<uint64_t> ids;
  for (IEMapDataWrapper *map : eMaps) ids.push_back(map->GetId());
  std::sort(ids.begin(), ids.end());
  // Map 702 is missing because the list holds roots only. It is reached through its parent, as the
  // lookup of 702 giving 701 shows.
  EXPECT_EQ(ids, (std::vector<uint64_t>{701, 703}));
  IEMapDataWrapper *parent = site.manager.FindParentEMap(702);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->GetId(), 701u);

  ASSERT_EQ(agent->GetPanoramaList(), 1000);
  ASSERT_EQ(agent->GetPanoramaList(), 1000);
  const QList<IPanoramaWrapper *> panoramas = site.manager.GetPanoramaList();
  ASSERT_EQ(panoramas.size(), 1);
  EXPECT_EQ(panoramas[0]->GetId(), 801u);
  EXPECT_EQ(panoramas[0]->GetName(), QString("Gate sweep"));
}

// An answer without its list keeps what is held, and still hands it on and
// announces it.
TEST(ManagementFetch, AnswersWithoutTheirListKeepWhatIsHeld) {
  Fake fake(FetchSite());
  Site site(fake.port());
  CManagementServerAgentTwoX *agent = site.TwoX();
  ASSERT_EQ(agent->GetEMapTreeList(), 1000);
  ASSERT_EQ(agent->GetPanoramaList(), 1000);
  const std::string eMapText = site.Cache()->SettingText(DataSet::EMapTreeList, 0);
  const std::string panoramaText = site.Cache()->SettingText(DataSet::PanoramaList, 0);
  // This removes the entries from the device manager and not from what the agent holds. The
  // difference is what the test uses: if the entries return after the next fetch, the agent must
  // have handed on its held list.
  site.manager.DeletePanorama(801);
  site.manager.DeleteEMap(703);
  ASSERT_EQ(site.manager.GetPanoramaList().size(), 0);
  KindLog log(site.management);

  // The response element is well formed but has no list inside, which is not the same as a list
  // with no entries. The call counts as a success and returns 1000.
  fake.failNext("getEMapTreeList", RawAnswer("<rp:getEMapTreeListResponse></rp:getEMapTreeListResponse>"));
  fake.failNext("getPanoramaList", RawAnswer("<rp:getPanoramaListResponse></rp:getPanoramaListResponse>"));
  EXPECT_EQ(agent->GetEMapTreeList(), 1000);
  EXPECT_EQ(agent->GetPanoramaList(), 1000);
  EXPECT_EQ(log.kinds,
            (std::vector<int>{IServerAgent::GotDataType_EMapTreeList, IServerAgent::GotDataType_PanoramaList}));
  // Map 703 is back next to 701, and panorama 801 is back as well, although neither answer named
  // them.
  EXPECT_EQ(site.manager.GetEMapList().size(), 2);
  ASSERT_EQ(site.manager.GetPanoramaList().size(), 1);
  EXPECT_EQ(site.manager.GetPanoramaList()[0]->GetId(), 801u);
  // The cached text is still that of the last answer with a list, so an answer without one does
  // not overwrite the cache.
  EXPECT_EQ(site.Cache()->SettingText(DataSet::EMapTreeList, 0), eMapText);
  EXPECT_EQ(site.Cache()->SettingText(DataSet::PanoramaList, 0), panoramaText);
}

TEST(ManagementFetch, CameraAssociationsReachTheCameraAgents) {
  Fake fake(FetchSite());
  Site site(fake.port());
  // The device lists come first, because the associations are read back from the camera agent and
  // that agent has to exist by then.
  ASSERT_TRUE(site.Build());
  ASSERT_EQ(site.Getter()->GetRemoteInfo(4), 1000);
  ICameraAgent *camera = CameraOf(site.manager, kRecordingA, kCamera);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetAssociatedDigitalInputs(), (DeviceKeyList{DeviceKey(kRecordingA, kInput)}));
  EXPECT_EQ(camera->GetAssociatedPTZMotors(), (DeviceKeyList{DeviceKey(kRecordingA, kPtz)}));
  EXPECT_EQ(camera->GetAssociatedMetadataNodes(), (DeviceKeyList{DeviceKey(kMetadataServer, kNodeOne)}));
  EXPECT_TRUE(camera->GetAssociatedOutputRelays().isEmpty());
}

TEST(ManagementFetch, AnEmptyVolumeListMeansTheManagementVolumeIsMissing) {
  const struct {
    const char *name;
    std::vector<Fake::Volume> volumes;
    bool missing;
  } cases[] = {
      {"no volume", {}, true},
      {"one volume", {{3, "Data", 100, 1}}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fake and site, so the flag left by one case cannot carry over into
    // the next.
    Fake::Site described = FetchSite();
    described.volumes = c.volumes;
    Fake fake(described);
    Site site(fake.port());
    ASSERT_EQ(site.Getter()->GetRemoteInfo(22), 1000);
    EXPECT_EQ(site.management->IsManagementVolumeMissing(), c.missing);
  }
}

struct FailoverRecord {
  std::vector<std::pair<uint64_t, size_t>> servers;  // server id, periods
  int calls = 0;
};

// The log is asked up to a day ahead in the service's own time unit: a
// period running now comes back, one starting in two days does not.
TEST(ManagementFetch, TheFailoverLogGoesToItsCallback) {
  Fake fake(FetchSite());
  Site site(fake.port());
  FailoverRecord record;
  // The list arrives as an untyped pointer, so the cast inside must match what the fetch passes, a
  // FailoverLogList. Ids and counts are copied out, and nothing keeps pointing into the list after
  // the callback returns.
  site.management->SetFailoverLogCallback(
      [](const void *list, void *context) {
        auto *out = static_cast<FailoverRecord *>(context);
        ++out->calls;
        for (const mgmt::FailoverLogItem &item : static_cast<const mgmt::FailoverLogList *>(list)->item)
          out->servers.emplace_back(item.serverId, item.log.item.size());
      },
      &record);
  KindLog log(site.management);
  ASSERT_EQ(site.Getter()->GetRemoteInfo(23), 1000);
  EXPECT_EQ(record.calls, 1);
  // Recorder A's period runs from an hour ago to 12 hours ahead and comes back as one entry.
  // Recorder B's starts 48 hours ahead, so B is absent altogether instead of listed with zero
  // periods.
  EXPECT_EQ(record.servers, (std::vector<std::pair<uint64_t, size_t>>{{kRecordingA, 1}}));
  EXPECT_EQ(log.kinds, std::vector<int>{IServerAgent::GotDataType_FailoverLog});

  // Without a callback the fetch still succeeds and still announces its kind: the log grows to two
  // entries while the record stays at one call.
  site.management->SetFailoverLogCallback(nullptr, nullptr);
  ASSERT_EQ(site.Getter()->GetRemoteInfo(23), 1000);
  EXPECT_EQ(record.calls, 1);
  EXPECT_EQ(log.kinds.size(), 2u);
}

// Each fetch waits for its answer as long as its kind of answer allows: the
// large lists and trees, and the management volume, longer than the rest.
// The fake keeps silent, then drops the connection 1.5 s in; only the
// time-out of the fetch's own kind outlasts that. The bounds are one-sided,
// so a slow machine cannot fail them.
TEST(ManagementFetch, EachFetchWaitsAsLongAsItsKindOfAnswerAllows) {
  // A copy, because rpcSettings() hands out the shared settings that the loop changes. They are
  // put back at the end, so use only EXPECT in between: a failing ASSERT would return early and
  // leave the short time-outs to later tests.
  const Devices::RpcSettings saved = Devices::rpcSettings();
  const struct {
    const char *operation;
    int code;
    // In each row the time-out under test stands apart from the others. Layouts must use the 1 s
    // one while the others are 60 s; the view tree and the volume must use their own 60 s while
    // the others are 1 s.
    int receive, longList, volume;  // seconds
    bool outlastsTheDrop;
  } cases[] = {
      {"getViewLayoutList", 12, 1, 60, 60, false},
      {"getViewTree", 8, 1, 60, 1, true},
      {"getManagementVolume", 22, 1, 1, 60, true},
  };
  Fake fake(FetchSite());
  Site site(fake.port());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.operation);
    // One site serves all the rows, so the test relies on a fetch using the time-outs in force
    // when it is made, not those from when the site was created.
    Devices::rpcSettings().receiveTimeout = c.receive;
    Devices::rpcSettings().longListReceiveTimeout = c.longList;
    Devices::rpcSettings().managementVolumeReceiveTimeout = c.volume;
    Fake::Failure silence;
    silence.kind = Fake::Failure::Kind::kSilence;
    fake.failNext(c.operation, silence);
    std::thread drop;
    if (c.outlastsTheDrop)
      drop = std::thread([&fake] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        fake.releaseSilence();
      });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(site.Getter()->GetRemoteInfo(c.code), 1000);
    const auto waited = std::chrono::steady_clock::now() - start;
    // A thread still joinable when it is destroyed ends the program, so it is joined before
    // leaving the loop body.
    if (drop.joinable()) drop.join();
    if (c.outlastsTheDrop) {
      // The drop's 1.5 s may begin slightly before start is taken, so the bound is 1.4 s. A fetch
      // using a 1 s time-out would give up well short of it.
      EXPECT_GE(waited, std::chrono::milliseconds(1400));
    } else {
      // No thread ends the silence in this row, so it is ended here, before the next row uses the
      // same fake.
      fake.releaseSilence();
      // 30 s lies between the expected 1 s and the 60 s of the other two time-outs, which leaves
      // ample room for a slow machine and still catches the wrong kind.
      EXPECT_LT(waited, std::chrono::seconds(30));
    }
  }
  Devices::rpcSettings() = saved;
}
// The site both server generations serve: its server and device lists and
// every data set of this agent build the model the site describes.
TEST(ManagementFetch, TheSharedSiteBuildsItsModel) {
  using namespace FakeSite::Both;
  Fake fake(FakeSite::bothGenerationsSite());
  Site site(fake.port(), kManagement, 1, "admin", "admin");
  KindLog log(site.management);
  ASSERT_EQ(site.Getter()->GetRemoteInfoList(1, {}, 0), 1000);
  site.GivePlugin(kMetadata, "pos.plugin");
  for (uint64_t id : {kManagement, kRecorder1, kRecorder2, kMetadata})
    ASSERT_EQ(site.Getter()->GetRemoteInfoList(2, {}, id), 1000) << id;
  for (const FetchRow &row : kRows) ASSERT_EQ(site.Getter()->GetRemoteInfo(row.code), 1000) << row.code;
  // Four servers are asked for their devices, but three device-list announcements are expected.
  // The order matters too, since the whole list is compared, with the kinds of the table's rows
  // following.
  std::vector<int> kinds = {IServerAgent::GotDataType_ServerList, IServerAgent::GotDataType_DeviceList,
                            IServerAgent::GotDataType_DeviceList, IServerAgent::GotDataType_DeviceList};
  for (const FetchRow &row : kRows) kinds.push_back(row.kind);
  EXPECT_EQ(log.kinds, kinds);

  // Sorted because this recorder has two units and their order is not part of what is checked; the
  // expected ids must themselves be in ascending order.
  EXPECT_EQ(Sorted(site.UnitIds(kRecorder1)), (std::vector<uint64_t>{kEntranceUnit, kPtzUnit}));
  EXPECT_EQ(site.UnitIds(kRecorder2), std::vector<uint64_t>{kYardUnit});
  IDeviceUnitAgent *source = site.manager.FindDeviceUnitAgent(kMetadata, kPosSource);
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->GetMetadataAgents().size(), 1);
  EXPECT_EQ(source->GetMetadataAgents()[0]->GetDeviceId(), kTillNode);
  IDeviceUnitAgent *ptzUnit = site.manager.FindDeviceUnitAgent(kRecorder1, kPtzUnit);
  ASSERT_NE(ptzUnit, nullptr);
  ASSERT_EQ(ptzUnit->GetPTZAgents().size(), 1);
  EXPECT_EQ(ptzUnit->GetPTZAgents()[0]->GetCameraId(), kDomeCamera);
  ICameraAgent *lobby = CameraOf(site.manager, kRecorder1, kLobbyCamera);
  ASSERT_NE(lobby, nullptr);
  EXPECT_EQ(lobby->GetAssociatedMetadataNodes(), (DeviceKeyList{DeviceKey(kMetadata, kTillNode)}));
  IEMapDataWrapper *sitePlan = site.manager.FindParentEMap(kFloorPlan);
  ASSERT_NE(sitePlan, nullptr);
  EXPECT_EQ(sitePlan->GetId(), kSitePlan);
  EXPECT_NE(site.manager.FindPanorama(kPanorama), nullptr);
  EXPECT_FALSE(site.management->IsManagementVolumeMissing());
  EXPECT_EQ(site.TwoX()->GetPrivateViewTree()->GetName(), QString("Private Views"));
  EXPECT_EQ(site.TwoX()->GetSharedViewTree()->GetName(), QString("Public Views"));
}

// A fetch on the caller's thread and a save the worker runs right after it
// both replace the held E-Maps (or panoramas); the save came last, so its
// list is the one held, and the device manager was handed that same list.
TEST(ManagementFetch, AFetchAndTheSaveQueuedBeforeItReplaceTheHeldListsInTurn) {
  struct Row {
    const char *name;
    // A member pointer lets one test body run both fetches. The two columns below are lambdas
    // without captures, as a plain function pointer requires, so whatever they need comes in as a
    // parameter.
    int (CManagementServerAgentTwoX::*fetch)();
    void (*queueSave)(CManagementServerAgentTwoX *agent);
    std::vector<uint64_t> (*held)(CDeviceManager &manager);
  };
  const Row rows[] = {
      {"E-Maps", &CManagementServerAgentTwoX::GetEMapTreeList,
       [](CManagementServerAgentTwoX *agent) {
         SEMapIndicatorInfo record;
         record.kind = kEMapIndicator;
         // No map in FetchSite has the id 12, so finding it at the end can only be the work of the
         // save.
         record.id = 12;
         // This wrapper is gone when the lambda returns, while the worker is still held back from
         // the save. The save can therefore only use what the call below took from it in time.
         CEMapWrapper given(record);
         QList<IEMapDataWrapper *> list{&given};
         std::set<qulonglong> ids;
         agent->UpdateEMapTreeList(list, ids);
       },
       [](CDeviceManager &manager) {
         std::vector<uint64_t> ids;
         for (IEMapDataWrapper *map : manager.GetEMapList()) ids.push_back(map->GetId());
         return ids;
       }},
      {"panoramas", &CManagementServerAgentTwoX::GetPanoramaList,
       [](CManagementServerAgentTwoX *agent) {
         CPanoramaWrapper given;
         given.SetId(12);
         QList<IPanoramaWrapper *> list{&given};
         std::set<qulonglong> ids;
         agent->UpdatePanoramaList(list, ids);
       },
       [](CDeviceManager &manager) {
         std::vector<uint64_t> ids;
         for (IPanoramaWrapper *panorama : manager.GetPanoramaList()) ids.push_back(panorama->GetId());
         return ids;
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The worker waits in its first report until the fetch is done, and
    // the save queued behind that report runs after it. The gates are
    // relaxed on purpose: they must not order the fetch before the save for
    // the thread checker, which is to see only what the agent orders itself.
    // Declared before the site, whose agent reports into them.
    std::atomic<bool> release{false};
    std::atomic<int> saves{0};
    Fake fake(FetchSite());
    Site site(fake.port());
    // A failed step must not leave the worker waiting.
    struct Release {
      std::atomic<bool> &gate;
      // Declared after the site, this object is destroyed before it. The gate is thus open by the
      // time the agent is torn down, even when an ASSERT leaves the loop body early.
      ~Release() { gate.store(true, std::memory_order_relaxed); }
    } releaseOnExit{release};
    CManagementServerAgentTwoX *agent = site.TwoX();
    // A direct connection runs the slot on the thread that emits. That is what blocks the worker
    // inside its report; a queued slot would wait for an event loop in this thread and hold
    // nothing back.
    const auto direct = Qt::DirectConnection;
    QObject::connect(
        agent, &IServerAgent::CompareUserMatrixPriorityFinished, agent,
        [&](bool, int) {
          while (!release.load(std::memory_order_relaxed)) std::this_thread::yield();
        },
        direct);
    // Counts successful saves only, so a failed save shows up as the wait below running out.
    const auto saved = [&](bool ok, int) {
      if (ok) saves.fetch_add(1, std::memory_order_relaxed);
    };
    QObject::connect(agent, &IServerAgent::SaveEMapsFinished, agent, saved, direct);
    QObject::connect(agent, &IServerAgent::SavePanoramasFinished, agent, saved, direct);
    // This job goes in first, and its report is where the worker stops. The save is queued behind
    // it, and the fetch then runs here while the save cannot start.
    agent->CompareUserMatrixPriority(kSession);
    row.queueSave(agent);
    ASSERT_EQ((agent->*row.fetch)(), 1000);
    release.store(true, std::memory_order_relaxed);
    // The wait is bounded, so a save that never reports fails the check below after 20 s instead
    // of hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (saves.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(saves.load(std::memory_order_relaxed), 1);
    // The save has replaced the held list once the worker has stopped.
    agent->StopThread();
    // The fetch had put 701 and 703 (or 801) in place. Exactly {12} shows that the save replaced
    // the list as a whole and that the manager was given the newer one.
    EXPECT_EQ(row.held(site.manager), std::vector<uint64_t>{12});
  }
}

}  // namespace management_fetch_test
