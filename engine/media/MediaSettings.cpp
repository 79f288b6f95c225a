#include "engine/media/MediaSettings.h"

namespace rodex {

Settings& settings() {
  static Settings instance;
  return instance;
}

}  // namespace rodex
