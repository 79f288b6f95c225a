// Event callbacks on a recorder session (handle type 1): the ROSP client's
// pushed events, handed on in the interface's record form.
#pragma once

#include <cstdint>

#include "engine/sdk/rosdk.h"

namespace rosdk {

int32_t RegisterRecorderEventCallback(RoSDKHandle* handle, RoSDKCallbackHandle** out, RoSDK_EventCallback callback,
                                      void* user);
int32_t UnregisterRecorderEventCallback(RoSDKCallbackHandle* registration);
// Frees what a registration that ended with its session held, once the
// session's client (whose event list owned the entry) is gone.
void EndRecorderRegistration(void* registration);

}  // namespace rosdk
