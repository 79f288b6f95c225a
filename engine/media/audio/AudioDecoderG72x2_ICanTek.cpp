/*
 * Decodes a G.721 nibble stream to little-endian 16-bit samples. The codec state runs on from one
 * Decode call to the next, so packets must arrive in order; Open resets it.
 */
#include "engine/media/audio/AudioDecoderG72x2_ICanTek.h"

#include <initializer_list>

bool CAudioDecoderG72x2_ICanTek::Open(int channels, int bitsPerSample, int sampleRate) {
  CAudioDecoderBase::Open(channels, bitsPerSample, sampleRate);
  G721ShortInitState(&state_);
  return true;
}

bool CAudioDecoderG72x2_ICanTek::Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  if (outLen == nullptr) {
    return false;
  }
  // Bytes beyond the last whole group are dropped: 10 bytes give 2 groups, 16 samples and 32
  // output bytes.
  const int groups = inLen > 0 && in != nullptr ? inLen / 4 : 0;
  const long long need = static_cast<long long>(groups) * 16;
  if (groups == 0 || out == nullptr || need > *outLen) {
    *outLen = 0;
    return false;
  }
  uint8_t* o = out;
  for (int i = 0; i < groups * 4; ++i) {
    for (int nibble : {in[i] >> 4, in[i] & 15}) {
      const int sample = G721ShortDecode32(nibble, &state_);
      *o++ = static_cast<uint8_t>(sample & 0xFF);
      *o++ = static_cast<uint8_t>((sample >> 8) & 0xFF);
    }
  }
  *outLen = static_cast<int>(o - out);
  return true;
}
