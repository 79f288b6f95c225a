// The frame layer of the wide-band transform coder (ITU-T G.722.1 and its
// Annex C): region power envelope, categorization and the Huffman-coded
// vector indices, read from one frame of 16-bit words.
#pragma once

#include <cstdint>

namespace g7221 {

const int kRegionSize = 20;
const int kMaxRegions = 28;
const int kCategories = 8;
const int kMaxVectorsPerRegion = 20;
const int kPowerIndexOffset = 7;  // added to region 0's index on the wire
const int kPowerTableNegatives = 24;

// 14 regions with 4 categorization-control bits at 7 kHz, 28 with 5 at 14 kHz.
struct FrameLayout {
  int regions = 14;
  int controlBits = 4;
  int controlPossibilities = 16;
};
FrameLayout layoutFor(int regions);

// Reads a frame's bits most significant first from 16-bit words.
class BitReader {
 public:
  BitReader(const uint16_t* words, int bits) : words_(words), bitsLeft_(bits) {}
  int next();
  int bitsLeft() const { return bitsLeft_; }
  // Counts bits taken without reading any (as a frame that ran out does).
  void consume(int bits) { bitsLeft_ -= bits; }

 private:
  const uint16_t* words_;
  uint16_t current_ = 0;
  int inWord_ = 0;
  int bitsLeft_;
};

// Category of each region for an available bit count and the power indices,
// with the order in which regions move one category up as the control rises.
void categorize(int availableBits, const FrameLayout& layout, const int16_t* powerIndex, int16_t* categories,
                int16_t* balances);

// The vector index of a category split into its bins, most significant first;
// returns the bins that are not zero (each carries a sign bit).
int splitVectorIndex(int index, int category, int16_t* bins);

struct ParsedFrame {
  int16_t powerIndex[kMaxRegions] = {};
  int16_t categories[kMaxRegions] = {};
  int control = 0;
  // Per region: vectors read, their indices and sign bits.
  int16_t vectors[kMaxRegions] = {};
  int16_t index[kMaxRegions][kMaxVectorsPerRegion] = {};
  int16_t signs[kMaxRegions][kMaxVectorsPerRegion] = {};
  int bitsLeftAfterVectors = 0;
  bool ranOut = false;
  // Frame error test: 1 padding holds a 0 bit, 2 ran out early, 4 power out of range.
  int error = 0;
};

// Reads one frame; the error test's result is in `error`.
void parseFrame(const uint16_t* words, int bits, const FrameLayout& layout, ParsedFrame* out);

}  // namespace g7221
