#include "engine/sdk/BridgeSettings.h"

namespace rosdk {

BridgeSettings& bridgeSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static BridgeSettings& settings = *new BridgeSettings;
  return settings;
}

}  // namespace rosdk
