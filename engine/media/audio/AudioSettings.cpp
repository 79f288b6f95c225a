#include "engine/media/audio/AudioSettings.h"

namespace rodex {

AudioSettings& audioSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static AudioSettings& settings = *new AudioSettings;
  return settings;
}

}  // namespace rodex
