// A frame that carries a picture: the plane pointers and line sizes either
// point into the buffer its `data` holds or, fresh from a decoder, into the
// decoder's own memory (valid only until the decoder's next part).
#pragma once

#include <cstdint>

#include "engine/media/FrameBuffer.h"
#include "sysutils/IAllocator.h"

namespace rodex {

struct Picture {
  uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t linesize[4] = {0, 0, 0, 0};
};

// libavutil's pixel format number for a frame's pixelFormat: the same number,
// except for our packed 32-bit label (27 is ABGR in libavutil today).
int32_t toAvPixelFormat(int32_t pixelFormat);

// The colour a decoded picture declares, from libavutil's pixel format,
// colour range and colour space numbers. The yuvj* formats and a full-range
// tag mean full range. A BT.709 tag means BT.709; every other matrix, and a
// stream that tags none, is read as BT.601, as libswscale does by default
// (and as encoders that tag nothing were usually fed).
PictureColour declaredColour(int32_t avPixelFormat, int32_t avColorRange, int32_t avColorSpace);
// A yuvj* format as its plain twin; others unchanged.
int32_t withoutRangeTag(int32_t avPixelFormat);
// A plain format as its yuvj* twin (libswscale reads that as full range);
// -1 for a format without one.
int32_t withRangeTag(int32_t avPixelFormat);

class AvcodecFrame : public FrameBuffer {
 public:
  AvcodecFrame() = default;

  // As FrameBuffer's; then, for an uncompressed frame whose data holds a
  // buffer, points the picture into that buffer, planes packed without padding.
  void setAttributes(const FrameAttributes& attributes) override;

  const Picture& picture() const { return picture_; }
  void setPicture(uint8_t* const data[4], const int32_t linesize[4]);
  void setPicture(const Picture& picture) { picture_ = picture; }

  // A new frame (one reference, owned by the caller) whose data is one
  // contiguous buffer from `allocator` holding a copy of this picture; null
  // when the buffer cannot be had or the picture is not a valid one.
  AvcodecFrame* cloneToPool(SysUtils::IAllocator* allocator) const;

  // Bytes of a picture of that format and size packed without padding; -1
  // for an unknown format or size.
  static int32_t pictureSize(int32_t pixelFormat, int32_t width, int32_t height);

 private:
  Picture picture_;
};

}  // namespace rodex
