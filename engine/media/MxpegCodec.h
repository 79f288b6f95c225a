// Interface of the MxPEG codec plug-in ("lib" + name + ".so" with the entry
// points CreateMxPEGCodec and ReleaseMxPEGCodec), shared by the decoder
// filter and the plug-in itself.
#pragma once

#include <cstdint>

namespace rodex {

// Filled by decode(): the picture is planar 4:2:0 in the order Y, V, U
// (chroma planes of ceil(w/2) x ceil(h/2) bytes each) in the plug-in's
// memory, valid until the next decode call.
struct MxpegDecodeResult {
  uint8_t* picture;
  int32_t size;
  int32_t width;
  int32_t height;
};

class IMxpegCodec {
 public:
  virtual ~IMxpegCodec() = default;
  // Called once right after creation; its result is not looked at.
  virtual int32_t initialise() = 0;
  // Called once before the codec is released.
  virtual int32_t finish() = 0;
  // Negative on failure or when the part gives no picture.
  virtual int32_t decode(const uint8_t* data, int32_t size, MxpegDecodeResult* result) = 0;
};

}  // namespace rodex

extern "C" {
typedef rodex::IMxpegCodec* (*CreateMxPEGCodecFn)();
typedef void (*ReleaseMxPEGCodecFn)(rodex::IMxpegCodec* codec);
}

#define MXPEG_CREATE_SYMBOL "CreateMxPEGCodec"
#define MXPEG_RELEASE_SYMBOL "ReleaseMxPEGCodec"
