// Recording queries, the playback context and its streams and controls.
#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/RoSDKSiteStreams.h"
#include "engine/sdk/rosdk.h"

namespace rosdk {

// The queries and playback reach the recorders and sites once their paths
// are connected; until then every handle type is refused after the null
// check. The free functions release what the queries fill.

int32_t RoSDK_QueryRecordDays(RoSDKHandle* handle, ST_Rp_DataTime, ST_Rp_ScheduleLogList*) {
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_QueryRecordLogs(RoSDKHandle* handle, ST_Rp_DataTime, ST_Rp_ScheduleLogListList*) {
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_FreeRecordDays(RoSDKHandle* handle, ST_Rp_ScheduleLogList* logs) {
  return ReleaseChecked(handle, logs, kServesRopp, ReleaseScheduleLogList);
}

int32_t RoSDK_FreeRecordLogs(RoSDKHandle* handle, ST_Rp_ScheduleLogListList* logs) {
  if (const int32_t refused = CheckHandle(handle, logs, kServesRopp)) return refused;
  if (!handle->object) return RoSDK_EFAIL;
  ReleaseScheduleLogListList(logs);
  return RoSDK_OK;
}

int32_t RoSDK_QueryRecordDates(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListExt* logs) {
  if (handle && IsSiteType(handle->type)) return SiteQueryRecordDates(handle, day, logs);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_QueryRecordFiles(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListListExt* logs) {
  if (handle && IsSiteType(handle->type)) return SiteQueryRecordFiles(handle, day, logs);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_FreeRecordDates(RoSDKHandle* handle, ST_Rp_RecordLogListExt* logs) {
  return ReleaseChecked(handle, logs, kServesRopp | kServesSites, ReleaseRecordLogList);
}

int32_t RoSDK_FreeRecordFiles(RoSDKHandle* handle, ST_Rp_RecordLogListListExt* logs) {
  return ReleaseChecked(handle, logs, kServesRopp | kServesSites, ReleaseRecordLogListList);
}

int32_t RoSDK_OpenPlayback(RoSDKHandle* session, RoSDKHandle** context) {
  if (session && IsSiteType(session->type)) return SiteOpenPlayback(session, context);
  return CheckHandle(session, kServesNone);
}

int32_t RoSDK_ClosePlayback(RoSDKHandle* context) {
  if (context && IsSiteType(context->type)) return SiteClosePlayback(context);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_AddPlaybackStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t key, int32_t format,
                                RoSDK_FrameCallback onFrame, void* frameUser, RoSDK_AudioCallback onAudio,
                                void* audioUser, RoSDK_StatusCallback onStatus, void* statusUser) {
  if (context && IsSiteType(context->type))
    return SiteAddPlaybackStream(context, stream, key, format, onFrame, frameUser, onAudio, audioUser, onStatus,
                                 statusUser);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_AddPlaybackStreamEx(RoSDKHandle* context, RoSDKStream* stream, uint64_t key, int32_t format, int32_t,
                                  RoSDK_FrameCallback onFrame, void* frameUser, RoSDK_AudioCallback onAudio,
                                  void* audioUser, RoSDK_StatusCallback onStatus, void* statusUser) {
  if (context && IsSiteType(context->type))
    return SiteAddPlaybackStream(context, stream, key, format, onFrame, frameUser, onAudio, audioUser, onStatus,
                                 statusUser);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_AddPlaybackStreamById(RoSDKHandle* context, RoSDKStream* stream, uint64_t id0, uint64_t id1,
                                    int32_t format, RoSDK_FrameCallback onFrame, void* frameUser,
                                    RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                    void* statusUser) {
  if (context && IsSiteType(context->type))
    return SiteAddPlaybackStreamById(context, stream, id0, id1, format, onFrame, frameUser, onAudio, audioUser,
                                     onStatus, statusUser);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_AddPlaybackStreamByIdEx(RoSDKHandle* context, RoSDKStream* stream, uint64_t id0, uint64_t id1,
                                      int32_t format, int32_t, RoSDK_FrameCallback onFrame, void* frameUser,
                                      RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                      void* statusUser) {
  if (context && IsSiteType(context->type))
    return SiteAddPlaybackStreamById(context, stream, id0, id1, format, onFrame, frameUser, onAudio, audioUser,
                                     onStatus, statusUser);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_RemovePlaybackStream(RoSDKHandle* context, RoSDKStream stream) {
  if (context && IsSiteType(context->type)) return SiteRemovePlaybackStream(context, stream, false);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_RemovePlaybackStream2(RoSDKHandle* context, RoSDKStream stream) {
  if (context && IsSiteType(context->type)) return SiteRemovePlaybackStream(context, stream, true);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_SetPlaybackAudio(RoSDKHandle* context, RoSDKStream stream) {
  if (context && IsSiteType(context->type)) return SiteSetPlaybackAudio(context, stream);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackOpenRecord(RoSDKHandle* context, ST_Rp_DataTime start, ST_Rp_DataTime end) {
  if (context && IsSiteType(context->type)) return SitePlaybackOpenRecord(context, start, end);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackSeek(RoSDKHandle* context, ST_Rp_DataTime time) {
  if (context && IsSiteType(context->type)) return SitePlaybackSeek(context, time);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackPlay(RoSDKHandle* context) {
  if (context && IsSiteType(context->type)) return SitePlaybackPlay(context);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackReversePlay(RoSDKHandle* context) {
  if (context && IsSiteType(context->type)) return SitePlaybackReversePlay(context);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackPause(RoSDKHandle* context) {
  if (context && IsSiteType(context->type)) return SitePlaybackPause(context);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackNextFrame(RoSDKHandle* context) {
  if (context && IsSiteType(context->type)) return SitePlaybackNextFrame(context);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackPreviousFrame(RoSDKHandle* context) {
  if (context && IsSiteType(context->type)) return SitePlaybackPreviousFrame(context);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackSetSpeed(RoSDKHandle* context, float speed) {
  if (context && IsSiteType(context->type)) return SitePlaybackSetSpeed(context, speed);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackGetSpeed(RoSDKHandle* context, float* speed) {
  if (context && IsSiteType(context->type)) return SitePlaybackGetSpeed(context, speed);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackGetTime(RoSDKHandle* context, ST_Rp_DataTime* time) {
  if (context && IsSiteType(context->type)) return SitePlaybackGetTime(context, time);
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackGetState(RoSDKHandle* context, int32_t*) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackGetCurrentFrame(RoSDKHandle* context, RoSDKStream stream, ST_Rp_Frame* frame) {
  if (context && IsSiteType(context->type)) return SitePlaybackGetCurrentFrame(context, stream, frame);
  return CheckHandle(context, kServesNone);
}

void RoSDK_FreeFrameData(ST_Rp_Frame* frame) {
  if (!frame) return;
  delete[] frame->data;
  *frame = ST_Rp_Frame();
}

}  // namespace rosdk
