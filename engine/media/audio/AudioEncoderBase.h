// Talk encoders: PCM from the microphone into the codec a recorder asks for.
#pragma once

#include "engine/media/AudioFormat.h"

#include <cstdint>

class CAudioEncoderBase {
 public:
  explicit CAudioEncoderBase(uint32_t kind) : kind_(static_cast<int32_t>(kind)) {}
  virtual ~CAudioEncoderBase() = default;

  CAudioEncoderBase(const CAudioEncoderBase&) = delete;
  CAudioEncoderBase& operator=(const CAudioEncoderBase&) = delete;

  // Frees any codec library state and deletes the object.
  virtual void Release();
  virtual bool SetParameter(const char* name, int value);
  virtual bool GetParameters(AudioFormatInfo* info);
  virtual bool Open() = 0;
  // 16-bit PCM in; *outLen in: capacity in bytes, out: bytes written.
  virtual bool Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) = 0;

  int32_t kind() const { return kind_; }

 protected:
  int32_t kind_;
};

// Talk audio types as the recorders name them in the "Codec:" header line.
enum TalkAudioType {
  TALK_AUDIO_NONE = 0,
  TALK_AUDIO_PCM = 1,
  TALK_AUDIO_G711_ALAW = 2,
  TALK_AUDIO_G711_MULAW = 3,
  TALK_AUDIO_G726_16_B = 4,
  TALK_AUDIO_G726_32_B = 5,
  TALK_AUDIO_G726_24_L = 6,
  TALK_AUDIO_G726_32_L = 7,
  TALK_AUDIO_G7221_16K = 8,
  TALK_AUDIO_G729A = 9,
  TALK_AUDIO_GSM_0610 = 10,
  TALK_AUDIO_IMAADPCM_MS_2CH = 11,
  TALK_AUDIO_IMAADPCM_MS_1CH = 12,
};

// The talk type for a "Codec:" text (exact, case-sensitive); TALK_AUDIO_NONE when unknown.
int TalkAudioTypeFromCodecText(const char* text);

CAudioEncoderBase* NewAudioEncoderByKind(uint32_t kind);

// Creates and opens the encoder of a talk type; false (nothing stored) for a type
// without one.
bool CreateAudioEncoder(CAudioEncoderBase** encoder, int talkType);
bool EncodeAudio(CAudioEncoderBase* encoder, const uint8_t* in, int inLen, uint8_t* out, int* outLen);
void ReleaseAudioEncoder(CAudioEncoderBase* encoder);
