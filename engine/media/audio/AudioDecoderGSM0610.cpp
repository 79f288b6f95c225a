/*
 * Decodes one GSM frame per call through libgsm, 33 bytes to 160 samples. The library handle lives
 * from a successful Open until the next Open, Release or destruction, and carries the history that
 * each frame builds on. Bytes after the first frame are ignored.
 */
#include "engine/media/audio/AudioDecoderGSM0610.h"

#include <gsm.h>

#include <cstring>

void CAudioDecoderGSM0610::closeState() {
  if (state_ != nullptr) {
    gsm_destroy(static_cast<gsm>(state_));
    // Nulling the handle keeps the destructor, which runs after Release has already closed it,
    // from destroying it twice.
    state_ = nullptr;
  }
}

CAudioDecoderGSM0610::~CAudioDecoderGSM0610() { closeState(); }

void CAudioDecoderGSM0610::Release() {
  closeState();
  delete this;
}

bool CAudioDecoderGSM0610::Open(int channels, int bitsPerSample, int sampleRate) {
  closeState();
  CAudioDecoderBase::Open(channels, bitsPerSample, sampleRate);
  state_ = gsm_create();
  return state_ != nullptr;
}

bool CAudioDecoderGSM0610::Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  // A short frame, or one the library rejects (bad magic), is a failure, not silence.
  if (outLen == nullptr || state_ == nullptr || in == nullptr || out == nullptr || inLen < kFrameBytes ||
      *outLen < kFrameSamples * 2) {
    return false;
  }
  gsm_byte frame[kFrameBytes];
  std::memcpy(frame, in, sizeof frame);
  gsm_signal pcm[kFrameSamples];
  if (gsm_decode(static_cast<gsm>(state_), frame, pcm) != 0) {
    return false;
  }
  std::memcpy(out, pcm, sizeof pcm);
  *outLen = kFrameSamples * 2;
  return true;
}
