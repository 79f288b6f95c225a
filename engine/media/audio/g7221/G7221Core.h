// Wide-band transform coder at 16000 samples/s: modulated lapped transform,
// region power envelope, categorization of regions and quantization of the
// transform coefficients, with noise filling, a frame error test and overlap on
// the decoding side. Fixed point; every buffer lives in the coder object.
//
// Frame sizes, rates, bandwidths and the word layout are G.722.1's, but the
// envelope and coefficient codes (exp-Golomb) and the quantizer tables are this
// coder's own: the Recommendation's Huffman and quantizer tables are not
// available here. Its frames therefore only decode with this decoder; putting
// the Recommendation's tables in place of kMaxBin, the step rule and the two
// code writers/readers is what bit-exact interworking needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace g7221 {

const int kRegionSize = 20;
const int kMaxSamples = 640;
const int kMaxRegions = 28;
const int kMaxWords = 40;  // 32000 bit/s, 20 ms

struct FrameValues {
    int bitRate = 0;
    int bandwidth = 0;
    int bitsPerFrame = 0;
    int wordsPerFrame = 0;
    int regions = 0;
    int samplesPerFrame = 0;
};

// Frame values for a bit rate and bandwidth; false for a combination without them.
bool deriveFrameValues(int bitRate, int bandwidth, FrameValues* out);

class Encoder {
public:
    bool open(int bitRate, int bandwidth);
    const FrameValues& frame() const { return fv_; }

    // One frame of samplesPerFrame samples into wordsPerFrame 16-bit words.
    void encodeFrame(const int16_t* samples, uint16_t* words);

private:
    FrameValues fv_;
    int16_t history_[kMaxSamples] = {};
    int32_t coefs_[kMaxSamples] = {};
    int magShift_ = 0;
    uint16_t out_[kMaxWords] = {};
};

class Decoder {
public:
    bool open(int bitRate, int bandwidth);
    const FrameValues& frame() const { return fv_; }

    // One frame of wordsPerFrame words into samplesPerFrame samples (two low bits clear).
    void decodeFrame(const uint16_t* words, int16_t* samples);

private:
    bool decodeCoefficients(const uint16_t* words);
    int16_t random();

    FrameValues fv_;
    int32_t coefs_[kMaxSamples] = {};
    int32_t oldCoefs_[kMaxSamples] = {};
    int32_t oldSamples_[kMaxSamples] = {};
    int magShift_ = 0;
    int oldMagShift_ = 0;
    int frameError_ = 0;
    int16_t seeds_[4] = {1, 1, 1, 1};
    int16_t out_[kMaxSamples] = {};
};

}  // namespace g7221
