/*
 * Keeps a live zoom beside the one fixed at the last pinch's end; panStep moves within the limits
 * that end set, and matrix combines zoom and offsets.
 */
#include "Classes/Rules/VideoZoom.h"

#include <algorithm>
#include <cmath>

namespace sb {

float VideoZoom::pinch(double gestureScale, GesturePhase phase) {
  // Based on the fixed zoom, because gestureScale counts from the gesture's start; using scale_
  // would compound every report.
  const float asked = float(double(fixedScale_) * gestureScale);
  if (asked > 1.0f && asked < kMaxScale) {
    scale_ = asked;
    if (phase == GesturePhase::Ended) {
      // At zoom 4 the limits are 0.25 and 0.75.
      left_ = 1.0f / scale_;
      right_ = 1.0f - 1.0f / scale_;
      up_ = left_;
      down_ = right_;
      fixedScale_ = scale_;
      offsetX_ = std::max(std::min(offsetX_, right_), -left_);
      offsetY_ = std::max(std::min(offsetY_, up_), -down_);
    }
  } else if (asked <= 1.0f) {
    reset();
  }
  return asked;
}

void VideoZoom::panStep(float dx, float dy) {
  if (dx == 0.0f && dy == 0.0f) return;
  if (std::abs(dx) > std::abs(dy)) {
    // The inner max leaves an offset already past the limit in place instead of pulling it back.
    offsetX_ = dx > 0 ? std::min(offsetX_ + kPanStep, std::max(offsetX_, right_))
                      : std::max(offsetX_ - kPanStep, std::min(offsetX_, -left_));
  } else {
    offsetY_ = dy > 0 ? std::min(offsetY_ + kPanStep, std::max(offsetY_, up_))
                      : std::max(offsetY_ - kPanStep, std::min(offsetY_, -down_));
  }
}

void VideoZoom::reset() { *this = VideoZoom(); }

std::array<float, 16> VideoZoom::matrix() const {
  return {scale_, 0, 0, 0, 0, scale_, 0, 0, 0, 0, 1, 0, scale_ * offsetX_, scale_ * offsetY_, 0, 1};
}

}  // namespace sb
