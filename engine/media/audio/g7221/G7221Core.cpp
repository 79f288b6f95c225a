/*
 * Turns blocks of 320 or 640 samples into frames of a fixed number of bits and back. The encoder
 * folds each block with the one before it, transforms the result, codes the power of every region,
 * lets categorize() share out the remaining bits and quantizes the coefficients to fit them. The
 * decoder parses a frame, rebuilds scaled coefficients with noise in the gaps, transforms them and
 * overlaps the result with the previous frame. Both directions share typeFourDct and the limits
 * set by deriveFrameValues. Since each coder carries state from frame to frame, open() must
 * succeed first and frames must then come in stream order.
 */
#include "engine/media/audio/g7221/G7221Core.h"

#include "engine/media/audio/g7221/G7221Tables.h"

#include <cstring>
#include <utility>

namespace g7221 {

using namespace tables;

namespace {

// The splits stop at blocks of this size: 320 points end as 32 blocks, 640 as 64.
const int kCoreSize = 10;
// Noise level of categories 5, 6 and 7 relative to the region's deviation.
const int16_t kNoiseFill[3] = {5793, 8192, 23170};
// Table index of a power index, kept inside the table for damaged frames
// (whose coefficients the frame error test then throws away).
int deviationIndex(int powerIndex) {
  const int i = powerIndex + kPowerTableNegatives;
  return i < 0 ? 0 : (i > 63 ? 63 : i);
}

// A region power index that puts the region's coefficients past 14 bits.
const int kPowerIndexHeadroom = 39;

// Ordered from the smallest span up, as the rotation stages use them: 320 points take the first
// five tables, 640 points all six.
const int16_t* const kAnaRotations[6] = {kAnaRot2, kAnaRot4, kAnaRot8, kAnaRot16, kAnaRot32, kAnaRot64};
const int16_t* const kSynRotations[6] = {kSynRot2, kSynRot4, kSynRot8, kSynRot16, kSynRot32, kSynRot64};
// Indexed by category. The last category has no entry because it codes no vectors.
const int16_t* const kVecBits[7] = {kVecBits0, kVecBits1, kVecBits2, kVecBits3, kVecBits4, kVecBits5, kVecBits6};
const uint16_t* const kVecCodes[7] = {kVecCode0, kVecCode1, kVecCode2, kVecCode3, kVecCode4, kVecCode5, kVecCode6};

// Type-IV DCT of 320 or 640 points: sum/difference splits down to 10-point
// blocks, a 10-point matrix, then rotation stages back up. The analysis form
// halves at every split; the synthesis form halves (with dither) at the first
// split only. `output` also serves as scratch.
void typeFourDct(BasicOps& o, bool synthesis, const int16_t* input, int16_t* output, int length, int16_t* a,
                 int16_t* b) {
  // There are lengthLog - 1 splits and as many rotation stages, and 2^(lengthLog - 1) core blocks.
  // For 320 points the spans run 320, 160, 80, 40, 20.
  const int lengthLog = length == 320 ? 6 : 7;
  const int16_t* dither = length == 320 ? kDither7k : kDither14k;
  const int16_t* in = input;
  int16_t* out = a;
  int ditherAt = 0;
  for (int stage = 0; stage <= lengthLog - 2; ++stage) {
    const int span = length >> stage;
    const int16_t* src = in;
    int16_t* base = out;
    // Each set takes neighbouring pairs in order and writes the sums from the front of its span
    // and the differences from the back, until the two pointers meet in the middle.
    for (int set = 0; set < (1 << stage); ++set) {
      int16_t* low = base;
      base += span;
      int16_t* high = base;
      do {
        const int16_t x = *src++;
        const int16_t y = *src++;
        int16_t sum;
        int16_t diff;
        if (!synthesis) {
          // The pair is added in 32 bits and halved before narrowing, so nothing clips: 32767 +
          // 32767 comes back as 32767.
          sum = BasicOps::extract_l(o.L_shr(o.L_add(x, y), 1));
          diff = BasicOps::extract_l(o.L_shr(o.L_sub(x, y), 1));
        } else if (stage == 0) {
          // Each output takes its own dither value, so this stage uses up `length` of them. The
          // dither goes in before the halving, where it can still affect the bit that is shifted
          // out.
          sum = BasicOps::extract_l(o.L_shr(o.L_add(o.L_add(x, y), dither[ditherAt]), 1));
          diff = BasicOps::extract_l(o.L_shr(o.L_add(o.L_sub(x, y), dither[ditherAt + 1]), 1));
          ditherAt += 2;
        } else {
          sum = o.add(x, y);
          // Not the same as o.sub(x, y): negate turns -32768 into 32767, so x = -1 with y = -32768
          // gives 32766 where sub would give 32767. Bit-exact output depends on this form.
          diff = o.add(x, BasicOps::negate(y));
        }
        *low++ = sum;
        *--high = diff;
      } while (low < high);
    }
    in = out;
    // Results alternate between a and b, so a stage never overwrites what it is reading and the
    // caller's input stays unchanged.
    out = out == a ? b : a;
  }
  // `in` now holds the split data in a or b.
  int16_t* data = const_cast<int16_t*>(in);
  int16_t* other = data == a ? b : a;
  const int16_t* core = synthesis ? kSynCore : kAnaCore;
  for (int block = 0; block < (1 << (lengthLog - 1)); ++block) {
    // Every output of a block needs all of its inputs, so the products go to `output` and are
    // copied back only once all blocks are done.
    const int16_t* p = data + kCoreSize * block;
    for (int k = 0; k < kCoreSize; ++k) {
      int32_t sum = 0;
      for (int i = 0; i < kCoreSize; ++i) {
        sum = o.L_mac(sum, p[i], core[i * kCoreSize + k]);
      }
      output[kCoreSize * block + k] = o.round(sum);
    }
  }
  std::memcpy(data, output, sizeof(int16_t) * static_cast<size_t>(length));
  const int16_t* const* rotations = synthesis ? kSynRotations : kAnaRotations;
  // The synthesis rotations carry one more bit of gain.
  const int16_t gain = synthesis ? 1 : 0;
  int table = 0;
  // Undoes the splits from the smallest span up, joining two halves into one span at each stage.
  // Only the last stage writes to `output`; the earlier ones alternate between the two scratch
  // buffers.
  for (int stage = lengthLog - 2; stage >= 0; --stage) {
    const int span = length >> stage;
    const int half = span >> 1;
    const int16_t* nextIn = data;
    int16_t* nextOut = stage == 0 ? output : other;
    for (int set = 0; set < (1 << stage); ++set) {
      const int16_t* low = nextIn;
      const int16_t* high = low + half;
      nextIn += span;
      int16_t* outLow = nextOut;
      nextOut += span;
      int16_t* outHigh = nextOut;
      const int16_t* cs = rotations[table];
      do {
        // One step uses four factors and two inputs from each half. It fills two places from the
        // front of the span and two from the back.
        const int16_t cosEven = cs[0];
        const int16_t msinEven = cs[1];
        const int16_t cosOdd = cs[2];
        const int16_t msinOdd = cs[3];
        cs += 4;
        // The first pair gives cosEven * low - msinEven * high at the front and msinEven * low +
        // cosEven * high at the back. The second pair below has its signs the other way round, so
        // the two cannot be merged into one loop body.
        int32_t sum = o.L_mac(o.L_mult(cosEven, *low), BasicOps::negate(msinEven), *high);
        *outLow++ = o.round(o.L_shl(sum, gain));
        sum = o.L_mac(o.L_mult(msinEven, *low), cosEven, *high);
        *--outHigh = o.round(o.L_shl(sum, gain));
        ++low;
        ++high;
        sum = o.L_mac(o.L_mult(cosOdd, *low), msinOdd, *high);
        *outLow++ = o.round(o.L_shl(sum, gain));
        sum = o.L_mac(o.L_mult(msinOdd, *low), BasicOps::negate(cosOdd), *high);
        *--outHigh = o.round(o.L_shl(sum, gain));
        ++low;
        ++high;
      } while (outLow < outHigh);
    }
    std::swap(data, other);
    ++table;
  }
}

}  // namespace

bool deriveFrameValues(int bitRate, int bandwidth, FrameValues* out) {
  // Steps of 800 bit/s keep a frame to whole 16-bit words, at 50 frames a second: 24000 bit/s
  // gives 480 bits in 30 words. On failure *out is left untouched.
  if (bitRate < 16000 || bitRate > 48000 || bitRate % 800 != 0 || (bandwidth != 7000 && bandwidth != 14000)) {
    return false;
  }
  out->bitRate = bitRate;
  out->bandwidth = bandwidth;
  out->bitsPerFrame = bitRate / 50;
  out->wordsPerFrame = bitRate / 800;
  out->regions = bandwidth == 7000 ? 14 : 28;
  out->samplesPerFrame = bandwidth == 7000 ? 320 : 640;
  return true;
}

// ---------------------------------------------------------------- encoder

bool Encoder::open(int bitRate, int bandwidth) {
  // The values go into a local first, so a refused combination leaves the coder as it was. An
  // accepted one resets the whole object, including the sample history.
  FrameValues fv;
  if (!deriveFrameValues(bitRate, bandwidth, &fv)) {
    return false;
  }
  *this = Encoder();
  fv_ = fv;
  layout_ = layoutFor(fv.regions);
  return true;
}

// Windows the history and the new frame, scales the result into range and
// transforms it; returns the scale (a power of two) as the magnitude shift.
int16_t Encoder::analyse(const int16_t* samples) {
  BasicOps& o = ops_;
  const int n = fv_.samplesPerFrame;
  const int half = n / 2;
  const int16_t* w = n == 320 ? kAnaWindow7k : kAnaWindow14k;
  // The previous block supplies the first half of the folded data, paired outward from its middle:
  // for 320 samples, j = 0 joins history_[159] and history_[160].
  for (int j = 0; j < half; ++j) {
    int32_t sum = o.L_mult(w[half - 1 - j], history_[half - 1 - j]);
    sum = o.L_mac(sum, w[half + j], history_[half + j]);
    windowed_[j] = o.round(sum);
  }
  // The new block supplies the second half, paired from its two ends inward, with the later sample
  // subtracted.
  for (int i = 0; i < half; ++i) {
    int32_t sum = o.L_mult(w[n - 1 - i], samples[i]);
    sum = o.L_msu(sum, w[i], samples[n - 1 - i]);
    windowed_[half + i] = o.round(sum);
  }
  // Must follow the first loop, which still needs the previous block.
  std::memcpy(history_, samples, sizeof(int16_t) * static_cast<size_t>(n));

  int16_t peak = 0;
  for (int i = 0; i < n; ++i) {
    const int16_t m = BasicOps::abs_s(windowed_[i]);
    if (m > peak) {
      peak = m;
    }
  }
  int16_t magShift = 0;
  // Picks the shift that brings the peak near full scale without clipping. A peak of 5000 gives
  // scaled = 91 and norm = 8, so the shift is 2 and the peak becomes 20000. Peaks of 14000 or more
  // are not raised.
  if (peak < 14000) {
    const int16_t t = peak < 438 ? o.add(peak, 1) : peak;
    const int32_t scaled = o.L_shr(o.L_mult(t, 9587), 20);
    const int16_t norm = BasicOps::norm_s(BasicOps::extract_l(scaled));
    // Here norm is 0 only when scaled is 0, that is for a peak of 53 or less, silence included.
    // Such blocks get the largest shift, 9, which takes 53 to 27136.
    magShift = norm == 0 ? int16_t(9) : o.sub(norm, 6);
  }
  int32_t total = 0;
  for (int i = 0; i < n; ++i) {
    total = o.L_add(total, BasicOps::abs_s(windowed_[i]));
  }
  // A block whose magnitudes are high throughout gets one bit less. The test holds when the peak
  // is below total / 128, which is 2.5 times the mean for 320 samples and 5 times for 640. A loud
  // block can end at -1 and is then shifted down.
  if (peak < o.L_shr(total, 7)) {
    magShift = o.sub(magShift, 1);
  }
  if (magShift > 0) {
    for (int i = 0; i < n; ++i) {
      windowed_[i] = o.shl(windowed_[i], magShift);
    }
  } else if (magShift < 0) {
    for (int i = 0; i < n; ++i) {
      windowed_[i] = o.shr(windowed_[i], BasicOps::negate(magShift));
    }
  }
  if (n == 320) {
    for (int i = 0; i < n; ++i) {
      windowed_[i] = o.add(windowed_[i], kAnaBias7k[i]);
    }
  }
  typeFourDct(o, false, windowed_, coefs_, n, scratchA_, scratchB_);
  // The coefficients are now 2^magShift too large, which regionPowers and encodeFrame both have to
  // allow for.
  return magShift;
}

// Quantized power of each region, limited so that the differences can be
// coded; returns the envelope's bit count.
int Encoder::regionPowers(int16_t magShift) {
  BasicOps& o = ops_;
  const int regions = fv_.regions;
  for (int r = 0; r < regions; ++r) {
    int32_t energy = 0;
    for (int j = 0; j < kRegionSize; ++j) {
      const int16_t c = coefs_[r * kRegionSize + j];
      energy = o.L_mac0(energy, c, c);
    }
    int16_t shift = 0;
    // Brings the energy below 65536 and counts the halvings in shift.
    while ((energy & 0x7fff0000) > 0) {
      energy = o.L_shr(energy, 1);
      ++shift;
    }
    // Raises small energies above 32767. The test on shift ends the loop for a silent region,
    // whose energy stays 0; it leaves with shift = -16.
    while (o.L_sub(energy, 32767) <= 0 && o.add(shift, 15) >= 0) {
      energy = o.L_shl(energy, 1);
      --shift;
    }
    energy = o.L_shr(energy, 1);
    // 28963: the square root of 2 times the region size, in this scale.
    if (o.L_sub(energy, 28963) >= 0) {
      ++shift;
    }
    // One index step is a factor of two in power. Scaling the samples by 2^magShift scaled their
    // energy by 2^(2 * magShift), hence the doubled term.
    powerIndex_[r] = static_cast<int16_t>(shift - 2 * magShift + 35 - kPowerTableNegatives);
  }
  // Raise the valleys so that every peak after them stays reachable.
  for (int r = regions - 2; r >= 0; --r) {
    // Limits each rise to 11 steps. Going backwards lets a raised region raise the one before it:
    // 0, 0, 30 becomes 8, 19, 30.
    const int16_t floor = o.sub(powerIndex_[r + 1], 11);
    if (powerIndex_[r] < floor) {
      powerIndex_[r] = floor;
    }
  }
  if (powerIndex_[0] < 1 - kPowerIndexOffset) {
    powerIndex_[0] = 1 - kPowerIndexOffset;
  }
  if (powerIndex_[0] > 31 - kPowerIndexOffset) {
    powerIndex_[0] = 31 - kPowerIndexOffset;
  }
  // The first index is sent as a plain 5-bit number, which the two limits above keep in 1..31. The
  // other regions are sent as differences.
  int bits = 5;
  for (int r = 1; r < regions; ++r) {
    if (powerIndex_[r] < -8 - kPowerIndexOffset) {
      powerIndex_[r] = -8 - kPowerIndexOffset;
    }
    if (powerIndex_[r] > 31 - kPowerIndexOffset) {
      powerIndex_[r] = 31 - kPowerIndexOffset;
    }
  }
  for (int r = 1; r < regions; ++r) {
    // Differences run from -12 to 11, the 24 entries of a table row. A steeper fall is cut by
    // raising this region, and the next difference starts from the raised value: 20 followed by 0
    // becomes 20, 8.
    int diff = powerIndex_[r] - powerIndex_[r - 1];
    if (diff < -12) {
      diff = -12;
    }
    powerIndex_[r] = static_cast<int16_t>(powerIndex_[r - 1] + diff);
    // Regions 1 to 12 have a table row each; those from 13 on share the thirteenth.
    bits += kPowerBits[24 * (r < 13 ? r - 1 : 12) + diff + 12];
  }
  return bits;
}

// Quantizes a region's coefficients in a category; returns the bits its
// vectors take (codes and sign bits).
int Encoder::quantizeRegion(int region, int category) {
  BasicOps& o = ops_;
  // Cleared first because the region may have been quantized before in a finer category, and
  // writeFrame would otherwise send those old vectors.
  regionCodeCount_[region] = 0;
  if (category >= kCategories - 1) {
    return 0;
  }
  const int maxBin = kMaxBin[category];
  const int dimension = kVectorDimension[category];
  // Combines both reciprocals into one factor, rounded with two extra bits of precision: a result
  // of 1027 splits into step = 256 and lowBits = 3, meaning 256 and three quarters.
  int32_t inverse = o.L_mult(kStepSizeInverse[category], kRegionStdDevInverse[quantIndex_[region]]);
  inverse = o.L_shr(o.L_add(o.L_shr(inverse, 1), 4096), 13);
  // The two bits below the 16-bit step keep their share of the product.
  const int16_t lowBits = static_cast<int16_t>(inverse & 3);
  const int16_t step = BasicOps::extract_l(o.L_shr(inverse, 2));
  const int16_t* coef = &coefs_[region * kRegionSize];
  int bits = 0;
  for (int v = 0; v < kNumberOfVectors[category]; ++v) {
    int signs = 0;
    int nonZero = 0;
    int index = 0;
    for (int j = 0; j < dimension; ++j) {
      const int16_t magnitude = BasicOps::abs_s(*coef);
      // Computes magnitude * step, adds the quarter steps from lowBits and the category's dead
      // zone offsets, and drops 13 fraction bits to get the bin. The shift by 1 takes back the
      // doubling in L_mult.
      int32_t acc = BasicOps::L_mult0(magnitude, step);
      int16_t low = static_cast<int16_t>(o.L_mult(magnitude, lowBits));
      low = o.shr(low, 1);
      low = o.add(low, kDeadZoneLowBits[category]);
      low = o.shr(low, 2);
      acc = o.L_add(acc, low);
      acc = o.L_add(acc, kDeadZone[category]);
      int k = BasicOps::extract_l(o.L_shr(acc, 13));
      // Only non-zero bins carry a sign bit, 1 for positive, in coefficient order. Bins above
      // maxBin are limited to it, because the code tables have no entry beyond.
      if (k != 0) {
        ++nonZero;
        signs = (signs << 1) | (*coef > 0 ? 1 : 0);
        if (k > maxBin) {
          k = maxBin;
        }
      }
      // Reads the bins as digits in base maxBin + 1, the first one most significant: with maxBin =
      // 3, bins 2, 0, 1 give 33.
      index = index * (maxBin + 1) + k;
      ++coef;
    }
    // The sign bits are appended below the vector's code, so both go out as one number: code 101
    // with signs 01 becomes 10101.
    const int length = kVecBits[category][index] + nonZero;
    regionCodes_[region][v] =
        (static_cast<uint32_t>(kVecCodes[category][index]) << nonZero) + static_cast<uint32_t>(signs);
    regionCodeLengths_[region][v] = static_cast<int8_t>(length);
    bits += length;
  }
  regionCodeCount_[region] = static_cast<int16_t>(kNumberOfVectors[category]);
  return bits;
}

void Encoder::writeFrame(uint16_t* words, int control) {
  const int total = fv_.bitsPerFrame;
  // put() only sets bits, so the words must start at zero.
  std::memset(words, 0, sizeof(uint16_t) * static_cast<size_t>(fv_.wordsPerFrame));
  int at = 0;
  // Bits past the frame's end are dropped (a frame whose last category
  // trial still does not fit ends early).
  auto put = [&](uint32_t value, int length) {
    // Sends the highest bit first. Bit 17 of the frame lands in word 1 under mask 0x4000.
    for (int k = length - 1; k >= 0 && at < total; --k, ++at) {
      if ((value >> k) & 1u) {
        words[at >> 4] = static_cast<uint16_t>(words[at >> 4] | (0x8000u >> (at & 15)));
      }
    }
  };
  // The envelope comes first, then the control value, then the vectors by region. The envelope
  // must use the same table index as regionPowers, or the bit count worked out there would not
  // match what is written.
  put(static_cast<uint32_t>(powerIndex_[0] + kPowerIndexOffset), 5);
  for (int r = 1; r < fv_.regions; ++r) {
    const int at24 = 24 * (r < 13 ? r - 1 : 12) + powerIndex_[r] - powerIndex_[r - 1] + 12;
    put(kPowerCodes[at24], kPowerBits[at24]);
  }
  put(static_cast<uint32_t>(control), layout_.controlBits);
  for (int r = 0; r < fv_.regions; ++r) {
    for (int v = 0; v < regionCodeCount_[r]; ++v) {
      put(regionCodes_[r][v], regionCodeLengths_[r][v]);
    }
  }
  // Unused bits are ones.
  while (at < total) {
    put(1, 1);
  }
}

void Encoder::encodeFrame(const int16_t* samples, uint16_t* words) {
  BasicOps& o = ops_;
  const int16_t magShift = analyse(samples);
  envelopeBits_ = regionPowers(magShift);
  const int regions = fv_.regions;
  // What remains for vectors once the envelope and the control field are paid for.
  const int available = fv_.bitsPerFrame - envelopeBits_ - layout_.controlBits;
  categorize(available, layout_, powerIndex_, categories_, balances_);
  // Index of each region's deviation at the coefficients' scale; regions
  // too loud for the quantizer are scaled down by whole steps first.
  for (int r = 0; r < regions; ++r) {
    // Adds back the 2 * magShift that regionPowers took out, because the coefficients still carry
    // that scale.
    quantIndex_[r] = o.add(powerIndex_[r], o.add(o.shl(magShift, 1), kPowerTableNegatives));
    // Halving the coefficients lowers the index by two. An index of 44 gives an excess of 2: the
    // coefficients are shifted right by 2 and the index becomes 40.
    const int16_t excess = o.shr(o.sub(quantIndex_[r], kPowerIndexHeadroom), 1);
    if (excess > 0) {
      for (int i = 0; i < kRegionSize; ++i) {
        int16_t& c = coefs_[r * kRegionSize + i];
        // The added half lies below the coefficient's last bit, so the result is still rounded
        // down: 7 shifted by 1 gives 3 and -7 gives -4.
        int32_t acc = o.L_add(o.L_shl(c, 16), 32768);
        c = BasicOps::extract_l(o.L_shr(o.L_shr(acc, excess), 16));
      }
      quantIndex_[r] = o.sub(quantIndex_[r], o.shl(excess, 1));
    }
  }
  // Start halfway along the categorization order, then move to the
  // finest categories that still fit, or coarser ones until they fit.
  int control = 0;
  // Each entry of balances_ names a region to make one category coarser, and control counts the
  // entries applied so far. With 16 possibilities the start is 7.
  const int start = layout_.controlPossibilities / 2 - 1;
  for (; control < start; ++control) {
    ++categories_[balances_[control]];
  }
  int used = 0;
  for (int r = 0; r < regions; ++r) {
    regionBits_[r] = quantizeRegion(r, categories_[r]);
    used += regionBits_[r];
  }
  // Taking back one entry changes one region, so only that region is quantized again. The last
  // step may overshoot, which the loop below puts right: with 310 bits available, 300 used may
  // become 320 and then return to 300.
  while (used < available && control > 0) {
    --control;
    const int r = balances_[control];
    --categories_[r];
    used -= regionBits_[r];
    regionBits_[r] = quantizeRegion(r, categories_[r]);
    used += regionBits_[r];
  }
  // Control stays below controlPossibilities. If the frame is still too long at the last one,
  // writeFrame cuts off its end.
  while (used > available && control < layout_.controlPossibilities - 1) {
    const int r = balances_[control];
    ++categories_[r];
    used -= regionBits_[r];
    regionBits_[r] = quantizeRegion(r, categories_[r]);
    used += regionBits_[r];
    ++control;
  }
  writeFrame(words, control);
}

// ---------------------------------------------------------------- decoder

bool Decoder::open(int bitRate, int bandwidth) {
  // As in the encoder, a refused combination changes nothing. Success clears the overlap and the
  // saved frame and restarts the noise seeds, so equal streams decode equally.
  FrameValues fv;
  if (!deriveFrameValues(bitRate, bandwidth, &fv)) {
    return false;
  }
  *this = Decoder();
  fv_ = fv;
  layout_ = layoutFor(fv.regions);
  return true;
}

int16_t Decoder::random() {
  // Adds the newest and the oldest of the last four words, unsigned so that the sum may wrap. From
  // the initial seeds it yields 2, 3, 4, 5, 7. The seeds carry over from frame to frame, so an
  // extra or missing call changes all later noise.
  int16_t word = static_cast<int16_t>(static_cast<uint16_t>(seeds_[0]) + static_cast<uint16_t>(seeds_[3]));
  if (word < 0) {
    word = static_cast<int16_t>(word + 1);
  }
  seeds_[3] = seeds_[2];
  seeds_[2] = seeds_[1];
  seeds_[1] = seeds_[0];
  seeds_[0] = word;
  return word;
}

// Coefficients from the parsed frame: centroids at the region's deviation,
// and noise in the empty places of categories 5 and 6 and all of category 7.
void Decoder::reconstruct() {
  BasicOps& o = ops_;
  const int regions = fv_.regions;
  int16_t sum = 0;
  int16_t maxIndex = 0;
  for (int r = 0; r < regions; ++r) {
    const int16_t i = static_cast<int16_t>(deviationIndex(parsed_.powerIndex[r]));
    if (i > maxIndex) {
      maxIndex = i;
    }
    sum = o.add(sum, kRegionStdDev[i]);
  }
  // Scale so that the loudest regions stay within 16 bits.
  int16_t shift = 9;
  // Each pass gives up one bit of scale: it halves the sum of deviations and lowers the largest
  // index by two. A sum of 20 with maxIndex 26 takes two passes (10, then 5) and leaves a shift of
  // 7. The lowest result is -1.
  while (shift >= 0 && (sum >= 8 || maxIndex > 28)) {
    --shift;
    sum = o.shr(sum, 1);
    maxIndex = static_cast<int16_t>(maxIndex - 2);
  }
  magShift_ = shift;
  for (int r = 0; r < regions; ++r) {
    // The deviation is looked up at the chosen scale; one bit of shift is two index steps.
    standardDeviation_[r] = kRegionStdDev[deviationIndex(parsed_.powerIndex[r] + 2 * shift)];
  }
  // Places no vector fills must read as zero, both for the noise test below and for regions
  // without vectors.
  std::memset(coefs_, 0, sizeof coefs_);
  for (int r = 0; r < regions; ++r) {
    const int category = parsed_.categories[r];
    const int16_t deviation = standardDeviation_[r];
    int16_t* c = &coefs_[r * kRegionSize];
    if (category < kCategories - 1) {
      for (int v = 0; v < parsed_.vectors[r]; ++v) {
        int16_t bins[5];
        const int signBits = splitVectorIndex(parsed_.index[r][v], category, bins);
        // Mask for the first sign, the highest of the signBits bits: 3 signs start at 4. It moves
        // down only after a non-zero sample.
        int bit = signBits > 0 ? 1 << (signBits - 1) : 0;
        for (int j = 0; j < kVectorDimension[category]; ++j) {
          // Centroids are scaled by 4096, so a centroid of 4096 would give the deviation itself.
          const int32_t value = BasicOps::L_mult0(deviation, kCentroid[category * 16 + bins[j]]);
          int16_t sample = BasicOps::extract_l(o.L_shr(value, 12));
          if (sample != 0) {
            if ((parsed_.signs[r][v] & bit) == 0) {
              sample = BasicOps::negate(sample);
            }
            bit >>= 1;
          }
          *c++ = sample;
        }
      }
      // Back to the region's start, since the noise pass goes over the same coefficients again.
      c = &coefs_[r * kRegionSize];
    }
    if (category >= kCategories - 3) {
      // The noise level is a fixed fraction of the deviation: for category 6 a deviation of 400
      // gives 100.
      const int16_t positive = o.mult(deviation, kNoiseFill[category - (kCategories - 3)]);
      const int16_t negative = BasicOps::negate(positive);
      const bool all = category == kCategories - 1;
      for (int half = 0; half < 2; ++half) {
        // One random word serves half a region and its low bits choose the signs. A bit is used up
        // only where noise is actually placed.
        int16_t word = random();
        for (int j = 0; j < kRegionSize / 2; ++j, ++c) {
          if (all || *c == 0) {
            *c = (word & 1) ? positive : negative;
            word = static_cast<int16_t>(word >> 1);
          }
        }
      }
    }
  }
}

void Decoder::synthesize(int16_t* samples) {
  BasicOps& o = ops_;
  const int n = fv_.samplesPerFrame;
  const int half = n / 2;
  typeFourDct(o, true, coefs_, transformed_, n, scratchA_, scratchB_);
  if (n == 320) {
    for (int i = 0; i < n; ++i) {
      transformed_[i] = o.saturate(o.L_add(transformed_[i], kSynBias7k[i]));
    }
  }
  // Takes out the scale that reconstruct chose, or the saved one when an old frame is repeated.
  if (magShift_ > 0) {
    for (int i = 0; i < n; ++i) {
      transformed_[i] = o.shr(transformed_[i], magShift_);
    }
  } else if (magShift_ < 0) {
    for (int i = 0; i < n; ++i) {
      transformed_[i] = o.shl(transformed_[i], BasicOps::negate(magShift_));
    }
  }
  const int16_t* w = n == 320 ? kSynWindow7k : kSynWindow14k;
  // Overlap with the previous frame's second half, folded.
  for (int i = 0; i < half; ++i) {
    int32_t sum = o.L_mult(w[i], transformed_[half - 1 - i]);
    sum = o.L_mac(sum, w[n - 1 - i], oldSamples_[i]);
    samples[i] = o.round(o.L_shl(sum, 2));
  }
  // The second half reads the same two buffers in the opposite directions, with the saved part
  // subtracted.
  for (int i = 0; i < half; ++i) {
    int32_t sum = o.L_mult(w[half + i], transformed_[i]);
    sum = o.L_mac(sum, BasicOps::negate(w[half - 1 - i]), oldSamples_[half - 1 - i]);
    samples[half + i] = o.round(o.L_shl(sum, 2));
  }
  // Saved only after both loops have used the old contents. The next call needs it to complete its
  // output, so each frame's sound is spread over two calls.
  std::memcpy(oldSamples_, transformed_ + half, sizeof(int16_t) * static_cast<size_t>(half));
}

void Decoder::decode(const uint16_t* words, bool lost, int16_t* samples) {
  // The coefficients that regions cover; those above them are cleared further down before the
  // transform reads the full length.
  const int valid = fv_.regions * kRegionSize;
  bool error = lost;
  if (!lost) {
    // A damaged frame is still reconstructed before its error is looked at, so it moves the noise
    // seeds on, while a lost frame does not.
    parseFrame(words, fv_.bitsPerFrame, layout_, &parsed_);
    reconstruct();
    error = parsed_.error != 0;
  }
  if (error) {
    // Repeat the last good frame once; a second bad frame in a row
    // finds the memory cleared and leaves only the overlap.
    std::memcpy(coefs_, oldCoefs_, sizeof(int16_t) * static_cast<size_t>(valid));
    std::memset(oldCoefs_, 0, sizeof(int16_t) * static_cast<size_t>(valid));
    // The shift travels with the coefficients it belongs to; using the current one would replay
    // the frame at the wrong level.
    magShift_ = oldMagShift_;
    oldMagShift_ = 0;
  } else {
    // Only frames without an error are saved, and before synthesis, so a later repeat starts from
    // clean coefficients.
    std::memcpy(oldCoefs_, coefs_, sizeof(int16_t) * static_cast<size_t>(valid));
    oldMagShift_ = magShift_;
  }
  for (int i = valid; i < fv_.samplesPerFrame; ++i) {
    coefs_[i] = 0;
  }
  synthesize(samples);
}

void Decoder::decodeFrame(const uint16_t* words, int16_t* samples) { decode(words, false, samples); }

// The null pointer is never read, because a lost frame skips the parsing.
void Decoder::decodeLostFrame(int16_t* samples) { decode(nullptr, true, samples); }

}  // namespace g7221
