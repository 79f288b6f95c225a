// Filter that encodes 16-bit PCM blocks into AAC frames with libavcodec; it
// hands every frame to the output callback only. An AAC frame's `time` is the
// time of the input block that holds its first sample and its `auxValue` the
// offset of that sample in the block, in samples (negative for the frame of
// the encoder's delay, which comes before the first input), so a caller that
// knows its time unit places every frame where its sound was recorded.
#pragma once

#include "engine/media/BaseFilter.h"

#include <cstdint>
#include <deque>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace rodex {

class ffmpeg_audio_encoder : public BaseFilter {
 public:
  ffmpeg_audio_encoder(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator);
  ~ffmpeg_audio_encoder() override;

  int process(FrameBuffer* frame) override;
  // Sample rate, bit rate and channel count; ignored once the first block arrived.
  void setOption(int32_t optionId, const void* value) override;
  void getOption(int32_t, void*) override {}
  // Encodes what is stored (a short last frame), hands out every frame the
  // encoder still holds, and closes it: the next block opens a new encoder,
  // which starts again with its delay.
  void flush() override;

  bool isOpen() const { return context_ != nullptr; }
  int frameBytes() const { return frameBytes_; }
  size_t storedBytes() const { return held_; }

 private:
  bool open(const FrameAttributes& first);
  // Encodes one frame's worth of samples (count: fewer, for the last frame);
  // 0, or libavcodec's negative error code.
  int encodeOne(const uint8_t* samples, const FrameAttributes& attributes, int count = 0);
  // Notes where the frame that starts at sample `pts` came from.
  void remember(int64_t pts);
  void emit(const FrameAttributes& attributes, const uint8_t* bytes, int size);
  // Hands out the packets the encoder has ready; the count, or a negative error.
  int receive(const FrameAttributes& attributes);
  void close();

  // Where a run of input samples came from: the block's time and the
  // encoder's sample count at the block's first sample.
  struct Origin {
    int64_t firstSample;
    int64_t time;
  };
  // A frame sent to the encoder: its pts, and its first sample's block time
  // and offset in that block.
  struct SentFrame {
    int64_t pts;
    int64_t time;
    int64_t offset;
  };

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool opened_ = false;  // the first block has been seen (open tried)
  int32_t bitRate_ = 0;
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  std::vector<uint8_t> store_;
  size_t held_ = 0;
  int frameBytes_ = 0;
  int64_t nextPts_ = 0;
  int32_t optionRate_ = 0;
  int32_t optionChannels_ = 0;
  int64_t samplesIn_ = 0;
  std::deque<Origin> blocks_;  // of the samples not yet encoded, oldest first
  std::deque<SentFrame> sent_;
  bool overflowLogged_ = false;
};

}  // namespace rodex
