/*
 * Packs little-endian 16-bit PCM into IMA ADPCM at four bits a sample, in one of two layouts
 * chosen by the channel count. Encode checks the arguments and hands over to the stereo path,
 * which drives the shared EncodeADPCMC step, or to the mono path, which quantizes inline. Both
 * restart their state on every call, so a block decodes without the one before it. On entry
 * *outLen is the room in out; on success it becomes the bytes written.
 */
#include "engine/media/audio/AudioEncoders.h"

#include "engine/media/audio/AudioParamTable.h"
#include "engine/media/audio/ImaAdpcm.h"

using namespace audio_detail;

namespace {
const int kStereoHeaderBytes = 8;
const int kStereoGroupInputBytes = 32;
const int kStereoGroupOutputBytes = 8;
const int kMonoHeaderBytes = 4;

int16_t sampleAt(const uint8_t* in, int index) {
  return static_cast<int16_t>(static_cast<uint16_t>(in[2 * index] | (in[2 * index + 1] << 8)));
}

int clampToRange(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

bool CAudioEncoderIMA_ADPCM::SetParameter(const char* name, int value) {
  // Only 1 and 2 pass, which is why Encode can treat everything other than 2 as mono.
  if (!equalsName(name, "channel", NameMatch::CaseInsensitive) || (value != 1 && value != 2)) {
    return false;
  }
  channels_ = value;
  return true;
}

bool CAudioEncoderIMA_ADPCM::GetParameters(AudioFormatInfo* info) {
  const ParamRow rows[] = {{"channel", &channels_, Store::AsGiven}};
  return fillParams(rows, 1, info);
}

bool CAudioEncoderIMA_ADPCM::Open() {
  previousLeft_ = 0;
  previousRight_ = 0;
  return true;
}

bool CAudioEncoderIMA_ADPCM::Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  if (in == nullptr || out == nullptr || outLen == nullptr || inLen < 0) {
    return false;
  }
  return channels_ == 2 ? encodeStereo(in, inLen, out, outLen) : encodeMono(in, inLen, out, outLen);
}

// Writes 8 header bytes plus 8 bytes for each 32 bytes of input: 70 bytes hold two groups and give
// 24, the last 6 being left out. Input under 32 bytes still succeeds with the header alone.
bool CAudioEncoderIMA_ADPCM::encodeStereo(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  const int capacity = *outLen;
  if (capacity < kStereoHeaderBytes) {
    return false;
  }
  for (int i = 0; i < kStereoHeaderBytes; ++i) {
    out[i] = 0;
  }
  // Every block header announces predictor 0, index 0, so the encoder starts
  // from there too, previous codes included; carrying the last block's codes
  // into a fresh state would put the encoder one step off the decoder.
  previousLeft_ = 0;
  previousRight_ = 0;
  ADPCMState left;
  ADPCMState right;
  int written = kStereoHeaderBytes;
  // A trailing partial group holds no whole set of 8 codes per channel and is skipped.
  const int groups = inLen / kStereoGroupInputBytes;
  for (int g = 0; g < groups; ++g) {
    if (written + kStereoGroupOutputBytes > capacity) {
      return false;
    }
    // Counted in samples, not bytes: a group is 8 left and 8 right samples, interleaved.
    const int base = g * 16;
    int leftCodes[8];
    int rightCodes[8];
    for (int k = 0; k < 8; ++k) {
      leftCodes[k] = EncodeADPCMC(sampleAt(in, base + 2 * k), previousLeft_, &left);
      previousLeft_ = static_cast<int16_t>(leftCodes[k]);
      rightCodes[k] = EncodeADPCMC(sampleAt(in, base + 2 * k + 1), previousRight_, &right);
      previousRight_ = static_cast<int16_t>(rightCodes[k]);
    }
    for (int k = 0; k < 4; ++k) {
      // The earlier code goes into the low nibble, so codes 3 and 10 become 0xA3.
      out[written + k] = static_cast<uint8_t>(leftCodes[2 * k] | (leftCodes[2 * k + 1] << 4));
      out[written + 4 + k] = static_cast<uint8_t>(rightCodes[2 * k] | (rightCodes[2 * k + 1] << 4));
    }
    written += kStereoGroupOutputBytes;
  }
  *outLen = written;
  return true;
}

// The first sample travels uncoded in the header and seeds the predictor, so coding starts at
// sample 1.
bool CAudioEncoderIMA_ADPCM::encodeMono(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  const int n = inLen / 2;
  if (n == 0) {
    return false;
  }
  // Bytes touched: the header and one nibble per code after the first sample.
  const int touched = kMonoHeaderBytes + n / 2;
  if (touched > *outLen) {
    return false;
  }
  int predictor = sampleAt(in, 0);
  int index = 0;
  out[0] = static_cast<uint8_t>(predictor & 0xFF);
  out[1] = static_cast<uint8_t>((predictor >> 8) & 0xFF);
  out[2] = 0;
  out[3] = 0;
  for (int i = 1; i < n; ++i) {
    const int step = ima_adpcm::kStepTable[index];
    int d = sampleAt(in, i) - predictor;
    int code = 0;
    if (d < 0) {
      code = 8;
      d = -d;
    }
    // Builds the code bit by bit and the decoder's difference with it. With step 7 and d 10, diff
    // starts at 0, bit 4 makes it 7, bit 2 makes it 10, and the code is 6.
    int diff = step >> 3;
    if (d >= step) {
      code |= 4;
      d -= step;
      diff += step;
    }
    if (d >= (step >> 1)) {
      code |= 2;
      d -= step >> 1;
      diff += step >> 1;
    }
    if (d >= (step >> 2)) {
      code |= 1;
      diff += step >> 2;
    }
    // The predictor follows the reconstructed value, not the input, so rounding errors do not pile
    // up between encoder and decoder.
    predictor = clampToRange((code & 8) ? predictor - diff : predictor + diff, -32768, 32767);
    index = clampToRange(index + ima_adpcm::kIndexTable[code], 0, 88);
    const int at = kMonoHeaderBytes + (i - 1) / 2;
    // An even code writes the whole byte and clears its high nibble, which the next code then
    // fills; out needs no zeroing beforehand.
    if ((i - 1) % 2 == 0) {
      out[at] = static_cast<uint8_t>(code);
    } else {
      out[at] = static_cast<uint8_t>(out[at] | (code << 4));
    }
  }
  *outLen = kMonoHeaderBytes + (n - 1) / 2;
  return true;
}
