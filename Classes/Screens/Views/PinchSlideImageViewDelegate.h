// Reports of the pinch-and-slide picture view. Every call is optional; the
// zoom step is sent only to a receiver that says it answers it.
#pragma once

#include <QPointF>

namespace sb {

class PinchSlideImageView;

class PinchSlideImageViewDelegate {
 public:
  virtual ~PinchSlideImageViewDelegate() = default;
  virtual void onPSImageViewDidBeginTouch(PinchSlideImageView *) {}
  virtual void onPSImageViewDidEndTouch(PinchSlideImageView *) {}
  virtual void onPSImageViewSingleTap(PinchSlideImageView *) {}
  virtual void onPSImageViewDoubleTap(PinchSlideImageView *) {}
  // direction 0 down, 1 up, 2 right, 3 left, 4 down-left, 5 down-right, 6 up-right, 7 up-left.
  virtual void onPSImageViewSlideOnDirection(PinchSlideImageView *, int /*direction*/, QPointF /*offset*/) {}
  // Whether the receiver takes zoom steps; without it the view sends none.
  virtual bool answersZoomingCenter() const { return false; }
  virtual void onPSImageViewZoomingCenter(PinchSlideImageView *, bool /*zoomOut*/, QPointF /*centre*/) {}
  // Declared for receivers; the view itself never sends it.
  virtual void onPSImageViewZooming(PinchSlideImageView *, bool /*zoomOut*/) {}
};

}  // namespace sb
