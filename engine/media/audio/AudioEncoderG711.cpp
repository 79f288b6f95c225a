/*
 * Encodes 16-bit PCM to one G.711 byte per sample, with Type 0 choosing A-law and 1 mu-law.
 * SetParameter stores whatever value it gets, and Encode fails for the others.
 */
#include "engine/media/audio/AudioEncoders.h"

#include "engine/media/audio/AudioParamTable.h"
#include "engine/media/audio/G711.h"

using namespace audio_detail;

bool CAudioEncoderG711::SetParameter(const char* name, int value) {
  if (!equalsName(name, "Type", NameMatch::CaseSensitive)) {
    return false;
  }
  type_ = value;
  return true;
}

bool CAudioEncoderG711::GetParameters(AudioFormatInfo* info) {
  const ParamRow rows[] = {{"Type", &type_, Store::AsGiven}};
  return fillParams(rows, 1, info);
}

bool CAudioEncoderG711::Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  if (outLen == nullptr || (type_ != 0 && type_ != 1) || inLen < 0 ||
      (inLen > 0 && (in == nullptr || out == nullptr))) {
    return false;
  }
  // Rounded up, so an odd trailing byte counts as a sample in the capacity check: 321 bytes need
  // room for 161.
  const int n = (inLen + 1) / 2;
  if (n > *outLen) {
    return false;
  }
  size_t len = 0;
  if (type_ == 0) {
    CG711Encoder::EncodeALaw(in, static_cast<size_t>(inLen), out, &len);
  } else {
    CG711Encoder::EncodeMuLaw(in, static_cast<size_t>(inLen), out, &len);
  }
  *outLen = static_cast<int>(len);
  return true;
}
