// The terms of the YUV to RGB conversion in 1/256 units, one table per
// term, indexed by the 8-bit Y, U or V sample, for each range and matrix a
// picture can declare: a channel is the sum of its terms, rounded once. Made once at compile time: the conversion runs
// on every engine thread that delivers pictures, and tables shared between them must not be written while others read.
#pragma once

#include <array>
#include <cstdint>

#include "Classes/Utility/VideoColour.h"

namespace sb {

namespace colour_tables {
using Table = std::array<int32_t, 256>;
constexpr int32_t kOne = 256;
constexpr int32_t nearest(double x) { return int32_t(x < 0 ? x - 0.5 : x + 0.5); }
// (v - 128) * factor truncated toward zero, in whole units: the JPEG
// table's terms as they always were.
constexpr Table make(double factor) {
  Table t{};
  for (int v = 0; v < 256; ++v) t[size_t(v)] = int32_t((v - 128) * factor) * kOne;
  return t;
}
// (v - 128) * factor.
constexpr Table rounded(double factor) {
  Table t{};
  for (int v = 0; v < 256; ++v) t[size_t(v)] = nearest((v - 128) * factor * kOne);
  return t;
}
// Luma as 0-255: limited levels stretched from 16-235, full as they are.
constexpr Table luma(bool full) {
  Table t{};
  for (int v = 0; v < 256; ++v) t[size_t(v)] = full ? v * kOne : nearest((v - 16) * 255.0 / 219.0 * kOne);
  return t;
}

struct Set {
  Table luma;
  Table redFromV;
  Table greenFromU;
  Table greenFromV;
  Table blueFromU;
};

// The terms for luma weights kr and kb; limited chroma spans 224 levels.
constexpr Set make(bool full, double kr, double kb) {
  const double kg = 1.0 - kr - kb;
  const double s = full ? 1.0 : 255.0 / 224.0;
  return Set{luma(full), rounded(2 * (1 - kr) * s), rounded(-2 * (1 - kb) * kb / kg * s),
             rounded(-2 * (1 - kr) * kr / kg * s), rounded(2 * (1 - kb) * s)};
}
}  // namespace colour_tables

class ColourTables {
 public:
  using Table = colour_tables::Table;
  using Set = colour_tables::Set;

  // Full-range BT.601 with the JPEG standard's rounded factors.
  static constexpr Set kFull601{colour_tables::luma(true), colour_tables::make(1.403), colour_tables::make(-0.344),
                                colour_tables::make(-0.714), colour_tables::make(1.773)};
  static constexpr Set kLimited601 = colour_tables::make(false, 0.299, 0.114);
  static constexpr Set kFull709 = colour_tables::make(true, 0.2126, 0.0722);
  static constexpr Set kLimited709 = colour_tables::make(false, 0.2126, 0.0722);

  static const Set &forColour(VideoColour colour) {
    const bool full = colour.range == VideoColourRange::Full;
    if (colour.matrix == VideoColourMatrix::BT709) return full ? kFull709 : kLimited709;
    return full ? kFull601 : kLimited601;
  }
};

}  // namespace sb
