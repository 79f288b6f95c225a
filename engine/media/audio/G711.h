// ITU-T G.711 A-law and mu-law on signed 16-bit linear samples.
#pragma once

#include <cstddef>
#include <cstdint>

class CG711Decoder {
 public:
  CG711Decoder();

  // One sample per byte; *outLen becomes 2 * count.
  bool DecodeALaw(const uint8_t* in, size_t count, int16_t* out, size_t* outLen) const;
  bool DecodeMuLaw(const uint8_t* in, size_t count, int16_t* out, size_t* outLen) const;

  int16_t alaw(uint8_t code) const { return alaw_[code]; }
  int16_t mulaw(uint8_t code) const { return mulaw_[code]; }
  const int16_t* alawTable() const { return alaw_; }
  const int16_t* mulawTable() const { return mulaw_; }

 private:
  int16_t alaw_[256];
  int16_t mulaw_[256];
};

class CG711Encoder {
 public:
  // One byte per sample; *outLen becomes the sample count (inBytes / 2 rounded up,
  // a trailing odd byte counted as a sample with a zero high byte).
  static bool EncodeALaw(const uint8_t* in, size_t inBytes, uint8_t* out, size_t* outLen);
  static bool EncodeMuLaw(const uint8_t* in, size_t inBytes, uint8_t* out, size_t* outLen);

  static uint8_t alaw(int16_t sample);
  static uint8_t mulaw(int16_t sample);
};
