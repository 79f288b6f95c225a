// Login, logout, the session's lists and its event callbacks.
#include <memory>
#include <string>
#include <vector>

#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/HandleTable.h"
#include "engine/sdk/LoginCancels.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/RecorderEvents.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/rosdk.hpp"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/RoServerInfo.h"

namespace rosdk {

namespace {

// Sessions on the recorders, whose clients are the handles' objects. Sites
// log in through their own bridge.
constexpr ServedTypes kRecorderTypes = kServesRosp | kServesRopp;
constexpr ServedTypes kFullLoginTypes = kRecorderTypes;
constexpr ServedTypes kAuthenticateOnlyTypes = kServesRosp;

enum class LoginDepth { kFull, kAuthenticateOnly };

RoServerInfoW ConnectionRecord(const std::wstring& user, const std::wstring& password, const std::wstring& host,
                               int32_t port) {
  RoServerInfoW info;
  info.SetUserName(user);
  info.SetPassword(password);
  info.SetHost(host);
  // The recorders' port travels in 16 bits.
  info.SetPort(static_cast<uint16_t>(port));
  return info;
}

// Destroys the object behind a session handle of a served type.
void DestroySessionObject(RoSDKHandle* handle) {
  switch (handle->type) {
    case RoSDK_TYPE_ROSP:
      delete static_cast<CROSPClient*>(handle->object);
      break;
    case RoSDK_TYPE_ROPP:
      delete static_cast<CROPPClient*>(handle->object);
      break;
    default:
      break;
  }
  handle->object = nullptr;
}

// Creates the handle's object and logs in; the object stays in the handle
// whatever the result, for the caller to destroy on failure.
int32_t StartSession(RoSDKHandle* handle, LoginDepth depth, const RoServerInfoW& info) {
  switch (handle->type) {
    case RoSDK_TYPE_ROSP: {
      auto* client = new CROSPClient(info);
      handle->object = client;
      return depth == LoginDepth::kFull ? client->LoginAndFetch() : client->UserLogin();
    }
    case RoSDK_TYPE_ROPP: {
      auto* client = new CROPPClient(info);
      handle->object = client;
      return client->Login();
    }
    default:
      return RoSDK_ETYPE;
  }
}

// Both logins: the handle is published in *out before the login when
// `publishEarly` holds (and set back to null on failure), else only on success.
int32_t Login(RoSDKHandle** out, uint8_t type, LoginDepth depth, const RoServerInfoW& info, bool publishEarly) {
  const ServedTypes served = depth == LoginDepth::kFull ? kFullLoginTypes : kAuthenticateOnlyTypes;
  if (!Serves(served, type)) {
    if (publishEarly) *out = nullptr;
    return RoSDK_ETYPE;
  }
  LoginCancels& cancels = LoginCancels::Instance();
  if (!cancels.Enter(out, nullptr)) {
    if (publishEarly) *out = nullptr;
    return RoSDK_EFAIL;
  }
  RoSDKHandle* handle = HandleTable::Instance().NewSession(type);
  if (publishEarly) *out = handle;
  const int32_t result = StartSession(handle, depth, info);
  cancels.Leave(out, nullptr);
  if (result != RoSDK_OK) {
    DestroySessionObject(handle);
    HandleTable::Instance().End(handle);
    if (publishEarly) *out = nullptr;
    return result;
  }
  *out = handle;
  return RoSDK_OK;
}

// Logs a recorder session out and destroys what it held. The contexts and
// registrations that ended with the session go first and last: the live
// views' streams and the player end while the client is still there, the
// registrations once the client's event list, which calls through them, is
// gone.
int32_t EndRecorderSession(uint8_t type, void* object, const std::vector<EndedHandle>& ended) {
  for (const EndedHandle& context : ended) {
    if (context.kind == HandleKind::kLiveView)
      EndLiveViewContext(static_cast<CROSPClient*>(object), context.object);
    else if (context.kind == HandleKind::kPlayback)
      EndPlaybackContext(static_cast<CROPPClient*>(object), context.object);
  }
  int32_t result = RoSDK_EFAIL;
  if (type == RoSDK_TYPE_ROSP) {
    auto* client = static_cast<CROSPClient*>(object);
    if (client) result = client->UserLogout();
    delete client;
  } else {
    auto* client = static_cast<CROPPClient*>(object);
    if (client) result = client->UserLogout();
    delete client;
  }
  for (const EndedHandle& registration : ended)
    if (registration.kind == HandleKind::kRegistration) EndRecorderRegistration(registration.object);
  return result;
}

// A recorder's device list; the ROPP client does not ask its session first.
int32_t FetchRecorderDevices(RoSDKHandle* handle, ::ST_Rp_DeviceList* devices) {
  if (handle->type == RoSDK_TYPE_ROSP) return static_cast<CROSPClient*>(handle->object)->GetDeviceList(devices);
  auto* client = static_cast<CROPPClient*>(handle->object);
  return client ? client->GetCameraList(devices) : RoSDK_EFAIL;
}

// The list in the caller's form, converted whatever the client answered: a
// client that fails still says what it holds.
template <typename List>
int32_t ListRecorderDevices(RoSDKHandle* handle, List* list, void (*convert)(const ::ST_Rp_DeviceList&, List*)) {
  if (const int32_t refused = CheckSession(handle, list, kRecorderTypes)) return refused;
  ::ST_Rp_DeviceList devices;
  const int32_t result = FetchRecorderDevices(handle, &devices);
  convert(devices, list);
  return result;
}

}  // namespace

int32_t RoSDK_Login(RoSDKHandle** out, uint8_t type, const wchar_t* user, const wchar_t* password, const wchar_t* host,
                    int32_t port) {
  if (!out || !user || !password || !host) return RoSDK_ENULL;
  if (IsSiteType(type)) return SiteLogin(out, type, user, password, host, port, false);
  return Login(out, type, LoginDepth::kFull, ConnectionRecord(user, password, host, port), false);
}

int32_t RoSDK_Login(RoSDKHandle** out, uint8_t type, const std::wstring& user, const std::wstring& password,
                    const std::wstring& host, int32_t port) {
  if (!out) return RoSDK_ENULL;
  if (IsSiteType(type)) return SiteLogin(out, type, user, password, host, port, false);
  return Login(out, type, LoginDepth::kFull, ConnectionRecord(user, password, host, port), false);
}

int32_t RoSDK_LoginOnly(RoSDKHandle** out, uint8_t type, const wchar_t* user, const wchar_t* password,
                        const wchar_t* host, int32_t port) {
  if (!out || !user || !password || !host) return RoSDK_ENULL;
  if (IsSiteType(type)) return SiteLogin(out, type, user, password, host, port, true);
  return Login(out, type, LoginDepth::kAuthenticateOnly, ConnectionRecord(user, password, host, port), true);
}

int32_t RoSDK_CancelLogin(RoSDKHandle** out, uint8_t cancelled) {
  if (!out) return RoSDK_ENULL;
  LoginCancels::Instance().Mark(out, cancelled != 0);
  return RoSDK_OK;
}

int32_t RoSDK_Logout(RoSDKHandle* handle) {
  if (handle && IsSiteType(handle->type)) return SiteLogout(handle);
  if (const int32_t refused = CheckHandle(handle, kRecorderTypes)) return refused;
  const uint8_t type = handle->type;
  void* object = handle->object;
  // The handle goes even when the server's logout fails, and with it every
  // context and registration of the session.
  std::vector<EndedHandle> ended;
  if (!EndSessionHandle(handle, &ended)) return RoSDK_ENOTLOGGEDIN;
  if (SysUtils::CallbackDelivery::Running()) {
    // From inside a callback the whole logout runs on another thread: it
    // ends the client's threads, the caller's among them. The recorder's
    // answer is not waited for; the callbacks of the session's live views
    // and players end here.
    for (const EndedHandle& context : ended) {
      if (context.kind == HandleKind::kLiveView) SilenceLiveViewContext(context.object);
      if (context.kind == HandleKind::kPlayback) SilencePlaybackContext(context.object);
    }
    SessionTeardowns().Start([handle, type, object, ended] {
      HandleTable::Instance().WaitForCalls(handle);
      EndRecorderSession(type, object, ended);
    });
    return RoSDK_OK;
  }
  // The calls still running on the session's handles on other threads, and
  // the ends of contexts closed before, use what goes now.
  HandleTable::Instance().WaitForCalls(handle);
  return EndRecorderSession(type, object, ended);
}

int32_t RoSDK_GetCameraList(RoSDKHandle* handle, ST_Rp_DeviceList* list) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetCameraList(handle, list);
  return ListRecorderDevices(handle, list, CopyDeviceList);
}

int32_t RoSDK_GetDeviceList(RoSDKHandle* handle, ST_Rp_DeviceList_Ext* list) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetDeviceList(handle, list);
  return ListRecorderDevices(handle, list, DeviceListToArrayForm);
}

int32_t RoSDK_GetRecordingServerCameras(RoSDKHandle* handle, uint64_t id0, uint64_t id1, ST_Rp_DeviceList_Ext* list) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetRecordingServerCameras(handle, id0, id1, list);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_FreeCameraList(RoSDKHandle* handle, ST_Rp_DeviceList_Ext* list) {
  const SessionCall call(handle);
  return ReleaseChecked(handle, list, kServesRosp | kServesRopp | kServesSites, ReleaseDeviceList);
}

int32_t RoSDK_GetServerList(RoSDKHandle* handle, ST_Rp_ServerList* list) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetServerList(handle, list);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_FreeServerList(RoSDKHandle* handle, ST_Rp_ServerList* list) {
  const SessionCall call(handle);
  return ReleaseChecked(handle, list, kServesSites, ReleaseServerList);
}

int32_t RoSDK_GetDeviceValue(RoSDKHandle* handle, uint64_t serverId, uint64_t deviceId, uint32_t* value) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteGetDeviceValue(handle, serverId, deviceId, value);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_RequestRemoteInfo(RoSDKHandle* handle, const ST_Rp_ID_Ext* server, uint32_t count,
                                const ST_Rp_ID_Ext* ids) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteRequestRemoteInfo(handle, server, count, ids);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_RegisterEventCallback(RoSDKHandle* handle, RoSDKCallbackHandle** out, RoSDK_EventCallback callback,
                                    void* user) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteRegisterEventCallback(handle, out, callback, user);
  if (handle && handle->type == RoSDK_TYPE_ROSP) return RegisterRecorderEventCallback(handle, out, callback, user);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_RegisterSiteEventCallback(RoSDKHandle* handle, RoSDKCallbackHandle** out,
                                        RoSDK_SiteEventCallback callback, void* user) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteRegisterSiteEventCallback(handle, out, callback, user);
  return CheckHandle(handle, kServesNone);
}

int32_t RoSDK_UnregisterEventCallback(RoSDKCallbackHandle* registration) {
  const SessionCall call(registration);
  if (registration && IsSiteType(registration->type)) return SiteUnregisterEventCallback(registration);
  if (registration && registration->type == RoSDK_TYPE_ROSP) return UnregisterRecorderEventCallback(registration);
  return CheckRegistration(registration, kServesNone);
}

int32_t RoSDK_UnregisterSiteEventCallback(RoSDKCallbackHandle* registration) {
  const SessionCall call(registration);
  if (registration && IsSiteType(registration->type)) return SiteUnregisterEventCallback(registration);
  if (registration && registration->type == RoSDK_TYPE_ROSP) return UnregisterRecorderEventCallback(registration);
  return CheckRegistration(registration, kServesNone);
}

}  // namespace rosdk
