// G.711, IMA ADPCM and Microsoft ADPCM: sample-level rules, block layouts, and
// whole streams made and decoded by ffmpeg.
#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/AudioEncoderBase.h"
#include "engine/media/audio/G711.h"
#include "engine/media/audio/ImaAdpcm.h"
#include "engine/media/audio/MsAdpcm.h"
#include "tests/media/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <memory>

#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>

using namespace audio_test;

namespace {

// Whole blocks only: a trailing partial block is not a block.
std::vector<int16_t> decodeParts(CAudioDecoderBase* d, const std::vector<uint8_t>& data, size_t part) {
  return decodeChunks(d, data, part, true);
}

// The right channel is the left one inverted at half level, so swapped or mixed channels show up
// as differing samples.
std::string stereoWav() {
  return TestMedia::makeWithFfmpeg("speech_8000_stereo.wav",
                                   "-i " + speechWav(8000) + " -af \"pan=stereo|c0=c0|c1=-0.5*c0\" {out}");
}

}  // namespace

TEST(AudioG711, ExpansionAndCompressionEndPoints) {
  // A-law has no zero level: its smallest positive code, 0xD5, expands to 8. Mu-law does reach
  // zero, at 0xFF.
  CG711Decoder dec;
  EXPECT_EQ(0, dec.mulaw(0xFF));
  EXPECT_EQ(-32124, dec.mulaw(0x00));
  EXPECT_EQ(8, dec.alaw(0xD5));
  EXPECT_EQ(-32256, dec.alaw(0x2A));
  // Full-scale input lies beyond the largest level of either law (32124 and 32256), so it has to
  // land on the outermost code of its sign instead of wrapping.
  EXPECT_EQ(0x00, CG711Encoder::mulaw(-32768));
  EXPECT_EQ(0x2A, CG711Encoder::alaw(-32768));
  EXPECT_EQ(0x80, CG711Encoder::mulaw(32767));
  EXPECT_EQ(0xAA, CG711Encoder::alaw(32767));
  // Every code survives expansion and compression.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(c, CG711Encoder::alaw(dec.alaw(static_cast<uint8_t>(c))));
    if (c != 0x7F) {  // mu-law 0x7F and 0xFF both mean zero
      EXPECT_EQ(c, CG711Encoder::mulaw(dec.mulaw(static_cast<uint8_t>(c))));
    }
  }
}

// ffmpeg's G.711 encoder picks the nearest code where the Recommendation (and our
// encoder) truncates within the segment; its decoder and ours agree exactly, and
// our encoder agrees exactly with spandsp's.
TEST(AudioG711, StreamsBitExactToReferences) {
  // One row ties together ffmpeg's format name, the id that selects our decoder and the talk type
  // that selects our encoder. All three must mean the same law.
  struct Case {
    const char* format;
    int codecId;
    int talkType;
  };
  const Case cases[] = {{"alaw", 6, TALK_AUDIO_G711_ALAW}, {"mulaw", 5, TALK_AUDIO_G711_MULAW}};
  const std::vector<int16_t> input = toSamples(readWav(speechWav(8000, -1)).data);
  ASSERT_GT(input.size(), 8000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string coded = TestMedia::makeWithFfmpeg(std::string("speech.") + c.format,
                                                        "-i " + speechWav(8000, -1) + " -f " + c.format + " {out}");
    const std::string ref =
        TestMedia::makeWithFfmpeg(std::string("speech.") + c.format + ".s16",
                                  "-f " + std::string(c.format) + " -ar 8000 -ac 1 -i " + coded + " -f s16le {out}");
    const std::vector<uint8_t> bytes = TestMedia::readFile(coded);
    // One byte per sample, so the sample count of the input equals the byte count of the stream.
    ASSERT_EQ(input.size(), bytes.size());
    DecoderPtr d = decoderFor(c.codecId);
    ASSERT_TRUE(d);
    EXPECT_EQ(-1, firstMismatch(readS16(ref), decodeParts(d.get(), bytes, 160)));

    CAudioEncoderBase* enc = nullptr;
    ASSERT_TRUE(CreateAudioEncoder(&enc, c.talkType));
    std::vector<uint8_t> ours(input.size());
    // The length goes in as the room in the output and comes back as the bytes written. The input
    // length is in bytes, hence twice the sample count.
    int len = static_cast<int>(ours.size());
    ASSERT_TRUE(EncodeAudio(enc, reinterpret_cast<const uint8_t*>(input.data()), static_cast<int>(input.size() * 2),
                            ours.data(), &len));
    ASSERT_EQ(static_cast<int>(input.size()), len);
    ReleaseAudioEncoder(enc);
    // The decoder was just matched against ffmpeg, so a poor SNR here points to the encoder.
    const std::vector<int16_t> back = decodeParts(d.get(), ours, 160);
    const double snr = snrDb(input, back);
    std::printf("G.711 %s encoder round trip: SNR %.1f dB\n", c.format, snr);
    EXPECT_GT(snr, 30.0);
    // spandsp biases negative mu-law input by one before the shift, so there only
    // non-negative samples must agree to the bit (negative ones within one code).
    for (size_t i = 0; i < input.size(); ++i) {
      if (c.talkType == TALK_AUDIO_G711_ALAW) {
        ASSERT_EQ(linear_to_alaw(input[i]), ours[i]) << "sample " << i;
      } else if (input[i] >= 0) {
        ASSERT_EQ(linear_to_ulaw(input[i]), ours[i]) << "sample " << i;
      } else {
        ASSERT_LE(std::abs(linear_to_ulaw(input[i]) - ours[i]), 1) << "sample " << i;
      }
    }
  }
}

TEST(AudioG711, OutputScaleSaturatesAndTwoChannelLabel) {
  DecoderPtr d = decoderFor(8);  // A-law, scale 8
  ASSERT_TRUE(d);
  // 0xD5 expands to 8; 0x85 to 4224, which times 8 saturates instead of wrapping to -31744.
  const uint8_t in[3] = {0xD5, 0x85, 0x2A};
  int16_t out[3];
  // Six bytes, exactly the room three samples need.
  int len = sizeof out;
  ASSERT_TRUE(d->Decode(in, 3, reinterpret_cast<uint8_t*>(out), &len));
  EXPECT_EQ(6, len);
  EXPECT_EQ(64, out[0]);
  EXPECT_EQ(32767, out[1]);
  // -32256 times 8 is far below the 16-bit range and is held at -32768.
  EXPECT_EQ(-32768, out[2]);

  DecoderPtr stereo = decoderFor(7);
  ASSERT_TRUE(stereo);
  EXPECT_EQ(2, stereo->channels());
  EXPECT_EQ(8000, stereo->sampleRate());

  // Type 2 makes Decode refuse. The type goes back to 0 before the next check, so that refusal can
  // only come from the four bytes of room, which hold two of the three samples.
  d->SetParameter("Type", 2);
  len = sizeof out;
  EXPECT_FALSE(d->Decode(in, 3, reinterpret_cast<uint8_t*>(out), &len));
  // Too little room: nothing is written.
  d->SetParameter("Type", 0);
  len = 4;
  EXPECT_FALSE(d->Decode(in, 3, reinterpret_cast<uint8_t*>(out), &len));
}

TEST(AudioImaAdpcm, DecodingStep) {
  struct Case {
    int code;
    int expected;
    int index;
  };
  // A fresh state starts at step index 0, where the step is 7. Code 7 gives (2 * 7 + 1) * 7 / 8 =
  // 13; adding up shifted steps, 7 + 3 + 1, would give 11. Bit 3 is the sign, so 15 gives -13.
  // Code 0 would lower the index, which stays at 0, and 16 lies outside the four-bit codes.
  const Case cases[] = {{7, 13, 8}, {15, -13, 8}, {0, 0, 0}, {16, 0, 0}};
  for (const Case& c : cases) {
    ADPCMState s;
    EXPECT_EQ(c.expected, DecodeADPCMC(c.code, &s)) << c.code;
    EXPECT_EQ(c.index, s.stepIndex) << c.code;
  }
  // A missing state yields 0 instead of being dereferenced.
  EXPECT_EQ(0, DecodeADPCMC(3, nullptr));
}

TEST(AudioImaAdpcm, StreamsBitExactToFfmpeg) {
  // ffmpeg emits each block's header predictor as a sample; ours does not, so
  // those are dropped before comparing.
  struct Case {
    std::string source;
    int codecId;
    int channels;
  };
  const Case cases[] = {{speechWav(8000), 47, 1}, {stereoWav(), 31, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const std::string name = "ima_" + std::to_string(c.channels) + ".wav";
    const std::string wav = TestMedia::makeWithFfmpeg(name, "-i " + c.source + " -c:a adpcm_ima_wav {out}");
    const std::string ref = TestMedia::makeWithFfmpeg(name + ".s16", "-i " + wav + " -f s16le {out}");
    const Wav w = readWav(wav);
    ASSERT_EQ(c.channels, w.channels);
    // A stereo header alone takes 8 bytes. A larger block guarantees that perBlock below is above
    // zero.
    ASSERT_GT(w.blockAlign, 8);
    DecoderPtr d = decoderFor(c.codecId);
    ASSERT_TRUE(d);
    // Parts are one block long, since each block's header sets the predictor and step index anew.
    const std::vector<int16_t> ours = decodeParts(d.get(), w.data, static_cast<size_t>(w.blockAlign));
    const std::vector<int16_t> ffmpeg = readS16(ref);
    // Each byte after the 4-byte header per channel holds two codes. A mono block of 1024 bytes
    // gives 1020 * 2 = 2040 samples, and a stereo one 1016 * 2 = 2032.
    const size_t perBlock = static_cast<size_t>(w.blockAlign - 4 * c.channels) * 2;  // samples, all channels
    // Drop ffmpeg's header samples so both sequences line up.
    std::vector<int16_t> aligned;
    // A block takes perBlock + channels samples in ffmpeg's output, 2041 for the mono example. The
    // copy starts after the header samples, and an incomplete last block is left out.
    for (size_t at = 0; at + perBlock + c.channels <= ffmpeg.size(); at += perBlock + c.channels) {
      aligned.insert(aligned.end(), ffmpeg.begin() + static_cast<long>(at + c.channels),
                     ffmpeg.begin() + static_cast<long>(at + c.channels + perBlock));
    }
    ASSERT_EQ(aligned.size(), ours.size());
    EXPECT_EQ(-1, firstMismatch(aligned, ours));
  }
}

TEST(AudioImaAdpcm, StereoBlockLayout) {
  DecoderPtr d = decoderFor(31);
  ASSERT_TRUE(d);
  // Eight header bytes set predictor and index to 0 for both channels. Then come four bytes of
  // left codes and four of right: 0x77 is two codes of 7, the largest rise, and 0xFF two codes of
  // 15, the largest fall.
  uint8_t block[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x77, 0x77, 0x77, 0x77, 0xFF, 0xFF, 0xFF, 0xFF};
  int16_t out[32];
  int len = sizeof out;
  ASSERT_TRUE(d->Decode(block, 16, reinterpret_cast<uint8_t*>(out), &len));
  // Eight data bytes hold 16 codes, so 16 samples or 32 bytes.
  ASSERT_EQ(32, len);
  EXPECT_EQ(13, out[0]);   // left rises
  EXPECT_EQ(-13, out[1]);  // right falls
  // Output is interleaved, left at even and right at odd positions, so each sample is compared
  // with the one two places before it.
  for (int i = 2; i < 16; i += 2) {
    EXPECT_GT(out[i], out[i - 2]);
    EXPECT_LT(out[i + 1], out[i - 1]);
  }
  // Ten bytes cannot take the 32 the block decodes to. The 6-byte input after it is shorter than
  // the two channel headers.
  len = 10;
  EXPECT_FALSE(d->Decode(block, 16, reinterpret_cast<uint8_t*>(out), &len));
  len = sizeof out;
  EXPECT_FALSE(d->Decode(block, 6, reinterpret_cast<uint8_t*>(out), &len));
}

TEST(AudioImaAdpcm, TalkEncoderSizesAndRoundTrip) {
  const std::vector<int16_t> mono = toSamples(readWav(speechWav(8000)).data);
  const std::vector<int16_t> stereo = toSamples(readWav(stereoWav()).data);
  ASSERT_GT(mono.size(), 8000u);

  CAudioEncoderBase* enc = nullptr;
  ASSERT_TRUE(CreateAudioEncoder(&enc, TALK_AUDIO_IMAADPCM_MS_1CH));
  uint8_t out[16000];
  int len = sizeof out;
  ASSERT_TRUE(EncodeAudio(enc, reinterpret_cast<const uint8_t*>(mono.data()), 320, out, &len));
  // 320 bytes are 160 samples. The first goes into the 4-byte header, and the other 159 codes fill
  // 79 whole bytes: 4 + 79 = 83.
  EXPECT_EQ(83, len);
  // The header begins with the first sample itself, low byte first.
  EXPECT_EQ(mono[0], static_cast<int16_t>(out[0] | (out[1] << 8)));
  // Mono blocks read back through the block decoder: whole groups of 8 codes
  // after the header, i.e. input samples 1 to 152 of each 160.
  {
    DecoderPtr monoDecoder = decoderFor(47);
    std::vector<int16_t> expected, decoded;
    for (size_t at = 0; at + 160 <= mono.size(); at += 160) {
      len = sizeof out;
      ASSERT_TRUE(EncodeAudio(enc, reinterpret_cast<const uint8_t*>(&mono[at]), 320, out, &len));
      int16_t pcm[160];
      int pcmLen = sizeof pcm;
      ASSERT_TRUE(monoDecoder->Decode(out, len, reinterpret_cast<uint8_t*>(pcm), &pcmLen));
      // The decoder reads codes in groups of four bytes. 79 code bytes hold 19 such groups, and 19
      // * 8 is 152 samples.
      ASSERT_EQ(152 * 2, pcmLen);
      decoded.insert(decoded.end(), pcm, pcm + 152);
      // Starts at sample 1 because sample 0 travels only in the header, which our decoder does not
      // emit.
      expected.insert(expected.end(), mono.begin() + static_cast<long>(at + 1),
                      mono.begin() + static_cast<long>(at + 153));
    }
    const double snr = snrDb(expected, decoded);
    std::printf("IMA ADPCM mono talk encoder round trip: SNR %.1f dB\n", snr);
    EXPECT_GT(snr, 8.0);
  }
  ReleaseAudioEncoder(enc);

  ASSERT_TRUE(CreateAudioEncoder(&enc, TALK_AUDIO_IMAADPCM_MS_2CH));
  len = sizeof out;
  ASSERT_TRUE(EncodeAudio(enc, reinterpret_cast<const uint8_t*>(stereo.data()), 64, out, &len));
  // 64 bytes are 16 stereo frames. Two 4-byte headers plus 16 codes per channel, 8 bytes each,
  // make 24. Unlike in mono, the first frame is coded as well as used in the header.
  EXPECT_EQ(24, len);
  len = 20;
  EXPECT_FALSE(EncodeAudio(enc, reinterpret_cast<const uint8_t*>(stereo.data()), 64, out, &len));

  // 10 ms packets (80 frames) through our block decoder, which reads the same layout.
  DecoderPtr d = decoderFor(31);
  std::vector<int16_t> decoded;
  for (size_t at = 0; at + 160 <= stereo.size(); at += 160) {
    len = sizeof out;
    ASSERT_TRUE(EncodeAudio(enc, reinterpret_cast<const uint8_t*>(&stereo[at]), 320, out, &len));
    // Ten groups, each with four bytes per channel, cover eight frames apiece: 80 frames in 88
    // bytes. No frame is left over, so the decoded signal lines up with the input from its first
    // sample.
    ASSERT_EQ(8 + 10 * 8, len);
    int16_t pcm[160];
    int pcmLen = sizeof pcm;
    ASSERT_TRUE(d->Decode(out, len, reinterpret_cast<uint8_t*>(pcm), &pcmLen));
    ASSERT_EQ(320, pcmLen);
    decoded.insert(decoded.end(), pcm, pcm + 160);
  }
  ReleaseAudioEncoder(enc);
  const double snr = snrDb(stereo, decoded);
  std::printf("IMA ADPCM stereo talk encoder round trip: SNR %.1f dB\n", snr);
  EXPECT_GT(snr, 10.0);
}

TEST(AudioMsAdpcm, StreamsBitExactToFfmpeg) {
  struct Case {
    std::string source;
    int channels;
  };
  const Case cases[] = {{speechWav(8000, -1), 1}, {stereoWav(), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const std::string name = "msadpcm_" + std::to_string(c.channels) + ".wav";
    const std::string wav = TestMedia::makeWithFfmpeg(name, "-i " + c.source + " -c:a adpcm_ms {out}");
    const std::string ref = TestMedia::makeWithFfmpeg(name + ".s16", "-i " + wav + " -f s16le {out}");
    const Wav w = readWav(wav);
    ASSERT_EQ(c.channels, w.channels);
    CAudioDecoderBase* d = NewAudioDecoderByKind(AUDIO_KIND_ADPCM_MS);
    ASSERT_NE(nullptr, d);
    // Decode needs the block size from the WAV header, since the raw data does not carry it.
    ASSERT_TRUE(d->SetParameter("BlockAlign", w.blockAlign));
    ASSERT_TRUE(d->Open(c.channels, 16, 8000));
    // Three blocks per part plus a trailing partial block that must be ignored.
    const size_t part = static_cast<size_t>(w.blockAlign) * 3;
    std::vector<int16_t> ours;
    std::vector<uint8_t> buf(131072);
    for (size_t at = 0; at < w.data.size(); at += part) {
      const size_t n = std::min(part, w.data.size() - at);
      // Reset for each part, because Decode replaces the capacity with the number of bytes
      // written.
      int len = static_cast<int>(buf.size());
      ASSERT_TRUE(d->Decode(&w.data[at], static_cast<int>(n), buf.data(), &len));
      const std::vector<int16_t> s = toSamples(std::vector<uint8_t>(buf.begin(), buf.begin() + len));
      ours.insert(ours.end(), s.begin(), s.end());
    }
    const std::vector<int16_t> ffmpeg = readS16(ref);
    // ffmpeg may also decode the incomplete last block, so only the common beginning is compared.
    // The minimum of 20000 samples keeps a nearly empty output from passing.
    ASSERT_GE(ffmpeg.size(), ours.size());
    ASSERT_GT(ours.size(), 20000u);
    EXPECT_EQ(
        -1, firstMismatch(std::vector<int16_t>(ffmpeg.begin(), ffmpeg.begin() + static_cast<long>(ours.size())), ours));
    ReleaseAudioDecoder(d);
  }
}

TEST(AudioMsAdpcm, BlockSizesAndRefusals) {
  std::vector<uint8_t> block(256, 0x12);
  block[0] = 9;  // predictor index above 6 reads as 6
  int16_t out[1024];
  // The result is in bytes. A mono header takes 7 bytes and carries two samples; the other 249
  // bytes hold two codes each: (2 + 498) * 2 = 1000.
  EXPECT_EQ(1000u, ms_adpcm::DecodeBlock(1, block.data(), 256, out));
  // A stereo block of 14 bytes is header only: two samples for each channel, 8 bytes.
  EXPECT_EQ(8u, ms_adpcm::DecodeBlock(2, block.data(), 14, out));

  CAudioDecoderBase* d = NewAudioDecoderByKind(AUDIO_KIND_ADPCM_MS);
  d->Open(1, 16, 8000);
  int len = sizeof out;
  EXPECT_FALSE(d->Decode(block.data(), 256, reinterpret_cast<uint8_t*>(out), &len));  // no BlockAlign
  d->SetParameter("BlockAlign", 256);
  len = sizeof out;
  // Less than one block is not an error: the call succeeds and reports 0 bytes.
  ASSERT_TRUE(d->Decode(block.data(), 100, reinterpret_cast<uint8_t*>(out), &len));
  EXPECT_EQ(0, len);
  // One byte short of the 1000 that the block decodes to.
  len = 999;
  EXPECT_FALSE(d->Decode(block.data(), 256, reinterpret_cast<uint8_t*>(out), &len));
  // Block size and room are valid again, so the refusal comes from the three channels.
  d->Open(3, 16, 8000);
  len = sizeof out;
  EXPECT_FALSE(d->Decode(block.data(), 256, reinterpret_cast<uint8_t*>(out), &len));
  ReleaseAudioDecoder(d);
}
