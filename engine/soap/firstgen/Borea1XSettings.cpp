#include "engine/soap/firstgen/Borea1XSettings.h"

namespace Borea1X {

Settings &settings() {
  static Settings instance;
  return instance;
}

}  // namespace Borea1X
