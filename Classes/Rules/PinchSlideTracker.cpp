/*
 * Interprets touch events through a mode that decides what a later event may report. began records
 * the reference point and finger distance, moved measures against them and hands over to slide or
 * pinch, and ended closes the gesture according to the mode reached. The events must therefore
 * arrive in that order.
 */
#include "Classes/Rules/PinchSlideTracker.h"

#include <cmath>

namespace sb {

namespace {

// Distances are taken in single precision, as the reports' thresholds were set for.
float distance(const TouchPoint& a, const TouchPoint& b) {
  const float dx = float(a.x - b.x);
  const float dy = float(a.y - b.y);
  return std::sqrt(dx * dx + dy * dy);
}

PinchSlideReport report(PinchSlideReport::Kind kind) {
  PinchSlideReport r;
  r.kind = kind;
  return r;
}

}  // namespace

PinchSlideTracker::Reports PinchSlideTracker::began(const std::vector<TouchPoint>& touches) {
  Reports out;
  if (touches.size() == 2) {
    // A second finger turns a slide into a pinch, but ManyFingers is kept, so lifting one of three
    // fingers cannot start a zoom.
    if (mode_ != Pinching && mode_ != ManyFingers) mode_ = Pinching;
    initPosition_ = {(touches[0].x + touches[1].x) / 2, (touches[0].y + touches[1].y) / 2};
    initDistance_ = distance(touches[0], touches[1]);
    out.push_back(report(PinchSlideReport::BeginTouch));
  } else if (touches.size() == 1) {
    initPosition_ = touches[0];
    out.push_back(report(PinchSlideReport::BeginTouch));
  } else {
    mode_ = ManyFingers;
  }
  return out;
}

PinchSlideTracker::Reports PinchSlideTracker::moved(const std::vector<TouchPoint>& touches) {
  Reports out;
  // Even the smallest move leaves Idle, so a single tap is reported only when no move came before
  // the lift.
  if (mode_ == Idle) mode_ = Sliding;
  if (mode_ == Sliding && touches.size() == 1) slide(touches[0], out);
  if (mode_ == Pinching && touches.size() == 2) pinch(touches[0], touches[1], out);
  return out;
}

void PinchSlideTracker::slide(const TouchPoint& at, Reports& out) {
  const float dx = float(at.x - initPosition_.x);
  const float dy = float(at.y - initPosition_.y);
  // The reference point stays, so short moves add up. The early return also keeps 0/0 out of the
  // division; dx = 0 alone gives 90 degrees, a vertical slide.
  if (std::abs(dx) + std::abs(dy) <= kMinSlide) return;
  const float angle = std::abs(std::atan(dy / dx)) * 180.0f / float(M_PI);
  PinchSlideReport step = report(PinchSlideReport::Slide);
  // For example, (30, 10) is about 18 degrees and goes DownRight with both offsets, while (30, 4)
  // is about 8 degrees and goes Right with offset (30, 0).
  if (angle > kDiagonalFrom && angle < kDiagonalTo) {
    if (dx > 0)
      step.direction = dy > 0 ? DownRight : UpRight;
    else
      step.direction = dy > 0 ? DownLeft : UpLeft;
    step.offset = {dx, dy};
  } else if (std::abs(dx) >= std::abs(dy)) {
    step.direction = dx > 0 ? Right : Left;
    step.offset = {dx, 0};
  } else {
    step.direction = dy > 0 ? Down : Up;
    step.offset = {0, dy};
  }
  out.push_back(report(PinchSlideReport::EndTouch));
  out.push_back(step);
  initPosition_ = at;
}

void PinchSlideTracker::pinch(const TouchPoint& a, const TouchPoint& b, Reports& out) {
  const float d = distance(a, b);
  const float change = std::abs(d - float(initDistance_));
  if (change > kZoomStep) {
    if (!reportsZoom_) return;
    PinchSlideReport step = report(PinchSlideReport::Zoom);
    step.zoomOut = !(d > float(initDistance_));
    step.centre = initPosition_;
    out.push_back(step);
    // The next step is measured from here: from 100, a distance of 125 zooms in once, and the next
    // zoom in needs more than 149.
    initDistance_ = d;
  } else if (change < kStillPinch) {
    out.push_back(report(PinchSlideReport::EndTouch));
  }
}

PinchSlideTracker::Reports PinchSlideTracker::ended(int touches, int tapCount) {
  Reports out;
  switch (mode_) {
    case Idle:
      if (touches == 1) out.push_back(report(tapCount < 2 ? PinchSlideReport::SingleTap : PinchSlideReport::DoubleTap));
      mode_ = Idle;
      out.push_back(report(PinchSlideReport::EndTouch));
      break;
    case Sliding:
      if (touches != 1) break;
      if (tapCount < 2) {
        mode_ = Idle;
        out.push_back(report(PinchSlideReport::EndTouch));
      } else {
        out.push_back(report(PinchSlideReport::DoubleTap));
      }
      break;
    case Pinching:
      if (touches == 2) out.push_back(report(PinchSlideReport::EndTouch));
      mode_ = Idle;
      break;
    case ManyFingers:
      // Stays until an event with a single touch ends, so the remaining fingers report no taps or
      // slides.
      if (touches == 1) mode_ = Idle;
      break;
  }
  return out;
}

}  // namespace sb
