// Where the grid pages put their tiles, by table: grid, orientation, device
// kind and page size against one tile's label, picture and spinner.
#include <gtest/gtest.h>

#include "Classes/Rules/TileGeometry.h"

namespace sb {
// How a failing case prints a rectangle.
void PrintTo(const TileRect &r, std::ostream *out) {
  *out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
}  // namespace sb

namespace {

using sb::DeviceKind;
using sb::GridClass;
using sb::TileGeometry;
using sb::TileRect;

// Each row asks for a whole page but checks one tile, counted along the rows from the top left. In
// 5X8 portrait, tile 39 is row 7, column 4: a column is 768 / 5 cut to 153, so x is 4 * 153 = 612,
// and rows are 112 apart, so y is 7 * 112 = 784.
TEST(TileGeometry, TilesByGridOrientationAndDevice) {
  struct Row {
    const char *name;
    GridClass grid;
    int32_t orientation;
    DeviceKind kind;
    // Told apart by the two 1X3 portrait rows: on the 320 wide page a tall phone's picture is 280
    // wide at x 20, another phone's 196 wide at x 62. Both are centred, and label and spinner are
    // the same for the two.
    bool tall;
    double w, h;
    int32_t tile;
    // The label is an 18 high strip across the column and the picture starts right below it. The
    // 20 by 20 spinner sits in the middle of the picture, cut to whole numbers: for 2X3 landscape,
    // 341 + (341 - 20) / 2 is 501.5 and gives 501.
    TileRect label, picture, spinner;
  };
  const DeviceKind T = DeviceKind::Tablet, P = DeviceKind::Phone;
  // The 4X6 and 5X8 rows do not share out the page height: 1004 / 6 would put the 4X6 portrait
  // rows 167 apart, but 150 is expected. The other grids do share it, as 700 / 2 = 350 for 2X3
  // landscape.
  const Row rows[] = {
      // 768 wide: columns of 192, pictures 132 high, the second row's labels at 150.
      {"4X6 portrait",
       GridClass::Grid4X6,
       1,
       T,
       false,
       768,
       1004,
       4,
       {0, 150, 192, 18},
       {0, 168, 192, 132},
       {86, 224, 20, 20}},
      {"4X6 landscape",
       GridClass::Grid4X6,
       4,
       T,
       false,
       1024,
       700,
       6,
       {0, 166, 170, 18},
       {0, 184, 170, 148},
       {75, 248, 20, 20}},
      {"5X8 portrait",
       GridClass::Grid5X8,
       1,
       T,
       false,
       768,
       1000,
       39,
       {612, 784, 153, 18},
       {612, 802, 153, 94},
       {678, 839, 20, 20}},
      {"5X8 landscape",
       GridClass::Grid5X8,
       3,
       T,
       false,
       1024,
       700,
       9,
       {128, 130, 128, 18},
       {128, 148, 128, 112},
       {182, 194, 20, 20}},
      {"2X3 portrait",
       GridClass::Grid2X3,
       1,
       T,
       false,
       768,
       960,
       3,
       {384, 320, 384, 18},
       {384, 338, 384, 302},
       {566, 479, 20, 20}},
      {"2X3 landscape",
       GridClass::Grid2X3,
       4,
       T,
       false,
       1024,
       700,
       4,
       {341, 350, 341, 18},
       {341, 368, 341, 332},
       {501, 524, 20, 20}},
      {"3X5 landscape",
       GridClass::Grid3X5,
       4,
       T,
       false,
       1024,
       700,
       7,
       {408, 233, 204, 18},
       {408, 251, 204, 215},
       {500, 348, 20, 20}},
      {"3X5 portrait, fractional width",
       GridClass::Grid3X5,
       2,
       T,
       false,
       767.5,
       1000,
       1,
       {255, 0, 255, 18},
       {255, 18, 255, 182},
       {372, 99, 20, 20}},
      {"1X2 portrait",
       GridClass::Grid1X2,
       1,
       P,
       false,
       320,
       400,
       1,
       {0, 200, 320, 18},
       {0, 218, 320, 182},
       {150, 299, 20, 20}},
      {"1X2 landscape",
       GridClass::Grid1X2,
       4,
       P,
       false,
       480,
       300,
       1,
       {240, 0, 240, 18},
       {240, 18, 240, 282},
       {350, 149, 20, 20}},
      {"1X3 portrait, tall phone",
       GridClass::Grid1X3,
       1,
       P,
       true,
       320,
       500,
       0,
       {0, 0, 320, 18},
       {20, 18, 280, 148},
       {150, 82, 20, 20}},
      {"1X3 portrait, other phone",
       GridClass::Grid1X3,
       1,
       P,
       false,
       320,
       500,
       0,
       {0, 0, 320, 18},
       {62, 18, 196, 148},
       {150, 82, 20, 20}},
      {"1X3 landscape",
       GridClass::Grid1X3,
       4,
       P,
       false,
       480,
       300,
       2,
       {320, 0, 160, 18},
       {320, 18, 160, 282},
       {390, 149, 20, 20}},
      {"2X2 landscape on a phone is inset",
       GridClass::Grid2X2,
       4,
       P,
       false,
       480,
       300,
       3,
       {240, 150, 240, 18},
       {282, 168, 156, 132},
       {350, 224, 20, 20}},
      {"2X2 landscape on a tablet",
       GridClass::Grid2X2,
       4,
       T,
       false,
       480,
       300,
       3,
       {240, 150, 240, 18},
       {240, 168, 240, 132},
       {350, 224, 20, 20}},
      {"2X2 portrait on a phone",
       GridClass::Grid2X2,
       1,
       P,
       false,
       320,
       400,
       2,
       {0, 200, 160, 18},
       {0, 218, 160, 182},
       {70, 299, 20, 20}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    const auto tiles = TileGeometry::tiles(r.grid, r.orientation, r.kind, r.tall, r.w, r.h);
    // A wrong count ends the whole test here, since a tile picked by index would then mean
    // nothing.
    ASSERT_EQ(static_cast<int32_t>(tiles.size()), TileGeometry::tileCount(r.grid));
    const auto &f = tiles.at(static_cast<size_t>(r.tile));
    EXPECT_EQ(f.label, r.label);
    EXPECT_EQ(f.picture, r.picture);
    EXPECT_EQ(f.spinner, r.spinner);
  }
}

// An orientation that is neither portrait value lays a grid out as the
// landscape one does, tile by tile.
TEST(TileGeometry, UnknownOrientationCountsLandscape) {
  // The grids of the size table below except None, which has no tiles to compare.
  const GridClass grids[] = {GridClass::Grid1X2, GridClass::Grid1X3, GridClass::Grid2X2, GridClass::Grid2X3,
                             GridClass::Grid3X5, GridClass::Grid4X6, GridClass::Grid5X8};
  for (const GridClass grid : grids)
    for (const DeviceKind kind : {DeviceKind::Phone, DeviceKind::Tablet}) {
      SCOPED_TRACE(testing::Message() << "grid " << static_cast<int>(grid) << ", kind " << static_cast<int>(kind));
      // The table above uses 1 and 2 for portrait, 3 and 4 for landscape; 0 is none of these.
      const auto landscape = TileGeometry::tiles(grid, 4, kind, false, 480, 300);
      const auto unknown = TileGeometry::tiles(grid, 0, kind, false, 480, 300);
      // The sizes must agree before the loop, which indexes both lists by the length of one.
      ASSERT_EQ(unknown.size(), landscape.size());
      for (size_t i = 0; i < unknown.size(); ++i) {
        EXPECT_EQ(unknown[i].label, landscape[i].label) << "tile " << i;
        EXPECT_EQ(unknown[i].picture, landscape[i].picture) << "tile " << i;
        EXPECT_EQ(unknown[i].spinner, landscape[i].spinner) << "tile " << i;
      }
    }
}

// The two numbers in a grid's name multiply to its tile count; the first is its columns in
// portrait, the second in landscape. 3X5 holds 15 tiles, 3 across in portrait and 5 across in
// landscape.
TEST(TileGeometry, GridSizes) {
  struct Row {
    GridClass grid;
    int32_t tiles, portraitColumns, landscapeColumns;
  };
  const Row rows[] = {
      {GridClass::Grid1X2, 2, 1, 2},  {GridClass::Grid1X3, 3, 1, 3},  {GridClass::Grid2X2, 4, 2, 2},
      {GridClass::Grid2X3, 6, 2, 3},  {GridClass::Grid3X5, 15, 3, 5}, {GridClass::Grid4X6, 24, 4, 6},
      {GridClass::Grid5X8, 40, 5, 8}, {GridClass::None, 0, 0, 0},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(TileGeometry::tileCount(r.grid), r.tiles);
    EXPECT_EQ(TileGeometry::columns(r.grid, true), r.portraitColumns);
    EXPECT_EQ(TileGeometry::columns(r.grid, false), r.landscapeColumns);
  }
  // None has zero columns, so a page of it must come back empty instead of being divided by them.
  EXPECT_TRUE(TileGeometry::tiles(GridClass::None, 1, DeviceKind::Tablet, false, 768, 1024).empty());
}

}  // namespace
