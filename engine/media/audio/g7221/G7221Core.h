// Wide-band transform coder of ITU-T G.722.1 (7 kHz: 14 regions, 320-sample
// frames) and its Annex C (14 kHz: 28 regions, 640-sample frames), in the
// fixed-point arithmetic of the Recommendation's reference, bit for bit:
// modulated lapped transform, region power envelope, categorization, vector
// quantization, and on decoding noise filling, the frame error test and the
// repetition of the last good frame. Every buffer lives in the coder object.
#pragma once

#include "engine/media/audio/g7221/BasicOps.h"
#include "engine/media/audio/g7221/G7221Frame.h"

#include <cstddef>
#include <cstdint>

namespace g7221 {

const int kMaxSamples = 640;
const int kMaxWords = 60;  // 48000 bit/s, 20 ms

struct FrameValues {
  int bitRate = 0;
  int bandwidth = 0;
  int bitsPerFrame = 0;
  int wordsPerFrame = 0;
  int regions = 0;
  int samplesPerFrame = 0;
};

// Frame values for a bit rate (16000 to 48000 in steps of 800) and a
// bandwidth (7000 or 14000); false for any other combination.
bool deriveFrameValues(int bitRate, int bandwidth, FrameValues* out);

class Encoder {
 public:
  bool open(int bitRate, int bandwidth);
  const FrameValues& frame() const { return fv_; }

  // One frame of samplesPerFrame samples into wordsPerFrame 16-bit words
  // (the first bit of the frame is the most significant bit of word 0).
  void encodeFrame(const int16_t* samples, uint16_t* words);

 private:
  int16_t analyse(const int16_t* samples);
  void dct(int16_t* input, int16_t* output);
  int regionPowers(int16_t magShift);
  int quantizeRegion(int region, int category);
  void writeFrame(uint16_t* words, int control);

  BasicOps ops_;
  FrameValues fv_;
  FrameLayout layout_;
  int16_t history_[kMaxSamples] = {};
  int16_t windowed_[kMaxSamples] = {};
  int16_t coefs_[kMaxSamples] = {};
  int16_t scratchA_[kMaxSamples] = {};
  int16_t scratchB_[kMaxSamples] = {};
  int16_t powerIndex_[kMaxRegions] = {};
  int16_t quantIndex_[kMaxRegions] = {};
  int16_t categories_[kMaxRegions] = {};
  int16_t balances_[32] = {};
  int envelopeBits_ = 0;
  // Per region: the bits of its vectors, MSB first, and their count.
  uint32_t regionCodes_[kMaxRegions][kMaxVectorsPerRegion] = {};
  int8_t regionCodeLengths_[kMaxRegions][kMaxVectorsPerRegion] = {};
  int16_t regionCodeCount_[kMaxRegions] = {};
  int regionBits_[kMaxRegions] = {};
};

class Decoder {
 public:
  bool open(int bitRate, int bandwidth);
  const FrameValues& frame() const { return fv_; }

  // One frame of wordsPerFrame words into samplesPerFrame samples, at full
  // 16-bit precision.
  void decodeFrame(const uint16_t* words, int16_t* samples);
  // A frame known to be lost: the previous frame's coefficients once, then silence.
  void decodeLostFrame(int16_t* samples);

 private:
  void decode(const uint16_t* words, bool lost, int16_t* samples);
  void reconstruct();
  int16_t random();
  void dct(int16_t* input, int16_t* output);
  void synthesize(int16_t* samples);

  BasicOps ops_;
  FrameValues fv_;
  FrameLayout layout_;
  ParsedFrame parsed_;
  int16_t coefs_[kMaxSamples] = {};
  int16_t oldCoefs_[kMaxSamples] = {};
  int16_t oldSamples_[kMaxSamples / 2] = {};
  int16_t transformed_[kMaxSamples] = {};
  int16_t scratchA_[kMaxSamples] = {};
  int16_t scratchB_[kMaxSamples] = {};
  int16_t standardDeviation_[kMaxRegions] = {};
  int16_t magShift_ = 0;
  int16_t oldMagShift_ = 0;
  int16_t seeds_[4] = {1, 1, 1, 1};
};

}  // namespace g7221
