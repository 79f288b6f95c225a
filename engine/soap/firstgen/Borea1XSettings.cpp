#include "engine/soap/firstgen/Borea1XSettings.h"

namespace Borea1X {

Settings& settings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static Settings& instance = *new Settings;
  return instance;
}

}  // namespace Borea1X
