/*
 * Adapts a G.726 coder to the decoder interface. The three settings are kept here as plain
 * integers and pushed into the coder both by Open and by SetParameter, so they can be set before
 * or after opening. Decode translates between the int length of the interface and the size_t
 * length of the coder.
 */
#include "engine/media/audio/AudioDecoderG726.h"

#include "engine/media/audio/AudioParamTable.h"

using namespace audio_detail;

bool CAudioDecoderG726::Open(int channels, int bitsPerSample, int sampleRate) {
  CAudioDecoderBase::Open(channels, bitsPerSample, sampleRate);
  coder_.Configure(bitRate_, bigEndian_ != 0);
  coder_.SetOutputShift(outShift_);
  return true;
}

bool CAudioDecoderG726::SetParameter(const char* name, int value) {
  if (equalsName(name, "Bitrate", NameMatch::CaseSensitive)) {
    bitRate_ = value;
  } else if (equalsName(name, "BigEndian", NameMatch::CaseSensitive)) {
    bigEndian_ = value != 0 ? 1 : 0;
  } else if (equalsName(name, "SetWavOutShift", NameMatch::CaseSensitive)) {
    // The shift goes straight to the coder and returns early, so it does not trigger the Configure
    // call below.
    outShift_ = value;
    coder_.SetOutputShift(value);
    return true;
  } else {
    return false;
  }
  coder_.Configure(bitRate_, bigEndian_ != 0);
  return true;
}

bool CAudioDecoderG726::GetParameters(AudioFormatInfo* info) {
  const ParamRow rows[] = {{"Bitrate", &bitRate_, Store::AsGiven},
                           {"BigEndian", &bigEndian_, Store::AsBool},
                           {"SetWavOutShift", &outShift_, Store::AsGiven}};
  return fillParams(rows, 3, info);
}

bool CAudioDecoderG726::Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  if (outLen == nullptr) {
    return false;
  }
  if (inLen > 0 && (in == nullptr || out == nullptr)) {
    return false;
  }
  // A negative capacity counts as zero; cast directly to size_t it would look enormous.
  size_t len = *outLen > 0 ? static_cast<size_t>(*outLen) : 0;
  const bool ok = coder_.Decode(in, inLen, reinterpret_cast<int16_t*>(out), &len);
  *outLen = static_cast<int>(len);
  return ok;
}
