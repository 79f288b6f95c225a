// The libavcodec video decoder filter against ffmpeg's own decode of real
// streams made by the ffmpeg tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/media/AvcodecFrame.h"
#include "engine/media/BaseFilter.h"
#include "engine/media/FilterManager.h"
#include "engine/media/MimeCodecTable.h"
#include "engine/media/ffmpeg_video_decoder.h"
#include "media/VideoFixtures.h"
#include "sysutils/ExtBufMgr.h"

namespace {

using namespace VideoFixtures;

// One row per codec under test: avId splits the stream, mime is what Chain looks the filter type
// up by, decoder is the type that lookup must give, and demuxer tells ffmpeg how to read the raw
// stream for the reference.
struct Codec {
  const char* name;
  AVCodecID avId;
  rodex::FilterType decoder;
  const char* demuxer;
  const char* mime;
};

const Codec kH264{"h264", AV_CODEC_ID_H264, rodex::FILTER_H264_DECODER, "h264", "video/x-h264"};
const Codec kMpeg4{"mpeg4", AV_CODEC_ID_MPEG4, rodex::FILTER_MPEG4_DECODER, "m4v", "video/x-mpeg4"};
const Codec kMjpeg{"mjpeg", AV_CODEC_ID_MJPEG, rodex::FILTER_MJPEG_DECODER, "mjpeg", "image/jpeg"};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
// the struct.
void PrintTo(const Codec& c, std::ostream* os) { *os << c.name; }

// The H.264 and MPEG-4 streams have 50 pictures with a key frame at 0 and 25, which the tests
// below rely on; MJPEG has 10, each a key frame.
Stream streamA(const Codec& c) {
  const std::string name = std::string("video_") + c.name + "_320x240";
  if (c.avId == AV_CODEC_ID_H264) return make(name + ".h264", h264Args(320, 240, 50, 25), 320, 240, 50);
  if (c.avId == AV_CODEC_ID_MPEG4) return make(name + ".m4v", mpeg4Args(320, 240, 50, 25), 320, 240, 50);
  return make(name + ".mjpeg", mjpegArgs(320, 240, 10), 320, 240, 10);
}

// Differs from streamA in size and length, so that the two can be joined into one stream that
// changes size midway.
Stream streamB(const Codec& c) {
  const std::string name = std::string("video_") + c.name + "_176x144";
  if (c.avId == AV_CODEC_ID_H264) return make(name + ".h264", h264Args(176, 144, 20, 10), 176, 144, 20);
  if (c.avId == AV_CODEC_ID_MPEG4) return make(name + ".m4v", mpeg4Args(176, 144, 20, 10), 176, 144, 20);
  return make(name + ".mjpeg", mjpegArgs(176, 144, 6), 176, 144, 6);
}

// The reference is named after the stream file plus the pixel format, so each stream has its own.
// For a path without a slash, npos + 1 wraps to 0 and the whole path is the name.
Bytes referenceOf(const Codec& c, const Stream& s) {
  const std::string base = s.path.substr(s.path.find_last_of('/') + 1);
  return reference(base + "." + referenceFormat(c.avId), s.path, c.demuxer, referenceFormat(c.avId));
}

// decoder -> scaler (source size, I420) -> collector, as the sessions build it.
struct Chain {
  // The filters hold a pointer to this collector, so it has to outlive them: the destructor's body
  // releases the manager before the members go. For the same reason a Chain must not be copied or
  // moved.
  Collector out;
  rodex::FilterManager* manager = nullptr;
  // Kept so that a test can set other scale options before its first push; it is not released
  // separately, only through the manager.
  rodex::BaseFilter* scaler = nullptr;

  explicit Chain(const Codec& c) {
    // The type comes from the MIME lookup and is checked against the table's row, so each chain
    // also tests that mapping.
    const int32_t type = rodex::decoderFilterTypeFor(rodex::GetCodecByMime(c.mime));
    EXPECT_EQ(type, static_cast<int32_t>(c.decoder));
    SysUtils::IAllocator* alloc = &SysUtils::ExtBufMgrAllocator::instance();
    rodex::BaseFilter* decoder = rodex::CreateFilter(static_cast<uint32_t>(type), &Collector::callback, &out, alloc);
    scaler = rodex::CreateFilter(rodex::FILTER_SCALER, &Collector::callback, &out, alloc);
    rodex::ScaleParams params;
    scaler->setOption(rodex::OPTION_SCALE_PARAMS, &params);
    decoder->addDownstream(scaler);
    manager = rodex::CreateFilterManager();
    manager->setFirst(decoder);
  }
  ~Chain() { rodex::ReleaseFilterManager(manager); }

  int push(const Bytes& part, int64_t time) {
    // The key flag is false for every part, so a key frame reported in the output was recognised
    // by the chain and not copied from the caller.
    return manager->push(pooled(part), int32_t(part.size()), time, 0, false);
  }
};

// Every output picture against the reference frames, in order.
void expectMatches(const std::vector<Output>& frames, const std::vector<std::pair<int, int>>& sizes, const Bytes& ref,
                   double minPsnr) {
  // Position in the reference, which holds the raw pictures back to back. It advances by each
  // picture's own size, so pictures of different sizes can follow one another.
  size_t offset = 0;
  ASSERT_EQ(frames.size(), sizes.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto [w, h] = sizes[i];
    const size_t n = i420Size(w, h);
    const rodex::FrameAttributes& a = frames[i].attributes;
    ASSERT_EQ(a.width, w) << "frame " << i;
    ASSERT_EQ(a.height, h) << "frame " << i;
    ASSERT_EQ(a.pixelFormat, rodex::PIXEL_FORMAT_I420);
    ASSERT_EQ(size_t(a.size), n);
    ASSERT_EQ(frames[i].bytes.size(), n);
    // Checked before psnr() reads n bytes from this offset.
    ASSERT_LE(offset + n, ref.size());
    EXPECT_GE(psnr(frames[i].bytes.data(), ref.data() + offset, n), minPsnr) << "frame " << i;
    offset += n;
  }
  // The reference must be used up exactly; left-over bytes would mean pictures that never came
  // out.
  EXPECT_EQ(offset, ref.size());
}

class VideoDecoder : public ::testing::TestWithParam<Codec> {};

TEST_P(VideoDecoder, DecodesTheStreamLikeFfmpeg) {
  const Codec& c = GetParam();
  const Stream s = streamA(c);
  ASSERT_FALSE(s.bytes.empty()) << "ffmpeg could not make " << c.name;
  const std::vector<Bytes> parts = split(c.avId, s.bytes);
  ASSERT_EQ(int(parts.size()), s.frames);
  Chain chain(c);
  int taken = 0;
  // Adding up the results counts the accepted parts, which relies on FILTER_TAKEN being 1 and
  // FILTER_REFUSED 0.
  for (size_t i = 0; i < parts.size(); ++i) taken += chain.push(parts[i], int64_t(i) * 400000);
  EXPECT_EQ(taken, s.frames);
  expectMatches(chain.out.frames, std::vector<std::pair<int, int>>(s.frames, {s.width, s.height}), referenceOf(c, s),
                40.0);
  // Times travel unchanged; the first picture is a key frame.
  ASSERT_FALSE(chain.out.frames.empty());
  // For 50 parts this is 49 * 400000 = 19600000, for the 10 of MJPEG 3600000.
  EXPECT_EQ(chain.out.frames.back().attributes.time, int64_t(parts.size() - 1) * 400000);
  EXPECT_TRUE(chain.out.frames.front().attributes.keyFrame);
  // MJPEG is left out because each of its pictures is a key frame; the count keeps indexes 1 and
  // 25 in range.
  if (c.avId != AV_CODEC_ID_MJPEG && chain.out.frames.size() == 50) {
    EXPECT_FALSE(chain.out.frames[1].attributes.keyFrame);
    EXPECT_TRUE(chain.out.frames[25].attributes.keyFrame);
  }
  EXPECT_FALSE(chain.out.frames.front().attributes.compressed);
  EXPECT_EQ(chain.out.nonZeroErrors, 0);
}

TEST_P(VideoDecoder, FollowsAPictureSizeChangeMidway) {
  const Codec& c = GetParam();
  const Stream a = streamA(c), b = streamB(c);
  Bytes joined = a.bytes;
  joined.insert(joined.end(), b.bytes.begin(), b.bytes.end());
  const std::vector<Bytes> parts = split(c.avId, joined);
  // Splitting the joined bytes must find the boundary between the streams: 50 + 20 parts, or 10 +
  // 6 for MJPEG.
  ASSERT_EQ(int(parts.size()), a.frames + b.frames);
  Chain chain(c);
  // One decoder and one scaler see the whole joined stream, so both have to adapt to the new size
  // without being rebuilt.
  for (size_t i = 0; i < parts.size(); ++i) chain.push(parts[i], int64_t(i));
  std::vector<std::pair<int, int>> sizes(a.frames, {a.width, a.height});
  sizes.insert(sizes.end(), b.frames, {b.width, b.height});
  Bytes ref = referenceOf(c, a);
  const Bytes refB = referenceOf(c, b);
  // Each stream is decoded by itself and the raw pictures are then joined, so each one is compared
  // at its own size.
  ref.insert(ref.end(), refB.begin(), refB.end());
  expectMatches(chain.out.frames, sizes, ref, 40.0);
}

TEST_P(VideoDecoder, DamagedPartsAreRefusedAndDecodingResumesAtTheNextKeyFrame) {
  const Codec& c = GetParam();
  const Stream s = streamA(c);
  std::vector<Bytes> parts = split(c.avId, s.bytes);
  ASSERT_EQ(int(parts.size()), s.frames);
  // Damage in the first group of pictures only: parts cut short, bytes
  // flipped, a part of noise and an empty one.
  const size_t firstDamaged = 2, lastDamaged = 5;
  parts[2].resize(parts[2].size() / 2);
  parts[3].resize(7);
  // The first third stays intact, so the part still begins like a valid one and the damage lands
  // further in.
  for (size_t i = parts[4].size() / 3; i < parts[4].size(); i += 5) parts[4][i] ^= 0x5A;
  // The cast keeps the low 8 bits: the bytes run 7, 138, then 269 - 256 = 13, and so on.
  for (size_t i = 0; i < parts[5].size(); ++i) parts[5][i] = uint8_t(i * 131 + 7);
  Chain chain(c);
  std::vector<int> results;
  for (size_t i = 0; i < parts.size(); ++i) results.push_back(chain.push(parts[i], int64_t(i)));
  // An empty part after the end of the stream is refused too. It must not produce a picture, as
  // the check below counts from the end of the output.
  EXPECT_EQ(chain.push({}, 99), rodex::FILTER_REFUSED);
  // Only the parts before the damage have a certain result; a decoder may refuse a damaged part or
  // still make a picture of it, so those results are not checked.
  for (size_t i = 0; i < firstDamaged; ++i) EXPECT_EQ(results[i], rodex::FILTER_TAKEN) << i;

  // From the next key frame on every picture matches the undamaged decode.
  const size_t nextKey = c.avId == AV_CODEC_ID_MJPEG ? lastDamaged + 1 : 25;
  const Bytes ref = referenceOf(c, s);
  const size_t n = i420Size(s.width, s.height);
  // The number of pictures from the next key frame on: 50 - 25 = 25, or 10 - 6 = 4 for MJPEG.
  const size_t tail = parts.size() - nextKey;
  ASSERT_GE(chain.out.frames.size(), tail);
  for (size_t k = 0; k < tail; ++k) {
    // Counts from the end because the number of pictures from the damaged group is not fixed. With
    // 48 pictures out and a tail of 25, the first one compared is at index 23.
    const Output& o = chain.out.frames[chain.out.frames.size() - tail + k];
    EXPECT_EQ(o.attributes.time, int64_t(nextKey + k));
    ASSERT_EQ(o.bytes.size(), n);
    EXPECT_GE(psnr(o.bytes.data(), ref.data() + (nextKey + k) * n, n), 40.0) << "part " << nextKey + k;
  }
}

// The generator ends each test's name with the codec's name instead of an index.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecoder, ::testing::Values(kH264, kMpeg4, kMjpeg),
                         [](const ::testing::TestParamInfo<Codec>& info) { return std::string(info.param.name); });

TEST(VideoDecoderH264, ParameterSetOnlyPartGivesNothingAndTheNextPartDecodes) {
  const Stream s = streamA(kH264);
  std::vector<Bytes> parts = split(AV_CODEC_ID_H264, s.bytes);
  ASSERT_GE(parts.size(), 2u);
  // Cut the first access unit before its first slice (NAL type 5).
  const Bytes& first = parts[0];
  size_t cut = 0;
  // The bound keeps first[i + 3], the byte after the start code, inside the part.
  for (size_t i = 0; i + 4 < first.size(); ++i) {
    // A start code is 00 00 01, and the low five bits of the next byte are the NAL type: 0x65 &
    // 0x1F = 5.
    if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0x1F) == 5) {
      // A four-byte start code has one more zero in front. It goes with the slice, so that the
      // first piece does not end in a stray byte.
      cut = (i > 0 && first[i - 1] == 0) ? i - 1 : i;
      break;
    }
  }
  // Zero means that no such slice was found or that nothing comes before it; either way there
  // would be no parameter sets to send alone.
  ASSERT_GT(cut, 0u);
  Chain chain(kH264);
  EXPECT_EQ(chain.push(Bytes(first.begin(), first.begin() + cut), 0), rodex::FILTER_REFUSED);
  EXPECT_TRUE(chain.out.frames.empty());
  // This part holds the slice without its parameter sets, so it decodes only if the decoder kept
  // them from the part it refused.
  EXPECT_EQ(chain.push(Bytes(first.begin() + cut, first.end()), 1), rodex::FILTER_TAKEN);
  EXPECT_EQ(chain.push(parts[1], 2), rodex::FILTER_TAKEN);
  EXPECT_EQ(chain.out.frames.size(), 2u);
}

TEST(VideoDecoderH264, JoiningMidStreamStartsAtTheNextKeyFrame) {
  const Stream s = streamA(kH264);
  const std::vector<Bytes> parts = split(AV_CODEC_ID_H264, s.bytes);
  ASSERT_EQ(parts.size(), 50u);
  const Bytes ref = referenceOf(kH264, s);
  const size_t n = i420Size(320, 240);
  Chain chain(kH264);
  // These parts refer to earlier pictures that this decoder never received, so each is refused and
  // nothing comes out.
  for (size_t i = 10; i < 25; ++i) EXPECT_EQ(chain.push(parts[i], int64_t(i)), rodex::FILTER_REFUSED) << i;
  EXPECT_TRUE(chain.out.frames.empty());
  // Part 0 was never pushed, so the parameter sets have to come again in the stream by the time
  // this key frame is decoded.
  for (size_t i = 25; i < 50; ++i) EXPECT_EQ(chain.push(parts[i], int64_t(i)), rodex::FILTER_TAKEN) << i;
  ASSERT_EQ(chain.out.frames.size(), 25u);
  for (size_t k = 0; k < 25; ++k)
    EXPECT_GE(psnr(chain.out.frames[k].bytes.data(), ref.data() + (25 + k) * n, n), 40.0) << 25 + k;
}

TEST(VideoDecoderMjpeg, PartHoldingTwoPicturesYieldsOne) {
  const Stream s = streamA(kMjpeg);
  const std::vector<Bytes> parts = split(AV_CODEC_ID_MJPEG, s.bytes);
  Bytes two = parts[0];
  two.insert(two.end(), parts[1].begin(), parts[1].end());
  Chain chain(kMjpeg);
  EXPECT_EQ(chain.push(two, 0), rodex::FILTER_TAKEN);
  EXPECT_EQ(chain.out.frames.size(), 1u);
  EXPECT_EQ(chain.push(parts[2], 1), rodex::FILTER_TAKEN);
  // Exactly one more picture: the second one of the joined part is not handed on late.
  EXPECT_EQ(chain.out.frames.size(), 2u);
}

// Encoders other than cameras' send B-frames: their header says so, and the
// pictures come out in display order, each once.
TEST(VideoDecoderMpeg4, StreamWithBFramesComesOutInDisplayOrder) {
  // With -bf 2 up to two B-frames stand between reference pictures, so coded order and display
  // order differ; -g 12 puts more than one group into the 24 pictures.
  const std::string args =
      "-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 24 -c:v mpeg4 -q:v 3 -bf 2 -g 12 -f m4v {out}";
  const Stream s = make("video_mpeg4_bframes.m4v", args, 176, 144, 24);
  ASSERT_FALSE(s.bytes.empty());
  const std::vector<Bytes> parts = split(AV_CODEC_ID_MPEG4, s.bytes);
  ASSERT_EQ(int(parts.size()), s.frames);
  const Bytes ref = referenceOf(kMpeg4, s);
  const size_t n = i420Size(176, 144);
  ASSERT_EQ(ref.size(), n * 24);
  Chain chain(kMpeg4);
  // Parts go in coded order (0, 3, 1, 2, ...).
  for (size_t i = 0; i < parts.size(); ++i) chain.push(parts[i], int64_t(i));
  // The decoder holds the last reference picture back until more follows.
  ASSERT_GE(chain.out.frames.size(), 22u);
  // More than 24 would mean that a picture came out twice.
  ASSERT_LE(chain.out.frames.size(), 24u);
  for (size_t i = 0; i < chain.out.frames.size(); ++i) {
    const Output& f = chain.out.frames[i];
    ASSERT_EQ(f.bytes.size(), n);
    // Picture i of the display order matches best of all 24.
    size_t best = 0;
    // Below any PSNR, so the first candidate is always taken; on a tie the earlier picture stays.
    double bestPsnr = -1;
    // Searching all 24 shows which picture came out, so one that is repeated or out of order fails
    // by its index and not just by a low PSNR.
    for (size_t k = 0; k < 24; ++k) {
      const double p = psnr(f.bytes.data(), ref.data() + k * n, n);
      if (p > bestPsnr) {
        bestPsnr = p;
        best = k;
      }
    }
    EXPECT_EQ(best, i);
    EXPECT_GE(bestPsnr, 40.0) << "picture " << i;
  }
  // At the end of the stream the flush hands on what was held back.
  chain.manager->first()->flush();
  // The flush starts at the decoder, and what it hands on still goes through the scaler to the
  // collector.
  ASSERT_EQ(chain.out.frames.size(), 24u);
  EXPECT_GE(psnr(chain.out.frames.back().bytes.data(), ref.data() + 23 * n, n), 40.0);
  EXPECT_EQ(chain.out.nonZeroErrors, 0);
}

// H.264 with B-pyramids: the decoder holds two pictures back. The flush at
// the end of the stream hands them on, so every picture of ffmpeg's decode
// comes out once, in display order, each with its own part's time; after it
// the decoder takes the stream again from its key frame.
TEST(VideoDecoderH264, FlushHandsOnThePicturesHeldForReordering) {
  // The ffmpeg arguments below repeat this number as text, in -frames:v and -g; change them
  // together.
  constexpr int kFrames = 30;
  // b-adapt=0 makes x264 place the B-frames in a fixed pattern instead of choosing by content, so
  // the stream is sure to need reordering.
  const std::string args =
      "-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 30 -c:v libx264 -preset veryfast -bf 3 -x264-params "
      "b-pyramid=normal:b-adapt=0:sliced-threads=0 -threads 1 -g 30 -pix_fmt yuv420p -bsf:v h264_mp4toannexb "
      "-f h264 {out}";
  const Stream s = make("video_h264_bpyramid_176x144.h264", args, 176, 144, kFrames);
  ASSERT_FALSE(s.bytes.empty());
  const std::vector<Bytes> parts = split(AV_CODEC_ID_H264, s.bytes);
  ASSERT_EQ(int(parts.size()), kFrames);
  const Bytes ref = referenceOf(kH264, s);
  const size_t n = i420Size(176, 144);
  ASSERT_EQ(ref.size(), n * kFrames);
  Chain chain(kH264);
  // Times start at 400000, so a picture whose time was left at 0 would fail the comparison below.
  for (size_t i = 0; i < parts.size(); ++i) chain.push(parts[i], int64_t(i + 1) * 400000);
  EXPECT_GT(chain.manager->first()->reorderDepth(), 0);
  const size_t before = chain.out.frames.size();
  // At least one picture must still be held back here, or the flush below would prove nothing.
  EXPECT_LT(before, size_t(kFrames));
  chain.manager->first()->flush();
  ASSERT_EQ(chain.out.frames.size(), size_t(kFrames));
  std::vector<int64_t> times;
  for (size_t i = 0; i < chain.out.frames.size(); ++i) {
    const Output& f = chain.out.frames[i];
    ASSERT_EQ(f.bytes.size(), n);
    EXPECT_GE(psnr(f.bytes.data(), ref.data() + i * n, n), 40.0) << "picture " << i;
    times.push_back(f.attributes.time);
  }
  // Times are given in coded order but pictures come out in display order, so they are not rising.
  // If pictures are coded 0, 4, 2, 1, 3 with times 1 to 5 (in steps of 400000), display order
  // gives 1, 4, 3, 5, 2. Sorting checks that each time came out exactly once.
  std::sort(times.begin(), times.end());
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(times[i], int64_t(i + 1) * 400000);
  // A second flush has nothing left to hand on.
  chain.manager->first()->flush();
  EXPECT_EQ(chain.out.frames.size(), size_t(kFrames));
  // Played again from the key frame after the flush.
  for (size_t i = 0; i < parts.size(); ++i) chain.push(parts[i], int64_t(i + 1) * 400000);
  chain.manager->first()->flush();
  // The second pass adds its own 30 pictures, with none left over from the first pass and none
  // missing at the start.
  ASSERT_EQ(chain.out.frames.size(), size_t(2 * kFrames));
  // The same decoder gets the same parts again, so the bytes must be identical and not just close.
  for (size_t i = 0; i < size_t(kFrames); ++i)
    EXPECT_EQ(chain.out.frames[kFrames + i].bytes, chain.out.frames[i].bytes) << "picture " << i;
  EXPECT_EQ(chain.out.nonZeroErrors, 0);
}

// The flag asks libavcodec to hand out pictures without holding them for reordering. H.264 must
// not have it, as its B-frames need that delay.
TEST(VideoDecoderSetup, OnlyTheMpeg4DecoderIsLowDelay) {
  struct Row {
    AVCodecID id;
    bool lowDelay;
  };
  for (const Row& row : {Row{AV_CODEC_ID_MPEG4, true}, Row{AV_CODEC_ID_H264, false}, Row{AV_CODEC_ID_MJPEG, false}}) {
    rodex::ffmpeg_video_decoder d(nullptr, nullptr, nullptr, row.id);
    // Has to hold before codecContext() is dereferenced.
    ASSERT_TRUE(d.isOpen());
    EXPECT_EQ((d.codecContext()->flags & AV_CODEC_FLAG_LOW_DELAY) != 0, row.lowDelay) << avcodec_get_name(row.id);
  }
}

// Construction must succeed even when there is no codec to open; the failure shows only in
// isOpen() and in the refusals.
TEST(VideoDecoderSetup, DecoderWithoutACodecExistsAndRefusesEveryPart) {
  rodex::ffmpeg_video_decoder d(nullptr, nullptr, nullptr, AV_CODEC_ID_NONE);
  EXPECT_FALSE(d.isOpen());
  rodex::FrameBuffer* f = new rodex::FrameBuffer;
  rodex::FrameAttributes a;
  // A start code and a slice header byte make the part look like real data, so the refusal comes
  // from the absent codec and not from an empty part.
  a.data = pooled({0, 0, 0, 1, 0x65});
  a.size = 5;
  f->setAttributes(a);
  EXPECT_EQ(d.process(f), rodex::FILTER_REFUSED);
  EXPECT_EQ(d.process(nullptr), rodex::FILTER_REFUSED);
  f->release();
}

TEST(VideoDecoderSetup, UnknownMimeTypeBuildsNoChainAndItsPartsAreRefused) {
  // Both a video type without a decoder here and an audio type give -1.
  EXPECT_EQ(rodex::decoderFilterTypeFor(rodex::GetCodecByMime("video/x-vp9")), -1);
  EXPECT_EQ(rodex::decoderFilterTypeFor(rodex::GetCodecByMime("audio/x-g711-alaw")), -1);
  rodex::FilterManager* m = rodex::CreateFilterManager();
  // The -1 becomes the largest uint32_t, and whatever CreateFilter returns for it goes to
  // setFirst() unchecked; the manager must cope and refuse the push.
  m->setFirst(rodex::CreateFilter(uint32_t(-1), nullptr, nullptr, nullptr));
  EXPECT_EQ(m->push(pooled({1, 2, 3}), 3, 0, 0, true), rodex::FILTER_REFUSED);
  rodex::ReleaseFilterManager(m);
}

TEST(VideoDecoderSetup, CallbackFrameOwnsAContiguousCopyThatOutlivesTheDecoder) {
  const Stream s = streamA(kH264);
  const std::vector<Bytes> parts = split(AV_CODEC_ID_H264, s.bytes);
  Collector out;
  // There is no scaler in this chain, so the collector gets the decoder's own callback frames.
  rodex::BaseFilter* decoder = rodex::CreateFilter(rodex::FILTER_H264_DECODER, &Collector::callback, &out,
                                                   &SysUtils::ExtBufMgrAllocator::instance());
  rodex::FilterManager* m = rodex::CreateFilterManager();
  m->setFirst(decoder);
  for (int i = 0; i < 3; ++i) m->push(pooled(parts[i]), int32_t(parts[i].size()), i, 0, i == 0);
  // Takes the decoder down before any frame is looked at, so the buffers below live only through
  // the collector's references.
  rodex::ReleaseFilterManager(m);
  ASSERT_EQ(out.frames.size(), 3u);
  const Bytes ref = referenceOf(kH264, s);
  const size_t n = i420Size(320, 240);
  for (size_t i = 0; i < 3; ++i) {
    const rodex::FrameAttributes& a = out.frames[i].attributes;
    // Exactly width * height * 3 / 2 = 115200 bytes, so the rows and planes follow each other
    // without padding.
    EXPECT_EQ(size_t(a.size), n);
    EXPECT_EQ(a.pixelFormat, AV_PIX_FMT_YUV420P);
    // Read through the kept buffer itself, after the decoder is gone.
    EXPECT_GE(psnr(static_cast<const uint8_t*>(a.data.buffer()), ref.data() + i * n, n), 40.0);
  }
}

TEST(VideoDecoderSetup, DecodersOpenedAtOnceOnTwoThreadsBothWork) {
  const Stream s = streamA(kH264);
  const std::vector<Bytes> parts = split(AV_CODEC_ID_H264, s.bytes);
  // Both threads add to this, hence the atomic.
  std::atomic<int> pictures{0};
  // The parts are only read and each round builds its own chain, so what the threads share is the
  // allocator instance and any global state used while codecs are opened and closed.
  auto run = [&] {
    for (int round = 0; round < 5; ++round) {
      Chain chain(kH264);
      for (int i = 0; i < 3; ++i) chain.push(parts[i], i);
      pictures += int(chain.out.frames.size());
    }
  };
  std::thread t1(run), t2(run);
  t1.join();
  t2.join();
  // Two threads, five rounds and three pictures make 30; a failed open or a lost picture on either
  // thread lowers the sum.
  EXPECT_EQ(pictures.load(), 2 * 5 * 3);
}

}  // namespace

// The colour a stream tags travels with its pictures through the scaler,
// which keeps their values as they are: what ffprobe reports is what the
// frames declare, and the bytes are the decoder's own.
TEST(VideoDecoderColour, PicturesDeclareTheColourTheStreamTags) {
  for (const ColourStream& c : colourStreams()) {
    SCOPED_TRACE(c.name);
    const Stream s = makeColourStream(c);
    ASSERT_FALSE(s.bytes.empty());
    const rodex::PictureColour probed = probedColour(s.path);
    // Checks the made stream first: if ffmpeg did not write the intended tags, the comparison with
    // the frames would say nothing.
    EXPECT_EQ(probed.range, c.range);
    EXPECT_EQ(probed.matrix, c.matrix);

    const Codec& codec = c.codec == AV_CODEC_ID_H264 ? kH264 : kMjpeg;
    Chain chain(codec);
    for (const Bytes& part : split(c.codec, s.bytes)) chain.push(part, 0);
    ASSERT_EQ(int(chain.out.frames.size()), s.frames);
    // yuvj420p is ffmpeg's full-range form of yuv420p. Asking for the stream's own range keeps
    // ffmpeg from converting the values of the reference.
    const std::string format = c.range == rodex::COLOUR_RANGE_FULL ? "yuvj420p" : "yuv420p";
    const Bytes ref = reference(std::string("colour_") + c.name + "." + format, s.path, c.demuxer, format);
    const size_t n = i420Size(s.width, s.height);
    ASSERT_EQ(ref.size(), n * size_t(s.frames));
    for (size_t i = 0; i < chain.out.frames.size(); ++i) {
      const Output& o = chain.out.frames[i];
      EXPECT_EQ(o.attributes.colour, probed) << "picture " << i;
      EXPECT_EQ(o.attributes.pixelFormat, rodex::PIXEL_FORMAT_I420);
      EXPECT_GE(psnr(o.bytes.data(), ref.data() + i * n, n), 40.0) << "picture " << i;
    }
  }
}

// The scaler's packed output (thumbnails) is converted with the declared
// colour, as ffmpeg converts the same stream; an owner that asks for
// limited range gets it, and the frame says so.
TEST(VideoDecoderColour, ScalerConvertsWithTheDeclaredColourAndLimitsOnRequest) {
  for (const ColourStream& c : colourStreams()) {
    SCOPED_TRACE(c.name);
    const Stream s = makeColourStream(c);
    ASSERT_FALSE(s.bytes.empty());
    const Bytes rgb = ffmpegRgb(c, s, true);
    // Three bytes per pixel, for one picture of kQuadrantSize squared.
    ASSERT_EQ(rgb.size(), size_t(kQuadrantSize) * kQuadrantSize * 3);
    const std::vector<Bytes> parts = split(c.codec, s.bytes);
    ASSERT_FALSE(parts.empty());
    const Codec& codec = c.codec == AV_CODEC_ID_H264 ? kH264 : kMjpeg;

    struct Case {
      uint8_t convertToRgb;
      uint8_t limitedRange;
    };
    // The first case asks for packed BGRA, the second for planar output brought to limited range.
    for (const Case k : {Case{1, 0}, Case{0, 1}}) {
      Chain chain(codec);
      rodex::ScaleParams params;
      params.convertToRgb = k.convertToRgb;
      params.limitedRange = k.limitedRange;
      // Replaces the options set by the Chain constructor, and does so before the first part is
      // pushed.
      chain.scaler->setOption(rodex::OPTION_SCALE_PARAMS, &params);
      chain.push(parts[0], 0);
      ASSERT_EQ(chain.out.frames.size(), 1u);
      const Output& o = chain.out.frames[0];
      // Neither conversion changes the declared matrix; only the range may differ from the
      // stream's.
      EXPECT_EQ(o.attributes.colour.matrix, c.matrix);
      if (k.convertToRgb) {
        ASSERT_EQ(o.attributes.pixelFormat, rodex::PIXEL_FORMAT_BGRA32);
        ASSERT_EQ(o.bytes.size(), size_t(kQuadrantSize) * kQuadrantSize * 4);
        // The output has four bytes per pixel and the reference three. A difference of up to 2 per
        // value leaves room for rounding.
        EXPECT_LE(largestDifference(o.bytes.data(), rgb, true), 2);
      } else {
        EXPECT_EQ(o.attributes.colour.range, rodex::COLOUR_RANGE_LIMITED);
        // ffmpeg's own limited-range decode of the same stream.
        const Bytes ref = reference(std::string("colour_") + c.name + ".limited.yuv", s.path, c.demuxer);
        ASSERT_EQ(o.bytes.size(), i420Size(kQuadrantSize, kQuadrantSize));
        // One part was pushed, so only the first picture of the reference is compared.
        EXPECT_GE(psnr(o.bytes.data(), ref.data(), o.bytes.size()), 40.0);
      }
    }
  }
}
