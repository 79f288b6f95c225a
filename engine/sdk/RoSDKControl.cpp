// Digital I/O, PTZ and presets, talk, camera capabilities and profiles, push
// registration and server information.
#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/rosdk.hpp"

namespace rosdk {

// The queries and commands reach the recorders and sites once their paths are
// connected; until then every handle type is refused after the null check.
// The free functions release what those fill.

int32_t RoSDK_QueryIOState(RoSDKHandle* handle, uint64_t key, int32_t* state) {
  if (handle && IsSiteType(handle->type)) return SiteQueryIOState(handle, key, state);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_QueryIOStateById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, int32_t* state) {
  if (handle && IsSiteType(handle->type)) return SiteQueryIOStateById(handle, id0, id1, state);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_GetOutputPrivilege(RoSDKHandle* handle, uint64_t key, int32_t* privilege) {
  if (handle && IsSiteType(handle->type)) return SiteGetOutputPrivilege(handle, key, privilege);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_GetOutputPrivilegeById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, int32_t* privilege) {
  if (handle && IsSiteType(handle->type)) return SiteGetOutputPrivilegeById(handle, id0, id1, privilege);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_SetOutput(RoSDKHandle* handle, uint64_t key, uint64_t state) {
  if (handle && IsSiteType(handle->type)) return SiteSetOutput(handle, key, state);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_SetOutputById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, uint64_t state) {
  if (handle && IsSiteType(handle->type)) return SiteSetOutputById(handle, id0, id1, state);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_ControlPTZ(RoSDKHandle* handle, uint64_t key, const ST_Rp_PTZCommand* command) {
  if (handle && IsSiteType(handle->type)) return SiteControlPTZ(handle, key, command);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_ControlPTZById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, const ST_Rp_PTZCommand* command) {
  if (handle && IsSiteType(handle->type)) return SiteControlPTZById(handle, id0, id1, command);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_GetPresets(RoSDKHandle* handle, uint64_t key, std::vector<ST_Rp_PTZPreset>* presets) {
  if (handle && IsSiteType(handle->type)) return SiteGetPresets(handle, key, presets);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_GetPresetsById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, ST_Rp_PTZPreset_CS_List* presets) {
  if (handle && IsSiteType(handle->type)) return SiteGetPresetsById(handle, id0, id1, presets);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_FreePresets(RoSDKHandle* handle, ST_Rp_PTZPreset_CS_List* presets) {
  return ReleaseChecked(handle, presets, kServesRosp | kServesSites, ReleasePresetList);
}

int32_t RoSDK_GetTalkCapability(RoSDKHandle* handle, uint64_t key, uint64_t* capability) {
  if (handle && IsSiteType(handle->type)) return SiteGetTalkCapability(handle, key, capability);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_StartTalk(RoSDKHandle* handle, uint64_t, ST_Rp_TalkAudioFormat*) {
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_StopTalk(RoSDKHandle* handle) { return CheckHandle(handle, kServesNone); }

int32_t RoSDK_SendTalkAudio(RoSDKHandle* handle, const uint8_t*, uint32_t) { return CheckHandle(handle, kServesNone); }

int32_t RoSDK_QuerySupportAudio(RoSDKHandle* handle, const uint64_t*) { return CheckHandle(handle, kServesNone); }

int32_t RoSDK_GetPTZInfo(RoSDKHandle* handle, const uint64_t*) { return CheckHandle(handle, kServesNone); }

int32_t RoSDK_QueryIODevices(RoSDKHandle* handle) { return CheckHandle(handle, kServesNone); }

int32_t RoSDK_GetStreamProfiles(RoSDKHandle* handle) { return CheckHandle(handle, kServesNone); }

int32_t RoSDK_GetCameraProfiles(RoSDKHandle* handle, uint64_t key, std::vector<ST_Rp_StreamProfile>* profiles) {
  if (handle && IsSiteType(handle->type)) return SiteGetCameraProfiles(handle, key, profiles);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_GetCameraProfilesById(RoSDKHandle* handle, uint64_t id0, uint64_t id1,
                                    ST_Rp_StreamProfile_CS_List* profiles) {
  if (handle && IsSiteType(handle->type)) return SiteGetCameraProfilesById(handle, id0, id1, profiles);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_FreeCameraProfiles(RoSDKHandle* handle, ST_Rp_StreamProfile_CS_List* profiles) {
  return ReleaseChecked(handle, profiles, kServesRosp | kServesSites, ReleaseProfileList);
}

int32_t RoSDK_RegisterPushNotification(RoSDKHandle* handle, const ST_Rp_PushInfo*) {
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_UnregisterPushNotification(RoSDKHandle* handle, const ST_Rp_PushInfo*) {
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_GetServerId(RoSDKHandle* handle, wchar_t**) { return CheckHandle(handle, kServesNone); }

int32_t RoSDK_FreeServerId(RoSDKHandle* handle, wchar_t* serverId) {
  if (const int32_t refused = CheckHandle(handle, kServesRosp)) return refused;
  FreeWideCString(serverId);
  return RoSDK_OK;
}

int32_t RoSDK_GetServerInfo(RoSDKHandle* handle, ST_Rp_ServerInfo**) { return CheckHandle(handle, kServesNone); }

int32_t RoSDK_FreeServerInfo(RoSDKHandle* handle, ST_Rp_ServerInfo** info) {
  ST_Rp_ServerInfo* record = info ? *info : nullptr;
  return ReleaseChecked(handle, record, kServesRosp | kServesRopp, ReleaseServerInfo);
}

}  // namespace rosdk
