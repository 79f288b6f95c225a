// Login, logout, lists and event callbacks of site handles.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/sdk/AurelinManager.h"
#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/HandleTable.h"
#include "engine/sdk/LoginCancels.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/RoSDKSiteStreams.h"

namespace rosdk {

namespace {

RoSDKCallbackHandle* NewRegistration(const RoSDKHandle* session, AurelinManager* owner, RoSDKCallbackEntry* entry,
                                     RoSDKCallbackEntry* managerEntry) {
  auto registration = std::make_unique<RoSDKRegistration>(RoSDKRegistration{owner, entry, managerEntry});
  RoSDKCallbackHandle* handle = HandleTable::Instance().NewRegistration(session->type, registration.get(), session);
  // Null once the session has ended: the caller takes its entries back.
  if (handle) (void)registration.release();
  return handle;
}

void FreeRegistration(RoSDKRegistration* registration) {
  if (!registration) return;
  delete registration->entry;
  delete registration->managerEntry;
  delete registration;
}

}  // namespace

int32_t SiteLogin(RoSDKHandle** out, uint8_t type, const std::wstring& user, const std::wstring& password,
                  const std::wstring& host, int32_t port, bool authenticateOnly) {
  auto bridge = std::make_unique<AurelinManager>();
  LoginCancels& cancels = LoginCancels::Instance();
  if (!cancels.Enter(out, bridge.get())) {
    if (authenticateOnly) *out = nullptr;
    return RoSDK_EFAIL;
  }
  RoSDKHandle* handle = HandleTable::Instance().NewSession(type);
  handle->object = bridge.get();
  if (authenticateOnly) *out = handle;
  // A full login follows the site's changes; an authentication does not.
  const int32_t result = bridge->Login(host, port, user, password, !authenticateOnly);
  cancels.Leave(out, bridge.get());
  if (result != RoSDK_OK) {
    if (authenticateOnly) *out = nullptr;
    HandleTable::Instance().End(handle);
    return result;
  }
  bridge.release();
  *out = handle;
  return RoSDK_OK;
}

namespace {

// The program's end lets the sessions and contexts still ending on the
// library's threads finish first: they use what the static destructors
// tear down, Qt's own among them. Not from inside a callback (exit() called
// there): an end may be waiting for that very thread.
void FinishTeardownsAtExit() {
  if (!SysUtils::CallbackDelivery::Running()) SessionTeardowns().Wait();
}

}  // namespace

SysUtils::DeferredWork& SessionTeardowns() {
  // Never destroyed: the program's end waits for it among the static
  // destructors.
  static SysUtils::DeferredWork* const teardowns = new SysUtils::DeferredWork;
  // Work is handed to a thread only from inside a callback. The wait at the
  // program's end is armed once, at the first such hand-over: exit() runs it
  // before the destructors of every static object made until then, which a
  // session that delivers callbacks has long made (Qt's among them). Armed
  // again for each end, a program that closes from callbacks for weeks
  // would grow the C library's exit list without bound.
  static std::once_flag armed;
  if (SysUtils::CallbackDelivery::Running()) std::call_once(armed, [] { std::atexit(&FinishTeardownsAtExit); });
  return *teardowns;
}

int32_t SiteLogout(RoSDKHandle* handle) {
  if (const int32_t refused = CheckHandle(handle, kServesSites)) return refused;
  AurelinManager* bridge = BridgeOf(handle);
  // The session's handle goes with its registrations and the streams the
  // caller still holds: none of them can be given back any more.
  std::vector<EndedHandle> ended;
  if (!EndSessionHandle(handle, &ended)) return RoSDK_ENOTLOGGEDIN;
  // From inside a callback the site's threads cannot be ended here: the
  // callback runs on one of them. Its callbacks end now, the rest after.
  if (bridge && SysUtils::CallbackDelivery::Running()) bridge->SilenceCallbacks();
  // The bridge's managers call through the registrations and hold the
  // streams until the bridge has gone.
  SessionTeardowns().Run([handle, bridge, ended] {
    // The calls still running on the session's handles on other threads
    // use the bridge, and a start among them may still hand out a stream:
    // the streams are taken once they have returned, before the bridge's
    // address can be another bridge's.
    HandleTable::Instance().WaitForCalls(handle);
    const std::vector<RoSDKStreamRequest*> streams = TakeSiteStreams(bridge);
    delete bridge;
    for (const EndedHandle& registration : ended)
      if (registration.kind == HandleKind::kRegistration)
        FreeRegistration(static_cast<RoSDKRegistration*>(registration.object));
    for (RoSDKStreamRequest* stream : streams) FreeStreamRequest(stream);
  });
  return RoSDK_OK;
}

int32_t SiteGetCameraList(RoSDKHandle* handle, ST_Rp_DeviceList* list) {
  if (const int32_t refused = CheckBridge(handle, list, kServesSite)) return refused;
  ST_Rp_DeviceList_Ext groups{};
  const int32_t result = BridgeOf(handle)->GetDeviceList(&groups);
  AppendCameraKeyForm(groups, list);
  ReleaseDeviceList(&groups);
  return result;
}

int32_t SiteGetDeviceList(RoSDKHandle* handle, ST_Rp_DeviceList_Ext* list) {
  if (const int32_t refused = CheckBridge(handle, list, kServesSites)) return refused;
  return BridgeOf(handle)->GetDeviceList(list);
}

int32_t SiteGetRecordingServerCameras(RoSDKHandle* handle, uint64_t id0, uint64_t, ST_Rp_DeviceList_Ext* list) {
  if (const int32_t refused = CheckBridge(handle, list, kServesSites)) return refused;
  return BridgeOf(handle)->GetServerCameras(id0, list);
}

int32_t SiteGetServerList(RoSDKHandle* handle, ST_Rp_ServerList* list) {
  if (const int32_t refused = CheckBridge(handle, list, kServesSites)) return refused;
  return BridgeOf(handle)->GetServerList(list);
}

int32_t SiteGetDeviceValue(RoSDKHandle* handle, uint64_t serverId, uint64_t deviceId, uint32_t* value) {
  if (const int32_t refused = CheckBridge(handle, value, kServesSites)) return refused;
  return BridgeOf(handle)->GetDeviceValue(serverId, deviceId, value);
}

int32_t SiteRequestRemoteInfo(RoSDKHandle* handle, const ST_Rp_ID_Ext* server, uint32_t count,
                              const ST_Rp_ID_Ext* ids) {
  if (const int32_t refused = CheckBridge(handle, server, kServesSites)) return refused;
  return BridgeOf(handle)->RequestRemoteInfo(server->centralID, count, ids);
}

int32_t SiteRegisterEventCallback(RoSDKHandle* handle, RoSDKCallbackHandle** out, RoSDK_EventCallback callback,
                                  void* user) {
  if (const int32_t refused = CheckBridge(handle, out, kServesSite)) return refused;
  RoSDKCallbackEntry* entry = RoSDKCallbackEntry::Make(callback, user);
  // The bridge's one relay carries the events to every entry of its list.
  AurelinManager* bridge = BridgeOf(handle);
  if (const int32_t result = bridge->AddEventCallback(entry)) {
    delete entry;
    return result;
  }
  RoSDKCallbackHandle* registration = NewRegistration(handle, bridge, entry, nullptr);
  if (!registration) {
    // Logged out on another thread meanwhile; the bridge lasts until this
    // call has returned.
    bridge->RemoveEventCallback(entry);
    delete entry;
    return RoSDK_ENOTLOGGEDIN;
  }
  *out = registration;
  return RoSDK_OK;
}

int32_t SiteRegisterSiteEventCallback(RoSDKHandle* handle, RoSDKCallbackHandle** out, RoSDK_SiteEventCallback callback,
                                      void* user) {
  if (const int32_t refused = CheckBridge(handle, out, kServesSites)) return refused;
  RoSDKCallbackEntry* entry = RoSDKCallbackEntry::Make(callback, user);
  AurelinManager* bridge = BridgeOf(handle);
  if (const int32_t result = bridge->AddSiteEventCallback(entry)) {
    delete entry;
    return result;
  }
  RoSDKCallbackHandle* registration = NewRegistration(handle, bridge, nullptr, entry);
  if (!registration) {
    bridge->RemoveSiteEventCallback(entry);
    delete entry;
    return RoSDK_ENOTLOGGEDIN;
  }
  *out = registration;
  return RoSDK_OK;
}

int32_t SiteUnregisterEventCallback(RoSDKCallbackHandle* handle) {
  if (const int32_t refused = CheckRegistration(handle, kServesSiteRegistrations)) return refused;
  auto* registration = static_cast<RoSDKRegistration*>(handle->registration);
  // Ended by a logout on another thread meanwhile, which frees it.
  if (!ReleaseHandle(handle)) return RoSDK_ENOTLOGGEDIN;
  if (registration) {
    auto* bridge = static_cast<AurelinManager*>(registration->owner);
    if (bridge && registration->entry) bridge->RemoveEventCallback(registration->entry);
    if (bridge && registration->managerEntry) bridge->RemoveSiteEventCallback(registration->managerEntry);
    FreeRegistration(registration);
  }
  return RoSDK_OK;
}

}  // namespace rosdk
