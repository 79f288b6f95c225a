// A site's live streams, playback and recording logs.
#include "engine/sdk/AurelinManager.h"
#include "engine/sdk/PlaybackContext.h"
#include "engine/sdk/RecordLogCallbackManager.h"
#include "engine/sdk/StreamCallbackManager.h"

namespace rosdk {

int32_t AurelinManager::StartStream(RoSDKStreamRequest*) { return RoSDK_EFAIL; }
int32_t AurelinManager::StopStream(RoSDKStreamRequest*) { return RoSDK_EFAIL; }
int32_t AurelinManager::CloseLiveView(const int32_t*) { return RoSDK_EFAIL; }
int32_t AurelinManager::EnableAudio(RoSDKStreamRequest*) { return RoSDK_EFAIL; }
int32_t AurelinManager::DisableAudio(RoSDKStreamRequest*) { return RoSDK_EFAIL; }
int32_t AurelinManager::GetCurrentFrame(RoSDKStreamRequest*, ST_Rp_Frame*) { return RoSDK_EFAIL; }
int32_t AurelinManager::OpenPlayback() { return RoSDK_EFAIL; }
int32_t AurelinManager::ClosePlayback() { return RoSDK_EFAIL; }
int32_t AurelinManager::PlaybackSeek(ST_Rp_DataTime) { return RoSDK_EFAIL; }
int32_t AurelinManager::PlaybackPlay() { return RoSDK_EFAIL; }
int32_t AurelinManager::PlaybackReversePlay() { return RoSDK_EFAIL; }
int32_t AurelinManager::PlaybackPause() { return RoSDK_EFAIL; }
int32_t AurelinManager::PlaybackNextFrame() { return RoSDK_EFAIL; }
int32_t AurelinManager::PlaybackPreviousFrame() { return RoSDK_EFAIL; }
int32_t AurelinManager::PlaybackSetSpeed(double) { return RoSDK_EFAIL; }
int32_t AurelinManager::PlaybackGetSpeed(double*) { return RoSDK_EFAIL; }
int32_t AurelinManager::PlaybackGetTime(ST_Rp_DataTime*) { return RoSDK_EFAIL; }
int32_t AurelinManager::QueryRecordLogs(ST_Rp_DataTime, ST_Rp_RecordLogListExt*) { return RoSDK_EFAIL; }

IStreamClient* AurelinManager::FindLiveStreamClient(const RoSDKStreamRequest*) { return nullptr; }
void AurelinManager::RecordCallback(int32_t, int32_t, const ST_Rp_RecordLogExt*, void*) {}

}  // namespace rosdk
