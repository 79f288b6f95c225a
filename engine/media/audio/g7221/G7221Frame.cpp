/*
 * Reads one G.722.1 frame into the values a decoder needs: region powers, categories, vector
 * indices and sign bits. parseFrame drives it all through one BitReader, and the order is fixed by
 * the bit stream: powers first, then the control value, then the vectors. The number of bits left
 * after the control value goes into categorize, so one misread header bit changes the meaning of
 * everything behind it. splitVectorIndex tells the parser how many sign bits follow each vector.
 */
#include "engine/media/audio/g7221/G7221Frame.h"

#include "engine/media/audio/g7221/G7221Tables.h"

namespace g7221 {

using namespace tables;

namespace {

// Trees exist for categories 0 to 6 only. Category 7 has no coded vectors, so callers must skip it
// before asking for a tree.
const int16_t* vectorTree(int category) {
  static const int16_t* const trees[7] = {kVecTree0, kVecTree1, kVecTree2, kVecTree3, kVecTree4, kVecTree5, kVecTree6};
  return trees[category];
}

}  // namespace

FrameLayout layoutFor(int regions) {
  FrameLayout l;
  l.regions = regions;
  // Any region count other than 14 gets five control bits, hence 32 possibilities.
  l.controlBits = regions == 14 ? 4 : 5;
  l.controlPossibilities = 1 << l.controlBits;
  return l;
}

// Loads a word only when the previous one is used up. It does not test bitsLeft_, which simply
// goes below zero, so callers must compare bitsLeft() themselves.
int BitReader::next() {
  if (inWord_ == 0) {
    current_ = *words_++;
    inWord_ = 16;
  }
  --inWord_;
  --bitsLeft_;
  return (current_ >> inWord_) & 1;
}

void categorize(int availableBits, const FrameLayout& layout, const int16_t* powerIndex, int16_t* categories,
                int16_t* balances) {
  const int regions = layout.regions;
  const int frameSize = regions * kRegionSize == 280 ? 320 : 640;
  // Bits beyond one per sample count five eighths.
  const int extra = availableBits - frameSize;
  // With a frame size of 320 and 400 bits available, extra is 80 and counts as 50, giving 370.
  if (extra > 0) {
    availableBits = frameSize + ((extra * 5) >> 3);
  }
  // Binary search with steps 32, 16 down to 1, so offset ends between -32 and 31. It keeps the
  // largest offset whose expected bits still reach availableBits - 32.
  int offset = -32;
  for (int delta = 32; delta > 0; delta >>= 1) {
    const int test = offset + delta;
    int expected = 0;
    for (int r = 0; r < regions; ++r) {
      int c = (test - powerIndex[r]) >> 1;
      c = c < 0 ? 0 : (c > kCategories - 1 ? kCategories - 1 : c);
      expected += kExpectedBits[c];
    }
    if (expected >= availableBits - 32) {
      offset = test;
    }
  }
  int16_t maxRate[kMaxRegions];
  int16_t minRate[kMaxRegions];
  int expected = 0;
  for (int r = 0; r < regions; ++r) {
    // A louder region gets a lower, finer category: with offset 10, power 3 gives 7 >> 1 = 3,
    // while power 20 goes negative and clamps to 0.
    int c = (offset - powerIndex[r]) >> 1;
    c = c < 0 ? 0 : (c > kCategories - 1 ? kCategories - 1 : c);
    categories[r] = static_cast<int16_t>(c);
    maxRate[r] = minRate[r] = static_cast<int16_t>(c);
    expected += kExpectedBits[c];
  }
  int maxBits = expected;
  int minBits = expected;
  const int possibilities = layout.controlPossibilities;
  // Filled outwards from the middle: finer moves go below it, coarser ones above. The
  // possibilities - 1 moves stay inside 64 entries and leave no gap.
  int16_t order[2 * 32];
  int maxPointer = possibilities;
  int minPointer = possibilities;
  for (int j = 0; j < possibilities - 1; ++j) {
    if (maxBits + minBits <= 2 * availableBits) {
      // Spend more: the lowest region that gains most moves to a finer category.
      int rawMin = 99;
      int pick = 0;
      for (int r = 0; r < regions; ++r) {
        if (maxRate[r] > 0) {
          const int v = offset - powerIndex[r] - 2 * maxRate[r];
          if (v < rawMin) {
            rawMin = v;
            pick = r;
          }
        }
      }
      order[--maxPointer] = static_cast<int16_t>(pick);
      maxBits -= kExpectedBits[maxRate[pick]];
      --maxRate[pick];
      maxBits += kExpectedBits[maxRate[pick]];
    } else {
      int rawMax = -99;
      int pick = 0;
      // Scanning downwards with a strict comparison lets the highest region win a tie; the loop
      // above favours the lowest.
      for (int r = regions - 1; r >= 0; --r) {
        if (minRate[r] < kCategories - 1) {
          const int v = offset - powerIndex[r] - 2 * minRate[r];
          if (v > rawMax) {
            rawMax = v;
            pick = r;
          }
        }
      }
      order[minPointer++] = static_cast<int16_t>(pick);
      minBits -= kExpectedBits[minRate[pick]];
      ++minRate[pick];
      minBits += kExpectedBits[minRate[pick]];
    }
  }
  // The result starts from the costliest allocation, and each entry of balances then makes one
  // region one category coarser.
  for (int r = 0; r < regions; ++r) {
    categories[r] = maxRate[r];
  }
  for (int j = 0; j < possibilities - 1; ++j) {
    balances[j] = order[maxPointer++];
  }
}

int splitVectorIndex(int index, int category, int16_t* bins) {
  const int base = kMaxBin[category] + 1;
  const int inverse = kMaxBinPlusOneInverse[category];
  int nonZero = 0;
  int p = index;
  // Peels off digits with a multiply by the reciprocal instead of a division. In base 4 with three
  // bins, index 27 gives 1, 2, 3.
  for (int j = kVectorDimension[category] - 1; j >= 0; --j) {
    const int q = (p * inverse) >> 15;
    bins[j] = static_cast<int16_t>(p - q * base);
    p = q;
    nonZero += bins[j] != 0;
  }
  return nonZero;
}

void parseFrame(const uint16_t* words, int bits, const FrameLayout& layout, ParsedFrame* out) {
  *out = ParsedFrame();
  BitReader in(words, bits);
  const int regions = layout.regions;
  int first = 0;
  for (int i = 0; i < 5; ++i) {
    first = (first << 1) | in.next();
  }
  out->powerIndex[0] = static_cast<int16_t>(first - kPowerIndexOffset);
  for (int r = 1; r < regions; ++r) {
    // Each tree takes 46 entries, two per node; regions from 13 on share the last one.
    const int16_t* tree = kPowerTree + 46 * (r < 13 ? r - 1 : 12);
    int node = 0;
    do {
      node = tree[2 * node + in.next()];
    } while (node > 0);
    // A leaf is zero or negative and holds the negated symbol, so symbol 14 raises the power by 2
    // over the previous region.
    out->powerIndex[r] = static_cast<int16_t>(out->powerIndex[r - 1] - node - 12);
  }
  int control = 0;
  for (int i = 0; i < layout.controlBits; ++i) {
    control = (control << 1) | in.next();
  }
  out->control = control;
  int16_t balances[32];
  categorize(in.bitsLeft(), layout, out->powerIndex, out->categories, balances);
  for (int i = 0; i < control; ++i) {
    ++out->categories[balances[i]];
  }
  for (int r = 0; r < regions && !out->ranOut; ++r) {
    const int category = out->categories[r];
    if (category >= kCategories - 1) {
      continue;
    }
    const int16_t* tree = vectorTree(category);
    for (int v = 0; v < kNumberOfVectors[category]; ++v) {
      int node = 0;
      do {
        if (in.bitsLeft() <= 0) {
          out->ranOut = true;
          break;
        }
        node = tree[2 * node + in.next()];
      } while (node > 0);
      if (out->ranOut) {
        break;
      }
      int16_t bins[5];
      const int signBits = splitVectorIndex(-node, category, bins);
      // Checked before the vector is stored, so vectors[r] counts only vectors whose signs were
      // read too.
      if (in.bitsLeft() < signBits) {
        out->ranOut = true;
        break;
      }
      int signs = 0;
      for (int s = 0; s < signBits; ++s) {
        signs = (signs << 1) | in.next();
      }
      out->index[r][v] = static_cast<int16_t>(-node);
      out->signs[r][v] = static_cast<int16_t>(signs);
      out->vectors[r] = static_cast<int16_t>(v + 1);
    }
    if (out->ranOut) {
      // This region and those after it are noise only.
      for (int k = r; k < regions; ++k) {
        out->categories[k] = kCategories - 1;
      }
    }
  }
  out->bitsLeftAfterVectors = in.bitsLeft();
  if (in.bitsLeft() > 0) {
    while (in.bitsLeft() > 0) {
      if (in.next() == 0) {
        out->error |= 1;
      }
    }
  } else if (control < layout.controlPossibilities - 1 && in.bitsLeft() < 0) {
    out->error |= 2;
  }
  for (int r = 0; r < regions; ++r) {
    // Accepts power indices from -24 to 24.
    if (out->powerIndex[r] + kPowerIndexOffset > 31 || out->powerIndex[r] + kPowerTableNegatives < 0) {
      out->error |= 4;
    }
  }
}

}  // namespace g7221
