// Picture-size and key-frame probes on real streams made by ffmpeg, on
// hand-built headers for the cases encoders rarely produce, and on every
// truncation of them.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/media/BitReader.h"
#include "engine/media/HeaderProbes.h"
#include "media/VideoFixtures.h"

namespace {

using namespace VideoFixtures;
using namespace Streaming;

// Most-significant-bit-first writer for hand-built headers.
class BitWriter {
 public:
  // Writes the low n bits of value, highest first. n may be 0, which writes nothing, and at most
  // 32, since a wider shift is undefined.
  void bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bit((value >> i) & 1);
  }
  // Unsigned Exp-Golomb code: v + 1 in binary behind one zero fewer than it has digits. For v = 4,
  // x is 5 (101) and len is 2, giving 00101. The sum is done in 64 bits so that a large v cannot
  // wrap to 0.
  void ue(uint32_t v) {
    const uint64_t x = uint64_t(v) + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    bits(0, len);
    bits(uint32_t(x), len + 1);
  }
  // Maps signed values to unsigned codes: positive v to 2v - 1, the rest to -2v. So 2 becomes 3
  // and -3 becomes 6.
  void se(int32_t v) { ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * int64_t(v))); }
  // Bits enter cur_ from the right, so the first of eight ends up as the top bit. A byte reaches
  // out_ only when full; finish pads the remainder.
  void bit(int b) {
    cur_ = uint8_t(cur_ << 1 | b);
    if (++n_ == 8) {
      out_.push_back(cur_);
      cur_ = 0;
      n_ = 0;
    }
  }
  // Ends the payload and must be called once, last; a second call would append another stop byte.
  // The stop bit is written even on a byte boundary, so the final byte is never zero.
  Bytes finish() {
    bit(1);  // rbsp stop bit
    while (n_) bit(0);
    return out_;
  }

 private:
  Bytes out_;
  uint8_t cur_ = 0;
  int n_ = 0;
};

// Start code, NAL header, payload with emulation prevention applied.
Bytes nal(uint8_t header, const Bytes& rbsp) {
  Bytes out = {0, 0, 0, 1, header};
  int zeros = 0;
  for (uint8_t b : rbsp) {
    // After two zero bytes, a byte of 0 to 3 could be read as part of a start code, so a 3 goes in
    // front: 00 00 01 becomes 00 00 03 01. The count restarts because the inserted 3 breaks the
    // run.
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// The defaults describe a 320x240 picture: 20 and 15 macroblocks of 16 pixels. heightMaps counts
// units of 16 lines for frame-only streams and 32 otherwise. Crop values count 2 pixels each in
// the frame-only 4:2:0 headers built here.
struct SpsSpec {
  uint32_t profile = 66;
  uint32_t level = 30;
  uint32_t spsId = 0;
  bool scalingMatrix = false;
  uint32_t pocType = 0;
  uint32_t widthMbs = 20, heightMaps = 15;
  bool frameMbsOnly = true;
  uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
};

// Writes the fields in the order the H.264 syntax fixes. Nearly all have variable length and no
// tag, so a field missing or added here shifts everything after it and gives a different size.
Bytes buildSps(const SpsSpec& s) {
  BitWriter w;
  w.bits(s.profile, 8);
  w.bits(0, 8);
  w.bits(s.level, 8);
  w.ue(s.spsId);
  // Only the High profile carries these chroma, bit-depth and scaling fields; a reader that
  // ignores the profile would take them for the frame-number and size fields.
  if (s.profile == 100) {
    w.ue(1);  // chroma_format_idc 4:2:0
    w.ue(0);  // bit depths
    w.ue(0);
    w.bit(0);
    w.bit(s.scalingMatrix);
    if (s.scalingMatrix) {
      // Six lists of 16 entries, then two of 64. The running scale starts at 8, goes to 16 with
      // the first delta and then moves between 16 and 17. It must never reach 0, because a zero
      // ends the deltas of a list early and the rest would be misread.
      for (int i = 0; i < 8; ++i) {
        w.bit(1);
        const int n = i < 6 ? 16 : 64;
        for (int j = 0; j < n; ++j) w.se(j == 0 ? 8 : (j % 3) - 1);  // deltas around the default
      }
    }
  }
  w.ue(0);  // log2_max_frame_num_minus4
  w.ue(s.pocType);
  if (s.pocType == 0) w.ue(2);
  // Type 1 adds a flag, two signed offsets, a count of 3 and that many signed values, all of which
  // a reader has to step over to reach the width.
  if (s.pocType == 1) {
    w.bit(0);
    w.se(-3);
    w.se(2);
    w.ue(3);
    for (int i = 0; i < 3; ++i) w.se(i - 1);
  }
  w.ue(1);   // max_num_ref_frames
  w.bit(0);  // gaps
  w.ue(s.widthMbs - 1);
  w.ue(s.heightMaps - 1);
  w.bit(s.frameMbsOnly);
  // This extra flag exists only when frames may be coded as fields.
  if (!s.frameMbsOnly) w.bit(0);
  w.bit(1);  // direct_8x8_inference_flag
  const bool crop = s.cropLeft || s.cropRight || s.cropTop || s.cropBottom;
  w.bit(crop);
  if (crop) {
    w.ue(s.cropLeft);
    w.ue(s.cropRight);
    w.ue(s.cropTop);
    w.ue(s.cropBottom);
  }
  w.bit(0);  // vui
  return nal(0x67, w.finish());
}

// Folds failure into {0, 0}, so that one comparison covers both the return value and the size.
std::pair<int, int> h264Size(const Bytes& b) {
  int w = -1, h = -1;
  if (!GetH264SpsResolution(b.data(), int(b.size()), &w, &h)) return {0, 0};
  return {w, h};
}

TEST(HeaderProbesH264, SizesOfHandBuiltSequenceParameterSets) {
  struct Row {
    const char* name;
    SpsSpec sps;
    int w, h;
  };
  SpsSpec hd;
  // 120 x 16 is 1920. 68 x 16 is 1088, and a bottom crop of 4 units of 2 lines takes off 8,
  // leaving 1080.
  hd.widthMbs = 120;
  hd.heightMaps = 68;
  hd.cropBottom = 4;
  SpsSpec hdHigh = hd;
  hdHigh.profile = 100;
  SpsSpec hdMatrix = hdHigh;
  hdMatrix.scalingMatrix = true;
  SpsSpec escaped;
  escaped.level = 0;
  escaped.spsId = 127;  // gives 00 00 01 after the level byte: must be escaped
  SpsSpec interlaced;
  // 45 x 16 is 720, and 18 units of 32 lines make 576.
  interlaced.frameMbsOnly = false;
  interlaced.heightMaps = 18;
  interlaced.widthMbs = 45;
  SpsSpec poc1;
  poc1.pocType = 1;
  SpsSpec odd;
  // 21 x 16 is 336 and 16 x 16 is 256; each loses 3 x 2 pixels, giving 330 and 250.
  odd.widthMbs = 21;
  odd.heightMaps = 16;
  odd.cropRight = 3;
  odd.cropBottom = 3;
  const Row rows[] = {
      {"1080p with bottom crop 4", hd, 1920, 1080},
      {"High profile", hdHigh, 1920, 1080},
      {"High profile with scaling matrix", hdMatrix, 1920, 1080},
      {"emulation prevention inside the header", escaped, 320, 240},
      {"interlaced 720x576", interlaced, 720, 576},
      {"picture order type 1", poc1, 320, 240},
      {"odd crop", odd, 330, 250},
  };
  for (const Row& r : rows) {
    const Bytes sps = buildSps(r.sps);
    EXPECT_EQ(h264Size(sps), std::make_pair(r.w, r.h)) << r.name;
    // Behind other data and followed by another NAL unit.
    Bytes framed = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
    framed.insert(framed.end(), sps.begin(), sps.end());
    framed.insert(framed.end(), {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80});
    EXPECT_EQ(h264Size(framed), std::make_pair(r.w, r.h)) << r.name << " (framed)";
  }
}

TEST(HeaderProbesH264, TruncatedHeadersFailAndNeverGiveAWrongSize) {
  SpsSpec hd;
  hd.widthMbs = 120;
  hd.heightMaps = 68;
  hd.cropBottom = 4;
  const Bytes sps = buildSps(hd);
  // Cut before the crop offsets: must fail, not report 1088.
  EXPECT_EQ(h264Size(Bytes(sps.begin(), sps.begin() + 10)), std::make_pair(0, 0));
  // Tries each shorter length, from empty up to one byte less than the whole. A cut header may
  // fail or give the true size, but a third result would mean that missing bits were taken as
  // values.
  for (size_t n = 0; n < sps.size(); ++n) {
    const auto r = h264Size(Bytes(sps.begin(), sps.begin() + n));
    EXPECT_TRUE(r == std::make_pair(0, 0) || r == std::make_pair(1920, 1080)) << "prefix " << n;
  }
  // Without an SPS; a 3-byte start code is as good as a 4-byte one.
  EXPECT_EQ(h264Size({0, 0, 0, 1, 0x65, 0x88, 0x84}), std::make_pair(0, 0));
  EXPECT_EQ(h264Size(Bytes(sps.begin() + 1, sps.end())), std::make_pair(1920, 1080));
  int w = 7, h = 7;
  // A null buffer is refused even with a non-zero length, and the caller's width keeps its 7.
  EXPECT_EQ(GetH264SpsResolution(nullptr, 10, &w, &h), PROBE_NOT_FOUND);
  EXPECT_EQ(w, 7);
}

TEST(HeaderProbesH264, HostileCodesAreRefused) {
  // 32 zero bits where an Exp-Golomb code stands.
  Bytes sps = {0, 0, 0, 1, 0x67, 66, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(h264Size(sps), std::make_pair(0, 0));
  SpsSpec huge;
  huge.widthMbs = 5000;  // 80000 pixels wide
  EXPECT_EQ(h264Size(buildSps(huge)), std::make_pair(0, 0));
  SpsSpec overCropped;
  // 200 units of 2 pixels would remove 400 from a width of 320.
  overCropped.cropRight = 200;
  EXPECT_EQ(h264Size(buildSps(overCropped)), std::make_pair(0, 0));
  // A High-profile SPS whose scaling-list delta is 2^31 - 1: the running
  // sum must not overflow (the sanitizer build fails the test if it does).
  const Bytes bigDelta = {0,    0,    0,    1,    0x67, 0x64, 0x00, 0x64, 0x00, 0xf6, 0x53, 0x4b, 0x01, 0xe7, 0x64,
                          0x29, 0x00, 0x00, 0x00, 0x00, 0x7f, 0xff, 0xff, 0xff, 0x00, 0xba, 0xdc, 0x27, 0xf7, 0xf6};
  int w = 0, h = 0;
  GetH264SpsResolution(bigDelta.data(), static_cast<int>(bigDelta.size()), &w, &h);
}

TEST(HeaderProbesH264, RealStreamsGiveTheirSizesAndKeyFrames) {
  const Stream a = make("video_h264_320x240.h264", h264Args(320, 240, 50, 25), 320, 240, 50);
  const Stream b = make("video_h264_176x144.h264", h264Args(176, 144, 20, 10), 176, 144, 20);
  const Stream hd = make("probe_h264_1920x1080.h264", h264Args(1920, 1080, 1, 1), 1920, 1080, 1);
  // cqm=jvt makes x264 write scaling matrices, so a real encoder covers the path that hdMatrix
  // covers by hand. The size is no multiple of 16, so cropping is needed too.
  const Stream high = make("probe_h264_330x250_cqm.h264",
                           "-f lavfi -i testsrc=size=330x250:rate=25 -frames:v 2 -c:v libx264 -profile:v high "
                           "-x264-params cqm=jvt -pix_fmt yuv420p -f h264 {out}",
                           330, 250, 2);
  // High 4:4:4 Predictive (profile 244): chroma format 3, crop unit 1 for
  // the odd width.
  const Stream full = make("probe_h264_330x250_444.h264",
                           "-f lavfi -i testsrc=size=330x250:rate=25 -frames:v 2 -c:v libx264 -pix_fmt yuv444p "
                           "-f h264 {out}",
                           330, 250, 2);
  ASSERT_GE(full.bytes.size(), 6u);
  // Byte 5 follows the 4-byte start code and the NAL header. Checking it confirms that ffmpeg
  // really chose profile 244, without which the stream would not cover the 4:4:4 case.
  EXPECT_EQ(full.bytes[5], 244) << "profile_idc";
  for (const Stream* s : {&a, &b, &hd, &high, &full}) {
    ASSERT_FALSE(s->bytes.empty()) << s->path;
    EXPECT_EQ(h264Size(s->bytes), std::make_pair(s->width, s->height)) << s->path;
  }
  const std::vector<Bytes> parts = split(AV_CODEC_ID_H264, a.bytes);
  ASSERT_EQ(parts.size(), 50u);
  for (size_t i = 0; i < parts.size(); ++i) {
    // The stream was made with a key frame every 25 pictures, so parts 0 and 25 are the key
    // frames.
    const int expected = (i % 25 == 0) ? FRAME_TYPE_KEY : FRAME_TYPE_OTHER;
    EXPECT_EQ(GetH264FrameType(parts[i].data(), int(parts[i].size())), expected) << "part " << i;
  }
}

TEST(HeaderProbesH264, FrameTypeFromTheFirstSliceBytes) {
  struct Row {
    const char* name;
    Bytes bytes;
    int type;
  };
  const Row rows[] = {
      {"IDR", {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00}, FRAME_TYPE_KEY},
      {"P slice", {0, 0, 0, 1, 0x41, 0x9A, 0x12, 0x34}, FRAME_TYPE_OTHER},
      {"I slice at macroblock 0", {0, 0, 0, 1, 0x41, 0xB8, 0x00, 0x10}, FRAME_TYPE_KEY},
      {"I slice code 0x88", {0, 0, 0, 1, 0x01, 0x88, 0x00, 0x10}, FRAME_TYPE_KEY},
      {"high first byte", {0, 0, 0, 1, 0x41, 0xE0, 0x00, 0x10}, FRAME_TYPE_OTHER},
      {"SPS then IDR", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88}, FRAME_TYPE_KEY},
      {"long leading zeros, enough bytes", {0, 0, 0, 1, 0x41, 0x05, 0x11, 0x22, 0x33}, FRAME_TYPE_OTHER},
      {"all zero tail", {0, 0, 0, 1, 0x41, 0x00, 0x00}, FRAME_TYPE_UNKNOWN},
      {"too short", {0, 0, 0, 1, 0x65}, FRAME_TYPE_UNKNOWN},
      {"no start code", {1, 2, 3, 4, 5, 6, 7, 8}, FRAME_TYPE_UNKNOWN},
      {"IDR behind a 3-byte start code", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65, 0x88, 0x80}, FRAME_TYPE_KEY},
  };
  for (const Row& r : rows) EXPECT_EQ(GetH264FrameType(r.bytes.data(), int(r.bytes.size())), r.type) << r.name;
}

TEST(HeaderProbesMpeg4, RealStreamsGiveTheirSizesAndVopTypes) {
  const Stream a = make("video_mpeg4_320x240.m4v", mpeg4Args(320, 240, 50, 25), 320, 240, 50);
  const Stream b = make("video_mpeg4_176x144.m4v", mpeg4Args(176, 144, 20, 10), 176, 144, 20);
  for (const Stream* s : {&a, &b}) {
    ASSERT_FALSE(s->bytes.empty());
    int w = 0, h = 0;
    EXPECT_EQ(GetMpeg4VolResolution(s->bytes.data(), int(s->bytes.size()), &w, &h), PROBE_FOUND);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(s->width, s->height));
    // Every truncation fails cleanly or gives the right size.
    for (int n = 0; n < 40 && n < int(s->bytes.size()); ++n) {
      int tw = 0, th = 0;
      if (GetMpeg4VolResolution(s->bytes.data(), n, &tw, &th)) {
        EXPECT_EQ(std::make_pair(tw, th), std::make_pair(w, h));
      }
    }
  }
  const std::vector<Bytes> parts = split(AV_CODEC_ID_MPEG4, a.bytes);
  ASSERT_EQ(parts.size(), 50u);
  for (size_t i = 0; i < parts.size(); ++i)
    EXPECT_EQ(GetMpeg4VopType(parts[i].data(), int(parts[i].size())), i % 25 == 0 ? VOP_I : VOP_P) << i;
}

TEST(HeaderProbesMpeg4, HandBuiltHeaders) {
  // The top two bits after the start code give the picture type: 0x45 starts with 01, a P picture,
  // and 0x80 with 10, a B picture. With length 4 that byte is out of reach, so the result is
  // VOP_NONE.
  const Bytes vop = {0, 0, 1, 0xB6, 0x45};
  EXPECT_EQ(GetMpeg4VopType(vop.data(), int(vop.size())), VOP_P);
  const Bytes vopB = {0, 0, 1, 0xB6, 0x80, 0};
  EXPECT_EQ(GetMpeg4VopType(vopB.data(), int(vopB.size())), VOP_B);
  EXPECT_EQ(GetMpeg4VopType(vop.data(), 4), VOP_NONE);

  // VOL: shape given, 16-bit time resolution 25, fixed rate, 352x288.
  auto vol = [](uint32_t shape) {
    BitWriter w;
    w.bits(0, 1);   // random_accessible_vol
    w.bits(1, 8);   // simple object
    w.bits(1, 1);   // is_object_layer_identifier
    w.bits(2, 4);   // verid
    w.bits(1, 3);   // priority
    // The value 15 announces an explicit aspect ratio, so the two 8-bit numbers after it must be
    // present.
    w.bits(15, 4);  // extended PAR
    w.bits(12, 8);
    w.bits(11, 8);
    w.bits(1, 1);  // vol_control_parameters
    w.bits(1, 2);
    w.bits(1, 1);
    w.bits(1, 1);  // vbv
    // A negative entry writes a marker bit of 1; the others are field widths, each filled with the
    // value 5, which still fits the 3-bit field.
    for (int bitsN : {15, -1, 15, -1, 15, -1, 3, 11, -1, 15, -1}) bitsN < 0 ? w.bit(1) : w.bits(5, bitsN);
    w.bits(shape, 2);
    if (shape == 3) w.bits(0, 4);
    w.bit(1);
    w.bits(25, 16);
    w.bit(1);
    w.bits(1, 1);  // fixed_vop_rate
    w.bits(1, 5);  // 24 needs 5 bits
    w.bit(1);
    // Width and height take 13 bits each, with marker bits between and around them, so a reader
    // that is off by a bit is likely to hit a wrong marker.
    w.bits(352, 13);
    w.bit(1);
    w.bits(288, 13);
    w.bit(1);
    Bytes out = {0, 0, 1, 0x20};
    const Bytes body = w.finish();
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  int w = 0, h = 0;
  const Bytes rect = vol(0);
  EXPECT_EQ(GetMpeg4VolResolution(rect.data(), int(rect.size()), &w, &h), PROBE_FOUND);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(352, 288));
  // This header differs from rect only in the two shape bits, so the refusal must come from the
  // shape.
  const Bytes gray = vol(2);
  EXPECT_EQ(GetMpeg4VolResolution(gray.data(), int(gray.size()), &w, &h), PROBE_NOT_FOUND);
  Bytes badMarker = rect;
  // The fifth byte from the end holds the marker before the width and the top four width bits.
  // Flipping it clears that marker and changes the width, so the probe may refuse or give another
  // size, but not 352x288.
  badMarker[badMarker.size() - 5] ^= 0xFF;
  w = h = 0;
  if (GetMpeg4VolResolution(badMarker.data(), int(badMarker.size()), &w, &h)) {
    EXPECT_NE(std::make_pair(w, h), std::make_pair(352, 288));
  }
}

TEST(HeaderProbesJpeg, SizesAndRefusals) {
  const Stream a = make("video_mjpeg_320x240.mjpeg", mjpegArgs(320, 240, 10), 320, 240, 10);
  const Stream b = make("video_mjpeg_176x144.mjpeg", mjpegArgs(176, 144, 6), 176, 144, 6);
  for (const Stream* s : {&a, &b}) {
    const std::vector<Bytes> parts = split(AV_CODEC_ID_MJPEG, s->bytes);
    ASSERT_EQ(int(parts.size()), s->frames);
    for (const Bytes& p : parts) {
      int w = 0, h = 0;
      EXPECT_EQ(GetJpegResolution(p.data(), int(p.size()), &w, &h), PROBE_FOUND);
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(s->width, s->height));
      // The SOF probe must find its marker as well when it is given the whole picture from the SOI
      // on.
      EXPECT_EQ(GetJpegSofResolution(p.data(), int(p.size()), &w, &h), PROBE_FOUND);
    }
  }
  // APP0 and DQT before the SOF0.
  const Bytes handMade = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J',  'F',  0xFF, 0xDB, 0x00, 0x03,
                          0x00, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03};
  int w = 0, h = 0;
  EXPECT_EQ(GetJpegResolution(handMade.data(), int(handMade.size()), &w, &h), PROBE_FOUND);
  // SOF0 stores the height first: 0x01E0 is 480 and 0x0280 is 640. The data stops right after the
  // component count, so the size has to be found without the rest of the segment.
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(640, 480));
  struct Row {
    const char* name;
    Bytes bytes;
  };
  // Each row breaks one thing on the way from SOI to the size. In the last one FF 00 is a stuffed
  // data byte, so the search after SOS must not take it for a marker.
  const Row refused[] = {
      {"starts with EOI", {0xFF, 0xD9, 0xFF, 0xC0, 0, 17, 8, 0, 16, 0, 16}},
      {"no SOI", {0x00, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 16, 0, 16}},
      {"EOI before SOF", {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xC0, 0, 17, 8, 0, 16, 0, 16}},
      {"segment length past the end", {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0, 0, 0}},
      {"SOF cut short", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01}},
      {"zero-size picture", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x00, 0x00, 0x00}},
      {"not a marker", {0xFF, 0xD8, 0x12, 0x34, 0xFF, 0xC0, 0, 17, 8, 0, 16, 0, 16}},
      {"SOS with no marker after it", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x00, 0xFF, 0x00, 0x12}},
  };
  for (const Row& r : refused) {
    // The 5 is a sentinel: a refused picture must not have written to the caller's width.
    int rw = 5, rh = 5;
    EXPECT_EQ(GetJpegResolution(r.bytes.data(), int(r.bytes.size()), &rw, &rh), PROBE_NOT_FOUND) << r.name;
    EXPECT_EQ(rw, 5) << r.name;
  }
  const std::vector<Bytes> parts = split(AV_CODEC_ID_MJPEG, a.bytes);
  // The lengths go up to 199 and are passed without a check, so the first picture must have at
  // least that many bytes.
  for (size_t n = 0; n < 200; ++n) {
    int tw = 0, th = 0;
    if (GetJpegResolution(parts[0].data(), int(n), &tw, &th)) {
      EXPECT_EQ(std::make_pair(tw, th), std::make_pair(320, 240));
    }
  }
}

TEST(HeaderProbesMxpeg, KeyFrameTag) {
  auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  struct Row {
    const char* name;
    Bytes bytes;
    int type;
  };
  // A comment segment right after SOI; its length of 9 counts its own two bytes and the seven
  // characters of the tag text.
  Bytes tagged = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x09};
  const Bytes tag = bytes("M1IMG..");
  tagged.insert(tagged.end(), tag.begin(), tag.end());
  Bytes untagged = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x09, 'M', 'X', 'F', 0x00, '.', '.'};
  // The tag counts only with more data behind it: two dots follow it in the first row, while a tag
  // that ends the buffer gives other.
  const Row rows[] = {
      {"tagged", tagged, FRAME_TYPE_KEY},
      {"untagged", untagged, FRAME_TYPE_OTHER},
      {"tag at the very end", bytes("ABCM1IMG"), FRAME_TYPE_OTHER},
      {"five bytes", bytes("M1IMG"), FRAME_TYPE_OTHER},
  };
  for (const Row& r : rows) EXPECT_EQ(GetMxpegFrameType(r.bytes.data(), int(r.bytes.size())), r.type) << r.name;
}

TEST(HeaderProbesBits, ExpGolombAndMarkers) {
  const Bytes data = {0b10100110, 0b01000011, 0b10000000};
  CMemInputSource src(data.data(), int(data.size()));
  BitReader br(&src);
  EXPECT_EQ(br.ReadUE(), 0u);  // 1
  EXPECT_EQ(br.ReadUE(), 1u);  // 010
  EXPECT_EQ(br.ReadSE(), -1);  // 011 -> k=2
  // Reading zero bits must not move the position, or the next code would start in the wrong place.
  EXPECT_EQ(br.ReadBits(0), 0u);
  EXPECT_EQ(br.ReadSE(), 2);  // 00100 -> k=3 -> (k+1)/2
  // 12 of the 24 bits are used by now, so 32 more run past the end.
  EXPECT_THROW(br.ReadBits(32), HeaderReadError);
}

// Each way a header read fails throws the one error type, with its own code.
TEST(HeaderProbesBits, ReadErrorsCarryTheirCode) {
  const Bytes zeros = {0, 0, 0, 0, 0x80};
  const Bytes one = {0x01};
  // bytes is a reference, so the buffers must be named variables that outlive the table. The
  // lambdas capture nothing, which lets them convert to plain function pointers.
  struct Row {
    const char* name;
    const Bytes& bytes;
    void (*read)(BitReader&);
    int code;
  } rows[] = {
      {"past the end", one, [](BitReader& br) { br.ReadBits(9); }, INPUT_SOURCE_END},
      {"32 leading zeros", zeros, [](BitReader& br) { br.ReadUE(); }, BIT_READER_BAD_CODE},
      {"zero marker", one, [](BitReader& br) { br.ReadMarker(); }, BIT_READER_BAD_MARKER},
  };
  for (const Row& row : rows) {
    CMemInputSource src(row.bytes.data(), int(row.bytes.size()));
    BitReader br(&src);
    try {
      row.read(br);
      // Reached only when the read did not throw; an exception of another type would leave the
      // loop and fail the test.
      ADD_FAILURE() << row.name << ": no error";
    } catch (const HeaderReadError& e) {
      EXPECT_EQ(e.code(), row.code) << row.name;
    }
  }
  CMemInputSource empty(nullptr, 0);
  // With nothing read yet there is no position to step back to, and that must throw the same error
  // type.
  EXPECT_THROW(empty.StepBack(), HeaderReadError);
}

}  // namespace
