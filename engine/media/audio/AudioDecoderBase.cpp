/*
 * Default behaviour for decoders: Open only records the format, parameters are refused, and
 * Release deletes the object, which therefore must come from new and is unusable afterwards.
 */
#include "engine/media/audio/AudioDecoderBase.h"

void CAudioDecoderBase::Release() { delete this; }

bool CAudioDecoderBase::Open(int channels, int bitsPerSample, int sampleRate) {
  channels_ = channels;
  bitsPerSample_ = bitsPerSample;
  sampleRate_ = sampleRate;
  return true;
}

bool CAudioDecoderBase::SetParameter(const char*, int) { return false; }

bool CAudioDecoderBase::GetParameters(AudioFormatInfo*) { return false; }

void ReleaseAudioDecoder(CAudioDecoderBase* decoder) {
  if (decoder != nullptr) {
    decoder->Release();
  }
}
