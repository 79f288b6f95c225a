// The wide-band transform coder: frame sizes and capacity rules of both
// wrappers, determinism, round trips of the speech-like signal, and bit-exact
// agreement with the reference vectors in data/g7221.
#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/AudioEncoderBase.h"
#include "engine/media/audio/g7221/G7221Core.h"
#include "tests/media/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>

using namespace audio_test;

namespace {

// Sets both parameters before opening. The wrapper is opened at 16000 Hz for the 14000 Hz band
// too; the bandwidth parameter, not the sample rate, selects the longer frame.
DecoderPtr g7221Decoder(int bitRate, int bandwidth) {
  DecoderPtr d(NewAudioDecoderByKind(AUDIO_KIND_G7221));
  EXPECT_TRUE(d->SetParameter("bitrate", bitRate));
  EXPECT_TRUE(d->SetParameter("bandwidth", bandwidth));
  EXPECT_TRUE(d->Open(1, 16, 16000));
  return d;
}

// Runs one encoder over the whole signal, because the transform overlaps neighbouring frames and a
// new encoder per frame would lose that state. Samples after the last whole frame are dropped.
std::vector<uint8_t> encodeAll(int bitRate, int bandwidth, const std::vector<int16_t>& pcm) {
  g7221::Encoder enc;
  EXPECT_TRUE(enc.open(bitRate, bandwidth));
  const int n = enc.frame().samplesPerFrame;
  const int words = enc.frame().wordsPerFrame;
  std::vector<uint8_t> out;
  uint16_t frame[g7221::kMaxWords];
  for (size_t at = 0; at + static_cast<size_t>(n) <= pcm.size(); at += static_cast<size_t>(n)) {
    enc.encodeFrame(&pcm[at], frame);
    // The words are stored in host byte order. decodeAll reads them back the same way, so the two
    // must change together.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(frame);
    out.insert(out.end(), b, b + 2 * words);
  }
  return out;
}

std::vector<int16_t> decodeAll(int bitRate, int bandwidth, const std::vector<uint8_t>& coded) {
  g7221::Decoder dec;
  EXPECT_TRUE(dec.open(bitRate, bandwidth));
  const size_t frameBytes = 2 * static_cast<size_t>(dec.frame().wordsPerFrame);
  std::vector<int16_t> out;
  uint16_t words[g7221::kMaxWords];
  int16_t pcm[g7221::kMaxSamples];
  for (size_t at = 0; at + frameBytes <= coded.size(); at += frameBytes) {
    // Copied rather than cast, since a byte position in the vector need not be aligned for 16-bit
    // words.
    std::memcpy(words, &coded[at], frameBytes);
    dec.decodeFrame(words, pcm);
    out.insert(out.end(), pcm, pcm + dec.frame().samplesPerFrame);
  }
  return out;
}

}  // namespace

TEST(AudioG7221, DecoderFrameAndCapacityRules) {
  DecoderPtr d = g7221Decoder(24000, 7000);
  // 24000 bit/s in 20 ms frames is 60 bytes per frame, and each decodes to 320 samples or 640
  // bytes. The fill does not matter, as only sizes are checked.
  std::vector<uint8_t> in(130, 0xFF);
  std::vector<uint8_t> out(2000);
  struct Case {
    int inBytes;
    int capacity;
    bool ok;
    int written;
  };
  // 120 bytes are two frames. With 130 the two frames are written, but the 10 bytes left over make
  // the call fail. Room for 1000 bytes takes one frame, so 640 are written before the refusal. 59
  // bytes hold no frame and fail, while empty input succeeds.
  const Case cases[] = {
      {120, 2000, true, 1280}, {130, 2000, false, 1280}, {120, 1000, false, 640},
      {59, 2000, false, 0},    {0, 2000, true, 0},
  };
  for (const Case& c : cases) {
    // The length is replaced by the bytes written on failure as well, so a caller can still use
    // the frames decoded before the refusal.
    int len = c.capacity;
    EXPECT_EQ(c.ok, d->Decode(in.data(), c.inBytes, out.data(), &len)) << c.inBytes << "/" << c.capacity;
    EXPECT_EQ(c.written, len) << c.inBytes << "/" << c.capacity;
  }
}

TEST(AudioG7221, ParametersAndOpening) {
  DecoderPtr d(NewAudioDecoderByKind(AUDIO_KIND_G7221));
  EXPECT_FALSE(d->SetParameter("bitrate", 48000));
  EXPECT_FALSE(d->SetParameter("bandwidth", 8000));
  EXPECT_FALSE(d->SetParameter("bitrate", 16000));  // the decoder does not take the talk rate
  // Parameter names are matched without regard to case.
  EXPECT_TRUE(d->SetParameter("BITRATE", 32000));
  AudioFormatInfo info;
  ASSERT_TRUE(d->GetParameters(&info));
  ASSERT_EQ(2, info.paramCount);
  EXPECT_STREQ("bitrate", info.params[0].name);
  EXPECT_EQ(32000, info.params[0].value);
  // The refused 8000 left the bandwidth as it was.
  EXPECT_EQ(7000, info.params[1].value);

  EXPECT_FALSE(d->Open(1, 16, 8000));
  uint8_t in[80] = {};
  uint8_t out[1280];
  int len = sizeof out;
  // 80 bytes are one whole frame at 32000 bit/s and there is room for its output, so the missing
  // open is the only cause. The length stays untouched here, unlike after a refusal for size.
  EXPECT_FALSE(d->Decode(in, 80, out, &len));
  EXPECT_EQ(static_cast<int>(sizeof out), len);

  CAudioEncoderBase* enc = NewAudioEncoderByKind(AUDIO_KIND_G7221);
  // With no bit rate set, the encoder does not open.
  EXPECT_FALSE(enc->Open());
  EXPECT_FALSE(enc->SetParameter("bitrate", 48000));
  ReleaseAudioEncoder(enc);
}

TEST(AudioG7221, TalkEncoderPacketSizes) {
  CAudioEncoderBase* enc = nullptr;
  ASSERT_TRUE(CreateAudioEncoder(&enc, TALK_AUDIO_G7221_16K));
  std::vector<uint8_t> pcm(1400, 0x20);
  uint8_t out[16000];
  int len = sizeof out;
  // One 640-byte frame is 20 ms, and at 16000 bit/s that is 320 bits or 40 bytes.
  EXPECT_TRUE(EncodeAudio(enc, pcm.data(), 640, out, &len));
  EXPECT_EQ(40, len);
  len = sizeof out;
  // One frame and 60 bytes left over: the whole frame is encoded, yet the call fails.
  EXPECT_FALSE(EncodeAudio(enc, pcm.data(), 700, out, &len));
  EXPECT_EQ(40, len);
  // Two frames need 80 bytes. The first fits and is kept, the second does not and fails the call.
  len = 60;
  EXPECT_FALSE(EncodeAudio(enc, pcm.data(), 1280, out, &len));
  EXPECT_EQ(40, len);
  ReleaseAudioEncoder(enc);
}

TEST(AudioG7221, RoundTripAndDeterminism) {
  const std::vector<int16_t> input = toSamples(readWav(speechWav(16000)).data);
  ASSERT_GT(input.size(), 16000u);
  struct Case {
    int bitRate;
    int bandwidth;
    double minSnr;
  };
  // The coder is not told a sample rate, so the 14000 Hz rows reuse the same 16000 Hz signal, cut
  // into frames of 640 samples.
  const Case cases[] = {
      {16000, 7000, 18.0}, {24000, 7000, 18.0}, {32000, 7000, 18.0}, {24000, 14000, 18.0}, {32000, 14000, 18.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bitRate) + "/" + std::to_string(c.bandwidth));
    const std::vector<uint8_t> coded = encodeAll(c.bitRate, c.bandwidth, input);
    const int n = c.bandwidth == 7000 ? 320 : 640;
    // 50 frames a second and 8 bits a byte give bitRate / 400 bytes per frame, 60 at 24000. The
    // division by n comes first so that only whole frames count.
    EXPECT_EQ(input.size() / n * (c.bitRate / 400), coded.size());
    // Each call uses a fresh coder, so a difference would mean a result that depends on more than
    // the input.
    EXPECT_EQ(coded, encodeAll(c.bitRate, c.bandwidth, input));
    const std::vector<int16_t> decoded = decodeAll(c.bitRate, c.bandwidth, coded);
    EXPECT_EQ(decoded, decodeAll(c.bitRate, c.bandwidth, coded));
    // The transform delays the signal by one frame.
    const double snr = snrDb(input, decoded, n, static_cast<size_t>(n));
    std::printf("G.722.1 coder %d bit/s, %d Hz band: round-trip SNR %.1f dB\n", c.bitRate, c.bandwidth, snr);
    EXPECT_GT(snr, c.minSnr);
  }
}

TEST(AudioG7221, CorruptFramesAreConcealed) {
  const std::vector<int16_t> input = toSamples(readWav(speechWav(16000)).data);
  std::vector<uint8_t> coded = encodeAll(24000, 7000, input);
  // A fixed seed makes the damage the same on each run.
  std::mt19937 rng(7);
  // Scramble every fifth frame: the decoder repeats or mutes, never runs away.
  for (size_t f = 0; f * 60 < coded.size(); f += 5) {
    for (size_t i = 0; i < 60 && f * 60 + i < coded.size(); ++i) {
      coded[f * 60 + i] = static_cast<uint8_t>(rng());
    }
  }
  DecoderPtr d = g7221Decoder(24000, 7000);
  // Each 60-byte frame becomes 640 bytes, a factor of about 10.7, so 11 times the input is enough
  // room.
  std::vector<uint8_t> out(coded.size() * 11);
  int len = static_cast<int>(out.size());
  EXPECT_TRUE(d->Decode(coded.data(), static_cast<int>(coded.size()), out.data(), &len));
  // A damaged frame still yields a full frame of output, which keeps the timing of the stream.
  EXPECT_EQ(static_cast<int>(coded.size() / 60 * 640), len);
}

// ---------------------------------------------------------------------------
// Against the reference vectors of the fixed-point reference coder (see
// data/g7221/NOTE.md): bitstreams in wire order, full 16-bit decodes.

namespace {

std::string vectorPath(const std::string& relative) { return std::string(SENTROVA_G7221_VECTORS) + "/" + relative; }

struct VectorCase {
  const char* input;
  int bitRate;
  int bandwidth;
};

// Every rate of both bandwidths, each with speech, silence and a full-scale square
// wave (a sweep too at 7 kHz).
std::vector<VectorCase> vectorCases() {
  std::vector<VectorCase> cases;
  // The 16k inputs go with the 7000 Hz band and the 32k ones with 14000 Hz: 4 * 3 + 3 * 3 = 21
  // cases.
  for (const char* in : {"speech_16k", "sweep_16k", "silence_16k", "square_fullscale_16k"}) {
    for (int rate : {16000, 24000, 32000}) {
      cases.push_back({in, rate, 7000});
    }
  }
  for (const char* in : {"speech_sweep_32k", "silence_32k", "square_fullscale_32k"}) {
    for (int rate : {24000, 32000, 48000}) {
      cases.push_back({in, rate, 14000});
    }
  }
  return cases;
}

// Builds the stem of the vector file names, such as speech_16k_24000. The bandwidth can be left
// out because each input name is used with one bandwidth.
std::string caseName(const VectorCase& c) { return std::string(c.input) + "_" + std::to_string(c.bitRate); }

// Wire order: the first bit of a frame is the most significant bit of its first byte.
std::vector<uint16_t> wireWords(const std::vector<uint8_t>& bytes) {
  // The bytes are joined by shifting, so 0x12 0x34 becomes 0x1234 whatever the host's byte order.
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  }
  return words;
}

}  // namespace

TEST(AudioG7221Reference, EncoderOutputIsTheReferenceBitstream) {
  for (const VectorCase& c : vectorCases()) {
    SCOPED_TRACE(caseName(c));
    const std::vector<int16_t> input =
        toSamples(TestMedia::readFile(vectorPath("input/" + std::string(c.input) + ".raw")));
    const std::vector<uint16_t> reference =
        wireWords(TestMedia::readFile(vectorPath("bitstream/" + caseName(c) + ".bit")));
    // A new encoder for each case, since the reference streams begin from the initial state.
    g7221::Encoder enc;
    ASSERT_TRUE(enc.open(c.bitRate, c.bandwidth));
    const size_t n = static_cast<size_t>(enc.frame().samplesPerFrame);
    const size_t words = static_cast<size_t>(enc.frame().wordsPerFrame);
    ASSERT_EQ(input.size() / n * words, reference.size());
    // Runs for each frame that has begun, so the input vectors must hold a whole number of frames.
    // Frames go in order, and the first difference ends the test because later frames build on the
    // state before them.
    for (size_t f = 0; f * n < input.size(); ++f) {
      uint16_t frame[g7221::kMaxWords];
      enc.encodeFrame(&input[f * n], frame);
      ASSERT_EQ(std::vector<uint16_t>(reference.begin() + static_cast<long>(f * words),
                                      reference.begin() + static_cast<long>((f + 1) * words)),
                std::vector<uint16_t>(frame, frame + words))
          << "frame " << f;
    }
  }
}

TEST(AudioG7221Reference, DecoderOutputIsTheReferenceDecode) {
  for (const VectorCase& c : vectorCases()) {
    SCOPED_TRACE(caseName(c));
    const std::vector<uint16_t> coded = wireWords(TestMedia::readFile(vectorPath("bitstream/" + caseName(c) + ".bit")));
    const std::vector<int16_t> reference =
        toSamples(TestMedia::readFile(vectorPath("decoded/" + caseName(c) + ".raw")));
    g7221::Decoder dec;
    ASSERT_TRUE(dec.open(c.bitRate, c.bandwidth));
    const size_t n = static_cast<size_t>(dec.frame().samplesPerFrame);
    const size_t words = static_cast<size_t>(dec.frame().wordsPerFrame);
    ASSERT_EQ(coded.size() / words * n, reference.size());
    std::vector<int16_t> out;
    // Steps in words, not bytes, and relies on the stream holding whole frames.
    for (size_t at = 0; at < coded.size(); at += words) {
      int16_t pcm[g7221::kMaxSamples];
      dec.decodeFrame(&coded[at], pcm);
      out.insert(out.end(), pcm, pcm + n);
    }
    EXPECT_EQ(-1, firstMismatch(reference, out));
  }
}

// Lost frames (one alone, a run of two, a run of three): the first repeats the
// last good frame, the next ones only finish the overlap, and the noise
// generator stands still meanwhile, as in the reference.
TEST(AudioG7221Reference, LostFramesAreConcealedLikeTheReference) {
  // Frames 60 and 150 are lost alone, 20 and 21 as a pair, 100 to 102 as a run of three. The set
  // has to match the frames dropped when the erasure vectors were made.
  const std::set<size_t> lost = {20, 21, 60, 100, 101, 102, 150};
  for (const VectorCase& c : {VectorCase{"speech_16k", 24000, 7000}, VectorCase{"speech_sweep_32k", 48000, 14000}}) {
    SCOPED_TRACE(caseName(c));
    const std::vector<uint16_t> coded = wireWords(TestMedia::readFile(vectorPath("bitstream/" + caseName(c) + ".bit")));
    const std::vector<int16_t> reference =
        toSamples(TestMedia::readFile(vectorPath("erasure/" + caseName(c) + "_lost.raw")));
    g7221::Decoder dec;
    ASSERT_TRUE(dec.open(c.bitRate, c.bandwidth));
    const size_t n = static_cast<size_t>(dec.frame().samplesPerFrame);
    const size_t words = static_cast<size_t>(dec.frame().wordsPerFrame);
    std::vector<int16_t> out;
    for (size_t f = 0; f * words < coded.size(); ++f) {
      int16_t pcm[g7221::kMaxSamples];
      if (lost.count(f) != 0) {
        // The coded words of this frame are skipped, yet a full frame of samples comes out, so the
        // output keeps step with the reference.
        dec.decodeLostFrame(pcm);
      } else {
        dec.decodeFrame(&coded[f * words], pcm);
      }
      out.insert(out.end(), pcm, pcm + n);
    }
    ASSERT_EQ(reference.size(), out.size());
    EXPECT_EQ(-1, firstMismatch(reference, out));
  }
}

// The wrappers carry the words in host byte order (the reference program's own
// packed files) and the decoder clears the two low bits, as the reference
// program does for its test decodes.
TEST(AudioG7221Reference, WrappersUseHostOrderWordsAndClearTheLowBits) {
  const std::vector<uint8_t> wire = TestMedia::readFile(vectorPath("bitstream/speech_16k_16000.bit"));
  std::vector<uint8_t> host(wire.size());
  for (size_t i = 0; i + 1 < wire.size(); i += 2) {
    // The word is built from wire order and stored as the host keeps it: on a little-endian
    // machine 0x12 0x34 becomes 0x34 0x12.
    const uint16_t word = static_cast<uint16_t>((wire[i] << 8) | wire[i + 1]);
    std::memcpy(&host[i], &word, 2);
  }
  CAudioEncoderBase* enc = nullptr;
  ASSERT_TRUE(CreateAudioEncoder(&enc, TALK_AUDIO_G7221_16K));
  const std::vector<uint8_t> pcm = TestMedia::readFile(vectorPath("input/speech_16k.raw"));
  std::vector<uint8_t> coded(host.size());
  int len = static_cast<int>(coded.size());
  // The whole file goes through one call, so the wrapper's own splitting into frames is tested
  // too. The output has exactly the room the reference needs.
  EXPECT_TRUE(EncodeAudio(enc, pcm.data(), static_cast<int>(pcm.size()), coded.data(), &len));
  ReleaseAudioEncoder(enc);
  EXPECT_EQ(host, coded);

  // Both rates are ones the decoder wrapper takes; ParametersAndOpening shows it refusing 16000
  // and 48000.
  for (const VectorCase& c : {VectorCase{"speech_16k", 24000, 7000}, VectorCase{"speech_sweep_32k", 32000, 14000}}) {
    SCOPED_TRACE(caseName(c));
    const std::vector<uint8_t> w = TestMedia::readFile(vectorPath("bitstream/" + caseName(c) + ".bit"));
    std::vector<uint8_t> h(w.size());
    for (size_t i = 0; i + 1 < w.size(); i += 2) {
      const uint16_t word = static_cast<uint16_t>((w[i] << 8) | w[i + 1]);
      std::memcpy(&h[i], &word, 2);
    }
    std::vector<int16_t> reference = toSamples(TestMedia::readFile(vectorPath("decoded/" + caseName(c) + ".raw")));
    for (int16_t& s : reference) {
      // Clearing bits rounds down, not toward zero: 7 becomes 4 and -1 becomes -4.
      s = static_cast<int16_t>(s & ~3);
    }
    DecoderPtr d = g7221Decoder(c.bitRate, c.bandwidth);
    std::vector<uint8_t> out(reference.size() * 2);
    int outLen = static_cast<int>(out.size());
    ASSERT_TRUE(d->Decode(h.data(), static_cast<int>(h.size()), out.data(), &outLen));
    ASSERT_EQ(static_cast<int>(out.size()), outLen);
    EXPECT_EQ(-1, firstMismatch(reference, toSamples(out)));
  }
}
