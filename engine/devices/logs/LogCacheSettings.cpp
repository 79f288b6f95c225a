#include "engine/devices/logs/LogCacheSettings.h"

namespace Devices {

LogCacheSettings &logCacheSettings() {
  static LogCacheSettings instance;
  return instance;
}

}  // namespace Devices
