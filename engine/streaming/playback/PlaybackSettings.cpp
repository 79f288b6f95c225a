#include "engine/streaming/playback/PlaybackSettings.h"

namespace Streaming {

PlaybackSettings& playbackSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static PlaybackSettings& settings = *new PlaybackSettings;
  return settings;
}

}  // namespace Streaming
