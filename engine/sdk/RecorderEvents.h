// Event callbacks on a recorder session (handle type 1): the ROSP client's
// pushed events, handed on in the interface's record form.
#pragma once

#include <cstdint>

#include "engine/sdk/rosdk.h"

namespace rosdk {

int32_t RegisterRecorderEventCallback(RoSDKHandle* handle, RoSDKCallbackHandle** out, RoSDK_EventCallback callback,
                                      void* user);
int32_t UnregisterRecorderEventCallback(RoSDKCallbackHandle* registration);

}  // namespace rosdk
