#include "Classes/Rules/MyViewCameraRules.h"

#include <algorithm>
#include <numeric>

namespace sb {

int MyViewCameraRules::countIfSaved(int viewCameras, int camerasInScope, int switchesOn) {
  return viewCameras - camerasInScope + switchesOn;
}

std::vector<int32_t> MyViewCameraRules::renumbered(const std::vector<int32_t> &orders) {
  // Closing the gaps one at a time gives each camera its rank among the
  // orders; ranking directly gives the same for distinct orders and still
  // ends where orders repeat or lie below 0.
  std::vector<size_t> byOrder(orders.size());
  std::iota(byOrder.begin(), byOrder.end(), size_t{0});
  std::stable_sort(byOrder.begin(), byOrder.end(), [&](size_t a, size_t b) { return orders[a] < orders[b]; });
  std::vector<int32_t> result(orders.size());
  for (size_t rank = 0; rank < byOrder.size(); ++rank) result[byOrder[rank]] = static_cast<int32_t>(rank);
  return result;
}

}  // namespace sb
