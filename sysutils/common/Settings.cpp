#include "sysutils/Settings.h"

namespace SysUtils {

Settings& settings() {
  static Settings instance;
  return instance;
}

}  // namespace SysUtils
