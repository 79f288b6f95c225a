#pragma once

#include "engine/media/audio/AudioDecoderBase.h"

// One IMA ADPCM block per call; kind 11 blocks start with a state header, kind 12
// blocks start every channel at predictor 0, index 0.
class CAudioDecoderIMA_ADPCM : public CAudioDecoderBase {
 public:
  CAudioDecoderIMA_ADPCM(uint32_t kind, bool blockHeader)
      : CAudioDecoderBase(kind, 1, 8000, 16), blockHeader_(blockHeader) {}

  bool Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;

  bool hasBlockHeader() const { return blockHeader_; }

 private:
  bool blockHeader_;
};
