#include "engine/devices/logs/LogCacheSettings.h"

namespace Devices {

LogCacheSettings& logCacheSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static LogCacheSettings& instance = *new LogCacheSettings;
  return instance;
}

}  // namespace Devices
