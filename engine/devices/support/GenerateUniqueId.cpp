#include "engine/devices/support/GenerateUniqueId.h"

#include <atomic>
#include <ctime>

uint64_t GenerateUniqueId() {
  // The seed is read once, by whichever thread comes first.
  static std::atomic<uint64_t> next(static_cast<uint64_t>(std::time(nullptr)));
  return next.fetch_add(1);
}
