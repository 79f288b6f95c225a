#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace TextProtocols {

Settings& settings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static Settings& instance = *new Settings;
  return instance;
}

}  // namespace TextProtocols
