#include "engine/devices/cache/CacheSettings.h"

namespace Devices {

CacheSettings& cacheSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static CacheSettings& instance = *new CacheSettings;
  return instance;
}

}  // namespace Devices
