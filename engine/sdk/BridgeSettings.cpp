#include "engine/sdk/BridgeSettings.h"

namespace rosdk {

BridgeSettings& bridgeSettings() {
  static BridgeSettings settings;
  return settings;
}

}  // namespace rosdk
