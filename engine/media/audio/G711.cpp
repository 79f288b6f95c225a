/*
 * Converts between 16-bit linear samples and one-byte G.711 codes. The decoder expands all 256
 * codes of both laws once in its constructor, and decoding is then a table lookup. The encoder has
 * no state: it scales the sample, finds its segment and packs sign, segment and four mantissa
 * bits.
 */
#include "engine/media/audio/G711.h"

namespace {

// Mu-law codes travel inverted. Code 0x80 becomes 0x7F, segment 7 and mantissa 15, giving (252 <<
// 7) - 132 = 32124.
int16_t expandMuLaw(uint8_t code) {
  const int c = static_cast<uint8_t>(~code);
  const int segment = (c >> 4) & 7;
  const int mantissa = c & 15;
  const int value = (((mantissa << 3) + 132) << segment) - 132;
  return static_cast<int16_t>((c & 0x80) ? -value : value);
}

// Segments 0 and 1 share the same step of 16; from segment 2 on it doubles each time. A set sign
// bit means positive here, the reverse of expandMuLaw. Code 0xD5 gives 8 and 0x55 gives -8.
int16_t expandALaw(uint8_t code) {
  const int c = code ^ 0x55;
  const int segment = (c >> 4) & 7;
  const int mantissa = c & 15;
  int value;
  if (segment == 0) {
    value = (mantissa << 4) + 8;
  } else if (segment == 1) {
    value = (mantissa << 4) + 264;
  } else {
    value = ((mantissa << 4) + 264) << (segment - 1);
  }
  return static_cast<int16_t>((c & 0x80) ? value : -value);
}

// First segment whose end point is not below `value`; 8 when none is.
int segmentOf(int value, int firstEnd) {
  int end = firstEnd;
  for (int segment = 0; segment < 8; ++segment) {
    if (value <= end) {
      return segment;
    }
    // Each end has one more low bit set than the last: 31, 63, 127 and so on.
    end = end * 2 + 1;
  }
  return 8;
}

// Samples are little-endian in the byte stream; an odd last byte stands alone.
int16_t sampleAt(const uint8_t* in, size_t inBytes, size_t index) {
  const size_t at = index * 2;
  const unsigned lo = in[at];
  const unsigned hi = at + 1 < inBytes ? in[at + 1] : 0u;
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

}  // namespace

CG711Decoder::CG711Decoder() {
  for (int i = 0; i < 256; ++i) {
    alaw_[i] = expandALaw(static_cast<uint8_t>(i));
    mulaw_[i] = expandMuLaw(static_cast<uint8_t>(i));
  }
}

// out must have room for count samples; *outLen is only written, never read as a capacity.
bool CG711Decoder::DecodeALaw(const uint8_t* in, size_t count, int16_t* out, size_t* outLen) const {
  for (size_t i = 0; i < count; ++i) {
    out[i] = alaw_[in[i]];
  }
  *outLen = count * 2;
  return true;
}

bool CG711Decoder::DecodeMuLaw(const uint8_t* in, size_t count, int16_t* out, size_t* outLen) const {
  for (size_t i = 0; i < count; ++i) {
    out[i] = mulaw_[in[i]];
  }
  *outLen = count * 2;
  return true;
}

// Sample 1000 scales to 125, falls in segment 2 with mantissa 15, and 0x2F ^ 0xD5 gives 0xFA,
// which decodes to 1008.
uint8_t CG711Encoder::alaw(int16_t sample) {
  int value = sample >> 3;
  int mask;
  if (value < 0) {
    // Taking one off maps -4096 to 4095, the end of the last segment.
    value = -value - 1;
    mask = 0x55;
  } else {
    mask = 0xD5;
  }
  const int segment = segmentOf(value, 31);
  int byte;
  if (segment >= 8) {
    byte = 0x7F;
  } else {
    byte = (segment << 4) | ((value >> (segment < 2 ? 1 : segment)) & 15);
  }
  return static_cast<uint8_t>(byte ^ mask);
}

uint8_t CG711Encoder::mulaw(int16_t sample) {
  int value = sample >> 2;
  int mask;
  if (value < 0) {
    value = -value;
    mask = 0x7F;
  } else {
    mask = 0xFF;
  }
  if (value > 8159) {
    value = 8159;
  }
  // The bias of 33 makes segment bounds powers of two. Sample 1000 gives 250 + 33 = 283, segment
  // 3, mantissa 1, code 0xCE, which decodes to 988. A clipped 8159 becomes 8192, just past the
  // last end, and takes the segment 8 branch.
  value += 33;
  const int segment = segmentOf(value, 63);
  int byte;
  if (segment >= 8) {
    byte = 0x7F;
  } else {
    byte = (segment << 4) | ((value >> (segment + 1)) & 15);
  }
  return static_cast<uint8_t>(byte ^ mask);
}

bool CG711Encoder::EncodeALaw(const uint8_t* in, size_t inBytes, uint8_t* out, size_t* outLen) {
  const size_t n = (inBytes + 1) / 2;
  for (size_t i = 0; i < n; ++i) {
    out[i] = alaw(sampleAt(in, inBytes, i));
  }
  *outLen = n;
  return true;
}

bool CG711Encoder::EncodeMuLaw(const uint8_t* in, size_t inBytes, uint8_t* out, size_t* outLen) {
  const size_t n = (inBytes + 1) / 2;
  for (size_t i = 0; i < n; ++i) {
    out[i] = mulaw(sampleAt(in, inBytes, i));
  }
  *outLen = n;
  return true;
}
