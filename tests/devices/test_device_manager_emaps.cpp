/*
 * Checks how a device manager stores a site's e-maps, panoramas and event-action pairs, and how it
 * reports alarm changes. The tests send whole lists, as a server would, then read the result back
 * through lookups by id, parent searches and list getters, often comparing pointers to prove that
 * two routes lead to the same object. The second fixture builds on the first and adds a management
 * server and a recorder with devices, since pairs and alarms need agents to attach to. Servers
 * must be registered before their devices, and devices before pairs or alarms that name them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <tuple>
#include <vector>

#include "engine/devices/manager/CDeviceManager.h"

namespace {

// Creates the application object on the first call and hands out the same pointer afterwards; it
// is null if another application object already existed then. The argument variables are static
// because QCoreApplication keeps a reference to argc and needs argv for its whole life. The object
// is deliberately left undeleted, so it outlives every fixture.
QCoreApplication *EMapsApp() {
  static int argc = 1;
  static char name[] = "device_manager_emaps";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return instance;
}

// Puts a camera indicator ahead of the sub-maps, so a map's indicator count is its sub-maps plus
// one and sub-map links start at number 1. Code that takes every indicator for a map would trip
// over the camera: map 11 carries one with id 11000.
SEMapIndicatorInfo EMapItem(uint64_t id, const char *name, std::vector<SEMapIndicatorInfo> subMaps = {}) {
  SEMapIndicatorInfo record;
  record.kind = kEMapIndicator;
  record.id = id;
  record.name = name;
  SEMapIndicatorInfo camera;  // an indicator that is no sub-map
  camera.kind = kEMapCameraIndicator;
  camera.id = id * 1000;
  camera.associateServerId = 1;
  camera.associateDeviceId = 2;
  record.subIndicatorList.push_back(camera);
  for (SEMapIndicatorInfo &subMap : subMaps) record.subIndicatorList.push_back(subMap);
  return record;
}

CPanoramaWrapper Panorama(uint64_t id, const char *name) {
  CPanoramaWrapper panorama;
  panorama.SetId(id);
  panorama.SetName(name);
  return panorama;
}

std::vector<uint64_t> Ids(const QList<IEMapDataWrapper *> &maps) {
  std::vector<uint64_t> ids;
  for (IEMapDataWrapper *map : maps) ids.push_back(map->GetId());
  return ids;
}

// Collects the linked map ids in indicator order. For a sub-map indicator the linked id arrives in
// the second output, and the kind is tested first so that the camera is passed over.
std::vector<uint64_t> SubMapIds(IEMapDataWrapper *map) {
  std::vector<uint64_t> ids;
  for (int32_t number = 0; number < map->GetIndicatorCount(); ++number) {
    int32_t kind = 0;
    uint64_t first = 0, second = 0;
    if (map->GetIndicatorKind(number, &kind) && kind == kEMapIndicator &&
        map->GetIndicatorAssociateId(number, &first, &second))
      ids.push_back(second);
  }
  return ids;
}

class DeviceManagerEMapsTest : public ::testing::Test {
 protected:
  // Top level: 10 and 20. 10 holds 11 (which holds 111 and 112) and 12.
  void LoadSite() {
    manager.SetEMapTreeList({EMapItem(10, "Campus",
                                      {EMapItem(11, "Building", {EMapItem(111, "Floor 1"), EMapItem(112, "Floor 2")}),
                                       EMapItem(12, "Parking")}),
                             EMapItem(20, "Second site")});
  }

  // Members are initialised in declaration order, so this line has to stay above the manager.
  QCoreApplication *app = EMapsApp();  // before the manager and its timer
  CDeviceManager manager;
};

TEST_F(DeviceManagerEMapsTest, EveryMapOfTheTreeIsFoundAndOnlyTopLevelMapsAreListed) {
  LoadSite();
  EXPECT_EQ(Ids(manager.GetEMapList()), (std::vector<uint64_t>{10, 20}));
  for (uint64_t id : {10, 11, 12, 20, 111, 112}) {
    IEMapDataWrapper *map = manager.FindEMap(id);
    ASSERT_NE(map, nullptr) << id;
    EXPECT_EQ(map->GetId(), id);
  }
  EXPECT_EQ(manager.FindEMap(11)->GetName(), "Building");
  EXPECT_EQ(SubMapIds(manager.FindEMap(11)), (std::vector<uint64_t>{111, 112}));
  // An id within the range of those sent, but not sent itself, gives null rather than a neighbour.
  EXPECT_EQ(manager.FindEMap(13), nullptr);
}

TEST_F(DeviceManagerEMapsTest, AParentIsFoundOnlyForSubMapsAtAnyDepth) {
  LoadSite();
  EXPECT_EQ(manager.FindParentEMap(10), nullptr);
  EXPECT_EQ(manager.FindParentEMap(20), nullptr);
  // Compares addresses, not ids: the parent search must return the very object that the lookup by
  // id returns.
  EXPECT_EQ(manager.FindParentEMap(11), manager.FindEMap(10));
  EXPECT_EQ(manager.FindParentEMap(12), manager.FindEMap(10));
  EXPECT_EQ(manager.FindParentEMap(112), manager.FindEMap(11));
  EXPECT_EQ(manager.FindParentEMap(99), nullptr);
}

TEST_F(DeviceManagerEMapsTest, ARefreshKeepsTheReplacedMapsForOneMoreRefresh) {
  LoadSite();
  // Taken before the refresh, because 11 is missing from the next tree and can't be looked up
  // afterwards.
  IEMapDataWrapper *first = manager.FindEMap(11);
  manager.SetPanoramaList({});
  const CPanoramaWrapper given = Panorama(30, "Hall");
  // The list type wants non-const pointers, hence the cast. The object itself is const, so the
  // manager may only read through this pointer.
  manager.SetPanoramaList({const_cast<CPanoramaWrapper *>(&given)});
  IPanoramaWrapper *firstPanorama = manager.FindPanorama(30);

  // Map 10 comes back under a new name and without its sub-maps, so the lookups must show the new
  // set while the pointer to 11 still reads the old one.
  manager.SetEMapTreeList({EMapItem(10, "Campus renamed")});
  manager.SetPanoramaList({});
  // Replaced, still usable (the sanitizer would catch a use after free).
  EXPECT_EQ(first->GetName(), "Building");
  EXPECT_EQ(firstPanorama->GetName(), "Hall");
  EXPECT_EQ(manager.FindEMap(11), nullptr);
  EXPECT_EQ(manager.FindEMap(10)->GetName(), "Campus renamed");
  EXPECT_EQ(manager.FindPanorama(30), nullptr);
  // A third refresh deletes the first set (the leak checker would catch a
  // set that is never deleted).
  manager.SetEMapTreeList({});
  // For the panorama "Hall" this is the second refresh after the one that delivered it: the first
  // replaced it, this one ends its grace period.
  manager.SetPanoramaList({});
  EXPECT_TRUE(manager.GetEMapList().isEmpty());
  EXPECT_TRUE(manager.GetPanoramaList().isEmpty());
}

TEST_F(DeviceManagerEMapsTest, PanoramasAreCopiedAndLocalObjectsNeverReuseAReceivedId) {
  LoadSite();
  // The largest id comes first and the smaller ones follow, so a counter that merely took the last
  // id received would hand out 7 instead of 301.
  CPanoramaWrapper hall = Panorama(300, "Hall"), lobby = Panorama(5, "Lobby"), hall2 = Panorama(6, "Hall");
  // The null entry is skipped, leaving three panoramas from four pointers.
  manager.SetPanoramaList({&hall, nullptr, &lobby, &hall2});
  hall.SetName("changed by the caller");
  ASSERT_EQ(manager.GetPanoramaList().size(), 3);
  EXPECT_EQ(manager.FindPanorama(300)->GetName(), "Hall");
  // A different address, together with the unchanged name above, shows that the manager holds its
  // own copy and the caller may alter or destroy the original.
  EXPECT_NE(manager.FindPanorama(300), static_cast<IPanoramaWrapper *>(&hall));
  EXPECT_EQ(manager.CountPanoramasNamed("Hall"), 2);
  EXPECT_EQ(manager.CountPanoramasNamed("hall"), 0);

  // Received ids reach 300 (panorama) and 112 (map).
  IEMapDataWrapper *map = manager.CreateEMap(0);
  ASSERT_NE(map, nullptr);
  // One above the larger of 300 and 112. Camera indicators don't count: map 112 carries one with
  // id 112000, which would otherwise push the next id far higher.
  EXPECT_EQ(map->GetId(), 301u);
  IPanoramaWrapper *panorama = manager.CreatePanorama();
  ASSERT_NE(panorama, nullptr);
  // Maps and panoramas draw from one counter, so the panorama gets the number after the map's 301.
  EXPECT_EQ(panorama->GetId(), 302u);
  EXPECT_EQ(manager.GetPanoramaList().back(), panorama);
  EXPECT_EQ(manager.FindPanorama(302), panorama);

  manager.DeletePanorama(300);
  manager.DeletePanorama(12345);
  EXPECT_EQ(manager.FindPanorama(300), nullptr);
  EXPECT_EQ(manager.CountPanoramasNamed("Hall"), 1);
  // Three received plus one created minus one deleted; deleting the unknown id 12345 changed
  // nothing.
  EXPECT_EQ(manager.GetPanoramaList().size(), 3);

  // An e-map refresh alone raises the counter to the largest map id.
  manager.SetEMapTreeList({EMapItem(5000, "Big id")});
  EXPECT_EQ(manager.CreateEMap(0)->GetId(), 5001u);
}

TEST_F(DeviceManagerEMapsTest, CreatedMapsGoToTheTopLevelOrUnderTheirParent) {
  LoadSite();
  IEMapDataWrapper *top = manager.CreateEMap(0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(Ids(manager.GetEMapList()), (std::vector<uint64_t>{10, 20, top->GetId()}));
  int32_t imageId = top->GetImageId();
  SEMapIndicatorInfo defaults;
  // A created map starts from the same defaults that this function fills in, so the expected image
  // id is taken from there instead of being written out.
  InitEMapDefaults(&defaults);
  EXPECT_EQ(imageId, defaults.imageId);

  IEMapDataWrapper *parent = manager.FindEMap(11);
  IEMapDataWrapper *sub = manager.CreateEMap(11);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetId(), top->GetId() + 1);
  // The count stays at 10, 20 and the first created map: a sub-map is reachable by id and through
  // its parent, but doesn't join the top-level list.
  EXPECT_EQ(Ids(manager.GetEMapList()).size(), 3u);
  EXPECT_EQ(manager.FindEMap(sub->GetId()), sub);
  EXPECT_EQ(manager.FindParentEMap(sub->GetId()), parent);
  EXPECT_EQ(SubMapIds(parent), (std::vector<uint64_t>{111, 112, sub->GetId()}));

  // A parent that is not registered: a top-level map instead.
  IEMapDataWrapper *orphan = manager.CreateEMap(777);
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(Ids(manager.GetEMapList()).back(), orphan->GetId());
  EXPECT_EQ(manager.FindParentEMap(orphan->GetId()), nullptr);
}

TEST_F(DeviceManagerEMapsTest, ANewSubMapGetsItsOwnLinkEvenWhenTheParentHoldsALinkWithIdZero) {
  manager.SetEMapTreeList({EMapItem(10, "Campus", {EMapItem(0, "Unnumbered")})});
  IEMapDataWrapper *sub = manager.CreateEMap(10);
  ASSERT_NE(sub, nullptr);
  // The existing link keeps id 0 and the new one is appended behind it. If the new map's id were
  // written into the first link whose id is zero, "Unnumbered" would lose its link and the list
  // would hold a single entry.
  EXPECT_EQ(SubMapIds(manager.FindEMap(10)), (std::vector<uint64_t>{0, sub->GetId()}));
  EXPECT_EQ(manager.FindParentEMap(sub->GetId()), manager.FindEMap(10));
}

TEST_F(DeviceManagerEMapsTest, DeletingAMapDeletesItsSubMapsAndUnlinksItFromItsParent) {
  LoadSite();
  manager.DeleteEMap(11);
  for (uint64_t id : {11, 111, 112}) EXPECT_EQ(manager.FindEMap(id), nullptr) << id;
  // The link in the parent has to go along with the map, or 10 would still point to a map that
  // can't be found. Its indicators drop from three (camera, 11, 12) to two.
  EXPECT_EQ(SubMapIds(manager.FindEMap(10)), std::vector<uint64_t>{12});
  EXPECT_EQ(manager.FindEMap(10)->GetIndicatorCount(), 2);  // the camera stays
  EXPECT_EQ(Ids(manager.GetEMapList()), (std::vector<uint64_t>{10, 20}));

  manager.DeleteEMap(10);
  EXPECT_EQ(manager.FindEMap(10), nullptr);
  EXPECT_EQ(manager.FindEMap(12), nullptr);
  EXPECT_EQ(Ids(manager.GetEMapList()), std::vector<uint64_t>{20});
  manager.DeleteEMap(10);  // gone already: nothing happens
  // No map here has id 0, and the call must not be taken as a request to delete everything.
  manager.DeleteEMap(0);
  EXPECT_EQ(Ids(manager.GetEMapList()), std::vector<uint64_t>{20});
}

TEST_F(DeviceManagerEMapsTest, MapsSentTwiceOrLinkedInARingAreHeldOnceAndDeletedOnce) {
  // 10 links 20, which is also sent at the top level and links 10 back.
  manager.SetEMapTreeList({EMapItem(10, "A", {EMapItem(20, "B", {EMapItem(10, "A again")})}), EMapItem(20, "B again"),
                           EMapItem(30, "C", {EMapItem(31, "D"), EMapItem(31, "D again")})});
  // The first copy met on the way down wins. 20 is reached under 10 before its own top-level
  // entry, so it stays a sub-map named "B", and the later entry adds nothing to the top level.
  EXPECT_EQ(Ids(manager.GetEMapList()), (std::vector<uint64_t>{10, 30}));
  EXPECT_EQ(manager.FindEMap(20)->GetName(), "B");
  EXPECT_EQ(manager.FindEMap(31)->GetName(), "D");
  EXPECT_EQ(manager.FindParentEMap(20), manager.FindEMap(10));

  // Edited into a ring through the interface: the walks still end.
  IEMapDataWrapper *b = manager.FindEMap(20);
  const int32_t link = manager.FindEMap(20)->AddIndicator(kEMapIndicator);
  // Makes map 20 link itself by editing its record directly, which bypasses whatever the manager
  // checks when a tree is sent.
  b->GetRecord()->subIndicatorList[static_cast<size_t>(link)].id = 20;
  // No map links 99, so the search can't stop early at a match and has to come to an end despite
  // the ring.
  EXPECT_EQ(manager.FindParentEMap(99), nullptr);
  manager.DeleteEMap(10);
  EXPECT_EQ(manager.FindEMap(10), nullptr);
  EXPECT_EQ(manager.FindEMap(20), nullptr);
  EXPECT_EQ(Ids(manager.GetEMapList()), std::vector<uint64_t>{30});
}

// ---- Event-action pairs ----

// Management server 1; recording server 11 with unit 1101, its camera 1102
// and digital input 1103.
class DeviceManagerEventActionsTest : public DeviceManagerEMapsTest {
 protected:
  // The order matters: the management agent is created before it is dereferenced, and recorder 11
  // is registered before its device list arrives. The children are filled in before they go into
  // the unit, because the list takes copies.
  void SetUp() override {
    manager.CreateManagementServerAgent(kSiteGenerationSecond);
    manager.GetManagementServerAgent()->SetServerInfo("127.0.0.1", 8001, 1, 1);
    SServerEntry management, recorder;
    management.kind = kEntryManagementServer;
    management.id = 1;
    recorder.kind = kEntryRecordingServer;
    recorder.id = 11;
    recorder.name = "Recorder";
    recorder.interfaceList.push_back({"127.0.0.1", 9011, "", 0, ""});
    manager.UpdateServerList({management, recorder});
    SDeviceEntry unit, camera, input;
    unit.kind = kEntryVideoDevice;
    unit.id = 1101;
    unit.name = "Unit";
    camera.kind = kEntryCamera;
    camera.id = 1102;
    camera.name = "Camera";
    input.kind = kEntryDigitalInput;
    input.id = 1103;
    input.name = "Door";
    unit.childList = {camera, input};
    manager.UpdateDeviceList(11, {unit});
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // half-built site.
    ASSERT_NE(manager.FindDeviceAgent(11, 1103), nullptr);
  }

  // A pair from recorder 11 without an action or parameter; source device 0 means the server
  // itself.
  static CEventActionPairItem Item(uint64_t sourceDeviceId, int32_t eventId) {
    return CEventActionPairItem(11, sourceDeviceId, eventId, CEventActionPairItem::kNoAction, nullptr, 0, 0);
  }

  // Gives an empty result both for a null list and for a list without pairs. Where the difference
  // matters, the tests call GetEventActionPairs themselves.
  std::vector<int32_t> Events(uint64_t serverId, uint64_t deviceId) {
    std::vector<int32_t> events;
    if (QList<CEventActionPairItem> *items = manager.GetEventActionPairs(serverId, deviceId))
      for (const CEventActionPairItem &item : *items) events.push_back(item.eventId);
    return events;
  }
};

TEST_F(DeviceManagerEventActionsTest, PairsGoToTheirSourceDeviceOrTheServerAndUnknownSourcesAreDropped) {
  // Device 1102 gets events 1 and 4 in the order sent, event 2 goes to the server, and event 3 is
  // dropped because 9999 is unknown.
  manager.UpdateEventActionPairs(11, {Item(1102, 1), Item(0, 2), Item(9999, 3), Item(1102, 4)});
  EXPECT_EQ(Events(11, 1102), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(Events(11, 0), std::vector<int32_t>{2});
  EXPECT_TRUE(Events(11, 1103).empty());
  EXPECT_EQ(manager.GetEventActionPairs(11, 9999), nullptr);
  EXPECT_EQ(manager.GetEventActionPairs(55, 0), nullptr);
  // A known device without pairs still has a list, while an unknown device or server gives null.
  EXPECT_NE(manager.GetEventActionPairs(11, 1101), nullptr);

  // The agent's own list, not a copy.
  QList<CEventActionPairItem> *cameraPairs = manager.GetEventActionPairs(11, 1102);
  EXPECT_EQ(manager.GetEventActionPairs(11, 1102), cameraPairs);

  // A new set drops the old pairs of every device of the server, also of
  // those that get none now.
  manager.UpdateEventActionPairs(11, {Item(1103, 5)});
  // Read through the pointer obtained before the update: the list is emptied in place, not
  // replaced by another one.
  EXPECT_TRUE(cameraPairs->isEmpty());
  EXPECT_TRUE(Events(11, 0).empty());
  EXPECT_EQ(Events(11, 1103), std::vector<int32_t>{5});
}

TEST_F(DeviceManagerEventActionsTest, TheManagementServersPairsAreItsOwnAndLeaveTheOtherServersAlone) {
  manager.UpdateEventActionPairs(11, {Item(0, 1), Item(1102, 2)});
  manager.UpdateEventActionPairs(1, {CEventActionPairItem(1, 0, 7, CEventActionPairItem::kNoAction, nullptr, 0, 0)});
  EXPECT_EQ(Events(1, 0), std::vector<int32_t>{7});
  EXPECT_EQ(Events(11, 0), std::vector<int32_t>{1});
  EXPECT_EQ(Events(11, 1102), std::vector<int32_t>{2});
  manager.UpdateEventActionPairs(1, {});
  EXPECT_TRUE(Events(1, 0).empty());
}

TEST_F(DeviceManagerEventActionsTest, AStoredPairOwnsACopyOfItsPopUpParameter) {
  auto owned = std::make_unique<CVideoPopupActionParameter>();
  owned->AddCamera({11, 1102});
  // Saved before ownership moves into the item. The item lives to the end of the test, so the
  // pointer stays valid for the comparisons below.
  const CVideoPopupActionParameter *popup = owned.get();
  const CEventActionPairItem item(11, 1102, 9, CEventActionPairItem::kVideoPopup, std::move(owned), 1, 30);
  manager.UpdateEventActionPairs(11, {item});
  QList<CEventActionPairItem> *pairs = manager.GetEventActionPairs(11, 1102);
  ASSERT_NE(pairs, nullptr);
  ASSERT_EQ(pairs->size(), 1);
  const auto *stored = dynamic_cast<const CVideoPopupActionParameter *>(pairs->front().actionParameter.get());
  ASSERT_NE(stored, nullptr);
  // The stored parameter is a separate object with equal content, so neither pair depends on the
  // other's lifetime.
  EXPECT_NE(stored, popup);
  EXPECT_EQ(stored->GetCameraList(), popup->GetCameraList());
  EXPECT_EQ(pairs->front().closeActionTime, 30u);
}

// The alarm bookkeeping that spares an alarm event a walk over every agent:
// associated cameras still take the source's alarm, and agents that left the
// model and were deleted are never touched again.
TEST_F(DeviceManagerEventActionsTest, AlarmsReachAssociatedCamerasAndForgetDeletedAgents) {
  std::vector<std::tuple<qulonglong, qulonglong, bool> > flips;
  QObject::connect(&manager, &IDeviceManager::AlarmChanged,
                   [&](qulonglong server, qulonglong device, bool on) { flips.emplace_back(server, device, on); });
  SCameraAssociation association;
  association.cameraId = 1102;
  association.digitalInputs.push_back({11, 1103});
  manager.UpdateCameraAssociations({{11, {association}}});

  manager.UpdateAlarmState(11, 1103, 1, true);
  // The order is part of the check: the associated camera is reported before the input that raised
  // the alarm.
  EXPECT_EQ(flips, (std::vector<std::tuple<qulonglong, qulonglong, bool> >{{11, 1102, true}, {11, 1103, true}}));
  flips.clear();
  manager.UpdateAlarmState(11, 1103, 1, false);
  EXPECT_EQ(flips.size(), 2u);
  // Leaves the alarm switched on, so the devices are removed while the bookkeeping still has an
  // active alarm for them.
  manager.UpdateAlarmState(11, 1103, 1, true);

  // The unit leaves with its children, which are then deleted.
  manager.RemoveDevice(11, 1101);
  manager.PurgeRemovedAgents();
  flips.clear();
  // Both directions are tried, since an agent that was remembered by mistake could react to either
  // one.
  manager.UpdateAlarmState(11, 1103, 1, false);
  manager.UpdateAlarmState(11, 1103, 1, true);
  EXPECT_TRUE(flips.empty());
}

}  // namespace
