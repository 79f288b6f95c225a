#pragma once

#include "engine/media/audio/AudioDecoderBase.h"

// GSM 06.10 full rate through libgsm: the first 33-byte frame of each part.
class CAudioDecoderGSM0610 : public CAudioDecoderBase {
 public:
  explicit CAudioDecoderGSM0610(uint32_t kind) : CAudioDecoderBase(kind, 1, 8000, 16) {}

  // Release is the way to destroy a decoder; a plain delete still frees the library state.
  ~CAudioDecoderGSM0610() override;
  void Release() override;
  bool Open(int channels, int bitsPerSample, int sampleRate) override;
  bool Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;

  static const int kFrameBytes = 33;
  static const int kFrameSamples = 160;

 private:
  void closeState();

  void* state_ = nullptr;  // gsm
};
