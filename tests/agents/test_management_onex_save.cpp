// The first-generation management agent's saves and remaining operations
// against the fake first-generation server: what a save of views, E-Maps
// and panoramas puts on the wire (and that the same text, served back,
// reads into the same model), what it leaves out, its result, the basic
// status, the other servers of the site and the fixed answers.
#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "agents/BasicStatusChecks.h"
#include "agents/OneXManagementSite.h"
#include "agents/ServerAgentProbe.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "tests/devices/ManagerEntries.h"

namespace onex_save_test {

using OneXSite::kOk;
using Strings = std::vector<std::string>;

// Servers are known to the agent by 64-bit ids, but a request names them by a small central id.
// RegisterServer ties this id to kArchiverCentral, so cells of this server go out under 4.
constexpr uint64_t kArchiverServer = 0x7200000072ULL;
constexpr uint32_t kArchiverCentral = 4;
// No test registers this id, so a save has no central id to give it and writes 0.
constexpr uint64_t kUnknownServer = 0x7300000073ULL;
// Device ids above 32 bits: the server sees their low words.
constexpr uint64_t kCamera = 0x900000011ULL;
// The low word is 0x12, so requests carry 18; for kCamera it is 0x11, or 17.
constexpr uint64_t kInput = 0x900000012ULL;
// Panorama and indicator ids pack both halves of a wire id: the high word is the central id and
// the low word the local id. This one travels as 6 and 41, kIndicatorId as 3 and 7.
constexpr uint64_t kPanoramaId = (uint64_t(6) << 32) + 41;
constexpr uint64_t kIndicatorId = (uint64_t(3) << 32) + 7;

// The element `name` of a request with all it holds, to be served back as
// the answer of the matching fetch.
std::string Fragment(const std::string &body, const std::string &name) {
  // The tag is matched without its closing bracket, so an element with attributes is found too.
  const size_t start = body.find("<" + name);
  const std::string end = "</" + name + ">";
  // Searching from the back takes the last closing tag, so a nested element of the same name does
  // not cut the fragment short.
  const size_t stop = body.rfind(end);
  if (start == std::string::npos || stop == std::string::npos) return std::string();
  // The length runs past the closing tag: for "<a>x</a>" start is 0, stop 4 and the end tag 4
  // long, which gives all 8 characters.
  return body.substr(start, stop + end.size() - start);
}

// The view-item classes of a request that name one, in document order.
Strings ViewItemTypes(const std::string &body) {
  // Items of other kinds share the element name, so the type text is filtered as well. The
  // namespace prefix is dropped by cutting after the colon; a type without one is kept whole,
  // because npos + 1 wraps to 0.
  Strings types;
  for (const std::string &type : FakeFirstGenServer::attributeValues(body, "item", "xsi:type"))
    if (type.find("ViewItem") != std::string::npos) types.push_back(type.substr(type.find(':') + 1));
  return types;
}

// A view with one cell of every kind, in grid order, and a hidden cell.
CLayoutWrapper *EveryCellView() {
  // Cells are numbered from 0 in the order they are added: plain 0, stream 1, carousel 2, panorama
  // 3, E-Map 4, I/O 5, metadata 6, hidden 7. The read-back test relies on these numbers, so a cell
  // added or moved here must be followed there.
  auto *view = new CLayoutWrapper();
  view->SetIndex(2);
  // Wider than 32 bits on purpose: view ids must come back whole, unlike device ids, which lose
  // their high word.
  view->SetId(0x123456789ULL);
  // The two escaped bytes are one accented letter in UTF-8, so the round trip also covers text
  // outside ASCII.
  view->SetName(QString::fromUtf8("Hall \xc3\xa9"));
  view->SetSelected(true);
  int32_t cell = view->AddCell(kLayoutCellPlain, 0, 0, 1, 1);
  view->SetCellOrderNumber(cell, 4);
  cell = view->AddCell(kLayoutCellSingleStream, 0, 1, 1, 2);
  // After the stream index come server, device, profile 2 and the automatic output profile flag,
  // each of which is checked on the wire or after the read-back.
  view->SetCellStreamSource(cell, 0, kArchiverServer, kCamera, 2, true);
  view->SetCellDigitalPTZ(cell, SDigitalPTZ{0.5, 0.25, 2});
  view->SetCellFixedRatio(cell, true);
  FishEyeParameter fishEye;
  fishEye.viewType = 3;
  fishEye.cameraPosition = 1;
  // A value in a later element shows that the array is carried beyond its first entry.
  fishEye.positionPanView[2] = 1.5f;
  view->SetCellFishEyeParameter(cell, fishEye);
  // Column 3, because the stream cell before it starts at column 1 and spans two.
  view->AddCell(kLayoutCellCarousel, 0, 3, 1, 1);
  cell = view->AddCell(kLayoutCellPanorama, 1, 0, 1, 1);
  view->SetCellPanoramaId(cell, kPanoramaId);
  view->SetCellPanoramaRotation(cell, 0.75, -0.5);
  cell = view->AddCell(kLayoutCellEMap, 1, 1, 1, 1);
  view->SetCellEMapIndicatorId(cell, kIndicatorId);
  // The setter takes x, y and then zoom, while GetCellEMapZoom returns zoom first.
  view->SetCellEMapZoom(cell, 10, 20, 1.5);
  cell = view->AddCell(kLayoutCellIODevice, 1, 2, 1, 1);
  view->SetCellIODeviceId(cell, kArchiverServer, kInput);
  cell = view->AddCell(kLayoutCellMetadataNode, 1, 3, 1, 1);
  view->SetCellMetadataNodeId(cell, kArchiverServer, 5);
  // Zero spans are what make the cell invisible; it still goes out, marked isNotVisible.
  view->AddCell(kLayoutCellPlain, 0, 0, 0, 0);  // hidden
  return view;
}

// Builds a root holding one subfolder, with the view inside it, and one carousel beside that
// subfolder. Nesting the view shows that the save and the fetch both descend into folders.
CViewFolderWrapper *ViewTree() {
  auto *root = new CViewFolderWrapper();
  root->SetName("Private Views");
  auto *sub = new CViewFolderWrapper();
  sub->SetIndex(1);
  sub->SetName("Floor");
  sub->SetExpanded(true);
  sub->AddView(EveryCellView());
  root->AddFolder(sub);
  auto *carousel = new CViewCarouselInfo();
  carousel->SetIndex(3);
  carousel->SetName("Tour");
  carousel->SetDisplayDuration(25);
  carousel->SetId(0x55);
  // The first id is that of the view in the subfolder; 7 and 8 match no view in the tree, yet the
  // list is expected back unchanged.
  carousel->SetViewIdList({0x123456789ULL, 7, 8});
  root->AddCarousel(carousel);
  return root;
}

// ---------------------------------------------------------------------------
// Views

// The tree of every cell kind, saved as the private views of a site that
// knows the archiver of its cells.
class OneXSavedViewTree : public ::testing::Test {
 protected:
  // The save happens here, so each test starts with one request already received. The archiver has
  // to be registered first, or its cells would go out under central id 0.
  OneXSavedViewTree() : site(fake), tree(ViewTree()) {
    site.agent->RegisterServer(kArchiverServer, kArchiverCentral, 1);
    site.agent->SavePrivateViews(tree.get());
  }
  // Declared before the site, which is constructed from it and, as members are destroyed in
  // reverse order, is also gone before it.
  FakeFirstGenServer fake;
  OneXSite::Site site;
  std::unique_ptr<CViewFolderWrapper> tree;
};

// Checks the request that the fixture's constructor sent, then saves the same tree again as shared
// views.
TEST_F(OneXSavedViewTree, AViewGoesOutWithTheItemsItCanMake) {
  EXPECT_EQ(site.recorder->Saves(), Strings{"private ok 1000"});
  ASSERT_EQ(fake.elements(), Strings{"setViewTree"});
  const std::string body = fake.lastRequest().body;
  // Type 1 marks private views; the shared save at the end of this test sends 0.
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(body, "type"), Strings{"1"});
  // The carousel and metadata cells have no item of this generation: the
  // view holds the other six, with no empty entries in their place.
  EXPECT_EQ(ViewItemTypes(body), (Strings{"SingleStreamViewItem", "PanoViewItem", "EMapViewItem", "IOViewItem"}));
  // Six flags for six cells, while only four items name a view-item class: the two plain cells
  // have none. The last flag belongs to the hidden cell.
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(body, "isNotVisible"),
            (Strings{"false", "false", "false", "false", "false", "true"}));
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(body, "orderNumber")[0], "4");
  const auto stream = FakeFirstGenServer::flatFields(body, "src");
  EXPECT_EQ(stream.at("sensorEntityId.centralId"), std::to_string(kArchiverCentral));
  // 0x900000011 cut to its low 32 bits is 0x11, which is 17.
  EXPECT_EQ(stream.at("sensorEntityId.localId"), "17");
  EXPECT_EQ(stream.at("profileId"), "2");
  // No server lookup is involved here: the two halves of the id are written as they stand.
  const auto panorama = FakeFirstGenServer::flatFields(body, "panoramaId");
  EXPECT_EQ(panorama.at("centralId"), "6");
  EXPECT_EQ(panorama.at("localId"), "41");
  const auto indicator = FakeFirstGenServer::flatFields(body, "eMapIndicatorId");
  EXPECT_EQ(indicator.at("centralId"), "3");
  EXPECT_EQ(indicator.at("localId"), "7");
  const auto io = FakeFirstGenServer::flatFields(body, "ioDeviceId");
  EXPECT_EQ(io.at("centralId"), std::to_string(kArchiverCentral));
  EXPECT_EQ(io.at("localId"), "18");
  // The three view ids of the carousel travel in a single element.
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(body, "referenceViewIDList").size(), 1u);
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(body, "displayDuration"), Strings{"25"});

  // The save leaves the tree usable, so it can be sent a second time; only the type differs.
  site.agent->SaveSharedViews(tree.get());
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(fake.lastRequest().body, "type"), Strings{"0"});
  EXPECT_EQ(site.recorder->Saves(), (Strings{"private ok 1000", "shared ok 1000"}));
}

// What a save sent reads back, through the fetch, into the same views.
TEST_F(OneXSavedViewTree, ASavedViewTreeReadsBackTheSame) {
  const std::string folder = Fragment(fake.lastRequest().body, "viewFolder");
  ASSERT_FALSE(folder.empty());
  // The folder that was sent becomes the answer to the next fetch, so writer and reader are tested
  // against each other rather than against hand-written XML.
  fake.setResponse("getViewTree", folder);
  AgentTest::ConsoleCapture console;
  // Kind 8 fetches the views. The fixture's registration is still in place, which lets central id
  // 4 turn back into kArchiverServer.
  ASSERT_EQ(site.agent->GetRemoteInfo(8), kOk);
  // A line here would mean that the reader met an item it could not place.
  EXPECT_TRUE(console.Lines("Wrap unknown").empty());
  CViewFolderWrapper *back = site.agent->GetPrivateViewTree();
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetFolderCount(), 1);
  ASSERT_EQ(back->GetCarouselCount(), 1);
  const IViewCarouselInfo *carousel = back->GetCarousel(0);
  EXPECT_EQ(carousel->GetId(), 0x55u);
  EXPECT_EQ(carousel->GetDisplayDuration(), 25);
  QList<quint64> ids;
  carousel->GetViewIdList(ids);
  EXPECT_EQ(ids, (QList<quint64>{0x123456789ULL, 7, 8}));
  const IViewFolderWrapper *sub = back->GetFolder(0);
  EXPECT_EQ(sub->GetName(), QString("Floor"));
  EXPECT_TRUE(sub->IsExpanded());
  ASSERT_EQ(sub->GetViewCount(), 1);
  const ILayoutWrapper *view = sub->GetView(0);
  const ILayoutWrapper *sent = tree->GetFolder(0)->GetView(0);
  EXPECT_EQ(view->GetId(), sent->GetId());
  EXPECT_EQ(view->GetName(), sent->GetName());
  EXPECT_TRUE(view->IsSelected());
  const std::vector<int32_t> kinds = {kLayoutCellPlain, kLayoutCellSingleStream, kLayoutCellPanorama,
                                      kLayoutCellEMap,  kLayoutCellIODevice,     kLayoutCellPlain};
  // Maps each cell read back to its index in the tree that was sent. Indexes 2 (carousel) and 6
  // (metadata) are skipped, so cell 2 here is compared with cell 3 there.
  const std::vector<int32_t> sentCells = {0, 1, 3, 4, 5, 7};
  ASSERT_EQ(view->GetCellCount(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(view->Type(i), kinds[i]);
    int32_t a[4], b[4];
    view->GetCellPosition(i, a[0], a[1], a[2], a[3]);
    sent->GetCellPosition(sentCells[i], b[0], b[1], b[2], b[3]);
    EXPECT_EQ(std::vector<int32_t>(a, a + 4), std::vector<int32_t>(b, b + 4));
  }
  SStreamCellInfo stream;
  ASSERT_TRUE(view->GetCellSingleStream(1, 0, stream));
  EXPECT_EQ(stream.sourceServerId, kArchiverServer);
  // Only the low word was sent, so the device comes back as 0x11 and not as the full kCamera.
  EXPECT_EQ(stream.sourceDeviceId, kCamera & 0xffffffffULL);
  EXPECT_TRUE(stream.isAutoOutputProfile);
  EXPECT_TRUE(stream.fixedRatio);
  EXPECT_DOUBLE_EQ(stream.digitalPTZ.t, 0.25);
  EXPECT_EQ(stream.fishEye.viewType, 3u);
  EXPECT_FLOAT_EQ(stream.fishEye.positionPanView[2], 1.5f);
  uint64_t id = 0;
  ASSERT_TRUE(view->GetCellPanoramaId(2, id));
  // Both halves were sent, so this id returns complete.
  EXPECT_EQ(id, kPanoramaId);
  double h = 0, v = 0;
  view->GetCellPanoramaRotation(2, h, v);
  EXPECT_DOUBLE_EQ(v, -0.5);
  ASSERT_TRUE(view->GetCellEMapIndicatorId(3, id));
  EXPECT_EQ(id, kIndicatorId);
  double zoom = 0, x = 0, y = 0;
  view->GetCellEMapZoom(3, zoom, x, y);
  EXPECT_DOUBLE_EQ(zoom, 1.5);
  EXPECT_DOUBLE_EQ(y, 20);
  uint64_t server = 0, device = 0;
  ASSERT_TRUE(view->GetCellIODeviceId(4, server, device));
  EXPECT_EQ(server, kArchiverServer);
  EXPECT_EQ(device, kInput & 0xffffffffULL);
  // Starts as true so that a call that leaves it untouched fails the check below.
  bool visible = true;
  view->IsCellVisible(5, visible);
  EXPECT_FALSE(visible);
}

// A camera on a server the site does not know goes out under central id 0;
// the read-only lookup leaves the id maps as they were.
TEST(OneXManagementSave, AnUnknownServerGoesOutAsZeroAndIsNotRemembered) {
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  // A snapshot of the id maps, compared after the save to show that looking up a server added no
  // entry.
  const auto before = site.agent->ServerEntities();
  CViewFolderWrapper root;
  auto *view = new CLayoutWrapper();
  const int32_t cell = view->AddCell(kLayoutCellSingleStream, 0, 0, 1, 1);
  view->SetCellStreamSource(cell, 0, kUnknownServer, 9, 0, false);
  root.AddView(view);
  site.agent->SavePrivateViews(&root);
  const auto stream = FakeFirstGenServer::flatFields(fake.lastRequest().body, "src");
  // The local id still goes out, so the cell is kept although its server cannot be named.
  EXPECT_EQ(stream.at("sensorEntityId.centralId"), "0");
  EXPECT_EQ(stream.at("sensorEntityId.localId"), "9");
  EXPECT_EQ(site.agent->ServerEntities(), before);
}

TEST(OneXManagementSave, AFailedSaveReportsTheServersCode) {
  // One row for each kind of save, with the element that the fake server is to refuse and the line
  // the recorder should then hold.
  const struct {
    const char *element;
    std::string saved;
  } cases[] = {
      {"setViewTree", "private failed 1004"},
      {"setEMapTreeList", "emaps failed 1004"},
      {"setPanoramaList", "panoramas failed 1004"},
  };
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  AgentTest::ConsoleCapture console;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.element);
    fake.setErrorFault(c.element, 1004);
    // Recorder and console are emptied for each row, so the exact comparisons below see this save
    // alone.
    site.recorder->Clear();
    console.Clear();
    // Empty input is enough: the request is still sent, and the server's code decides the outcome.
    CViewFolderWrapper root;
    QList<CEMapWrapper *> maps;
    QList<CPanoramaWrapper *> panoramas;
    // Copied into a string so that the comparisons below test the text and not the pointers.
    const std::string element = c.element;
    if (element == "setViewTree") {
      site.agent->SavePrivateViews(&root);
    } else if (element == "setEMapTreeList") {
      EXPECT_FALSE(site.agent->SaveEMaps(maps));
    } else {
      EXPECT_FALSE(site.agent->SavePanoramas(panoramas));
    }
    EXPECT_EQ(site.recorder->Saves(), Strings{c.saved});
    EXPECT_EQ(console.Lines("RPC Failed"), Strings{"RPC Failed, retCode:1004"});
  }
  // A server that cannot be reached.
  site.recorder->Clear();
  // This comes last because it points the agent away from the fake server. With no server to
  // answer, the code 1027 comes from the client side.
  site.agent->SetServerInfo("127.0.0.1", 1, OneXSite::kManagementId, OneXSite::kManagementId);
  CViewFolderWrapper root;
  site.agent->SaveSharedViews(&root);
  EXPECT_EQ(site.recorder->Saves(), Strings{"shared failed 1027"});
}

// ---------------------------------------------------------------------------
// E-Maps and panoramas

SEMapIndicatorInfo Leaf(int32_t kind, uint64_t id, uint64_t server, uint64_t device) {
  // The values vary by kind so that mixed-up records show: the position is 10 plus the kind, which
  // is 12 for a camera, and only a camera gets a profile.
  SEMapIndicatorInfo leaf;
  leaf.kind = kind;
  leaf.id = id;
  leaf.name = "leaf " + std::to_string(kind);
  leaf.associateServerId = server;
  leaf.associateDeviceId = device;
  leaf.relativePosX = 10 + kind;
  leaf.profileId = kind == kEMapCameraIndicator ? 3 : 0;
  return leaf;
}

TEST(OneXManagementSave, EMapsGoOutWithTheIndicatorsTheyCanHold) {
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  site.agent->RegisterServer(kArchiverServer, kArchiverCentral, 1);
  // The management server needs a central id of its own, since it stands in for an E-Map id whose
  // high word is zero.
  site.agent->RegisterServer(OneXSite::kManagementId, 9, 3);
  SEMapIndicatorInfo map;
  map.kind = kEMapIndicator;
  // With no high word this id goes out as 9 and 21 and reads back as (9 << 32) + 21. The camera
  // leaf below has a high word of 1 and keeps it.
  map.id = 21;
  map.name = "Floor 1";
  map.info = "west";
  map.imageId = 5;
  map.subIconScale = 3;
  map.subIndicatorList = {Leaf(kEMapServerIndicator, 31, kArchiverServer, 0),
                          Leaf(kEMapCameraIndicator, (uint64_t(1) << 32) + 32, kArchiverServer, kCamera),
                          Leaf(kEMapIOIndicator, 33, kUnknownServer, kInput),
                          Leaf(kEMapMetadataNodeIndicator, 34, kArchiverServer, 5),
                          Leaf(kEMapMetadataSourceIndicator, 35, kArchiverServer, 6)};
  SEMapIndicatorInfo room;
  room.kind = kEMapIndicator;
  room.id = 22;
  room.name = "Room";
  // A map inside a map, added last so that it follows the leaves; it should come back as the
  // fourth entry once the two metadata leaves are gone.
  map.subIndicatorList.push_back(room);
  const auto before = site.agent->ServerEntities();
  CEMapWrapper floor(map);
  CEMapWrapper camera(Leaf(kEMapCameraIndicator, 40, kArchiverServer, kCamera));
  QList<CEMapWrapper *> list{&floor, &camera};
  EXPECT_TRUE(site.agent->SaveEMaps(list));
  EXPECT_EQ(site.recorder->Saves(), Strings{"emaps ok 1000"});
  const std::string body = fake.lastRequest().body;
  // One E-Map: the camera wrapper holds none; the metadata indicators have
  // no first-generation form and leave no gaps.
  Strings types;
  for (const std::string &type : FakeFirstGenServer::attributeValues(body, "item", "xsi:type"))
    types.push_back(type.substr(type.find(':') + 1));
  EXPECT_EQ(types, (Strings{"EMapIndicator", "ServerIndicator", "SensorIndicator", "IOIndicator", "EMapIndicator"}));
  const auto top = FakeFirstGenServer::flatFields(body, "item");
  EXPECT_EQ(top.at("id.centralId"), "9");  // the management server's own entity
  EXPECT_EQ(top.at("id.localId"), "21");
  EXPECT_EQ(site.agent->ServerEntities(), before);

  // Served back, the tree reads into the same records.
  fake.setResponse("getEMapTreeList", Fragment(body, "eMapTreeList"));
  // Kind 13 fetches the E-Maps.
  ASSERT_EQ(site.agent->GetRemoteInfo(13), kOk);
  ASSERT_EQ(site.agent->EMaps().size(), 1);
  const SEMapIndicatorInfo &back = site.agent->EMaps()[0];
  EXPECT_EQ(back.id, (uint64_t(9) << 32) + 21);
  EXPECT_EQ(back.name, "Floor 1");
  EXPECT_EQ(back.info, "west");
  EXPECT_EQ(back.subIconScale, 3);
  ASSERT_EQ(back.subIndicatorList.size(), 4u);
  EXPECT_EQ(back.subIndicatorList[0].kind, kEMapServerIndicator);
  EXPECT_EQ(back.subIndicatorList[0].associateServerId, kArchiverServer);
  const SEMapIndicatorInfo &cam = back.subIndicatorList[1];
  EXPECT_EQ(cam.kind, kEMapCameraIndicator);
  EXPECT_EQ(cam.id, (uint64_t(1) << 32) + 32);
  EXPECT_EQ(cam.associateServerId, kArchiverServer);
  // As in the views, only the low word of the device id survives.
  EXPECT_EQ(cam.associateDeviceId, kCamera & 0xffffffffULL);
  EXPECT_EQ(cam.profileId, 3);
  EXPECT_EQ(cam.relativePosX, 12);
  EXPECT_EQ(back.subIndicatorList[2].kind, kEMapIOIndicator);
  EXPECT_EQ(back.subIndicatorList[2].associateServerId, 0u);  // the unknown server
  EXPECT_EQ(back.subIndicatorList[3].kind, kEMapIndicator);
  EXPECT_EQ(back.subIndicatorList[3].name, "Room");
}

TEST(OneXManagementSave, PanoramasGoOutWithTheirSourcesAndReadBack) {
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  site.agent->RegisterServer(kArchiverServer, kArchiverCentral, 1);
  const auto before = site.agent->ServerEntities();
  CPanoramaWrapper yard;
  yard.SetId(41);
  yard.SetName("Yard");
  yard.SetInfo("wide");
  yard.SetEyeRotateH(1.5);
  SPanoramaSourceInfo known;
  known.sourceServerId = kArchiverServer;
  known.sourceDeviceId = kCamera;
  known.profileId = 2;
  known.isAutoOutputProfile = true;
  // The last elements of the 4x4 and 3x3 matrices are set, so a matrix cut short on either path is
  // noticed.
  known.transMatrix[15] = 4.5f;
  known.homoMatrix[8] = 1.5f;
  known.useParameter = true;
  known.rotateZ = 30;
  known.scale = 2.25;
  SPanoramaSourceInfo unknown;
  unknown.sourceServerId = kUnknownServer;
  unknown.sourceDeviceId = 9;
  yard.SetSourceList({&known, &unknown});
  CPanoramaWrapper gate;
  gate.SetId(42);
  gate.SetName("Gate");
  QList<CPanoramaWrapper *> list{&yard, &gate};
  EXPECT_TRUE(site.agent->SavePanoramas(list));
  EXPECT_EQ(site.recorder->Saves(), Strings{"panoramas ok 1000"});
  const std::string body = fake.lastRequest().body;
  // The unit, Yard, its two sources, Gate.
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(body, "centralId"),
            (Strings{"0", "0", std::to_string(kArchiverCentral), "0", "0"}));
  // Read in step with the central ids above: 4 and 17 are the known camera, 0 and 9 the one on the
  // unknown server.
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(body, "localId"), (Strings{"0", "41", "17", "9", "42"}));
  // The unknown server was read, never remembered as central id 0.
  EXPECT_EQ(site.agent->ServerEntities(), before);

  fake.setResponse("getPanoramaList", Fragment(body, "panoramaUnit"));
  // Kind 14 fetches the panoramas, which are then read through the manager rather than the agent.
  ASSERT_EQ(site.agent->GetRemoteInfo(14), kOk);
  const QList<IPanoramaWrapper *> back = site.manager.GetPanoramaList();
  ASSERT_EQ(back.size(), 2);
  EXPECT_EQ(back[0]->GetId(), 41u);
  EXPECT_EQ(back[0]->GetName(), QString("Yard"));
  EXPECT_EQ(back[0]->GetInfo(), QString("wide"));
  EXPECT_EQ(back[1]->GetName(), QString("Gate"));
  ASSERT_EQ(back[0]->GetSourceCount(), 2);
  uint64_t server = 0, device = 0;
  back[0]->GetSourceDeviceId(0, &server, &device);
  EXPECT_EQ(server, kArchiverServer);
  EXPECT_EQ(device, kCamera & 0xffffffffULL);
  float trans[16] = {}, homo[9] = {};
  back[0]->GetSourceTransMatrix(0, trans);
  back[0]->GetSourceHomoMatrix(0, homo);
  EXPECT_FLOAT_EQ(trans[15], 4.5f);
  EXPECT_FLOAT_EQ(homo[8], 1.5f);
  EXPECT_TRUE(back[0]->GetSourceUseParameter(0));
  EXPECT_EQ(back[0]->GetSourceRotateZ(0), 30);
  EXPECT_DOUBLE_EQ(back[0]->GetSourceScale(0), 2.25);
  back[0]->GetSourceDeviceId(1, &server, &device);
  // Central id 0 reads back as server 0, so the original server id is lost while device 9 is kept.
  EXPECT_EQ(server, 0u);
  EXPECT_EQ(device, 9u);
}

// ---------------------------------------------------------------------------
// The rest of the interface

TEST(OneXManagementSave, TheManagementServersBasicStatus) {
  FakeFirstGenServer fake;
  fake.setResponse("getPresentArchiverBasicStatus",
                   "<name>ignored</name><bitrateUnit>2</bitrateUnit><validBitMask>31</validBitMask>"
                   "<recordingMode>1</recordingMode><ulBitrate1>640</ulBitrate1><dlBitrate1>11</dlBitrate1>"
                   "<ulBitrate2>12</ulBitrate2><dlBitrate2>40</dlBitrate2><cpuTemperature>51.5</cpuTemperature>"
                   "<systemTemperature>30</systemTemperature><cpuFanSpeed>900</cpuFanSpeed>"
                   "<systemFanSpeed>800</systemFanSpeed><cpuLoading>0.25</cpuLoading>"
                   "<volumeCapacityList><item><index>1</index><capacity>500</capacity></item></volumeCapacityList>");
  OneXSite::Site site(fake);
  // The status carries the name set here; the one in the server's answer is passed over.
  site.agent->SetName("Head office");
  site.agent->GetPresentServerBasicStatus();
  // The second call gets a fault instead, so one test covers both outcomes in the order they are
  // recorded.
  fake.setErrorFault("getPresentArchiverBasicStatus", 1004);
  site.agent->GetPresentServerBasicStatus();
  const auto basic = site.recorder->Basic();
  ASSERT_EQ(basic.size(), 2u);
  EXPECT_EQ(basic[0].first, kOk);
  const stArchiveBasicStatus &status = basic[0].second;
  EXPECT_EQ(status.serverName, QByteArray("Head office"));
  EXPECT_EQ(status.serverId, OneXSite::kManagementId);
  EXPECT_EQ(status.serverAddress, QString("127.0.0.1"));
  EXPECT_EQ(status.validBitMask, 31u);
  EXPECT_EQ(status.ulBitrate1, 640u);
  EXPECT_EQ(status.cpuFanSpeed, 900);
  ASSERT_EQ(status.volumeCapacityList.size(), 1);
  EXPECT_EQ(status.volumeCapacityList[0].capacity, 500u);
  // A failed call still reports, with the server's code and an empty status, so nothing from the
  // earlier success carries over.
  EXPECT_EQ(basic[1].first, 1004);
  ExpectEmptyBasicStatus(basic[1].second);
}

TEST(OneXManagementSave, EveryOtherServerHasItsAddressConfirmedAgain) {
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  using ManagerEntries::Face;
  using ManagerEntries::Server;
  const int port = fake.port();
  // Address and port together decide whether an entry is this server. Entry 11 differs in port and
  // 13 in address, so both are listed; 12 matches in both and is left out.
  site.manager.UpdateServerList({Server(kEntryRecordingServer, 11, "same host, other port", {Face("127.0.0.1", 81)}),
                                 Server(kEntryRecordingServer, 12, "here", {Face("127.0.0.1", port)}),
                                 Server(kEntryRecordingServer, 13, "elsewhere", {Face("127.0.0.13", port)})});
  // The 5 already in the list shows that results are appended and the list is not cleared first.
  QList<qulonglong> out{5};
  EXPECT_TRUE(site.agent->GetDisconnectedServerList(out));
  // Appended in the device manager's order of its agents.
  ASSERT_EQ(out.size(), 3);
  EXPECT_EQ(out[0], 5u);
  // The manager's order is not fixed, so only the appended part is sorted before comparing.
  std::sort(out.begin() + 1, out.end());
  EXPECT_EQ(out, (QList<qulonglong>{5, 11, 13}));
  // The list is made from what the manager knows, without asking the server.
  EXPECT_TRUE(fake.requests().empty());
}

TEST(OneXManagementSave, FixedAnswersNeedNoServer) {
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  AgentTest::ConsoleCapture console;
  EXPECT_FALSE(site.agent->CanConvertXml());
  EXPECT_EQ(site.agent->ConvertXmlToLayoutWrapper("<View/>"), nullptr);
  EXPECT_EQ(site.agent->ConvertXmlToViewCarouselInfo("<ViewCarousel/>"), nullptr);
  CLayoutWrapper layout;
  CViewCarouselInfo carousel;
  // Holds text beforehand to show that the refused conversions leave their output argument alone.
  std::string text = "kept";
  site.agent->ConvertLayoutWrapperToXml(&layout, 0, text);
  EXPECT_EQ(text, "kept");
  site.agent->ConvertViewCarouselInfoToXml(&carousel, text);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(
      console.Lines("Can't convert"),
      (Strings{"Can't convert 1.x xml string to LayoutWrapper.", "Can't convert 1.x xml string to ViewCarouselInfo.",
               "Can't convert LayoutWrapper to 1.x xml string.", "Can't convert ViewCarouselInfo to 1.x xml string."}));
  EXPECT_EQ(site.agent->GetSupportedTypeList(), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_TRUE(site.agent->IsSettingChanged());
  // Has nothing to load in this generation: no notification is recorded and no request is sent.
  site.agent->LoadLocalData();
  EXPECT_TRUE(site.recorder->Got().empty());
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace onex_save_test
