// G.726 decoding at every rate and packing against ffmpeg's decoder, the talk
// encoder's output through ffmpeg, and the code packing rules.
#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/AudioEncoderBase.h"
#include "engine/media/audio/AudioDecoderG72x2_ICanTek.h"
#include "engine/media/audio/g726/G726.h"
#include "tests/media/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include <spandsp/telephony.h>
#include <spandsp/g726.h>

using namespace audio_test;

namespace {

struct RateCase {
  int codecId;
  int codeSize;
  bool bigEndian;
};

const RateCase kRateCases[] = {
    {16, 2, true}, {17, 2, false}, {19, 3, true}, {18, 3, false},
    {20, 4, true}, {24, 4, false}, {27, 5, true}, {26, 5, false},
};

std::string ffmpegFormat(bool bigEndian) { return bigEndian ? "g726" : "g726le"; }

// Codes made by ffmpeg's encoder from the speech signal, and ffmpeg's decode of them.
void makeCoded(const RateCase& c, int level, std::string* coded, std::string* reference) {
  const std::string fmt = ffmpegFormat(c.bigEndian);
  const std::string stem = fmt + "_" + std::to_string(c.codeSize) + "_" + std::to_string(-level);
  *coded = TestMedia::makeWithFfmpeg(stem + ".raw", "-i " + speechWav(8000, level) + " -c:a " + fmt + " -code_size " +
                                                        std::to_string(c.codeSize) + " -f " + fmt + " {out}");
  *reference = TestMedia::makeWithFfmpeg(stem + ".ref.s16", "-f " + fmt + " -code_size " + std::to_string(c.codeSize) +
                                                                " -sample_rate 8000 -i " + *coded + " -f s16le {out}");
}

}  // namespace

namespace {
std::vector<int16_t> spandspDecode(int codeSize, bool bigEndian, const std::vector<uint8_t>& data) {
  g726_state_t* s =
      g726_init(nullptr, codeSize * 8000, G726_ENCODING_LINEAR, bigEndian ? G726_PACKING_LEFT : G726_PACKING_RIGHT);
  std::vector<int16_t> out(data.size() * 8 + 8);
  const int n = g726_decode(s, out.data(), data.data(), static_cast<int>(data.size()));
  g726_free(s);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<uint8_t> spandspEncode(int codeSize, bool bigEndian, const std::vector<int16_t>& pcm) {
  g726_state_t* s =
      g726_init(nullptr, codeSize * 8000, G726_ENCODING_LINEAR, bigEndian ? G726_PACKING_LEFT : G726_PACKING_RIGHT);
  std::vector<uint8_t> out(pcm.size());
  const int n = g726_encode(s, out.data(), pcm.data(), static_cast<int>(pcm.size()));
  g726_free(s);
  out.resize(static_cast<size_t>(n));
  return out;
}
}  // namespace

// spandsp follows the Recommendation's arithmetic (as our coder does), so every
// sample must agree. At -1 dBFS the signal estimate now and then leaves the
// 16-bit range: spandsp's words wrap there while our coder keeps 32-bit words,
// so after such a sample the two may part for a while; that stays rare.
TEST(AudioG726, DecodesEveryRateAndPackingBitExactToReference) {
  for (int level : {-3, -1}) {
    for (const RateCase& c : kRateCases) {
      SCOPED_TRACE("codec id " + std::to_string(c.codecId) + " level " + std::to_string(level));
      std::string coded, reference;
      makeCoded(c, level, &coded, &reference);
      ASSERT_FALSE(coded.empty());
      const std::vector<uint8_t> data = TestMedia::readFile(coded);
      DecoderPtr d = decoderFor(c.codecId);
      ASSERT_TRUE(d);
      // 15-byte parts: whole units at every rate, so parts join seamlessly.
      const std::vector<int16_t> ours = decodeChunks(d.get(), data, 15);
      const std::vector<int16_t> ref = spandspDecode(c.codeSize, c.bigEndian, data);
      ASSERT_EQ(24000u, ref.size());
      ASSERT_EQ(ref.size(), ours.size());
      if (level == -3) {
        EXPECT_EQ(-1, firstMismatch(ref, ours));
      } else {
        size_t differ = 0;
        for (size_t i = 0; i < ref.size(); ++i) {
          differ += ref[i] != ours[i];
        }
        EXPECT_LT(differ, ref.size() / 50);
      }
    }
  }
}

// ffmpeg mixes the two scale factors keeping the locked factor's six fraction
// bits, where the Recommendation truncates them first; its samples therefore
// differ in the last bits now and then, never by much. (At 40 kbit/s ffmpeg also
// leaks the zero coefficients by 2^-8 instead of 2^-9, so its 40 kbit/s streams
// are not the Recommendation's and are left out here.)
TEST(AudioG726, DecodesCloseToFfmpeg) {
  for (const RateCase& c : kRateCases) {
    if (c.codeSize == 5) {
      continue;
    }
    SCOPED_TRACE("codec id " + std::to_string(c.codecId));
    std::string coded, reference;
    makeCoded(c, -3, &coded, &reference);
    ASSERT_FALSE(reference.empty());
    DecoderPtr d = decoderFor(c.codecId);
    const std::vector<int16_t> ours = decodeChunks(d.get(), TestMedia::readFile(coded), 15);
    const std::vector<int16_t> ref = readS16(reference);
    ASSERT_EQ(ref.size(), ours.size());
    size_t same = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      same += ref[i] == ours[i];
    }
    const double snr = snrDb(ref, ours);
    std::printf("G.726 %d kbit/s %s: %.1f%% of samples identical to ffmpeg, SNR %.1f dB against it\n", 8 * c.codeSize,
                c.bigEndian ? "MSB-first" : "LSB-first", 100.0 * same / ref.size(), snr);
    EXPECT_GT(snr, 20.0);
  }
}

// A 40 kbit/s stream from an encoder that follows the Recommendation decodes
// cleanly and exactly as the reference decodes it.
TEST(AudioG726, DecodesStandard40kStream) {
  const std::vector<int16_t> input = toSamples(readWav(speechWav(8000)).data);
  ASSERT_GT(input.size(), 8000u);
  for (bool bigEndian : {true, false}) {
    const std::vector<uint8_t> coded = spandspEncode(5, bigEndian, input);
    DecoderPtr d = decoderFor(bigEndian ? 27 : 26);
    const std::vector<int16_t> ours = decodeChunks(d.get(), coded, 15);
    EXPECT_EQ(-1, firstMismatch(spandspDecode(5, bigEndian, coded), ours));
    const double snr = snrDb(input, ours);
    std::printf("G.726 40 kbit/s %s stream: SNR %.1f dB against the input\n", bigEndian ? "MSB-first" : "LSB-first",
                snr);
    EXPECT_GT(snr, 25.0);
  }
}

TEST(AudioG726, TalkEncoderMatchesReferenceAndDecodesWithFfmpeg) {
  struct Case {
    int talkType;
    int codeSize;
    bool bigEndian;
    double minSnr;
  };
  const Case cases[] = {
      {TALK_AUDIO_G726_16_B, 2, true, 3.0},
      {TALK_AUDIO_G726_24_L, 3, false, 9.0},
      {TALK_AUDIO_G726_32_B, 4, true, 14.0},
      {TALK_AUDIO_G726_32_L, 4, false, 14.0},
  };
  const Wav src = readWav(speechWav(8000));
  const std::vector<int16_t> input = toSamples(src.data);
  ASSERT_GT(input.size(), 8000u);
  for (const Case& c : cases) {
    SCOPED_TRACE("talk type " + std::to_string(c.talkType));
    CAudioEncoderBase* enc = nullptr;
    ASSERT_TRUE(CreateAudioEncoder(&enc, c.talkType));
    std::vector<uint8_t> coded;
    uint8_t out[16000];
    // 10 ms packets of 80 samples, as the capture hands them over.
    for (size_t at = 0; at + 80 <= input.size(); at += 80) {
      int len = sizeof out;
      ASSERT_TRUE(EncodeAudio(enc, reinterpret_cast<const uint8_t*>(&input[at]), 160, out, &len));
      ASSERT_EQ(80 * c.codeSize / 8, len);
      coded.insert(coded.end(), out, out + len);
    }
    ReleaseAudioEncoder(enc);
    const std::vector<int16_t> whole(input.begin(), input.begin() + static_cast<long>(coded.size() * 8 / c.codeSize));
    EXPECT_EQ(spandspEncode(c.codeSize, c.bigEndian, whole), coded);
    const std::string fmt = ffmpegFormat(c.bigEndian);
    const std::string stem =
        TestMedia::mediaDir() + "/ours_" + fmt + std::to_string(c.codeSize) + "_" + std::to_string(::getpid());
    {
      FILE* f = std::fopen((stem + ".raw").c_str(), "wb");
      ASSERT_NE(nullptr, f);
      std::fwrite(coded.data(), 1, coded.size(), f);
      std::fclose(f);
    }
    ASSERT_EQ(0, TestMedia::run(std::string(SENTROVA_FFMPEG_TOOL) + " -nostdin -y -loglevel error -f " + fmt +
                                " -code_size " + std::to_string(c.codeSize) + " -sample_rate 8000 -i " + stem +
                                ".raw -f s16le " + stem + ".s16"));
    const std::vector<int16_t> ffdecoded = readS16(stem + ".s16");
    std::remove((stem + ".raw").c_str());
    std::remove((stem + ".s16").c_str());
    const double snr = snrDb(input, ffdecoded);
    EXPECT_GT(snr, c.minSnr);
    std::printf("G.726 %d kbit/s %s round trip through ffmpeg: SNR %.1f dB\n", 8 * c.codeSize,
                c.bigEndian ? "MSB-first" : "LSB-first", snr);
  }
}

TEST(AudioG726, CodePackingOrder) {
  // 0x1B with the first code in the high bits holds 0, 1, 2, 3; in the low bits 3, 2, 1, 0.
  struct Case {
    int bitRate;
    bool bigEndian;
    std::vector<uint8_t> bytes;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {16, true, {0x1B}, {0, 1, 2, 3}},
      {16, false, {0x1B}, {3, 2, 1, 0}},
      {24, true, {0x05, 0x39, 0x77}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {24, false, {0x88, 0xC6, 0xFA}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {32, true, {0x4A}, {4, 10}},
      {32, false, {0x4A}, {10, 4}},
  };
  for (const Case& c : cases) {
    CG726Decoder dec;
    dec.Configure(c.bitRate, c.bigEndian);
    int16_t out[16];
    size_t len = sizeof out;
    ASSERT_TRUE(dec.Decode(c.bytes.data(), static_cast<int>(c.bytes.size()), out, &len));
    ASSERT_EQ(c.codes.size() * 2, len);
    G72xState s;
    G72xInitState(&s);
    for (size_t i = 0; i < c.codes.size(); ++i) {
      const int expected = c.bitRate == 16   ? G726Decode16(c.codes[i], &s)
                           : c.bitRate == 24 ? G726Decode24(c.codes[i], &s)
                                             : G726Decode32(c.codes[i], &s);
      EXPECT_EQ(static_cast<int16_t>(expected), out[i]) << "rate " << c.bitRate << " code " << i;
    }
  }
}

TEST(AudioG726, UnitsLengthsAndShift) {
  CG726Decoder dec;
  int16_t out[64];
  const uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
  dec.Configure(40, true);
  size_t len = sizeof out;
  ASSERT_TRUE(dec.Decode(seven, 7, out, &len));
  EXPECT_EQ(32u, len);  // two units of 8 codes

  len = sizeof out;
  dec.Configure(32, true);
  EXPECT_TRUE(dec.Decode(seven, 0, out, &len));
  EXPECT_EQ(0u, len);

  // Code 0 from the reset state reconstructs nothing, again and again.
  const uint8_t zeros[16] = {};
  len = sizeof out;
  ASSERT_TRUE(dec.Decode(zeros, 16, out, &len));
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(0, out[i]);
  }

  // A room too small for the decoded unit writes nothing.
  len = 6;
  EXPECT_FALSE(dec.Decode(zeros, 2, out, &len));

  // The output shift divides every sample (arithmetic shift).
  const uint8_t loud[8] = {0x77, 0x77, 0x77, 0x77, 0x11, 0x99, 0xFF, 0x70};
  int16_t plain[16], shifted[16];
  dec.Configure(32, true);
  len = sizeof plain;
  ASSERT_TRUE(dec.Decode(loud, 8, plain, &len));
  dec.Configure(32, true);
  dec.SetOutputShift(2);
  len = sizeof shifted;
  ASSERT_TRUE(dec.Decode(loud, 8, shifted, &len));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(static_cast<int16_t>(plain[i] >> 2), shifted[i]);
  }
}

TEST(AudioG726, EncoderPacketSizesAndRefusals) {
  struct Case {
    int bitRate;
    int inBytes;
    int outBytes;
  };
  const Case cases[] = {{16, 32, 4}, {24, 32, 6}, {32, 32, 8}, {16, 1, 0}, {40, 32, 0}, {24, 20, 6}};
  std::vector<uint8_t> pcm(64, 0x10);
  for (const Case& c : cases) {
    CAudioEncoderBase* enc = NewAudioEncoderByKind(AUDIO_KIND_G726);
    ASSERT_TRUE(enc->SetParameter("Bitrate", c.bitRate));
    ASSERT_TRUE(enc->Open());
    uint8_t out[64];
    int len = sizeof out;
    EXPECT_TRUE(enc->Encode(pcm.data(), c.inBytes, out, &len));
    EXPECT_EQ(c.outBytes, len) << c.bitRate << " kbit/s, " << c.inBytes << " bytes";
    ReleaseAudioEncoder(enc);
  }
  CAudioEncoderBase* enc = NewAudioEncoderByKind(AUDIO_KIND_G726);
  enc->SetParameter("Bitrate", 20);
  EXPECT_FALSE(enc->Open());
  uint8_t out[16];
  int len = sizeof out;
  EXPECT_FALSE(enc->Encode(pcm.data(), 32, out, &len));
  ReleaseAudioEncoder(enc);
}

TEST(AudioG726, DecoderWithUnknownRateFails) {
  DecoderPtr d = decoderFor(20);
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->SetParameter("Bitrate", 20));
  uint8_t in[4] = {1, 2, 3, 4};
  uint8_t out[64];
  int len = sizeof out;
  EXPECT_FALSE(d->Decode(in, 4, out, &len));
  EXPECT_EQ(0, len);
}

TEST(AudioG721NibbleStream, DecodesGroupsOfFourBytesHighNibbleFirst) {
  DecoderPtr d = decoderFor(10);
  ASSERT_TRUE(d);
  uint8_t in[10] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22};
  uint8_t out[64];
  int len = sizeof out;
  EXPECT_FALSE(d->Decode(in, 3, out, &len));
  EXPECT_EQ(0, len);

  len = sizeof out;
  ASSERT_TRUE(d->Decode(in, 10, out, &len));
  EXPECT_EQ(32, len);

  // Same codes through the 16-bit-word decoder directly.
  G721ShortState s;
  G721ShortInitState(&s);
  for (int i = 0; i < 16; ++i) {
    const int code = (i % 2 == 0) ? in[i / 2] >> 4 : in[i / 2] & 15;
    const int16_t expected = static_cast<int16_t>(G721ShortDecode32(code, &s));
    EXPECT_EQ(expected, static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8))) << i;
  }
}

TEST(AudioG721NibbleStream, MatchesMainDecoderOnOrdinarySpeech) {
  // On signals inside the 16-bit range the two variants agree sample for sample.
  std::string coded, reference;
  DecoderPtr main = decoderFor(20);
  makeCoded({20, 4, true}, -3, &coded, &reference);
  const std::vector<uint8_t> data = TestMedia::readFile(coded);
  ASSERT_GT(data.size(), 1000u);
  DecoderPtr nibble = decoderFor(10);
  const std::vector<int16_t> ours = decodeChunks(nibble.get(), data, 40);
  EXPECT_EQ(-1, firstMismatch(decodeChunks(main.get(), data, 40), ours));
}
