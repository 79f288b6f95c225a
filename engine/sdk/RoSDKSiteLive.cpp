// Live view on a site: the session handle is its own live-view context and
// each stream is a request the bridge serves.
#include "engine/sdk/AurelinManager.h"
#include "engine/sdk/BridgeRecords.h"
#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/RoSDKSiteStreams.h"

namespace rosdk {

int32_t SiteStartStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t serverId, uint64_t deviceId,
                        int32_t profile, int32_t pictureFormat, int32_t kind, RoSDK_FrameCallback onFrame,
                        void* frameUser, RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                        void* statusUser) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  auto* request = new RoSDKStreamRequest;
  request->id0 = serverId;
  request->id1 = deviceId;
  request->profile = profile;
  request->pictureFormat = pictureFormat;
  request->kind = kind;
  request->frameCallback = onFrame;
  request->frameContext = frameUser;
  request->audioCallback = onAudio;
  request->audioContext = audioUser;
  request->statusCallback = onStatus;
  request->statusContext = statusUser;
  // Handed out before the bridge sees it: a refused start still gives the
  // caller a stream to stop.
  *stream = request;
  return BridgeOf(context)->StartStream(request);
}

int32_t SiteCameraKeyToIds(RoSDKHandle* context, uint64_t key, uint64_t ids[2], int32_t noBridge) {
  if (!BridgeOf(context)) return noBridge;
  return BridgeOf(context)->CameraKeyToIds(ids, key) == RoSDK_OK ? RoSDK_OK : RoSDK_EFAIL;
}

void FreeStreamRequest(RoSDKStreamRequest* request) {
  if (!request) return;
  // The last reference to a picture closes the decoder handle it came from.
  request->frame.reset();
  delete request;
}

int32_t SiteOpenLiveView(RoSDKHandle* session, RoSDKHandle** context) {
  if (const int32_t refused = CheckHandle(session, context, kServesSites)) return refused;
  *context = session;
  return RoSDK_OK;
}

int32_t SiteCloseLiveView(RoSDKHandle* context) {
  if (const int32_t refused = CheckHandle(context, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  const int32_t live = kLiveStream;
  return BridgeOf(context)->CloseLiveView(&live);
}

int32_t SiteStartLiveStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t key, int32_t profile,
                            int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                            RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                            void* statusUser) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSite)) return refused;
  uint64_t ids[2] = {0, 0};
  if (const int32_t refused = SiteCameraKeyToIds(context, key, ids, RoSDK_ENOTLOGGEDIN)) return refused;
  return SiteStartLiveStreamById(context, stream, ids[0], ids[1], profile, pictureFormat, onFrame, frameUser, onAudio,
                                 audioUser, onStatus, statusUser);
}

int32_t SiteStartLiveStreamById(RoSDKHandle* context, RoSDKStream* stream, uint64_t serverId, uint64_t deviceId,
                                int32_t profile, int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                                RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                void* statusUser) {
  return SiteStartStream(context, stream, serverId, deviceId, profile, pictureFormat, kLiveStream, onFrame, frameUser,
                         onAudio, audioUser, onStatus, statusUser);
}

int32_t SiteStopLiveStream(RoSDKHandle* context, RoSDKStream stream) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  auto* request = static_cast<RoSDKStreamRequest*>(stream);
  const int32_t result = BridgeOf(context)->StopStream(request);
  FreeStreamRequest(request);
  return result;
}

int32_t SiteEnableLiveAudio(RoSDKHandle* context, RoSDKStream stream) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  return BridgeOf(context)->EnableAudio(static_cast<RoSDKStreamRequest*>(stream));
}

int32_t SiteDisableLiveAudio(RoSDKHandle* context) {
  if (const int32_t refused = CheckHandle(context, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  return BridgeOf(context)->DisableAudio(nullptr);
}

}  // namespace rosdk
