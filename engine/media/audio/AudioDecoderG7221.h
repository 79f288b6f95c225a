/*
 * Declares the G.722.1 decoder; Open does not accept the constructor's 8000 Hz, so it must be
 * opened with 16000 Hz, one channel and 16 bits before decoding.
 */
#pragma once

#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/g7221/G7221Core.h"

class CAudioDecoderG7221 : public CAudioDecoderBase {
 public:
  explicit CAudioDecoderG7221(uint32_t kind) : CAudioDecoderBase(kind, 1, 8000, 16) {}

  bool Open(int channels, int bitsPerSample, int sampleRate) override;
  bool Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;
  bool SetParameter(const char* name, int value) override;
  bool GetParameters(AudioFormatInfo* info) override;

 private:
  g7221::Decoder core_;
  int bitRate_ = 24000;
  int bandwidth_ = 7000;
  int wordsPerFrame_ = 0;  // 0 until opened successfully
};
