// The operation names a PTZ camera is moved with, as the bridge takes them,
// and which gesture sends which: a move and the stop that ends it.
#pragma once

namespace sb {

struct PtzOperation {
  const char *move;
  const char *stop;
};

class PtzOperations {
 public:
  // The picture view's drag directions 1 to 9 (1 down ... 8 left-up, 9 home);
  // null for any other value. A drag downwards tilts the camera up, a drag
  // to the right pans it left.
  static const PtzOperation *forDirection(int direction);
  // The pinch-and-slide view numbers the same directions 0 to 8.
  static const PtzOperation *forSlideDirection(int direction) { return forDirection(direction + 1); }
  // Zooming in moves the lens to tele, zooming out to wide.
  static const PtzOperation &forZoom(bool zoomingIn);
  static constexpr const char *kHome = "Home";
};

}  // namespace sb
