#pragma once

#include "engine/media/audio/AudioDecoderBase.h"

// AAC through FAAD2; the stream's own rate and channel count replace the
// configured ones once the library has read the first header.
class CAudioDecoderAAC : public CAudioDecoderBase {
 public:
  explicit CAudioDecoderAAC(uint32_t kind) : CAudioDecoderBase(kind, 1, 16000, 16) {}

  // Release is the way to destroy a decoder; a plain delete still frees the library state.
  ~CAudioDecoderAAC() override;
  void Release() override;
  bool Open(int channels, int bitsPerSample, int sampleRate) override;
  bool Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;

 private:
  void closeHandle();

  void* handle_ = nullptr;  // NeAACDecHandle
  bool initialised_ = false;
};
