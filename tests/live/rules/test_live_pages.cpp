// The live grid's layouts and page arithmetic, by table.
#include <gtest/gtest.h>

#include "Classes/Rules/LivePages.h"

namespace {

using sb::DeviceKind;
using sb::GridClass;
using sb::LivePages;

// Indexes 8 and -1 lie outside the known layouts: they give one tile a page, no grid and no
// toolbar button. Layout 7 also has one tile a page, yet reports the 1X2 grid on both device
// kinds.
TEST(LivePages, LayoutTable) {
  struct Row {
    int32_t layout;
    int32_t tiles;
    GridClass tablet, phone;
    bool toolbarTablet, toolbarPhone;
  };
  const Row rows[] = {
      {0, 6, GridClass::Grid2X3, GridClass::Grid2X3, true, true},
      {1, 15, GridClass::Grid3X5, GridClass::None, true, false},
      {2, 24, GridClass::Grid4X6, GridClass::None, false, false},
      {3, 40, GridClass::Grid5X8, GridClass::None, false, false},
      {4, 4, GridClass::Grid2X2, GridClass::Grid2X2, true, true},
      {5, 3, GridClass::None, GridClass::Grid1X3, false, true},
      {6, 2, GridClass::Grid1X2, GridClass::Grid1X2, true, true},
      {7, 1, GridClass::Grid1X2, GridClass::Grid1X2, true, true},
      {8, 1, GridClass::None, GridClass::None, false, false},
      {-1, 1, GridClass::None, GridClass::None, false, false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.layout);
    // The tile count takes no device kind: layout 5 gives 3 even where a tablet has no grid for it
    // and usableLayout answers 0 instead.
    EXPECT_EQ(LivePages::tilesPerPage(r.layout), r.tiles);
    EXPECT_EQ(LivePages::gridClass(r.layout, DeviceKind::Tablet), r.tablet);
    EXPECT_EQ(LivePages::gridClass(r.layout, DeviceKind::Phone), r.phone);
    EXPECT_EQ(LivePages::onToolbar(r.layout, DeviceKind::Tablet), r.toolbarTablet);
    EXPECT_EQ(LivePages::onToolbar(r.layout, DeviceKind::Phone), r.toolbarPhone);
    // An index without a page on the device kind is shown as 2X3.
    EXPECT_EQ(LivePages::usableLayout(r.layout, DeviceKind::Tablet), r.tablet == GridClass::None ? 0 : r.layout);
    EXPECT_EQ(LivePages::usableLayout(r.layout, DeviceKind::Phone), r.phone == GridClass::None ? 0 : r.layout);
  }
}

// Pages are rounded up and there is at least one: 13 cameras at 6 a page need 3, and 0 cameras
// still give 1.
TEST(LivePages, PageCounts) {
  struct Row {
    int32_t total, n, pages;
  };
  const Row rows[] = {
      {0, 6, 1},   {1, 6, 1},   {6, 6, 1},   {7, 6, 2},   {12, 6, 2},  {13, 6, 3}, {15, 15, 1},
      {16, 15, 2}, {48, 24, 2}, {49, 24, 3}, {40, 40, 1}, {41, 40, 2}, {4, 4, 1},  {9, 4, 3},
      {3, 3, 1},   {4, 3, 2},   {2, 2, 1},   {5, 2, 3},   {0, 1, 1},   {1, 1, 1},  {64, 1, 64},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << r.total << " cameras, " << r.n << " a page");
    EXPECT_EQ(LivePages::pageCount(r.total, r.n), r.pages);
  }
}

// Channels, pages and tiles count from 0, so the page is the quotient and the tile the remainder:
// 17 / 15 is 1, remainder 2.
TEST(LivePages, ChannelsOnPages) {
  // Channel 17 of 3X5 lies on page 1, tile 2.
  EXPECT_EQ(LivePages::pageOfChannel(17, 15), 1);
  EXPECT_EQ(LivePages::tileOfChannel(17, 15), 2);
  struct Row {
    // `first` is page times n without clamping, while `cameras` is what is left of the total, held
    // between 0 and n. With 13 cameras, page 3 starts at 18 and is empty; page -1 starts at -6 and
    // is empty too.
    int32_t page, n, total, first, cameras;
  };
  const Row rows[] = {
      // 2X3 with 13 cameras: page 2 shows channel 12 only.
      {0, 6, 13, 0, 6},   {1, 6, 13, 6, 6},   {2, 6, 13, 12, 1}, {3, 6, 13, 18, 0},  {0, 6, 0, 0, 0},
      {0, 40, 41, 0, 40}, {1, 40, 41, 40, 1}, {2, 1, 3, 2, 1},   {-1, 6, 13, -6, 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "page " << r.page << " of " << r.n << " with " << r.total);
    EXPECT_EQ(LivePages::firstChannel(r.page, r.n), r.first);
    EXPECT_EQ(LivePages::camerasOnPage(r.page, r.n, r.total), r.cameras);
  }
}

}  // namespace
