// Digital zoom and pan of the full-size video view: the zoom a pinch leaves,
// the pan limits it sets and the steps a one-finger drag takes, as plain
// arithmetic the view applies to its picture quad.
#pragma once

#include <array>

namespace sb {

// A gesture's phase as the view's recognizers report it.
enum class GesturePhase { Began = 1, Changed = 2, Ended = 3, Cancelled = 4 };

class VideoZoom {
 public:
  // A pinch that would reach this zoom or more leaves the zoom where it was.
  static constexpr float kMaxScale = 6.0f;
  // One digital pan step per drag event, in normalised device units.
  static constexpr float kPanStep = 0.01f;

  // Applies one pinch report of `gestureScale` (relative to the start of the
  // gesture) and answers the accumulated zoom it asks for, accepted or not.
  // A zoom between 1 and kMaxScale becomes the current one, and is fixed (with
  // the pan limits and the offsets clamped to them) when the gesture ends; 1
  // or less goes back to no zoom.
  float pinch(double gestureScale, GesturePhase phase);

  // One digital pan step for a drag of (dx, dy) since the last event, dy
  // positive upwards: the larger of the two moves its offset by one step
  // towards the finger, never beyond the limits of the current zoom (with no
  // zoom the picture stays). A drag without movement takes no step.
  void panStep(float dx, float dy);

  // Back to no zoom: both scales 1, offsets and limits 0.
  void reset();

  float scaleFactor() const { return scale_; }
  float fixedScale() const { return fixedScale_; }
  float offsetX() const { return offsetX_; }
  float offsetY() const { return offsetY_; }
  float leftBoundary() const { return left_; }
  float rightBoundary() const { return right_; }
  float upBoundary() const { return up_; }
  float downBoundary() const { return down_; }
  void setOffsets(float x, float y) {
    offsetX_ = x;
    offsetY_ = y;
  }

  // The model-view-projection matrix, column-major: x and y scaled by the
  // zoom after the offsets are added, so a vertex p lands at
  // scale * (p + offset).
  std::array<float, 16> matrix() const;

 private:
  float scale_ = 1.0f;
  float fixedScale_ = 1.0f;
  float offsetX_ = 0.0f;
  float offsetY_ = 0.0f;
  float left_ = 0.0f;
  float right_ = 0.0f;
  float up_ = 0.0f;
  float down_ = 0.0f;
};

}  // namespace sb
