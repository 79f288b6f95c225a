#include "engine/streaming/live/LiveSettings.h"

namespace Streaming {

LiveSettings& liveSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static LiveSettings& instance = *new LiveSettings;
  return instance;
}

}  // namespace Streaming
