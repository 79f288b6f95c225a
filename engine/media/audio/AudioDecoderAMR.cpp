/*
 * Decodes one AMR-NB frame per call into 160 16-bit samples with opencore-amrnb. The library wants
 * a header byte before the speech bits, so Decode takes it from the input or, when HasFrameHeader
 * is 0, builds it from the configured bitrate. The library state lives from Open until Release,
 * the destructor or the next Open.
 */
#include "engine/media/audio/AudioDecoderAMR.h"

#include "engine/media/audio/AudioParamTable.h"

#include <opencore-amrnb/interf_dec.h>

#include <cstring>

using namespace audio_detail;

namespace {
// Speech bytes by frame type, header not counted: 12200 bit/s over 20 ms is 244 bits, hence 31
// bytes at index 7.
const int kSpeechBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
const int kModeBitrates[8] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
const int kNoMode = 9;
const int kSamplesPerFrame = 160;
}  // namespace

// The mask drops the top bit of a five-bit value and keeps the index inside the table.
int CAudioDecoderAMR::speechBytes(int frameType) { return kSpeechBytes[frameType & 15]; }

int CAudioDecoderAMR::modeForBitrate(int bitrate) {
  for (int mode = 0; mode < 8; ++mode) {
    if (kModeBitrates[mode] == bitrate) {
      return mode;
    }
  }
  return kNoMode;
}

void CAudioDecoderAMR::closeState() {
  if (state_ != nullptr) {
    Decoder_Interface_exit(state_);
    state_ = nullptr;
  }
}

CAudioDecoderAMR::~CAudioDecoderAMR() { closeState(); }

void CAudioDecoderAMR::Release() {
  closeState();
  delete this;
}

bool CAudioDecoderAMR::Open(int channels, int bitsPerSample, int sampleRate) {
  closeState();
  CAudioDecoderBase::Open(channels, bitsPerSample, sampleRate);
  state_ = Decoder_Interface_init();
  return state_ != nullptr;
}

bool CAudioDecoderAMR::SetParameter(const char* name, int value) {
  if (equalsName(name, "HasFrameHeader", NameMatch::CaseInsensitive)) {
    hasFrameHeader_ = value != 0 ? 1 : 0;
    return true;
  }
  if (equalsName(name, "bitrate", NameMatch::CaseInsensitive)) {
    bitrate_ = value;
    return true;
  }
  return false;
}

bool CAudioDecoderAMR::GetParameters(AudioFormatInfo* info) {
  const ParamRow rows[] = {{"HasFrameHeader", &hasFrameHeader_, Store::AsBool}, {"bitrate", &bitrate_, Store::AsGiven}};
  return fillParams(rows, 2, info);
}

bool CAudioDecoderAMR::Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  if (outLen == nullptr || state_ == nullptr || in == nullptr || out == nullptr || inLen <= 0) {
    return false;
  }
  // Room for the header byte and the longest speech part, 1 + 31.
  unsigned char frame[32];
  int speechAt;
  if (hasFrameHeader_) {
    frame[0] = in[0];
    speechAt = 1;
  } else {
    const int mode = modeForBitrate(bitrate_);
    // Without a header the rate alone names the frame; a rate AMR-NB lacks names none.
    if (mode == kNoMode) {
      return false;
    }
    // Frame type from bit 3 up, good-quality flag in bit 2: 12200 is mode 7 and gives 0x3C.
    frame[0] = static_cast<unsigned char>((mode << 3) | (1 << 2));
    speechAt = 0;
  }
  const int speech = speechBytes(frame[0] >> 3);
  if (inLen < speechAt + speech || *outLen < kSamplesPerFrame * 2) {
    return false;
  }
  std::memcpy(frame + 1, in + speechAt, static_cast<size_t>(speech));
  // Decoded into an aligned local array, so out needs no alignment of its own.
  short pcm[kSamplesPerFrame];
  Decoder_Interface_Decode(state_, frame, pcm, 0);
  std::memcpy(out, pcm, sizeof pcm);
  *outLen = kSamplesPerFrame * 2;
  return true;
}
