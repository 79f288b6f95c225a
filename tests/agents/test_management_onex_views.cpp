// The first-generation management agent's conversions of protocol objects
// into the site model, made in memory: views with items it has no cell for,
// carousels, absent folders, E-Map indicators of every type, panoramas, and
// trees nested deeper than any walk goes (both ways); and the event-action
// pairs of every server of the site, fetched in turn until one fails.
#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "agents/OneXManagementSite.h"
#include "agents/ServerAgentProbe.h"
#include "engine/soap/firstgen/Borea1XResults.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "tests/devices/ManagerEntries.h"

namespace onex_views_test {

using namespace Borea1X;
using OneXSite::kOk;
using Strings = std::vector<std::string>;

// Chains in the two depth tests are 70 levels long, six more than the 64 that a walk is expected
// to follow. The second value must match the limit the agent really uses, or the exact depth
// checks fail.
constexpr int kTooDeep = 70;
constexpr int kDepthLimit = 64;

// The type number is set apart from the C++ class, so a test can pair a plain BOREA_ViewItem with
// a number such as 9 that has no cell. The item covers one row and one column unless the caller
// changes the spans.
template <typename Item>
std::unique_ptr<BOREA_ViewItem> NewItem(int type, int row, int col) {
  std::unique_ptr<Item> item(new Item());
  item->viewItemType = type;
  item->row = row;
  item->col = col;
  item->rowSpan = 1;
  item->colSpan = 1;
  // The view's list holds base pointers, hence the conversion. For a derived Item, deleting it
  // through that pointer depends on the base class having a virtual destructor.
  return std::unique_ptr<BOREA_ViewItem>(std::move(item));
}

class OneXViewConversions : public ::testing::Test {
 protected:
  // The site is built from the fake, so the fake must stay declared before it: members are
  // constructed in the order of declaration, whatever the initializer says.
  OneXViewConversions() : site(fake) {}
  FakeFirstGenServer fake;
  OneXSite::Site site;
  AgentTest::ConsoleCapture console;
};

TEST_F(OneXViewConversions, ItemsWithoutACellAreLoggedAndLeftOut) {
  BOREA_View view;
  view.index = 4;
  // The id needs more than 32 bits; cut to 32 it would come back as 0x34567890 and fail the check
  // below.
  view.viewId = 0x1234567890ULL;
  view.name = "Hall";
  view.selected = true;
  view.viewItemList.push_back(NewItem<BOREA_SingleStreamViewItem>(kSingleStreamViewItem, 0, 0));
  view.viewItemList.push_back(NewItem<BOREA_CarouselViewItem>(kCarouselViewItem, 0, 1));
  // A null entry is passed over silently: it gives neither a cell nor one of the log lines
  // expected below.
  view.viewItemList.push_back(nullptr);
  view.viewItemList.push_back(NewItem<BOREA_SingleStreamViewItem>(kSingleStreamViewItem, 1, 0));
  view.viewItemList.push_back(NewItem<BOREA_ViewItem>(9, 1, 1));
  view.viewItemList.push_back(NewItem<BOREA_ViewItem>(-1, 1, 2));
  std::unique_ptr<CLayoutWrapper> layout(site.agent->ConvertView(view));
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetIndex(), 4);
  EXPECT_EQ(layout->GetId(), 0x1234567890ULL);
  EXPECT_TRUE(layout->IsSelected());
  // Six entries go in, three are logged and one is null, which leaves two cells. Cell numbers
  // close up over the gaps, so the stream pushed fourth becomes cell 1.
  ASSERT_EQ(layout->GetCellCount(), 2);
  EXPECT_EQ(layout->Type(0), kLayoutCellSingleStream);
  EXPECT_EQ(layout->Type(1), kLayoutCellSingleStream);
  EXPECT_EQ(console.Lines("Wrap unknown"),
            (Strings{"Wrap unknown type view item. type is 2", "Wrap unknown type view item. type is 9",
                     "Wrap unknown type view item. type is -1"}));
}

// Visibility comes from the position alone; the stream's view parameters
// start at the first quad cell.
TEST_F(OneXViewConversions, CellsTakeTheirPartsFromTheItems) {
  BOREA_View view;
  auto stream = std::make_unique<BOREA_SingleStreamViewItem>();
  stream->viewItemType = kSingleStreamViewItem;
  // The flag says hidden, yet cell 0 is expected to be visible, because the item has a row and
  // spans of 1. This pins down that the flag is ignored.
  stream->isNotVisible = true;
  stream->row = 2;
  stream->rowSpan = 1;
  stream->colSpan = 1;
  stream->orderNumber = 6;
  // No server is registered for 77, so the server id comes out as 0 while the device part is kept.
  // Its top bit is set, so widening it through a signed 32-bit number would change the value.
  stream->src.sensorEntityId = BOREA_EntityId{77, 0xfffffff0u};
  stream->viewType = 5;
  stream->positionZoomView[3] = 2.5f;
  view.viewItemList.push_back(std::move(stream));
  auto hidden = NewItem<BOREA_ViewItem>(kViewItem, 0, 0);
  // NewItem gave both spans the value 1. Setting them to 0 leaves the item no area, which makes
  // cell 1 invisible, though it still counts as a cell.
  hidden->rowSpan = 0;
  hidden->colSpan = 0;
  view.viewItemList.push_back(std::move(hidden));
  std::unique_ptr<CLayoutWrapper> layout(site.agent->ConvertView(view));
  ASSERT_EQ(layout->GetCellCount(), 2);
  // The variable starts out false and is true before the second call, so each call has to write
  // its answer for the checks to pass.
  bool visible = false;
  layout->IsCellVisible(0, visible);
  EXPECT_TRUE(visible);
  layout->IsCellVisible(1, visible);
  EXPECT_FALSE(visible);
  int32_t order = 0;
  layout->GetCellOrderNumber(0, order);
  EXPECT_EQ(order, 6);
  SStreamCellInfo info;
  ASSERT_TRUE(layout->GetCellSingleStream(0, 0, info));
  EXPECT_EQ(info.sourceServerId, 0u);  // an archiver the site does not know
  EXPECT_EQ(info.sourceDeviceId, 0xfffffff0u);
  EXPECT_EQ(info.fishEye.viewType, 5u);
  EXPECT_EQ(info.fishEye.currentQuadCellIndex, 1u);
  EXPECT_FLOAT_EQ(info.fishEye.positionZoomView[3], 2.5f);
}

TEST_F(OneXViewConversions, CarouselsAndAbsentFolders) {
  // No id is set on this carousel, so the conversion has to make one: it is not zero, and it
  // differs between two conversions of the same object.
  BOREA_ViewCarousel fresh;
  fresh.name = "Tour";
  fresh.displayDuration = 30;
  // The 9 appears twice and the list is not sorted; both the repeat and the order must survive the
  // conversion.
  fresh.referenceViewIDList = {9, 3, 9};
  std::unique_ptr<CViewCarouselInfo> first(site.agent->ConvertViewCarousel(fresh));
  std::unique_ptr<CViewCarouselInfo> second(site.agent->ConvertViewCarousel(fresh));
  EXPECT_NE(first->GetId(), 0u);
  EXPECT_NE(first->GetId(), second->GetId());
  EXPECT_EQ(first->GetDisplayDuration(), 30);
  QList<quint64> ids;
  first->GetViewIdList(ids);
  EXPECT_EQ(ids, (QList<quint64>{9, 3, 9}));
  // An id that is already set is kept. This one needs more than 32 bits, so a cut to 32 would show
  // up as 5.
  fresh.viewCarouselId = 0x5000000005ULL;
  std::unique_ptr<CViewCarouselInfo> kept(site.agent->ConvertViewCarousel(fresh));
  EXPECT_EQ(kept->GetId(), 0x5000000005ULL);

  // A missing folder converts to an empty, unnamed folder rather than a null pointer, so the
  // result can be used without a null check.
  std::unique_ptr<CViewFolderWrapper> empty(site.agent->ConvertViewFolder(nullptr));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetFolderCount() + empty->GetViewCount() + empty->GetCarouselCount(), 0);
  EXPECT_TRUE(empty->GetName().isEmpty());
}

TEST_F(OneXViewConversions, IndicatorsByType) {
  // Entity ids whose first part is 2 now resolve to this server. The first part 9 used below stays
  // unregistered, and its server id comes out as 0.
  site.agent->RegisterServer(0x8800000088ULL, 2, 1);
  const auto common = [](BOREA_Indicator &in, int type) {
    in.entityType = type;
    // Both parts are packed into one 64-bit id with the first in the upper half: 3 * 4294967296 +
    // 7 = 12884901895, the id expected in the table.
    in.id = BOREA_EntityId{3, 7};
    in.name = std::string("name");
    in.relativePosX = 11;
    in.flip = true;
    in.iconImageId = 4;
  };
  BOREA_POSIndicator pos;
  common(pos, kEntityPOSIndicator);
  // Although 2 is a registered server, the table expects neither server nor device here: the
  // association of this type is not carried over.
  pos.associatePOSId = BOREA_EntityId{2, 5};
  BOREA_SensorIndicator lost;
  common(lost, kEntitySensorIndicator);
  lost.associateSensorId = BOREA_EntityId{9, 15};
  lost.fovSweepAngle = 90;
  BOREA_ServerIndicator server;
  common(server, kEntityServerIndicator);
  // For a server indicator the first part alone matters. The 99 is dropped, and the device id
  // stays 0.
  server.associateServerId = BOREA_EntityId{2, 99};
  BOREA_IOIndicator io;
  common(io, kEntityIOIndicator);
  io.associateIOId = BOREA_EntityId{2, 16};
  BOREA_Indicator other;
  common(other, kEntityArchiver);

  const struct {
    const char *name;
    const BOREA_Indicator *in;
    int32_t kind;
    uint64_t id, server, device;
  } cases[] = {
      {"POS: the common fields, no association", &pos, kEMapServerIndicator, 12884901895ULL, 0, 0},
      {"camera of an unknown archiver", &lost, kEMapCameraIndicator, 12884901895ULL, 0, 15},
      {"server", &server, kEMapServerIndicator, 12884901895ULL, 0x8800000088ULL, 0},
      {"I/O point", &io, kEMapIOIndicator, 12884901895ULL, 0x8800000088ULL, 16},
      {"no indicator type: untouched", &other, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SEMapIndicatorInfo out;
    site.agent->ConvertEMapIndicator(*c.in, out);
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.id, c.id);
    EXPECT_EQ(out.associateServerId, c.server);
    EXPECT_EQ(out.associateDeviceId, c.device);
    // An expected id of 0 marks the row whose input is no indicator type. For it the common fields
    // must keep their defaults, although the input had them filled in.
    const bool converted = c.id != 0;
    EXPECT_EQ(out.name, converted ? "name" : "");
    EXPECT_EQ(out.relativePosX, converted ? 11 : 0);
    EXPECT_EQ(out.flip, converted);
  }
}

TEST_F(OneXViewConversions, PanoramasTakeTheirPlaceAndSources) {
  BOREA_Panorama panorama;
  panorama.entityType = kEntityPanorama;
  // Here just the second part becomes the id, so 61 is expected below; an indicator id, in
  // contrast, packs both parts.
  panorama.id = BOREA_EntityId{5, 61};
  panorama.name = std::string("Yard");
  panorama.eyeRotateV = -0.25;
  BOREA_PanoramaSource source;
  source.sensorEntityId = BOREA_EntityId{2, 11};
  source.transMatrix[0] = 1.5f;
  source.homoMatrix[4] = 2.5f;
  source.yDisplayRot = 0.5;
  panorama.panoramaSourceList = {source, source};
  // Registration has to come before the conversion, which looks up the server for the first part
  // of each source id.
  site.agent->RegisterServer(0x8800000088ULL, 2, 1);
  std::unique_ptr<CPanoramaWrapper> out(site.agent->ConvertPanorama(panorama, 3));
  EXPECT_EQ(out->GetId(), 61u);
  EXPECT_EQ(out->GetUiOrder(), 3);
  EXPECT_TRUE(out->IsEnabled());
  EXPECT_TRUE(out->GetInfo().isEmpty());
  EXPECT_DOUBLE_EQ(out->GetEyeRotateV(), -0.25);
  ASSERT_EQ(out->GetSourceCount(), 2);
  uint64_t server = 0, device = 0;
  // Both sources are equal, so reading index 1 shows that the entries after the first are filled
  // in too.
  out->GetSourceDeviceId(1, &server, &device);
  EXPECT_EQ(server, 0x8800000088ULL);
  EXPECT_EQ(device, 11u);
  float trans[16] = {}, homo[9] = {};
  out->GetSourceTransMatrix(1, trans);
  out->GetSourceHomoMatrix(1, homo);
  EXPECT_FLOAT_EQ(trans[0], 1.5f);
  EXPECT_FLOAT_EQ(homo[4], 2.5f);
  EXPECT_DOUBLE_EQ(out->GetSourceYDisplayRot(1), 0.5);
}

// ---------------------------------------------------------------------------
// Trees deeper than the walks go

int FolderDepth(const IViewFolderWrapper *folder) {
  // The walk follows the first subfolder at each level, which is enough for the single chains
  // built here. It counts the starting folder, gives 0 for null, and ends when GetFolder(0)
  // returns null.
  int depth = 0;
  for (; folder; folder = folder->GetFolder(0)) ++depth;
  return depth;
}

int IndicatorDepth(const SEMapIndicatorInfo &record) {
  // The record itself counts as level 1. The list is tested for being empty before its first entry
  // is taken.
  int depth = 1;
  for (const SEMapIndicatorInfo *at = &record; !at->subIndicatorList.empty(); at = &at->subIndicatorList[0]) ++depth;
  return depth;
}

TEST_F(OneXViewConversions, DeepServerTreesStopAtTheLimit) {
  BOREA_ViewFolder root;
  BOREA_ViewFolder *at = &root;
  // The loop starts at 1 because the root is already the first level; 69 additions make 70 levels.
  for (int i = 1; i < kTooDeep; ++i) {
    at->viewFolderList.push_back(std::make_unique<BOREA_ViewFolder>());
    at = at->viewFolderList.back().get();
  }
  std::unique_ptr<CViewFolderWrapper> folders(site.agent->ConvertViewFolder(&root));
  EXPECT_EQ(FolderDepth(folders.get()), kDepthLimit);
  EXPECT_EQ(console.Lines("view folder tree deeper").size(), 1u);

  BOREA_EMapIndicator top;
  top.entityType = kEntityEMapIndicator;
  BOREA_EMapIndicator *map = &top;
  for (int i = 1; i < kTooDeep; ++i) {
    auto sub = std::make_unique<BOREA_EMapIndicator>();
    sub->entityType = kEntityEMapIndicator;
    // The raw pointer has to be taken before the move, which leaves sub null. It stays valid
    // because the moved pointer still owns the same object.
    BOREA_EMapIndicator *next = sub.get();
    map->subIndicatorList.push_back(std::move(sub));
    map = next;
  }
  SEMapIndicatorInfo record;
  site.agent->ConvertEMapIndicator(top, record);
  EXPECT_EQ(IndicatorDepth(record), kDepthLimit);
  EXPECT_EQ(console.Lines("E-Map tree deeper").size(), 1u);
}

TEST_F(OneXViewConversions, DeepModelTreesGoOutToTheLimit) {
  CViewFolderWrapper root;
  CViewFolderWrapper *at = &root;
  for (int i = 1; i < kTooDeep; ++i) {
    auto *sub = new CViewFolderWrapper();
    // The root has no name and is level 1, so the folder named i sits at level i + 1. With 64
    // levels sent, the last name to go out is 63.
    sub->SetName(QString::number(i));
    at->AddFolder(sub);
    at = sub;
  }
  site.agent->SavePrivateViews(&root);
  // A tree that is too deep does not stop the save: what lies within the limit is still sent, and
  // the cut is logged once.
  EXPECT_EQ(site.recorder->Saves().size(), 1u);
  EXPECT_EQ(console.Lines("view folder tree deeper").size(), 1u);
  const Strings names = FakeFirstGenServer::fieldTexts(fake.lastRequest().body, "name");
  // This is an upper bound, since the check leaves open whether the unnamed root writes a name
  // field. The next line makes sure that the first folder past the limit is absent.
  EXPECT_LE(names.size(), static_cast<size_t>(kDepthLimit));
  EXPECT_EQ(std::count(names.begin(), names.end(), std::to_string(kDepthLimit)), 0);

  SEMapIndicatorInfo map;
  map.kind = kEMapIndicator;
  SEMapIndicatorInfo *record = &map;
  for (int i = 1; i < kTooDeep; ++i) {
    SEMapIndicatorInfo sub;
    sub.kind = kEMapIndicator;
    sub.name = std::to_string(i);
    record->subIndicatorList.push_back(sub);
    // push_back stored a copy of sub, so the chain must go on from the stored record; adding to
    // sub would change an object that is about to vanish.
    record = &record->subIndicatorList.back();
  }
  CEMapWrapper wrapper(map);
  QList<CEMapWrapper *> list{&wrapper};
  site.agent->SaveEMaps(list);
  EXPECT_EQ(console.Lines("E-Map tree deeper").size(), 1u);
  const Strings mapNames = FakeFirstGenServer::fieldTexts(fake.lastRequest().body, "name");
  EXPECT_EQ(std::count(mapNames.begin(), mapNames.end(), std::to_string(kDepthLimit)), 0);
  // Together with the line above, this fixes the limit from both sides: 63 sits at level 64 and is
  // sent once, 64 sits at level 65 and is not.
  EXPECT_EQ(std::count(mapNames.begin(), mapNames.end(), std::to_string(kDepthLimit - 1)), 1);
}

// ---------------------------------------------------------------------------
// Event-action pairs of every server

TEST(OneXManagementPairs, EveryConnectedServerInTurnUntilOneFails) {
  FakeFirstGenServer fake;
  fake.setResponse("getEventActionPairSetting",
                   "<eventActionPairSettingList><item><sourceEntityId>11</sourceEntityId><eventId>3400</eventId>"
                   "<actionId>20002</actionId></item></eventActionPairSettingList>");
  OneXSite::Site site(fake);
  using ManagerEntries::Face;
  using ManagerEntries::Server;
  const int port = fake.port();
  // All three servers point at the one fake, so its request list shows how many of them were
  // asked. The third is never set to connected.
  site.manager.UpdateServerList({Server(kEntryRecordingServer, 21, "one", {Face("127.0.0.1", port)}),
                                 Server(kEntryRecordingServer, 22, "two", {Face("127.0.0.1", port)}),
                                 Server(kEntryRecordingServer, 23, "down", {Face("127.0.0.1", port)})});
  for (uint64_t id : {21, 22})
    site.manager.FindServerAgentById(id)->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
  // The count covers every request since the fake started; clearing the recorder does not reset
  // it.
  const auto pairRequests = [&fake] {
    const Strings elements = fake.elements();
    return std::count(elements.begin(), elements.end(), std::string("getEventActionPairSetting"));
  };
  site.recorder->Clear();
  EXPECT_EQ(site.agent->GetRemoteInfo(18), kOk);
  // The disconnected server and the management server itself are passed over.
  EXPECT_EQ(pairRequests(), 2);
  EXPECT_EQ(site.recorder->Got(), (std::vector<int>{17, 17}));

  fake.setErrorFault("getEventActionPairSetting", 1004);
  site.recorder->Clear();
  EXPECT_EQ(site.agent->GetRemoteInfo(18), 1004);
  // The total rises from 2 to 3, so the first failure ended the round and the second connected
  // server was not asked. The caller gets the failing code, 1004, and nothing is announced.
  EXPECT_EQ(pairRequests(), 3);
  EXPECT_TRUE(site.recorder->Got().empty());
}

}  // namespace onex_views_test
