/*
 * Judges a drag piece by piece: begin sets the reference point, and move measures from it,
 * advancing it only once the move is long enough for classify.
 */
#include "Classes/Rules/PtzSwipe.h"

#include <cmath>

namespace sb {

void PtzSwipe::begin(double x, double y) {
  lastX_ = x;
  lastY_ = y;
}

PtzSwipe::Direction PtzSwipe::move(double x, double y) {
  const double dx = x - lastX_;
  // Flipped, because classify takes dy as positive upwards.
  const double dy = lastY_ - y;
  if (std::abs(dx) + std::abs(dy) <= kMinMove) return None;
  lastX_ = x;
  lastY_ = y;
  return classify(dx, dy);
}

PtzSwipe::Direction PtzSwipe::classify(double dx, double dy) {
  const double angle = std::abs(std::atan(dy / dx)) * 180.0 / M_PI;
  if (angle > kDiagonalFrom && angle < kDiagonalTo) {
    if (dx > 0) return dy > 0 ? RightUp : RightDown;
    return dy > 0 ? LeftUp : LeftDown;
  }
  if (std::abs(dx) >= std::abs(dy)) return dx > 0 ? Right : Left;
  return dy < 0 ? Down : Up;
}

}  // namespace sb
