/*
 * Encodes 16-bit PCM to G.722.1 in whole frames. SetParameter only validates and stores the bit
 * rate and bandwidth; Open hands them to the core, so a later change waits for the next Open.
 * Encode runs frame by frame until the input or the output space runs out.
 */
#include "engine/media/audio/AudioEncoders.h"

#include "engine/media/audio/AudioParamTable.h"

#include <cstring>

using namespace audio_detail;

bool CAudioEncoderG7221::SetParameter(const char* name, int value) {
  if (equalsName(name, "bitrate", NameMatch::CaseInsensitive)) {
    if (value != 16000 && value != 24000 && value != 32000) {
      return false;
    }
    bitRate_ = value;
    return true;
  }
  if (equalsName(name, "bandwidth", NameMatch::CaseInsensitive)) {
    if (value != 7000 && value != 14000) {
      return false;
    }
    bandwidth_ = value;
    return true;
  }
  return false;
}

bool CAudioEncoderG7221::GetParameters(AudioFormatInfo* info) {
  const ParamRow rows[] = {{"bitrate", &bitRate_, Store::AsGiven}, {"bandwidth", &bandwidth_, Store::AsGiven}};
  return fillParams(rows, 2, info);
}

bool CAudioEncoderG7221::Open() {
  opened_ = core_.open(bitRate_, bandwidth_);
  return opened_;
}

bool CAudioEncoderG7221::Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  if (!opened_ || outLen == nullptr) {
    return false;
  }
  const int frameInBytes = 2 * core_.frame().samplesPerFrame;
  const int frameOutBytes = 2 * core_.frame().wordsPerFrame;
  const int capacity = *outLen;
  int consumed = 0;
  int written = 0;
  int16_t pcm[g7221::kMaxSamples];
  uint16_t words[g7221::kMaxWords];
  while (in != nullptr && inLen - consumed >= frameInBytes) {
    std::memcpy(pcm, in + consumed, static_cast<size_t>(frameInBytes));
    // Like the decoder, a frame that finds no room has still moved the history on.
    core_.encodeFrame(pcm, words);
    if (out == nullptr || capacity - written < frameOutBytes) {
      break;
    }
    std::memcpy(out + written, words, static_cast<size_t>(frameOutBytes));
    written += frameOutBytes;
    consumed += frameInBytes;
  }
  *outLen = written;
  // False when PCM is left over, even though *outLen counts the frames written. With 640-byte
  // input frames, 1500 bytes consume 1280 and return false; the last 220 are not kept for the next
  // call.
  return consumed == (inLen > 0 ? inLen : 0);
}
