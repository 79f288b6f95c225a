// Chains made by the chain builder from a media code and an output, fed with
// real streams made by the ffmpeg tool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/media/AvcodecFrame.h"
#include "engine/media/BaseFilter.h"
#include "engine/media/FilterChain.h"
#include "engine/media/MimeCodecTable.h"
#include "engine/media/ThreadControl.h"
#include "media/VideoFixtures.h"
#include "sysutils/ExtBufMgr.h"

namespace filter_chain_test {

using namespace VideoFixtures;

struct Codec {
  const char* name;
  rodex::VideoCodecId id;
  AVCodecID avId;
  const char* demuxer;
};

const Codec kCodecs[] = {
    {"h264", rodex::VIDEO_CODEC_H264, AV_CODEC_ID_H264, "h264"},
    {"mpeg4", rodex::VIDEO_CODEC_MPEG4, AV_CODEC_ID_MPEG4, "m4v"},
    {"mjpeg", rodex::VIDEO_CODEC_MJPEG, AV_CODEC_ID_MJPEG, "mjpeg"},
};

// The last argument is the number of coded pictures: 12 for H.264 and MPEG-4, 6 for MJPEG. All
// three streams are 176x144, which the tests below rely on for their sizes.
Stream streamOf(const Codec& c) {
  const std::string name = std::string("chain_") + c.name + "_176x144";
  if (c.avId == AV_CODEC_ID_H264) return make(name + ".h264", h264Args(176, 144, 12, 6), 176, 144, 12);
  if (c.avId == AV_CODEC_ID_MPEG4) return make(name + ".m4v", mpeg4Args(176, 144, 12, 6), 176, 144, 12);
  return make(name + ".mjpeg", mjpegArgs(176, 144, 6), 176, 144, 6);
}

uint64_t videoCode(uint32_t id) { return rodex::makeMediaCode(rodex::MEDIA_KIND_VIDEO, id); }

// The collector is handed over as the callback's user pointer, so it must outlive any chain built
// from this request. The tests declare it before the chain and read it after the release.
rodex::ChainRequest request(uint64_t code, rodex::ChainOutput output, Collector* out) {
  return rodex::ChainRequest(code, output, &Collector::callback, out, &SysUtils::ExtBufMgrAllocator::instance());
}

// Part i is pushed with time i + 1, so the first part carries 1 and no part carries zero. The key
// frame flag is false for every part, even for those that start with a key picture.
void pushAll(rodex::FilterManager* chain, const std::vector<Bytes>& parts) {
  for (size_t i = 0; i < parts.size(); ++i)
    chain->push(pooled(parts[i]), int32_t(parts[i].size()), int64_t(i + 1), 0, false);
}

// The condition is tested before the clock, so one that already holds returns true without
// sleeping. Otherwise it is polled every 5 ms, and after 20 seconds the wait gives up with false
// instead of hanging the test.
bool waitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(FilterChain, DecodedPicturesMatchFfmpegAtTheSourceSize) {
  for (const Codec& c : kCodecs) {
    SCOPED_TRACE(c.name);
    const Stream s = streamOf(c);
    const Bytes ref = reference(std::string("chain_") + c.name + "." + referenceFormat(c.avId), s.path, c.demuxer,
                                referenceFormat(c.avId));
    Collector out;
    rodex::FilterManager* chain =
        rodex::BuildFilterChain(request(videoCode(c.id), rodex::ChainOutput::kDecodedPictures, &out));
    ASSERT_NE(chain, nullptr);
    pushAll(chain, split(c.avId, s.bytes));
    // The frames are read only after the release, so a picture that comes out while the chain is
    // being taken down is still counted and compared.
    rodex::ReleaseFilterManager(chain);
    const size_t picture = i420Size(s.width, s.height);
    ASSERT_GT(out.frames.size(), 0u);
    // The reference may hold more pictures than the chain delivered, but not fewer, or the loop
    // would read past its end. Picture i starts at i times the picture size: at 176x144 that is
    // 25344 luma and 2 x 6336 chroma bytes, 38016 in all, so picture 2 starts at 76032.
    ASSERT_GE(ref.size(), out.frames.size() * picture);
    for (size_t i = 0; i < out.frames.size(); ++i) {
      EXPECT_EQ(out.frames[i].attributes.width, s.width);
      EXPECT_EQ(out.frames[i].attributes.height, s.height);
      ASSERT_EQ(out.frames[i].bytes.size(), picture);
      // Closeness is asked for, not equality: a signal-to-noise ratio above 40 dB lets small
      // rounding differences through, while a wrong or shifted picture falls well below it.
      EXPECT_GT(psnr(out.frames[i].bytes.data(), ref.data() + i * picture, picture), 40.0) << "picture " << i;
    }
  }
}

// A callback that is done with each frame when it returns gets the decoded
// picture where the decoder left it (no pooled body, planes into the
// decoder's memory), the same picture a kept frame carries in its body.
TEST(FilterChain, ACallbackThatKeepsNothingGetsThePictureWithoutACopy) {
  struct Planes {
    std::vector<Bytes> pictures;
    int withBody = 0;
    static int64_t callback(int32_t error, rodex::FrameBuffer* frame, void* user) {
      Planes* self = static_cast<Planes*>(user);
      const auto* decoded = dynamic_cast<const rodex::AvcodecFrame*>(frame);
      // A frame of another class is dropped without a failure here; it shows up later, when the
      // number of pictures is compared with that of the first run.
      if (error != 0 || !decoded) return 0;
      if (frame->bytes()) ++self->withBody;
      const rodex::FrameAttributes& a = frame->attributes();
      const rodex::Picture& p = decoded->picture();
      Bytes packed;
      for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes have half the width and height, rounded up so that an odd size keeps its
        // last column and row. For 176x144, plane 0 is 176x144 and planes 1 and 2 are 88x72.
        const int w = plane ? (a.width + 1) / 2 : a.width, h = plane ? (a.height + 1) / 2 : a.height;
        // Rows are copied one by one because linesize may be larger than the visible width, and
        // the padding must stay out of the comparison. A null plane adds no rows, so the packed
        // picture comes out short and fails to match.
        for (int y = 0; y < h && p.data[plane]; ++y)
          packed.insert(packed.end(), p.data[plane] + y * p.linesize[plane], p.data[plane] + y * p.linesize[plane] + w);
      }
      self->pictures.push_back(std::move(packed));
      return 0;
    }
  };
  const Codec& c = kCodecs[0];
  const Stream s = streamOf(c);
  const std::vector<Bytes> parts = split(c.avId, s.bytes);
  Collector kept;
  rodex::FilterManager* chain =
      rodex::BuildFilterChain(request(videoCode(c.id), rodex::ChainOutput::kDecodedPictures, &kept));
  ASSERT_NE(chain, nullptr);
  pushAll(chain, parts);
  rodex::ReleaseFilterManager(chain);

  Planes inCall;
  rodex::ChainRequest r(videoCode(c.id), rodex::ChainOutput::kDecodedPictures, &Planes::callback, &inCall,
                        &SysUtils::ExtBufMgrAllocator::instance());
  // This is the caller's promise that it needs nothing from a frame after its callback returns.
  // Planes keeps it by packing the pixels into its own memory during the call; a pointer kept for
  // later could refer to a picture the decoder has reused.
  r.outputInCall = true;
  chain = rodex::BuildFilterChain(r);
  ASSERT_NE(chain, nullptr);
  pushAll(chain, parts);
  rodex::ReleaseFilterManager(chain);

  // Equal counts are asserted first because the loop below indexes both lists by the same i.
  ASSERT_EQ(inCall.pictures.size(), kept.frames.size());
  ASSERT_GT(kept.frames.size(), 0u);
  // Only the first picture of a size, which the scaler converts while it
  // learns the size, is one the chain made.
  EXPECT_LE(inCall.withBody, 1);
  for (size_t i = 0; i < kept.frames.size(); ++i) EXPECT_EQ(inCall.pictures[i], kept.frames[i].bytes) << i;
}

TEST(FilterChain, ScaledPicturesComeOutAtTheAskedSize) {
  for (const Codec& c : kCodecs) {
    SCOPED_TRACE(c.name);
    const Stream s = streamOf(c);
    Collector out;
    rodex::ChainRequest r = request(videoCode(c.id), rodex::ChainOutput::kScaledPictures, &out);
    // Half the source size in both directions, so a picture passed on unscaled cannot satisfy the
    // checks. The expected body is 6336 luma and 2 x 1584 chroma bytes, 9504 in all.
    r.scale.width = 88;
    r.scale.height = 72;
    rodex::FilterManager* chain = rodex::BuildFilterChain(r);
    ASSERT_NE(chain, nullptr);
    pushAll(chain, split(c.avId, s.bytes));
    rodex::ReleaseFilterManager(chain);
    ASSERT_GT(out.frames.size(), 0u);
    for (const Output& o : out.frames) {
      EXPECT_EQ(o.attributes.width, 88);
      EXPECT_EQ(o.attributes.height, 72);
      EXPECT_EQ(o.bytes.size(), i420Size(88, 72));
    }
  }
}

TEST(FilterChain, ADeliveryThreadRunsTheDecoderOffThePushingThread) {
  struct Sink {
    Collector out;
    // Taken when the sink is constructed, on the test's own thread, which is also the one that
    // pushes. The callback compares its own thread with it, and the counter is atomic because that
    // callback may run elsewhere.
    std::thread::id pusher = std::this_thread::get_id();
    std::atomic<int> onPusher{0};
    static int64_t callback(int32_t error, rodex::FrameBuffer* frame, void* user) {
      Sink* self = static_cast<Sink*>(user);
      if (std::this_thread::get_id() == self->pusher) ++self->onPusher;
      return Collector::callback(error, frame, &self->out);
    }
  } sink;
  const Codec& c = kCodecs[0];
  const Stream s = streamOf(c);
  rodex::ChainRequest r(videoCode(c.id), rodex::ChainOutput::kDecodedPictures, &Sink::callback, &sink,
                        &SysUtils::ExtBufMgrAllocator::instance());
  r.ownThread = true;
  rodex::FilterManager* chain = rodex::BuildFilterChain(r);
  ASSERT_NE(chain, nullptr);
  // With ownThread set, the thread filter heads the chain and the decoder hangs below it as its
  // single downstream. A push then reaches the queue first, and the decoder runs on the other side
  // of it.
  rodex::ThreadControl* thread = dynamic_cast<rodex::ThreadControl*>(chain->first());
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(thread->downstream().size(), 1u);
  const std::vector<Bytes> parts = split(c.avId, s.bytes);
  pushAll(chain, parts);
  // The queue is drained before the release, so the count of one picture for each part does not
  // depend on what a release does with parts still waiting. The sink's frames are read only after
  // the chain is gone.
  EXPECT_TRUE(waitUntil([&] { return thread->pendingCount() == 0; }));
  rodex::ReleaseFilterManager(chain);
  EXPECT_EQ(sink.out.frames.size(), parts.size());
  EXPECT_EQ(sink.onPusher.load(), 0);
}

// Which filters follow the decoder, by codec and output.
TEST(FilterChain, TheCodecTableDecidesWhetherAScalerFollows) {
  struct Case {
    uint32_t codec;
    rodex::ChainOutput output;
    size_t scalers;
  };
  const Case cases[] = {
      {rodex::VIDEO_CODEC_H264, rodex::ChainOutput::kDecodedPictures, 1},
      {rodex::VIDEO_CODEC_MJPEG, rodex::ChainOutput::kScaledPictures, 1},
      {rodex::VIDEO_CODEC_MXPEG, rodex::ChainOutput::kScaledPictures, 1},
      {rodex::VIDEO_CODEC_MXPEG, rodex::ChainOutput::kDecodedPictures, 0},
  };
  for (const Case& k : cases) {
    Collector out;
    // BuildFilters returns the bare first filter with no manager around it, so the unique_ptr owns
    // it. No frame is pushed: without ownThread the first filter is the decoder, and its number of
    // downstream filters is the number of scalers.
    std::unique_ptr<rodex::BaseFilter> first(rodex::BuildFilters(request(videoCode(k.codec), k.output, &out)));
    ASSERT_NE(first, nullptr) << k.codec;
    EXPECT_EQ(first->downstream().size(), k.scalers) << k.codec;
  }
}

TEST(FilterChain, DataPartsPassThroughUnchanged) {
  Collector out;
  rodex::FilterManager* chain = rodex::BuildFilterChain(
      request(rodex::GetCodecByMime("application/octet-stream"), rodex::ChainOutput::kParts, &out));
  ASSERT_NE(chain, nullptr);
  // A few bytes of text and a block of 300 equal bytes: neither is a coded picture, so a filter
  // that tried to interpret the parts could not return them as they were.
  const std::vector<Bytes> parts = {Bytes{'<', 'm', '/', '>'}, Bytes(300, 0x5A)};
  pushAll(chain, parts);
  rodex::ReleaseFilterManager(chain);
  ASSERT_EQ(out.frames.size(), parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(out.frames[i].bytes, parts[i]);
    EXPECT_EQ(out.frames[i].attributes.time, int64_t(i + 1));
  }
}

// No chain, and nothing left behind, for what no decoder takes. This program
// does not link the audio codec library, so audio filters cannot be made.
TEST(FilterChain, RefusesCodecsAndOutputsWithoutDecoder) {
  struct Case {
    const char* name;
    uint64_t code;
    rodex::ChainOutput output;
  };
  // The cases fail for different reasons: no row for the codec, a kind that does not fit the
  // output, or no library to make the filter. In the last one AAC is the output asked for, and the
  // input is still A-law.
  const Case cases[] = {
      {"video id without row", videoCode(9), rodex::ChainOutput::kDecodedPictures},
      {"no codec", 0, rodex::ChainOutput::kScaledPictures},
      {"data as pictures", rodex::GetCodecByMime("application/octet-stream"), rodex::ChainOutput::kDecodedPictures},
      {"audio as pictures", rodex::GetCodecByMime("audio/x-g711-alaw"), rodex::ChainOutput::kScaledPictures},
      {"video as audio", videoCode(rodex::VIDEO_CODEC_H264), rodex::ChainOutput::kPcm},
      {"audio without its library", rodex::GetCodecByMime("audio/x-g711-alaw"), rodex::ChainOutput::kPcm},
      {"AAC without its library", rodex::GetCodecByMime("audio/x-g711-alaw"), rodex::ChainOutput::kAac},
  };
  for (const Case& k : cases) {
    Collector out;
    rodex::ChainRequest r = request(k.code, k.output, &out);
    EXPECT_EQ(rodex::BuildFilterChain(r), nullptr) << k.name;
    // The second attempt also asks for a delivery thread, which could be made on its own. The
    // result must still be null, not a thread filter with no decoder behind it.
    r.ownThread = true;
    EXPECT_EQ(rodex::BuildFilters(r), nullptr) << k.name;
  }
}

}  // namespace filter_chain_test
