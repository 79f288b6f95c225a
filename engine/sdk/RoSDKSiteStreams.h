// The site branches (handle types 3 and 5) of the live-view and playback
// functions: the flat functions hand a site handle to these after their
// null check. A site's live-view and playback contexts are its session
// handle; its streams are RoSDKStreamRequest records served by the bridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sdk/rosdk.h"

namespace rosdk {

class AurelinManager;
struct RoSDKStreamRequest;

// Hands out a new request for the pair (kind 0 live, 1 playback) with the
// caller's callbacks and has the bridge start it: 9 without bridge, else the
// bridge's answer. A refused start still hands the request out.
int32_t SiteStartStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t serverId, uint64_t deviceId,
                        int32_t profile, int32_t pictureFormat, int32_t kind, RoSDK_FrameCallback onFrame,
                        void* frameUser, RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                        void* statusUser);
// The pair behind a type-3 camera key: 0, noBridge without bridge, 4 for a
// key that does not resolve.
int32_t SiteCameraKeyToIds(RoSDKHandle* context, uint64_t key, uint64_t ids[2], int32_t noBridge);
// Drops the request's picture reference and frees it.
void FreeStreamRequest(RoSDKStreamRequest* request);
// For SiteCheckStream: a stream of either kind.
constexpr int32_t kAnyStream = -1;
// RoSDK_OK for a stream of `kind` the context's bridge handed out and the
// caller still holds, RoSDK_ETYPE for one of the other kind, RoSDK_EFAIL for
// anything else (which is not looked at).
int32_t SiteCheckStream(RoSDKHandle* context, RoSDKStream stream, int32_t kind);
// Stops a stream of `kind` and frees it.
int32_t SiteStopStream(RoSDKHandle* context, RoSDKStream stream, int32_t kind);
// The streams the bridge handed out and the caller never stopped, for its
// logout to free; the bridge holds none after this.
std::vector<RoSDKStreamRequest*> TakeSiteStreams(const AurelinManager* bridge);
// The streams held over all sites, and the requests not yet freed.
size_t HeldSiteStreamCount();
size_t SiteStreamRequestCount();

int32_t SiteOpenLiveView(RoSDKHandle* session, RoSDKHandle** context);
int32_t SiteCloseLiveView(RoSDKHandle* context);
int32_t SiteStartLiveStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t key, int32_t profile,
                            int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                            RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                            void* statusUser);
int32_t SiteStartLiveStreamById(RoSDKHandle* context, RoSDKStream* stream, uint64_t serverId, uint64_t deviceId,
                                int32_t profile, int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                                RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                void* statusUser);
int32_t SiteStopLiveStream(RoSDKHandle* context, RoSDKStream stream);
int32_t SiteEnableLiveAudio(RoSDKHandle* context, RoSDKStream stream);
int32_t SiteDisableLiveAudio(RoSDKHandle* context);
int32_t SiteGetStreamColour(RoSDKHandle* context, RoSDKStream stream, int32_t* range, int32_t* matrix);

// `unanswered`, when given, as RoSDK_QueryRecordDatesEx fills it.
int32_t SiteQueryRecordDates(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListExt* logs,
                             int32_t* unanswered = nullptr);
int32_t SiteQueryRecordFiles(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListListExt* logs);
int32_t SiteOpenPlayback(RoSDKHandle* session, RoSDKHandle** context);
int32_t SiteClosePlayback(RoSDKHandle* context);
// With the camera key resolved on type 3 (type 5 takes pairs only).
int32_t SiteAddPlaybackStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t key, int32_t pictureFormat,
                              RoSDK_FrameCallback onFrame, void* frameUser, RoSDK_AudioCallback onAudio,
                              void* audioUser, RoSDK_StatusCallback onStatus, void* statusUser);
int32_t SiteAddPlaybackStreamById(RoSDKHandle* context, RoSDKStream* stream, uint64_t serverId, uint64_t deviceId,
                                  int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                                  RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                  void* statusUser);
// typeFiveServed: RemovePlaybackStream refuses type 5, its twin serves it.
int32_t SiteRemovePlaybackStream(RoSDKHandle* context, RoSDKStream stream, bool typeFiveServed);
int32_t SiteSetPlaybackAudio(RoSDKHandle* context, RoSDKStream stream);
int32_t SitePlaybackOpenRecord(RoSDKHandle* context, ST_Rp_DataTime start, ST_Rp_DataTime end);
int32_t SitePlaybackSeek(RoSDKHandle* context, ST_Rp_DataTime time);
int32_t SitePlaybackPlay(RoSDKHandle* context);
int32_t SitePlaybackReversePlay(RoSDKHandle* context);
int32_t SitePlaybackPause(RoSDKHandle* context);
int32_t SitePlaybackNextFrame(RoSDKHandle* context);
int32_t SitePlaybackPreviousFrame(RoSDKHandle* context);
int32_t SitePlaybackSetSpeed(RoSDKHandle* context, float speed);
int32_t SitePlaybackGetSpeed(RoSDKHandle* context, float* speed);
int32_t SitePlaybackGetTime(RoSDKHandle* context, ST_Rp_DataTime* time);
int32_t SitePlaybackGetCurrentFrame(RoSDKHandle* context, RoSDKStream stream, ST_Rp_Frame* frame);

}  // namespace rosdk
