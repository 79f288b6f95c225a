// The scaler filter: output sizes per mode, algorithm choice, pass-through,
// the I420 to B, G, R, A conversion, and pictures against libswscale itself.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "engine/media/AvcodecFrame.h"
#include "engine/media/BaseFilter.h"
#include "engine/media/FilterManager.h"
#include "engine/media/ffmpeg_swscale.h"
#include "media/VideoFixtures.h"
#include "sysutils/ExtBufMgr.h"

namespace {

using namespace VideoFixtures;
using rodex::ffmpeg_swscale;

// A picture frame over a pooled I420 (or other format) buffer.
rodex::AvcodecFrame* pictureFrame(const Bytes& bytes, int w, int h, int32_t format = rodex::PIXEL_FORMAT_I420) {
  // The caller gets the frame with a reference of its own and must release it once process() has
  // returned, as the tests below do.
  rodex::AvcodecFrame* f = new rodex::AvcodecFrame;
  rodex::FrameAttributes a;
  a.compressed = false;
  a.pixelFormat = format;
  a.width = w;
  a.height = h;
  a.size = int32_t(bytes.size());
  a.data = pooled(bytes);
  // A fixed time, so that a test can see it arrive unchanged on the output picture.
  a.time = 77;
  a.streamInfo.mimeType = "video/x-h264";
  f->setAttributes(a);
  return f;
}

// The pattern depends only on the size, so a second call gives the same bytes to compare with.
// Luma stays within 16 to 235 and chroma within 64 to 191. At width 640 the first pixel of row 1
// has i = 640, so (4480 + 3) % 220 = 83 and the value is 99.
Bytes gradientI420(int w, int h) {
  Bytes b(i420Size(w, h));
  for (size_t i = 0; i < size_t(w) * h; ++i) b[i] = uint8_t(16 + (i * 7 + i / w * 3) % 220);
  for (size_t i = size_t(w) * h; i < b.size(); ++i) b[i] = uint8_t(64 + i % 128);
  return b;
}

// Holds a scaler with the collector that receives its pictures. The collector is declared first
// because the scaler is given its address, and members are destroyed in reverse order, so it also
// outlives the scaler.
struct ScalerUnderTest {
  Collector out;
  ffmpeg_swscale scaler{&Collector::callback, &out, &SysUtils::ExtBufMgrAllocator::instance()};
  void option(uint32_t w, uint32_t h, uint32_t mode, uint8_t rgb) {
    rodex::ScaleParams p;
    p.width = w;
    p.height = h;
    p.mode = mode;
    p.convertToRgb = rgb;
    scaler.setOption(rodex::OPTION_SCALE_PARAMS, &p);
  }
  // Sends one generated picture through and returns the newest collected output. The reference
  // points into out.frames, so read it before feeding again. At least one picture must have been
  // delivered, since back() needs an element.
  const Output& feed(int w, int h, int32_t format = rodex::PIXEL_FORMAT_I420) {
    // Formats other than I420 get a flat fill of 128, which is enough where only format and size
    // are checked.
    const Bytes src = format == rodex::PIXEL_FORMAT_I420
                          ? gradientI420(w, h)
                          : Bytes(size_t(rodex::AvcodecFrame::pictureSize(format, w, h)), 128);
    rodex::AvcodecFrame* f = pictureFrame(src, w, h, format);
    EXPECT_EQ(scaler.process(f), rodex::FILTER_TAKEN);
    f->release();
    return out.frames.back();
  }
};

TEST(ScalerModes, OutputSizeTable) {
  struct Row {
    const char* name;
    uint32_t sw, sh, rw, rh, mode;
    uint32_t ow, oh;
  };
  // Rows give source, request, mode and expected output. A zero in either requested dimension
  // keeps the source size. Mode 1 takes the exact request as soon as one source dimension exceeds
  // it, as 400x100 does by width alone. Modes 2 and 3 use the smaller ratio: 1280x720 into 320x240
  // scales by 1/4 to 320x180, and 480x640 by 240/640 to 180x240. 10000x1 would give a height of
  // 0.032, which is raised to 1.
  const Row rows[] = {
      {"no request keeps the source", 640, 480, 0, 0, 0, 640, 480},
      {"width only keeps the source", 640, 480, 320, 0, 2, 640, 480},
      {"mode 0 exact, aspect not kept", 1280, 720, 320, 240, 0, 320, 240},
      {"mode 0 enlarges", 160, 120, 320, 240, 0, 320, 240},
      {"mode 1 larger source", 1280, 720, 320, 240, 1, 320, 240},
      {"mode 1 fitting source", 160, 120, 320, 240, 1, 160, 120},
      {"mode 1 wider source", 400, 100, 320, 240, 1, 320, 240},
      {"mode 2 shrinks keeping aspect", 1280, 720, 320, 240, 2, 320, 180},
      {"mode 2 enlarges", 160, 120, 320, 240, 2, 320, 240},
      {"mode 2 tall source", 480, 640, 320, 240, 2, 180, 240},
      {"mode 3 fitting source", 160, 120, 320, 240, 3, 160, 120},
      {"mode 3 larger source", 1280, 720, 320, 240, 3, 320, 180},
      {"mode 2 extreme aspect keeps a pixel", 10000, 1, 320, 240, 2, 320, 1},
      {"other mode before any context", 640, 480, 320, 240, 7, 640, 480},
  };
  for (const Row& r : rows) {
    // The empty last argument means that there is no earlier output size to fall back on.
    const rodex::OutputSize o = ffmpeg_swscale::computeOutputSize(r.sw, r.sh, r.rw, r.rh, r.mode, {});
    EXPECT_EQ(o.width, r.ow) << r.name;
    EXPECT_EQ(o.height, r.oh) << r.name;
  }
  // With an earlier output size given, an unknown mode keeps that size and ignores both source and
  // request.
  const rodex::OutputSize kept = ffmpeg_swscale::computeOutputSize(640, 480, 320, 240, 9, {200, 100});
  EXPECT_EQ(kept.width, 200u);
  EXPECT_EQ(kept.height, 100u);
}

// Fast bilinear needs the source to be below 800 wide and below 600 high. 800x480 and 640x600 each
// reach just one of the limits, and either is enough to switch to area averaging.
TEST(ScalerModes, AlgorithmFollowsTheSourceSize) {
  EXPECT_EQ(ffmpeg_swscale::algorithmFor(640, 480), SWS_FAST_BILINEAR);
  EXPECT_EQ(ffmpeg_swscale::algorithmFor(799, 599), SWS_FAST_BILINEAR);
  EXPECT_EQ(ffmpeg_swscale::algorithmFor(800, 480), SWS_AREA);
  EXPECT_EQ(ffmpeg_swscale::algorithmFor(640, 600), SWS_AREA);
  EXPECT_EQ(ffmpeg_swscale::algorithmFor(1280, 720), SWS_AREA);
}

TEST(ScalerFrames, SourceSizeRequestGivesTheWholeI420Picture) {
  ScalerUnderTest s;
  s.option(0, 0, 0, 0);
  const Output& o = s.feed(640, 480);
  EXPECT_EQ(o.attributes.width, 640);
  EXPECT_EQ(o.attributes.height, 480);
  // 640 * 480 luma bytes plus half as many for chroma: 307200 + 153600.
  EXPECT_EQ(o.attributes.size, 460800);
  EXPECT_EQ(o.attributes.pixelFormat, rodex::PIXEL_FORMAT_I420);
  EXPECT_FALSE(o.attributes.compressed);
  EXPECT_EQ(o.attributes.time, 77);
  EXPECT_EQ(o.attributes.streamInfo.mimeType, "video/x-h264");
  EXPECT_EQ(o.bytes, gradientI420(640, 480));
  // Same size again: passed through (a pool copy), no new context.
  const int contexts = s.scaler.contextsMade();
  const Output& again = s.feed(640, 480);
  EXPECT_EQ(again.bytes, gradientI420(640, 480));
  // Compared with the count after the first picture, so the check holds whether or not that
  // picture needed a context.
  EXPECT_EQ(s.scaler.contextsMade(), contexts);
}

TEST(ScalerFrames, ContextFollowsSourceAndOutputChanges) {
  ScalerUnderTest s;
  s.option(320, 240, 0, 0);
  const Output& a = s.feed(640, 480);
  EXPECT_EQ(a.attributes.width, 320);
  EXPECT_EQ(a.attributes.size, 320 * 240 * 3 / 2);
  EXPECT_EQ(s.scaler.contextAlgorithm(), SWS_FAST_BILINEAR);
  EXPECT_EQ(s.scaler.contextsMade(), 1);
  s.feed(640, 480);
  // Source and output sizes are unchanged, so the context from the first picture is used again.
  EXPECT_EQ(s.scaler.contextsMade(), 1);
  const Output& b = s.feed(1280, 720);
  EXPECT_EQ(b.attributes.width, 320);
  EXPECT_EQ(b.attributes.height, 240);
  EXPECT_EQ(s.scaler.contextAlgorithm(), SWS_AREA);
  // The output is still 320x240, but the larger source needs a context of its own, now with the
  // other algorithm.
  EXPECT_EQ(s.scaler.contextsMade(), 2);
  // A new request takes effect with the next picture, even one that has
  // the old output size already.
  s.option(160, 120, 0, 0);
  // The source has exactly the size of the previous output. A scaler still working to the old
  // request would return it at 320x240.
  const Output& c = s.feed(320, 240);
  EXPECT_EQ(c.attributes.width, 160);
  EXPECT_EQ(c.attributes.height, 120);
}

TEST(ScalerFrames, NonI420SourceIsConvertedEvenAtTheOutputSize) {
  ScalerUnderTest s;
  s.option(64, 48, 0, 0);
  // The requested size equals the source size, so only the pixel format can force a conversion. In
  // I420 the picture takes 4608 bytes, against 6144 in 4:2:2.
  const Output& o = s.feed(64, 48, AV_PIX_FMT_YUVJ422P);
  EXPECT_EQ(o.attributes.pixelFormat, rodex::PIXEL_FORMAT_I420);
  EXPECT_EQ(o.attributes.width, 64);
  EXPECT_EQ(size_t(o.attributes.size), i420Size(64, 48));
  // A context was made, so the picture went through libswscale and was not passed on as it came.
  EXPECT_EQ(s.scaler.contextsMade(), 1);
}

TEST(ScalerFrames, OddOutputWidthKeepsThePackedLayoutConsistent) {
  ScalerUnderTest s;
  // Both dimensions are odd, so the chroma planes round up to 51x38. The buffer is 7575 + 2 * 1938
  // = 11451 bytes.
  s.option(101, 75, 0, 0);
  const Output& o = s.feed(200, 150);
  ASSERT_EQ(size_t(o.attributes.size), i420Size(101, 75));
  // The frame's own planes describe exactly its buffer.
  rodex::AvcodecFrame* f = new rodex::AvcodecFrame;
  // A fresh frame works out its plane pointers from the attributes alone. U must start at byte
  // 7575 and V at 9513. Rounding the chroma width down to 50 would misplace V and skew the rows.
  f->setAttributes(o.attributes);
  const uint8_t* base = static_cast<const uint8_t*>(o.attributes.data.buffer());
  EXPECT_EQ(f->picture().data[1] - base, 101 * 75);
  EXPECT_EQ(f->picture().linesize[1], 51);
  EXPECT_EQ(f->picture().data[2] - base, 101 * 75 + 51 * 38);
  f->release();
}

TEST(ScalerRgb, BlackAndWhiteLimits) {
  struct Row {
    uint8_t y;
    uint8_t expected;
  };
  // Limited-range luma runs from 16 to 235 and has to be stretched to 0 to 255. Without that,
  // black would come out as 16 and white as 235.
  for (const Row& r : {Row{16, 0}, Row{235, 255}}) {
    ScalerUnderTest s;
    s.option(0, 0, 0, 1);
    // A 2x2 I420 picture is four Y bytes, one U and one V. Chroma of 128 is neutral, so B, G and R
    // must be equal.
    Bytes pic = {r.y, r.y, r.y, r.y, 128, 128};
    rodex::AvcodecFrame* f = pictureFrame(pic, 2, 2);
    EXPECT_EQ(s.scaler.process(f), rodex::FILTER_TAKEN);
    f->release();
    ASSERT_EQ(s.out.frames.size(), 1u);
    const Output& o = s.out.frames[0];
    EXPECT_EQ(o.attributes.pixelFormat, rodex::PIXEL_FORMAT_BGRA32);
    EXPECT_EQ(o.attributes.size, 16);
    for (int px = 0; px < 4; ++px) {
      EXPECT_EQ(o.bytes[px * 4 + 0], r.expected);
      EXPECT_EQ(o.bytes[px * 4 + 1], r.expected);
      EXPECT_EQ(o.bytes[px * 4 + 2], r.expected);
      // The source has no alpha, so the fourth byte is filled in as opaque.
      EXPECT_EQ(o.bytes[px * 4 + 3], 255);
    }
  }
}

TEST(ScalerRgb, ColoursFollowTheChromaOfEach2x2Block) {
  // Pure red in limited-range BT.601: Y 81, U 90, V 240.
  Bytes out(4 * 4 * 2);
  // Two rows of four pixels make two 2x2 blocks side by side, each with one U and one V. Luma is
  // the same everywhere, so any difference between the blocks comes from chroma.
  const uint8_t y[8] = {81, 81, 81, 81, 81, 81, 81, 81};
  const uint8_t u[2] = {90, 128};
  const uint8_t v[2] = {240, 128};
  ffmpeg_swscale::i420ToBgra(y, 4, u, v, 2, 4, 2, out.data());
  // Bytes are in B, G, R, A order, so red is at offset 2. Red works out at about 1.164 * 65 +
  // 1.596 * 112 = 254, and green at about 0.
  EXPECT_GT(out[2], 240);             // R of the left block
  EXPECT_LT(out[1], 10);              // G
  // Byte 8 is the third pixel, the first of the right block. Its neutral chroma must give equal B,
  // G and R, with nothing carried over from the red block.
  EXPECT_EQ(out[8 + 0], out[8 + 1]);  // right block is grey
  EXPECT_EQ(out[8 + 1], out[8 + 2]);
}

TEST(ScalerFrames, EachDownstreamFilterGetsItsOwnPicture) {
  Collector a, b;
  // The scaler has no callback of its own here, so its pictures can be seen only through the two
  // bypass filters.
  auto* scaler = new ffmpeg_swscale(nullptr, nullptr, nullptr);
  rodex::ScaleParams p;
  p.width = 32;
  p.height = 24;
  scaler->setOption(rodex::OPTION_SCALE_PARAMS, &p);
  scaler->addDownstream(rodex::CreateFilter(rodex::FILTER_BYPASS, &Collector::callback, &a, nullptr));
  scaler->addDownstream(rodex::CreateFilter(rodex::FILTER_BYPASS, &Collector::callback, &b, nullptr));
  rodex::AvcodecFrame* f = pictureFrame(gradientI420(64, 48), 64, 48);
  EXPECT_EQ(scaler->process(f), rodex::FILTER_TAKEN);
  f->release();
  ASSERT_EQ(a.frames.size(), 1u);
  ASSERT_EQ(b.frames.size(), 1u);
  // Different buffers with equal content: one filter may change its picture in place without the
  // other seeing it.
  EXPECT_NE(a.frames[0].attributes.data.buffer(), b.frames[0].attributes.data.buffer());
  EXPECT_EQ(a.frames[0].bytes, b.frames[0].bytes);
  delete scaler;
}

TEST(ScalerFrames, FrameWithoutAPictureIsRefused) {
  ScalerUnderTest s;
  // A plain FrameBuffer is not an AvcodecFrame and carries no picture to scale. It and a null
  // frame are both refused, and neither reaches the callback.
  rodex::FrameBuffer* plain = new rodex::FrameBuffer;
  EXPECT_EQ(s.scaler.process(plain), rodex::FILTER_REFUSED);
  plain->release();
  EXPECT_EQ(s.scaler.process(nullptr), rodex::FILTER_REFUSED);
  EXPECT_TRUE(s.out.frames.empty());
}

// Decoded pictures scaled by the chain against libswscale called directly
// with the same algorithm on ffmpeg's own decode of the stream.
TEST(ScalerPictures, MatchLibswscaleOnDecodedVideo) {
  const Stream st = make("video_h264_320x240.h264", h264Args(320, 240, 50, 25), 320, 240, 50);
  const std::vector<Bytes> parts = split(AV_CODEC_ID_H264, st.bytes);
  const Bytes ref = reference("video_h264_320x240.h264.yuv", st.path, "h264");
  ASSERT_EQ(int(parts.size()), 50);
  const int ow = 200, oh = 150;
  Collector out;
  rodex::BaseFilter* decoder = rodex::CreateFilter(rodex::FILTER_H264_DECODER, &Collector::callback, &out, nullptr);
  rodex::BaseFilter* scaler = rodex::CreateFilter(rodex::FILTER_SCALER, &Collector::callback, &out, nullptr);
  rodex::ScaleParams p;
  p.width = ow;
  p.height = oh;
  scaler->setOption(rodex::OPTION_SCALE_PARAMS, &p);
  // Decoder and scaler share one collector, yet eight parts must give eight frames and not
  // sixteen: with a filter downstream, the decoder's pictures go there instead of to its callback.
  decoder->addDownstream(scaler);
  rodex::FilterManager m;
  m.setFirst(decoder);
  const int frames = 8;
  for (int i = 0; i < frames; ++i) m.push(pooled(parts[i]), int32_t(parts[i].size()), i, 0, false);
  ASSERT_EQ(int(out.frames.size()), frames);

  // The flag has to be the one algorithmFor() picks for a 320x240 source, or the exact comparison
  // below could not hold. One context serves all the frames because the sizes stay the same.
  SwsContext* sws = sws_getContext(320, 240, AV_PIX_FMT_YUV420P, ow, oh, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr,
                                   nullptr, nullptr);
  ASSERT_TRUE(sws);
  const size_t inN = i420Size(320, 240), outN = i420Size(ow, oh);
  Bytes expected(outN);
  for (int i = 0; i < frames; ++i) {
    const uint8_t* in = ref.data() + size_t(i) * inN;
    // The planes are packed one after another: U starts at byte 76800 and V at 96000.
    const uint8_t* src[4] = {in, in + 320 * 240, in + 320 * 240 + 160 * 120, nullptr};
    const int srcStride[4] = {320, 160, 160, 0};
    // The 200x150 output is packed the same way, with U at 30000, V at 37500 and 45000 bytes in
    // all.
    uint8_t* dst[4] = {expected.data(), expected.data() + ow * oh, expected.data() + ow * oh + 100 * 75, nullptr};
    const int dstStride[4] = {ow, 100, 100, 0};
    sws_scale(sws, src, srcStride, 0, 240, dst, dstStride);
    ASSERT_EQ(out.frames[i].bytes.size(), outN);
    // Exact equality is required, as H.264 decoding is bit-exact and both sides scale with the
    // same library, sizes and algorithm.
    EXPECT_EQ(out.frames[i].bytes, expected) << "frame " << i;
  }
  sws_freeContext(sws);
}

// The packed 32-bit output against libswscale's own B, G, R, A conversion of
// the same picture (the two round differently; they agree to within a step).
TEST(ScalerPictures, RgbOutputMatchesLibswscaleBgra) {
  const Stream st = make("video_h264_320x240.h264", h264Args(320, 240, 50, 25), 320, 240, 50);
  const std::vector<Bytes> parts = split(AV_CODEC_ID_H264, st.bytes);
  const Bytes ref = reference("video_h264_320x240.h264.yuv", st.path, "h264");
  ASSERT_GE(parts.size(), 3u);
  Collector out;
  rodex::BaseFilter* decoder = rodex::CreateFilter(rodex::FILTER_H264_DECODER, &Collector::callback, &out, nullptr);
  rodex::BaseFilter* scaler = rodex::CreateFilter(rodex::FILTER_SCALER, &Collector::callback, &out, nullptr);
  rodex::ScaleParams p;
  // Width and height keep their defaults, so the picture stays at its source size and only the
  // conversion is tested.
  p.convertToRgb = 1;
  scaler->setOption(rodex::OPTION_SCALE_PARAMS, &p);
  decoder->addDownstream(scaler);
  rodex::FilterManager m;
  m.setFirst(decoder);
  for (int i = 0; i < 3; ++i) m.push(pooled(parts[i]), int32_t(parts[i].size()), i, 0, false);
  ASSERT_EQ(out.frames.size(), 3u);
  // Source and output sizes are equal, so nothing is scaled. SWS_POINT repeats chroma samples
  // instead of blending them, in line with one colour per 2x2 block in the scaler's own
  // conversion.
  SwsContext* sws =
      sws_getContext(320, 240, AV_PIX_FMT_YUV420P, 320, 240, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  ASSERT_TRUE(sws);
  Bytes expected(320 * 240 * 4);
  for (int i = 0; i < 3; ++i) {
    const uint8_t* in = ref.data() + size_t(i) * i420Size(320, 240);
    const uint8_t* src[4] = {in, in + 320 * 240, in + 320 * 240 + 160 * 120, nullptr};
    const int srcStride[4] = {320, 160, 160, 0};
    // Packed output has a single plane, with rows of 320 * 4 = 1280 bytes.
    uint8_t* dst[4] = {expected.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {320 * 4, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, 240, dst, dstStride);
    const Output& o = out.frames[i];
    EXPECT_EQ(o.attributes.pixelFormat, rodex::PIXEL_FORMAT_BGRA32);
    ASSERT_EQ(o.bytes.size(), expected.size());
    // 40 dB allows a mean squared error of about 6.5 per byte, which leaves room for rounding but
    // not for exchanged channels. The alpha bytes count in the figure too.
    EXPECT_GE(psnr(o.bytes.data(), expected.data(), expected.size()), 40.0) << "frame " << i;
  }
  sws_freeContext(sws);
}

}  // namespace
