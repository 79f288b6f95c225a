#include "engine/sdk/RecorderEvents.h"

#include <memory>

#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/HandleTable.h"
#include "engine/textprotocols/rosp/ROSPClient.h"

namespace rosdk {

namespace {

// What a type-1 callback handle points to. The client's event list owns the
// entry while it is registered and hands it back on removal.
struct RecorderRegistration {
  CROSPClient* client = nullptr;
  RpEventCallback* entry = nullptr;
  RoSDK_EventCallback callback = nullptr;
  void* user = nullptr;
};

wchar_t* TextOf(const std::wstring* text) { return text ? const_cast<wchar_t*>(text->c_str()) : nullptr; }

// Runs on the client's push-session thread; the record's texts belong to the
// client and live for the duration of the call, as the interface promises.
void Relay(::ST_Rp_Event event, void* user) {
  const auto* registration = static_cast<const RecorderRegistration*>(user);
  ST_Rp_Event record{};
  record.occurTime =
      ST_Rp_DataTime{event.occurTime.year,   event.occurTime.month,  event.occurTime.day,        event.occurTime.hour,
                     event.occurTime.minute, event.occurTime.second, event.occurTime.millisecond};
  record.sourceID = ST_Rp_ID{event.sourceID.centralID, event.sourceID.localID};
  record.eventID = event.eventID;
  record.auxiliaryCode = TextOf(event.auxiliaryCode);
  record.description = TextOf(event.description);
  record.sourceName = TextOf(event.sourceName);
  registration->callback(&record, registration->user);
}

}  // namespace

int32_t RegisterRecorderEventCallback(RoSDKHandle* handle, RoSDKCallbackHandle** out, RoSDK_EventCallback callback,
                                      void* user) {
  if (!callback) return RoSDK_ENULL;
  if (const int32_t refused = CheckSession(handle, out, kServesRosp)) return refused;
  auto registration = std::make_unique<RecorderRegistration>();
  registration->client = static_cast<CROSPClient*>(handle->object);
  registration->callback = callback;
  registration->user = user;
  auto entry = std::make_unique<RpEventCallback>();
  entry->function = Relay;
  entry->user = registration.get();
  registration->entry = entry.get();
  const int32_t result = registration->client->SetEventCallback(entry.get());
  if (result != RoSDK_OK) return result;
  RoSDKCallbackHandle* made = HandleTable::Instance().NewRegistration(RoSDK_TYPE_ROSP, registration.get(), handle);
  if (!made) {
    // Logged out on another thread meanwhile; the client lasts until this
    // call has returned. The removal waits for a delivery under way.
    if (registration->client->RemoveEventCallback(entry.get()) != RoSDK_OK) (void)entry.release();
    return RoSDK_ENOTLOGGEDIN;
  }
  entry.release();  // the client's event list holds it now
  (void)registration.release();
  *out = made;
  return RoSDK_OK;
}

int32_t UnregisterRecorderEventCallback(RoSDKCallbackHandle* registration) {
  if (const int32_t refused = CheckRegistration(registration, kServesRospRegistration)) return refused;
  std::unique_ptr<RecorderRegistration> held(static_cast<RecorderRegistration*>(registration->registration));
  if (!ReleaseHandle(registration)) {
    // Ended on another thread meanwhile: that one frees the registration.
    (void)held.release();
    return RoSDK_ENOTLOGGEDIN;
  }
  if (!held) return RoSDK_EFAIL;
  // The removal waits for a delivery under way, so the entry and the
  // registration it points to can go afterwards.
  const bool alive = held->client->IsConnected();
  const int32_t result = held->client->RemoveEventCallback(held->entry);
  if (result == RoSDK_OK) delete held->entry;
  return alive ? result : RoSDK_ENOTLOGGEDIN;
}

void EndRecorderRegistration(void* registration) { delete static_cast<RecorderRegistration*>(registration); }

}  // namespace rosdk
