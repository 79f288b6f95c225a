// The steps of every interface function's check order: a null handle before
// anything else, then a handle type the function does not serve, then (for
// the functions that talk to a ROSP recorder) a session that has stopped.
#pragma once

#include <cstdint>

#include "engine/sdk/rosdk.h"
#include "engine/textprotocols/rosp/ROSPClient.h"

namespace rosdk {

// The handle types a function serves, one bit per type (bit n for type n).
using ServedTypes = uint32_t;
constexpr ServedTypes kServesRosp = 1u << RoSDK_TYPE_ROSP;
constexpr ServedTypes kServesRopp = 1u << RoSDK_TYPE_ROPP;
constexpr ServedTypes kServesSite = 1u << RoSDK_TYPE_SITE;
constexpr ServedTypes kServesSiteExt = 1u << RoSDK_TYPE_SITE_EXT;
constexpr ServedTypes kServesSites = kServesSite | kServesSiteExt;
// Type 4 never appears in a set: every function refuses it.
constexpr ServedTypes kServesNone = 0;

constexpr bool Serves(ServedTypes served, uint8_t type) { return type < 32 && (served & (1u << type)) != 0; }

// The two words of an id pair as a recorder's camera key: the low half of
// each, the first word's in the key's low half.
constexpr uint64_t JoinedKey(uint64_t id0, uint64_t id1) { return (id0 & 0xFFFFFFFFu) | (id1 << 32); }

// RoSDK_ENULL for a null handle, RoSDK_ETYPE for an unserved type, else RoSDK_OK.
inline int32_t CheckHandle(const RoSDKHandle* handle, ServedTypes served) {
  if (!handle) return RoSDK_ENULL;
  return Serves(served, handle->type) ? RoSDK_OK : RoSDK_ETYPE;
}

// The same for a handle and one record the function fills or releases.
inline int32_t CheckHandle(const RoSDKHandle* handle, const void* record, ServedTypes served) {
  if (!record) return RoSDK_ENULL;
  return CheckHandle(handle, served);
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
template <typename Record>
int32_t ReleaseChecked(const RoSDKHandle* handle, Record* record, ServedTypes served, void (*release)(Record*)) {
  if (const int32_t refused = CheckHandle(handle, record, served)) return refused;
  release(record);
  return RoSDK_OK;
}

}  // namespace rosdk
