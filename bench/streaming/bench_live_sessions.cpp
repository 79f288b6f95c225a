// Concurrent live sessions from the streaming peer over loopback: 40 at
// 352x288 and 4 at 1920x1080, 25 fps each, decoded and delivered to a
// FrameGot receiver. Reports the process CPU time against decoding the same
// packets with libavcodec alone (ratio), and the latency from a part's
// arrival (its scheduled send on loopback) to its FrameGot.
//
// The measuring window is short by default so the CTest run stays brief;
// SENTROVA_LIVE_BENCH_SECONDS sets a longer one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/streaming/live/LiveSettings.h"
#include "engine/streaming/live/LiveStreamClient.h"
#include "peers/StreamingPeer.h"
#include "streaming/live/LiveTestMedia.h"
#include "support/CpuTime.h"
#include "sysutils/Settings.h"

namespace {

constexpr int kFrames = 50;
constexpr int kGop = 25;

using TestSupport::processCpuSeconds;
using TestSupport::threadCpuSeconds;

double windowSeconds() {
  const char* v = std::getenv("SENTROVA_LIVE_BENCH_SECONDS");
  const double s = v ? std::atof(v) : 0.0;
  return s > 0 ? s : 2.0;
}

// CPU seconds per picture of libavcodec decoding the same access units on
// one thread (send_packet / receive_frame), over `rounds` passes.
double rawDecodeCpuPerFrame(const std::vector<Peers::StreamPart>& parts, int rounds) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int decoded = 0;
  const double start = threadCpuSeconds();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& p : parts) {
      av_new_packet(pkt, static_cast<int>(p.body.size()));
      memcpy(pkt->data, p.body.data(), p.body.size());
      if (avcodec_send_packet(ctx, pkt) == 0)
        while (avcodec_receive_frame(ctx, frame) == 0) ++decoded;
      av_packet_unref(pkt);
    }
  }
  const double cpu = threadCpuSeconds() - start;
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return decoded ? cpu / decoded : 0.0;
}

struct Latencies {
  std::mutex m;
  std::vector<double> ms;
  std::atomic<long> frames{0};
  std::atomic<bool> recording{false};
};

void runSessions(benchmark::State& state, int sessions, int width, int height, bool idle = false) {
  const std::string annexB = LiveTestMedia::h264(width, height, kFrames, kGop);
  if (annexB.empty()) {
    state.SkipWithError("no H.264 fixture (ffmpeg)");
    return;
  }
  const auto parts = Peers::StreamingPeer::H264Track(annexB, 25.0);
  const double rawPerFrame = rawDecodeCpuPerFrame(parts, width > 1000 ? 1 : 4);

  Streaming::liveSettings().configFile = "/nonexistent/liveview.ini";
  Peers::StreamingPeer peer;
  peer.setTrack(parts, kFrames * 40000, true);
  // Idle: connections stay up and silent, which leaves only the polling cost.
  if (idle)
    for (int i = 0; i < sessions; ++i) peer.stallAfterParts(i, 0);

  SConnectInfo info;
  Streaming::CopyConnectText(info.host, "127.0.0.1");
  info.port = peer.port();
  Streaming::CopyConnectText(info.userName, "bench");
  Streaming::CopyConnectText(info.password, "bench");

  Latencies lat;
  QObject context;
  std::vector<std::unique_ptr<CLiveVideoStreamClient>> clients;
  for (int i = 0; i < sessions; ++i) {
    info.deviceId = static_cast<uint64_t>(i + 1);
    clients.emplace_back(new CLiveVideoStreamClient(nullptr, &info, true));
    CLiveVideoStreamClient* c = clients.back().get();
    QObject::connect(
        c, &IStreamClient::FrameGot, &context,
        [&lat, &peer](time64_t ts, SysUtils::RefcntPointer, int, int, IPBPlayer::frameInfo, IStreamClient*) {
          if (!lat.recording.load()) return;
          const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                      peer.dueTime(ts)).count();
          lat.frames.fetch_add(1);
          std::lock_guard<std::mutex> l(lat.m);
          lat.ms.push_back(ms);
        },
        Qt::DirectConnection);
    c->AddReceiver(&context, nullptr, nullptr, nullptr);  // starts the session
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // connect, first key frames
  const double window = windowSeconds();
  for (auto _ : state) {
    lat.recording = true;
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const double cpu = processCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    lat.recording = false;
    state.SetIterationTime(wall);

    const long frames = lat.frames.load();
    std::vector<double> v;
    {
      std::lock_guard<std::mutex> l(lat.m);
      v = lat.ms;
    }
    std::sort(v.begin(), v.end());
    const double p50 = v.empty() ? 0 : v[v.size() / 2];
    const double p99 = v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
    const double raw = rawPerFrame * frames;
    const double ratio = raw > 0 ? cpu / raw : 0;
    state.counters["sessions"] = sessions;
    state.counters["frames_per_s"] = frames / wall;
    state.counters["fps_per_session"] = frames / wall / sessions;
    state.counters["cpu_s_per_s"] = cpu / wall;
    state.counters["raw_decode_cpu_s_per_s"] = raw / wall;
    state.counters["cpu_vs_raw_decode"] = ratio;
    state.counters["latency_p50_ms"] = p50;
    state.counters["latency_p99_ms"] = p99;
    if (idle) {
      printf("live sessions %d idle (connected, no parts): CPU %.3f s/s of polling\n", sessions, cpu / wall);
      fflush(stdout);
      continue;
    }
    printf("live sessions %d x %dx%d: %.1f frames/s (%.1f per session), CPU %.3f s/s vs libavcodec alone %.3f s/s "
           "(ratio %.2f), part-to-FrameGot latency p50 %.1f ms p99 %.1f ms\n",
           sessions, width, height, frames / wall, frames / wall / sessions, cpu / wall, raw / wall, ratio, p50, p99);
    fflush(stdout);
  }
  for (auto& c : clients) c->RemoveReceiver(&context, true);
  clients.clear();
}

void BM_LiveSessions_40_CIF(benchmark::State& state) { runSessions(state, 40, 352, 288); }
void BM_LiveSessions_4_1080p(benchmark::State& state) { runSessions(state, 4, 1920, 1080); }
void BM_LiveSessions_40_Idle(benchmark::State& state) { runSessions(state, 40, 352, 288, true); }

}  // namespace

BENCHMARK(BM_LiveSessions_40_CIF)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveSessions_4_1080p)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveSessions_40_Idle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
