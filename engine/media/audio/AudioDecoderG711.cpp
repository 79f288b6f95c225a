/*
 * Expands G.711 bytes to 16-bit samples by table lookup, with an optional gain. SetParameter
 * stores the law and the gain without checking them; Decode reads both on each call, so a change
 * takes effect with the next packet, and an unknown law makes Decode fail.
 */
#include "engine/media/audio/AudioDecoderG711.h"

#include "engine/media/audio/AudioParamTable.h"

using namespace audio_detail;

bool CAudioDecoderG711::SetParameter(const char* name, int value) {
  // The rows hold addresses of this object's fields, so they are built per call; the count passed
  // below must match them.
  const ParamRow rows[] = {{"Type", &type_, Store::AsGiven}, {"OutputScale", &outputScale_, Store::AsGiven}};
  const ParamRow* row = findParam(rows, 2, NameMatch::CaseSensitive, name);
  if (row == nullptr) {
    return false;
  }
  storeParam(*row, value);
  return true;
}

bool CAudioDecoderG711::GetParameters(AudioFormatInfo* info) {
  const ParamRow rows[] = {{"Type", &type_, Store::AsGiven}, {"OutputScale", &outputScale_, Store::AsGiven}};
  return fillParams(rows, 2, info);
}

bool CAudioDecoderG711::Decode(const uint8_t* in, int inLen, uint8_t* out, int* outLen) {
  if (outLen == nullptr || (type_ != TYPE_ALAW && type_ != TYPE_MULAW)) {
    return false;
  }
  if (inLen <= 0) {
    *outLen = 0;
    return true;
  }
  // Each input byte becomes two output bytes, and the widened product cannot overflow for a large
  // inLen.
  if (in == nullptr || out == nullptr || static_cast<long long>(inLen) * 2 > *outLen) {
    return false;
  }
  int16_t* samples = reinterpret_cast<int16_t*>(out);
  const int16_t* table = type_ == TYPE_ALAW ? g711_.alawTable() : g711_.mulawTable();
  for (int i = 0; i < inLen; ++i) {
    samples[i] = table[in[i]];
  }
  if (outputScale_ != 1) {
    // Saturate rather than wrap: a wrapped product turns loud passages into clicks.
    for (int i = 0; i < inLen; ++i) {
      // With a scale of 2, a sample of 20000 becomes 40000 and is stored as 32767.
      const long long v = static_cast<long long>(samples[i]) * outputScale_;
      samples[i] = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    }
  }
  *outLen = inLen * 2;
  return true;
}
