// Video fixtures shared by the media tests: streams made by the ffmpeg tool,
// split into parts with libavcodec's parsers, ffmpeg's own decode as the
// reference, and a collector for a chain's output.
#pragma once

#include <cmath>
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

// ffmpeg's own decode of `path` (read with `demuxer`) as planar 4:2:0.
inline Bytes reference(const std::string& name, const std::string& path, const std::string& demuxer) {
  const std::string out = TestMedia::makeWithFfmpeg(name, "-f " + demuxer + " -i " + TestMedia::shellQuote(path) +
                                                              " -vsync passthrough -f rawvideo -pix_fmt yuv420p {out}");
  return TestMedia::readFile(out);
}

inline size_t i420Size(int w, int h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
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
