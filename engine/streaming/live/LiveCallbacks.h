// The C callbacks through which a live session hands out decoded video (or
// metadata), audio and status codes. Data handles are valid during the call;
// a callee that keeps the data copies the handle.
#pragma once

#include <cstdint>

#include "engine/media/FrameBuffer.h"
#include "engine/streaming/live/ConnectInfo.h"
#include "sysutils/RefcntPointer.h"

namespace Streaming {

// immervision: SDK id in the high 32 bits, setting in the low 32 bits;
// colour: the range and matrix the picture's values are in.
typedef void (*LiveVideoCallback)(time64_t time, SysUtils::RefcntPointer* data, uint32_t length, int32_t width,
                                  int32_t height, uint64_t immervision, bool flip, rodex::PictureColour colour,
                                  void* user);
typedef void (*LiveAudioCallback)(time64_t time, SysUtils::RefcntPointer* data, uint32_t length, int32_t bitsPerSample,
                                  int32_t samplesPerSecond, int32_t channels, void* user);
typedef void (*LiveStatusCallback)(int32_t code, void* user);

struct LiveCallbacks {
  LiveVideoCallback video = nullptr;
  LiveAudioCallback audio = nullptr;
  LiveStatusCallback status = nullptr;
  void* videoUser = nullptr;
  void* audioUser = nullptr;
  void* statusUser = nullptr;
};

}  // namespace Streaming
