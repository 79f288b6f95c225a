// Login and logout of a site, its event callbacks, the camera-key
// translation and the site queries.
#include "engine/sdk/AurelinManager.h"

#include "engine/sdk/PlaybackContext.h"
#include "engine/sdk/RecordLogCallbackManager.h"
#include "engine/sdk/StreamCallbackManager.h"

namespace rosdk {

AurelinManager::AurelinManager() = default;

AurelinManager::~AurelinManager() { Logout(); }

int32_t AurelinManager::Login(const std::wstring&, int32_t, const std::wstring&, const std::wstring&, bool) {
  return RoSDK_EFAIL;
}

int32_t AurelinManager::Logout() { return RoSDK_EFAIL; }

int32_t AurelinManager::AddEventCallback(RoSDKCallbackEntry*) { return RoSDK_EFAIL; }
int32_t AurelinManager::RemoveEventCallback(RoSDKCallbackEntry*) { return RoSDK_EFAIL; }
int32_t AurelinManager::AddSiteEventCallback(RoSDKCallbackEntry*) { return RoSDK_EFAIL; }
int32_t AurelinManager::RemoveSiteEventCallback(RoSDKCallbackEntry*) { return RoSDK_EFAIL; }
void AurelinManager::RelayEvent(const ST_Rp_Event_Ext*, void*) {}

int32_t AurelinManager::CameraKeyToIds(uint64_t[2], uint64_t) { return RoSDK_EFAIL; }
int32_t AurelinManager::IdsToCameraKey(ST_Rp_ID*, uint64_t, uint64_t) { return RoSDK_EFAIL; }

int32_t AurelinManager::GetDeviceList(ST_Rp_DeviceList_Ext*) { return RoSDK_ENOSITE; }
int32_t AurelinManager::GetServerCameras(uint64_t, ST_Rp_DeviceList_Ext*) { return RoSDK_ENOSITE; }
int32_t AurelinManager::GetServerList(ST_Rp_ServerList*) { return RoSDK_ENOSITE; }
int32_t AurelinManager::GetDeviceValue(uint64_t, uint64_t, uint32_t*) { return RoSDK_ENOSITE; }
int32_t AurelinManager::GetCameraProfiles(uint64_t, uint64_t, std::vector<ST_Rp_StreamProfile>*) {
  return RoSDK_ENOSITE;
}
int32_t AurelinManager::QueryIOState(uint64_t, uint64_t, uint8_t*) { return RoSDK_ENOSITE; }
int32_t AurelinManager::GetOutputPrivilege(uint64_t, uint64_t, uint8_t*) { return RoSDK_ENOSITE; }
int32_t AurelinManager::SetOutput(uint64_t, uint64_t, uint64_t) { return RoSDK_ENOSITE; }
int32_t AurelinManager::GetPresets(uint64_t, uint64_t, std::vector<ST_Rp_PTZPreset>*) { return RoSDK_EFAIL; }
int32_t AurelinManager::ControlPTZ(uint64_t, uint64_t, const ST_Rp_PTZCommand*) { return RoSDK_EFAIL; }
int32_t AurelinManager::GetCameraCapability(uint64_t, uint64_t, uint64_t*) { return RoSDK_EFAIL; }
int32_t AurelinManager::RequestRemoteInfo(uint64_t, uint32_t, const ST_Rp_ID_Ext*) { return RoSDK_EFAIL; }

IDeviceManager* AurelinManager::DeviceManager() const { return nullptr; }

}  // namespace rosdk
