#include "engine/streaming/live/LiveSettings.h"

namespace Streaming {

LiveSettings& liveSettings() {
  static LiveSettings instance;
  return instance;
}

}  // namespace Streaming
