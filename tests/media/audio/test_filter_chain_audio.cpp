// Audio chains made by the chain builder, over G.711 streams made by the
// ffmpeg tool and decoded by ffmpeg for reference.
#include "engine/media/FilterChain.h"
#include "engine/media/MimeCodecTable.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Holder.h"
#include "tests/media/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace filter_chain_audio_test {

using namespace audio_test;

namespace {

// Collects what a chain delivers: the callback gets this object back as its user pointer, so the
// Sink has to outlive the chain it is registered with.
struct Sink {
  std::vector<rodex::FrameAttributes> frames;
  std::vector<uint8_t> bytes;

  // Calls with an error or without a frame are ignored, so the frame counts in the tests cover
  // delivered frames alone.
  static int64_t callback(int32_t error, rodex::FrameBuffer* frame, void* user) {
    if (error != 0 || frame == nullptr) {
      return 0;
    }
    Sink* self = static_cast<Sink*>(user);
    rodex::FrameAttributes a;
    frame->getAttributes(&a);
    const uint8_t* p = static_cast<const uint8_t*>(a.data.buffer());
    // A frame without data adds no bytes but is still recorded below, which keeps the frame count
    // independent of the payload.
    if (p != nullptr && a.size > 0) {
      self->bytes.insert(self->bytes.end(), p, p + a.size);
    }
    self->frames.push_back(a);
    return 0;
  }
};

// Copies the bytes into a block from the pool allocator and gives the holder that same allocator,
// because the block has to go back to where it came from.
SysUtils::RefcntPointer pooled(const uint8_t* bytes, size_t size) {
  SysUtils::IAllocator* a = &SysUtils::ExtBufMgrAllocator::instance();
  void* block = a->alloc(static_cast<uint32_t>(size));
  std::memcpy(block, bytes, size);
  return SysUtils::RefcntPointer(SysUtils::Holder::create(block, a));
}

rodex::ChainRequest request(const char* mime, rodex::ChainOutput output, Sink* sink) {
  return rodex::ChainRequest(rodex::GetCodecByMime(mime), output, &Sink::callback, sink,
                             &SysUtils::ExtBufMgrAllocator::instance());
}

// One second of A-law in 20 ms parts, and ffmpeg's own decode of it.
struct ALaw {
  std::vector<uint8_t> coded;
  std::vector<int16_t> reference;
  // A-law takes one byte per sample, so one second at 8000 Hz is 8000 bytes. The reference is
  // decoded from the coded file, not taken from the WAV, so the coding loss is in both sides of
  // the comparison.
  ALaw() {
    const std::string wav = speechWav(8000, -6, 1.0);
    const std::string path = TestMedia::makeWithFfmpeg(
        "chain_tone.alaw", "-i " + TestMedia::shellQuote(wav) + " -c:a pcm_alaw -f alaw {out}");
    coded = TestMedia::readFile(path);
    reference = readS16(TestMedia::makeWithFfmpeg(
        "chain_tone.alaw.s16", "-f alaw -ar 8000 -ac 1 -i " + TestMedia::shellQuote(path) + " -f s16le {out}"));
  }
};

// Counts the parts the chain accepted. A part is 160 bytes, 20 ms at 8 bytes per millisecond, and
// a shorter tail is not pushed. Timestamps start at 1: offsets 0, 160 and 320 give 1, 21 and 41.
int pushParts(rodex::FilterManager* chain, const std::vector<uint8_t>& coded) {
  int taken = 0;
  for (size_t at = 0; at + 160 <= coded.size(); at += 160) {
    taken += chain->push(pooled(&coded[at], 160), 160, int64_t(at / 8 + 1), 0, true) == rodex::FILTER_TAKEN;
  }
  return taken;
}

}  // namespace

TEST(FilterChainAudio, PcmOutputMatchesFfmpegDecode) {
  const ALaw alaw;
  ASSERT_EQ(8000u, alaw.coded.size());
  Sink sink;
  rodex::FilterManager* chain = rodex::BuildFilterChain(request("audio/x-g711-alaw", rodex::ChainOutput::kPcm, &sink));
  ASSERT_NE(nullptr, chain);
  // 8000 bytes in parts of 160 make 50 pushes, and each is expected to come out as one PCM frame.
  EXPECT_EQ(50, pushParts(chain, alaw.coded));
  // The chain is released before the sink is read, so frames handed over during the release are
  // counted too.
  rodex::ReleaseFilterManager(chain);
  ASSERT_EQ(50u, sink.frames.size());
  for (const rodex::FrameAttributes& a : sink.frames) {
    EXPECT_EQ(8000, a.sampleRate);
    EXPECT_EQ(16, a.bitsPerSample);
    EXPECT_FALSE(a.compressed);
  }
  EXPECT_EQ(-1, firstMismatch(alaw.reference, toSamples(sink.bytes)));
}

TEST(FilterChainAudio, AacOutputIsCompressedAfterTheEncoderDelay) {
  const ALaw alaw;
  Sink sink;
  rodex::ChainRequest r = request("audio/x-g711-alaw", rodex::ChainOutput::kAac, &sink);
  r.aacBitRate = 32000;
  rodex::FilterManager* chain = rodex::BuildFilterChain(r);
  ASSERT_NE(nullptr, chain);
  ASSERT_NE(nullptr, chain->first());
  EXPECT_EQ(1u, chain->first()->downstream().size());
  EXPECT_EQ(50, pushParts(chain, alaw.coded));
  rodex::ReleaseFilterManager(chain);
  // 8000 samples make seven whole 1024-sample frames.
  ASSERT_EQ(7u, sink.frames.size());
  // 7 * 1024 is 7168, so the last 832 samples do not fill a frame.
  size_t coded = 0;
  for (const rodex::FrameAttributes& a : sink.frames) {
    EXPECT_TRUE(a.compressed);
    coded += static_cast<size_t>(a.size);
  }
  EXPECT_GT(coded, 0u);
  // At 32000 bit/s one second is about 4000 bytes, half of what A-law needs.
  EXPECT_LT(coded, alaw.coded.size());
}

// Audio decoders take every codec id; one without a decoder makes a chain
// that refuses its parts, as the sessions expect.
TEST(FilterChainAudio, CodecWithoutDecoderRefusesParts) {
  Sink sink;
  rodex::FilterManager* chain =
      rodex::BuildFilterChain(request("audio/x-g726-32-rev", rodex::ChainOutput::kPcm, &sink));
  ASSERT_NE(nullptr, chain);
  // Exactly one part long, so pushParts makes one push and a result of 0 means that push was
  // refused.
  const std::vector<uint8_t> part(160, 0x55);
  EXPECT_EQ(0, pushParts(chain, part));
  rodex::ReleaseFilterManager(chain);
  EXPECT_TRUE(sink.frames.empty());
}

}  // namespace filter_chain_audio_test
