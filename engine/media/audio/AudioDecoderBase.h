// Abstract audio decoder and the factory functions that turn a stream's audio
// codec id into a working decoder.
#pragma once

#include "engine/media/AudioFormat.h"

#include <cstdint>

class CAudioDecoderBase {
 public:
  CAudioDecoderBase(uint32_t kind, int channels, int sampleRate, int bitsPerSample)
      : kind_(static_cast<int32_t>(kind)),
        channels_(channels),
        sampleRate_(sampleRate),
        bitsPerSample_(bitsPerSample) {}
  virtual ~CAudioDecoderBase() = default;

  CAudioDecoderBase(const CAudioDecoderBase&) = delete;
  CAudioDecoderBase& operator=(const CAudioDecoderBase&) = delete;

  // Frees any codec library state and deletes the object.
  virtual void Release();

  virtual bool Open(int channels, int bitsPerSample, int sampleRate);

  // *outLen in: capacity of `out` in bytes; out: bytes written.
  virtual bool Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) = 0;

  virtual bool SetParameter(const char* name, int value);
  virtual bool GetParameters(AudioFormatInfo* info);

  int32_t kind() const { return kind_; }
  int32_t channels() const { return channels_; }
  int32_t sampleRate() const { return sampleRate_; }
  int32_t bitsPerSample() const { return bitsPerSample_; }

 protected:
  int32_t kind_;
  int32_t channels_;
  int32_t sampleRate_;
  int32_t bitsPerSample_;
};

// A decoder of the class for `kind`, or null when no decoder exists for it.
CAudioDecoderBase* NewAudioDecoderByKind(uint32_t kind);

// Releases a decoder; null is ignored.
void ReleaseAudioDecoder(CAudioDecoderBase* decoder);

// Audio format code of a stream codec id (0 outside 5 to 84 and for ids without one).
uint32_t AudioFormatCodeForCodecId(int32_t codecId);

// Fills `info` from the format code's row; an unknown code leaves kind and channels.
void GetAudioFormatInfo(uint32_t formatCode, AudioFormatInfo* info);

// Builds, configures and opens the decoder for a stream codec id, filling `info`
// on the way. Null when no decoder exists or it does not open.
CAudioDecoderBase* CreateAudioDecoderForCodecId(int32_t codecId, AudioFormatInfo* info);
