// How a fisheye camera's picture is dewarped in one view cell: the view
// type, the camera's mounting position, the quad cell shown and the pan,
// tilt and zoom of each of the four dewarped views.
#pragma once

#include <cstdint>

class FishEyeParameter {
 public:
  static constexpr uint64_t kDefaultQuadCellIndex = 1;

  virtual ~FishEyeParameter() = default;
  // Back to the defaults: view type and position 0, quad cell 1, all views 0.
  virtual void Reset() { *this = FishEyeParameter(); }

  uint64_t viewType = 0;
  uint64_t cameraPosition = 0;
  uint64_t currentQuadCellIndex = kDefaultQuadCellIndex;
  float positionPanView[4] = {};
  float positionTiltView[4] = {};
  float positionZoomView[4] = {};
};
