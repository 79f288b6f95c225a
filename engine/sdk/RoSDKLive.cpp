// Live view: the live-view context of a session and the streams inside it.
#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/RoSDKSiteStreams.h"
#include "engine/sdk/rosdk.h"

namespace rosdk {

// Live view needs the recorders' live groups and the site bridge; until a
// path is connected every handle type is refused after the null check.

int32_t RoSDK_OpenLiveView(RoSDKHandle* session, RoSDKHandle** context) {
  if (session && IsSiteType(session->type)) return SiteOpenLiveView(session, context);
  return CheckHandle(session, kServesNone);
}

int32_t RoSDK_CloseLiveView(RoSDKHandle* context) {
  if (context && IsSiteType(context->type)) return SiteCloseLiveView(context);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_StartLiveStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t key, int32_t profile, int32_t format,
                              RoSDK_FrameCallback onFrame, void* frameUser, RoSDK_AudioCallback onAudio,
                              void* audioUser, RoSDK_StatusCallback onStatus, void* statusUser) {
  if (context && IsSiteType(context->type))
    return SiteStartLiveStream(context, stream, key, profile, format, onFrame, frameUser, onAudio, audioUser, onStatus,
                               statusUser);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_StartLiveStreamById(RoSDKHandle* context, RoSDKStream* stream, uint64_t id0, uint64_t id1,
                                  int32_t profile, int32_t format, RoSDK_FrameCallback onFrame, void* frameUser,
                                  RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                  void* statusUser) {
  if (context && IsSiteType(context->type))
    return SiteStartLiveStreamById(context, stream, id0, id1, profile, format, onFrame, frameUser, onAudio, audioUser,
                                   onStatus, statusUser);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_StopLiveStream(RoSDKHandle* context, RoSDKStream stream) {
  if (context && IsSiteType(context->type)) return SiteStopLiveStream(context, stream);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_StopLiveStream2(RoSDKHandle* context, RoSDKStream stream) {
  if (context && IsSiteType(context->type)) return SiteStopLiveStream(context, stream);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_EnableLiveAudio(RoSDKHandle* context, RoSDKStream stream) {
  if (context && IsSiteType(context->type)) return SiteEnableLiveAudio(context, stream);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_DisableLiveAudio(RoSDKHandle* context) {
  if (context && IsSiteType(context->type)) return SiteDisableLiveAudio(context);
  return CheckHandle(context, kServesNone);
}

}  // namespace rosdk
