#include "engine/media/MediaSettings.h"

namespace rodex {

Settings& settings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static Settings& instance = *new Settings;
  return instance;
}

}  // namespace rodex
