/*
 * Expands one IMA ADPCM block to 16-bit PCM, interleaved when Open recorded two channels. The
 * state is local to the call, so blocks decode independently of each other. Optional per-channel
 * headers seed the state, then the codes follow in groups of four bytes per channel.
 */
#include "engine/media/audio/AudioDecoderIMA_ADPCM.h"

#include "engine/media/audio/ImaAdpcm.h"

bool CAudioDecoderIMA_ADPCM::Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  if (outLen == nullptr || in == nullptr || inLen < 0) {
    return false;
  }
  const bool stereo = channels_ == 2;
  const int nch = stereo ? 2 : 1;
  ADPCMState state[2];
  int at = 0;
  if (blockHeader_) {
    if (inLen < 4 * nch) {
      return false;
    }
    for (int c = 0; c < nch; ++c, at += 4) {
      state[c].predictor = static_cast<int16_t>(in[at] | (in[at + 1] << 8));
      // IMA step indexes run from 0 to 88, so a larger header byte is clamped to the last one.
      state[c].stepIndex = in[at + 2] > 88 ? 88 : in[at + 2];
    }
  }
  // A trailing partial group carries no whole set of codes for every channel and is skipped.
  const int groupBytes = 4 * nch;
  const int groups = (inLen - at) / groupBytes;
  // Each byte holds two codes and each code becomes two bytes. A 256-byte mono block with a header
  // has 63 groups and needs 1008 bytes.
  const long long need = static_cast<long long>(groups) * groupBytes * 2 * 2;
  if (out == nullptr || need > *outLen) {
    return false;
  }
  int16_t* o = reinterpret_cast<int16_t*>(out);
  for (int g = 0; g < groups; ++g, at += groupBytes) {
    if (stereo) {
      // Four left bytes precede four right bytes; the low nibble of each is the earlier sample,
      // and the output alternates left and right.
      for (int k = 0; k < 4; ++k) {
        const uint8_t left = in[at + k];
        const uint8_t right = in[at + 4 + k];
        *o++ = static_cast<int16_t>(DecodeADPCMC(left & 15, &state[0]));
        *o++ = static_cast<int16_t>(DecodeADPCMC(right & 15, &state[1]));
        *o++ = static_cast<int16_t>(DecodeADPCMC(left >> 4, &state[0]));
        *o++ = static_cast<int16_t>(DecodeADPCMC(right >> 4, &state[1]));
      }
    } else {
      for (int k = 0; k < 4; ++k) {
        *o++ = static_cast<int16_t>(DecodeADPCMC(in[at + k] & 15, &state[0]));
        *o++ = static_cast<int16_t>(DecodeADPCMC(in[at + k] >> 4, &state[0]));
      }
    }
  }
  *outLen = static_cast<int>(need);
  return true;
}
