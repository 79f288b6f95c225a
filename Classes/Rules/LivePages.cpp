/*
 * Answers layout questions from one table and does the page arithmetic on plain counts. The layout
 * lookups go through rowOf, which gives null for an unknown index, and each caller turns that into
 * its own fallback. The page functions take a tile count instead of a layout; tilesPerPage
 * supplies one that is at least 1 for any index.
 */
#include "Classes/Rules/LivePages.h"

#include <algorithm>
#include <iterator>

namespace sb {

namespace {

// Page class and toolbar flag are independent: 4X6 has a tablet page, yet the tablet toolbar does
// not offer it.
struct LayoutRow {
  int32_t index;
  const char *name;
  int32_t tiles;
  GridClass tablet;
  GridClass phone;
  bool toolbarTablet;
  bool toolbarPhone;
};

// One row per layout index.
const LayoutRow kLayouts[] = {
    {LivePages::k2X3, "2X3", 6, GridClass::Grid2X3, GridClass::Grid2X3, true, true},
    {LivePages::k3X5, "3X5", 15, GridClass::Grid3X5, GridClass::None, true, false},
    {LivePages::k4X6, "4X6", 24, GridClass::Grid4X6, GridClass::None, false, false},
    {LivePages::k5X8, "5X8", 40, GridClass::Grid5X8, GridClass::None, false, false},
    {LivePages::k2X2, "2X2", 4, GridClass::Grid2X2, GridClass::Grid2X2, true, true},
    {LivePages::k1X3, "1X3", 3, GridClass::None, GridClass::Grid1X3, false, true},
    {LivePages::k1X2, "1X2", 2, GridClass::Grid1X2, GridClass::Grid1X2, true, true},
    {LivePages::k1X1, "1X1", 1, GridClass::Grid1X2, GridClass::Grid1X2, true, true},
};

// Matches the index field, not the array position, so the row order does not matter.
const LayoutRow *rowOf(int32_t layout) {
  const auto at = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                               [layout](const LayoutRow &row) { return row.index == layout; });
  return at == std::end(kLayouts) ? nullptr : at;
}

}  // namespace

int32_t LivePages::tilesPerPage(int32_t layout) {
  const LayoutRow *row = rowOf(layout);
  return row && layout != k1X1 ? row->tiles : 1;
}

const char *LivePages::name(int32_t layout) {
  const LayoutRow *row = rowOf(layout);
  return row ? row->name : "";
}

GridClass LivePages::gridClass(int32_t layout, DeviceKind kind) {
  const LayoutRow *row = rowOf(layout);
  if (!row) return GridClass::None;
  return kind == DeviceKind::Tablet ? row->tablet : row->phone;
}

bool LivePages::onToolbar(int32_t layout, DeviceKind kind) {
  const LayoutRow *row = rowOf(layout);
  return row && (kind == DeviceKind::Tablet ? row->toolbarTablet : row->toolbarPhone);
}

int32_t LivePages::usableLayout(int32_t layout, DeviceKind kind) {
  // 2X3 has a page on both device kinds, so the result can always be shown. A stored 3X5 stays 3X5
  // on a tablet and becomes 2X3 on a phone.
  return gridClass(layout, kind) == GridClass::None ? k2X3 : layout;
}

int32_t LivePages::pageCount(int32_t total, int32_t n) {
  // With n = 6, totals 0 to 6 give 1 page, 12 gives 1 + 11 / 6 = 2 and 13 gives 3. Subtracting 1
  // from the total keeps an exact multiple from adding an empty page.
  if (n <= 0) return 1;
  // 1 page, plus one for every full n that the total exceeds.
  return total > n ? 1 + (total - 1) / n : 1;
}

int32_t LivePages::camerasOnPage(int32_t page, int32_t n, int32_t total) {
  const int32_t first = firstChannel(page, n);
  // Without this a page past the end would give a negative count. For 8 cameras and n = 6, page 1
  // starts at 6 and shows 2, while page 2 starts at 12 and shows 0.
  if (page < 0 || first >= total) return 0;
  return std::min(n, total - first);
}

}  // namespace sb
