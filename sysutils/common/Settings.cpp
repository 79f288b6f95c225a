#include "sysutils/Settings.h"

namespace SysUtils {

Settings& settings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static Settings& instance = *new Settings;
  return instance;
}

}  // namespace SysUtils
