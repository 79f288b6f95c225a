/*
 * Encodes one GSM frame per call through libgsm: the first 160 samples, 320 bytes, become 33
 * bytes, and further input is ignored. The handle carries history between frames; Open replaces
 * it, which starts a new stream.
 */
#include "engine/media/audio/AudioEncoders.h"

#include <gsm.h>

#include <cstring>

namespace {
const int kFrameSamples = 160;
const int kFrameBytes = 33;
}  // namespace

CAudioEncoderGSM0610::~CAudioEncoderGSM0610() {
  if (state_ != nullptr) {
    gsm_destroy(static_cast<gsm>(state_));
  }
}

void CAudioEncoderGSM0610::Release() { delete this; }

bool CAudioEncoderGSM0610::Open() {
  // A repeated Open destroys the previous handle first, since the assignment below would otherwise
  // leak it.
  if (state_ != nullptr) {
    gsm_destroy(static_cast<gsm>(state_));
  }
  state_ = gsm_create();
  return state_ != nullptr;
}

bool CAudioEncoderGSM0610::Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  // A packet shorter than one frame cannot be coded without inventing samples.
  if (state_ == nullptr || in == nullptr || out == nullptr || outLen == nullptr || inLen < kFrameSamples * 2 ||
      *outLen < kFrameBytes) {
    return false;
  }
  gsm_signal pcm[kFrameSamples];
  std::memcpy(pcm, in, sizeof pcm);
  gsm_byte frame[kFrameBytes];
  gsm_encode(static_cast<gsm>(state_), pcm, frame);
  std::memcpy(out, frame, sizeof frame);
  *outLen = kFrameBytes;
  return true;
}
