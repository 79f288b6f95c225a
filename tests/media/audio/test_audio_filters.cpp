// The audio decoder filter and the AAC encoder filter inside real chains.
#include "engine/media/BaseFilter.h"
#include "engine/media/FilterManager.h"
#include "engine/media/audio/AudioDecoder.h"
#include "engine/media/audio/AudioSettings.h"
#include "engine/media/audio/G711.h"
#include "engine/media/audio/ffmpeg_audio_encoder.h"
#include "sysutils/Holder.h"
#include "sysutils/RefcntPointer.h"
#include "tests/media/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

using namespace audio_test;

namespace {

// Heap blocks with a count of each call, so a test can show that every block came back by
// comparing allocs with frees. Buffers keep a pointer to their allocator, so it must outlive them;
// the tests declare it first, which destroys it last.
class HeapAllocator : public SysUtils::IAllocator {
 public:
  void* alloc(uint32_t size) override {
    ++allocs;
    return std::malloc(size);
  }
  void free(void* p) override {
    ++frees;
    std::free(p);
  }
  int allocs = 0;
  int frees = 0;
};

// Attribute copies of the frames a filter put out. Each copy shares the frame's data block and
// keeps it alive, so the list must be cleared before allocations and frees are compared.
struct Collected {
  std::vector<rodex::FrameAttributes> frames;
};

// Output callback; user must point to a Collected. Errors and null frames are skipped without a
// trace, so a test sees them only as frames missing from the list.
int64_t collect(int32_t error, rodex::FrameBuffer* frame, void* user) {
  if (error == 0 && frame != nullptr) {
    rodex::FrameAttributes a;
    frame->getAttributes(&a);
    static_cast<Collected*>(user)->frames.push_back(a);
  }
  return 0;
}

SysUtils::RefcntPointer bufferWith(const void* bytes, size_t size, HeapAllocator* allocator) {
  // An empty buffer still gets one byte, because malloc(0) may return null.
  void* block = allocator->alloc(static_cast<uint32_t>(size ? size : 1));
  if (size > 0) {
    std::memcpy(block, bytes, size);
  }
  // The holder is given the allocator along with the block, so the block is returned to the
  // allocator that counted it.
  return SysUtils::RefcntPointer(SysUtils::Holder::create(block, allocator));
}

// A PCM frame as the decoder filter hands it on.
rodex::FrameBuffer* pcmFrame(const int16_t* samples, size_t count, int rate, int channels, HeapAllocator* allocator) {
  rodex::FrameAttributes a;
  // The count covers the samples of all channels together, two bytes each: 100 samples make a
  // 200-byte block.
  a.data = bufferWith(samples, count * 2, allocator);
  a.size = static_cast<int32_t>(count * 2);
  a.sampleRate = rate;
  a.channels = channels;
  a.bitsPerSample = 16;
  a.time = 1234;
  // The caller owns the returned frame and must call release() on it after use; process() does not
  // do that for the caller.
  rodex::FrameBuffer* f = new rodex::FrameBuffer();
  f->setAttributes(a);
  return f;
}

// Builds the 7-byte ADTS header, the form without a checksum, for one raw AAC-LC frame. The length
// field counts the header as well and is split over three bytes: a payload of 200 gives 207,
// stored as 0, then 25, then 7 in the top three bits. With rate index 8 and one channel the third
// byte is 0x60 and the fourth 0x40.
std::vector<uint8_t> adtsHeader(int payload, int rateIndex, int channels) {
  const int len = payload + 7;
  return {0xFF,
          0xF1,
          static_cast<uint8_t>((1 << 6) | (rateIndex << 2) | (channels >> 2)),
          static_cast<uint8_t>(((channels & 3) << 6) | (len >> 11)),
          static_cast<uint8_t>((len >> 3) & 0xFF),
          static_cast<uint8_t>(((len & 7) << 5) | 0x1F),
          0xFC};
}

}  // namespace

// A filter without a decoder must refuse parts rather than swallow them, both before a codec is
// chosen and after an id that has no decoder.
TEST(AudioDecoderFilter, RefusesUntilCodecIsSet) {
  HeapAllocator allocator;
  Collected out;
  rodex::FilterManager manager;
  rodex::BaseFilter* filter = rodex::CreateFilter(rodex::FILTER_AUDIO_DECODER, collect, &out, &allocator);
  ASSERT_NE(nullptr, filter);
  manager.setFirst(filter);
  const uint8_t part[160] = {};
  EXPECT_EQ(rodex::FILTER_REFUSED, manager.push(bufferWith(part, 160, &allocator), 160, 0, 0, true));
  for (int32_t id : {4, 21, 85, 14, -1}) {
    // The option takes the address of a 32-bit id. Four of these ids are rows without a decoder in
    // the codec table test; -1 is outside the table.
    filter->setOption(rodex::OPTION_AUDIO_CODEC, &id);
    EXPECT_FALSE(static_cast<rodex::AudioDecoder*>(filter)->hasDecoder()) << id;
    EXPECT_EQ(rodex::FILTER_REFUSED, manager.push(bufferWith(part, 160, &allocator), 160, 0, 0, true));
  }
  EXPECT_TRUE(out.frames.empty());
}

TEST(AudioDecoderFilter, DecodesALawPartIntoLabelledPcm) {
  HeapAllocator allocator;
  Collected out;
  {
    // The manager and its filter live only inside this block, so whatever they hold is gone before
    // the allocation counts are compared.
    rodex::FilterManager manager;
    rodex::BaseFilter* filter = rodex::CreateFilter(rodex::FILTER_AUDIO_DECODER, collect, &out, &allocator);
    ASSERT_NE(nullptr, filter);
    // Id 6 is the A-law row with an output scale of 1. Id 8 is A-law with a scale of 8, and its
    // output would not match the plain table values compared below.
    const int32_t alaw = 6;
    filter->setOption(rodex::OPTION_AUDIO_CODEC, &alaw);
    manager.setFirst(filter);
    uint8_t part[160];
    for (int i = 0; i < 160; ++i) {
      // The values wrap past 255, so codes of both signs are covered.
      part[i] = static_cast<uint8_t>(i * 3);
    }
    rodex::StreamInfo info;
    info.mimeType = "audio/x-g711-alaw";
    ASSERT_EQ(rodex::FILTER_TAKEN, manager.push(bufferWith(part, 160, &allocator), 160, 777, 5, true, &info));
    ASSERT_EQ(1u, out.frames.size());
    const rodex::FrameAttributes& a = out.frames[0];
    // Each A-law byte becomes one 16-bit sample, so 160 bytes in give 320 bytes out.
    EXPECT_EQ(320, a.size);
    EXPECT_EQ(8000, a.sampleRate);
    EXPECT_EQ(16, a.bitsPerSample);
    EXPECT_EQ(1, a.channels);
    EXPECT_FALSE(a.compressed);
    EXPECT_EQ(777, a.time);
    EXPECT_EQ("audio/x-g711-alaw", a.streamInfo.mimeType);
    CG711Decoder g711;
    const int16_t* pcm = static_cast<const int16_t*>(a.data.buffer());
    for (int i = 0; i < 160; ++i) {
      // The expected samples come from the G.711 class directly, which checks that the filter
      // neither shifts, scales nor drops any.
      ASSERT_EQ(g711.alaw(part[i]), pcm[i]);
    }
    // A part the decoder rejects (a short GSM frame) is dropped and its block returned.
    const int32_t gsm = 80;
    // Setting the option again on a filter in use replaces its decoder. A GSM 06.10 frame is 33
    // bytes, so the 10 bytes pushed next cannot be decoded.
    filter->setOption(rodex::OPTION_AUDIO_CODEC, &gsm);
    ASSERT_TRUE(static_cast<rodex::AudioDecoder*>(filter)->hasDecoder());
    EXPECT_EQ(rodex::FILTER_REFUSED, manager.push(bufferWith(part, 10, &allocator), 10, 0, 0, true));
    EXPECT_EQ(1u, out.frames.size());
  }
  // The copied-out record still holds the decoded block; dropping it frees everything.
  out.frames.clear();
  EXPECT_EQ(allocator.allocs, allocator.frees);
}

TEST(AudioDecoderFilter, MonoAacComesOutAsOneChannelAndEmptyDecodesPassNothing) {
  HeapAllocator allocator;
  Collected out;
  const std::vector<std::vector<uint8_t>> frames = adtsFrames(TestMedia::readFile(TestMedia::makeWithFfmpeg(
      "speech_16000_1.aac", "-i " + speechWav(16000) + " -ac 1 -c:a aac -b:a 32k -f adts {out}")));
  // The loop below indexes the first ten frames, so a short or failed encode has to stop the test
  // here.
  ASSERT_GT(frames.size(), 10u);
  {
    rodex::FilterManager manager;
    rodex::BaseFilter* filter = rodex::CreateFilter(rodex::FILTER_AUDIO_DECODER, collect, &out, &allocator);
    const int32_t aac = 58;
    filter->setOption(rodex::OPTION_AUDIO_CODEC, &aac);
    manager.setFirst(filter);
    for (size_t i = 0; i < 10; ++i) {
      const int size = static_cast<int>(frames[i].size());
      // Each part carries its own time, 100 to 109. A part that decodes to no samples is still
      // reported as taken, not refused.
      EXPECT_EQ(rodex::FILTER_TAKEN,
                manager.push(bufferWith(frames[i].data(), frames[i].size(), &allocator), size, 100 + i, 0, true));
    }
  }
  // The library's first frame yields no samples: that part passes on nothing.
  ASSERT_EQ(9u, out.frames.size());
  // Part 0, at time 100, yields nothing, so the first output must carry the time of part 1. An
  // output stamped 100 would mean that times lag one part behind the sound.
  EXPECT_EQ(101, out.frames[0].time);
  for (const rodex::FrameAttributes& a : out.frames) {
    EXPECT_EQ(1, a.channels);
    EXPECT_EQ(16000, a.sampleRate);
    EXPECT_EQ(2048, a.size);  // 1024 samples of one channel
  }
  out.frames.clear();
  EXPECT_EQ(allocator.allocs, allocator.frees);
}

TEST(AudioAacEncoderFilter, BuffersWholeFramesAndDecodesWithFfmpeg) {
  HeapAllocator allocator;
  Collected out;
  rodex::BaseFilter* filter = rodex::CreateFilter(rodex::FILTER_AAC_ENCODER, collect, &out, &allocator);
  ASSERT_NE(nullptr, filter);
  // The store and frame size are visible only on the concrete class; the cast relies on
  // FILTER_AAC_ENCODER creating exactly that.
  auto* encoder = static_cast<rodex::ffmpeg_audio_encoder*>(filter);
  const int32_t bitRate = 32000;
  // Set before the first block, because that block opens the encoder.
  filter->setOption(rodex::OPTION_AUDIO_BIT_RATE, &bitRate);

  const std::vector<int16_t> input = toSamples(readWav(speechWav(16000)).data);
  // The delay search below takes input samples up to 12288, so a shorter source must stop the
  // test.
  ASSERT_GT(input.size(), 16000u);
  // A block below one frame is only stored; no rate or channel option was set,
  // so the encoder takes them from this first block.
  rodex::FrameBuffer* small = pcmFrame(input.data(), 100, 16000, 1, &allocator);
  EXPECT_EQ(rodex::FILTER_TAKEN, filter->process(small));
  small->release();
  ASSERT_TRUE(encoder->isOpen());
  EXPECT_EQ(1024 * 2, encoder->frameBytes());
  EXPECT_TRUE(out.frames.empty());
  // Nothing is encoded until a frame of 1024 samples is complete; the 100 samples wait in the
  // store as 200 bytes.
  EXPECT_EQ(200u, encoder->storedBytes());

  // The rest in blocks of three frames and a bit: three outputs per call.
  size_t at = 100;
  // Each block adds 3072 samples to the 100 waiting, which makes three frames and leaves 100
  // again, so the count per call stays at three. A tail too short for another block is not fed.
  while (at + 3 * 1024 + 7 <= input.size()) {
    const size_t before = out.frames.size();
    rodex::FrameBuffer* block = pcmFrame(&input[at], 3 * 1024, 16000, 1, &allocator);
    EXPECT_EQ(rodex::FILTER_TAKEN, filter->process(block));
    block->release();
    EXPECT_EQ(before + 3, out.frames.size());
    at += 3 * 1024;
  }
  // This filter was never given to a manager, so the test deletes it itself.
  delete filter;

  // The first outputs are empty while the encoder fills its delay; the rest are AAC.
  ASSERT_GT(out.frames.size(), 6u);
  EXPECT_EQ(0, out.frames[0].size);
  std::vector<uint8_t> adts;
  for (const rodex::FrameAttributes& a : out.frames) {
    EXPECT_TRUE(a.compressed);
    EXPECT_EQ(1234, a.time);
    if (a.size == 0) {
      continue;
    }
    // The encoder's output is bare AAC without frame boundaries. An ADTS header before each frame
    // lets ffmpeg find the frames and learn rate and channels. Empty outputs are left out, as they
    // hold no frame.
    const std::vector<uint8_t> h = adtsHeader(a.size, 8 /* 16000 Hz */, 1);
    adts.insert(adts.end(), h.begin(), h.end());
    const uint8_t* p = static_cast<const uint8_t*>(a.data.buffer());
    adts.insert(adts.end(), p, p + a.size);
  }
  // The process id keeps test processes running at the same time from overwriting each other's
  // files.
  const std::string stem = TestMedia::mediaDir() + "/aacenc." + std::to_string(::getpid());
  {
    FILE* f = std::fopen((stem + ".aac").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(adts.data(), 1, adts.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(0, TestMedia::run(std::string(SENTROVA_FFMPEG_TOOL) + " -nostdin -y -loglevel error -i " + stem +
                              ".aac -f s16le " + stem + ".s16"));
  const std::vector<int16_t> decoded = readS16(stem + ".s16");
  std::remove((stem + ".aac").c_str());
  std::remove((stem + ".s16").c_str());
  int delay = 0;
  // The delay between input and decoded sound is not known beforehand, so a stretch of 8192
  // samples is compared at each shift from -4096 to 4096. It starts at 4096 so that the lowest
  // shift still begins at decoded sample 0; a shift of 1024 compares input 4096 with decoded 5120.
  const std::vector<int16_t> head(input.begin() + 4096, input.begin() + 12288);
  double snr = -100;
  for (int d = -4096; d <= 4096; d += 1) {
    double s = 0, n = 0;
    // Every fourth sample is enough to find the best shift and keeps more than 8000 comparisons
    // quick.
    for (size_t i = 0; i < head.size(); i += 4) {
      const long j = static_cast<long>(i) + 4096 + d;
      if (j < 0 || static_cast<size_t>(j) >= decoded.size()) {
        continue;
      }
      const double e = head[i] - decoded[static_cast<size_t>(j)];
      s += static_cast<double>(head[i]) * head[i];
      n += e * e;
    }
    const double v = n > 0 ? 10 * std::log10(s / n) : 200;
    if (v > snr) {
      snr = v;
      delay = d;
    }
  }
  // The figure that counts is measured again at the shift found, over all samples from 4096 on.
  snr = snrDb(input, decoded, delay, 4096);
  std::printf("AAC encoder filter at 32 kbit/s: SNR %.1f dB against the input (delay %d)\n", snr, delay);
  EXPECT_GT(snr, 15.0);
}

// Blocks of 160 samples, each stamped with its own time: every AAC frame
// names the block and the sample in it where it begins (the first one, the
// encoder's delay, a frame before the first sample), and a flush hands out
// the frames still held (the last one short) and starts over with a new encoder.
TEST(AudioAacEncoderFilter, FramesSayWhereTheyBeginAndAFlushDrainsThem) {
  HeapAllocator allocator;
  Collected out;
  rodex::ffmpeg_audio_encoder encoder(collect, &out, &allocator);
  const int kBlock = 160;
  const int kBlocks = 40;  // 6400 samples: six frames and a quarter
  std::vector<int16_t> samples(kBlock);
  // The second round feeds the same encoder object after its flush; equal results show that no
  // samples, times or delay carry over from the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    out.frames.clear();
    for (int b = 0; b < kBlocks; ++b) {
      for (int i = 0; i < kBlock; ++i) samples[i] = static_cast<int16_t>(((b * kBlock + i) % 40 - 20) * 500);
      rodex::FrameBuffer* block = pcmFrame(samples.data(), kBlock, 8000, 1, &allocator);
      rodex::FrameAttributes a = block->attributes();
      // The time encodes the block number, so a frame's start can be worked out from it later.
      // attributes() is read into a copy, which is why it must be set back on the block.
      a.time = 1000 * (b + 1);
      block->setAttributes(a);
      EXPECT_EQ(rodex::FILTER_TAKEN, encoder.process(block));
      block->release();
    }
    encoder.flush();
    EXPECT_FALSE(encoder.isOpen());
    std::vector<int64_t> starts;
    for (const rodex::FrameAttributes& a : out.frames) {
      if (a.size == 0) continue;
      // Turns a frame's time and offset back into a position in the input. Sample 1024 lies in
      // block 6, which starts at 960 and is stamped 7000, so an offset of 64 gives (7 - 1) * 160 +
      // 64 = 1024.
      starts.push_back((a.time / 1000 - 1) * kBlock + a.auxValue);
    }
    // Every sample is in a frame: the delay's frame, then one per 1024 samples.
    std::vector<int64_t> expected;
    // Eight starts, from -1024 to 6144. The last frame has only 256 of the 6400 samples left and
    // appears only because of the flush.
    for (int64_t s = -1024; s < kBlock * kBlocks; s += 1024) expected.push_back(s);
    EXPECT_EQ(starts, expected);
  }
  // Flushing a closed encoder does nothing.
  out.frames.clear();
  encoder.flush();
  EXPECT_TRUE(out.frames.empty());
}

TEST(AudioAacEncoderFilter, UnusedEncoderAndRefusedInput) {
  HeapAllocator allocator;
  Collected out;
  // Never fed: destroyed without opening anything.
  delete rodex::CreateFilter(rodex::FILTER_AAC_ENCODER, collect, &out, &allocator);

  rodex::ffmpeg_audio_encoder encoder(collect, &out, &allocator);
  const int16_t samples[64] = {};
  // Rate and channels of 0 stand for a block that does not state its format, and no option
  // supplies one either.
  rodex::FrameBuffer* noFormat = pcmFrame(samples, 64, 0, 0, &allocator);
  EXPECT_EQ(rodex::FILTER_REFUSED, encoder.process(noFormat));  // no rate anywhere: cannot open
  EXPECT_EQ(rodex::FILTER_REFUSED, encoder.process(noFormat));  // and stays closed
  noFormat->release();
  EXPECT_FALSE(encoder.isOpen());

  // Unread samples are capped.
  rodex::AudioSettings saved = rodex::audioSettings();
  // These settings are shared by the whole process, so they are saved above and put back below.
  // The checks in between are EXPECTs, which do not leave the test early and skip the restore.
  rodex::audioSettings().encoderStoreLimitBytes = 100;
  rodex::ffmpeg_audio_encoder capped(collect, &out, &allocator);
  std::vector<int16_t> many(80, 1);
  rodex::FrameBuffer* block = pcmFrame(many.data(), many.size(), 8000, 1, &allocator);
  // 80 samples are 160 bytes, over the limit of 100. The block is refused whole: the store stays
  // at 0 rather than keeping the first 100 bytes.
  EXPECT_EQ(rodex::FILTER_REFUSED, capped.process(block));
  block->release();
  EXPECT_EQ(0u, capped.storedBytes());
  rodex::audioSettings() = saved;
  EXPECT_TRUE(out.frames.empty());
}
