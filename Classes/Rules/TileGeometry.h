// Where a grid page puts its tiles: each tile is a name label 18 points high
// above its picture, tiles numbered row by row, with a 20 x 20 spinner centred
// on the picture. The page size is the pager's scroll-view size.
#pragma once

#include <cstdint>
#include <vector>

#include "Classes/Rules/LivePages.h"

namespace sb {

struct TileRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  bool operator==(const TileRect &o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

struct TileFrame {
  TileRect label;
  TileRect picture;
  TileRect spinner;
};

class TileGeometry {
 public:
  static constexpr int32_t kLabelHeight = 18;
  static constexpr int32_t kSpinnerSize = 20;

  // The orientation values the pages receive: 1 or 2 are portrait, anything
  // else (3, 4, or 0 when unknown) landscape.
  static bool isPortrait(int32_t orientation) { return orientation == 1 || orientation == 2; }

  // Columns and rows of the grid in the orientation.
  static int32_t columns(GridClass grid, bool portrait);
  static int32_t rows(GridClass grid, bool portrait);
  // Tiles of the grid.
  static int32_t tileCount(GridClass grid) { return columns(grid, true) * rows(grid, true); }

  // Every tile's frames, tile 0 first, on a page of width x height points.
  // `tallPhone`: the phone's preferred display mode is 640 x 1136 pixels.
  static std::vector<TileFrame> tiles(GridClass grid, int32_t orientation, DeviceKind kind, bool tallPhone,
                                      double width, double height);
};

}  // namespace sb
