/*
 * Passes PCM through unchanged; input beyond the room given in *outLen is cut off and the call
 * still succeeds.
 */
#include "engine/media/audio/AudioEncoders.h"

#include <cstring>

bool CAudioEncoderPCM::Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  if (in == nullptr || inLen <= 0 || out == nullptr || outLen == nullptr || *outLen <= 0) {
    return false;
  }
  const int n = inLen < *outLen ? inLen : *outLen;
  std::memcpy(out, in, static_cast<size_t>(n));
  *outLen = n;
  return true;
}
