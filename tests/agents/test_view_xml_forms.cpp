// Views, view items and carousels as the management schema's XML text: what
// is written reads back into the same model object, single items and whole
// views are told apart, and text that does not parse gives a clear failure
// and never more than what it held.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/agents/ViewXmlForms.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"

using namespace ViewXmlForms;

namespace view_xml_forms_test {

// Builds model objects, writes them as XML and reads them back, comparing the result with the
// source. The index passed to the writer picks one item or, when it lies outside the items, the
// whole view. Both readers return an object the caller owns even when parsing fails, and report
// success through an optional flag. This declaration opens each text, so its length is the offset
// at which the root element has to start.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// One cell of every kind a view carries, in the order of the items the view
// text gets, then a carousel cell, which no text carries.
std::unique_ptr<CLayoutWrapper> XmlLayout() {
  std::unique_ptr<CLayoutWrapper> layout(new CLayoutWrapper());
  layout->SetIndex(3);
  // The top bit is set, so the id reads back intact only if it is handled as unsigned 64-bit
  // throughout.
  layout->SetId(0xFEDCBA9876543210ULL);
  layout->SetName(QString::fromUtf8("Halle \xC3\x9F \xE6\x9D\xB1"));
  layout->SetSelected(true);
  // Kind 2 is left out, so cell index and kind part ways after cell 1: cells 0 to 5 hold kinds 0,
  // 1, 3, 4, 5 and 6. The setters below take the cell index, not the kind.
  for (int32_t kind : {0, 1, 3, 4, 5, 6}) {
    const int32_t cell = layout->AddCell(kind, kind, 1, 2, 1);
    layout->SetCellOrderNumber(cell, kind * 3);
    layout->SetCellVideoPopupable(cell, true);
  }
  FishEyeParameter fishEye;
  fishEye.viewType = 3;
  fishEye.currentQuadCellIndex = 2;
  // The fractions used in this layout are exact in binary, so a trip through decimal text can give
  // back equal values.
  fishEye.positionTiltView[1] = -7.5f;
  fishEye.positionZoomView[3] = 0.125f;
  // Cells 1 and 5 are kinds 1 and 6, written as SingleStreamViewItem and MetadataNodeViewItem.
  for (int32_t cell : {1, 5}) {
    layout->SetCellDigitalPTZ(cell, SDigitalPTZ{0.5, -0.25, 3.0});
    layout->SetCellStreamSource(cell, 0, 0xFFFFFFFFFFFFFFFFULL, 12, 1, true);
    layout->SetCellFishEyeParameter(cell, fishEye);
    layout->SetCellFixedRatio(cell, true);
  }
  layout->SetCellMetadataNodeId(5, 21, 22);
  layout->SetCellPanoramaRotation(2, 1.5, -2.5);
  layout->SetCellPanoramaId(2, 31);
  layout->SetCellEMapIndicatorId(3, 41);
  layout->SetCellEMapZoom(3, 0.25, 0.75, 1.5);
  layout->SetCellIODeviceId(4, 51, 52);
  return layout;
}

TEST(ViewXmlForms, EachItemReadsBackAsOneCell) {
  std::unique_ptr<CLayoutWrapper> layout = XmlLayout();
  // Listed in cell order, so roots[index] is the element expected for cell index. The trailing
  // space ends the element name, which keeps a longer name from matching.
  const char* const roots[] = {"<ViewItem ",     "<SingleStreamViewItem ", "<PanoViewItem ",
                               "<EMapViewItem ", "<IOViewItem ",           "<MetadataNodeViewItem "};
  for (int index = 0; index < 6; ++index) {
    SCOPED_TRACE(roots[index]);
    std::string text;
    ConvertLayoutWrapperToXml(layout.get(), index, text);
    EXPECT_EQ(text.rfind(kDeclaration, 0), 0u);
    EXPECT_EQ(text.find(roots[index]), std::strlen(kDeclaration));
    bool parsed = false;
    std::unique_ptr<CLayoutWrapper> back(ConvertXmlToLayoutWrapper(text, &parsed));
    EXPECT_TRUE(parsed);
    // Has to stop the test on failure, because Cell(0) is dereferenced next.
    ASSERT_EQ(back->GetCellCount(), 1);
    EXPECT_TRUE(SameLayoutCell(*back->Cell(0), *layout->Cell(index)));
    // A single item carries none of the view's own fields.
    EXPECT_EQ(back->GetId(), 0u);
    EXPECT_TRUE(back->GetName().isEmpty());
    // The source layout is selected, so false here shows that the flag did not travel with the
    // item.
    EXPECT_FALSE(back->IsSelected());
  }
}

TEST(ViewXmlForms, WholeViewWhenTheIndexIsOutside) {
  std::unique_ptr<CLayoutWrapper> layout = XmlLayout();
  // This becomes cell 6. Index 6 below therefore names an existing cell but no item, and must
  // still give the whole view.
  layout->AddCell(kLayoutCellCarousel, 5, 5, 1, 1);
  for (int index : {-1, 6, 100}) {
    SCOPED_TRACE(index);
    std::string text;
    ConvertLayoutWrapperToXml(layout.get(), index, text);
    EXPECT_EQ(text.find("<View "), std::strlen(kDeclaration));
    // Items are "item" children with their class; names stay raw UTF-8.
    EXPECT_NE(text.find("xsi:type=\"SingleStreamViewItem\""), std::string::npos);
    EXPECT_NE(text.find("Halle \xC3\x9F \xE6\x9D\xB1"), std::string::npos);
    // No numeric character references may appear, which would be the other way to write the
    // non-ASCII name.
    EXPECT_EQ(text.find("&#"), std::string::npos);
    bool parsed = false;
    std::unique_ptr<CLayoutWrapper> back(ConvertXmlToLayoutWrapper(text, &parsed));
    EXPECT_TRUE(parsed);
    EXPECT_EQ(back->GetId(), layout->GetId());
    EXPECT_EQ(back->GetIndex(), 3);
    EXPECT_TRUE(back->IsSelected());
    EXPECT_EQ(back->GetName(), layout->GetName());
    ASSERT_EQ(back->GetCellCount(), 6);  // the carousel cell is not carried
    for (int32_t cell = 0; cell < 6; ++cell) EXPECT_TRUE(SameLayoutCell(*back->Cell(cell), *layout->Cell(cell)));
  }
}

// The writer's index counts items, while the setters count cells. Here the IO device is cell 1 but
// item 0, because the carousel before it is skipped.
TEST(ViewXmlForms, ItemIndicesCountOnlyCarriedCells) {
  CLayoutWrapper layout;
  layout.AddCell(kLayoutCellCarousel, 0, 0, 1, 1);
  layout.AddCell(kLayoutCellIODevice, 0, 1, 1, 1);
  layout.SetCellIODeviceId(1, 7, 8);
  std::string text;
  ConvertLayoutWrapperToXml(&layout, 0, text);
  EXPECT_NE(text.find("<IOViewItem "), std::string::npos);
  std::unique_ptr<CLayoutWrapper> back(ConvertXmlToLayoutWrapper(text));
  uint64_t server = 0, device = 0;
  ASSERT_TRUE(back->GetCellIODeviceId(0, server, device));
  EXPECT_EQ(server, 7u);
  EXPECT_EQ(device, 8u);

  // The string still holds the item written above, so an empty result shows that a null layout
  // clears the output.
  ConvertLayoutWrapperToXml(nullptr, 0, text);
  EXPECT_TRUE(text.empty());
}

TEST(ViewXmlForms, CarouselReadsBack) {
  CViewCarouselInfo carousel;
  carousel.SetIndex(2);
  carousel.SetName(QString::fromUtf8("Rundgang \xC3\xB6"));
  carousel.SetDisplayDuration(45);
  // The repeated 5 must survive in its place: the ids are an ordered list, not a set, and the
  // largest 64-bit value must fit.
  carousel.SetViewIdList({5, 0xFFFFFFFFFFFFFFFFULL, 5});
  std::string text;
  ConvertViewCarouselInfoToXml(&carousel, text);
  EXPECT_EQ(text.find("<ViewCarousel "), std::strlen(kDeclaration));
  bool parsed = false;
  std::unique_ptr<CViewCarouselInfo> back(ConvertXmlToViewCarouselInfo(text, &parsed));
  EXPECT_TRUE(parsed);
  EXPECT_EQ(back->GetId(), carousel.GetId());
  EXPECT_EQ(back->GetIndex(), 2);
  EXPECT_EQ(back->GetName(), carousel.GetName());
  EXPECT_EQ(back->GetDisplayDuration(), 45);
  QList<quint64> ids;
  back->GetViewIdList(ids);
  EXPECT_EQ(ids, (QList<quint64>{5, 0xFFFFFFFFFFFFFFFFULL, 5}));
}

TEST(ViewXmlForms, BadTextFailsClearlyAndKeepsWhatWasRead) {
  std::string deep = "<View>";
  // Leaves 5001 elements open, the View and 5000 nested ones, with no closing tag.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  struct SCase {
    const char* name;
    std::string text;
    // Cells the layout must hold after the failed read. The cut-off item still gives one, while
    // the cut-off view breaks off before any item and gives none.
    int cells;
  };
  const SCase cases[] = {
      {"empty", "", 0},
      {"not XML", "garbage \x01\xFF", 0},
      {"cut-off view", "<View><index>4</index><viewId>77</viewId><name>ab", 0},
      {"bad number", "<View><index>x</index></View>", 0},
      {"nested far too deep", deep, 0},
      {"cut-off item", "<IOViewItem xmlns:x=\"y\"><row>3</row><col>1</col><rowSpan>1</rowSpan>", 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as true so that the false expected below can only come from the reader.
    bool parsed = true;
    std::unique_ptr<CLayoutWrapper> layout(ConvertXmlToLayoutWrapper(c.text, &parsed));
    ASSERT_NE(layout, nullptr);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(layout->GetCellCount(), c.cells);
    bool carouselParsed = true;
    // The same texts go to the carousel reader; none has a ViewCarousel root, so each must fail
    // there too.
    std::unique_ptr<CViewCarouselInfo> carousel(ConvertXmlToViewCarouselInfo(c.text, &carouselParsed));
    ASSERT_NE(carousel, nullptr);
    EXPECT_FALSE(carouselParsed);
    // Holds even for the empty text, so a carousel has a nonzero id without reading one.
    EXPECT_NE(carousel->GetId(), 0u);
  }
}

TEST(ViewXmlForms, FixedAnswers) {
  EXPECT_TRUE(CanConvertXml());
  // Kind 2 is in this list although the sample layout above has no cell of it.
  EXPECT_EQ(GetSupportedTypeList(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

}  // namespace view_xml_forms_test
