// The conversions between the management schema's views, carousels, folder
// trees, server-defined layouts, E-Maps and panoramas and the site model.
// Round trips compare the schema objects through their XML text, so every
// field of the binding is checked, not only the ones a test names.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/agents/ManagementConversions.h"
#include "engine/devices/support/ViewTree.h"
#include "engine/soap/management/support/SoapObjectXml.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"

namespace mgmt = OrvoBoreaManagementService;
using namespace ManagementConversions;

namespace management_conversions_test {

// A view holds its items through raw pointers, so the test objects are released through the
// module's own function, which goes through the items as well. A plain delete would leave them
// behind.
struct ViewDeleter {
  void operator()(mgmt::View* view) const { ReleaseView(view); }
};
using ViewPtr = std::unique_ptr<mgmt::View, ViewDeleter>;

// Releases the whole tree from its root. Folders, views and carousels hung under a root must
// therefore be made with new and belong to that root alone.
struct FolderDeleter {
  void operator()(mgmt::ViewFolder* folder) const { ReleaseViewFolderTree(folder); }
};
using FolderPtr = std::unique_ptr<mgmt::ViewFolder, FolderDeleter>;

// Takes sub-maps and indicators along with the map. An empty pointer never reaches the deleter, so
// a failed conversion can be held in an EMapPtr too.
struct EMapDeleter {
  void operator()(mgmt::EMapIndicator* map) const { ReleaseSoapEMapIndicator(map); }
};
using EMapPtr = std::unique_ptr<mgmt::EMapIndicator, EMapDeleter>;

// The type number picks the serializer and must fit the object, as the void pointer gives the
// compiler nothing to check. The check for text matters because two failed conversions would
// otherwise compare as equal empty strings.
std::string Xml(int type, const void* object) {
  std::string text;
  SoapObjectToXml(type, object, text);
  EXPECT_FALSE(text.empty());
  return text;
}

// Derives the values from the seed so that neighbouring fields differ and a swap shows: seed 3
// gives row 3, column 4, order number 21 and no pop-up in progress.
void FillCommonItem(mgmt::ViewItem& item, int seed) {
  item.row = seed;
  item.col = seed + 1;
  // The spans are not zero, so the item counts as placed even in row 0. That agrees with
  // isNotVisible being false, which the model works out from the place.
  item.rowSpan = 2;
  item.colSpan = 3;
  item.orderNumber = seed * 7;
  item.isNotVisible = false;
  item.isVideoPopupable = true;
  item.isVideoPopuping = seed % 2 == 0;
}

// Fills all the fields a stream item adds, including the four-part position arrays. The fractions
// are exact in binary, so the texts can be compared without a tolerance.
void FillStreamItem(mgmt::SingleStreamViewItem& item) {
  item.digitalPTZ.p = 0.25;
  item.digitalPTZ.t = -0.5;
  item.digitalPTZ.z = 2.0;
  item.src.id.server = 11;
  // Above the signed 64-bit range, so a conversion through a signed or narrower type would change
  // the number in the text.
  item.src.id.device = 0xFFFFFFFFFFFFFFF0ULL;
  item.src.profileId = 3;
  item.src.isAutoOutputProfile = true;
  item.fixedRatio = true;
  item.viewType = 4;
  item.cameraPosition = 2;
  item.currentQuadCellIndex = 3;
  for (int i = 0; i < 4; ++i) {
    // Each array follows a different formula, so mixing them up cannot cancel out: at index 2 they
    // hold 3.0, -1.0 and 2.125.
    item.positionPanView[i] = 1.5f * static_cast<float>(i);
    item.positionTiltView[i] = -0.5f * static_cast<float>(i);
    item.positionZoomView[i] = 0.125f + static_cast<float>(i);
  }
}

// One filled item per kind the model carries, with the cell kind it becomes.
struct SItemCase {
  // The maker is called once per use and returns a new item. Whoever calls it owns the result, in
  // practice the view it is put into.
  const char* name;
  int32_t kind;
  std::function<mgmt::ViewItem*()> make;
};

// The expected cell kind stands beside each maker because the model tells items apart by number,
// while the schema does so by class.
std::vector<SItemCase> ItemCases() {
  return {
      {"ViewItem", kLayoutCellPlain, [] { return new mgmt::ViewItem(); }},
      {"SingleStreamViewItem", kLayoutCellSingleStream,
       [] {
         auto* item = new mgmt::SingleStreamViewItem();
         FillStreamItem(*item);
         return item;
       }},
      {"PanoViewItem", kLayoutCellPanorama,
       [] {
         auto* item = new mgmt::PanoViewItem();
         item->digitalPTZ.p = 1.0;
         item->digitalPTZ.t = 2.0;
         item->digitalPTZ.z = 3.0;
         item->dEyeRotateH = 45.5;
         item->dEyeRotateV = -12.25;
         // Needs more than 32 bits, so a shortened panorama id would not survive.
         item->panoramaId = 0x123456789ULL;
         return item;
       }},
      {"EMapViewItem", kLayoutCellEMap,
       [] {
         auto* item = new mgmt::EMapViewItem();
         item->zoomRatio = 1.75;
         item->centerX = 0.3;
         item->centerY = 0.6;
         item->eMapIndicatorId = 77;
         return item;
       }},
      {"IOViewItem", kLayoutCellIODevice,
       [] {
         auto* item = new mgmt::IOViewItem();
         item->ioDeviceId.server = 5;
         item->ioDeviceId.device = 6;
         return item;
       }},
      {"MetadataNodeViewItem", kLayoutCellMetadataNode,
       [] {
         auto* item = new mgmt::MetadataNodeViewItem();
         // A metadata node item is a stream item with a node id added, so both parts have to come
         // back; the conversion must not treat it as the plain stream class.
         FillStreamItem(*item);
         item->nodeId.server = 8;
         item->nodeId.device = 9;
         return item;
       }},
  };
}

// Takes the items over: they are released with the view and must not be shared between views or
// live on the stack. The name holds characters of two and three UTF-8 bytes, which would break
// under a Latin-1 conversion.
ViewPtr ViewWithItems(const std::vector<mgmt::ViewItem*>& items) {
  ViewPtr view(new mgmt::View());
  view->index = 4;
  view->viewId = 0xABCDEF0123ULL;
  view->name = "Lobby \xC3\xA9st \xE6\x97\xA5";
  view->selected = true;
  view->viewItemList.item = items;
  return view;
}

// Each kind goes alone through a view, so a failure names its kind, and its text is compared after
// the way into the model and back. Fields the model drops would show as a difference in that text.
TEST(ManagementConversions, EveryItemKindSurvivesSchemaModelSchema) {
  int seed = 1;
  for (const SItemCase& c : ItemCases()) {
    SCOPED_TRACE(c.name);
    mgmt::ViewItem* item = c.make();
    FillCommonItem(*item, seed++);
    ViewPtr original = ViewWithItems({item});

    // The conversion returns a new layout that the caller has to free; the original view stays
    // with its own pointer.
    std::unique_ptr<CLayoutWrapper> layout(ConvertView(*original));
    ASSERT_EQ(layout->GetCellCount(), 1);
    EXPECT_EQ(layout->Type(0), c.kind);
    EXPECT_EQ(layout->GetId(), original->viewId);
    EXPECT_EQ(layout->GetIndex(), 4);
    EXPECT_TRUE(layout->IsSelected());
    EXPECT_EQ(layout->GetName().toUtf8().toStdString(), original->name);

    ViewPtr back(new mgmt::View());
    ConvertViewToSoap(*layout, *back);
    EXPECT_EQ(Xml(SOAP_TYPE_OrvoBoreaManagementService_View, back.get()),
              Xml(SOAP_TYPE_OrvoBoreaManagementService_View, original.get()));
  }
}

// A layout of the model with one cell of every kind views carry.
std::unique_ptr<CLayoutWrapper> LayoutWithEveryKind() {
  // Kind 2 is skipped, so from there on the cell index falls one behind the kind: kinds 0, 1, 3,
  // 4, 5, 6 become cells 0 to 5. The setters below go by cell index, so the panorama values for
  // kind 3 go to cell 2.
  std::unique_ptr<CLayoutWrapper> layout(new CLayoutWrapper());
  layout->SetIndex(2);
  layout->SetName(QString::fromUtf8("Floor \xE2\x82\xAC"));
  layout->SetSelected(true);
  for (int32_t kind : {0, 1, 3, 4, 5, 6}) {
    // Kind 3 lands in row 3, column 4 with a span of one by two, which gives each cell a place of
    // its own.
    const int32_t cell = layout->AddCell(kind, kind, kind + 1, 1, 2);
    layout->SetCellOrderNumber(cell, 100 + kind);
    layout->SetCellVideoPopupable(cell, kind % 2 == 1);
    layout->SetCellVideoPopuping(cell, kind % 3 == 0);
  }
  FishEyeParameter fishEye;
  fishEye.viewType = 2;
  fishEye.cameraPosition = 1;
  fishEye.currentQuadCellIndex = 4;
  fishEye.positionPanView[3] = 9.5f;
  // Cells 1 and 5 are the single stream and the metadata node, the two kinds that carry a stream
  // source and fish-eye values.
  for (int32_t cell : {1, 5}) {
    layout->SetCellDigitalPTZ(cell, SDigitalPTZ{0.5, 0.25, 4.0});
    layout->SetCellStreamSource(cell, 0, 31, 32, 2, true);
    layout->SetCellFishEyeParameter(cell, fishEye);
    layout->SetCellFixedRatio(cell, true);
  }
  layout->SetCellMetadataNodeId(5, 41, 42);
  layout->SetCellDigitalPTZ(2, SDigitalPTZ{1.0, 2.0, 3.0});
  layout->SetCellPanoramaRotation(2, 10.5, 20.5);
  layout->SetCellPanoramaId(2, 51);
  layout->SetCellEMapIndicatorId(3, 61);
  layout->SetCellEMapZoom(3, 0.4, 0.6, 2.5);
  layout->SetCellIODeviceId(4, 71, 72);
  // A hidden cell: all four place values 0.
  layout->AddCell(kLayoutCellSingleStream, 0, 0, 0, 0);
  return layout;
}

TEST(ManagementConversions, EveryCellKindSurvivesModelSchemaModel) {
  std::unique_ptr<CLayoutWrapper> original = LayoutWithEveryKind();
  ViewPtr view(new mgmt::View());
  ConvertViewToSoap(*original, *view);
  // Six placed cells and the hidden one. The hidden cell must still produce an item, or the cell
  // numbers would no longer match on the way back.
  ASSERT_EQ(view->viewItemList.item.size(), 7u);
  EXPECT_TRUE(view->viewItemList.item[6]->isNotVisible);
  std::unique_ptr<CLayoutWrapper> back(ConvertView(*view));
  EXPECT_EQ(back->GetId(), original->GetId());
  EXPECT_EQ(back->GetIndex(), original->GetIndex());
  EXPECT_EQ(back->IsSelected(), original->IsSelected());
  // The whole-layout comparison is backed by one per cell, which names the cell that differs.
  EXPECT_TRUE(back->IsEqual(original.get()));
  for (int32_t cell = 0; cell < back->GetCellCount(); ++cell)
    EXPECT_TRUE(SameLayoutCell(*back->Cell(cell), *original->Cell(cell))) << "cell " << cell;
}

TEST(ManagementConversions, ViewEdgeCases) {
  // A carousel item between two others adds no cell and comes back as nothing.
  {
    // The carousel item sits between two others to show that the cells after it close up: the I/O
    // item moves from place 2 in the list to cell 1.
    auto* carousel = new mgmt::CarouselViewItem();
    carousel->carouselId = 5;
    FillCommonItem(*carousel, 2);
    ViewPtr view = ViewWithItems({new mgmt::ViewItem(), carousel, new mgmt::IOViewItem()});
    std::unique_ptr<CLayoutWrapper> layout(ConvertView(*view));
    ASSERT_EQ(layout->GetCellCount(), 2);
    EXPECT_EQ(layout->Type(0), kLayoutCellPlain);
    EXPECT_EQ(layout->Type(1), kLayoutCellIODevice);
    ViewPtr back(new mgmt::View());
    ConvertViewToSoap(*layout, *back);
    EXPECT_EQ(back->viewItemList.item.size(), 2u);
  }
  // Visibility follows the place alone; pop-up-to-single never survives.
  struct SCase {
    const char* name;
    int row, col, rowSpan, colSpan;
    bool isNotVisible;
    bool visibleInModel;
  };
  // The first row shows that the flag by itself does not hide anything: the item has a span, so
  // the model shows it and writes the flag back as false. The third row keeps the flag only
  // because its place values are all 0.
  const SCase cases[] = {
      {"hidden flag with a span", 0, 0, 1, 1, true, true},
      {"all place values 0", 0, 0, 0, 0, false, false},
      {"all place values 0 and hidden", 0, 0, 0, 0, true, false},
      {"placed and shown", 2, 3, 1, 1, false, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* item = new mgmt::SingleStreamViewItem();
    item->row = c.row;
    item->col = c.col;
    item->rowSpan = c.rowSpan;
    item->colSpan = c.colSpan;
    item->isNotVisible = c.isNotVisible;
    item->isVideoPopupToSingle = true;
    ViewPtr view = ViewWithItems({item});
    std::unique_ptr<CLayoutWrapper> layout(ConvertView(*view));
    // Starts as the opposite of the expected value, so a call that returned true without setting
    // it would fail the next check.
    bool visible = !c.visibleInModel;
    ASSERT_TRUE(layout->IsCellVisible(0, visible));
    EXPECT_EQ(visible, c.visibleInModel);
    ViewPtr back(new mgmt::View());
    ConvertViewToSoap(*layout, *back);
    ASSERT_EQ(back->viewItemList.item.size(), 1u);
    EXPECT_EQ(back->viewItemList.item[0]->isNotVisible, !c.visibleInModel);
    EXPECT_FALSE(back->viewItemList.item[0]->isVideoPopupToSingle);
  }
  // Cells of a kind views do not carry add no item.
  CLayoutWrapper layout;
  layout.AddCell(kLayoutCellCarousel, 0, 0, 1, 1);
  layout.AddCell(9, 0, 1, 1, 1);
  layout.AddCell(kLayoutCellPlain, 1, 0, 1, 1);
  ViewPtr back(new mgmt::View());
  ConvertViewToSoap(layout, *back);
  ASSERT_EQ(back->viewItemList.item.size(), 1u);
  // Row 1 belongs to the plain cell alone, which shows that it was the one kept and not one of the
  // two before it.
  EXPECT_EQ(back->viewItemList.item[0]->row, 1);
  // Null entries of a server's list are passed over.
  ViewPtr withNull = ViewWithItems({nullptr, new mgmt::ViewItem()});
  std::unique_ptr<CLayoutWrapper> converted(ConvertView(*withNull));
  EXPECT_EQ(converted->GetCellCount(), 1);
}

// Runs a carousel with an id and one without through the model and back. A zero id is replaced by
// a new one on the way in, so only that field may differ from the original.
TEST(ManagementConversions, CarouselIdsAndViewList) {
  struct SCase {
    const char* name;
    ULONG64 id;
  };
  for (const SCase& c : {SCase{"numbered", 0x8000000000000001ULL}, SCase{"not numbered", 0}}) {
    SCOPED_TRACE(c.name);
    mgmt::ViewCarousel carousel;
    carousel.index = 3;
    carousel.viewCarouselId = c.id;
    carousel.name = "Tour \xC3\xBC";
    carousel.displayDuration = 25;
    // The duplicate 7 and the largest 64-bit value have to come back in this order; collecting the
    // ids in a set would lose the repeat.
    carousel.referenceViewIDList.id = {7, 3, 7, 0xFFFFFFFFFFFFFFFFULL};
    std::unique_ptr<CViewCarouselInfo> info(ConvertViewCarousel(carousel));
    if (c.id != 0)
      EXPECT_EQ(info->GetId(), c.id);
    else
      EXPECT_NE(info->GetId(), 0u);
    EXPECT_EQ(info->GetDisplayDuration(), 25);
    EXPECT_EQ(info->GetName().toUtf8().toStdString(), carousel.name);
    QList<quint64> ids;
    info->GetViewIdList(ids);
    EXPECT_EQ(ids, (QList<quint64>{7, 3, 7, 0xFFFFFFFFFFFFFFFFULL}));

    mgmt::ViewCarousel back;
    ConvertViewCarouselToSoap(*info, back);
    EXPECT_EQ(back.viewCarouselId, info->GetId());
    // Gives the original the id the model settled on. For the carousel without a number this is
    // the one expected difference, and the comparison below then covers all the other fields.
    carousel.viewCarouselId = info->GetId();
    EXPECT_EQ(Xml(SOAP_TYPE_OrvoBoreaManagementService_ViewCarousel, &back),
              Xml(SOAP_TYPE_OrvoBoreaManagementService_ViewCarousel, &carousel));
  }
}

TEST(ManagementConversions, FolderTreeRoundTrip) {
  FolderPtr root(new mgmt::ViewFolder());
  root->index = 1;
  root->name = "Site \xE5\xBB\xBA";
  root->expanded = true;
  // The second subfolder alone gets an empty folder inside, so the two branches differ and an
  // exchange of them would show in the text.
  for (int i = 0; i < 2; ++i) {
    auto* sub = new mgmt::ViewFolder();
    sub->index = 10 + i;
    sub->name = "Sub " + std::to_string(i);
    auto* view = new mgmt::View();
    view->viewId = 100 + i;
    auto* item = new mgmt::IOViewItem();
    // Seed 0 gives row 0 and column 1 with spans of 2 and 3, so this item still counts as placed
    // and its visibility flag survives.
    FillCommonItem(*item, i);
    view->viewItemList.item.push_back(item);
    sub->viewList.item.push_back(view);
    if (i == 1) sub->viewFolderList.item.push_back(new mgmt::ViewFolder());
    root->viewFolderList.item.push_back(sub);
  }
  root->viewList.item.push_back(new mgmt::View());
  root->viewList.item.back()->viewId = 5;
  auto* carousel = new mgmt::ViewCarousel();
  // Must not be 0: a carousel without an id would be given a new one, and the texts could not
  // match.
  carousel->viewCarouselId = 9;
  carousel->displayDuration = 10;
  root->viewCarouselList.item.push_back(carousel);

  std::unique_ptr<CViewFolderWrapper> model(ConvertViewFolder(*root));
  EXPECT_EQ(model->GetFolderCount(), 2);
  EXPECT_EQ(model->GetViewCount(), 1);
  EXPECT_EQ(model->GetCarouselCount(), 1);
  EXPECT_EQ(model->GetFolder(1)->GetFolderCount(), 1);
  EXPECT_EQ(model->GetFolder(1)->GetView(0)->GetId(), 101u);

  FolderPtr back(new mgmt::ViewFolder());
  ConvertViewFolderToSoap(*model, *back);
  EXPECT_EQ(Xml(SOAP_TYPE_OrvoBoreaManagementService_ViewFolder, back.get()),
            Xml(SOAP_TYPE_OrvoBoreaManagementService_ViewFolder, root.get()));
}

// Follows the first subfolder only, which is enough for the single chains built below, and does so
// in a loop so that measuring a deep tree uses no stack. A folder without subfolders has depth 1.
int FolderDepth(const IViewFolderWrapper& folder) {
  int depth = 1;
  for (const IViewFolderWrapper* f = &folder; f->GetFolderCount() > 0; f = f->GetFolder(0)) ++depth;
  return depth;
}

TEST(ManagementConversions, DeepAndSharedTreesStayWithinTheLimit) {
  // A server's folder chain far deeper than the limit, and the same for E-Maps.
  constexpr int kServerDepth = 20000;
  FolderPtr root(new mgmt::ViewFolder());
  mgmt::ViewFolder* tip = root.get();
  // Starts at 1 because the root counts as the first level, giving 20000 folders in all. The chain
  // is far too deep to rely on one stack frame per level, and releasing it through the deleter has
  // to cope with that as well.
  for (int i = 1; i < kServerDepth; ++i) {
    tip->viewFolderList.item.push_back(new mgmt::ViewFolder());
    tip = tip->viewFolderList.item.back();
  }
  std::unique_ptr<CViewFolderWrapper> model(ConvertViewFolder(*root));
  // Exactly the limit, root included: the tree is cut there rather than refused, and the levels
  // above the cut stay.
  EXPECT_EQ(FolderDepth(*model), kMaxTreeDepth);

  EMapPtr map(new mgmt::EMapIndicator());
  mgmt::EMapIndicator* mapTip = map.get();
  for (int i = 1; i < kServerDepth; ++i) {
    auto* sub = new mgmt::EMapIndicator();
    sub->id = static_cast<ULONG64>(i);
    mapTip->subIndicatorList.item.push_back(sub);
    mapTip = sub;
  }
  SEMapIndicatorInfo record;
  ConvertEMapIndicator(*map, record);
  int depth = 1;
  // Counts along the first sub-indicator in a loop, starting at 1 for the map itself, so the
  // figure can be compared with the same limit as the folders.
  for (const SEMapIndicatorInfo* r = &record; !r->subIndicatorList.empty(); r = &r->subIndicatorList[0]) ++depth;
  EXPECT_EQ(depth, kMaxTreeDepth);

  // A folder listed under itself and one listed twice: each is taken once.
  mgmt::ViewFolder cyclic;
  // These two live on the stack and stay out of FolderPtr, whose release would try to delete them.
  mgmt::ViewFolder shared;
  // Of the three entries, the first is the folder already being converted and the third repeats
  // the second, which leaves one subfolder.
  cyclic.viewFolderList.item = {&cyclic, &shared, &shared};
  std::unique_ptr<CViewFolderWrapper> fromCycle(ConvertViewFolder(cyclic));
  EXPECT_EQ(fromCycle->GetFolderCount(), 1);
  // Undoes the self-reference before the objects go out of scope.
  cyclic.viewFolderList.item.clear();

  // The model's own trees are cut at the same depth on the way back.
  std::unique_ptr<CViewFolderWrapper> modelRoot(new CViewFolderWrapper());
  CViewFolderWrapper* modelTip = modelRoot.get();
  // Ten levels past the limit are enough to show the cut. Only modelRoot is held by the test; the
  // folders below hang on it through AddFolder.
  for (int i = 1; i < kMaxTreeDepth + 10; ++i) {
    auto* sub = new CViewFolderWrapper();
    modelTip->AddFolder(sub);
    modelTip = sub;
  }
  FolderPtr soapRoot(new mgmt::ViewFolder());
  ConvertViewFolderToSoap(*modelRoot, *soapRoot);
  int soapDepth = 1;
  for (const mgmt::ViewFolder* f = soapRoot.get(); !f->viewFolderList.item.empty(); f = f->viewFolderList.item[0])
    ++soapDepth;
  EXPECT_EQ(soapDepth, kMaxTreeDepth);
}

TEST(ManagementConversions, ServerLayoutsSortedByRowThenColumn) {
  mgmt::ViewLayoutList list;
  auto* layout = new mgmt::ViewLayout();
  layout->id = 99;
  layout->name = "Two by two";
  // Given in neither row nor column order, so the sorted result cannot come about by leaving the
  // list as it is or by turning it round.
  for (const auto& rc : std::vector<std::pair<int, int>>{{1, 1}, {0, 1}, {1, 0}, {0, 0}}) {
    mgmt::ViewLayoutItem item;
    item.row = rc.first;
    item.col = rc.second;
    item.rowSpan = 1;
    item.colSpan = 1;
    item.orderNumber = 5;
    layout->viewLayoutItemList.item.push_back(item);
  }
  // The null entry must be passed over without leaving an empty place, hence the single entry
  // expected below.
  list.item = {layout, nullptr};
  std::vector<SViewTypeInfo> entries;
  ConvertViewLayoutList(list, entries);
  // Deleted before the results are read, so the entries have to hold data of their own and not
  // point into the server's list.
  delete layout;
  ASSERT_EQ(entries.size(), 1u);
  // The entry holds a raw pointer that the caller has to free, so the test takes it over here.
  std::unique_ptr<ILayoutWrapper> wrapper(entries[0].layout);
  EXPECT_EQ(entries[0].key, QString("Two by two"));
  EXPECT_EQ(wrapper->GetName(), QString("Two by two"));
  ASSERT_EQ(wrapper->GetCellCount(), 4);
  const std::pair<int, int> expected[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (int32_t cell = 0; cell < 4; ++cell) {
    // The starting values are ones the checks below would reject, so an output that was never
    // filled in does not pass by chance.
    int32_t row = -1, col = -1, rowSpan = 0, colSpan = 0, order = -1;
    wrapper->GetCellPosition(cell, row, col, rowSpan, colSpan);
    wrapper->GetCellOrderNumber(cell, order);
    EXPECT_EQ(wrapper->Type(cell), kLayoutCellPlain);
    EXPECT_EQ(std::make_pair(row, col), expected[cell]);
    EXPECT_EQ(order, 0);  // the server's order numbers are not used
  }
}

void SetId(mgmt::DeviceIDItem& id, ULONG64 server, ULONG64 device) {
  id.server = server;
  id.device = device;
}

// Fills the fields shared by all indicators and returns the pointer in its own type, so making,
// filling and adding an indicator fits into one expression. Values that follow the id, such as 12
// for the x position of id 4, tell the indicators apart in the text.
template <typename T>
T* Common(T* indicator, ULONG64 id) {
  indicator->id = id;
  indicator->name = "ind " + std::to_string(id);
  indicator->info = "\xC3\xA4 info";
  indicator->scaledWidth = 60;
  indicator->scaledHeight = 40;
  indicator->relativePosX = static_cast<int>(id) * 3;
  indicator->relativePosY = -5;
  indicator->rotateAngle = 90;
  indicator->flip = true;
  indicator->iconImageId = 12;
  return indicator;
}

// Covers eight kinds of indicator at once, each with ids of its own, plus one nested a level
// deeper to show that sub-maps are followed.
TEST(ManagementConversions, EMapTreeOfEveryKindRoundTrips) {
  EMapPtr map(Common(new mgmt::EMapIndicator(), 1));
  map->imageId = 3;
  map->subIconScaleMode = 1;
  map->subIconScale = 150;
  auto* server = Common(new mgmt::ServerIndicator(), 2);
  server->associateServerId = 20;
  auto* video = Common(new mgmt::VideoDeviceIndicator(), 3);
  SetId(video->associateDeviceId, 20, 30);
  auto* camera = Common(new mgmt::CameraIndicator(), 4);
  SetId(camera->associateCameraId, 20, 40);
  camera->profileId = 2;
  camera->showFOV = true;
  camera->fovRange = 100;
  camera->fovStartAngle = 15;
  camera->fovSweepAngle = 60;
  auto* ioDevice = Common(new mgmt::IODeviceIndicator(), 5);
  SetId(ioDevice->associateDeviceId, 20, 50);
  auto* io = Common(new mgmt::IOIndicator(), 6);
  SetId(io->associateIOId, 20, 60);
  auto* source = Common(new mgmt::MetadataSourceIndicator(), 7);
  SetId(source->associateSourceId, 20, 70);
  auto* node = Common(new mgmt::MetadataNodeIndicator(), 8);
  SetId(node->associateNodeId, 20, 80);
  auto* sub = Common(new mgmt::EMapIndicator(), 9);
  sub->subIndicatorList.item.push_back(Common(new mgmt::IOIndicator(), 10));
  // Listed in the order of the kind numbers 0 to 7. The loop below uses the place in this list as
  // the expected kind, so a new indicator cannot be put in between without changing that check.
  map->subIndicatorList.item = {server, video, camera, ioDevice, io, source, node, sub};

  SEMapIndicatorInfo record;
  ConvertEMapIndicator(*map, record);
  EXPECT_EQ(record.kind, kEMapIndicator);
  ASSERT_EQ(record.subIndicatorList.size(), 8u);
  for (int32_t kind = 0; kind <= 7; ++kind) EXPECT_EQ(record.subIndicatorList[kind].kind, kind);
  // Place 2 is the camera, whose associated id was set to server 20 and device 40. The record
  // keeps the device part in one common field whatever the class.
  EXPECT_EQ(record.subIndicatorList[2].associateDeviceId, 40u);
  EXPECT_EQ(record.subIndicatorList[7].subIndicatorList.size(), 1u);

  // The result is a new tree that the caller owns, separate from the record and from the original
  // map.
  EMapPtr back(ConvertEMapIndicatorToSoap(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(Xml(SOAP_TYPE_OrvoBoreaManagementService_EMapIndicator, back.get()),
            Xml(SOAP_TYPE_OrvoBoreaManagementService_EMapIndicator, map.get()));
}

TEST(ManagementConversions, EMapEdgeCases) {
  SEMapIndicatorInfo ioDevice;
  ioDevice.kind = kEMapIODeviceIndicator;
  // Only a map can be the root of a converted tree, so a record of another kind gives null even
  // though the same kind is accepted below a map.
  EXPECT_EQ(ConvertEMapIndicatorToSoap(ioDevice), nullptr);

  SEMapIndicatorInfo map;
  map.kind = kEMapIndicator;
  SEMapIndicatorInfo strange;
  strange.kind = 9;
  SEMapIndicatorInfo camera;
  camera.kind = kEMapCameraIndicator;
  // The unknown kind stands on both sides of the camera, so stopping at the first one would lose
  // the camera and leave the list empty.
  map.subIndicatorList = {strange, camera, strange};
  EMapPtr back(ConvertEMapIndicatorToSoap(map));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->subIndicatorList.item.size(), 1u);
  // The kind number has to select the matching class, because on the schema side nothing else says
  // that this is a camera.
  EXPECT_NE(dynamic_cast<mgmt::CameraIndicator*>(back->subIndicatorList.item[0]), nullptr);
  EXPECT_EQ(back->parentId, nullptr);

  // A plain indicator is of no class the model knows: the record stays as it was.
  mgmt::Indicator plain;
  plain.id = 44;
  SEMapIndicatorInfo untouched;
  untouched.name = "kept";
  ConvertEMapIndicator(plain, untouched);
  EXPECT_EQ(untouched.id, 0u);
  EXPECT_EQ(untouched.name, "kept");
  // Releasing null has to do nothing, so a caller may pass on the null result from the first case.
  ReleaseSoapEMapIndicator(nullptr);
}

TEST(ManagementConversions, PanoramaRoundTrips) {
  mgmt::Panorama panorama;
  // Wider than 32 bits, like the other ids used in these round trips.
  panorama.id = 0x1234567890ULL;
  panorama.name = "Yard \xC3\xB8";
  panorama.enable = true;
  panorama.info = "two cameras";
  panorama.uiOrder = 4;
  panorama.eyeRotateH = 12.5;
  panorama.eyeRotateV = -3.25;
  // The two sources differ in nearly all their values, so returning them in the wrong order would
  // show. Rotation, for example, is 1, 2, 3 for the first and 2, 3, 4 for the second.
  for (int i = 0; i < 2; ++i) {
    auto* source = new mgmt::PanoramaSource();
    source->realSource.id.server = 1;
    source->realSource.id.device = 10 + i;
    source->realSource.profileId = i;
    source->realSource.isAutoOutputProfile = i == 1;
    // The shift by i makes the matrices of the two sources differ as well: at index 3 the second
    // source holds 2.0 here and -1.0 in the smaller matrix.
    for (int m = 0; m < 16; ++m) source->transMatrix[m] = 0.5f * static_cast<float>(m + i);
    for (int m = 0; m < 9; ++m) source->homoMatrix[m] = -0.25f * static_cast<float>(m + i);
    source->useParameter = i == 0;
    source->rotateX = 1 + i;
    source->rotateY = 2 + i;
    source->rotateZ = 3 + i;
    source->scale = 1.5;
    source->transX = 0.1;
    source->transY = 0.2;
    source->transZ = 0.3;
    source->yDisplayRot = 0.4 + i;
    panorama.panoramaSourceList.item.push_back(source);
  }
  std::unique_ptr<CPanoramaWrapper> model(ConvertPanorama(panorama));
  ASSERT_EQ(model->GetSourceCount(), 2);
  // The lookup takes server and device and gives the source's place: server 1 with device 11 is
  // the second source, so the answer is 1.
  EXPECT_EQ(model->FindSource(1, 11), 1);

  mgmt::Panorama back;
  ConvertPanoramaToSoap(*model, back);
  EXPECT_EQ(Xml(SOAP_TYPE_OrvoBoreaManagementService_Panorama, &back),
            Xml(SOAP_TYPE_OrvoBoreaManagementService_Panorama, &panorama));
  // The panoramas are on the stack and hold their sources by raw pointer, so the test deletes both
  // lists itself. They are separate sets, since the conversion back makes new sources.
  for (mgmt::PanoramaSource* s : panorama.panoramaSourceList.item) delete s;
  for (mgmt::PanoramaSource* s : back.panoramaSourceList.item) delete s;
}

}  // namespace management_conversions_test
