/*
 * Checks the way from a frame's type number to a finished picture: codec lookup, plane layout,
 * scaling choice, flipping, privacy masks and colour conversion. Small synthetic pictures make the
 * expected bytes computable by hand, and the last test decodes real streams and compares the
 * result with ffmpeg's. A color_space_transformer keeps its latest picture with size and time, so
 * in tests that reuse one object the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "engine/media/FilterChain.h"
#include "engine/media/FilterManager.h"
#include "engine/media/MimeCodecTable.h"
#include "engine/textprotocols/player/ColorSpaceTransformer.h"
#include "engine/textprotocols/player/PictureConverter.h"
#include "engine/textprotocols/TypeCodes.h"
#include "media/VideoFixtures.h"

// Neighbouring numbers can differ in kind: 0x4000 is audio while 0x4001 is a video key type. An id
// of 0 means that the type has no audio codec.
TEST(TextTypeCodes, VideoAudioAndCodecIds) {
  EXPECT_TRUE(IsAudioType(3));
  EXPECT_FALSE(IsAudioType(4));
  EXPECT_FALSE(IsAudioType(0x4001));
  EXPECT_TRUE(IsVideoKeyType(0x4001));
  EXPECT_TRUE(IsVideoKeyType(1));
  EXPECT_FALSE(IsVideoKeyType(0x4002));
  EXPECT_TRUE(IsAudioType(0x4000));
  struct Row {
    uint16_t type;
    // The 0x20xx rows with an id follow low byte + 52: 0x07 gives 59, 0x10 gives 68 and 0x1B gives
    // 79. 0x201C would continue to 80 but has no codec and must give 0.
    int id;
  } rows[] = {{0x4000, 5}, {0x2010, 68}, {0x2007, 59}, {0x201B, 79}, {0x5007, 57}, {0x5000, 50},
              {0x1014, 0}, {0x0008, 81}, {0xA01A, 45}, {0x3101, 46}, {0x201C, 0}};
  for (const Row& row : rows) EXPECT_EQ(AudioCodecIdForType(row.type), row.id) << std::hex << row.type;
}

TEST(TextPictureConverter, AlgorithmPlanesAndRefusals) {
  // 640x480 still uses the fast algorithm. More width alone (800x480) or more height alone
  // (640x600) is enough to switch to SWS_AREA.
  EXPECT_EQ(CPictureConverter::ScaleAlgorithm(640, 480), SWS_FAST_BILINEAR);
  EXPECT_EQ(CPictureConverter::ScaleAlgorithm(800, 480), SWS_AREA);
  EXPECT_EQ(CPictureConverter::ScaleAlgorithm(640, 600), SWS_AREA);

  std::vector<uint8_t> src(8 * 4 * 3 / 2, 0);
  // For a bottom-up read each plane starts at its last row and steps backwards. With stride 8 and
  // height 4, luma takes 32 bytes and its last row starts at 3 * 8 = 24. Each chroma plane has two
  // rows of 4 bytes, so U starts at 32 + 4 = 36 and V at 40 + 4 = 44.
  PicturePlanes p = CPictureConverter::SourcePlanes(src.data(), 4, 8, kPictureYUV420P, true);
  EXPECT_EQ(p.data[0] - src.data(), 24);
  EXPECT_EQ(p.data[1] - src.data(), 36);
  EXPECT_EQ(p.data[2] - src.data(), 44);
  EXPECT_EQ(p.stride[0], -8);
  EXPECT_EQ(p.stride[1], -4);
  EXPECT_EQ(p.stride[2], -4);

  CPictureConverter converter;
  // The 0xAB filling shows whether a refused conversion wrote anything to the target.
  std::vector<uint8_t> dst(8 * 4 * 3, 0xAB);
  // The three refusals are an output format of 3, a missing target and a missing source.
  EXPECT_FALSE(converter.Convert(dst.data(), 8, 4, 24, 3, src.data(), 8, 4, 8, kPictureYUV420P, false));
  EXPECT_FALSE(converter.Convert(nullptr, 8, 4, 24, kPictureRGB24, src.data(), 8, 4, 8, kPictureYUV420P, false));
  EXPECT_FALSE(converter.Convert(dst.data(), 8, 4, 24, kPictureRGB24, nullptr, 8, 4, 8, kPictureYUV420P, false));
  for (uint8_t b : dst) ASSERT_EQ(b, 0xAB);
}

TEST(TextPictureConverter, FlipReadsBottomRowFirst) {
  const int w = 16, h = 8;
  std::vector<uint8_t> rgb(w * h * 3);
  // A row holds one value in all three channels, from 0 at the top to 210 at the bottom. Swapping
  // red and blue therefore changes nothing, and what remains visible is the order of the rows.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) rgb[y * w * 3 + x] = static_cast<uint8_t>(y * 30);
  CPictureConverter converter;
  std::vector<uint8_t> flipped(rgb.size());
  ASSERT_TRUE(
      converter.Convert(flipped.data(), w, h, w * 3, kPictureBGR24, rgb.data(), w, h, w * 3, kPictureRGB24, true));
  EXPECT_EQ(flipped[0], rgb[(h - 1) * w * 3]);
  EXPECT_EQ(flipped[(h - 1) * w * 3], rgb[0]);
}

namespace {

// A YUV420P picture with 200 in all three planes. The value differs from both painted ones, 0 for
// luma and 128 for chroma, so masked bytes can be told apart. The size formula suits even
// dimensions.
std::vector<uint8_t> GreyPicture(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2, 200);
  return p;
}

PrivacyMask OneRect(int viewW, int viewH, PrivacyRect r) {
  // PrivacySize takes the height first, the reverse of this function's parameters. The callers
  // pass the picture's own size as the view, so rectangle coordinates are picture pixels.
  PrivacyMask mask(PrivacySize{viewH, viewW});
  mask.AddRect(r);
  return mask;
}

}  // namespace

TEST(TextTransformer, PaintsRowsAndChromaRows) {
  const int w = 32, h = 32;
  std::vector<uint8_t> picture = GreyPicture(w, h);
  // The rectangle's values are left, top, height, width: 4, 5, 10, 8 covers columns 4 to 11 and
  // rows 5 to 14.
  color_space_transformer::PaintMasks(picture.data(), w, h, OneRect(w, h, PrivacyRect{4, 5, 10, 8}));
  for (int y = 0; y < h; ++y) {
    const bool masked = y >= 5 && y <= 14;
    EXPECT_EQ(picture[y * w + 4], masked ? 0 : 200) << y;
    EXPECT_EQ(picture[y * w + 11], masked ? 0 : 200) << y;
    EXPECT_EQ(picture[y * w + 12], 200) << y;
  }
  // The U plane follows the 32 * 32 = 1024 luma bytes.
  const uint8_t* u = picture.data() + w * h;
  for (int cy = 0; cy < h / 2; ++cy) {
    // The odd top edge is rounded up: luma row 5 gives chroma row (5 + 1) / 2 = 3, and five rows
    // are painted. Chroma row 2, shared by luma rows 4 and 5, keeps its colour.
    const bool masked = cy >= 3 && cy <= 7;
    EXPECT_EQ(u[cy * (w / 2) + 2], masked ? 128 : 200) << cy;
    EXPECT_EQ(u[cy * (w / 2) + 5], masked ? 128 : 200) << cy;
    EXPECT_EQ(u[cy * (w / 2) + 6], 200) << cy;
  }
}

TEST(TextTransformer, ClipsRectanglesAtEveryEdge) {
  const int w = 16, h = 16;
  struct Row {
    const char* name;
    PrivacyRect rect;
    // Number of luma pixels left after clipping to 16x16. From 12, 4 columns and 4 rows remain,
    // which makes 16. From -5 with size 8, columns and rows 0 to 2 remain, which makes 9. A
    // negative size paints nothing.
    int maskedLuma;
  } rows[] = {
      {"beyond right and bottom", {12, 12, 100, 100}, 16},
      {"negative origin", {-5, -5, 8, 8}, 9},
      {"fully outside", {40, 40, 4, 4}, 0},
      {"huge extent", {0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, 256},
      {"negative size", {2, 2, -4, -4}, 0},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> picture = GreyPicture(w, h);
    color_space_transformer::PaintMasks(picture.data(), w, h, OneRect(w, h, row.rect));
    int masked = 0;
    for (int i = 0; i < w * h; ++i) masked += picture[i] == 0;
    EXPECT_EQ(masked, row.maskedLuma) << row.name;
    // Chroma may be untouched or neutral, nothing else; a luma 0 found here would mean that
    // painting ran past its plane.
    for (size_t i = w * h; i < picture.size(); ++i) ASSERT_TRUE(picture[i] == 200 || picture[i] == 128) << row.name;
  }
}

TEST(TextTransformer, LengthsOptionsAndCopies) {
  const int w = 352, h = 288;
  std::vector<uint8_t> picture = GreyPicture(w, h);
  CDateTime when(2024, 1, 2, 3, 4, 5, 6);

  color_space_transformer yuv(kTransformYUV420);
  // The return value is the output's length in bytes: 352 * 288 * 3 / 2 = 152064 here and 304128
  // for RGB24 below.
  EXPECT_EQ(yuv.Convert(picture.data(), static_cast<uint32_t>(picture.size()), w, h, when), w * h * 3 / 2);
  color_space_transformer rgb(kTransformRGB24);
  EXPECT_EQ(rgb.Convert(picture.data(), static_cast<uint32_t>(picture.size()), w, h, when), w * h * 3);
  EXPECT_EQ(rgb.GetWidth(), w);
  EXPECT_EQ(rgb.GetPictureTime().GetTicks(), when.GetTicks());

  // A picture buffer shorter than its size says is refused.
  EXPECT_EQ(rgb.Convert(picture.data(), 100, w, h, when), -1);

  ST_Rp_Frame frame;
  // The refused call just before did not disturb the earlier picture, which can still be copied
  // with its size and time.
  ASSERT_EQ(rgb.CopyCurrent(&frame), 0);
  EXPECT_EQ(frame.length, w * h * 3);
  EXPECT_EQ(frame.height, h);
  EXPECT_EQ(frame.time.year, 2024);
  EXPECT_EQ(frame.time.millisecond, 6);
  // CopyCurrent allocates the data with new[], and the caller has to free it.
  delete[] frame.data;

  color_space_transformer copy(rgb);
  EXPECT_EQ(copy.GetPicture(), rgb.GetPicture());

  rgb.SetOption(kTransformBGR24);
  // After the option changes, the copy is refused with 6. The frame is cleared as well, which
  // matters because its data pointer still named the block freed above.
  EXPECT_EQ(rgb.CopyCurrent(&frame), 6);
  EXPECT_EQ(frame.data, nullptr);
  EXPECT_EQ(frame.length, 0);
  rgb.Reset();
  EXPECT_EQ(rgb.GetWidth(), -1);

  // Planar output read bottom-up is not converted: the previous length stands.
  std::vector<uint8_t> once = color_space_transformer::ConvertOnce(kTransformYUV420, picture.data(),
                                                                   static_cast<uint32_t>(picture.size()), w, h, true);
  EXPECT_TRUE(once.empty());
  // Packed output, unlike planar, can be read bottom-up and comes out at full length.
  once = color_space_transformer::ConvertOnce(kTransformBGR24, picture.data(), static_cast<uint32_t>(picture.size()), w,
                                              h, true);
  EXPECT_EQ(once.size(), static_cast<size_t>(w * h * 3));
}

// A decoder's picture handed over where it lies (three planes, strides
// wider than the picture) converts to what its packed copy converts to, for
// every output and with or without masks, and the planes themselves are
// never painted: the decoder refers back to them.
TEST(TextTransformer, PlanesConvertAsTheirPackedCopy) {
  struct Case {
    const char* name;
    int32_t option;
    int w, h;
    bool masked;
  } cases[] = {
      {"yuv", kTransformYUV420, 64, 48, false},
      {"yuv masked", kTransformYUV420, 64, 48, true},
      {"rgb", kTransformRGB24, 64, 48, false},
      {"bgr masked", kTransformBGR24, 64, 48, true},
      {"yuv odd size masked", kTransformYUV420, 33, 17, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Chroma sizes round up, so the 33x17 case gets chroma planes of 17x9.
    const int cw = (c.w + 1) / 2, ch = (c.h + 1) / 2;
    const int strides[3] = {c.w + 32, cw + 16, cw + 16};
    const int rows[3] = {c.h, ch, ch};
    const int widths[3] = {c.w, cw, cw};
    std::vector<uint8_t> planes[3];
    std::vector<uint8_t> packed;
    for (int p = 0; p < 3; ++p) {
      // The padding is 0xEE, or 238, while picture bytes stay at 179 or below. Padding taken for
      // picture would therefore show up in the comparison.
      planes[p].assign(static_cast<size_t>(strides[p]) * rows[p], 0xEE);
      for (int y = 0; y < rows[p]; ++y)
        for (int x = 0; x < widths[p]; ++x) {
          // Each plane has its own range, 40 to 79, 90 to 129 and 140 to 179, so mixed-up planes
          // cannot go unnoticed.
          const uint8_t v = static_cast<uint8_t>(40 + p * 50 + (x * 3 + y * 5) % 40);
          planes[p][static_cast<size_t>(y) * strides[p] + x] = v;
          // Collected plane by plane and row by row without padding, which gives the packed Y, U,
          // V layout that Convert expects.
          packed.push_back(v);
        }
    }
    const std::vector<uint8_t> before[3] = {planes[0], planes[1], planes[2]};
    const CDateTime when(2024, 1, 2, 3, 4, 5, 6);
    color_space_transformer fromPlanes(c.option), fromPacked(c.option);
    if (c.masked) {
      // Both transformers get the same mask, so a difference between their pictures must come from
      // how the input was handed over.
      fromPlanes.SetMasks(OneRect(c.w, c.h, PrivacyRect{4, 2, 12, 9}));
      fromPacked.SetMasks(OneRect(c.w, c.h, PrivacyRect{4, 2, 12, 9}));
    }
    PicturePlanes in;
    for (int p = 0; p < 3; ++p) {
      in.data[p] = planes[p].data();
      in.stride[p] = strides[p];
    }
    const int32_t length = fromPlanes.ConvertPlanes(in, c.w, c.h, when);
    ASSERT_GT(length, 0);
    EXPECT_EQ(length, fromPacked.Convert(packed.data(), static_cast<uint32_t>(packed.size()), c.w, c.h, when));
    EXPECT_EQ(fromPlanes.GetPicture(), fromPacked.GetPicture());
    EXPECT_EQ(fromPlanes.GetWidth(), c.w);
    EXPECT_EQ(fromPlanes.GetPictureTime().GetTicks(), when.GetTicks());
    for (int p = 0; p < 3; ++p) EXPECT_EQ(planes[p], before[p]) << "plane " << p;
  }
  // A missing plane is refused.
  color_space_transformer yuv(kTransformYUV420);
  // No plane is set, and the call returns -1, as it does for a packed buffer that is too short.
  PicturePlanes none;
  EXPECT_EQ(yuv.ConvertPlanes(none, 16, 16, CDateTime()), -1);
}

// Pictures delivered as RGB24 or BGR24 are converted with the colour their
// stream declares, as ffmpeg converts the same stream: each tagged stream
// decoded by the media chain and converted with the colour its frames carry.
TEST(TextPictureConverter, ConvertsWithTheDeclaredColourLikeFfmpeg) {
  using namespace VideoFixtures;
  for (const ColourStream& c : colourStreams()) {
    SCOPED_TRACE(c.name);
    const Stream s = makeColourStream(c);
    ASSERT_FALSE(s.bytes.empty());
    // The reference picture: the same stream converted to RGB by ffmpeg.
    const Bytes rgb = ffmpegRgb(c, s);
    ASSERT_EQ(rgb.size(), size_t(kQuadrantSize) * kQuadrantSize * 3);
    const std::vector<Bytes> parts = split(c.codec, s.bytes);
    ASSERT_FALSE(parts.empty());

    Collector decoded;
    // A stream that is not H.264 is treated as JPEG here, so a new codec in colourStreams() needs
    // its own type.
    const uint64_t code = rodex::GetCodecByMime(c.codec == AV_CODEC_ID_H264 ? "video/x-h264" : "image/jpeg");
    // The chain hands decoded pictures to the callback together with the pointer to decoded, so
    // decoded has to outlive the chain.
    rodex::FilterManager* chain =
        rodex::BuildFilterChain(rodex::ChainRequest(code, rodex::ChainOutput::kDecodedPictures, &Collector::callback,
                                                    &decoded, &SysUtils::ExtBufMgrAllocator::instance()));
    ASSERT_NE(chain, nullptr);
    chain->push(pooled(parts[0]), int32_t(parts[0].size()), 0, 0, true);
    // Released before the frames are examined: after this no further picture can be appended to
    // decoded, which could invalidate the reference taken below.
    rodex::ReleaseFilterManager(chain);
    ASSERT_EQ(decoded.frames.size(), 1u);
    const Output& picture = decoded.frames[0];
    // Makes sure that the declared colour survived decoding; without it the comparisons below
    // would not test what the stream declares.
    EXPECT_EQ(picture.attributes.colour.range, c.range);
    EXPECT_EQ(picture.attributes.colour.matrix, c.matrix);

    CPictureConverter converter;
    // One converter serves both formats in turn, so the second pass also shows that nothing of the
    // first sticks.
    for (const int format : {int(kPictureRGB24), int(kPictureBGR24)}) {
      std::vector<uint8_t> out(rgb.size());
      ASSERT_TRUE(converter.Convert(out.data(), kQuadrantSize, kQuadrantSize, kQuadrantSize * 3, format,
                                    picture.bytes.data(), kQuadrantSize, kQuadrantSize, kQuadrantSize, kPictureYUV420P,
                                    false, picture.attributes.colour));
      // BGR24 is RGB24 with the channels swapped.
      if (format == kPictureBGR24)
        for (size_t i = 0; i < out.size(); i += 3) std::swap(out[i], out[i + 2]);
      // A difference of up to 2 per byte is accepted, which leaves room for rounding.
      EXPECT_LE(largestDifference(out.data(), rgb, false), 2) << "format " << format;
    }
    // The transformer a recorder's stream converts with passes the colour on.
    color_space_transformer transformer(kTransformRGB24);
    // The transformer works on a copy, so the decoded picture stays as the chain delivered it.
    Bytes yuv = picture.bytes;
    ASSERT_GT(transformer.Convert(yuv.data(), uint32_t(yuv.size()), kQuadrantSize, kQuadrantSize, CDateTime(),
                                  picture.attributes.colour),
              0);
    EXPECT_LE(largestDifference(transformer.GetPicture().data(), rgb, false), 2);
  }
}
