// The chroma terms of the YUV to RGB conversion, one table per term,
// indexed by the 8-bit U or V sample. Made once at compile time: the
// conversion runs on every engine thread that delivers pictures, and tables
// shared between them must not be written while others read.
#pragma once

#include <array>
#include <cstdint>

namespace sb {

namespace colour_tables {
using Table = std::array<int32_t, 256>;
// (v - 128) * factor, truncated toward zero.
constexpr Table make(double factor) {
  Table t{};
  for (int v = 0; v < 256; ++v) t[size_t(v)] = int32_t((v - 128) * factor);
  return t;
}
}  // namespace colour_tables

class ColourTables {
 public:
  using Table = colour_tables::Table;

  static constexpr Table kRedFromV = colour_tables::make(1.403);
  static constexpr Table kGreenFromU = colour_tables::make(-0.344);
  static constexpr Table kGreenFromV = colour_tables::make(-0.714);
  static constexpr Table kBlueFromU = colour_tables::make(1.773);
};

}  // namespace sb
