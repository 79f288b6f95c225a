// Recording queries, the playback context and its streams and controls.
#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/RecordConversions.h"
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

int32_t RoSDK_QueryRecordDates(RoSDKHandle* handle, ST_Rp_DataTime, ST_Rp_RecordLogListExt*) {
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_QueryRecordFiles(RoSDKHandle* handle, ST_Rp_DataTime, ST_Rp_RecordLogListListExt*) {
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_FreeRecordDates(RoSDKHandle* handle, ST_Rp_RecordLogListExt* logs) {
  return ReleaseChecked(handle, logs, kServesRopp | kServesSites, ReleaseRecordLogList);
}

int32_t RoSDK_FreeRecordFiles(RoSDKHandle* handle, ST_Rp_RecordLogListListExt* logs) {
  return ReleaseChecked(handle, logs, kServesRopp | kServesSites, ReleaseRecordLogListList);
}

int32_t RoSDK_OpenPlayback(RoSDKHandle* session, RoSDKHandle**) { return CheckHandle(session, kServesNone); }

int32_t RoSDK_ClosePlayback(RoSDKHandle* context) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_AddPlaybackStream(RoSDKHandle* context, RoSDKStream*, uint64_t, int32_t, RoSDK_FrameCallback, void*,
                                RoSDK_AudioCallback, void*, RoSDK_StatusCallback, void*) {
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_AddPlaybackStreamEx(RoSDKHandle* context, RoSDKStream*, uint64_t, int32_t, int32_t, RoSDK_FrameCallback,
                                  void*, RoSDK_AudioCallback, void*, RoSDK_StatusCallback, void*) {
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_AddPlaybackStreamById(RoSDKHandle* context, RoSDKStream*, uint64_t, uint64_t, int32_t,
                                    RoSDK_FrameCallback, void*, RoSDK_AudioCallback, void*, RoSDK_StatusCallback,
                                    void*) {
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_AddPlaybackStreamByIdEx(RoSDKHandle* context, RoSDKStream*, uint64_t, uint64_t, int32_t, int32_t,
                                      RoSDK_FrameCallback, void*, RoSDK_AudioCallback, void*, RoSDK_StatusCallback,
                                      void*) {
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_RemovePlaybackStream(RoSDKHandle* context, RoSDKStream) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_RemovePlaybackStream2(RoSDKHandle* context, RoSDKStream) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_SetPlaybackAudio(RoSDKHandle* context, RoSDKStream) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackOpenRecord(RoSDKHandle* context, ST_Rp_DataTime, ST_Rp_DataTime) {
  return CheckHandle(context, kServesNone);
}

int32_t RoSDK_PlaybackSeek(RoSDKHandle* context, ST_Rp_DataTime) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackPlay(RoSDKHandle* context) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackReversePlay(RoSDKHandle* context) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackPause(RoSDKHandle* context) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackNextFrame(RoSDKHandle* context) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackPreviousFrame(RoSDKHandle* context) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackSetSpeed(RoSDKHandle* context, float) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackGetSpeed(RoSDKHandle* context, float*) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackGetTime(RoSDKHandle* context, ST_Rp_DataTime*) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackGetState(RoSDKHandle* context, int32_t*) { return CheckHandle(context, kServesNone); }

int32_t RoSDK_PlaybackGetCurrentFrame(RoSDKHandle* context, RoSDKStream, ST_Rp_Frame*) {
  return CheckHandle(context, kServesNone);
}

void RoSDK_FreeFrameData(ST_Rp_Frame* frame) {
  if (!frame) return;
  delete[] frame->data;
  *frame = ST_Rp_Frame();
}

}  // namespace rosdk
