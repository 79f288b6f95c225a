/*
 * Turns linear samples into ADPCM codes of 2 to 4 bits, decodes codes of 2 to 5 bits, and packs
 * the codes into bytes. For each sample, estimate predicts the signal, stepSize gives the
 * quantizer scale, reconstruct turns the code into a difference and update adapts the state. The
 * encoder runs the same reconstruction on its own code, so both ends stay in step if they start
 * from the initial state and handle the same codes in the same order. A state therefore belongs to
 * one stream in one direction. The two classes add rate selection and byte packing on top.
 */
#include "engine/media/audio/g726/G726.h"

#include <cstdlib>
#include <type_traits>

namespace {

// Quantizer decision levels, inverse-quantizer outputs (log2 domain, 7 fractional
// bits), scale-factor multipliers W(I) and speed-control values F(I) per rate.
const int kQuant16[1] = {261};
// The tables below are indexed by the whole code, sign bit included. A code and its bitwise
// complement share an entry, which is why each table is a mirror image.
const int kDqln16[4] = {116, 365, 365, 116};
const int kW16[4] = {-704, 14048, 14048, -704};
const int kF16[4] = {0, 0xE00, 0xE00, 0};

const int kQuant24[3] = {8, 218, 331};
// -2048 outweighs the largest y >> 2, which is 5120 / 4 = 1280, so reconstruct turns these codes
// into a zero difference.
const int kDqln24[8] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
const int kW24[8] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
const int kF24[8] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

const int kQuant32[7] = {-124, 80, 178, 246, 300, 349, 400};
const int kDqln32[16] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
// Used multiplied by 32.
const int kW32[16] = {-12, 18, 41, 64, 112, 198, 355, 1122, 1122, 355, 198, 112, 64, 41, 18, -12};
const int kF32[16] = {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00, 0xE00, 0x600, 0x200, 0x200, 0x200, 0, 0, 0};

const int kDqln40[32] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566,
                         566,   539, 514, 488, 459, 429, 395, 358, 318, 274, 224, 169, 104, 28,  -66, -2048};
const int kW40[32] = {448,  448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728, 7008,
                      8960, 11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                      5728, 4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
const int kF40[32] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                      0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                      0x200, 0x200, 0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

// Index of the first table entry above `value` (the table's size when none is).
int quan(int value, const int* table, int size) {
  int i = 0;
  while (i < size && value >= table[i]) {
    ++i;
  }
  return i;
}

// Exponent of a magnitude: the number of powers of two 1..0x4000 not above it.
inline int expOf(int magnitude) {
  // __builtin_clz is undefined for zero.
  if (magnitude <= 0) {
    return 0;
  }
  // Magnitude 5 needs three bits and gives 3; from 0x4000 up the result stays at 15.
  const int e = 32 - __builtin_clz(static_cast<unsigned>(magnitude));
  return e > 15 ? 15 : e;
}

// Product of a predictor coefficient and a value in the floating format. Written
// without branches: it runs eight times per sample.
inline int fmult(int an, int srn) {
  const int anmag = an > 0 ? an : ((-an) & 0x1FFF);
  const int e = expOf(anmag);
  const int anexp = e - 6;
  // Normalizes the coefficient to a mantissa of 32 to 63: for 5, e is 3 and 320 >> 3 = 40. Zero
  // takes mantissa 32, the same form zero has in the state.
  const int anmant = anmag == 0 ? 32 : (anmag << 6) >> e;
  const int wanexp = anexp + ((srn >> 6) & 0xF) - 13;  // -19 to 9
  const int64_t wanmant = (anmant * (srn & 0x3F) + 0x30) >> 4;
  // Shifting up by 19 first lets one right shift serve both signs of wanexp. That shift runs from
  // 10 to 38, beyond what a 32-bit value allows, hence int64_t.
  const int retval = static_cast<int>(((wanmant << 19) >> (19 - wanexp)) & 0x7FFF);
  // sign is -1 when the operands' signs differ and 0 otherwise; the XOR and subtraction then
  // negate the result or leave it alone.
  const int sign = (an ^ srn) >> 31;
  return (retval ^ sign) - sign;
}

// Word arithmetic of a state type: the main variant computes in int, the second
// variant truncates to 16 bits wherever the Recommendation's words are 16 bits.
template <typename State>
int word(int v) {
  if (std::is_same<State, G721ShortState>::value) {
    return static_cast<int16_t>(v);
  }
  return v;
}

template <typename State>
void initState(State* s) {
  // 544 * 64, so that the locked factor starts equal to the unlocked one, which has six fewer
  // fractional bits.
  s->yl = 34816;
  s->yu = 544;
  s->dms = 0;
  s->dml = 0;
  s->ap = 0;
  for (int i = 0; i < 2; ++i) {
    s->a[i] = 0;
    s->pk[i] = 0;
    // 32 is zero in the floating format: exponent 0, mantissa 32.
    s->sr[i] = 32;
  }
  for (int i = 0; i < 6; ++i) {
    s->b[i] = 0;
    s->dq[i] = 32;
  }
  s->td = 0;
}

template <typename State>
int predictorZero(const State* s) {
  int sezi = 0;
  for (int i = 0; i < 6; ++i) {
    sezi += fmult(s->b[i] >> 2, s->dq[i]);
  }
  return sezi;
}

template <typename State>
int predictorPole(const State* s) {
  return fmult(s->a[1] >> 2, s->sr[1]) + fmult(s->a[0] >> 2, s->sr[0]);
}

template <typename State>
int stepSize(const State* s) {
  // From 256 on the unlocked factor is used alone; below that, ap >> 2 blends the two in 64ths.
  // With yl >> 6 = 544, yu = 1000 and ap = 128, y is 544 + (456 * 32 >> 6) = 772.
  if (s->ap >= 256) {
    return s->yu;
  }
  int y = static_cast<int>(s->yl >> 6);
  const int dif = s->yu - y;
  const int al = s->ap >> 2;
  if (dif > 0) {
    y += (dif * al) >> 6;
  } else if (dif < 0) {
    // Adding 0x3F makes the shift round towards zero for negative values: -96 gives -1 instead of
    // -2.
    y += (dif * al + 0x3F) >> 6;
  }
  return y;
}

int quantize(int d, int y, const int* table, int size) {
  const int dqm = std::abs(d);
  // Approximates log2 with 7 fractional bits. For 5, e is 2 and mant is 32, so dl is 288, or 2.25.
  // Subtracting y >> 2 then divides by the step size.
  const int e = expOf(dqm >> 1);
  const int mant = ((dqm << 7) >> e) & 0x7F;
  const int dl = (e << 7) + mant;
  const int dln = dl - (y >> 2);
  const int i = quan(dln, table, size);
  // Negative differences take the complement of the positive code: with seven levels, level 3 is
  // code 3 or 12. Level 0 gives all ones for either sign, so code 0 is not produced here.
  if (d < 0) {
    return (size << 1) + 1 - i;
  }
  if (i == 0) {
    return (size << 1) + 1;
  }
  return i;
}

// Quantized difference in sign-magnitude form: negative values carry -0x8000.
int reconstruct(bool negative, int dqln, int y) {
  const int dql = dqln + (y >> 2);
  if (dql < 0) {
    return negative ? -0x8000 : 0;
  }
  // Undoes the logarithm of quantize: 288 gives dex 2 and dqt 160, hence 20480 >> 12 = 5. The
  // largest dql is 566 + 1280 = 1846, so dex stops at 14 and the shift count cannot go negative.
  const int dex = (dql >> 7) & 15;
  const int dqt = 128 + (dql & 127);
  const int dq = (dqt << 7) >> (14 - dex);
  return negative ? dq - 0x8000 : dq;
}

int toFloat(int magnitude, bool negative) {
  const int e = expOf(magnitude);
  // Packs the exponent above a 6-bit mantissa: 5 becomes 3 * 64 + 40 = 232. Subtracting 0x400
  // marks a negative value without changing the low ten bits that fmult reads.
  const int value = (e << 6) + ((magnitude << 6) >> e);
  return negative ? value - 0x400 : value;
}

template <typename State>
void update(int codeSize, int y, int wi, int fi, int dq, int sr, int dqsez, State* s) {
  const int pk0 = dqsez < 0 ? 1 : 0;
  const int mag = dq & 0x7FFF;

  // Transition detection: a tone that suddenly changes resets the predictor.
  const int ylint = static_cast<int>(s->yl >> 15);
  const int ylfrac = static_cast<int>(s->yl >> 10) & 0x1F;
  // The threshold is three quarters of the step size in linear form. For the initial yl of 34816,
  // ylint is 1 and ylfrac 2, so thr1 is 68 and dqthr 51.
  const int thr1 = (32 + ylfrac) << (ylint > 10 ? 10 : ylint);
  const int thr2 = ylint > 9 ? 31 << 10 : thr1;
  const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
  // td still holds the verdict of the previous sample; it is renewed further down.
  const bool tr = s->td != 0 && mag > dqthr;

  // Moves 1/32 of the way from the blended step y to wi. The clamp to 544 and 5120 bounds every
  // later step size.
  int yu = y + ((wi - y) >> 5);
  if (yu < 544) {
    yu = 544;
  } else if (yu > 5120) {
    yu = 5120;
  }
  s->yu = yu;
  // Follows 64 * yu at 1/64 per sample, so it must use the new yu. At 34816 and 544 the two terms
  // cancel.
  s->yl += s->yu + ((-s->yl) >> 6);

  int a2p = 0;
  if (tr) {
    s->a[0] = 0;
    s->a[1] = 0;
    for (int i = 0; i < 6; ++i) {
      s->b[i] = 0;
    }
  } else {
    // Compares the new sign with the old ones, so pk may only be shifted after the coefficients
    // are done.
    const int pks1 = pk0 ^ s->pk[0];
    a2p = word<State>(s->a[1] - (s->a[1] >> 7));
    if (dqsez != 0) {
      const int fa1 = pks1 ? s->a[0] : -s->a[0];
      // Limits the correction to what fa1 >> 5 gives at the edges: -8192 gives -0x100 and 8191
      // gives 0xFF.
      if (fa1 < -8191) {
        a2p -= 0x100;
      } else if (fa1 > 8191) {
        a2p += 0xFF;
      } else {
        a2p += fa1 >> 5;
      }
      if (pk0 ^ s->pk[1]) {
        // The limits are tested before the step of 0x80, so a2p ends within -12288 to 12288. At
        // -12200 the step would reach -12328, so the result is -12288.
        if (a2p <= -12160) {
          a2p = -12288;
        } else if (a2p >= 12416) {
          a2p = 12288;
        } else {
          a2p -= 0x80;
        }
      } else if (a2p <= -12416) {
        a2p = -12288;
      } else if (a2p >= 12160) {
        a2p = 12288;
      } else {
        a2p += 0x80;
      }
    }
    s->a[1] = a2p;

    int a1 = s->a[0] - (s->a[0] >> 8);
    if (dqsez != 0) {
      a1 += pks1 == 0 ? 192 : -192;
    }
    // The bound on a1 depends on the new a2p, which is why a2 is adapted first. With a2p at 12288,
    // a1 may not leave -3072 to 3072. This keeps the pole filter stable.
    const int a1ul = 15360 - a2p;
    if (a1 < -a1ul) {
      a1 = -a1ul;
    } else if (a1 > a1ul) {
      a1 = a1ul;
    }
    s->a[0] = a1;

    for (int i = 0; i < 6; ++i) {
      int b = s->b[i];
      // Leaks 1/512 per sample at five bits and 1/256 at the other code sizes, so old errors fade.
      b -= codeSize == 5 ? b >> 9 : b >> 8;
      if (mag != 0) {
        // Steps up when the new difference and the delayed one have the same sign. The delay line
        // must still hold the old values here, so it is shifted afterwards.
        b += ((dq ^ s->dq[i]) >= 0) ? 128 : -128;
      }
      s->b[i] = b;
    }
  }

  for (int i = 5; i > 0; --i) {
    s->dq[i] = s->dq[i - 1];
  }
  // A zero difference keeps its sign: 0xFC20 is -992 as a 16-bit word, the negative form of 0x20.
  if (mag == 0) {
    s->dq[0] = static_cast<int16_t>(dq >= 0 ? 0x20 : 0xFC20);
  } else {
    s->dq[0] = static_cast<int16_t>(toFloat(mag, dq < 0));
  }

  s->sr[1] = s->sr[0];
  if (sr == 0) {
    s->sr[0] = 0x20;
  } else if (sr > 0) {
    s->sr[0] = toFloat(sr, false);
  } else if (sr > -32768) {
    s->sr[0] = toFloat(-sr, true);
  } else {
    s->sr[0] = word<State>(0xFC20);
  }

  s->pk[1] = s->pk[0];
  s->pk[0] = pk0;

  if (tr) {
    s->td = 0;
  } else {
    // A strongly negative a2 points to a narrow-band signal such as a tone, and arms the
    // transition test for the next sample.
    s->td = a2p < -11776 ? 1 : 0;
  }

  // dms follows fi at 1/32 per sample, dml follows four times fi at 1/128. The test below
  // therefore scales dms by four before comparing.
  s->dms += (fi - s->dms) >> 5;
  s->dml += ((fi << 2) - s->dml) >> 7;

  if (tr) {
    s->ap = 256;
  } else if (y < 1536 || s->td == 1 || std::abs((s->dms << 2) - s->dml) >= (s->dml >> 3)) {
    // Heads for 0x200, past the 256 at which stepSize uses yu alone, while the signal is changing,
    // quiet or tonal. Otherwise ap decays towards 0 and the locked factor takes over.
    s->ap += (0x200 - s->ap) >> 4;
  } else {
    s->ap += (-s->ap) >> 4;
  }
}

// quant and quantSize serve the encoder only; the other tables are indexed by the code.
struct RateTables {
  int codeSize;
  const int* quant;
  int quantSize;
  const int* dqln;
  const int* w;
  int wScale;
  const int* f;
};

const RateTables kRate16 = {2, kQuant16, 1, kDqln16, kW16, 1, kF16};
const RateTables kRate24 = {3, kQuant24, 3, kDqln24, kW24, 1, kF24};
const RateTables kRate32 = {4, kQuant32, 7, kDqln32, kW32, 32, kF32};
// No decision levels at this rate, so it can only be decoded.
const RateTables kRate40 = {5, nullptr, 0, kDqln40, kW40, 1, kF40};

// Signal estimate of the current sample: se and the zero-predictor part sez.
template <typename State>
void estimate(const State* s, int* se, int* sez) {
  // The sum is halved once, after adding. Parts of 3 and 3 give se = 3, where halving each first
  // would give 2.
  const int sezi = word<State>(predictorZero(s));
  *sez = sezi >> 1;
  *se = word<State>(sezi + predictorPole(s)) >> 1;
}

template <typename State>
int decodeCode(const RateTables& t, int code, State* s) {
  // Drops stray high bits, which would otherwise index past the tables.
  code &= (1 << t.codeSize) - 1;
  int se, sez;
  estimate(s, &se, &sez);
  const int y = stepSize(s);
  const int dq = reconstruct((code & (1 << (t.codeSize - 1))) != 0, t.dqln[code], y);
  const int sr = word<State>(dq < 0 ? se - (dq & 0x7FFF) : se + dq);
  const int dqsez = word<State>(sr - se + sez);
  update(t.codeSize, y, t.w[code] * t.wScale, t.f[code], dq, sr, dqsez, s);
  return sr;
}

int encodeSample(const RateTables& t, int sample, G72xState* s) {
  // The coder works at a quarter of the 16-bit scale; the decode functions multiply by 4 to return
  // to it.
  const int sl = sample >> 2;
  int se, sez;
  estimate(s, &se, &sez);
  const int d = sl - se;
  const int y = stepSize(s);
  int code = quantize(d, y, t.quant, t.quantSize);
  // With a single level, quantize returns 3 for a small positive difference, but 3 carries the
  // sign bit. Code 0 is the small positive step.
  if (t.codeSize == 2 && code == 3 && d >= 0) {
    code = 0;
  }
  const int dq = reconstruct((code & (1 << (t.codeSize - 1))) != 0, t.dqln[code], y);
  const int sr = dq < 0 ? se - (dq & 0x7FFF) : se + dq;
  const int dqsez = sr + sez - se;
  update(t.codeSize, y, t.w[code] * t.wScale, t.f[code], dq, sr, dqsez, s);
  return code;
}

int saturate16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

}  // namespace

void G72xInitState(G72xState* state) { initState(state); }
void G721ShortInitState(G721ShortState* state) { initState(state); }

int G726Encode16(int sample, G72xState* state) { return encodeSample(kRate16, sample, state); }
int G726Encode24(int sample, G72xState* state) { return encodeSample(kRate24, sample, state); }
int G726Encode32(int sample, G72xState* state) { return encodeSample(kRate32, sample, state); }

int G726Decode16(int code, G72xState* state) { return decodeCode(kRate16, code, state) * 4; }
int G726Decode24(int code, G72xState* state) { return decodeCode(kRate24, code, state) * 4; }
int G726Decode32(int code, G72xState* state) { return saturate16(decodeCode(kRate32, code, state) * 4); }
int G726Decode40(int code, G72xState* state) { return decodeCode(kRate40, code, state) * 4; }

int G721ShortDecode32(int code, G721ShortState* state) {
  return static_cast<int16_t>(decodeCode(kRate32, code, state)) * 4;
}

// --- code packing -------------------------------------------------------------

namespace {

// A unit is the smallest run of whole bytes that holds whole codes: eight 3-bit codes fill three
// bytes.
struct Packing {
  int bitRate;
  int codeBits;
  int unitBytes;     // input bytes per unit
  int codesPerUnit;  // codes per unit
};

const Packing kPackings[] = {
    {16, 2, 1, 4},
    {24, 3, 3, 8},
    {32, 4, 1, 2},
    {40, 5, 5, 8},
};

const Packing* packingFor(int bitRate) {
  for (const Packing& p : kPackings) {
    if (p.bitRate == bitRate) {
      return &p;
    }
  }
  return nullptr;
}

using DecodeFn = int (*)(int, G72xState*);
DecodeFn decoderFor(int bitRate) {
  switch (bitRate) {
    case 16:
      return G726Decode16;
    case 24:
      return G726Decode24;
    case 32:
      return G726Decode32;
    case 40:
      return G726Decode40;
    default:
      return nullptr;
  }
}

using EncodeFn = int (*)(int, G72xState*);
EncodeFn encoderFor(int bitRate) {
  switch (bitRate) {
    case 16:
      return G726Encode16;
    case 24:
      return G726Encode24;
    case 32:
      return G726Encode32;
    default:
      return nullptr;
  }
}

}  // namespace

// Restarts the coder state, so calling it in mid-stream loses the adaptation. The output shift is
// kept.
void CG726Decoder::Configure(int bitRate, bool bigEndian) {
  G72xInitState(&state_);
  bitRate_ = bitRate;
  bigEndian_ = bigEndian;
}

size_t CG726Decoder::OutputBytesFor(size_t inBytes) const {
  const Packing* p = packingFor(bitRate_);
  if (p == nullptr) {
    return 0;
  }
  // Rounds up to whole units: 4 bytes at 24 kbit/s are 2 units, or 16 samples in 32 bytes.
  const size_t units = (inBytes + p->unitBytes - 1) / p->unitBytes;
  return units * p->codesPerUnit * 2;
}

bool CG726Decoder::Decode(const uint8_t* in, int inBytes, int16_t* out, size_t* outLen) {
  const Packing* p = packingFor(bitRate_);
  const DecodeFn decode = decoderFor(bitRate_);
  if (p == nullptr || decode == nullptr) {
    *outLen = 0;
    return false;
  }
  if (inBytes <= 0) {
    *outLen = 0;
    return true;
  }
  const size_t need = OutputBytesFor(static_cast<size_t>(inBytes));
  // Tested before any code is decoded, so a refused call leaves the state untouched and can be
  // repeated with a larger buffer.
  if (need > *outLen) {
    *outLen = 0;
    return false;
  }
  const int mask = (1 << p->codeBits) - 1;
  const int unitBits = p->unitBytes * 8;
  // A shift count outside 0 to 31 would be undefined for an int.
  const int outShift = shift_ < 0 ? 0 : (shift_ > 31 ? 31 : shift_);
  int16_t* o = out;
  for (int at = 0; at < inBytes; at += p->unitBytes) {
    // A short last unit reads as if padded with zero bytes.
    uint64_t v = 0;
    // Padding is decoded as well and moves the state on, so only the last call of a stream should
    // end in a partial unit.
    for (int k = 0; k < p->unitBytes; ++k) {
      const uint64_t byte = at + k < inBytes ? in[at + k] : 0;
      v |= bigEndian_ ? byte << (8 * (p->unitBytes - 1 - k)) : byte << (8 * k);
    }
    for (int k = 0; k < p->codesPerUnit; ++k) {
      // Big-endian units hold the first code in the top bits: at 24 kbit/s it is shifted by 21,
      // the last by 0.
      const int shift = bigEndian_ ? unitBits - p->codeBits * (k + 1) : p->codeBits * k;
      const int code = static_cast<int>((v >> shift) & static_cast<uint64_t>(mask));
      *o++ = static_cast<int16_t>(decode(code, &state_) >> outShift);
    }
  }
  *outLen = static_cast<size_t>(o - out) * 2;
  return true;
}

void CG726Encoder::Configure(int bitRate, bool bigEndian) {
  G72xInitState(&state_);
  bitRate_ = bitRate;
  bigEndian_ = bigEndian;
}

size_t CG726Encoder::OutputBytesFor(size_t inBytes) const {
  const Packing* p = packingFor(bitRate_);
  if (p == nullptr || encoderFor(bitRate_) == nullptr) {
    return 0;
  }
  // An odd last byte is ignored here and in Encode.
  const size_t n = inBytes / 2;
  const size_t samplesPerUnit = static_cast<size_t>(p->codesPerUnit);
  return (n + samplesPerUnit - 1) / samplesPerUnit * p->unitBytes;
}

bool CG726Encoder::Encode(const uint8_t* in, int inBytes, uint8_t* out, size_t* outLen) {
  const Packing* p = packingFor(bitRate_);
  const EncodeFn encode = encoderFor(bitRate_);
  // Reports success with no output, even for a rate without an encoder, so callers must look at
  // *outLen.
  if (p == nullptr || encode == nullptr || inBytes < 2) {
    *outLen = 0;
    return true;
  }
  const size_t need = OutputBytesFor(static_cast<size_t>(inBytes));
  if (need > *outLen) {
    *outLen = 0;
    return false;
  }
  const int n = inBytes / 2;
  const int unitBits = p->unitBytes * 8;
  uint8_t* o = out;
  for (int first = 0; first < n; first += p->codesPerUnit) {
    uint64_t v = 0;
    // Missing samples of a last group are only packed (as code 0), never coded,
    // so the coder state continues as if the stream ended there.
    for (int k = 0; k < p->codesPerUnit; ++k) {
      const int index = first + k;
      int code = 0;
      if (index < n) {
        // Input samples are little-endian whatever bigEndian_ says; that flag only governs the
        // packed codes.
        const int16_t sample = static_cast<int16_t>(in[2 * index] | (in[2 * index + 1] << 8));
        code = encode(sample, &state_);
      }
      const int shift = bigEndian_ ? unitBits - p->codeBits * (k + 1) : p->codeBits * k;
      v |= static_cast<uint64_t>(code) << shift;
    }
    for (int k = 0; k < p->unitBytes; ++k) {
      *o++ = static_cast<uint8_t>(bigEndian_ ? v >> (8 * (p->unitBytes - 1 - k)) : v >> (8 * k));
    }
  }
  *outLen = static_cast<size_t>(o - out);
  return true;
}
