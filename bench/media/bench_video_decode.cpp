// Decoding a 720p H.264 stream through the filter chain against calling
// libavcodec directly on the same parts. The chain's extra work is the
// padded copy of each part, the frame records and the one copy of each
// picture into a pooled buffer that outlives the decoder; the printed ratio
// is chain time / direct time per stream.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/media/AvcodecFrame.h"
#include "engine/media/BaseFilter.h"
#include "engine/media/FilterChain.h"
#include "engine/media/FilterManager.h"
#include "engine/media/MediaSettings.h"
#include "engine/media/MimeCodecTable.h"
#include "support/TestMedia.h"
#include "sysutils/ExtBufMgr.h"
#include "tests/media/VideoFixtures.h"

namespace {

using VideoFixtures::Bytes;

constexpr int kFrames = 60;

struct Fixture {
  std::vector<Bytes> parts;   // as received
  std::vector<Bytes> padded;  // the same, with libavcodec's padding, for the direct decoder
  std::vector<SysUtils::RefcntPointer> pooled;
  size_t bytes = 0;
};

const Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    const std::string path = TestMedia::makeWithFfmpeg(
        "bench_h264_1280x720.h264", "-f lavfi -i testsrc2=size=1280x720:rate=25 -vf noise=alls=8:allf=t -frames:v " +
                                        std::to_string(kFrames) +
                                        " -c:v libx264 -preset veryfast -crf 23 -bf 0 -g 50 -pix_fmt yuv420p -bsf:v "
                                        "h264_mp4toannexb -f h264 {out}");
    x.parts = VideoFixtures::split(AV_CODEC_ID_H264, TestMedia::readFile(path));
    for (const Bytes& part : x.parts) {
      Bytes padded(part);
      padded.resize(part.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      x.padded.push_back(std::move(padded));
      x.pooled.push_back(VideoFixtures::pooled(part));
      x.bytes += part.size();
    }
    return x;
  }();
  return f;
}

int64_t touch(int32_t, rodex::FrameBuffer* frame, void* user) {
  const uint8_t* p = static_cast<const uint8_t*>(frame->attributes().data.buffer());
  benchmark::DoNotOptimize(p[0]);
  ++*static_cast<int*>(user);
  return 0;
}

void runChainOnce(bool withScaler, int* pictures);

// One pass of each side before measuring: first-touch page faults, the
// buffer pools and the CPU clock ramp would otherwise land on whichever
// benchmark runs first.
void warmUp() {
  static bool done = false;
  if (done) return;
  done = true;
  int pictures = 0;
  runChainOnce(true, &pictures);
  runChainOnce(false, &pictures);
}

// libavcodec alone, set up as the filter sets it up.
void BM_DirectLibavcodec(benchmark::State& state) {
  const Fixture& f = fixture();
  if (f.parts.size() != size_t(kFrames)) {
    state.SkipWithError("no 720p fixture (ffmpeg failed)");
    return;
  }
  warmUp();
  int pictures = 0;
  for (auto _ : state) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = rodex::settings().videoDecoderThreads;
    ctx->thread_type = FF_THREAD_SLICE;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    pictures = 0;
    for (size_t i = 0; i < f.padded.size(); ++i) {
      pkt->data = const_cast<uint8_t*>(f.padded[i].data());
      pkt->size = int(f.parts[i].size());
      avcodec_send_packet(ctx, pkt);
      while (avcodec_receive_frame(ctx, frame) == 0) {
        benchmark::DoNotOptimize(frame->data[0][0]);
        ++pictures;
        av_frame_unref(frame);
      }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
  state.counters["pictures"] = pictures;
  state.SetItemsProcessed(state.iterations() * int64_t(f.parts.size()));
}

// The chain as a session builds it (decoder, a scaler asked for the source
// size, which then passes pictures through, output callback), or the decoder
// alone.
void runChainOnce(bool withScaler, int* pictures) {
  const Fixture& f = fixture();
  SysUtils::IAllocator* alloc = &SysUtils::ExtBufMgrAllocator::instance();
  rodex::FilterManager* m = rodex::CreateFilterManager();
  if (withScaler) {
    m->setFirst(
        rodex::BuildFilters(rodex::ChainRequest(rodex::makeMediaCode(rodex::MEDIA_KIND_VIDEO, rodex::VIDEO_CODEC_H264),
                                                rodex::ChainOutput::kScaledPictures, &touch, pictures, alloc)));
  } else {
    m->setFirst(rodex::CreateFilter(rodex::FILTER_H264_DECODER, &touch, pictures, alloc));
  }
  for (size_t i = 0; i < f.pooled.size(); ++i) m->push(f.pooled[i], int32_t(f.parts[i].size()), int64_t(i), 0, false);
  rodex::ReleaseFilterManager(m);
}

void runChain(benchmark::State& state, bool withScaler) {
  const Fixture& f = fixture();
  if (f.parts.size() != size_t(kFrames)) {
    state.SkipWithError("no 720p fixture (ffmpeg failed)");
    return;
  }
  warmUp();
  int pictures = 0;
  for (auto _ : state) {
    pictures = 0;
    runChainOnce(withScaler, &pictures);
  }
  state.counters["pictures"] = pictures;
  state.SetItemsProcessed(state.iterations() * int64_t(f.parts.size()));
}

void BM_FilterChain(benchmark::State& state) { runChain(state, false); }
void BM_FilterChainWithScaler(benchmark::State& state) { runChain(state, true); }

// The chain's main extra cost on its own: one 720p picture copied out of the
// decoder's memory into a pooled buffer (what every frame leaving the chain
// costs), per picture.
void BM_PictureCopyToPool(benchmark::State& state) {
  const Fixture& f = fixture();
  if (f.parts.empty()) {
    state.SkipWithError("no 720p fixture (ffmpeg failed)");
    return;
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  pkt->data = const_cast<uint8_t*>(f.padded[0].data());
  pkt->size = int(f.parts[0].size());
  avcodec_send_packet(ctx, pkt);
  if (avcodec_receive_frame(ctx, frame) == 0) {
    rodex::AvcodecFrame* picture = new rodex::AvcodecFrame;
    rodex::FrameAttributes a;
    a.pixelFormat = frame->format;
    a.width = frame->width;
    a.height = frame->height;
    picture->setAttributes(a);
    rodex::Picture p;
    for (int i = 0; i < 4; ++i) {
      p.data[i] = frame->data[i];
      p.linesize[i] = frame->linesize[i];
    }
    picture->setPicture(p);
    SysUtils::IAllocator* alloc = &SysUtils::ExtBufMgrAllocator::instance();
    for (auto _ : state) {
      rodex::AvcodecFrame* copy = picture->cloneToPool(alloc);
      benchmark::DoNotOptimize(copy);
      copy->release();
    }
    picture->release();
  } else {
    state.SkipWithError("first part gave no picture");
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}

BENCHMARK(BM_DirectLibavcodec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterChain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterChainWithScaler)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PictureCopyToPool)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name;
      const double t = r.GetAdjustedRealTime();
      // With repetitions the median counts; a single run counts as it is.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        medians_[name] = t;
      } else if (r.run_type == Run::RT_Iteration && (!times_.count(name) || t < times_[name])) {
        times_[name] = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() {
    for (const auto& [name, t] : medians_) times_[name] = t;
    const auto direct = times_.find("BM_DirectLibavcodec");
    if (direct == times_.end() || direct->second <= 0) return;
    for (const char* chain : {"BM_FilterChain", "BM_FilterChainWithScaler"}) {
      const auto it = times_.find(chain);
      if (it == times_.end()) continue;
      std::printf("%s / direct libavcodec: %.3f (overhead %+.1f %%)\n", chain, it->second / direct->second,
                  (it->second / direct->second - 1.0) * 100.0);
    }
    // Times are in each benchmark's unit: ms per stream, µs per picture.
    const auto copy = times_.find("BM_PictureCopyToPool");
    if (copy != times_.end())
      std::printf("picture copy to pool: %.1f us = %.1f %% of the direct decode time per picture\n", copy->second,
                  copy->second / 1000.0 / (direct->second / kFrames) * 100.0);
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
