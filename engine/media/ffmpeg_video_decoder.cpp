#include "engine/media/ffmpeg_video_decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "engine/media/AvcodecFrame.h"
#include "engine/media/CodecLock.h"
#include "engine/media/FFmpegLog.h"
#include "engine/media/MediaSettings.h"

namespace rodex {
namespace {

// Guess motion vectors and deblock over damaged macroblocks; check CRCs.
constexpr int kErrorConcealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;
constexpr int kErrorRecognition = AV_EF_CRCCHECK;

// Reads bits most significant first; past the end it gives zeros.
class BitCursor {
 public:
  BitCursor(const uint8_t* data, int size) : data_(data), size_(size) {}
  uint32_t take(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const int byte = pos_ >> 3;
      const uint32_t bit = byte < size_ ? (data_[byte] >> (7 - (pos_ & 7))) & 1u : 0u;
      value = (value << 1) | bit;
      ++pos_;
    }
    return value;
  }
  bool exhausted() const { return (pos_ >> 3) >= size_; }

 private:
  const uint8_t* data_;
  int size_;
  int pos_ = 0;
};

// What a part's MPEG-4 video object layer header says about picture order.
enum class VolOrder { None, LowDelay, Reordered };

VolOrder readVolOrder(const uint8_t* data, int size) {
  for (int i = 0; i + 4 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || (data[i + 3] & 0xF0) != 0x20) continue;
    BitCursor bits(data + i + 4, size - i - 4);
    bits.take(1);                           // random_accessible_vol
    bits.take(8);                           // video_object_type_indication
    if (bits.take(1)) bits.take(7);         // is_object_layer_identifier: verid, priority
    if (bits.take(4) == 15) bits.take(16);  // aspect_ratio_info: extended PAR
    if (bits.exhausted()) return VolOrder::None;
    // Without control parameters the header says nothing of B-pictures.
    if (!bits.take(1)) return VolOrder::LowDelay;
    bits.take(2);  // chroma_format
    return bits.take(1) ? VolOrder::LowDelay : VolOrder::Reordered;
  }
  return VolOrder::None;
}

}  // namespace

ffmpeg_video_decoder::ffmpeg_video_decoder(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator,
                                           AVCodecID codecId)
    : BaseFilter(callback, userData, allocator) {
  picture_ = av_frame_alloc();
  spare_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!picture_ || !spare_ || !packet_) return;

  openContext(codecId, codecId == AV_CODEC_ID_MPEG4);
}

void ffmpeg_video_decoder::openContext(AVCodecID codecId, bool lowDelay) {
  routeFFmpegLog();
  std::lock_guard<std::mutex> lock(codecLock());
  if (context_) avcodec_free_context(&context_);
  const AVCodec* codec = avcodec_find_decoder(codecId);
  if (!codec) return;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!context) return;
  context->error_concealment = kErrorConcealment;
  context->err_recognition = kErrorRecognition;
  // MPEG-4 cameras send no B-frames: hand each picture out with its own part.
  // A stream whose header announces B-frames is reopened in display order.
  if (lowDelay) context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Slice threads only: frame threads would hold pictures back by a part.
  context->thread_count = settings().videoDecoderThreads;
  context->thread_type = FF_THREAD_SLICE;
  context->max_pixels = settings().videoDecoderMaxPixels;
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return;
  }
  context_ = context;
}

ffmpeg_video_decoder::~ffmpeg_video_decoder() {
  if (context_) {
    std::lock_guard<std::mutex> lock(codecLock());
    avcodec_free_context(&context_);
  }
  av_frame_free(&picture_);
  av_frame_free(&spare_);
  av_packet_free(&packet_);
  av_buffer_unref(&scratch_);
}

bool ffmpeg_video_decoder::fillPacket(const uint8_t* bytes, int32_t size) {
  const size_t needed = static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE;
  // The decoder may still hold the previous part's buffer; only a buffer we
  // alone reference can be overwritten.
  if (!scratch_ || !av_buffer_is_writable(scratch_) || scratch_->size < needed) {
    av_buffer_unref(&scratch_);
    scratch_ = av_buffer_alloc(needed + needed / 4);
    if (!scratch_) return false;
  }
  std::memcpy(scratch_->data, bytes, static_cast<size_t>(size));
  std::memset(scratch_->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  packet_->buf = av_buffer_ref(scratch_);
  if (!packet_->buf) return false;
  packet_->data = scratch_->data;
  packet_->size = size;
  packet_->pts = nextPts_;
  return true;
}

int ffmpeg_video_decoder::process(FrameBuffer* frame) {
  if (!frame || !context_) return FILTER_REFUSED;
  const FrameAttributes& in = frame->attributes();
  const uint8_t* bytes = frame->bytes();
  if (!bytes || in.size <= 0) return FILTER_REFUSED;

  if (context_->codec_id == AV_CODEC_ID_MPEG4) {
    const bool lowDelay = (context_->flags & AV_CODEC_FLAG_LOW_DELAY) != 0;
    const VolOrder order = readVolOrder(bytes, in.size);
    if ((order == VolOrder::Reordered && lowDelay) || (order == VolOrder::LowDelay && !lowDelay)) {
      openContext(AV_CODEC_ID_MPEG4, order == VolOrder::LowDelay);
      if (!context_) return FILTER_REFUSED;
    }
  }
  if (!fillPacket(bytes, in.size)) return FILTER_REFUSED;
  // A reordering decoder hands out an earlier part's picture: keep each
  // part's attributes until its picture comes out.
  FrameAttributes& slot = pending_[nextPts_ % kPendingParts];
  slot = in;
  slot.data.reset();
  ++nextPts_;
  const int sent = avcodec_send_packet(context_, packet_);
  av_packet_unref(packet_);
  if (sent < 0) return FILTER_REFUSED;

  av_frame_unref(picture_);
  if (avcodec_receive_frame(context_, picture_) < 0) return FILTER_REFUSED;
  // One picture per part; a second one in the same part is dropped so the
  // decoder's output never backs up.
  while (avcodec_receive_frame(context_, spare_) == 0) av_frame_unref(spare_);

  return emitPicture(in);
}

void ffmpeg_video_decoder::flush() {
  if (context_ && avcodec_send_packet(context_, nullptr) == 0) {
    FrameAttributes none;
    for (;;) {
      av_frame_unref(picture_);
      if (avcodec_receive_frame(context_, picture_) < 0) break;
      // A picture whose part is forgotten has no time of its own to show at.
      const int64_t pts = picture_->pts;
      if (pts == AV_NOPTS_VALUE || pts < 0 || pts >= nextPts_ || nextPts_ - pts > kPendingParts) continue;
      emitPicture(none);
    }
    av_frame_unref(picture_);
    // Drained, the decoder refuses parts until it is reset.
    avcodec_flush_buffers(context_);
  }
  BaseFilter::flush();
}

int32_t ffmpeg_video_decoder::reorderDepth() const { return context_ ? context_->has_b_frames : 0; }

int ffmpeg_video_decoder::emitPicture(const FrameAttributes& fallback) {
  const int32_t size = AvcodecFrame::pictureSize(picture_->format, picture_->width, picture_->height);
  if (size <= 0) return FILTER_REFUSED;

  AvcodecFrame* out = new AvcodecFrame;
  const int64_t pts = picture_->pts;
  const bool known = pts != AV_NOPTS_VALUE && pts >= 0 && pts < nextPts_ && nextPts_ - pts <= kPendingParts;
  FrameAttributes attributes = known ? pending_[pts % kPendingParts] : fallback;
  attributes.size = size;
  attributes.compressed = false;
  attributes.pixelFormat = picture_->format;
  attributes.width = picture_->width;
  attributes.height = picture_->height;
  attributes.keyFrame = picture_->key_frame != 0;
  attributes.colour = declaredColour(picture_->format, picture_->color_range, picture_->colorspace);
  // The picture lies in the decoder's memory: the frame owns no buffer, and
  // drops its reference to the compressed part.
  attributes.data.reset();
  out->setAttributes(attributes);
  Picture picture;
  for (int i = 0; i < 4; ++i) {
    picture.data[i] = picture_->data[i];
    picture.linesize[i] = picture_->linesize[i];
  }
  out->setPicture(picture);

  int result = FILTER_TAKEN;
  if (!downstream_.empty() || outputInCall_) {
    deliver(out);
  } else {
    // A frame that leaves the chain must outlive the decoder's next part.
    AvcodecFrame* copy = out->cloneToPool(outputAllocator());
    if (copy) {
      callOutput(copy);
      copy->release();
    } else {
      result = FILTER_REFUSED;
    }
  }
  out->release();
  return result;
}

}  // namespace rodex
