/*
 * Ties a frame's attributes to the plane pointers that libavutil works with, and translates pixel
 * format and colour numbers between the two. The attributes give format, width and height, from
 * which pictureSize and the plane layout follow, always with an alignment of 1. cloneToPool relies
 * on this: it packs the planes into a new buffer and lets setAttributes find them there again.
 */
#include "engine/media/AvcodecFrame.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
}

#include "sysutils/Holder.h"

namespace rodex {
namespace {

AVPixelFormat toAvFormat(int32_t pixelFormat) { return static_cast<AVPixelFormat>(toAvPixelFormat(pixelFormat)); }

// The yuvj* formats and their plain twins.
struct RangeTagged {
  AVPixelFormat tagged;
  AVPixelFormat plain;
};
// Searched in both directions, so a format may stand in one row only.
constexpr RangeTagged kRangeTagged[] = {
    {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P}, {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
    {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P}, {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
    {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P},
};

}  // namespace

int32_t toAvPixelFormat(int32_t pixelFormat) {
  return pixelFormat == PIXEL_FORMAT_BGRA32 ? AV_PIX_FMT_BGRA : pixelFormat;
}

PictureColour declaredColour(int32_t avPixelFormat, int32_t avColorRange, int32_t avColorSpace) {
  PictureColour colour;
  const bool tagged = withoutRangeTag(avPixelFormat) != avPixelFormat;
  // Either sign is enough: a yuvj420p picture counts as full range even when its colour range is
  // unspecified.
  if (tagged || avColorRange == AVCOL_RANGE_JPEG) colour.range = COLOUR_RANGE_FULL;
  if (avColorSpace == AVCOL_SPC_BT709) colour.matrix = COLOUR_MATRIX_BT709;
  return colour;
}

int32_t withoutRangeTag(int32_t avPixelFormat) {
  for (const RangeTagged& f : kRangeTagged)
    if (f.tagged == avPixelFormat) return f.plain;
  return avPixelFormat;
}

int32_t withRangeTag(int32_t avPixelFormat) {
  for (const RangeTagged& f : kRangeTagged)
    if (f.plain == avPixelFormat || f.tagged == avPixelFormat) return f.tagged;
  return -1;
}

int32_t AvcodecFrame::pictureSize(int32_t pixelFormat, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return -1;
  const int size = av_image_get_buffer_size(toAvFormat(pixelFormat), width, height, 1);
  return size < 0 ? -1 : size;
}

void AvcodecFrame::setAttributes(const FrameAttributes& attributes) {
  FrameBuffer::setAttributes(attributes);
  if (attributes_.compressed || !attributes_.data.buffer()) return;
  // A 640x480 yuv420p picture needs 307200 + 2 * 76800 = 460800 bytes; with a size of 460799 the
  // picture is cleared, so no plane pointer leads past the end.
  const int32_t needed = pictureSize(attributes_.pixelFormat, attributes_.width, attributes_.height);
  // A buffer too small for the picture it claims to hold gets no picture at all.
  if (needed < 0 || attributes_.size < needed) {
    picture_ = Picture();
    return;
  }
  int linesize[4];
  av_image_fill_arrays(picture_.data, linesize, static_cast<uint8_t*>(attributes_.data.buffer()),
                       toAvFormat(attributes_.pixelFormat), attributes_.width, attributes_.height, 1);
  for (int i = 0; i < 4; ++i) picture_.linesize[i] = linesize[i];
}

// Copies pointers, not pixels, and leaves the attributes alone: their format and size must
// describe these planes, because cloneToPool reads both.
void AvcodecFrame::setPicture(uint8_t* const data[4], const int32_t linesize[4]) {
  for (int i = 0; i < 4; ++i) {
    picture_.data[i] = data[i];
    picture_.linesize[i] = linesize[i];
  }
}

AvcodecFrame* AvcodecFrame::cloneToPool(SysUtils::IAllocator* allocator) const {
  if (!allocator || !picture_.data[0]) return nullptr;
  const int32_t size = pictureSize(attributes_.pixelFormat, attributes_.width, attributes_.height);
  if (size <= 0) return nullptr;
  void* buffer = allocator->alloc(static_cast<uint32_t>(size));
  if (!buffer) return nullptr;
  const int linesize[4] = {picture_.linesize[0], picture_.linesize[1], picture_.linesize[2], picture_.linesize[3]};
  const int copied =
      av_image_copy_to_buffer(static_cast<uint8_t*>(buffer), size, picture_.data, linesize,
                              toAvFormat(attributes_.pixelFormat), attributes_.width, attributes_.height, 1);
  // No Holder has the buffer yet, so it has to be given back here.
  if (copied < 0) {
    allocator->free(buffer);
    return nullptr;
  }
  FrameAttributes attributes = attributes_;
  attributes.size = size;
  attributes.data = SysUtils::RefcntPointer(SysUtils::Holder::create(buffer, allocator));
  AvcodecFrame* clone = new AvcodecFrame;
  // Points the clone's planes into the new buffer. This fits because the copy above was packed
  // with the same alignment of 1 that setAttributes assumes.
  clone->setAttributes(attributes);
  return clone;
}

}  // namespace rodex
