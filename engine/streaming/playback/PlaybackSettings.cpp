#include "engine/streaming/playback/PlaybackSettings.h"

namespace Streaming {

PlaybackSettings& playbackSettings() {
  static PlaybackSettings settings;
  return settings;
}

}  // namespace Streaming
