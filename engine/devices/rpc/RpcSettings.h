#pragma once

namespace Devices {

// Time-outs (seconds) of the requests that the agents make to second-
// generation servers. Tests shorten them before they make a context.
struct RpcSettings {
  int connectTimeout = 15;
  int sendTimeout = 15;
  // Receive time-out of most operations, and of a context that makes no call.
  int receiveTimeout = 15;
  // The server list, matrix list, camera associations, view and profile
  // trees, device lists and the server connection status.
  int longListReceiveTimeout = 45;
  // The management volume.
  int managementVolumeReceiveTimeout = 100;
};

// The process-wide instance.
RpcSettings &rpcSettings();

}  // namespace Devices
