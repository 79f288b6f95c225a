// Video decoder filter over libavcodec (H.264, MPEG-4 Part 2, Motion JPEG).
#pragma once

#include "engine/media/BaseFilter.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVBufferRef;

namespace rodex {

class ffmpeg_video_decoder : public BaseFilter {
 public:
  // Opens the decoder under the codec lock; when that fails the filter still
  // exists and refuses every part.
  ffmpeg_video_decoder(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator, AVCodecID codecId);
  ~ffmpeg_video_decoder() override;

  // Decodes one part: FILTER_TAKEN when a picture came out and was handed
  // on. At most one picture per part; a part that completes none (parameter
  // sets only, a damaged part) gives FILTER_REFUSED and the decoder goes on
  // with the next part.
  int process(FrameBuffer* frame) override;
  // Hands on every picture the decoder still holds back for reordering, in
  // display order with its own part's attributes, then flushes the filters
  // downstream. The decoder then takes parts again from a key frame on.
  void flush() override;
  int32_t reorderDepth() const override;

  bool isOpen() const { return context_ != nullptr; }
  const AVCodecContext* codecContext() const { return context_; }

 private:
  bool fillPacket(const uint8_t* bytes, int32_t size);
  // (Re)opens the libavcodec context; on failure context_ stays null.
  void openContext(AVCodecID codecId, bool lowDelay);
  // Hands picture_ on downstream or to the output; `fallback` gives the
  // attributes when the picture's part is no longer known.
  int emitPicture(const FrameAttributes& fallback);

  AVCodecContext* context_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* spare_ = nullptr;
  AVPacket* packet_ = nullptr;
  // Padded copy of the current part: libavcodec reads up to 64 bytes past
  // the end of a packet, which a pooled buffer does not guarantee.
  AVBufferRef* scratch_ = nullptr;
  // Attributes of the last parts sent, by their packet number.
  static constexpr int kPendingParts = 16;
  FrameAttributes pending_[kPendingParts];
  int64_t nextPts_ = 0;
};

}  // namespace rodex
