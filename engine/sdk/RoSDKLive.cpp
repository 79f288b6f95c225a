// Live view: the live-view context of a session and the streams inside it.
#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/rosdk.h"

namespace rosdk {

// Live view needs the recorders' live groups and the site bridge; until a
// path is connected every handle type is refused after the null check.

int32_t RoSDK_OpenLiveView(RoSDKHandle* session, RoSDKHandle**) { return CheckHandle(session, kServesNone); }

int32_t RoSDK_CloseLiveView(RoSDKHandle* context) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_StartLiveStream(RoSDKHandle* context, RoSDKStream*, uint64_t, int32_t, int32_t, RoSDK_FrameCallback,
                              void*, RoSDK_AudioCallback, void*, RoSDK_StatusCallback, void*) {
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_StartLiveStreamById(RoSDKHandle* context, RoSDKStream*, uint64_t, uint64_t, int32_t, int32_t,
                                  RoSDK_FrameCallback, void*, RoSDK_AudioCallback, void*, RoSDK_StatusCallback, void*) {
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_StopLiveStream(RoSDKHandle* context, RoSDKStream) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_StopLiveStream2(RoSDKHandle* context, RoSDKStream) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_EnableLiveAudio(RoSDKHandle* context, RoSDKStream) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_DisableLiveAudio(RoSDKHandle* context) { return CheckHandle(context, kServesNone); }

}  // namespace rosdk
