/*
 * Declares a G.711 decoder that starts as mu-law with a gain of 1, mono at 8000 Hz, and exposes
 * law and gain as named integer parameters.
 */
#pragma once

#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/G711.h"

class CAudioDecoderG711 : public CAudioDecoderBase {
 public:
  explicit CAudioDecoderG711(uint32_t kind) : CAudioDecoderBase(kind, 1, 8000, 16) {}

  bool Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;
  bool SetParameter(const char* name, int value) override;
  bool GetParameters(AudioFormatInfo* info) override;

  enum { TYPE_ALAW = 0, TYPE_MULAW = 1 };

 private:
  CG711Decoder g711_;
  int type_ = TYPE_MULAW;
  int outputScale_ = 1;
};
