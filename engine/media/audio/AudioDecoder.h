// Filter that turns compressed audio parts into 16-bit PCM blocks with a
// decoder of the audio decoder family.
#pragma once

#include "engine/media/BaseFilter.h"
#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/AudioFormat.h"

namespace rodex {

class AudioDecoder : public BaseFilter {
 public:
  AudioDecoder(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator);
  ~AudioDecoder() override;

  int process(FrameBuffer* frame) override;
  // OPTION_AUDIO_CODEC builds the decoder; a later one replaces it.
  void setOption(int32_t optionId, const void* value) override;
  void getOption(int32_t, void*) override {}

  bool hasDecoder() const { return decoder_ != nullptr; }
  const AudioFormatInfo& format() const { return format_; }

 private:
  CAudioDecoderBase* decoder_ = nullptr;
  AudioFormatInfo format_;
};

}  // namespace rodex
