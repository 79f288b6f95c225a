#include "engine/streaming/event/EventSettings.h"

namespace Streaming {

EventSettings& eventSettings() {
  static EventSettings instance;
  return instance;
}

}  // namespace Streaming
