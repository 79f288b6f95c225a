#include "engine/devices/rpc/RpcSettings.h"

namespace Devices {

RpcSettings &rpcSettings() {
  static RpcSettings instance;
  return instance;
}

}  // namespace Devices
