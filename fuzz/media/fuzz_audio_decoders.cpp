// Feeds every audio decoder (and the talk encoders) with arbitrary parts: the
// first bytes pick the codec id, parameters, part sizes and output room; the
// output buffers are exactly as large as announced, so any write beyond the
// room is caught.
#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/AudioEncoderBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Every read is bounds-checked: once the input is used up, byte() gives 0 and at stays put, so
// choices made from a short input fall back to zeros instead of failing.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  size_t left() const { return size - at; }
};

const char* const kParamNames[] = {"Type",           "OutputScale", "Bitrate",        "BigEndian",
                                   "SetWavOutShift", "BlockAlign",  "SamplePerBlock", "HasFrameHeader",
                                   "bitrate",        "bandwidth",   "swapbyte",       "channel"};
// Names and values are drawn separately, so a decoder also gets values that make no sense for the
// parameter, such as -1 or 65535 for BlockAlign.
const int kParamValues[] = {0,     1,     2,     8,     16,    24,   32, 40,  20, 7000,
                            14000, 16000, 24000, 32000, 12200, 4750, -1, 256, 31, 65535};

void setParams(Reader& r, CAudioDecoderBase* d) {
  const int count = r.byte() % 3;
  for (int i = 0; i < count; ++i) {
    const char* name = kParamNames[r.byte() % (sizeof kParamNames / sizeof kParamNames[0])];
    const int value = kParamValues[r.byte() % (sizeof kParamValues / sizeof kParamValues[0])];
    d->SetParameter(name, value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  const int mode = r.byte();
  // Modes 0 to 223 pick a decoder by codec id, 240 to 255 open one by hand, and 224 to 239 fall
  // through to the encoders below.
  if (mode < 224 || mode >= 240) {
    CAudioDecoderBase* d = nullptr;
    AudioFormatInfo info;
    if (mode < 224) {
      const int32_t codecId = 4 + mode % 82;  // 4 to 85: both ends have no decoder
      d = CreateAudioDecoderForCodecId(codecId, &info);
    } else {
      // Kinds no codec id reaches (Microsoft ADPCM, headerless IMA ADPCM), opened by hand.
      d = NewAudioDecoderByKind(mode % 2 == 0 ? AUDIO_KIND_ADPCM_MS : AUDIO_KIND_IMA_ADPCM_HEADERLESS);
      // BlockAlign, here 0 to 4095, is set before Open so that it is already in place when the
      // decoder opens.
      d->SetParameter("BlockAlign", r.word() % 4096);
      d->Open(1 + r.byte() % 2, 16, 8000);
    }
    if (d == nullptr) {
      return 0;
    }
    setParams(r, d);
    // Half of the inputs call Open after the parameters; for a decoder opened by hand this is a
    // second Open on the same object.
    if (r.byte() & 1) {
      d->Open(1 + r.byte() % 3, 16, 16000);
    }
    // One decoder takes all parts, so state left by one part meets the next. Each round reads at
    // least one byte for the sizes, which guarantees an end.
    while (r.left() > 0) {
      const size_t part = r.word() % 2048;
      const size_t room = r.word() % 8192;
      // A part is cut to what remains: with 5 bytes left and a part of 300, n is 5. It can also be
      // 0, and then the decoder gets a null input with length 0.
      const size_t n = part < r.left() ? part : r.left();
      std::vector<uint8_t> in(r.data + r.at, r.data + r.at + n);
      r.at += n;
      std::vector<uint8_t> out(room);
      int len = static_cast<int>(room);
      d->Decode(in.empty() ? nullptr : in.data(), static_cast<int>(n), out.empty() ? nullptr : out.data(), &len);
      // len goes in as the room and must come back between 0 and that room, even when decoding
      // fails.
      if (len < 0 || static_cast<size_t>(len) > room) {
        __builtin_trap();
      }
    }
    ReleaseAudioDecoder(d);
    return 0;
  }
  CAudioEncoderBase* enc = nullptr;
  // Modes 224 to 239 give 9 to 12, then 1 to 12, so every id in that range is reached. A refused
  // id leaves nothing to release.
  if (!CreateAudioEncoder(&enc, 1 + mode % 12)) {
    return 0;
  }
  while (r.left() > 0) {
    const size_t part = r.word() % 4096;
    const size_t room = r.word() % 4096;
    const size_t n = part < r.left() ? part : r.left();
    std::vector<uint8_t> in(r.data + r.at, r.data + r.at + n);
    r.at += n;
    std::vector<uint8_t> out(room);
    int len = static_cast<int>(room);
    EncodeAudio(enc, in.empty() ? nullptr : in.data(), static_cast<int>(n), out.empty() ? nullptr : out.data(), &len);
    if (len < 0 || static_cast<size_t>(len) > room) {
      __builtin_trap();
    }
  }
  ReleaseAudioEncoder(enc);
  return 0;
}
