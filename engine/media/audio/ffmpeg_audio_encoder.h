// Filter that encodes 16-bit PCM blocks into AAC frames with libavcodec; it
// hands every frame to the output callback only.
#pragma once

#include "engine/media/BaseFilter.h"

#include <cstdint>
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

  bool isOpen() const { return context_ != nullptr; }
  int frameBytes() const { return frameBytes_; }
  size_t storedBytes() const { return held_; }

 private:
  bool open(const FrameAttributes& first);
  // Encodes one frame's worth of samples; 0, or libavcodec's negative error code.
  int encodeOne(const uint8_t* samples, const FrameAttributes& attributes);
  void emit(const FrameAttributes& attributes, const uint8_t* bytes, int size);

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
  bool overflowLogged_ = false;
};

}  // namespace rodex
