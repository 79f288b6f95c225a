// The MxPEG decoder filter with the stand-in plug-in built beside the test,
// and without any plug-in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/media/BaseFilter.h"
#include "engine/media/FilterManager.h"
#include "engine/media/MediaSettings.h"
#include "engine/media/PluginFile.h"
#include "engine/media/mxpeg_video_decoder.h"
#include "media/VideoFixtures.h"
#include "support/TestMedia.h"

namespace {

using namespace VideoFixtures;

// Full JPEG pictures are MxPEG key frames.
Stream mxpegStream() { return make("video_mxpeg_352x288.mjpeg", mjpegArgs(352, 288, 6), 352, 288, 6); }

// The plug-in name is set before the filter is created, and creation still succeeds without the
// library. The lack of a codec shows only in libraryLoaded() and in each push being refused, with
// nothing reaching the collector.
TEST(MxpegDecoder, WithoutThePluginEveryPartIsRefused) {
  rodex::settings().mxpegPluginName = "mxpeg_codec_not_installed";
  const Stream s = mxpegStream();
  const std::vector<Bytes> parts = split(AV_CODEC_ID_MJPEG, s.bytes);
  ASSERT_FALSE(parts.empty());
  Collector out;
  rodex::BaseFilter* f = rodex::CreateFilter(rodex::FILTER_MXPEG_DECODER, &Collector::callback, &out, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(static_cast<rodex::mxpeg_video_decoder*>(f)->libraryLoaded());
  rodex::FilterManager m;
  m.setFirst(f);
  for (const Bytes& p : parts) EXPECT_EQ(m.push(pooled(p), int32_t(p.size()), 0, 0, true), rodex::FILTER_REFUSED);
  EXPECT_TRUE(out.frames.empty());
  // The settings object is shared by the tests in this process, so the name goes back. Otherwise
  // the decoding tests below would look for a plug-in that is not there.
  rodex::settings().mxpegPluginName = "mxpeg_codec";
}

// One plug-in file is tried twice with only its mode changed, so the different outcomes can come
// only from the permission check and not from the file's content.
TEST(MxpegDecoder, PluginIsTakenFromTheExecutablesFolderAndOnlyWhenNobodyElseCouldHaveWrittenIt) {
  const std::string path = rodex::PluginPath("mxpeg_codec");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.substr(path.size() - std::string("/libmxpeg_codec.so").size()), "/libmxpeg_codec.so");
  ASSERT_TRUE(rodex::PluginFileIsTrusted(path)) << path << " not beside the test";

  // The same plug-in under another name beside the test, writable by anybody.
  const std::string name = "mxpeg_codec_open_" + std::to_string(::getpid());
  // PluginPath resolves names in the test's own folder, so the copy has to go there to be found.
  // The process id in the name keeps runs at the same time from sharing a copy.
  const std::string copy = rodex::PluginPath(name);
  ASSERT_EQ(TestMedia::run("cp " + TestMedia::shellQuote(path) + " " + TestMedia::shellQuote(copy)), 0);
  // Mode 0666 gives write permission to group and others, which is enough for the library not to
  // be loaded.
  ASSERT_EQ(::chmod(copy.c_str(), 0666), 0);
  rodex::settings().mxpegPluginName = name;
  rodex::BaseFilter* open = rodex::CreateFilter(rodex::FILTER_MXPEG_DECODER, nullptr, nullptr, nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(static_cast<rodex::mxpeg_video_decoder*>(open)->libraryLoaded());
  // This filter was never handed to a FilterManager, so the test deletes it itself.
  delete open;
  // Once only its owner may write it, the same file is loaded.
  ASSERT_EQ(::chmod(copy.c_str(), 0644), 0);
  rodex::BaseFilter* closed = rodex::CreateFilter(rodex::FILTER_MXPEG_DECODER, nullptr, nullptr, nullptr);
  EXPECT_TRUE(static_cast<rodex::mxpeg_video_decoder*>(closed)->hasCodec());
  delete closed;
  rodex::settings().mxpegPluginName = "mxpeg_codec";
  ::unlink(copy.c_str());
}

TEST(MxpegDecoder, DecodesPicturesLikeFfmpegWithThePlanesInYuvOrder) {
  const Stream s = mxpegStream();
  const std::vector<Bytes> parts = split(AV_CODEC_ID_MJPEG, s.bytes);
  ASSERT_EQ(int(parts.size()), s.frames);
  // The reference holds ffmpeg's decoded pictures back to back in I420, in the order of the parts.
  const Bytes ref = reference("video_mxpeg_352x288.mjpeg.yuv", s.path, "mjpeg");
  Collector out;
  rodex::BaseFilter* f = rodex::CreateFilter(rodex::FILTER_MXPEG_DECODER, &Collector::callback, &out, nullptr);
  ASSERT_TRUE(static_cast<rodex::mxpeg_video_decoder*>(f)->hasCodec()) << "libmxpeg_codec.so not beside the test";
  rodex::FilterManager m;
  m.setFirst(f);
  // The index and the 5 travel with each part and must come out again as the picture's time and
  // auxValue.
  for (size_t i = 0; i < parts.size(); ++i)
    EXPECT_EQ(m.push(pooled(parts[i]), int32_t(parts[i].size()), int64_t(i), 5, false), rodex::FILTER_TAKEN);
  ASSERT_EQ(out.frames.size(), parts.size());
  // Luma is 101376 bytes and each chroma plane 25344, so a whole picture takes 152064.
  const size_t n = i420Size(352, 288), luma = 352 * 288, chroma = 176 * 144;
  for (size_t i = 0; i < out.frames.size(); ++i) {
    const Output& o = out.frames[i];
    EXPECT_EQ(o.attributes.width, 352);
    EXPECT_EQ(o.attributes.height, 288);
    EXPECT_EQ(size_t(o.attributes.size), n);
    EXPECT_TRUE(o.attributes.keyFrame);
    EXPECT_FALSE(o.attributes.compressed);
    EXPECT_EQ(o.attributes.pixelFormat, rodex::PIXEL_FORMAT_I420);
    EXPECT_EQ(o.attributes.time, int64_t(i));
    EXPECT_EQ(o.attributes.auxValue, 5);
    ASSERT_EQ(o.bytes.size(), n);
    // Picture i starts i whole pictures into the reference, so picture 2 starts at byte 304128.
    const uint8_t* r = ref.data() + i * n;
    // Each plane is measured by itself. With U and V exchanged Y would still pass, and a single
    // figure for the picture could hide the mistake.
    EXPECT_GE(psnr(o.bytes.data(), r, luma), 40.0) << "Y of " << i;
    EXPECT_GE(psnr(o.bytes.data() + luma, r + luma, chroma), 40.0) << "U of " << i;
    EXPECT_GE(psnr(o.bytes.data() + luma + chroma, r + luma + chroma, chroma), 40.0) << "V of " << i;
  }
}

// A non-key MxPEG frame made from a full JPEG picture: no SOF segment (the
// decoder keeps the last one), and a COM "MXM" segment whose macroblock
// bitmask marks every block as present (or none, keeping the previous picture).
Bytes partialFrame(const Bytes& jpeg, int width, int height, uint8_t mask = 0xFF) {
  // Sizes round up to whole 16x16 macroblocks: 352x288 gives 22 by 18, which is 396 blocks. At one
  // bit each they need (396 + 7) / 8 = 50 mask bytes, the last one only half used.
  const int mbw = (width + 15) / 16, mbh = (height + 15) / 16;
  const int maskBytes = (mbw * mbh + 7) / 8;
  // The two zero bytes after the FF FE marker hold the place of the segment length, which is known
  // only once the mask is appended. The macroblock counts are stored low byte first, unlike that
  // length.
  Bytes com = {0xFF,
               0xFE,
               0,
               0,
               'M',
               'X',
               'M',
               0,
               uint8_t(mbw & 0xFF),
               uint8_t(mbw >> 8),
               uint8_t(mbh & 0xFF),
               uint8_t(mbh >> 8),
               0,
               0,
               0,
               0};
  com.insert(com.end(), size_t(maskBytes), mask);
  // A JPEG segment length counts its own two bytes but not the marker. For 352x288 that is 16 + 50
  // - 2 = 64, stored high byte first.
  const size_t len = com.size() - 2;
  com[2] = uint8_t(len >> 8);
  com[3] = uint8_t(len & 0xFF);
  Bytes out;
  out.reserve(jpeg.size() + com.size());
  out.push_back(0xFF);
  out.push_back(0xD8);
  out.insert(out.end(), com.begin(), com.end());
  // The start-of-image marker was written above, so copying begins after the source's own one.
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const uint8_t code = jpeg[pos + 1];
    if (code == 0xDA) break;  // the scan and the rest go in whole
    // The stored length leaves out the two marker bytes, so they are added to reach the next
    // segment: a stored 67 means a step of 69.
    const size_t seg = 2 + ((size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3]);
    if (code != 0xC0) out.insert(out.end(), jpeg.begin() + long(pos), jpeg.begin() + long(pos + seg));
    pos += seg;
  }
  out.insert(out.end(), jpeg.begin() + long(pos), jpeg.end());
  return out;
}

TEST(MxpegDecoder, NonKeyFrameIsDecodedAgainstThePreviousPicture) {
  const Stream s = mxpegStream();
  const std::vector<Bytes> parts = split(AV_CODEC_ID_MJPEG, s.bytes);
  ASSERT_GE(parts.size(), 3u);
  const Bytes ref = reference("video_mxpeg_352x288.mjpeg.yuv", s.path, "mjpeg");
  Collector out;
  rodex::FilterManager m;
  m.setFirst(rodex::CreateFilter(rodex::FILTER_MXPEG_DECODER, &Collector::callback, &out, nullptr));
  const Bytes p1 = partialFrame(parts[1], 352, 288);
  const Bytes none = partialFrame(parts[2], 352, 288, 0x00);
  // A full picture has to come first: the partial frames carry no SOF segment and take the picture
  // size from this one.
  EXPECT_EQ(m.push(pooled(parts[0]), int32_t(parts[0].size()), 0, 0, true), rodex::FILTER_TAKEN);
  EXPECT_EQ(m.push(pooled(p1), int32_t(p1.size()), 1, 0, false), rodex::FILTER_TAKEN);
  EXPECT_EQ(m.push(pooled(none), int32_t(none.size()), 2, 0, false), rodex::FILTER_TAKEN);
  ASSERT_EQ(out.frames.size(), 3u);
  const size_t n = i420Size(352, 288);
  ASSERT_EQ(out.frames[1].bytes.size(), n);
  EXPECT_GE(psnr(out.frames[1].bytes.data(), ref.data() + n, n), 40.0) << "every block new";
  EXPECT_EQ(out.frames[2].bytes, out.frames[1].bytes) << "no block new: the previous picture";
  // A full decode of that part does differ from the previous picture.
  EXPECT_EQ(m.push(pooled(parts[2]), int32_t(parts[2].size()), 3, 0, true), rodex::FILTER_TAKEN);
  ASSERT_EQ(out.frames.size(), 4u);
  // This shows that parts 1 and 2 hold different pictures. If they were alike, the equality check
  // for the empty mask would pass even if the mask were ignored.
  EXPECT_NE(out.frames[3].bytes, out.frames[1].bytes);
}

TEST(MxpegDecoder, DamagedPartIsRefusedAndTheNextDecodes) {
  const Stream s = mxpegStream();
  std::vector<Bytes> parts = split(AV_CODEC_ID_MJPEG, s.bytes);
  ASSERT_GE(parts.size(), 3u);
  Collector out;
  rodex::FilterManager m;
  m.setFirst(rodex::CreateFilter(rodex::FILTER_MXPEG_DECODER, &Collector::callback, &out, nullptr));
  // No byte of the noise is 0xFF, so it holds no JPEG marker at all. The 20-byte head below does
  // start like a JPEG but ends long before any scan data.
  const Bytes noise(500, 0xA5);
  EXPECT_EQ(m.push(pooled(noise), int32_t(noise.size()), 0, 0, true), rodex::FILTER_REFUSED);
  const Bytes head(parts[0].begin(), parts[0].begin() + 20);
  EXPECT_EQ(m.push(pooled(head), int32_t(head.size()), 0, 0, true), rodex::FILTER_REFUSED);
  EXPECT_EQ(m.push(pooled(parts[1]), int32_t(parts[1].size()), 1, 0, true), rodex::FILTER_TAKEN);
  // One frame in all: the refused parts delivered nothing, and the good part decoded although no
  // picture had come before it in this filter.
  EXPECT_EQ(out.frames.size(), 1u);
}

}  // namespace
