// The decoder work a live benchmark's client does, measured with libavcodec
// alone: the same H.264 access units through one decoder context per
// stream, interleaved as the streams' pictures arrive (one access unit of
// each context in turn). Header only, for the benchmarks.
//
// A client keeps one decoder state per stream and decodes them in arrival
// order, so every picture starts with another stream's reference pictures
// and tables out of the cache. A single context decoding one track in a
// tight loop stays hotter and costs less (commonly a tenth to a third less,
// more with larger pictures): judged against it, part of the client's
// "overhead" would be libavcodec's own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "support/CpuTime.h"

namespace TestSupport {

// CPU seconds per picture of decoding `units` once per context, on this
// thread: one figure for each of `rounds` passes over the track, each timed
// on its own, so that the median can be taken and one pass slowed or sped
// by the machine's other work does not set the figure. A first pass, not
// timed, brings the new contexts to the state of a client's long-running
// ones (it costs two to three times a later pass while their picture pools
// and tables are being allocated). `Units` is a sequence of access units,
// each with data() and size() (bytes).
template <class Units>
std::vector<double> interleavedDecodeCpuPerPicture(const Units& units, int contexts, int rounds) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  std::vector<AVCodecContext*> ctx;
  for (int i = 0; i < contexts; ++i) {
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->thread_count = 1;
    if (avcodec_open2(c, codec, nullptr) < 0) {
      avcodec_free_context(&c);
      continue;
    }
    ctx.push_back(c);
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<double> perPicture;
  for (int r = -1; r < rounds && !ctx.empty(); ++r) {
    long decoded = 0;
    const double start = threadCpuSeconds();
    for (const auto& u : units) {
      for (AVCodecContext* c : ctx) {
        av_new_packet(pkt, static_cast<int>(u.size()));
        std::memcpy(pkt->data, u.data(), u.size());
        if (avcodec_send_packet(c, pkt) == 0)
          while (avcodec_receive_frame(c, frame) == 0) ++decoded;
        av_packet_unref(pkt);
      }
    }
    if (decoded && r >= 0) perPicture.push_back((threadCpuSeconds() - start) / static_cast<double>(decoded));
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  for (AVCodecContext*& c : ctx) avcodec_free_context(&c);
  return perPicture;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

}  // namespace TestSupport
