/*
 * Checks how a drag's offset is turned into one of eight directions or none. A single table of
 * offsets runs through judge(), with rows placed on both sides of the length limit and of the
 * angles where a straight move becomes a diagonal one.
 */
#include "Classes/Rules/PanDirection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Code = sb::PanDirection::Code;

TEST(PanDirection, JudgesTheMoveByItsLengthAndAngle) {
  struct Row {
    const char *name;
    double dx, dy;
    Code code;
  };
  // tan(10°) is about 0.1763, so with dx = 100 the border lies at dy = 17.63. The factor 0.999999
  // lands just under it and 1.01 gives about 17.81, just over.
  const double t10 = std::tan(10.0 * M_PI / 180.0);
  const Row rows[] = {
      {"too short", 12, 8, Code::None},
      {"exactly 20 is still too short", 10, 10, Code::None},
      {"just over 20", 20.5, 0, Code::Right},
      {"left", -30, 2, Code::Left},
      {"up (dy positive is upward)", 0, 25, Code::Up},
      {"down", 3, -40, Code::Down},
      {"right and up", 30, 30, Code::RightUp},
      {"right and down", 30, -20, Code::RightDown},
      {"left and up", -15, 30, Code::LeftUp},
      {"left and down", -30, -30, Code::LeftDown},
      {"10 degrees is not diagonal", 100, 100 * t10 * 0.999999, Code::Right},
      {"just past 10 degrees is", 100, 100 * t10 * 1.01, Code::RightUp},
      {"80 degrees is not diagonal", 100 * t10 * 0.999999, -100, Code::Down},
      {"a tie off the diagonal goes sideways", -21, 0, Code::Left},
      {"not a number", NAN, 30, Code::None},
  };
  // The length is |dx| + |dy|, not the straight-line distance: 12 and 8 add up to 20, which is
  // still None.
  for (const Row &row : rows) EXPECT_EQ(sb::PanDirection::judge(row.dx, row.dy), row.code) << row.name;
}

}  // namespace
