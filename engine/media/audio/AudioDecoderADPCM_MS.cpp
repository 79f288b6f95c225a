/*
 * Decodes Microsoft ADPCM block by block. SetParameter has to supply a positive BlockAlign before
 * Decode, which cuts the input into blocks of that many bytes, works out the output size of one
 * and passes each to DecodeBlock. Room for a whole decoded block is checked ahead of each call.
 */
#include "engine/media/audio/AudioDecoderADPCM_MS.h"

#include "engine/media/audio/AudioParamTable.h"
#include "engine/media/audio/MsAdpcm.h"

using namespace audio_detail;

bool CAudioDecoderADPCM_MS::SetParameter(const char* name, int value) {
  // Built on each call because the rows point at this object's own fields.
  const ParamRow rows[] = {{"SamplePerBlock", &samplesPerBlock_, Store::AsGiven},
                           {"BlockAlign", &blockAlign_, Store::AsGiven}};
  const ParamRow* row = findParam(rows, 2, NameMatch::CaseSensitive, name);
  if (row == nullptr) {
    return false;
  }
  storeParam(*row, value);
  return true;
}

bool CAudioDecoderADPCM_MS::GetParameters(AudioFormatInfo* info) {
  const ParamRow rows[] = {{"SamplePerBlock", &samplesPerBlock_, Store::AsGiven},
                           {"BlockAlign", &blockAlign_, Store::AsGiven}};
  return fillParams(rows, 2, info);
}

bool CAudioDecoderADPCM_MS::Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  if (outLen == nullptr || (channels_ != 1 && channels_ != 2) || blockAlign_ <= 0) {
    return false;
  }
  // A trailing part of a block is dropped: 600 bytes with a BlockAlign of 256 give 2 blocks and
  // leave 88 unread.
  const int blocks = inLen > 0 && in != nullptr ? inLen / blockAlign_ : 0;
  if (blocks == 0) {
    *outLen = 0;
    return true;
  }
  const size_t perBlock = ms_adpcm::blockOutputBytes(channels_, static_cast<size_t>(blockAlign_));
  if (perBlock == 0) {
    // Blocks shorter than their header carry no samples at all.
    return false;
  }
  size_t written = 0;
  const size_t capacity = *outLen > 0 ? static_cast<size_t>(*outLen) : 0;
  for (int b = 0; b < blocks; ++b) {
    if (out == nullptr || written + perBlock > capacity) {
      *outLen = static_cast<int>(written);
      return false;
    }
    written += ms_adpcm::DecodeBlock(channels_, in + static_cast<size_t>(b) * blockAlign_,
                                     static_cast<size_t>(blockAlign_), reinterpret_cast<int16_t*>(out + written));
  }
  *outLen = static_cast<int>(written);
  return true;
}
