#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace TextProtocols {

Settings& settings() {
  static Settings instance;
  return instance;
}

}  // namespace TextProtocols
