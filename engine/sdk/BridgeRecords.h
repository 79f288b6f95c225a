// The records behind a site handle's streams and callback registrations.
// Both are allocated and freed by the flat interface; the bridge and its
// callback managers keep only their addresses.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/sdk/rosdk.h"
#include "sysutils/RefcntPointer.h"

class IStreamClient;

namespace rosdk {

// One {callback, user context} element of a callback list. The list that
// calls it knows the callback's real signature and casts it back.
struct RoSDKCallbackEntry {
  using Function = void (*)();

  Function callback = nullptr;
  void* context = nullptr;

  template <typename F>
  static RoSDKCallbackEntry* Make(F function, void* user) {
    return new RoSDKCallbackEntry{reinterpret_cast<Function>(function), user};
  }
  template <typename F>
  F As() const {
    return reinterpret_cast<F>(callback);
  }
};

// The stream kinds a request can have.
enum RoSDKStreamKind : int32_t { kLiveStream = 0, kPlaybackStream = 1 };

// One live or playback stream of one camera of a site: the stream handle the
// caller holds between start and stop.
struct RoSDKStreamRequest {
  uint64_t id0 = 0;  // server id
  uint64_t id1 = 0;  // device id
  int32_t profile = 0;
  int32_t pictureFormat = RoSDK_PICTURE_I420;
  RoSDK_FrameCallback frameCallback = nullptr;
  void* frameContext = nullptr;
  RoSDK_AudioCallback audioCallback = nullptr;
  void* audioContext = nullptr;
  RoSDK_StatusCallback statusCallback = nullptr;
  void* statusContext = nullptr;
  // The engine's stream client serving the request; set by the bridge.
  IStreamClient* streamClient = nullptr;
  int32_t kind = kLiveStream;
  // The newest picture delivered for the request, kept by the stream
  // callback manager, with its size.
  SysUtils::RefcntPointer frame;
  int32_t width = 0;
  int32_t height = 0;
  int32_t length = 0;
  // The declared colour of the picture being delivered (PackColour), written
  // by the stream callback manager before each frame callback. The manager
  // writes through its own reference to the cell, so a delivery still
  // running when the caller frees the request writes nothing freed.
  std::shared_ptr<std::atomic<int32_t>> colour = std::make_shared<std::atomic<int32_t>>(0);
};

// One word for a picture's range and matrix, so that they change together.
constexpr int32_t PackColour(int32_t range, int32_t matrix) { return (range & 0xFF) | ((matrix & 0xFF) << 8); }
constexpr int32_t ColourRangeOf(int32_t packed) { return packed & 0xFF; }
constexpr int32_t ColourMatrixOf(int32_t packed) { return (packed >> 8) & 0xFF; }

// A callback registration behind an RoSDKCallbackHandle: the owner (the
// ROSP client or the bridge) and the entries the registration added.
struct RoSDKRegistration {
  void* owner = nullptr;
  // Type 1: the caller's entry in the client's event sink. Types 3 and 5:
  // the entry in the bridge's own event-callback list (or null).
  RoSDKCallbackEntry* entry = nullptr;
  // Types 3 and 5: the entry in the bridge's event callback manager (the
  // relay entry, or the caller's own for a site event callback).
  RoSDKCallbackEntry* managerEntry = nullptr;
};

}  // namespace rosdk
