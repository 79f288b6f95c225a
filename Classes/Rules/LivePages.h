// The live grid's layouts and page arithmetic: which grid a layout index
// stands for, how many tiles a page holds, and which page and tile show a
// channel. Channels run from 0 to the camera total - 1; page p of a layout
// with n tiles a page shows channels p * n to p * n + n - 1.
#pragma once

#include <cstdint>

namespace sb {

// Phone or tablet; a platform that cannot tell counts as a phone.
enum class DeviceKind { Phone, Tablet };

// The grid page classes, by their grid.
enum class GridClass { None, Grid1X2, Grid1X3, Grid2X2, Grid2X3, Grid3X5, Grid4X6, Grid5X8 };

class LivePages {
 public:
  // Layout indexes as they are stored with a site or a My View.
  enum Layout : int32_t {
    k2X3 = 0,
    k3X5 = 1,
    k4X6 = 2,
    k5X8 = 3,
    k2X2 = 4,
    k1X3 = 5,
    k1X2 = 6,
    k1X1 = 7,
  };

  // Tiles a page of the layout holds: 6, 15, 24, 40, 4, 3, 2 for indexes 0
  // to 6, and 1 for any other index (1X1 among them).
  static int32_t tilesPerPage(int32_t layout);
  // The layout's name ("2X3" ...); empty for an index outside 0 to 7.
  static const char *name(int32_t layout);
  // The page class that serves the layout on the device kind; None where the
  // kind has no page for it (3X5, 4X6, 5X8 on a phone, 1X3 on a tablet, any
  // index outside 0 to 7). 1X1 is served by 1X2 pages that are never shown.
  static GridClass gridClass(int32_t layout, DeviceKind kind);
  // Whether the layout toolbar of the device kind offers the layout.
  static bool onToolbar(int32_t layout, DeviceKind kind);
  // The layout a pager shows for a stored index: the index itself where the
  // device kind has a page for it, else 2X3.
  static int32_t usableLayout(int32_t layout, DeviceKind kind);

  // Pages for `total` cameras, n a page: at least 1; T = 2n gives 2.
  static int32_t pageCount(int32_t total, int32_t n);
  // The page and the tile of a channel.
  static int32_t pageOfChannel(int32_t channel, int32_t n) { return n > 0 ? channel / n : 0; }
  static int32_t tileOfChannel(int32_t channel, int32_t n) { return n > 0 ? channel % n : 0; }
  // The first channel of a page.
  static int32_t firstChannel(int32_t page, int32_t n) { return page * n; }
  // Cameras shown on page p: n, fewer on the last page, 0 past it.
  static int32_t camerasOnPage(int32_t page, int32_t n, int32_t total);
};

}  // namespace sb
