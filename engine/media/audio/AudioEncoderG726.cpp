/*
 * Encodes 16-bit PCM to G.726 codes. SetParameter only stores the rate and byte order; Open checks
 * the rate and configures the coder, so a change needs another Open to reach it.
 */
#include "engine/media/audio/AudioEncoders.h"

#include "engine/media/audio/AudioParamTable.h"

using namespace audio_detail;

namespace {
bool knownRate(int rate) { return rate == 16 || rate == 24 || rate == 32 || rate == 40; }
const int kNoEncoderRate = 40;
}  // namespace

bool CAudioEncoderG726::SetParameter(const char* name, int value) {
  if (equalsName(name, "Bitrate", NameMatch::CaseSensitive)) {
    bitRate_ = value;
    return true;
  }
  if (equalsName(name, "BigEndian", NameMatch::CaseSensitive)) {
    bigEndian_ = value != 0 ? 1 : 0;
    return true;
  }
  return false;
}

bool CAudioEncoderG726::GetParameters(AudioFormatInfo* info) {
  const ParamRow rows[] = {{"Bitrate", &bitRate_, Store::AsGiven}, {"BigEndian", &bigEndian_, Store::AsBool}};
  return fillParams(rows, 2, info);
}

bool CAudioEncoderG726::Open() {
  opened_ = false;
  if (!knownRate(bitRate_)) {
    return false;
  }
  coder_.Configure(bitRate_, bigEndian_ != 0);
  opened_ = true;
  return true;
}

bool CAudioEncoderG726::Encode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  // The rate is checked again because SetParameter can store an unknown one after Open.
  if (outLen == nullptr || !opened_ || !knownRate(bitRate_)) {
    return false;
  }
  // Rate 40 can be opened but yields no output, and neither does input shorter than one sample;
  // both count as success with zero bytes.
  if (bitRate_ == kNoEncoderRate || inLen < 2) {
    *outLen = 0;
    return true;
  }
  if (in == nullptr || out == nullptr) {
    return false;
  }
  size_t len = *outLen > 0 ? static_cast<size_t>(*outLen) : 0;
  const bool ok = coder_.Encode(in, inLen, out, &len);
  *outLen = static_cast<int>(len);
  return ok;
}
