// The steps of every interface function's check order: a null handle before
// anything else, then a handle type or kind the function does not serve,
// then a handle that has ended, then (for the functions that talk to a ROSP
// recorder) a session that has stopped.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sdk/HandleTable.h"
#include "engine/sdk/rosdk.h"
#include "engine/textprotocols/rosp/ROSPClient.h"

namespace rosdk {

// The handles a function serves: one bit per handle kind and type byte (bit
// 8 * kind + type). A site's session handle is also its live-view and
// playback context, so the sites' bits are always those of sessions.
using ServedTypes = uint32_t;
constexpr ServedTypes ServedAs(HandleKind kind, uint8_t type) { return 1u << (static_cast<unsigned>(kind) * 8 + type); }
constexpr ServedTypes kServesRosp = ServedAs(HandleKind::kSession, RoSDK_TYPE_ROSP);
constexpr ServedTypes kServesRopp = ServedAs(HandleKind::kSession, RoSDK_TYPE_ROPP);
constexpr ServedTypes kServesSite = ServedAs(HandleKind::kSession, RoSDK_TYPE_SITE);
constexpr ServedTypes kServesSiteExt = ServedAs(HandleKind::kSession, RoSDK_TYPE_SITE_EXT);
constexpr ServedTypes kServesSites = kServesSite | kServesSiteExt;
// A ROSP session's live-view context and a ROPP session's playback context.
constexpr ServedTypes kServesRospLiveView = ServedAs(HandleKind::kLiveView, RoSDK_TYPE_ROSP);
constexpr ServedTypes kServesRoppPlayback = ServedAs(HandleKind::kPlayback, RoSDK_TYPE_ROPP);
// Callback registrations of a ROSP session and of sites.
constexpr ServedTypes kServesRospRegistration = ServedAs(HandleKind::kRegistration, RoSDK_TYPE_ROSP);
constexpr ServedTypes kServesSiteRegistrations =
    ServedAs(HandleKind::kRegistration, RoSDK_TYPE_SITE) | ServedAs(HandleKind::kRegistration, RoSDK_TYPE_SITE_EXT);
// Type 4 never appears in a set: every function refuses it.
constexpr ServedTypes kServesNone = 0;

// The type byte alone: served as some kind of handle.
constexpr bool Serves(ServedTypes served, uint8_t type) { return type < 8 && ((served >> type) & 0x01010101u) != 0; }

// The two words of an id pair as a recorder's camera key: the low half of
// each, the first word's in the key's low half.
constexpr uint64_t JoinedKey(uint64_t id0, uint64_t id1) { return (id0 & 0xFFFFFFFFu) | (id1 << 32); }

// The checks every handle goes through, in order: null RoSDK_ENULL, a type
// byte or a kind of handle the function does not serve RoSDK_ETYPE, a
// handle that has ended RoSDK_ENOTLOGGEDIN (unless `endedServed`: the free
// functions release records whatever became of their session). Handles
// the caller made itself are checked by their type byte alone.
inline int32_t CheckKind(const void* handle, uint8_t type, ServedTypes served, bool endedServed) {
  if (!Serves(served, type)) return RoSDK_ETYPE;
  const HandleFacts facts = HandleTable::Instance().Find(handle);
  if (facts.state == HandleState::kForeign) return RoSDK_OK;
  if ((served & ServedAs(facts.kind, type)) == 0) return RoSDK_ETYPE;
  return facts.state == HandleState::kEnded && !endedServed ? RoSDK_ENOTLOGGEDIN : RoSDK_OK;
}

// RoSDK_ENULL for a null handle, RoSDK_ETYPE for an unserved type or kind,
// RoSDK_ENOTLOGGEDIN for an ended handle, else RoSDK_OK.
inline int32_t CheckHandle(const RoSDKHandle* handle, ServedTypes served) {
  if (!handle) return RoSDK_ENULL;
  return CheckKind(handle, handle->type, served, false);
}

// The same for a handle and one record the function fills or releases.
inline int32_t CheckHandle(const RoSDKHandle* handle, const void* record, ServedTypes served) {
  if (!record) return RoSDK_ENULL;
  return CheckHandle(handle, served);
}

// The same for a callback registration.
inline int32_t CheckRegistration(const RoSDKCallbackHandle* registration, ServedTypes served) {
  if (!registration) return RoSDK_ENULL;
  return CheckKind(registration, registration->type, served, false);
}

inline void ClearObject(RoSDKHandle* handle) { handle->object = nullptr; }
inline void ClearObject(RoSDKCallbackHandle* handle) { handle->registration = nullptr; }

// Releases a handle given back by a close or an unregistration: one the
// interface handed out ends. One the caller made stays the caller's (the
// interface cannot know how it was allocated): only its object is cleared,
// so that it holds nothing freed. False when it had ended already.
template <typename Handle>
bool ReleaseHandle(Handle* handle) {
  HandleTable& table = HandleTable::Instance();
  if (table.Find(handle).state == HandleState::kForeign) {
    ClearObject(handle);
    return true;
  }
  return table.End(handle);
}

// The same for a session handle at logout, with everything the session
// handed out; `ended` receives those handles.
inline bool EndSessionHandle(RoSDKHandle* handle, std::vector<EndedHandle>* ended) {
  HandleTable& table = HandleTable::Instance();
  if (table.Find(handle).state == HandleState::kForeign) {
    handle->object = nullptr;
    return true;
  }
  return table.EndSession(handle, ended);
}

// All three steps: on type 1 a client whose session has stopped (or no client
// at all) answers RoSDK_ENOTLOGGEDIN before anything is sent.
inline int32_t CheckSession(const RoSDKHandle* handle, const void* record, ServedTypes served) {
  if (const int32_t refused = CheckHandle(handle, record, served)) return refused;
  if (handle->type != RoSDK_TYPE_ROSP) return RoSDK_OK;
  const auto* client = static_cast<const CROSPClient*>(handle->object);
  return client && client->IsConnected() ? RoSDK_OK : RoSDK_ENOTLOGGEDIN;
}

// A free function: the checks, then the record's release routine.
// An ended session's records are still released.
template <typename Record>
int32_t ReleaseChecked(const RoSDKHandle* handle, Record* record, ServedTypes served, void (*release)(Record*)) {
  if (!handle || !record) return RoSDK_ENULL;
  if (const int32_t refused = CheckKind(handle, handle->type, served, true)) return refused;
  release(record);
  return RoSDK_OK;
}

}  // namespace rosdk
