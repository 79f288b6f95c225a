/*
 * Checks the conversion from planar YUV 4:2:0 to RGB24 and the images built from it. Flat pictures
 * with known colours pin the arithmetic, and ffmpeg's own conversion of a test picture serves as
 * the reference for varied content. The remaining tests cover the memory side: row stride,
 * flipping, odd or impossible sizes, and who owns an image's bytes. Since the conversion depends
 * on the declared range and matrix, most calls name the colour explicitly.
 */
#include "Classes/Utility/PictureConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestMedia.h"

namespace {

// An I420 picture of one colour.
std::vector<uint8_t> flatI420(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
  // The luma plane is followed by two chroma planes of a quarter of its size: a 4x4 picture takes
  // 16 + 4 + 4 = 24 bytes. The halves round down, so odd sizes get no chroma for their last column
  // or row.
  std::vector<uint8_t> p(size_t(w * h + 2 * (w / 2) * (h / 2)));
  std::fill(p.begin(), p.begin() + w * h, y);
  std::fill(p.begin() + w * h, p.begin() + w * h + (w / 2) * (h / 2), u);
  std::fill(p.begin() + w * h + (w / 2) * (h / 2), p.end(), v);
  return p;
}

// Left at its defaults, which are to mean limited-range BT.601; a test below compares it with
// passing no colour at all.
constexpr sb::VideoColour kLimited601{};
constexpr sb::VideoColour kFull601{sb::VideoColourRange::Full, sb::VideoColourMatrix::BT601};
constexpr sb::VideoColour kLimited709{sb::VideoColourRange::Limited, sb::VideoColourMatrix::BT709};
constexpr sb::VideoColour kFull709{sb::VideoColourRange::Full, sb::VideoColourMatrix::BT709};

// The full-range BT.601 table, value by value.
TEST(PictureConversion, ColoursOfTheConversionTable) {
  struct Case {
    const char *name;
    uint8_t y, u, v;
    uint8_t r, g, b;
  };
  // These are compared exactly, including the rounding. For Y 200 and V 255, red is 200 + 1.402 *
  // 127 = 378, clamped to 255. Green is 200 - 0.714 * 127 = 109.3, for which the table has 110, so
  // an implementation that rounds to nearest would fail here.
  const Case cases[] = {
      {"grey_black", 16, 128, 128, 16, 16, 16},    {"red_clamped_high", 200, 128, 255, 255, 110, 200},
      {"red_clamped_low", 50, 128, 0, 0, 141, 50}, {"blue_full_u", 100, 255, 128, 100, 57, 255},
      {"green_low_u_and_v", 100, 0, 0, 0, 235, 0},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> yuv = flatI420(2, 2, c.y, c.u, c.v);
    // Four pixels of three bytes, in rows of 6 bytes without padding; the four share a single U
    // and V sample.
    uint8_t out[12] = {};
    sb::yuv420ToRGB24(yuv.data(), 2, 2, out, 6, 24, false, kFull601);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(out[p * 3], c.r) << c.name << " pixel " << p;
      EXPECT_EQ(out[p * 3 + 1], c.g) << c.name << " pixel " << p;
      EXPECT_EQ(out[p * 3 + 2], c.b) << c.name << " pixel " << p;
    }
  }
}

// testsrc made by ffmpeg as full-range I420 and as the RGB24 that ffmpeg
// converts it to: the conversion here agrees within 2 per channel.
TEST(PictureConversion, AgreesWithFfmpegOnATestPicture) {
  constexpr int kW = 64, kH = 48;
  const std::string yuvPath = TestMedia::makeWithFfmpeg(
      "classes_testsrc_64x48.yuv",
      "-f lavfi -i testsrc=size=64x48:rate=1 -frames:v 1 -pix_fmt yuvj420p -f rawvideo {out}");
  ASSERT_FALSE(yuvPath.empty());
  // The neighbour flag makes ffmpeg repeat each chroma sample over its 2x2 block instead of
  // blending between samples, which would differ at colour edges.
  const std::string rgbPath = TestMedia::makeWithFfmpeg(
      "classes_testsrc_64x48.rgb", "-f rawvideo -pix_fmt yuvj420p -s 64x48 -i " + TestMedia::shellQuote(yuvPath) +
                                       " -sws_flags neighbor -pix_fmt rgb24 -f rawvideo {out}");
  ASSERT_FALSE(rgbPath.empty());
  const std::vector<uint8_t> yuv = TestMedia::readFile(yuvPath);
  const std::vector<uint8_t> expected = TestMedia::readFile(rgbPath);
  // One and a half bytes per pixel for YUV and three for RGB: 4608 and 9216 bytes. A short file
  // would otherwise be read past its end.
  ASSERT_EQ(yuv.size(), size_t(kW * kH * 3 / 2));
  ASSERT_EQ(expected.size(), size_t(kW * kH * 3));

  std::vector<uint8_t> rgb(expected.size());
  sb::yuv420ToRGB24(yuv.data(), kW, kH, rgb.data(), kW * 3, 24, false, kFull601);
  // Only the largest difference is kept along with its byte index, so a failure names one pixel
  // and channel instead of thousands.
  int worst = 0;
  size_t worstAt = 0;
  for (size_t i = 0; i < rgb.size(); ++i) {
    const int d = std::abs(int(rgb[i]) - int(expected[i]));
    if (d > worst) {
      worst = d;
      worstAt = i;
    }
  }
  EXPECT_LE(worst, 2) << "pixel " << worstAt / 3 << " channel " << worstAt % 3;

  const sb::RgbImage image = sb::imageFromYUVBuffer(yuv.data(), kW, kH, kFull601);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), kW);
  EXPECT_EQ(image.height(), kH);
  // Equality over the whole run also shows that the image's rows follow each other without
  // padding.
  EXPECT_EQ(std::vector<uint8_t>(image.bits(), image.bits() + rgb.size()), rgb);
}

// Flat pictures of known colours in each declared colour; a picture that
// declares nothing is limited-range BT.601.
TEST(PictureConversion, FlatColoursInEachDeclaredColour) {
  struct Case {
    const char *name;
    sb::VideoColour colour;
    uint8_t y, u, v;
    uint8_t r, g, b;
  };
  // Limited red: (81 - 16) * 1.164 + 112 * 1.596 = 254.4, so red is about 255. The same bytes read
  // as full range give 81 + 112 * 1.402 = 238 for red and about 14 for the others, which is why
  // one case repeats them with the other range.
  const Case cases[] = {
      {"limited_601_red", kLimited601, 81, 90, 240, 255, 0, 0},
      {"limited_601_green", kLimited601, 145, 54, 34, 0, 255, 0},
      {"limited_601_white", kLimited601, 235, 128, 128, 255, 255, 255},
      {"limited_601_black", kLimited601, 16, 128, 128, 0, 0, 0},
      {"limited_709_red", kLimited709, 63, 102, 240, 255, 0, 0},
      {"limited_709_blue", kLimited709, 32, 240, 118, 0, 0, 255},
      {"full_601_red", kFull601, 76, 85, 255, 255, 0, 0},
      {"full_601_read_of_limited_red", kFull601, 81, 90, 240, 238, 14, 14},
      {"full_709_red", kFull709, 54, 99, 255, 255, 0, 0},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> yuv = flatI420(4, 4, c.y, c.u, c.v);
    uint8_t out[48] = {};
    sb::yuv420ToRGB24(yuv.data(), 4, 4, out, 12, 24, false, c.colour);
    for (int p = 0; p < 16; ++p) {
      // The YUV inputs are themselves rounded to whole numbers, so pure colours come back only
      // approximately.
      EXPECT_NEAR(out[p * 3], c.r, 2) << c.name << " pixel " << p;
      EXPECT_NEAR(out[p * 3 + 1], c.g, 2) << c.name << " pixel " << p;
      EXPECT_NEAR(out[p * 3 + 2], c.b, 2) << c.name << " pixel " << p;
    }
  }
  // Undeclared is limited BT.601.
  const std::vector<uint8_t> red = flatI420(2, 2, 81, 90, 240);
  uint8_t undeclared[12] = {}, limited[12] = {};
  sb::yuv420ToRGB24(red.data(), 2, 2, undeclared, 6, 24, false);
  sb::yuv420ToRGB24(red.data(), 2, 2, limited, 6, 24, false, kLimited601);
  EXPECT_EQ(std::vector<uint8_t>(undeclared, undeclared + 12), std::vector<uint8_t>(limited, limited + 12));
}

// testsrc made by ffmpeg in each range and matrix, and the RGB24 ffmpeg
// reads from each with that colour (libswscale's accurate path, as its fast
// one lands up to 2.5 off): the conversion here agrees within 2.
TEST(PictureConversion, AgreesWithFfmpegInEachDeclaredColour) {
  constexpr int kW = 64, kH = 48;
  struct Case {
    const char *range;
    const char *matrix;
    sb::VideoColour colour;
  };
  // ffmpeg calls limited range "tv" and full range "pc".
  const Case cases[] = {
      {"tv", "bt601", kLimited601}, {"tv", "bt709", kLimited709}, {"pc", "bt601", kFull601}, {"pc", "bt709", kFull709}};
  for (const Case &c : cases) {
    const std::string base = std::string("classes_testsrc_") + c.range + "_" + c.matrix;
    const std::string yuvPath = TestMedia::makeWithFfmpeg(
        base + ".yuv", std::string("-f lavfi -i testsrc=size=64x48:rate=1 -frames:v 1 -vf scale=out_range=") + c.range +
                           ":out_color_matrix=" + c.matrix + " -pix_fmt yuv420p -f rawvideo {out}");
    ASSERT_FALSE(yuvPath.empty()) << base;
    // A raw file carries no colour information, so range and matrix must be stated again on
    // reading and match those it was written with.
    const std::string rgbPath = TestMedia::makeWithFfmpeg(
        base + "_exact.rgb", "-f rawvideo -pix_fmt yuv420p -s 64x48 -i " + TestMedia::shellQuote(yuvPath) +
                                 " -vf scale=in_range=" + c.range + ":in_color_matrix=" + c.matrix +
                                 ":flags=neighbor+accurate_rnd+full_chroma_int -pix_fmt rgb24 -f rawvideo {out}");
    ASSERT_FALSE(rgbPath.empty()) << base;
    const std::vector<uint8_t> yuv = TestMedia::readFile(yuvPath);
    const std::vector<uint8_t> expected = TestMedia::readFile(rgbPath);
    ASSERT_EQ(yuv.size(), size_t(kW * kH * 3 / 2));
    ASSERT_EQ(expected.size(), size_t(kW * kH * 3));
    const sb::RgbImage image = sb::imageFromYUVBuffer(yuv.data(), kW, kH, c.colour);
    ASSERT_FALSE(image.isNull());
    int worst = 0;
    // Indexes the image as one run of bytes, which relies on rows of exactly `kW * 3` bytes.
    for (size_t i = 0; i < expected.size(); ++i)
      worst = std::max(worst, std::abs(int(image.bits()[i]) - int(expected[i])));
    EXPECT_LE(worst, 2) << base;
  }
}

TEST(PictureConversion, FlipStrideAndWiderPixels) {
  // Rows of luma 10, 20, 30, 40; neutral chroma, so R = G = B = Y in full range.
  constexpr int kW = 2, kH = 4;
  std::vector<uint8_t> yuv = flatI420(kW, kH, 0, 128, 128);
  // Both pixels of row r get luma 10 * (r + 1), so a value read from the output tells which source
  // row it came from.
  for (int r = 0; r < kH; ++r) yuv[size_t(r * kW)] = yuv[size_t(r * kW + 1)] = uint8_t(10 * (r + 1));
  // 32 bits per pixel into rows of 12 bytes: the fourth byte of each pixel
  // and the row's tail stay as they were.
  constexpr int kStride = 12;
  for (bool flip : {false, true}) {
    // The filler 0xEE is 238, well away from the 10 to 40 the conversion writes, so an untouched
    // byte can be told from a written one.
    std::vector<uint8_t> out(size_t(kStride * kH), 0xEE);
    sb::yuv420ToRGB24(yuv.data(), kW, kH, out.data(), kStride, 32, flip, kFull601);
    for (int r = 0; r < kH; ++r) {
      // With flip, output row 0 comes from source row 3 and must read 40.
      const int source = flip ? kH - 1 - r : r;
      const uint8_t *row = out.data() + r * kStride;
      for (int c = 0; c < kW; ++c) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(row[c * 4 + k], 10 * (source + 1)) << "flip " << flip << " row " << r;
        EXPECT_EQ(row[c * 4 + 3], 0xEE);
      }
      for (int tail = kW * 4; tail < kStride; ++tail) EXPECT_EQ(row[tail], 0xEE);
    }
  }
}

TEST(PictureConversion, OddAndUnusableSizesNeverReachBeyondThePicture) {
  // Exactly as large as the picture, so a read past it is caught by
  // AddressSanitizer.
  struct Case {
    int w, h;
    bool converted;
  };
  // A 3x3 picture has 3 * 3 * 3 / 2 = 13 bytes: 9 of luma and room for one U and one V sample, so
  // the last column and row must not ask for chroma of their own. A width or height of 1 halves to
  // no chroma sample at all and is refused.
  const Case cases[] = {{3, 3, true},  {5, 2, true},  {2, 7, true},  {1, 4, false},
                        {4, 1, false}, {0, 0, false}, {-2, 2, false}};
  for (const Case &c : cases) {
    // Sizes of zero or less are caught before the cast to `size_t`, which would turn a negative
    // number into a huge one.
    const size_t size = c.w > 0 && c.h > 0 ? size_t(c.w) * size_t(c.h) * 3 / 2 : 0;
    // Luma 128 converts to a mid grey in the default colour, so any nonzero output byte proves
    // that something was written.
    std::vector<uint8_t> yuv(size, 128);
    // At least one byte is allocated, so a refused size still comes with a real output pointer.
    std::vector<uint8_t> out(c.w > 0 && c.h > 0 ? size_t(c.w) * size_t(c.h) * 3 : 1, 0);
    sb::yuv420ToRGB24(yuv.empty() ? nullptr : yuv.data(), c.w, c.h, out.data(), std::max(c.w, 0) * 3, 24, true);
    const bool written = std::any_of(out.begin(), out.end(), [](uint8_t b) { return b != 0; });
    EXPECT_EQ(written, c.converted) << c.w << "x" << c.h;
    EXPECT_EQ(sb::imageFromYUVBuffer(yuv.empty() ? nullptr : yuv.data(), c.w, c.h).isNull(), !c.converted)
        << c.w << "x" << c.h;
  }
  // A stride shorter than a row writes nothing.
  std::vector<uint8_t> yuv = flatI420(4, 4, 100, 128, 128);
  std::vector<uint8_t> out(48, 0);
  // A row needs 4 * 3 = 12 bytes, and the stride of 11 is one short.
  sb::yuv420ToRGB24(yuv.data(), 4, 4, out.data(), 11, 24, false);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
  // A size too large to hold gives a null image, not an allocation.
  EXPECT_TRUE(sb::imageFromAVPicture(out.data(), 1 << 30, 1 << 30).isNull());
}

TEST(PictureConversion, AnImageKeepsItsOwnCopyOfTheBytes) {
  std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  const sb::RgbImage image = sb::imageFromAVPicture(rgb.data(), 2, 1);
  std::fill(rgb.begin(), rgb.end(), 0);
  ASSERT_FALSE(image.isNull());
  // The last byte of the second pixel is still 6 although the source was zeroed, so the image does
  // not point into the caller's buffer.
  EXPECT_EQ(image.pixel(1, 0)[2], 6);
  const sb::RgbImage copy = image;
  EXPECT_EQ(copy.bits(), image.bits()) << "copies share the bytes";
}

}  // namespace
