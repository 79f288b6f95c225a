// The site of the fake management server rendered for the first generation
// and read by the first-generation protocol object: every data set a
// first-generation management client fetches carries the site, what it sets
// can be read back, and the two generations describe the same servers,
// units, cameras, parts, views, e-maps and panoramas.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/firstgen/CBorea1XRPCProtocol.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/FirstGenSite.h"

namespace mgmt = OrvoBoreaManagementService;
using namespace Borea1X;
using namespace FakeSite::Both;
using Strings = std::vector<std::string>;

namespace {

// Address text that marks the management server's own archiver in the first-generation tree. The
// side-by-side test tells the master from the recorders by this text alone, so an archiver with a
// different address is counted as a recorder.
constexpr const char *kMaster = "#####MasterManagementServer#####";

// An unset text reads as an empty string, so a comparison can report the difference instead of
// dereferencing nothing. Callers can't tell an unset text from an empty one.
std::string str(const BoreaText &t) { return t ? *t : std::string(); }

// Yields null for a null entity or another type tag, which the tests turn into a failed assertion.
// The cast itself is unchecked: T and the tag are given separately, so each call has to name a
// matching pair.
template <typename T>
const T *as(const BOREA_Entity *e, int type) {
  return e && e->entityType == type ? static_cast<const T *>(e) : nullptr;
}

// Sorts its own copy, for comparisons where the order is not part of what is promised. Duplicates
// stay, so a name sent twice still shows.
Strings sortedNames(Strings v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Gives each test its own site, server and protocol object, so nothing a test sets is seen by
// another. Members are destroyed in reverse order: proto goes before the server it talks to, and
// the server before the site.
class FirstGenerationSite : public ::testing::Test {
 protected:
  // The server is created with the same user name and password that connect() hands to the
  // protocol object; change both together.
  FirstGenerationSite() : site(FakeSite::bothGenerationsSite()), server("admin", "admin") {
    serveFirstGenSite(server, site);
    connect(proto, server);
  }
  // Static and given both ends, so a test can also point another protocol object at a recorder's
  // own server, as the event-action test does.
  static void connect(CBorea1XRPCProtocol &p, const FakeFirstGenServer &s) {
    p.setConnectTimeout(10);
    p.setRecvTimeout(10);
    p.setSendTimeout(10);
    p.setServerUrl(s.baseUrl().c_str());
    p.setUserName("admin");
    p.setPassword("admin");
  }

  FakeManagementServer::Site site;
  FakeFirstGenServer server;
  CBorea1XRPCProtocol proto;
  // Shared by the protocol calls of a test. A value stays until a later call writes it, so a check
  // belongs directly after the call it is about.
  int code = -1;
};

// Walks the tree by position: management server first, then Recorder North, then Recorder South.
// Pointers are checked with ASSERT before use, because the following lines dereference them.
TEST_F(FirstGenerationSite, DeviceTreeHoldsArchiversUnitsAndTheirParts) {
  const BOREA_DeviceTreeData *tree = proto.getBoreaDeviceTreeList(0, "0", &code);
  ASSERT_EQ(code, kBoreaOk);
  ASSERT_NE(tree, nullptr);
  // Three trees for a site of four servers: the metadata server has no counterpart in this
  // generation.
  ASSERT_EQ(tree->trees.size(), 3u);
  const auto *master = as<BOREA_Archiver>(tree->trees[0].get(), kEntityArchiver);
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(str(master->name), "Management");
  EXPECT_EQ(str(master->ipAddress), kMaster);
  EXPECT_EQ(str(master->macAddress), kManagementMac);
  EXPECT_EQ(str(master->ipAddressForLAN), "192.0.2.1");
  EXPECT_EQ(master->portForLAN, 80);
  EXPECT_EQ(master->timeZone.areaCode, 8);
  EXPECT_EQ(str(master->appVersion), "2.4.1");
  // Devices hang under the recording servers; the management server's archiver is present but has
  // no children.
  EXPECT_TRUE(master->childEntityList.empty());

  const auto *north = as<BOREA_Archiver>(tree->trees[1].get(), kEntityArchiver);
  ASSERT_NE(north, nullptr);
  EXPECT_EQ(str(north->name), "Recorder North");
  // Ids are pairs: centralId names the server and localId the item on it. Recorder North is 2, and
  // its units and parts repeat that 2.
  EXPECT_EQ(north->id.centralId, 2u);
  EXPECT_EQ(str(north->ipAddress), "192.0.2.11");
  ASSERT_EQ(north->childEntityList.size(), 2u);
  const auto *entrance = as<BOREA_Unit>(north->childEntityList[0].get(), kEntityUnit);
  ASSERT_NE(entrance, nullptr);
  EXPECT_EQ(entrance->id.localId, kEntranceUnit);
  EXPECT_EQ(entrance->id.centralId, 2u);
  EXPECT_EQ(str(entrance->userName), "admin");
  EXPECT_EQ(str(entrance->password), "entrance-pw");
  EXPECT_EQ(str(entrance->ipAddress), "192.0.2.101");
  EXPECT_EQ(str(entrance->macAddress), "0022446688aa");
  // Only cameras count as sensors. The child list below has four entries: two cameras, one input
  // and one relay.
  EXPECT_EQ(entrance->numberOfSensor, 2);
  ASSERT_EQ(entrance->childEntityList.size(), 4u);
  const auto *camera = as<BOREA_Sensor>(entrance->childEntityList[0].get(), kEntitySensor);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(str(camera->name), "Entrance");
  EXPECT_TRUE(camera->isRecording);
  ASSERT_EQ(camera->outputProfileList.size(), 2u);
  EXPECT_EQ(str(camera->outputProfileList[1].profileName), "sub");
  EXPECT_EQ(str(camera->outputProfileList[1].resolution), "640x360");
  // The cast brings the constant down to the 32 bits of the id's local half.
  const std::vector<BOREA_EntityId> door = {{2, static_cast<std::uint32_t>(kDoorInput)}};
  const std::vector<BOREA_EntityId> siren = {{2, static_cast<std::uint32_t>(kSirenOutput)}};
  EXPECT_EQ(camera->associateList.digitalInput, door);
  EXPECT_EQ(camera->associateList.outputRelay, siren);
  // This camera has no motor; the dome camera further down covers the opposite case.
  EXPECT_TRUE(camera->associateList.ptzMotor.empty());
  EXPECT_NE(as<BOREA_DigitalInput>(entrance->childEntityList[2].get(), kEntityDigitalInput), nullptr);
  EXPECT_NE(as<BOREA_OutputRelay>(entrance->childEntityList[3].get(), kEntityOutputRelay), nullptr);

  const auto *ptzUnit = as<BOREA_Unit>(north->childEntityList[1].get(), kEntityUnit);
  ASSERT_NE(ptzUnit, nullptr);
  ASSERT_EQ(ptzUnit->childEntityList.size(), 2u);
  const auto *dome = as<BOREA_Sensor>(ptzUnit->childEntityList[0].get(), kEntitySensor);
  ASSERT_NE(dome, nullptr);
  // The dome camera refers to its motor by id, while the motor itself stands beside the camera as
  // a child of the same unit. Both sides are checked, since either could be rendered without the
  // other.
  const std::vector<BOREA_EntityId> motorId = {{2, static_cast<std::uint32_t>(kDomeMotor)}};
  EXPECT_EQ(dome->associateList.ptzMotor, motorId);
  const auto *motor = as<BOREA_PTZMotor>(ptzUnit->childEntityList[1].get(), kEntityPTZMotor);
  ASSERT_NE(motor, nullptr);
  EXPECT_EQ(str(motor->name), "Dome motor");
  EXPECT_TRUE(motor->supportPan);
  EXPECT_TRUE(motor->supportPreset);
  // One flag that has to stay off among those that are on; a rendering that switched on all of
  // them would pass the other three checks.
  EXPECT_FALSE(motor->supportAutoPan);
  EXPECT_TRUE(motor->supportAreaZoom);

  const auto *south = as<BOREA_Archiver>(tree->trees[2].get(), kEntityArchiver);
  ASSERT_NE(south, nullptr);
  EXPECT_EQ(south->id.centralId, 3u);
  ASSERT_EQ(south->childEntityList.size(), 1u);
  const auto *yard = as<BOREA_Unit>(south->childEntityList[0].get(), kEntityUnit);
  ASSERT_NE(yard, nullptr);
  ASSERT_EQ(yard->childEntityList.size(), 2u);
  const auto *gate = as<BOREA_Sensor>(yard->childEntityList[1].get(), kEntitySensor);
  ASSERT_NE(gate, nullptr);
  // Together with the entrance camera, which is recording, this covers both values of the flag.
  EXPECT_FALSE(gate->isRecording);
}

// Tree type 0 is the public tree and 1 the private one. The walk goes down the nested folders and
// checks a different kind of cell at each stop: stream, panorama, e-map and input.
TEST_F(FirstGenerationSite, ViewTreesAndLayouts) {
  const BOREA_ViewFolder *pub = proto.getViewTree(0, &code);
  ASSERT_EQ(code, kBoreaOk);
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(str(pub->name), "Public Views");
  ASSERT_EQ(pub->viewList.size(), 1u);
  const BOREA_View &entrance = pub->viewList[0];
  // Views and carousels hold plain strings, while folder names are texts that may be unset and
  // therefore go through str().
  EXPECT_EQ(entrance.name, "Entrance");
  EXPECT_EQ(entrance.viewId, 1u);
  ASSERT_EQ(entrance.viewItemList.size(), 2u);
  // The type tag has to be asserted before the cast on the next line, which does no check of its
  // own.
  ASSERT_EQ(entrance.viewItemList[1]->viewItemType, kSingleStreamViewItem);
  const auto &lobby = static_cast<const BOREA_SingleStreamViewItem &>(*entrance.viewItemList[1]);
  EXPECT_EQ(lobby.src.sensorEntityId, (BOREA_EntityId{2, static_cast<std::uint32_t>(kLobbyCamera)}));
  EXPECT_EQ(lobby.col, 1);
  ASSERT_EQ(pub->viewCarouselList.size(), 1u);
  EXPECT_EQ(pub->viewCarouselList[0].name, "Tour");
  EXPECT_EQ(pub->viewCarouselList[0].displayDuration, 15);
  // Carousels refer to views by id and may reach outside their own folder: the only view in this
  // one has id 1, so 2 lies elsewhere.
  EXPECT_EQ(pub->viewCarouselList[0].referenceViewIDList, (std::vector<std::uint64_t>{1, 2}));
  ASSERT_EQ(pub->viewFolderList.size(), 1u);
  const BOREA_ViewFolder &ground = *pub->viewFolderList[0];
  EXPECT_EQ(str(ground.name), "Ground floor");
  EXPECT_TRUE(ground.expanded);
  ASSERT_EQ(ground.viewList.size(), 1u);
  // at() throws when the cell is absent, which fails the test instead of reading past the end.
  ASSERT_EQ(ground.viewList[0].viewItemList.at(1)->viewItemType, kPanoViewItem);
  // The panorama's reference has 0 in the server half, unlike the camera reference above, which
  // carries 2.
  EXPECT_EQ(static_cast<const BOREA_PanoViewItem &>(*ground.viewList[0].viewItemList[1]).panoramaId,
            (BOREA_EntityId{0, static_cast<std::uint32_t>(kPanorama)}));
  ASSERT_EQ(ground.viewFolderList.size(), 1u);
  const BOREA_ViewFolder &east = *ground.viewFolderList[0];
  ASSERT_EQ(east.viewList.size(), 1u);
  ASSERT_EQ(east.viewList[0].viewItemList.at(0)->viewItemType, kEMapViewItem);
  // The e-map id travels split: (1 << 32) + 7.
  EXPECT_EQ(static_cast<const BOREA_EMapViewItem &>(*east.viewList[0].viewItemList[0]).eMapIndicatorId,
            (BOREA_EntityId{1, 7}));

  // Nothing below reads pub or the references into it, so the test does not depend on the first
  // answer outliving this call.
  const BOREA_ViewFolder *priv = proto.getViewTree(1, &code);
  ASSERT_NE(priv, nullptr);
  EXPECT_EQ(str(priv->name), "Private Views");
  ASSERT_EQ(priv->viewFolderList.size(), 1u);
  ASSERT_EQ(priv->viewFolderList[0]->viewList.size(), 1u);
  const BOREA_View &desk = priv->viewFolderList[0]->viewList[0];
  ASSERT_EQ(desk.viewItemList.at(0)->viewItemType, kIOViewItem);
  EXPECT_EQ(static_cast<const BOREA_IOViewItem &>(*desk.viewItemList[0]).ioDeviceId,
            (BOREA_EntityId{2, static_cast<std::uint32_t>(kDoorInput)}));

  // Layouts arrive in the same folder type as views: each layout is a view whose items are its
  // empty cells.
  const BOREA_ViewFolder *layouts = proto.getLayoutList(&code);
  ASSERT_EQ(code, kBoreaOk);
  ASSERT_NE(layouts, nullptr);
  ASSERT_EQ(layouts->viewList.size(), 2u);
  EXPECT_EQ(layouts->viewList[0].name, "2x2");
  EXPECT_EQ(layouts->viewList[0].viewItemList.size(), 4u);
  ASSERT_EQ(layouts->viewList[1].viewItemList.size(), 9u);
  // Cells run row by row. In the layout of nine with three columns, index 5 gives row 5 / 3 = 1
  // and column 5 % 3 = 2.
  EXPECT_EQ(layouts->viewList[1].viewItemList[5]->row, 1);
  EXPECT_EQ(layouts->viewList[1].viewItemList[5]->col, 2);
}

// The role has one string of general bits, "010110111". The first generation asks for it in two
// parts: type 0 gets the first six characters, "010110", and type 1 the last three, "111".
TEST_F(FirstGenerationSite, PrivilegesSplitTheRolesGeneralBits) {
  struct Case {
    int type;
    const char *bits;
  };
  for (const Case &c : {Case{0, "010110"}, Case{1, "111"}}) {
    // Names the privilege type in a failure message, since both cases run through the same lines.
    SCOPED_TRACE(c.type);
    const BOREA_String *bits = proto.getUserPrivilege(c.type, &code);
    ASSERT_EQ(code, kBoreaOk);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->text, c.bits);
  }
}

TEST_F(FirstGenerationSite, EMapsPanoramasEventsAndStatus) {
  const BOREA_EMapTreeData *maps = proto.getEMapTreeList(&code);
  ASSERT_EQ(code, kBoreaOk);
  ASSERT_NE(maps, nullptr);
  ASSERT_EQ(maps->itemList.size(), 1u);
  const auto *plan = as<BOREA_EMapIndicator>(maps->itemList[0].get(), kEntityEMapIndicator);
  ASSERT_NE(plan, nullptr);
  // A nested map keeps the same upper half: this one is {1, 7} and the floor plan inside it {1,
  // 8}.
  EXPECT_EQ(plan->id, (BOREA_EntityId{1, 7}));
  EXPECT_EQ(str(plan->name), "Site plan");
  EXPECT_EQ(plan->imageId, 3);
  // Indicators and nested maps share one list, in the order camera, door, server, floor plan. The
  // tag of each entry decides which type it may be read as.
  ASSERT_EQ(plan->subIndicatorList.size(), 4u);
  const auto *camera = as<BOREA_SensorIndicator>(plan->subIndicatorList[0].get(), kEntitySensorIndicator);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->associateSensorId, (BOREA_EntityId{2, static_cast<std::uint32_t>(kEntranceCamera)}));
  EXPECT_EQ(camera->relativePosY, 20);
  const auto *io = as<BOREA_IOIndicator>(plan->subIndicatorList[1].get(), kEntityIOIndicator);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->associateIOId, (BOREA_EntityId{2, static_cast<std::uint32_t>(kDoorInput)}));
  const auto *server3 = as<BOREA_ServerIndicator>(plan->subIndicatorList[2].get(), kEntityServerIndicator);
  ASSERT_NE(server3, nullptr);
  // An indicator for a server points at the whole server, so only the server half of the id is
  // checked.
  EXPECT_EQ(server3->associateServerId.centralId, 3u);
  const auto *floor = as<BOREA_EMapIndicator>(plan->subIndicatorList[3].get(), kEntityEMapIndicator);
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->id, (BOREA_EntityId{1, 8}));
  EXPECT_EQ(floor->subIndicatorList.size(), 1u);

  // The site keeps no pictures: both id lists come back empty, not missing.
  EXPECT_EQ(proto.getEMapImageIDList(&code), nullptr);
  // The null pointer alone would not tell an empty list from a failed call; the success code makes
  // the difference.
  EXPECT_EQ(code, kBoreaOk);
  EXPECT_EQ(proto.getEMapIconImageIDList(&code), nullptr);
  EXPECT_EQ(code, kBoreaOk);

  const BOREA_Entity *unit = proto.getPanoramaList(&code);
  ASSERT_EQ(code, kBoreaOk);
  // Panoramas come wrapped in one unit entity and are its children, so the outer entity has to be
  // unpacked first.
  const auto *panoramas = as<BOREA_PanoramaUnit>(unit, kEntityPanoramaUnit);
  ASSERT_NE(panoramas, nullptr);
  ASSERT_EQ(panoramas->childEntityList.size(), 1u);
  const auto *yard = as<BOREA_Panorama>(panoramas->childEntityList[0].get(), kEntityPanorama);
  ASSERT_NE(yard, nullptr);
  EXPECT_EQ(yard->id.localId, kPanorama);
  EXPECT_EQ(str(yard->name), "Yard panorama");
  EXPECT_DOUBLE_EQ(yard->eyeRotateH, 1.5);
  ASSERT_EQ(yard->panoramaSourceList.size(), 2u);
  // The second source lies on server 3, so a panorama's camera reference has to carry its own
  // server half.
  EXPECT_EQ(yard->panoramaSourceList[1].sensorEntityId, (BOREA_EntityId{3, static_cast<std::uint32_t>(kGateCamera)}));
  EXPECT_EQ(yard->panoramaSourceList[1].profileId, 1);

  // Site event 3001 stands as 3100 in the first generation; 3400 twice is one.
  const BOREA_EventIdData *events = proto.getAllSupportedEventList(&code);
  ASSERT_EQ(code, kBoreaOk);
  ASSERT_NE(events, nullptr);
  // Both recorders' events are merged: two each make four, and dropping the repeated 3400 leaves
  // three. The order is part of the check, and 3400 keeps its first place.
  EXPECT_EQ(events->ids, (std::vector<int>{3400, 3100, 3600}));

  // The main address answers for the management server; the same call on a recorder's address
  // names that recorder, as the next test checks.
  const BOREA_ServerBasicStatus *status = proto.getPresentArchiverBasicStatus(&code);
  ASSERT_EQ(code, kBoreaOk);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(str(status->name), "Management");
}

// Each recording server answers its own pairs on its own address.
TEST_F(FirstGenerationSite, EventActionPairsPerRecorder) {
  // asked holds the action ids sent as a filter, and pairs what has to come back, in order.
  struct Case {
    const char *name;
    std::uint64_t server;
    std::vector<int> asked;
    std::vector<std::vector<std::uint64_t>> pairs;  // source, event, action
  };
  // The first two cases differ only in the filter. The entrance camera's event 3400 leads to
  // action 20002; asking for 20000 to 20003 returns it, asking for 20000 and 20001 returns
  // nothing. An event without actions is still reported, with 20000 in the action place.
  const Case cases[] = {
      {"an alarm", kRecorder1, {20000, 20001, 20002, 20003}, {{kEntranceCamera, 3400, 20002}}},
      {"an action not asked", kRecorder1, {20000, 20001}, {}},
      {"an event without actions", kRecorder2, {20000, 20001, 20002, 20003}, {{kYardCamera, 3600, 20000}}},
      {"the management server has none", kManagement, {20000, 20001, 20002, 20003}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and protocol object for each case, because a recorder answers on its own
    // address. The fixture's own pair plays no part here.
    FakeFirstGenServer recorder("admin", "admin");
    serveFirstGenRecorder(recorder, site, c.server);
    CBorea1XRPCProtocol p;
    connect(p, recorder);
    // The filter goes out as a count and a pointer, so both have to come from the same vector.
    const BOREA_EventActionPairSetting *pairs =
        p.getEventActionPairSetting(static_cast<unsigned int>(c.asked.size()), c.asked.data(), &code);
    ASSERT_EQ(code, kBoreaOk);
    std::vector<std::vector<std::uint64_t>> got;
    // A null list with a success code counts as no pairs, so the cases that expect nothing accept
    // a null as well as an empty list.
    if (pairs)
      for (const auto &item : pairs->items)
        got.push_back({item->sourceEntityId, static_cast<std::uint64_t>(item->eventId),
                       static_cast<std::uint64_t>(item->actionId)});
    EXPECT_EQ(got, c.pairs);
  }
  FakeFirstGenServer south("admin", "admin");
  serveFirstGenRecorder(south, site, kRecorder2);
  CBorea1XRPCProtocol p;
  connect(p, south);
  const BOREA_ServerBasicStatus *status = p.getPresentArchiverBasicStatus(&code);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(str(status->name), "Recorder South");
  // The recorder confirms its address with its own server id, written as decimal text.
  const BOREA_String *confirmed = p.AddressConfirm(&code);
  ASSERT_EQ(code, kBoreaOk);
  ASSERT_NE(confirmed, nullptr);
  EXPECT_EQ(confirmed->text, std::to_string(kRecorder2));
}

// What the first generation's client sends back is readable by name.
TEST_F(FirstGenerationSite, SetRequestsAreReadBackByName) {
  // Checked before anything is sent: the names read later must come from the set request, not from
  // the site the server was given.
  EXPECT_TRUE(FirstGenSite::lastViewNames(server).empty());
  const BOREA_ViewFolder *views = proto.getViewTree(0, &code);
  ASSERT_NE(views, nullptr);
  // Sends back the very tree that was just read, so the names that arrive can be compared with
  // known ones.
  ASSERT_TRUE(proto.setViewTree(0, views, &code));
  // Views are collected from all depths: Entrance from the root, Yard from Ground floor and Plan
  // from East wing. Folder and carousel names are not in the list.
  EXPECT_EQ(sortedNames(FirstGenSite::lastViewNames(server)), (Strings{"Entrance", "Plan", "Yard"}));

  const BOREA_EMapTreeData *maps = proto.getEMapTreeList(&code);
  ASSERT_NE(maps, nullptr);
  ASSERT_TRUE(proto.setEMapTreeList(maps, &code));
  // Maps and indicators are listed together: the site plan, its four entries and the one camera on
  // the floor plan make six.
  EXPECT_EQ(sortedNames(FirstGenSite::lastEMapNames(server)),
            sortedNames({"Site plan", "Entrance camera", "Door", "South", "Ground floor plan", "Yard camera"}));

  const BOREA_Entity *panoramas = proto.getPanoramaList(&code);
  ASSERT_NE(panoramas, nullptr);
  ASSERT_TRUE(proto.setPanoramaList(panoramas, &code));
  EXPECT_EQ(FirstGenSite::lastPanoramaNames(server), Strings{"Yard panorama"});

  // Counting the request elements shows that each set went out exactly once and was not repeated.
  const Strings elements = server.elements();
  for (const char *set : {"setViewTree", "setEMapTreeList", "setPanoramaList"})
    EXPECT_EQ(std::count(elements.begin(), elements.end(), set), 1) << set;
}

// Pins the ids computed from a kind and a MAC address. Kinds 1, 2 and 3 are the recording,
// metadata and management ids; the large numbers are fixed expectations, so a changed calculation
// shows here.
TEST(FirstGenSiteIds, ServerIdsFollowTheMacAddress) {
  struct Case {
    const char *name;
    int kind;
    const char *mac;
    std::uint64_t id;
  };
  // The same address gives different ids for kinds 1 and 3. An all-zero address, an empty one and
  // the unknown kind 4 give 0, which makes 0 the value for "no id".
  const Case cases[] = {
      {"recording", 1, "001122334455", 9681087293318809493ull},
      {"management", 3, "001122334455", 13581213394507451706ull},
      {"upper-case digits", 3, "001122334455", 13581213394507451706ull},
      {"zeros", 1, "000000000000", 0},
      {"no address", 3, "", 0},
      {"another kind", 4, "001122334455", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstGenSite::serverId(c.kind, c.mac), c.id);
  }
  // Hex letters count the same in either case.
  EXPECT_EQ(FirstGenSite::serverId(1, "0011223344AA"), FirstGenSite::serverId(1, "0011223344aa"));
  // The metadata id has no fixed number here; it only has to exist and differ from the other two
  // kinds for the same address.
  const std::uint64_t metadata = FirstGenSite::serverId(2, kManagementMac);
  EXPECT_NE(metadata, 0u);
  EXPECT_NE(metadata, FirstGenSite::serverId(1, kManagementMac));
  EXPECT_NE(metadata, FirstGenSite::serverId(3, kManagementMac));
  EXPECT_EQ(FirstGenSite::eventId(3400), 3400);
  // Some event numbers are translated: 3001 becomes 3100, which is why 3100 appears in the
  // supported-event list above. A number that isn't known, such as 12345, gives 0.
  EXPECT_EQ(FirstGenSite::eventId(3001), 3100);
  EXPECT_EQ(FirstGenSite::eventId(3202), 3204);
  EXPECT_EQ(FirstGenSite::eventId(12345), 0);
}

// ---------------------------------------------------------------------------
// Both generations side by side.

struct Unit {
  // Holds the second generation's 64-bit id or the first generation's local id, widened, so units
  // from both sides can be compared directly.
  std::uint64_t id;
  std::string name;
  Strings cameras, inputs, outputs, motors;
  // Lists are compared in order, so parts of one kind must stand in the same sequence on both
  // sides. How the kinds are mixed in the child list doesn't matter, as each has its own list
  // here.
  bool operator==(const Unit &o) const {
    return id == o.id && name == o.name && cameras == o.cameras && inputs == o.inputs && outputs == o.outputs &&
           motors == o.motors;
  }
};
// Found by GoogleTest when a comparison fails. Only id and name are printed, so look at the part
// lists when two printed units look alike.
void PrintTo(const Unit &u, std::ostream *os) { *os << u.id << " " << u.name; }

// Lists subfolders first, then the folder's own views, then its carousels, each with its folder
// path. The public tree gives "Ground floor/East wing/Plan", "Ground floor/Yard", "Entrance",
// "carousel Tour". The root's own name is left out.
Strings secondGenViews(const mgmt::ViewFolder &folder) {
  Strings names;
  for (const mgmt::ViewFolder *sub : folder.viewFolderList.item)
    for (const std::string &n : secondGenViews(*sub)) names.push_back(sub->name + "/" + n);
  for (const mgmt::View *v : folder.viewList.item) names.push_back(v->name);
  for (const mgmt::ViewCarousel *c : folder.viewCarouselList.item) names.push_back("carousel " + c->name);
  return names;
}

// Has to visit in the same order and build the same text as secondGenViews(), because the two
// results are compared element by element.
Strings firstGenViews(const BOREA_ViewFolder &folder) {
  Strings names;
  for (const auto &sub : folder.viewFolderList)
    for (const std::string &n : firstGenViews(*sub)) names.push_back(str(sub->name) + "/" + n);
  for (const BOREA_View &v : folder.viewList) names.push_back(v.name);
  for (const BOREA_ViewCarousel &c : folder.viewCarouselList) names.push_back("carousel " + c.name);
  return names;
}

// Adds the map's name before its entries, so nesting shows in the order. The class of an entry
// decides whether to descend or to add only its name.
void secondGenMaps(const mgmt::EMapIndicator &map, Strings *names) {
  names->push_back(map.name);
  for (const mgmt::Indicator *i : map.subIndicatorList.item) {
    if (const auto *sub = dynamic_cast<const mgmt::EMapIndicator *>(i))
      secondGenMaps(*sub, names);
    else
      names->push_back(i->name);
  }
}

// Called for maps and indicators alike: the name is added first, then anything that is not a map
// stops here. That test has to come before the cast. The resulting order equals that of
// secondGenMaps().
void firstGenMaps(const BOREA_Entity &map, Strings *names) {
  names->push_back(str(map.name));
  if (map.entityType != kEntityEMapIndicator) return;
  for (const auto &i : static_cast<const BOREA_EMapIndicator &>(map).subIndicatorList) firstGenMaps(*i, names);
}

TEST_F(FirstGenerationSite, BothGenerationsDescribeTheSameSite) {
  // A second server built from the same site as the fixture's, so any difference found below comes
  // from how the two generations present it.
  FakeManagementServer second(site);
  SoapContextWrapper context("admin", "admin", 10, 10, 10);

  // Servers: the management server and the recording servers by name; the
  // first generation has no metadata servers.
  mgmt::rp__getServerListResponse servers;
  ASSERT_EQ(
      context.Call(second.rpcUrl(), mgmt::soap_call_rp__getServerList, site.session, mgmt::ServerIDItemList(), servers),
      SOAP_OK);
  std::string management, managementMac;
  Strings recorders;
  std::vector<std::uint64_t> recorderIds;
  // Names, address and ids are copied out of the answer, because later calls go through the same
  // context. Servers of other kinds are passed over.
  for (const mgmt::ServerEntity *s : servers.serverList.item) {
    if (s->soap_type() == SOAP_TYPE_OrvoBoreaManagementService_ManageServer) {
      management = s->name;
      managementMac = s->interfaceList.item.at(0).mac;
    } else if (s->soap_type() == SOAP_TYPE_OrvoBoreaManagementService_RecordingServer) {
      recorders.push_back(s->name);
      recorderIds.push_back(s->id);
    }
  }
  const BOREA_DeviceTreeData *tree = proto.getBoreaDeviceTreeList(0, "0", &code);
  ASSERT_NE(tree, nullptr);
  std::string master, masterMac;
  Strings archivers;
  // These pointers lead into the tree proto returned. Their last use is in the unit loop, before
  // proto is asked for anything else.
  std::vector<const BOREA_Archiver *> recordingArchivers;
  for (const auto &t : tree->trees) {
    const auto *a = as<BOREA_Archiver>(t.get(), kEntityArchiver);
    ASSERT_NE(a, nullptr);
    if (str(a->ipAddress) == kMaster) {
      master = str(a->name);
      masterMac = str(a->macAddress);
    } else {
      archivers.push_back(str(a->name));
      recordingArchivers.push_back(a);
    }
  }
  EXPECT_EQ(master, management);
  // Compares order too, which the unit loop relies on when it pairs the two sides by index.
  EXPECT_EQ(archivers, recorders);
  // The management server's ids in the first generation, from its MAC address.
  EXPECT_EQ(masterMac, managementMac);
  EXPECT_EQ(FirstGenSite::serverId(3, masterMac), 13581213394507451706ull);
  EXPECT_EQ(FirstGenSite::serverId(1, masterMac), 9681087293318809493ull);

  // Units with their cameras and parts, per recording server; local ids are
  // the second generation's ids.
  ASSERT_EQ(recordingArchivers.size(), recorderIds.size());
  for (std::size_t s = 0; s < recorderIds.size(); ++s) {
    SCOPED_TRACE(recorders[s]);
    mgmt::rp__getDeviceListResponse devices;
    ASSERT_EQ(context.Call(second.rpcUrl(), mgmt::soap_call_rp__getDeviceList, site.session, recorderIds[s],
                           mgmt::BITS64_IDList(), devices),
              SOAP_OK);
    std::vector<Unit> secondUnits, firstUnits;
    for (const mgmt::Entity *e : devices.deviceList.item) {
      const auto *g = dynamic_cast<const mgmt::GroupIPEntity *>(e);
      ASSERT_NE(g, nullptr);
      Unit u{g->id, g->name, {}, {}, {}, {}};
      for (const mgmt::Entity *c : g->childList.item) {
        // Sorts the children into one list per kind by their class; a child of another class is
        // not counted.
        if (dynamic_cast<const mgmt::Camera *>(c)) u.cameras.push_back(c->name);
        if (dynamic_cast<const mgmt::DigitalInput *>(c)) u.inputs.push_back(c->name);
        if (dynamic_cast<const mgmt::OutputRelay *>(c)) u.outputs.push_back(c->name);
        if (dynamic_cast<const mgmt::PTZMotor *>(c)) u.motors.push_back(c->name);
      }
      secondUnits.push_back(u);
    }
    for (const auto &e : recordingArchivers[s]->childEntityList) {
      Unit u{e->id.localId, str(e->name), {}, {}, {}, {}};
      for (const auto &c : static_cast<const BOREA_Group &>(*e).childEntityList) {
        // Picks the list by the type tag; an unexpected kind gives null and ends the test at the
        // assertion below.
        Strings *into = c->entityType == kEntitySensor         ? &u.cameras
                        : c->entityType == kEntityDigitalInput ? &u.inputs
                        : c->entityType == kEntityOutputRelay  ? &u.outputs
                        : c->entityType == kEntityPTZMotor     ? &u.motors
                                                               : nullptr;
        ASSERT_NE(into, nullptr);
        into->push_back(str(c->name));
      }
      firstUnits.push_back(u);
    }
    // Two empty lists would be equal, so the comparison means something only when units were
    // found.
    EXPECT_FALSE(firstUnits.empty());
    EXPECT_EQ(firstUnits, secondUnits);
  }

  // Views, folders and carousels of both trees.
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    mgmt::rp__getViewTreeResponse views;
    ASSERT_EQ(context.Call(second.rpcUrl(), mgmt::soap_call_rp__getViewTree, site.session, type, views), SOAP_OK);
    ASSERT_NE(views.viewFolder, nullptr);
    const BOREA_ViewFolder *first = proto.getViewTree(type, &code);
    ASSERT_NE(first, nullptr);
    // Compared on its own, because the path helpers leave out the root's name.
    EXPECT_EQ(str(first->name), views.viewFolder->name);
    EXPECT_EQ(firstGenViews(*first), secondGenViews(*views.viewFolder));
    EXPECT_FALSE(firstGenViews(*first).empty());
  }

  // E-maps with their indicators, and panoramas.
  mgmt::rp__getEMapTreeListResponse maps;
  ASSERT_EQ(context.Call(second.rpcUrl(), mgmt::soap_call_rp__getEMapTreeList, site.session, maps), SOAP_OK);
  Strings secondMaps, firstMaps;
  for (const mgmt::EMapIndicator *m : maps.eMapTreeList->item) secondGenMaps(*m, &secondMaps);
  const BOREA_EMapTreeData *firstTree = proto.getEMapTreeList(&code);
  ASSERT_NE(firstTree, nullptr);
  for (const auto &m : firstTree->itemList) firstGenMaps(*m, &firstMaps);
  EXPECT_EQ(firstMaps, secondMaps);
  EXPECT_EQ(firstMaps.size(), 6u);

  mgmt::rp__getPanoramaListResponse panoramas;
  ASSERT_EQ(context.Call(second.rpcUrl(), mgmt::soap_call_rp__getPanoramaList, site.session, panoramas), SOAP_OK);
  const BOREA_Entity *unit = proto.getPanoramaList(&code);
  const auto *firstPanoramas = as<BOREA_PanoramaUnit>(unit, kEntityPanoramaUnit);
  ASSERT_NE(firstPanoramas, nullptr);
  // Asserted because the loop below uses one index for both lists.
  ASSERT_EQ(firstPanoramas->childEntityList.size(), panoramas.panoramaList->item.size());
  for (std::size_t i = 0; i < firstPanoramas->childEntityList.size(); ++i) {
    EXPECT_EQ(str(firstPanoramas->childEntityList[i]->name), panoramas.panoramaList->item[i]->name);
    EXPECT_EQ(firstPanoramas->childEntityList[i]->id.localId, panoramas.panoramaList->item[i]->id);
  }
}

}  // namespace
