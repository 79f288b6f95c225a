#pragma once

#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/g726/G726.h"

// 32 kbit/s G.721 nibble stream: groups of four bytes, high nibble first.
class CAudioDecoderG72x2_ICanTek : public CAudioDecoderBase {
 public:
  explicit CAudioDecoderG72x2_ICanTek(uint32_t kind) : CAudioDecoderBase(kind, 1, 16000, 16) {
    G721ShortInitState(&state_);
  }

  bool Open(int channels, int bitsPerSample, int sampleRate) override;
  bool Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) override;

 private:
  G721ShortState state_{};
};
