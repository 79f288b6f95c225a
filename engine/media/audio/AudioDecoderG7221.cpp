/*
 * Decodes G.722.1 packets of whole frames into 16-bit PCM through a codec core. Open checks the
 * format and configures the core; wordsPerFrame_ is nonzero only after that succeeds, and Decode
 * refuses to run while it is 0. SetParameter stores a value and reopens with the last recorded
 * format, so parameters can be set before or after Open.
 */
#include "engine/media/audio/AudioDecoderG7221.h"

#include "engine/media/audio/AudioParamTable.h"

#include <cstring>

using namespace audio_detail;

namespace {
const int kRequiredRate = 16000;
}

bool CAudioDecoderG7221::Open(int channels, int bitsPerSample, int sampleRate) {
  // The format is recorded even when the checks below reject it, and SetParameter reopens with it.
  // Clearing wordsPerFrame_ before the checks keeps a failed reopen from leaving Decode enabled
  // with an old frame size.
  CAudioDecoderBase::Open(channels, bitsPerSample, sampleRate);
  wordsPerFrame_ = 0;
  if (channels != 1 || bitsPerSample != 16 || sampleRate != kRequiredRate) {
    return false;
  }
  if ((bitRate_ != 24000 && bitRate_ != 32000) || !core_.open(bitRate_, bandwidth_)) {
    return false;
  }
  wordsPerFrame_ = core_.frame().wordsPerFrame;
  return true;
}

bool CAudioDecoderG7221::SetParameter(const char* name, int value) {
  if (equalsName(name, "bitrate", NameMatch::CaseInsensitive)) {
    if (value != 24000 && value != 32000) {
      return false;
    }
    bitRate_ = value;
  } else if (equalsName(name, "bandwidth", NameMatch::CaseInsensitive)) {
    if (value != 7000 && value != 14000) {
      return false;
    }
    bandwidth_ = value;
  } else {
    return false;
  }
  // The result is dropped: before the first Open the rate is still 8000, so this attempt fails,
  // yet the stored value is used by the later Open.
  Open(channels_, bitsPerSample_, sampleRate_);
  return true;
}

bool CAudioDecoderG7221::GetParameters(AudioFormatInfo* info) {
  const ParamRow rows[] = {{"bitrate", &bitRate_, Store::AsGiven}, {"bandwidth", &bandwidth_, Store::AsGiven}};
  return fillParams(rows, 2, info);
}

bool CAudioDecoderG7221::Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  if (wordsPerFrame_ == 0 || outLen == nullptr) {
    return false;
  }
  const int frameBytes = 2 * wordsPerFrame_;
  const int outBytes = 2 * core_.frame().samplesPerFrame;
  const int capacity = *outLen;
  int consumed = 0;
  int written = 0;
  uint16_t words[g7221::kMaxWords];
  int16_t pcm[g7221::kMaxSamples];
  while (in != nullptr && inLen - consumed >= frameBytes) {
    std::memcpy(words, in + consumed, static_cast<size_t>(frameBytes));
    core_.decodeFrame(words, pcm);
    if (out == nullptr || capacity - written < outBytes) {
      break;
    }
    // The two low bits are cleared, as in the Recommendation's test decoder.
    for (int i = 0; i < core_.frame().samplesPerFrame; ++i) {
      pcm[i] = static_cast<int16_t>(pcm[i] & ~3);
    }
    std::memcpy(out + written, pcm, static_cast<size_t>(outBytes));
    written += outBytes;
    consumed += frameBytes;
  }
  *outLen = written;
  // True only if the whole input was used. With 60-byte frames, 130 bytes yield two frames,
  // consumed is 120 and the result is false, though *outLen counts both frames.
  return consumed == (inLen > 0 ? inLen : 0);
}
