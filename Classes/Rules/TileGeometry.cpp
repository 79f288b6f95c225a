/*
 * Lays out a grid page from a table of grid shapes. tiles takes the column and row counts for the
 * orientation, derives one common tile size, then places each label, picture and spinner,
 * narrowing the picture for certain grids. Coordinates are whole points, rounded down.
 */
#include "Classes/Rules/TileGeometry.h"

#include <cmath>

namespace sb {

namespace {

struct GridRow {
  GridClass grid;
  int32_t portraitColumns, portraitRows;
  // Fixed picture heights; 0 where the height follows the page.
  int32_t portraitPicture, landscapePicture;
};

// Landscape swaps columns and rows, except 2X2.
const GridRow kGrids[] = {
    {GridClass::Grid1X2, 1, 2, 0, 0},    {GridClass::Grid1X3, 1, 3, 0, 0}, {GridClass::Grid2X2, 2, 2, 0, 0},
    {GridClass::Grid2X3, 2, 3, 0, 0},    {GridClass::Grid3X5, 3, 5, 0, 0}, {GridClass::Grid4X6, 4, 6, 132, 148},
    {GridClass::Grid5X8, 5, 8, 94, 112},
};

// Null for a grid without a table row; the callers turn that into 0 or an empty list.
const GridRow *rowOf(GridClass grid) {
  for (const auto &row : kGrids)
    if (row.grid == grid) return &row;
  return nullptr;
}

}  // namespace

int32_t TileGeometry::columns(GridClass grid, bool portrait) {
  const GridRow *row = rowOf(grid);
  if (!row) return 0;
  if (grid == GridClass::Grid2X2 || portrait) return row->portraitColumns;
  return row->portraitRows;
}

int32_t TileGeometry::rows(GridClass grid, bool portrait) {
  const GridRow *row = rowOf(grid);
  if (!row) return 0;
  if (grid == GridClass::Grid2X2 || portrait) return row->portraitRows;
  return row->portraitColumns;
}

std::vector<TileFrame> TileGeometry::tiles(GridClass grid, int32_t orientation, DeviceKind kind, bool tallPhone,
                                           double width, double height) {
  const GridRow *row = rowOf(grid);
  // Must come before the divisions below, as columns and rows are 0 for an unknown grid.
  if (!row) return {};
  const bool portrait = isPortrait(orientation);
  const int32_t cols = columns(grid, portrait);
  const int32_t rowCount = rows(grid, portrait);
  const auto fullWidth = static_cast<int32_t>(std::floor(width));
  // The rounding remainder stays free at the right edge: 320 points in 3 columns gives 106 each
  // and leaves 2.
  const auto columnWidth = static_cast<int32_t>(std::floor(width / cols));
  const int32_t fixed = portrait ? row->portraitPicture : row->landscapePicture;
  // With 2 rows on a page 400 high, (400 - 36) / 2 gives pictures of 182 and a step of 200. Fixed
  // heights ignore the page: 4X6 in portrait takes 6 * (132 + 18) = 900 points.
  const int32_t pictureHeight =
      fixed > 0 ? fixed : static_cast<int32_t>(std::floor((height - kLabelHeight * rowCount) / rowCount));
  const int32_t step = pictureHeight + kLabelHeight;

  std::vector<TileFrame> frames;
  for (int32_t t = 0; t < cols * rowCount; ++t) {
    const int32_t r = t / cols;
    const int32_t c = t % cols;
    TileFrame f;
    f.label = {c * columnWidth, r * step, columnWidth, kLabelHeight};
    f.picture = {c * columnWidth, r * step + kLabelHeight, columnWidth, pictureHeight};
    if (portrait && (grid == GridClass::Grid1X2 || grid == GridClass::Grid1X3)) {
      f.label.width = fullWidth;
      f.picture.width = fullWidth;
    }
    if (portrait && grid == GridClass::Grid1X3) {
      // Only the picture is inset, the label keeps the full width: a 320-point page gives a
      // picture 280 wide, or 196 with the larger inset.
      const int32_t inset = tallPhone ? 20 : 62;
      f.picture.x = inset;
      f.picture.width = fullWidth - 2 * inset;
    }
    if (!portrait && grid == GridClass::Grid2X2 && kind == DeviceKind::Phone) {
      f.picture.x = c * columnWidth + 42;
      f.picture.width = columnWidth - 84;
    }
    // Computed after the insets, so that it centres on the final picture.
    f.spinner = {f.picture.x + (f.picture.width - kSpinnerSize) / 2,
                 f.picture.y + (f.picture.height - kSpinnerSize) / 2, kSpinnerSize, kSpinnerSize};
    frames.push_back(f);
  }
  return frames;
}

}  // namespace sb
