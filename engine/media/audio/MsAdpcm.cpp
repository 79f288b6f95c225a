/*
 * Decodes self-contained Microsoft ADPCM blocks into interleaved 16-bit PCM. DecodeBlock loads a
 * predictor, delta and two past samples per channel from the header, emits those two samples, then
 * runs step on each nibble. blockOutputBytes gives the size beforehand, so a caller can provide
 * the room DecodeBlock relies on.
 */
#include "engine/media/audio/MsAdpcm.h"

namespace ms_adpcm {
namespace {

// Fixed-point weights where 256 stands for 1. Pair 1 (512, -256) continues a straight line: after
// 100 and 120 it predicts 140.
const int kCoefficient1[7] = {256, 512, 0, 192, 240, 460, 392};
const int kCoefficient2[7] = {0, -256, 0, 64, 0, -208, -232};
const int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

struct Channel {
  int coefficient1;
  int coefficient2;
  int delta;
  int sample1;
  int sample2;
};

int16_t readLe16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

int16_t step(Channel& ch, int code) {
  // Codes 8 to 15 are the negative steps -8 to -1.
  const int n = code >= 8 ? code - 16 : code;
  const int predictor = (ch.sample1 * ch.coefficient1 + ch.sample2 * ch.coefficient2) / 256;
  int sample = predictor + n * ch.delta;
  sample = sample < -32768 ? -32768 : (sample > 32767 ? 32767 : sample);
  // A delta read from a corrupt header may be negative or huge; keep the
  // product in range so the adaptation never overflows.
  long long delta = static_cast<long long>(kAdaptation[code]) * ch.delta / 256;
  if (delta < 16) {
    delta = 16;
  } else if (delta > 0x7FFFFF) {
    delta = 0x7FFFFF;
  }
  ch.delta = static_cast<int>(delta);
  // The older sample must move before sample1 is replaced, and the history takes the clamped value
  // that was output.
  ch.sample2 = ch.sample1;
  ch.sample1 = sample;
  return static_cast<int16_t>(sample);
}

}  // namespace

size_t blockOutputBytes(int channels, size_t blockSize) {
  const size_t header = 7 * static_cast<size_t>(channels);
  if (blockSize < header) {
    return 0;
  }
  // Each byte after the header gives two samples, or 4 bytes, and each channel adds two header
  // samples. A mono block of 256 bytes gives 249 * 4 + 4 = 1000.
  return channels == 2 ? 4 * blockSize - 48 : 4 * blockSize - 24;
}

size_t DecodeBlock(int channels, const uint8_t* block, size_t blockSize, int16_t* out) {
  const bool stereo = channels == 2;
  const int nch = stereo ? 2 : 1;
  if (blockSize < static_cast<size_t>(7 * nch)) {
    return 0;
  }
  Channel ch[2] = {};
  const uint8_t* p = block;
  // The header is grouped by field, not by channel: all indexes, then all deltas, then all sample1
  // values, then all sample2 values.
  for (int c = 0; c < nch; ++c) {
    int index = p[c];
    // Keeps a larger index byte inside the seven coefficient pairs.
    if (index > 6) {
      index = 6;
    }
    ch[c].coefficient1 = kCoefficient1[index];
    ch[c].coefficient2 = kCoefficient2[index];
  }
  p += nch;
  for (int c = 0; c < nch; ++c, p += 2) {
    ch[c].delta = readLe16(p);
  }
  for (int c = 0; c < nch; ++c, p += 2) {
    ch[c].sample1 = readLe16(p);
  }
  for (int c = 0; c < nch; ++c, p += 2) {
    ch[c].sample2 = readLe16(p);
  }
  int16_t* o = out;
  // sample2 is the older one, so it is played first.
  for (int c = 0; c < nch; ++c) {
    *o++ = static_cast<int16_t>(ch[c].sample2);
  }
  for (int c = 0; c < nch; ++c) {
    *o++ = static_cast<int16_t>(ch[c].sample1);
  }
  const uint8_t* end = block + blockSize;
  for (; p < end; ++p) {
    const int hi = *p >> 4;
    const int lo = *p & 15;
    // In stereo the high nibble is channel 0 and the low one channel 1; in mono the high nibble is
    // simply the earlier sample.
    if (stereo) {
      *o++ = step(ch[0], hi);
      *o++ = step(ch[1], lo);
    } else {
      *o++ = step(ch[0], hi);
      *o++ = step(ch[0], lo);
    }
  }
  return static_cast<size_t>(o - out) * 2;
}

}  // namespace ms_adpcm
