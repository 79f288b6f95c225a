#include "engine/media/audio/AudioSettings.h"

namespace rodex {

AudioSettings& audioSettings() {
  static AudioSettings settings;
  return settings;
}

}  // namespace rodex
