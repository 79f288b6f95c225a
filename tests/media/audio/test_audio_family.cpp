// The codec-id table, the decoder and encoder factories, parameters, and the
// talk types with the packet sizes recorders expect.
#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/AudioDecoderIMA_ADPCM.h"
#include "engine/media/audio/AudioEncoderBase.h"
#include "engine/media/audio/AudioEncoders.h"
#include "tests/media/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using audio_test::DecoderPtr;

// A parameter name and the value expected for it. The name is a std::string, so comparing it with
// a reported name compares text, not addresses.
struct Param {
  std::string name;
  int value;
};

// What one codec id must produce. With kind 0 the factory must return null and the other
// expectations are not read. The order of params matters, because the test matches them to the
// reported ones by index.
struct IdRow {
  int id;
  uint32_t kind;  // 0: no decoder
  int rate;
  int channels;
  int bits;
  std::vector<Param> params;  // as GetParameters reports them after construction
};

}  // namespace

// Builds a decoder for each id and asks the decoder itself for its format, so a row checks both
// the choice of class and the settings applied to it. The trace names the id, since a failing line
// number alone would not tell which row broke.
TEST(AudioCodecTable, RowsBuildTheirDecoders) {
  const IdRow rows[] = {
      {5, AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 1}, {"OutputScale", 1}}},
      {6, AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 0}, {"OutputScale", 1}}},
      {7, AUDIO_KIND_G711, 8000, 2, 16, {{"Type", 1}, {"OutputScale", 1}}},
      {8, AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 0}, {"OutputScale", 8}}},
      {9, AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 1}, {"OutputScale", 8}}},
      {10, AUDIO_KIND_G721_NIBBLE, 8000, 1, 16, {}},
      {11, AUDIO_KIND_G7221, 16000, 1, 16, {{"bitrate", 24000}, {"bandwidth", 7000}}},
      {12, AUDIO_KIND_G7221, 16000, 1, 16, {{"bitrate", 32000}, {"bandwidth", 7000}}},
      {13, AUDIO_KIND_PCM, 8000, 1, 16, {{"swapbyte", 0}}},
      {16, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 16}, {"BigEndian", 1}, {"SetWavOutShift", 0}}},
      {17, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 16}, {"BigEndian", 0}, {"SetWavOutShift", 0}}},
      {18, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 24}, {"BigEndian", 0}, {"SetWavOutShift", 0}}},
      {23, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 24}, {"BigEndian", 1}, {"SetWavOutShift", 3}}},
      {28, AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 40}, {"BigEndian", 1}, {"SetWavOutShift", 2}}},
      {31, AUDIO_KIND_IMA_ADPCM, 8000, 2, 16, {}},
      {32, AUDIO_KIND_IMA_ADPCM, 16000, 2, 16, {}},
      {35, AUDIO_KIND_PCM, 8000, 1, 8, {{"swapbyte", 0}}},
      {37, AUDIO_KIND_PCM, 11950, 1, 16, {{"swapbyte", 0}}},
      {44, AUDIO_KIND_PCM, 48000, 1, 16, {{"swapbyte", 1}}},
      {47, AUDIO_KIND_IMA_ADPCM, 8000, 1, 16, {}},
      {50, AUDIO_KIND_AMR, 8000, 1, 16, {{"HasFrameHeader", 0}, {"bitrate", 4750}}},
      {56, AUDIO_KIND_AMR, 8000, 1, 16, {{"HasFrameHeader", 0}, {"bitrate", 10200}}},
      {58, AUDIO_KIND_AAC, 16000, 1, 16, {}},
      {59, AUDIO_KIND_AAC, 44100, 2, 16, {}},
      {63, AUDIO_KIND_AAC, 3000, 1, 16, {}},
      {79, AUDIO_KIND_AAC, 96000, 1, 16, {}},
      {80, AUDIO_KIND_GSM0610, 8000, 1, 16, {}},
      {84, AUDIO_KIND_G711, 8000, 2, 16, {{"Type", 1}, {"OutputScale", 1}}},
      // Ids whose format code has no decoder class, or no format code at all.
      {4, 0, 0, 0, 0, {}},
      {14, 0, 0, 0, 0, {}},
      {15, 0, 0, 0, 0, {}},
      {21, 0, 0, 0, 0, {}},
      {29, 0, 0, 0, 0, {}},
      {30, 0, 0, 0, 0, {}},
      {34, 0, 0, 0, 0, {}},
      {46, 0, 0, 0, 0, {}},
      {49, 0, 0, 0, 0, {}},
      {81, 0, 0, 0, 0, {}},
      {82, 0, 0, 0, 0, {}},
      {83, 0, 0, 0, 0, {}},
      {85, 0, 0, 0, 0, {}},
      {-7, 0, 0, 0, 0, {}},
  };
  for (const IdRow& row : rows) {
    SCOPED_TRACE("codec id " + std::to_string(row.id));
    AudioFormatInfo info;
    // The smart pointer lives for one pass of the loop, so each decoder is released before the
    // next is built, also when an ASSERT leaves the test early.
    DecoderPtr d(CreateAudioDecoderForCodecId(row.id, &info));
    if (row.kind == 0) {
      EXPECT_FALSE(d);
      continue;
    }
    ASSERT_TRUE(d);
    EXPECT_EQ(static_cast<int32_t>(row.kind), d->kind());
    EXPECT_EQ(row.rate, d->sampleRate());
    EXPECT_EQ(row.channels, d->channels());
    EXPECT_EQ(row.bits, d->bitsPerSample());
    AudioFormatInfo reported;
    // An empty list means GetParameters must return false, not succeed with a count of zero; ids
    // 10 and 80 are such rows.
    if (row.params.empty()) {
      EXPECT_FALSE(d->GetParameters(&reported));
      continue;
    }
    ASSERT_TRUE(d->GetParameters(&reported));
    // The count is asserted before the loop: an extra reported parameter would otherwise go
    // unnoticed, and a missing one would be read as if it were there.
    ASSERT_EQ(static_cast<int>(row.params.size()), reported.paramCount);
    for (size_t i = 0; i < row.params.size(); ++i) {
      EXPECT_EQ(row.params[i].name, reported.params[i].name);
      EXPECT_EQ(row.params[i].value, reported.params[i].value);
    }
  }
}

// The kind and channel count expected after the lookup are the ones put in before it, while rate,
// bits and parameter count must come out as zero.
TEST(AudioCodecTable, FormatInfoOfUnknownCodeKeepsKindAndChannels) {
  AudioFormatInfo info;
  info.kind = 0;
  info.channels = 1;
  GetAudioFormatInfo(0x1F01, &info);
  EXPECT_EQ(0u, info.kind);
  EXPECT_EQ(1u, info.channels);
  EXPECT_EQ(0u, info.sampleRate);
  EXPECT_EQ(0u, info.bitsPerSample);
  EXPECT_EQ(0, info.paramCount);
  // A known code without a decoder class still carries its PCM format.
  GetAudioFormatInfo(0x3000, &info);
  // The same info is used again, so the kind must change from 0 to 2 here. Having a format does
  // not imply having a decoder: the factory returns null for that kind.
  EXPECT_EQ(2u, info.kind);
  EXPECT_EQ(22050u, info.sampleRate);
  EXPECT_EQ(nullptr, NewAudioDecoderByKind(info.kind));
}

TEST(AudioCodecTable, FactoryKindsAndParameterNames) {
  for (uint32_t kind : {0u, 2u, 4u, 6u, 8u, 16u, 99u}) {
    EXPECT_EQ(nullptr, NewAudioDecoderByKind(kind)) << kind;
  }
  DecoderPtr ima11(NewAudioDecoderByKind(11));
  DecoderPtr ima12(NewAudioDecoderByKind(12));
  // Both kinds build the same class and differ in whether blocks start with a header. The downcast
  // is unchecked, so it holds only while 11 and 12 both map to this class.
  EXPECT_TRUE(static_cast<CAudioDecoderIMA_ADPCM*>(ima11.get())->hasBlockHeader());
  EXPECT_FALSE(static_cast<CAudioDecoderIMA_ADPCM*>(ima12.get())->hasBlockHeader());

  // Case-sensitive names refuse other spellings; case-insensitive ones take them.
  DecoderPtr g711(NewAudioDecoderByKind(AUDIO_KIND_G711));
  // The table test expects this parameter as "Type", so the lower-case spelling must be refused,
  // and so must a null name.
  EXPECT_FALSE(g711->SetParameter("type", 0));
  EXPECT_FALSE(g711->SetParameter(nullptr, 0));
  DecoderPtr pcm(NewAudioDecoderByKind(AUDIO_KIND_PCM));
  EXPECT_TRUE(pcm->SetParameter("SwapByte", 7));
  AudioFormatInfo info;
  ASSERT_TRUE(pcm->GetParameters(&info));
  // The 7 set above reads back as 1, so callers must not expect the number they passed in.
  EXPECT_EQ(1, info.params[0].value);
  // Construction values before Open.
  DecoderPtr aac(NewAudioDecoderByKind(AUDIO_KIND_AAC));
  EXPECT_EQ(16000, aac->sampleRate());
  DecoderPtr nibble(NewAudioDecoderByKind(AUDIO_KIND_G721_NIBBLE));
  // A decoder made by kind alone reports 16000 Hz, whereas codec id 10 in the table test gives
  // 8000 Hz for the same kind. The rate for an id is therefore applied after construction.
  EXPECT_EQ(16000, nibble->sampleRate());
  // Called directly because a unique_ptr does not run its deleter on null, so the pointers above
  // would not exercise this case.
  ReleaseAudioDecoder(nullptr);
}

TEST(AudioTalk, TypesAndPacketSizes) {
  // One talk type with its codec text and the packet it makes. outBytes is checked even when ok is
  // false.
  struct Case {
    int type;
    const char* text;
    int inBytes;
    int outBytes;
    bool ok;
  };
  // Sizes follow from 16-bit input: 320 bytes are 160 samples, giving 160 bytes of G.711 at one
  // byte a sample, or 40, 60 and 80 bytes of G.726 at 2, 3 and 4 bits. For two-channel IMA, 640
  // bytes are 320 samples, 160 bytes at 4 bits, plus an 8-byte header.
  const Case cases[] = {
      {TALK_AUDIO_PCM, "TALK_AUDIO_PCM", 320, 320, true},
      {TALK_AUDIO_G711_ALAW, "TALK_AUDIO_G711_ALAW", 320, 160, true},
      {TALK_AUDIO_G711_MULAW, "TALK_AUDIO_G711_MULAW", 320, 160, true},
      {TALK_AUDIO_G726_16_B, "TALK_AUDIO_G726_16_B", 320, 40, true},
      {TALK_AUDIO_G726_32_B, "TALK_AUDIO_G726_32_B", 320, 80, true},
      {TALK_AUDIO_G726_24_L, "TALK_AUDIO_G726_24_L", 320, 60, true},
      {TALK_AUDIO_G726_32_L, "TALK_AUDIO_G726_32_L", 320, 80, true},
      {TALK_AUDIO_G7221_16K, "TALK_AUDIO_G7221_16K", 640, 40, true},
      {TALK_AUDIO_G7221_16K, "TALK_AUDIO_G7221_16K", 700, 40, false},
      {TALK_AUDIO_GSM_0610, "TALK_AUDIO_GSM_0610", 320, 33, true},
      {TALK_AUDIO_IMAADPCM_MS_2CH, "TALK_AUDIO_IMAADPCM_MS_2CH", 640, 8 + 20 * 8, true},
      {TALK_AUDIO_IMAADPCM_MS_1CH, "TALK_AUDIO_IMAADPCM_MS_1CH", 320, 83, true},
  };
  // Longer than the largest input used, 700 bytes, so no case reads past the end. The fill wraps
  // at 256 and is the same on each run.
  std::vector<uint8_t> pcm(1400);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<uint8_t>(i * 37);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.type, TalkAudioTypeFromCodecText(c.text));
    CAudioEncoderBase* enc = nullptr;
    ASSERT_TRUE(CreateAudioEncoder(&enc, c.type));
    ASSERT_NE(nullptr, enc);
    uint8_t out[16000];
    // The length goes in as the capacity of out and comes back as the bytes written, so it has to
    // be set afresh before each call.
    int len = sizeof out;
    EXPECT_EQ(c.ok, EncodeAudio(enc, pcm.data(), c.inBytes, out, &len));
    // Holds for the refused case too: 700 bytes are one 640-byte frame and 60 bytes over, and the
    // call returns false yet reports the 40 bytes of one frame.
    EXPECT_EQ(c.outBytes, len);
    ReleaseAudioEncoder(enc);
  }
  // The lookup is case-sensitive, and unknown or null text gives TALK_AUDIO_NONE.
  EXPECT_EQ(TALK_AUDIO_NONE, TalkAudioTypeFromCodecText("talk_audio_pcm"));
  EXPECT_EQ(TALK_AUDIO_NONE, TalkAudioTypeFromCodecText(nullptr));
  EXPECT_EQ(TALK_AUDIO_G729A, TalkAudioTypeFromCodecText("TALK_AUDIO_G729A"));
  // For a type without an encoder the call returns false and the pointer stays null, so there is
  // nothing to release.
  for (int type : {0, 9, 13, -1}) {
    CAudioEncoderBase* enc = nullptr;
    EXPECT_FALSE(CreateAudioEncoder(&enc, type)) << type;
    EXPECT_EQ(nullptr, enc);
  }
  uint8_t out[4];
  int len = sizeof out;
  EXPECT_FALSE(EncodeAudio(nullptr, pcm.data(), 2, out, &len));
  ReleaseAudioEncoder(nullptr);
}

TEST(AudioTalk, BitOrderOfFirstCode) {
  // A loud positive first sample gives a non-zero first code; where it sits shows the order.
  std::vector<int16_t> pcm(160, 0);
  pcm[0] = 20000;
  uint8_t out[16000];
  CAudioEncoderBase* enc = nullptr;
  ASSERT_TRUE(CreateAudioEncoder(&enc, TALK_AUDIO_G726_16_B));
  int len = sizeof out;
  ASSERT_TRUE(EncodeAudio(enc, reinterpret_cast<const uint8_t*>(pcm.data()), 320, out, &len));
  ASSERT_EQ(40, len);
  EXPECT_NE(0, out[0] >> 6);
  // At 2 bits a code, the first sits in the top two bits of the byte. The six bits below hold the
  // next three codes, which belong to silent samples and must be zero.
  EXPECT_EQ(0, out[0] & 0x3F);
  ReleaseAudioEncoder(enc);

  ASSERT_TRUE(CreateAudioEncoder(&enc, TALK_AUDIO_G726_32_L));
  // The previous call left 40 in len; without this reset the encoder would be offered too little
  // room for its 80 bytes.
  len = sizeof out;
  ASSERT_TRUE(EncodeAudio(enc, reinterpret_cast<const uint8_t*>(pcm.data()), 320, out, &len));
  ASSERT_EQ(80, len);
  // Here codes are 4 bits wide and the first one goes into the low half of the byte, the opposite
  // end from the type above.
  EXPECT_NE(0, out[0] & 0x0F);
  ReleaseAudioEncoder(enc);
}

// PCM that does not fit is cut to the capacity and still counts as success: 20000 bytes into 16000
// gives 16000. Only with no room at all does the call fail.
TEST(AudioTalk, PcmTruncatesToCapacity) {
  std::vector<uint8_t> pcm(20000, 3);
  std::vector<uint8_t> out(16000);
  CAudioEncoderBase* enc = nullptr;
  ASSERT_TRUE(CreateAudioEncoder(&enc, TALK_AUDIO_PCM));
  int len = 16000;
  EXPECT_TRUE(EncodeAudio(enc, pcm.data(), 20000, out.data(), &len));
  EXPECT_EQ(16000, len);
  len = 0;
  EXPECT_FALSE(EncodeAudio(enc, pcm.data(), 20000, out.data(), &len));
  ReleaseAudioEncoder(enc);
}
