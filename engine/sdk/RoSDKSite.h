// The site branches (handle types 3 and 5) of the interface's session, list,
// event-callback and control functions. Each flat function hands a site
// handle here after its own null checks; these do the rest of the checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/rosdk.hpp"
#include "sysutils/CallbackRegistry.h"

class CROPPClient;
class CROSPClient;

namespace rosdk {

class AurelinManager;

constexpr bool IsSiteType(uint8_t type) { return type == RoSDK_TYPE_SITE || type == RoSDK_TYPE_SITE_EXT; }

inline AurelinManager* BridgeOf(const RoSDKHandle* handle) { return static_cast<AurelinManager*>(handle->object); }

// The checks of a site function: null handle or record 8, a type it does not
// serve 5, a handle without bridge 4.
inline int32_t CheckBridge(const RoSDKHandle* handle, const void* record, ServedTypes served) {
  if (const int32_t refused = CheckHandle(handle, record, served)) return refused;
  return handle->object ? RoSDK_OK : RoSDK_EFAIL;
}

// Session and lists (RoSDKSiteSession.cpp).
int32_t SiteLogin(RoSDKHandle** out, uint8_t type, const std::wstring& user, const std::wstring& password,
                  const std::wstring& host, int32_t port, bool authenticateOnly);
int32_t SiteLogout(RoSDKHandle* handle);
// Ends the sessions that a callback logs out of, off the callback's thread.
SysUtils::DeferredWork& SessionTeardowns();
// What a recorder session's logout ends with the session. The Silence
// functions run at once when the logout comes from inside a callback: no
// callback of the context starts after they return. The End functions
// release the context as its close does, while the session's client is
// still there (RoSDKLive.cpp, RoSDKPlayback.cpp).
void SilenceLiveViewContext(void* context);
void EndLiveViewContext(CROSPClient* client, void* context);
void SilencePlaybackContext(void* player);
void EndPlaybackContext(CROPPClient* client, void* player);
// RoSDK_GetStreamColour on a ROPP playback context (RoSDKPlayback.cpp).
int32_t PlaybackStreamColour(RoSDKHandle* context, RoSDKStream stream, int32_t* range, int32_t* matrix);
// The live views and players alive now (InterfaceObjects.h).
size_t LiveViewContextCount();
size_t PlaybackContextCount();
int32_t SiteGetCameraList(RoSDKHandle* handle, ST_Rp_DeviceList* list);
int32_t SiteGetDeviceList(RoSDKHandle* handle, ST_Rp_DeviceList_Ext* list);
int32_t SiteGetRecordingServerCameras(RoSDKHandle* handle, uint64_t id0, uint64_t id1, ST_Rp_DeviceList_Ext* list);
int32_t SiteGetServerList(RoSDKHandle* handle, ST_Rp_ServerList* list);
int32_t SiteGetDeviceValue(RoSDKHandle* handle, uint64_t serverId, uint64_t deviceId, uint32_t* value);
int32_t SiteRequestRemoteInfo(RoSDKHandle* handle, const ST_Rp_ID_Ext* server, uint32_t count, const ST_Rp_ID_Ext* ids);
int32_t SiteRegisterEventCallback(RoSDKHandle* handle, RoSDKCallbackHandle** out, RoSDK_EventCallback callback,
                                  void* user);
int32_t SiteRegisterSiteEventCallback(RoSDKHandle* handle, RoSDKCallbackHandle** out, RoSDK_SiteEventCallback callback,
                                      void* user);
int32_t SiteUnregisterEventCallback(RoSDKCallbackHandle* registration);

// Control and camera information (RoSDKSiteControl.cpp). `key` is a type-3
// camera key; the ...ById forms take the id pair.
int32_t SiteQueryIOState(RoSDKHandle* handle, uint64_t key, int32_t* state);
int32_t SiteQueryIOStateById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, int32_t* state);
int32_t SiteGetOutputPrivilege(RoSDKHandle* handle, uint64_t key, int32_t* privilege);
int32_t SiteGetOutputPrivilegeById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, int32_t* privilege);
int32_t SiteSetOutput(RoSDKHandle* handle, uint64_t key, uint64_t state);
int32_t SiteSetOutputById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, uint64_t state);
int32_t SiteControlPTZ(RoSDKHandle* handle, uint64_t key, const ST_Rp_PTZCommand* command);
int32_t SiteControlPTZById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, const ST_Rp_PTZCommand* command);
int32_t SiteGetPresets(RoSDKHandle* handle, uint64_t key, std::vector<ST_Rp_PTZPreset>* presets);
int32_t SiteGetPresetsById(RoSDKHandle* handle, uint64_t id0, uint64_t id1, ST_Rp_PTZPreset_CS_List* presets);
int32_t SiteGetTalkCapability(RoSDKHandle* handle, uint64_t key, uint64_t* capability);
int32_t SiteGetCameraProfiles(RoSDKHandle* handle, uint64_t key, std::vector<ST_Rp_StreamProfile>* profiles);
int32_t SiteGetCameraProfilesById(RoSDKHandle* handle, uint64_t id0, uint64_t id1,
                                  ST_Rp_StreamProfile_CS_List* profiles);

}  // namespace rosdk
