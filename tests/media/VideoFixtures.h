// Video fixtures shared by the media tests: streams made by the ffmpeg tool,
// split into parts with libavcodec's parsers, ffmpeg's own decode as the
// reference, and a collector for a chain's output.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/media/FrameBuffer.h"
#include "support/TestMedia.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Holder.h"
#include "sysutils/RefcntPointer.h"

namespace VideoFixtures {

using Bytes = std::vector<uint8_t>;

struct Stream {
  std::string path;
  Bytes bytes;
  int width = 0;
  int height = 0;
  int frames = 0;
};

// testsrc pictures; no B-frames (as surveillance cameras send), fixed GOP.
inline std::string h264Args(int w, int h, int frames, int gop) {
  return "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -frames:v " +
         std::to_string(frames) + " -c:v libx264 -preset veryfast -bf 0 -g " + std::to_string(gop) + " -keyint_min " +
         std::to_string(gop) + " -sc_threshold 0 -pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}";
}
inline std::string mpeg4Args(int w, int h, int frames, int gop) {
  return "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -frames:v " +
         std::to_string(frames) + " -c:v mpeg4 -q:v 3 -bf 0 -g " + std::to_string(gop) + " -f m4v {out}";
}
inline std::string mjpegArgs(int w, int h, int frames) {
  return "-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -frames:v " +
         std::to_string(frames) + " -c:v mjpeg -pix_fmt yuvj420p -q:v 3 -huffman default -f mjpeg {out}";
}

inline Stream make(const std::string& name, const std::string& args, int w, int h, int frames) {
  Stream s;
  s.path = TestMedia::makeWithFfmpeg(name, args);
  s.bytes = TestMedia::readFile(s.path);
  s.width = w;
  s.height = h;
  s.frames = frames;
  return s;
}

// ffmpeg's own decode of `path` (read with `demuxer`) as planar 4:2:0, in
// `pixelFormat` (yuvj420p keeps a full-range picture full range).
inline Bytes reference(const std::string& name, const std::string& path, const std::string& demuxer,
                       const std::string& pixelFormat = "yuv420p") {
  const std::string out =
      TestMedia::makeWithFfmpeg(name, "-f " + demuxer + " -i " + TestMedia::shellQuote(path) +
                                          " -vsync passthrough -f rawvideo -pix_fmt " + pixelFormat + " {out}");
  return TestMedia::readFile(out);
}

// The reference format of a codec's pictures as the chain hands them out:
// Motion JPEG pictures are full range, and the scaler keeps their range.
inline std::string referenceFormat(AVCodecID codec) { return codec == AV_CODEC_ID_MJPEG ? "yuvj420p" : "yuv420p"; }

inline size_t i420Size(int w, int h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

// Streams of four flat quadrants (red, green, blue, ochre), 64 x 64, three
// pictures, whose colour tags differ; range and matrix are what a decoder
// is to declare of them.
struct ColourStream {
  const char* name;
  AVCodecID codec;
  const char* demuxer;
  const char* encoderArgs;
  int32_t range;
  int32_t matrix;
};

constexpr int kQuadrantSize = 64;

inline const std::vector<ColourStream>& colourStreams() {
  static const std::vector<ColourStream> streams = {
      {"untagged_h264", AV_CODEC_ID_H264, "h264", "-c:v libx264 -pix_fmt yuv420p", rodex::COLOUR_RANGE_LIMITED,
       rodex::COLOUR_MATRIX_BT601},
      {"limited_bt709_h264", AV_CODEC_ID_H264, "h264",
       "-c:v libx264 -pix_fmt yuv420p -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709",
       rodex::COLOUR_RANGE_LIMITED, rodex::COLOUR_MATRIX_BT709},
      {"full_bt709_h264", AV_CODEC_ID_H264, "h264",
       "-c:v libx264 -pix_fmt yuvj420p -colorspace bt709 -color_primaries bt709 -color_trc bt709",
       rodex::COLOUR_RANGE_FULL, rodex::COLOUR_MATRIX_BT709},
      {"full_mjpeg", AV_CODEC_ID_MJPEG, "mjpeg", "-c:v mjpeg -pix_fmt yuvj420p -q:v 2", rodex::COLOUR_RANGE_FULL,
       rodex::COLOUR_MATRIX_BT601},
  };
  return streams;
}

inline Stream makeColourStream(const ColourStream& c) {
  const std::string out =
      c.codec == AV_CODEC_ID_H264 ? " -bf 0 -bsf:v h264_mp4toannexb -f h264 {out}" : " -f mjpeg {out}";
  const std::string args =
      "-f lavfi -i color=c=red:size=64x64:rate=25 -vf "
      "drawbox=x=32:y=0:w=32:h=32:color=lime:t=fill,drawbox=x=0:y=32:w=32:h=32:color=blue:t=fill,"
      "drawbox=x=32:y=32:w=32:h=32:color=0xE0C020:t=fill -frames:v 3 " +
      std::string(c.encoderArgs) + out;
  return make(std::string("colour_") + c.name + "." + c.demuxer, args, kQuadrantSize, kQuadrantSize, 3);
}

// The colour ffprobe reports for a stream: "pc" is full range, every other
// range limited; "bt709" is BT.709, every other space BT.601.
inline rodex::PictureColour probedColour(const std::string& path) {
  const std::string text = TestMedia::capture(
      "ffprobe -v error -select_streams v:0 -show_entries stream=color_range,color_space -of default=nw=1 " +
      TestMedia::shellQuote(path));
  rodex::PictureColour c;
  if (text.find("color_range=pc") != std::string::npos) c.range = rodex::COLOUR_RANGE_FULL;
  if (text.find("color_space=bt709") != std::string::npos) c.matrix = rodex::COLOUR_MATRIX_BT709;
  return c;
}

// ffmpeg's own RGB24 of the stream's first picture, converted by libswscale
// with the colour the stream declares: on its default path, or on its
// accurate one (`exact`; the default path lands up to 2.5 off).
inline Bytes ffmpegRgb(const ColourStream& c, const Stream& s, bool exact = false) {
  const std::string out = TestMedia::makeWithFfmpeg(
      std::string("colour_") + c.name + (exact ? ".exact.rgb" : ".rgb"),
      "-f " + std::string(c.demuxer) + " -i " + TestMedia::shellQuote(s.path) + " -frames:v 1" +
          (exact ? " -sws_flags neighbor+accurate_rnd+full_chroma_int" : "") + " -f rawvideo -pix_fmt rgb24 {out}");
  return TestMedia::readFile(out);
}

// The largest difference of a channel between two RGB24 pictures of the
// quadrants, away from the quadrants' borders (where the codec blurs and
// chroma upsampling may differ). `bgrx`: `ours` is B, G, R, A.
inline int largestDifference(const uint8_t* ours, const Bytes& ref, bool bgrx) {
  int worst = 0;
  const int pixel = bgrx ? 4 : 3;
  for (int y = 0; y < kQuadrantSize; ++y) {
    for (int x = 0; x < kQuadrantSize; ++x) {
      if (std::abs(x - 32) < 5 || std::abs(y - 32) < 5 || x < 2 || y < 2 || x > 61 || y > 61) continue;
      const uint8_t* o = ours + (y * kQuadrantSize + x) * pixel;
      const uint8_t* r = ref.data() + (y * kQuadrantSize + x) * 3;
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(o[bgrx ? 2 - k : k]) - int(r[k])));
    }
  }
  return worst;
}

// Splits an elementary stream into parts (access units, pictures) with the
// codec's libavcodec parser.
inline std::vector<Bytes> split(AVCodecID codec, const Bytes& stream) {
  std::vector<Bytes> parts;
  AVCodecParserContext* parser = av_parser_init(codec);
  const AVCodec* dec = avcodec_find_decoder(codec);
  AVCodecContext* ctx = avcodec_alloc_context3(dec);
  if (!parser || !ctx) return parts;
  Bytes padded(stream);
  padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const uint8_t* p = padded.data();
  int left = static_cast<int>(stream.size());
  for (;;) {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int used =
        av_parser_parse2(parser, ctx, &out, &outSize, left > 0 ? p : nullptr, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0) parts.emplace_back(out, out + outSize);
    if (left == 0) {
      if (outSize == 0) break;
      continue;
    }
    p += used;
    left -= used;
  }
  av_parser_close(parser);
  avcodec_free_context(&ctx);
  return parts;
}

// A pooled copy of `bytes`, as the stream readers hand parts over.
inline SysUtils::RefcntPointer pooled(const Bytes& bytes) {
  SysUtils::IAllocator* a = &SysUtils::ExtBufMgrAllocator::instance();
  void* buf = a->alloc(static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
  return SysUtils::RefcntPointer(SysUtils::Holder::create(buf, a));
}

inline double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

// One frame that left a chain: its attributes and a copy of its bytes.
struct Output {
  rodex::FrameAttributes attributes;
  Bytes bytes;
};

// Output callback that keeps everything it is given.
struct Collector {
  std::vector<Output> frames;
  int calls = 0;
  int nonZeroErrors = 0;

  static int64_t callback(int32_t error, rodex::FrameBuffer* frame, void* user) {
    Collector* self = static_cast<Collector*>(user);
    ++self->calls;
    if (error != 0) {
      ++self->nonZeroErrors;
      return 0;
    }
    Output out;
    frame->getAttributes(&out.attributes);
    const uint8_t* p = static_cast<const uint8_t*>(out.attributes.data.buffer());
    if (p && out.attributes.size > 0) out.bytes.assign(p, p + out.attributes.size);
    self->frames.push_back(std::move(out));
    return 0;
  }
};

}  // namespace VideoFixtures
