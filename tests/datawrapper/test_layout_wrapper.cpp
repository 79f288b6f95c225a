// Layout wrapper: cells by number and kind, visibility, sorting, density,
// equality, whole-cell copies and the process-wide id source.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/devices/support/GenerateUniqueId.h"
#include "src/DataWrapper/LayoutWrapper.h"

namespace {

struct Pos {
  int32_t row, col, rowSpan, colSpan;
};

// Reduces a layout to its (row, col) pairs in cell-number order, so that a whole sequence can be
// compared in one check. Spans, kinds and visibility are dropped: two cells at the same place look
// alike here and need a check of their own.
std::vector<std::pair<int32_t, int32_t>> Order(const CLayoutWrapper& layout) {
  std::vector<std::pair<int32_t, int32_t>> order;
  for (int32_t i = 0; i < layout.GetCellCount(); ++i) order.emplace_back(layout.Cell(i)->row, layout.Cell(i)->col);
  return order;
}

// Fills row by row, so the cell at (r, c) gets number r * cols + c. Every cell spans 1x1 and is
// therefore visible; Grid(3, 5) has 15 visible cells, and a zero in either argument gives a layout
// with no cells.
CLayoutWrapper Grid(int32_t rows, int32_t cols) {
  CLayoutWrapper layout;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) layout.AddCell(kLayoutCellPlain, r, c, 1, 1);
  return layout;
}

TEST(LayoutWrapperTest, AddCellMakesNewCellsAndRefusesKindMinusOne) {
  CLayoutWrapper layout;
  EXPECT_EQ(layout.GetIndex(), 0);
  EXPECT_FALSE(layout.IsSelected());
  EXPECT_TRUE(layout.GetName().isEmpty());

  // AddCell answers with the new cell's number. The refused add after this one returns -1 and uses
  // up no number, so the third call gets 1 and not 2.
  EXPECT_EQ(layout.AddCell(kLayoutCellPlain, 0, 0, 0, 0), 0);
  EXPECT_EQ(layout.AddCell(kLayoutCellNone, 1, 1, 1, 1), -1);
  EXPECT_EQ(layout.AddCell(kLayoutCellSingleStream, 0, 1, 1, 1), 1);
  EXPECT_EQ(layout.GetCellCount(), 2);
  EXPECT_EQ(layout.GetVisibleCellCount(), 1);  // the 0,0,0,0 cell is not visible

  bool visible = true;
  // The return value only tells whether the cell exists; the answer itself comes through the
  // argument. It starts as true so that the false below must have been written by the call.
  ASSERT_TRUE(layout.IsCellVisible(0, visible));
  EXPECT_FALSE(visible);
  const SLayoutCell& cell = *layout.Cell(1);
  EXPECT_EQ(cell.orderNumber, 0);
  EXPECT_FALSE(cell.isNotVisible);
  EXPECT_FALSE(cell.isVideoPopupable);
  EXPECT_FALSE(cell.isVideoPopuping);
  // The one default checked here that is neither zero nor false: the quad cell index starts at 1,
  // so a cell that was merely filled with zeros would not pass.
  EXPECT_EQ(cell.stream.fishEye.currentQuadCellIndex, 1u);
  EXPECT_EQ(cell.stream.fishEye.viewType, 0u);
  EXPECT_EQ(cell.stream.sourceDeviceId, 0u);

  // Position changes keep the visibility flag in step.
  ASSERT_TRUE(layout.SetCellPosition(1, 0, 0, 0, 0));
  // Both cells now have 0,0,0,0 and the count drops to 0. Giving cell 0 a 1x1 span next makes it
  // visible although it was created hidden, so the flag follows the latest position in both
  // directions.
  EXPECT_EQ(layout.GetVisibleCellCount(), 0);
  ASSERT_TRUE(layout.SetCellPosition(0, 0, 0, 1, 1));
  EXPECT_EQ(layout.GetVisibleCellCount(), 1);
  layout.ClearCells();
  EXPECT_EQ(layout.GetCellCount(), 0);
}

// Which operations succeed on which kind: one row per operation, one
// column per kind 0..6.
TEST(LayoutWrapperTest, OperationsSucceedOnlyOnTheirKinds) {
  using Op = std::function<bool(CLayoutWrapper&)>;
  // Scratch arguments that the lambdas below capture by reference and share from row to row. Their
  // values are not checked; the table is only about which calls return true and whether a refused
  // call leaves the cell alone.
  SDigitalPTZ ptz;
  FishEyeParameter fish;
  SStreamCellInfo info;
  double d1, d2, d3;
  uint64_t u1, u2;
  bool b;
  int32_t i1, i2, i3, i4;
  // One operation with its expected result for each kind, where the kind's value is the index into
  // the string. "0111001" for digital PTZ means that kinds 1, 2, 3 and 6 succeed and 0, 4 and 5
  // refuse. A further kind needs one more character in every row and a higher bound in the loop
  // below; without the character, index 7 would read the terminating zero and expect a refusal.
  struct Row {
    const char* op;
    Op call;
    const char* kinds;  // '1' where the kind (0..6) succeeds
  } rows[] = {
      {"GetCellPosition", [&](CLayoutWrapper& l) { return l.GetCellPosition(0, i1, i2, i3, i4); }, "1111111"},
      {"GetCellOrderNumber", [&](CLayoutWrapper& l) { return l.GetCellOrderNumber(0, i1); }, "1111111"},
      {"GetCellDigitalPTZ", [&](CLayoutWrapper& l) { return l.GetCellDigitalPTZ(0, ptz); }, "0111001"},
      {"SetCellDigitalPTZ", [&](CLayoutWrapper& l) { return l.SetCellDigitalPTZ(0, ptz); }, "0111001"},
      {"GetCellPanoramaRotation", [&](CLayoutWrapper& l) { return l.GetCellPanoramaRotation(0, d1, d2); }, "0001000"},
      {"SetCellPanoramaRotation", [&](CLayoutWrapper& l) { return l.SetCellPanoramaRotation(0, 1, 2); }, "0001000"},
      {"GetCellFishEyeParameter", [&](CLayoutWrapper& l) { return l.GetCellFishEyeParameter(0, fish); }, "0100001"},
      {"SetCellFishEyeParameter", [&](CLayoutWrapper& l) { return l.SetCellFishEyeParameter(0, fish); }, "0100001"},
      {"GetCellSingleStream", [&](CLayoutWrapper& l) { return l.GetCellSingleStream(0, 0, info); }, "0100001"},
      {"GetCellSingleStream stream 1", [&](CLayoutWrapper& l) { return l.GetCellSingleStream(0, 1, info); }, "0000000"},
      {"SetCellStreamSource", [&](CLayoutWrapper& l) { return l.SetCellStreamSource(0, 0, 1, 2, 3, true); }, "0100001"},
      {"SetCellStreamSource stream 1", [&](CLayoutWrapper& l) { return l.SetCellStreamSource(0, 1, 1, 2, 3, true); },
       "0000000"},
      {"GetCellEMapIndicatorId", [&](CLayoutWrapper& l) { return l.GetCellEMapIndicatorId(0, u1); }, "0000100"},
      {"SetCellEMapIndicatorId", [&](CLayoutWrapper& l) { return l.SetCellEMapIndicatorId(0, 5); }, "0000100"},
      {"GetCellEMapZoom", [&](CLayoutWrapper& l) { return l.GetCellEMapZoom(0, d1, d2, d3); }, "0000100"},
      {"SetCellEMapZoom", [&](CLayoutWrapper& l) { return l.SetCellEMapZoom(0, 1, 2, 3); }, "0000100"},
      {"GetCellPanoramaId", [&](CLayoutWrapper& l) { return l.GetCellPanoramaId(0, u1); }, "0001000"},
      {"SetCellPanoramaId", [&](CLayoutWrapper& l) { return l.SetCellPanoramaId(0, 5); }, "0001000"},
      {"GetCellIODeviceId", [&](CLayoutWrapper& l) { return l.GetCellIODeviceId(0, u1, u2); }, "0000010"},
      {"SetCellIODeviceId", [&](CLayoutWrapper& l) { return l.SetCellIODeviceId(0, 1, 2); }, "0000010"},
      {"GetCellMetadataNodeId", [&](CLayoutWrapper& l) { return l.GetCellMetadataNodeId(0, u1, u2); }, "0000001"},
      {"SetCellMetadataNodeId", [&](CLayoutWrapper& l) { return l.SetCellMetadataNodeId(0, 1, 2); }, "0000001"},
      {"GetCellFixedRatio", [&](CLayoutWrapper& l) { return l.GetCellFixedRatio(0, b); }, "0100001"},
      {"SetCellFixedRatio", [&](CLayoutWrapper& l) { return l.SetCellFixedRatio(0, true); }, "0100001"},
      {"GetCellVideoPopupable", [&](CLayoutWrapper& l) { return l.GetCellVideoPopupable(0, b); }, "1111111"},
      {"SetCellVideoPopuping", [&](CLayoutWrapper& l) { return l.SetCellVideoPopuping(0, true); }, "1111111"},
      {"IsCellVisible", [&](CLayoutWrapper& l) { return l.IsCellVisible(0, b); }, "1111111"},
  };
  for (const Row& row : rows) {
    for (int32_t kind = 0; kind <= 6; ++kind) {
      // A new layout for each pair of operation and kind, so that what one setter wrote cannot
      // influence the next call.
      CLayoutWrapper layout;
      layout.AddCell(kind, 1, 1, 1, 1);
      // Taken by value on purpose: a reference would compare the cell with itself after the call
      // and never show a change.
      const SLayoutCell before = *layout.Cell(0);
      const bool ok = row.call(layout);
      EXPECT_EQ(ok, row.kinds[kind] == '1') << row.op << " on kind " << kind;
      // Only refusals are compared, since a setter that succeeds is free to change the cell.
      if (!ok) {
        EXPECT_TRUE(SameLayoutCell(before, *layout.Cell(0))) << row.op << " changed kind " << kind;
      }
      // Every per-cell operation refuses a number outside the cells.
      CLayoutWrapper empty;
      // The lambdas always ask for cell 0, which a layout without cells does not have. So even the
      // rows with "1111111" must return false here.
      EXPECT_FALSE(row.call(empty)) << row.op << " on no cell";
    }
  }
}

TEST(LayoutWrapperTest, BadCellNumbersChangeNothingAndTypeGivesMinusOne) {
  CLayoutWrapper layout;
  layout.AddCell(kLayoutCellPanorama, 0, 0, 1, 1);
  // The layout has one cell, so 0 is the only good number: -1 lies just below it, 1 is the first
  // past the end and catches an off-by-one check, and 1000 is far outside.
  for (int32_t number : {-1, 1, 1000}) {
    EXPECT_EQ(layout.Type(number), -1);
    EXPECT_FALSE(layout.SetCellPosition(number, 1, 1, 1, 1));
    EXPECT_FALSE(layout.SetCellOrderNumber(number, 1));
    EXPECT_FALSE(layout.SetCellVideoPopupable(number, true));
    EXPECT_FALSE(layout.ChangeCellType(kLayoutCellPlain, number));
    // The layout serves as its own source, so the pointer is good and the refusal must come from
    // the number.
    EXPECT_FALSE(layout.CopyCellFrom(number, &layout));
  }
  EXPECT_EQ(layout.Type(0), kLayoutCellPanorama);

  // Out-arguments stay untouched on a refusal.
  int32_t row = 7, col = 7, rs = 7, cs = 7;
  EXPECT_FALSE(layout.GetCellPosition(1, row, col, rs, cs));
  // Four untouched sevens add up to 28.
  EXPECT_EQ(row + col + rs + cs, 28);
  SDigitalPTZ ptz{1, 2, 3};
  // The cell holds 4, 5, 6 while ptz holds 1, 2, 3. A p that is still 1 after the refusal was
  // therefore not copied from the cell, and a z of 6 after the good call was.
  layout.SetCellDigitalPTZ(0, SDigitalPTZ{4, 5, 6});
  EXPECT_FALSE(layout.GetCellDigitalPTZ(-1, ptz));
  EXPECT_EQ(ptz.p, 1);
  ASSERT_TRUE(layout.GetCellDigitalPTZ(0, ptz));
  EXPECT_EQ(ptz.z, 6);
}

TEST(LayoutWrapperTest, DigitalPTZGoesToThePartOfTheKind) {
  CLayoutWrapper layout;
  layout.AddCell(kLayoutCellCarousel, 0, 0, 1, 1);
  layout.AddCell(kLayoutCellSingleStream, 0, 1, 1, 1);
  layout.AddCell(kLayoutCellPanorama, 0, 2, 1, 1);
  // Each cell gets its own number as p, so the value found in a part also tells which cell the
  // write was meant for.
  for (int32_t n = 0; n < 3; ++n) ASSERT_TRUE(layout.SetCellDigitalPTZ(n, SDigitalPTZ{double(n), 0.5, 2}));
  EXPECT_EQ(layout.Cell(0)->carousel.digitalPTZ.p, 0);
  EXPECT_EQ(layout.Cell(0)->stream.digitalPTZ.t, 0);  // not the stream part
  EXPECT_EQ(layout.Cell(1)->stream.digitalPTZ.p, 1);
  EXPECT_EQ(layout.Cell(2)->panorama.digitalPTZ.p, 2);
  SDigitalPTZ back;
  // Cell 0 was given p = 0, which says little about where the write went, so reading back checks
  // t, which was set to 0.5.
  ASSERT_TRUE(layout.GetCellDigitalPTZ(0, back));
  EXPECT_EQ(back.t, 0.5);
}

TEST(LayoutWrapperTest, ChangeCellTypeKeepsPlaceAndPopupableOnly) {
  CLayoutWrapper layout;
  layout.AddCell(kLayoutCellSingleStream, 2, 3, 1, 2);
  // From here to the fisheye call the cell gets values that differ from the defaults, so that kept
  // and reset fields can be told apart after the change: order number 9 has to return to 0, while
  // popupable has to stay true.
  layout.SetCellOrderNumber(0, 9);
  layout.SetCellVideoPopupable(0, true);
  layout.SetCellVideoPopuping(0, true);
  layout.SetCellStreamSource(0, 0, 5, 6, 1, true);
  FishEyeParameter fish;
  fish.currentQuadCellIndex = 4;
  fish.positionPanView[2] = 1.5f;
  layout.SetCellFishEyeParameter(0, fish);

  // The refused change comes first and must leave the kind as it was, so that the accepted change
  // below still starts from the prepared single stream cell.
  EXPECT_FALSE(layout.ChangeCellType(kLayoutCellNone, 0));
  EXPECT_EQ(layout.Type(0), kLayoutCellSingleStream);
  ASSERT_TRUE(layout.ChangeCellType(kLayoutCellPanorama, 0));
  const SLayoutCell& cell = *layout.Cell(0);
  EXPECT_EQ(cell.kind, kLayoutCellPanorama);
  EXPECT_EQ(cell.row, 2);
  EXPECT_EQ(cell.col, 3);
  EXPECT_EQ(cell.rowSpan, 1);
  EXPECT_EQ(cell.colSpan, 2);
  EXPECT_FALSE(cell.isNotVisible);
  EXPECT_TRUE(cell.isVideoPopupable);
  // Of the two popup flags only popupable survives; this one was set to true above and falls back
  // to false.
  EXPECT_FALSE(cell.isVideoPopuping);
  EXPECT_EQ(cell.orderNumber, 0);
  // The stream part is reset too, although the cell is now a panorama. The stream getters refuse
  // that kind, as the operations table shows, so the fields are read directly from the cell.
  EXPECT_EQ(cell.stream.sourceServerId, 0u);
  // Reset means back to the default, which is 1 for this index and not 0; it was 4 before the
  // change.
  EXPECT_EQ(cell.stream.fishEye.currentQuadCellIndex, 1u);
  EXPECT_EQ(cell.stream.fishEye.positionPanView[2], 0.0f);
}

TEST(LayoutWrapperTest, SingleStreamReadsEveryStreamField) {
  CLayoutWrapper layout;
  // This kind takes the stream operations and has ids of its own as well, so one cell can show
  // that the two sets are stored apart: the stream keeps server 11 while the metadata node keeps
  // server 21.
  layout.AddCell(kLayoutCellMetadataNode, 0, 0, 1, 1);
  // The second argument is the stream number within the cell, and 0 is the only one the operations
  // table shows as accepted. Server 11, device 12, profile 2 and the automatic output profile
  // follow.
  ASSERT_TRUE(layout.SetCellStreamSource(0, 0, 11, 12, 2, true));
  ASSERT_TRUE(layout.SetCellDigitalPTZ(0, SDigitalPTZ{0.1, 0.2, 0.3}));
  ASSERT_TRUE(layout.SetCellFixedRatio(0, true));
  FishEyeParameter fish;
  fish.viewType = 3;
  fish.positionZoomView[3] = 0.25f;
  ASSERT_TRUE(layout.SetCellFishEyeParameter(0, fish));
  ASSERT_TRUE(layout.SetCellMetadataNodeId(0, 21, 22));

  SStreamCellInfo info;
  ASSERT_TRUE(layout.GetCellSingleStream(0, 0, info));
  EXPECT_EQ(info.sourceServerId, 11u);
  EXPECT_EQ(info.sourceDeviceId, 12u);
  EXPECT_EQ(info.profileId, 2);
  EXPECT_TRUE(info.isAutoOutputProfile);
  // Comparing floating-point values exactly is fine here: the number is only stored and read back,
  // with no arithmetic in between.
  EXPECT_EQ(info.digitalPTZ.z, 0.3);
  EXPECT_EQ(info.fishEye.viewType, 3u);
  EXPECT_EQ(info.fishEye.positionZoomView[3], 0.25f);
  EXPECT_TRUE(info.fixedRatio);
  uint64_t server = 0, node = 0;
  ASSERT_TRUE(layout.GetCellMetadataNodeId(0, server, node));
  EXPECT_EQ(server, 21u);
  EXPECT_EQ(node, 22u);

  // Reset returns the struct to the state of a new one, so the quad cell index is expected to be 1
  // again and not 0.
  info.fishEye.Reset();
  EXPECT_EQ(info.fishEye.viewType, 0u);
  EXPECT_EQ(info.fishEye.currentQuadCellIndex, 1u);
  EXPECT_EQ(info.fishEye.positionZoomView[3], 0.0f);
}

TEST(LayoutWrapperTest, SortingByRowThenColumn) {
  CLayoutWrapper layout;
  layout.AddCell(kLayoutCellPlain, 1, 0, 1, 1);
  layout.AddCell(kLayoutCellPlain, 0, 1, 1, 1);
  layout.AddCell(kLayoutCellPlain, 0, 0, 1, 1);
  // The row decides first and the column only breaks ties: (0, 1) comes before (1, 0). Sorting by
  // column first would give (0, 0), (1, 0), (0, 1).
  layout.SortCells();
  EXPECT_EQ(Order(layout), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {1, 0}}));

  // Only the cells before the first hidden one take part.
  CLayoutWrapper partly;
  partly.AddCell(kLayoutCellPlain, 1, 1, 1, 1);
  partly.AddCell(kLayoutCellPlain, 0, 0, 1, 1);
  partly.AddCell(kLayoutCellPlain, 0, 0, 0, 0);
  partly.AddCell(kLayoutCellPlain, 0, 5, 1, 1);
  // The first hidden cell is number 2, so only cells 0 and 1 are sorted and change places. Cell 3
  // at (0, 5) is visible but stands behind the hidden one and stays last, although a full sort
  // would put it before (1, 1).
  partly.SortVisibleCells();
  EXPECT_EQ(Order(partly), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}, {0, 0}, {0, 5}}));
  // The hidden cell lies at (0, 0) like a visible one, so the order alone cannot tell them apart;
  // the flag shows that it kept number 2.
  EXPECT_TRUE(partly.Cell(2)->isNotVisible);
}

TEST(LayoutWrapperTest, DensityLevelByVisibleCells) {
  // The grid gives the visible cells and hidden counts those added behind it. The rows sit on both
  // sides of each step: 3 visible cells give level 0 and 4 give 1, 15 give 1 and 16 give 2. In {3,
  // 5, 9, 1} there are 24 cells in all but 15 visible, so counting the hidden ones would wrongly
  // reach level 2.
  struct Row {
    int32_t rows, cols, hidden, level;
  } rows[] = {{1, 1, 0, 0}, {1, 3, 0, 0}, {2, 2, 0, 1}, {3, 3, 0, 1}, {3, 5, 0, 1},
              {4, 4, 0, 2}, {6, 8, 0, 2}, {1, 3, 5, 0}, {3, 5, 9, 1}, {0, 0, 0, 0}};
  for (const Row& row : rows) {
    CLayoutWrapper layout = Grid(row.rows, row.cols);
    for (int32_t i = 0; i < row.hidden; ++i) layout.AddCell(kLayoutCellPlain, 0, 0, 0, 0);
    EXPECT_EQ(layout.GetDensityLevel(), row.level) << row.rows << "x" << row.cols << " + " << row.hidden;
  }
}

TEST(LayoutWrapperTest, EqualityLooksAtNameAndCellsOnly) {
  // Builds the same contents anew on each call, so every comparison below starts from two separate
  // layouts that agree in name and cells.
  auto make = [] {
    CLayoutWrapper l;
    l.SetName(QStringLiteral("Lobby"));
    l.AddCell(kLayoutCellEMap, 0, 0, 1, 1);
    l.SetCellEMapIndicatorId(0, 40);
    l.SetCellEMapZoom(0, 0.5, 0.5, 2.0);
    l.AddCell(kLayoutCellSingleStream, 0, 1, 1, 1);
    l.SetCellStreamSource(0 + 1, 0, 1, 2, 0, false);
    return l;
  };
  CLayoutWrapper a = make();
  CLayoutWrapper b = make();
  // Sets an id that is certain to differ from that of a, whichever one b drew when it was made.
  // Together with the index and the selection it must not affect the comparison.
  b.SetId(a.GetId() + 1);
  b.SetIndex(3);
  b.SetSelected(true);
  EXPECT_TRUE(a.IsEqual(&b));
  EXPECT_FALSE(a.IsEqual(nullptr));

  // Each change makes a layout that must no longer equal a. Some rows pin down finer rules:
  // "lobby" against "Lobby" shows that case counts in the name, the added 0,0,0,0 cell that hidden
  // cells count, and the last row that cells are compared number by number, since it swaps the two
  // places and leaves the set of occupied places the same.
  struct Row {
    const char* what;
    std::function<void(CLayoutWrapper&)> change;
  } rows[] = {
      {"e-map indicator id", [](CLayoutWrapper& l) { l.SetCellEMapIndicatorId(0, 41); }},
      {"name", [](CLayoutWrapper& l) { l.SetName(QStringLiteral("lobby")); }},
      {"one more cell", [](CLayoutWrapper& l) { l.AddCell(kLayoutCellPlain, 0, 0, 0, 0); }},
      {"order number", [](CLayoutWrapper& l) { l.SetCellOrderNumber(1, 1); }},
      {"popuping", [](CLayoutWrapper& l) { l.SetCellVideoPopuping(1, true); }},
      {"fisheye pan view",
       [](CLayoutWrapper& l) {
         FishEyeParameter f;
         // One element of one array is enough to make the cells differ, so the comparison has to
         // reach into the fisheye arrays.
         f.positionPanView[1] = 0.5f;
         l.SetCellFishEyeParameter(1, f);
       }},
      {"fixed ratio", [](CLayoutWrapper& l) { l.SetCellFixedRatio(1, true); }},
      {"stream profile", [](CLayoutWrapper& l) { l.SetCellStreamSource(1, 0, 1, 2, 1, false); }},
      {"cell order", [](CLayoutWrapper& l) { l.SetCellPosition(1, 0, 0, 1, 1), l.SetCellPosition(0, 0, 1, 1, 1); }},
  };
  for (const Row& row : rows) {
    // Made anew for each row; otherwise the first change would stay and hide a later one that the
    // comparison misses.
    CLayoutWrapper changed = make();
    row.change(changed);
    EXPECT_FALSE(a.IsEqual(&changed)) << row.what;
  }
}

TEST(LayoutWrapperTest, CopyCellFromReplacesTheWholeCell) {
  CLayoutWrapper source;
  source.AddCell(kLayoutCellCarousel, 3, 4, 2, 2);
  // Cell hands out a pointer to const, and the cast is the way to fill the carousel fields. It is
  // allowed because source itself is not const.
  SLayoutCell* raw = const_cast<SLayoutCell*>(source.Cell(0));
  raw->carousel.carouselId = 77;  // fields with no setter of their own travel with the cell
  raw->carousel.displayDuration = 15;

  CLayoutWrapper target;
  target.AddCell(kLayoutCellPlain, 0, 0, 1, 1);
  target.AddCell(kLayoutCellPlain, 0, 1, 1, 1);
  // The same number is used on both sides. Target cell 0 was plain at (0, 0) and becomes a
  // carousel at (3, 4) spanning 2x2, so the place is copied along with the contents.
  ASSERT_TRUE(target.CopyCellFrom(0, &source));
  EXPECT_TRUE(SameLayoutCell(*target.Cell(0), *source.Cell(0)));
  // Number 1 exists in the target but not in the source, so a check against the target's count
  // alone would not be enough.
  EXPECT_FALSE(target.CopyCellFrom(1, &source));  // no cell 1 in the source
  EXPECT_EQ(target.Type(1), kLayoutCellPlain);
  EXPECT_FALSE(target.CopyCellFrom(0, nullptr));
}

TEST(LayoutWrapperTest, NewLayoutsDrawConsecutiveIds) {
  // The order of declaration matters, since a draws its id before b. Only differences are checked,
  // because other tests in the same process may have drawn ids already; nothing else may draw one
  // while this test runs.
  CLayoutWrapper a, b;
  EXPECT_EQ(b.GetId(), a.GetId() + 1);
  // A direct call draws from the same sequence as the layouts, so it gets the number right after
  // that of b.
  EXPECT_EQ(GenerateUniqueId(), b.GetId() + 1);
}

}  // namespace
