/*
 * Turns one move into a direction code from its size, angle and signs, keeping no state between
 * calls.
 */
#include "Classes/Rules/PanDirection.h"

#include <cmath>

namespace sb {

PanDirection::Code PanDirection::judge(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return None;
  if (std::fabs(dx) + std::fabs(dy) <= kMinimumMove) return None;
  // |atan(dy / dx)|; a vertical move (dx 0) is 90 degrees.
  const double angle = dx == 0.0 ? 90.0 : std::fabs(std::atan(dy / dx)) * 180.0 / M_PI;
  // The angle ignores signs, so the signs of dx and dy pick the quadrant: (30, -30) is 45 degrees
  // and gives RightDown.
  if (angle > kDiagonalFromDegrees && angle < kDiagonalToDegrees) {
    if (dx > 0) return dy > 0 ? RightUp : RightDown;
    return dy > 0 ? LeftUp : LeftDown;
  }
  if (std::fabs(dx) >= std::fabs(dy)) return dx > 0 ? Right : Left;
  return dy > 0 ? Up : Down;
}

}  // namespace sb
