// The touch rules of the pinch-and-slide picture view: raw touches in, a short
// list of gesture reports out (touch began and ended, taps, slides in eight
// directions, zoom steps). It decides nothing about what a gesture does.
#pragma once

#include <vector>

namespace sb {

struct TouchPoint {
  double x = 0.0;
  double y = 0.0;
};

struct PinchSlideReport {
  enum Kind { BeginTouch, EndTouch, SingleTap, DoubleTap, Slide, Zoom };
  Kind kind = BeginTouch;
  // Slide: direction code and the movement since the last reference point.
  int direction = 0;
  TouchPoint offset;
  // Zoom: true when the fingers came closer; the centre is where they began.
  bool zoomOut = false;
  TouchPoint centre;
};

class PinchSlideTracker {
 public:
  enum Mode { Idle = 0, Sliding = 1, Pinching = 2, ManyFingers = 3 };
  // Slide directions (positions in view coordinates, y downwards).
  enum Direction { Down = 0, Up = 1, Right = 2, Left = 3, DownLeft = 4, DownRight = 5, UpRight = 6, UpLeft = 7 };

  // A slide shorter than this (|dx| + |dy|, points) is not reported yet.
  static constexpr float kMinSlide = 20.0f;
  static constexpr float kDiagonalFrom = 10.0f;
  static constexpr float kDiagonalTo = 80.0f;
  // A change of finger distance above this is a zoom step; below kStillPinch
  // the pinch counts as holding still.
  static constexpr float kZoomStep = 24.0f;
  static constexpr float kStillPinch = 8.0f;

  using Reports = std::vector<PinchSlideReport>;

  // Whether zoom steps are reported at all (the receiver answers them).
  void setReportsZoom(bool reports) { reportsZoom_ = reports; }

  // Each call takes every touch the event holds for the view.
  Reports began(const std::vector<TouchPoint>& touches);
  Reports moved(const std::vector<TouchPoint>& touches);
  // `touches`: how many the event holds, the ending ones included.
  Reports ended(int touches, int tapCount);
  void cancelled() { mode_ = Idle; }

  Mode mode() const { return mode_; }

 private:
  void slide(const TouchPoint& at, Reports& out);
  void pinch(const TouchPoint& a, const TouchPoint& b, Reports& out);

  Mode mode_ = Idle;
  TouchPoint initPosition_;
  double initDistance_ = 0.0;
  bool reportsZoom_ = false;
};

}  // namespace sb
