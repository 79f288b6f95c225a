/*
 * Passes PCM through unchanged, or with the two bytes of each 16-bit sample exchanged when
 * swapbyte is set. The bytes are copied first and swapped in the output buffer, so the input stays
 * untouched.
 */
#include "engine/media/audio/AudioDecoderPCM.h"

#include "engine/media/audio/AudioParamTable.h"

#include <cstring>

using namespace audio_detail;

bool CAudioDecoderPCM::SetParameter(const char* name, int value) {
  if (!equalsName(name, "swapbyte", NameMatch::CaseInsensitive)) {
    return false;
  }
  swapBytes_ = value != 0 ? 1 : 0;
  return true;
}

bool CAudioDecoderPCM::GetParameters(AudioFormatInfo* info) {
  const ParamRow rows[] = {{"swapbyte", &swapBytes_, Store::AsBool}};
  return fillParams(rows, 1, info);
}

bool CAudioDecoderPCM::Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  // Output is exactly as long as the input, so inLen is also the capacity needed; an empty packet
  // succeeds even with null buffers.
  if (outLen == nullptr || inLen < 0 || *outLen < inLen) {
    return false;
  }
  if (inLen > 0 && (in == nullptr || out == nullptr)) {
    return false;
  }
  if (inLen > 0) {
    std::memcpy(out, in, static_cast<size_t>(inLen));
  }
  if (swapBytes_) {
    // An odd last byte has no partner and stays as it is.
    for (int i = 0; i + 1 < inLen; i += 2) {
      const uint8_t t = out[i];
      out[i] = out[i + 1];
      out[i + 1] = t;
    }
  }
  *outLen = inLen;
  return true;
}
