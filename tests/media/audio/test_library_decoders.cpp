// AMR-NB, GSM 06.10 and AAC, decoded through their libraries, against ffmpeg's
// own decoders of the same streams; PCM pass-through.
#include "engine/media/audio/AudioDecoderAMR.h"
#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/AudioEncoderBase.h"
#include "tests/media/audio/AudioFixtures.h"

#include <gtest/gtest.h>
#include <opencore-amrnb/interf_enc.h>

#include <unistd.h>

#include <cstdio>
#include <memory>

using namespace audio_test;

namespace {

// The process id keeps test processes that share the media directory from overwriting each other's
// files. It ends the returned path, so callers append the extension themselves: tempPath("amr_0")
// + ".amr" gives amr_0.<pid>.amr.
std::string tempPath(const std::string& stem) {
  return TestMedia::mediaDir() + "/" + stem + "." + std::to_string(::getpid());
}

// Returns void because gtest's fatal assertions need that. A failed open leaves only this
// function: the failure is recorded, but the calling test runs on.
void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// inputArgs must carry the input options and the -i itself, since only the output side is added
// here. The check is an EXPECT because a fatal assertion cannot be used in a function that returns
// a value, so after a failed run the read is still attempted.
std::vector<int16_t> ffmpegDecode(const std::string& inputArgs, const std::string& stem) {
  const std::string out = tempPath(stem) + ".s16";
  EXPECT_EQ(0, TestMedia::run(std::string(SENTROVA_FFMPEG_TOOL) + " -nostdin -y -loglevel error " + inputArgs +
                              " -f s16le " + out));
  std::vector<int16_t> s = readS16(out);
  std::remove(out.c_str());
  return s;
}

// Decoders differ in start-up delay: find the lag on a short window, then take the
// SNR over everything after the first `skip` samples.
double alignedSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, int maxLag, size_t skip) {
  // Stays 0 when no lag overlaps enough, for example when ref ends before about skip + 2000
  // samples. The SNR is then taken unshifted.
  int bestLag = 0;
  double best = 1e300;
  const size_t window = 4000;
  // A positive lag means test runs late: ref[i] is compared with test[i + lag]. With lag 5,
  // ref[800] meets test[805].
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double err = 0;
    size_t used = 0;
    for (size_t i = skip; i < skip + window && i < ref.size(); ++i) {
      // Signed arithmetic lets a negative lag point before the start of test. Such pairs are
      // skipped below instead of wrapping to a huge index.
      const long j = static_cast<long>(i) + lag;
      if (j >= 0 && static_cast<size_t>(j) < test.size()) {
        const double d = static_cast<double>(ref[i]) - test[static_cast<size_t>(j)];
        err += d * d;
        ++used;
      }
    }
    // err is a plain sum, so a lag with only a handful of overlapping pairs would win by having
    // little to add up. Requiring more than 2000 of the 4000 pairs rules that out. On a tie the
    // lower lag stays, as the comparison is strict.
    if (used > window / 2 && err < best) {
      best = err;
      bestLag = lag;
    }
  }
  return snrDb(ref, test, bestLag, skip);
}

// Splits an ADTS stream into its frames.

}  // namespace

// Each encoded frame takes two routes: with its header byte into a file for ffmpeg, and without it
// straight to our decoder. Both decodes must have the same length and agree above 25 dB once
// aligned.
TEST(AudioAmr, DecodesOpencoreFramesCloseToFfmpeg) {
  const std::vector<int16_t> input = toSamples(readWav(speechWav(8000)).data);
  ASSERT_GT(input.size(), 8000u);
  struct Case {
    int codecId;
    int mode;
  };
  // Modes 0, 4 and 7 are AMR-NB's 4.75, 7.40 and 12.20 kbit/s, so the lowest, a middle and the
  // highest rate are covered.
  const Case cases[] = {{50, 0}, {54, 4}, {57, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codecId);
    // The stream comes from opencore-amr's encoder (ffmpeg here has no AMR encoder);
    // ffmpeg's own AMR-NB decoder is the independent reference.
    void* enc = Encoder_Interface_init(0);
    // The AMR storage format starts with this magic line, followed by frames that each keep their
    // one-byte header. ffmpeg recognises the file by it.
    std::vector<uint8_t> file = {'#', '!', 'A', 'M', 'R', '\n'};
    std::vector<std::vector<uint8_t>> speech;
    for (size_t at = 0; at + 160 <= input.size(); at += 160) {
      unsigned char frame[64];
      const int n = Encoder_Interface_Encode(enc, static_cast<Mode>(c.mode), &input[at], frame, 0);
      // The encoder was opened with DTX off, so silence does not produce shorter comfort-noise
      // frames and the size stays fixed per mode. Mode 7 gives 1 header byte + 31 speech bytes =
      // 32.
      ASSERT_EQ(1 + CAudioDecoderAMR::speechBytes(c.mode), n);
      file.insert(file.end(), frame, frame + n);
      // Drops the header byte, because this decoder setup expects speech bytes only and takes the
      // mode from the codec id.
      speech.emplace_back(frame + 1, frame + n);
    }
    Encoder_Interface_exit(enc);
    const std::string path = tempPath("amr_" + std::to_string(c.mode)) + ".amr";
    writeFile(path, file);
    const std::vector<int16_t> ref = ffmpegDecode("-i " + path, "amr");
    std::remove(path.c_str());

    DecoderPtr d = decoderFor(c.codecId);
    ASSERT_TRUE(d);
    std::vector<int16_t> ours;
    for (const std::vector<uint8_t>& s : speech) {
      int16_t pcm[160];
      int len = sizeof pcm;
      ASSERT_TRUE(d->Decode(s.data(), static_cast<int>(s.size()), reinterpret_cast<uint8_t*>(pcm), &len));
      ASSERT_EQ(320, len);
      ours.insert(ours.end(), pcm, pcm + 160);
    }
    ASSERT_EQ(ref.size(), ours.size());
    // Skipping 800 samples leaves out the first five 20 ms frames, where the two decoders are
    // still settling. The search covers 40 samples, or 5 ms, either way.
    const double snr = alignedSnr(ref, ours, 40, 800);
    std::printf("AMR-NB mode %d: SNR %.1f dB against ffmpeg's decode\n", c.mode, snr);
    EXPECT_GT(snr, 25.0);
  }
}

TEST(AudioAmr, FrameLengthsAndHeaders) {
  DecoderPtr d = decoderFor(57);  // 12200 bit/s, speech bytes only
  ASSERT_TRUE(d);
  std::vector<uint8_t> in(62, 0x55);
  uint8_t out[640];
  // len is the room in bytes on entry and the bytes produced on return, so it has to be set again
  // before every call.
  int len = sizeof out;
  EXPECT_TRUE(d->Decode(in.data(), 31, out, &len));
  EXPECT_EQ(320, len);
  len = sizeof out;
  EXPECT_FALSE(d->Decode(in.data(), 30, out, &len));
  len = sizeof out;
  // 62 bytes hold two whole frames, yet one call yields a single frame of 160 samples, 320 bytes.
  // A caller has to split its input itself.
  EXPECT_TRUE(d->Decode(in.data(), 62, out, &len));
  EXPECT_EQ(320, len);

  // With a frame header the first byte names the frame type.
  ASSERT_TRUE(d->SetParameter("hasframeheader", 5));
  // The frame type sits above the three low bits, and the 4 sets the quality bit that marks a good
  // frame. Type 0 needs 1 + 12 = 13 bytes, so 12 bytes fall one short below, although the
  // configured 12200 bit/s would ask for more.
  in[0] = (0 << 3) | 4;  // 4750 bit/s: 12 speech bytes
  len = sizeof out;
  EXPECT_TRUE(d->Decode(in.data(), 13, out, &len));
  len = sizeof out;
  EXPECT_FALSE(d->Decode(in.data(), 12, out, &len));

  // A bit rate AMR-NB does not have names no frame: refused, not guessed.
  ASSERT_TRUE(d->SetParameter("HasFrameHeader", 0));
  ASSERT_TRUE(d->SetParameter("BITRATE", 12000));
  len = sizeof out;
  EXPECT_FALSE(d->Decode(in.data(), 31, out, &len));
  AudioFormatInfo info;
  ASSERT_TRUE(d->GetParameters(&info));
  ASSERT_EQ(2, info.paramCount);
  // Parameter names are matched without regard to case when set, but are reported in this one
  // spelling.
  EXPECT_STREQ("HasFrameHeader", info.params[0].name);
  EXPECT_EQ(0, info.params[0].value);
  EXPECT_EQ(12000, info.params[1].value);
}

TEST(AudioGsm, DecodesAndEncodesAgainstFfmpeg) {
  const std::string wav = speechWav(8000);
  const std::vector<int16_t> input = toSamples(readWav(wav).data);
  const std::string coded = TestMedia::makeWithFfmpeg("speech.gsm", "-i " + wav + " -c:a libgsm -f gsm {out}");
  const std::string ref =
      TestMedia::makeWithFfmpeg("speech.gsm.s16", "-f gsm -c:a gsm -i " + coded + " -f s16le {out}");
  const std::vector<uint8_t> frames = TestMedia::readFile(coded);
  // A GSM 06.10 frame is 33 bytes for 160 samples, so a remainder would mean a truncated file or
  // extra framing.
  ASSERT_EQ(0u, frames.size() % 33);
  DecoderPtr d = decoderFor(80);
  ASSERT_TRUE(d);
  std::vector<int16_t> ours;
  for (size_t at = 0; at + 33 <= frames.size(); at += 33) {
    int16_t pcm[160];
    int len = sizeof pcm;
    ASSERT_TRUE(d->Decode(&frames[at], 33, reinterpret_cast<uint8_t*>(pcm), &len));
    ASSERT_EQ(320, len);
    ours.insert(ours.end(), pcm, pcm + 160);
  }
  const std::vector<int16_t> reference = readS16(ref);
  ASSERT_EQ(reference.size(), ours.size());
  const double snr = snrDb(reference, ours);
  std::printf("GSM 06.10: SNR %.1f dB against ffmpeg's decode\n", snr);
  EXPECT_GT(snr, 40.0);

  // Talk encoder: 20 ms packets into 33-byte frames that ffmpeg decodes.
  CAudioEncoderBase* enc = nullptr;
  ASSERT_TRUE(CreateAudioEncoder(&enc, TALK_AUDIO_GSM_0610));
  std::vector<uint8_t> ourFrames;
  for (size_t at = 0; at + 160 <= input.size(); at += 160) {
    uint8_t out[16000];
    int len = sizeof out;
    ASSERT_TRUE(EncodeAudio(enc, reinterpret_cast<const uint8_t*>(&input[at]), 320, out, &len));
    ASSERT_EQ(33, len);
    ourFrames.insert(ourFrames.end(), out, out + len);
  }
  uint8_t small[40];
  int len = sizeof small;
  // 200 bytes is less than the 320-byte frame, and the 40-byte buffer could hold a 33-byte result,
  // so the refusal comes from the input length.
  EXPECT_FALSE(EncodeAudio(enc, reinterpret_cast<const uint8_t*>(input.data()), 200, small, &len));
  ReleaseAudioEncoder(enc);
  // The loop above drops a tail shorter than 160 samples, so a partial last frame coded by ffmpeg
  // would show up here as a size difference.
  EXPECT_EQ(frames, ourFrames);  // libgsm on both sides
  const std::string path = tempPath("ours") + ".gsm";
  writeFile(path, ourFrames);
  const std::vector<int16_t> back = ffmpegDecode("-f gsm -c:a gsm -i " + path, "gsm");
  std::remove(path.c_str());
  const double roundTrip = alignedSnr(input, back, 10, 800);
  std::printf("GSM 06.10 talk encoder through ffmpeg: SNR %.1f dB against the input\n", roundTrip);
  // The bound is low because this compares with the original speech, so the codec's own loss
  // counts. The 40 dB above compares two decodes of the same frames.
  EXPECT_GT(roundTrip, 5.0);
}

TEST(AudioGsm, ShortAndLongParts) {
  DecoderPtr d = decoderFor(80);
  std::vector<uint8_t> in(66, 0);
  in[0] = 0xD0;  // libgsm frame magic
  in[33] = 0xD0;
  uint8_t out[640];
  int len = sizeof out;
  EXPECT_TRUE(d->Decode(in.data(), 66, out, &len));
  // Two frames go in and one frame's output comes back, as with AMR.
  EXPECT_EQ(320, len);
  len = sizeof out;
  EXPECT_FALSE(d->Decode(in.data(), 20, out, &len));
  in[0] = 0x00;  // no magic: the library refuses the frame
  len = sizeof out;
  EXPECT_FALSE(d->Decode(in.data(), 33, out, &len));
}

TEST(AudioAac, AdtsStreamsCloseToFfmpeg) {
  struct Case {
    int codecId;
    int rate;
    int channels;
    const char* bitrate;
  };
  const Case cases[] = {{60, 8000, 1, "24k"}, {58, 16000, 1, "32k"}, {59, 44100, 2, "96k"}, {67, 48000, 2, "128k"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string name = "speech_" + std::to_string(c.rate) + "_" + std::to_string(c.channels) + ".aac";
    const std::string aac =
        TestMedia::makeWithFfmpeg(name, "-i " + speechWav(c.rate) + " -ac " + std::to_string(c.channels) +
                                            " -c:a aac -b:a " + c.bitrate + " -f adts {out}");
    const std::string ref = TestMedia::makeWithFfmpeg(name + ".s16", "-i " + aac + " -f s16le {out}");
    const std::vector<std::vector<uint8_t>> frames = adtsFrames(TestMedia::readFile(aac));
    ASSERT_GT(frames.size(), 20u);
    DecoderPtr d = decoderFor(c.codecId);
    ASSERT_TRUE(d);
    std::vector<int16_t> ours;
    std::vector<uint8_t> buf(131072);
    // One frame per part, as the sessions deliver them, then a part of three frames.
    for (size_t i = 0; i < frames.size(); ++i) {
      std::vector<uint8_t> part = frames[i];
      // Joins the last three frames. With 50 frames, i = 47 takes 47, 48 and 49, then i += 2 and
      // the loop's ++i give 50 and end it.
      if (i + 3 == frames.size()) {
        part.insert(part.end(), frames[i + 1].begin(), frames[i + 1].end());
        part.insert(part.end(), frames[i + 2].begin(), frames[i + 2].end());
        i += 2;
      }
      int len = static_cast<int>(buf.size());
      ASSERT_TRUE(d->Decode(part.data(), static_cast<int>(part.size()), buf.data(), &len));
      const std::vector<int16_t> s = toSamples(std::vector<uint8_t>(buf.begin(), buf.begin() + len));
      ours.insert(ours.end(), s.begin(), s.end());
    }
    // Checked after decoding, so it covers the format the decoder reports once it has seen the
    // stream.
    EXPECT_EQ(c.rate, d->sampleRate());
    // Mono streams come out as the one channel they carry, not FAAD2's two equal ones.
    EXPECT_EQ(c.channels, d->channels());
    const std::vector<int16_t> reference = readS16(ref);
    // Samples are interleaved, so lag and skip scale with the channel count. For stereo, 4096
    // values of lag are 2048 samples per channel, two AAC frames.
    const double snr = alignedSnr(reference, ours, 2048 * c.channels, 4096 * static_cast<size_t>(c.channels));
    std::printf("AAC %d Hz %d ch: SNR %.1f dB against ffmpeg's decode\n", c.rate, c.channels, snr);
    EXPECT_GT(snr, 40.0);
  }
}

TEST(AudioAac, FailedInitialisationHoldsUntilReopened) {
  DecoderPtr d = decoderFor(58);
  ASSERT_TRUE(d);
  // File name and arguments match the 16 kHz mono case of the test above. Change both together, or
  // one name would stand for two different streams.
  const std::vector<std::vector<uint8_t>> frames = adtsFrames(TestMedia::readFile(TestMedia::makeWithFfmpeg(
      "speech_16000_1.aac", "-i " + speechWav(16000) + " -ac 1 -c:a aac -b:a 32k -f adts {out}")));
  ASSERT_FALSE(frames.empty());
  uint8_t out[8192];
  int len = sizeof out;
  // The empty first part makes initialisation fail. The next call passes a valid frame and must
  // still fail, which shows that the failure is remembered until Open clears it.
  EXPECT_FALSE(d->Decode(frames[0].data(), 0, out, &len));
  len = sizeof out;
  EXPECT_FALSE(d->Decode(frames[0].data(), static_cast<int>(frames[0].size()), out, &len));
  ASSERT_TRUE(d->Open(1, 16, 16000));
  len = sizeof out;
  EXPECT_TRUE(d->Decode(frames[0].data(), static_cast<int>(frames[0].size()), out, &len));
  // Too little room reports the bytes produced so far and fails.
  len = 100;
  // A mono frame of 1024 samples needs 2048 bytes. None fits into 100, so the count reported is 0.
  EXPECT_FALSE(d->Decode(frames[1].data(), static_cast<int>(frames[1].size()), out, &len));
  EXPECT_EQ(0, len);
}

TEST(AudioPcm, SwapsBytePairsAndChecksRoom) {
  DecoderPtr d = decoderFor(36);  // 16-bit, "swapbyte" 1
  ASSERT_TRUE(d);
  const uint8_t in[5] = {1, 2, 3, 4, 5};
  uint8_t out[8];
  int len = sizeof out;
  ASSERT_TRUE(d->Decode(in, 4, out, &len));
  ASSERT_EQ(4, len);
  EXPECT_EQ((std::vector<uint8_t>{2, 1, 4, 3}), std::vector<uint8_t>(out, out + 4));
  len = sizeof out;
  ASSERT_TRUE(d->Decode(in, 5, out, &len));
  // An odd last byte has no partner and is copied as it is.
  EXPECT_EQ((std::vector<uint8_t>{2, 1, 4, 3, 5}), std::vector<uint8_t>(out, out + 5));
  // Three bytes of room for four bytes of input is refused.
  len = 3;
  EXPECT_FALSE(d->Decode(in, 4, out, &len));

  DecoderPtr eight = decoderFor(35);
  ASSERT_TRUE(eight);
  // With 8-bit samples there are no pairs to swap, so the bytes pass through in order.
  EXPECT_EQ(8, eight->bitsPerSample());
  len = sizeof out;
  ASSERT_TRUE(eight->Decode(in, 4, out, &len));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), std::vector<uint8_t>(out, out + 4));
}
