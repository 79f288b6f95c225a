#include "engine/streaming/event/EventSettings.h"

namespace Streaming {

EventSettings& eventSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static EventSettings& instance = *new EventSettings;
  return instance;
}

}  // namespace Streaming
