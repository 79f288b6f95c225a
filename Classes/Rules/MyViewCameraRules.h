// The rules of a My View's camera set that the camera list follows: the most
// cameras one view may hold, whether one more may be switched on, and the
// renumbering that leaves the view's camera orders 0..n-1 after a save.
#pragma once

#include <cstdint>
#include <vector>

namespace sb {

class MyViewCameraRules {
 public:
  // At most this many cameras in one My View, all its servers together.
  static constexpr int kMaxCameras = 64;

  // The cameras the view would hold if saved now: all its cameras, less
  // those of the scope the list shows, plus the list's switches that are on.
  static int countIfSaved(int viewCameras, int camerasInScope, int switchesOn);
  // Whether one more switch may go on while `count` cameras would be saved.
  static bool mayTurnOnAnother(int count) { return count < kMaxCameras; }
  // Whether a switch just turned on (counted in `countWithIt`) may stay on.
  static bool mayStayOn(int countWithIt) { return countWithIt <= kMaxCameras; }

  // New orders for cameras whose orders are `orders` (in view order: servers
  // in list order, each server's cameras in list order): 0..n-1 keeping the
  // cameras' relative order. Cameras of equal order keep their view order,
  // so a stored view with repeated or negative orders ends numbered too.
  static std::vector<int32_t> renumbered(const std::vector<int32_t> &orders);
};

}  // namespace sb
