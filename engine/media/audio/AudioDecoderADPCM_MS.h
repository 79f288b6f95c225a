/*
 * Declares a block-based ADPCM decoder whose block layout arrives through named parameters.
 */
#pragma once

#include "engine/media/audio/AudioDecoderBase.h"

class CAudioDecoderADPCM_MS : public CAudioDecoderBase {
 public:
  explicit CAudioDecoderADPCM_MS(uint32_t kind) : CAudioDecoderBase(kind, 1, 8000, 16) {}

  bool Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;
  bool SetParameter(const char* name, int value) override;
  bool GetParameters(AudioFormatInfo* info) override;

 private:
  int samplesPerBlock_ = 0;
  /* Bytes in one coded block; Decode fails until this is positive. */
  int blockAlign_ = 0;
};
