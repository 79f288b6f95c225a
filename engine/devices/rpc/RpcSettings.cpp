#include "engine/devices/rpc/RpcSettings.h"

namespace Devices {

RpcSettings& rpcSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static RpcSettings& instance = *new RpcSettings;
  return instance;
}

}  // namespace Devices
