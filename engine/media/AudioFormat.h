// Audio format records shared by the decoder family, the talk encoders and the
// audio decoder filter.
#pragma once

#include <cstdint>

// One numbering for decoders and talk encoders.
enum AudioCodecKind : uint32_t {
  AUDIO_KIND_NONE = 0,
  AUDIO_KIND_AAC = 1,
  AUDIO_KIND_ADPCM_MS = 3,
  AUDIO_KIND_G711 = 5,
  AUDIO_KIND_G726 = 7,
  AUDIO_KIND_G729A = 8,
  AUDIO_KIND_AMR = 9,
  AUDIO_KIND_PCM = 10,
  AUDIO_KIND_IMA_ADPCM = 11,
  AUDIO_KIND_IMA_ADPCM_HEADERLESS = 12,
  AUDIO_KIND_G7221 = 13,
  AUDIO_KIND_G721_NIBBLE = 14,
  AUDIO_KIND_GSM0610 = 15,
};

struct AudioParam {
  char name[256];
  int32_t value;
};

// The parameter array belongs to the record and is freed with it.
struct AudioFormatInfo {
  uint32_t kind = 0;
  uint32_t bitsPerSample = 16;
  uint32_t sampleRate = 8000;
  uint32_t channels = 1;
  int32_t paramCount = 0;
  AudioParam* params = nullptr;

  AudioFormatInfo() = default;
  AudioFormatInfo(const AudioFormatInfo&) = delete;
  AudioFormatInfo& operator=(const AudioFormatInfo&) = delete;
  ~AudioFormatInfo() { clearParams(); }

  void clearParams() {
    delete[] params;
    params = nullptr;
    paramCount = 0;
  }
};
