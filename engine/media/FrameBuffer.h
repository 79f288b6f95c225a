// Frames of the rodex filter graph: the attribute record every frame carries
// and the reference-counted frame itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "sysutils/RefcntPointer.h"

namespace rodex {

// Pixel formats as frames carry them: a decoder writes its codec context's
// libavutil format; the scaler writes one of these two.
enum PixelFormatLabel : int32_t {
  PIXEL_FORMAT_I420 = 0,     // planar YUV 4:2:0 (libavutil's YUV420P)
  PIXEL_FORMAT_BGRA32 = 27,  // the scaler's packed output: bytes B, G, R, A per pixel
};

// The colour a picture declares: the range of its YUV levels (limited: luma
// 16-235, chroma 16-240; full: 0-255) and the matrix that maps them to RGB.
// A picture that declares nothing is limited-range BT.601.
enum ColourRange : int32_t { COLOUR_RANGE_LIMITED = 0, COLOUR_RANGE_FULL = 1 };
enum ColourMatrix : int32_t { COLOUR_MATRIX_BT601 = 0, COLOUR_MATRIX_BT709 = 1 };

struct PictureColour {
  int32_t range = COLOUR_RANGE_LIMITED;
  int32_t matrix = COLOUR_MATRIX_BT601;
  bool operator==(const PictureColour& o) const { return range == o.range && matrix == o.matrix; }
  bool operator!=(const PictureColour& o) const { return !(*this == o); }
};

// Per-part information from a media part's header block; the graph carries
// it unchanged from the push to the output.
struct StreamInfo {
  bool flip = false;
  int32_t immervisionSetting = -1;
  int32_t immervisionSdkId = -1;
  int32_t receivedSize = 0;  // body bytes received for the part (bit-rate figures)
  std::string mimeType;
  std::string localText;  // empty for network parts
  uint64_t metadataServerId = 0;
  uint64_t metadataDeviceId = 0;
  int32_t lineInfoCount = 0;
  SysUtils::RefcntPointer lineInfo;  // lineInfoCount 16-byte records {int64 time, int32 start, int32 end}
  std::string configType;
  uint64_t serverId = 0;
  bool last = false;
  int64_t requestStamp = 0;  // monotonic µs of the playback request this part answers
};

// Copied by value; copies share both buffers.
struct FrameAttributes {
  int32_t size = 0;      // bytes of data: the coded part, the whole picture or the PCM block
  int64_t time = 0;      // media time, carried unchanged in the caller's unit
  int64_t auxValue = 0;  // second 64-bit value handed in with the part, carried unchanged
  bool compressed = false;
  bool keyFrame = false;
  SysUtils::RefcntPointer data;
  int32_t pixelFormat = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t sampleRate = 0;
  int32_t bitsPerSample = 0;
  int32_t channels = 0;
  PictureColour colour;  // of a decoded picture; the values it holds now, after any scaler
  StreamInfo streamInfo;
};

// A reference-counted frame; a new frame has one reference, owned by its
// creator. Deleted by its last release().
class FrameBuffer {
 public:
  FrameBuffer() = default;
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;
  virtual ~FrameBuffer() = default;

  // New count.
  virtual uint32_t addRef();
  // New count; at 0 the frame deletes itself.
  virtual uint32_t release();
  // Replaces the attributes by a copy (buffers shared, not copied).
  virtual void setAttributes(const FrameAttributes& attributes);
  // Copies the attributes out; null is ignored.
  virtual void getAttributes(FrameAttributes* out) const;
  virtual bool isKeyFrame() const { return attributes_.keyFrame; }

  // Read access without a copy, for filters on the hot path.
  const FrameAttributes& attributes() const { return attributes_; }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(attributes_.data.buffer()); }

 protected:
  FrameAttributes attributes_;

 private:
  std::atomic<uint32_t> refs_{1};
};

// Output callback of a chain: error code (0 for every frame of this graph),
// the frame lent for the call, the owner's user data. A callback that keeps
// anything takes its own reference or copies the attributes out.
using FilterCallback = int64_t (*)(int32_t errorCode, FrameBuffer* frame, void* userData);

}  // namespace rodex
