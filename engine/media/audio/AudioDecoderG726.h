/*
 * Declares a G.726 decoder that defaults to rate 16, big-endian codes and a shift of 0; bigEndian_
 * is an int holding 0 or 1 so that a parameter row can point to it.
 */
#pragma once

#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/g726/G726.h"

class CAudioDecoderG726 : public CAudioDecoderBase {
 public:
  explicit CAudioDecoderG726(uint32_t kind) : CAudioDecoderBase(kind, 1, 8000, 16) {}

  bool Open(int channels, int bitsPerSample, int sampleRate) override;
  bool Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;
  bool SetParameter(const char* name, int value) override;
  bool GetParameters(AudioFormatInfo* info) override;

 private:
  CG726Decoder coder_;
  int bitRate_ = 16;
  int bigEndian_ = 1;
  int outShift_ = 0;
};
