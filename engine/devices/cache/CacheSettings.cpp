#include "engine/devices/cache/CacheSettings.h"

namespace Devices {

CacheSettings &cacheSettings() {
  static CacheSettings instance;
  return instance;
}

}  // namespace Devices
