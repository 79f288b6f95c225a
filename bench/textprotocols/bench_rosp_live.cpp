// Sixteen ROSP live channels from the fake recorder over loopback, 704x576 at
// 25 fps each, decoded and converted to planar YUV for a picture callback.
// Reports the process CPU time against decoding the same access units with
// libavcodec alone (ratio; goal at most 1.3).
//
// The measuring window is short by default so the CTest run stays brief;
// SENTROVA_ROSP_BENCH_SECONDS sets a longer one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/textprotocols/live/LiveStream.h"
#include "engine/textprotocols/live/LiveViewGroup.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "peers/FakeRecorder.h"
#include "support/CpuTime.h"
#include "support/TestMedia.h"

namespace {

constexpr int kChannels = 16;
constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kFrames = 50;

using TestSupport::processCpuSeconds;
using TestSupport::threadCpuSeconds;

double windowSeconds() {
  const char* v = std::getenv("SENTROVA_ROSP_BENCH_SECONDS");
  const double s = v ? std::atof(v) : 0.0;
  return s > 0 ? s : 1.0;
}

double rawDecodeCpuPerFrame(const std::vector<std::vector<uint8_t>>& units, int rounds) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int decoded = 0;
  const double start = threadCpuSeconds();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& u : units) {
      av_new_packet(pkt, static_cast<int>(u.size()));
      memcpy(pkt->data, u.data(), u.size());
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

std::atomic<long> g_pictures{0};

void OnPicture(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void*) { g_pictures.fetch_add(1); }

void BM_RospLive_16_D1(benchmark::State& state) {
  const std::string path = TestMedia::makeWithFfmpeg(
      "rosp_bench_704x576_50.h264",
      "-y -f lavfi -i testsrc=size=704x576:rate=25 -frames:v 50 -c:v libx264 -preset veryfast -tune zerolatency "
      "-x264-params sliced-threads=0 -threads 1 -bf 0 -g 25 -keyint_min 25 -sc_threshold 0 -pix_fmt yuv420p "
      "-bsf:v h264_mp4toannexb -f h264 {out}");
  const auto units = Peers::FakeRecorder::splitAccessUnits(TestMedia::readFile(path));
  if (units.size() != static_cast<size_t>(kFrames)) {
    state.SkipWithError("no H.264 fixture (ffmpeg)");
    return;
  }
  const double rawPerFrame = rawDecodeCpuPerFrame(units, 2);

  Peers::FakeRecorder::LiveChannel live;
  live.description = Peers::FakeRecorder::descriptionPayload("H264");
  for (size_t i = 0; i < units.size(); ++i) {
    const bool key = i % 25 == 0;
    live.frames.push_back(
        Peers::FakeRecorder::buildSubFrame(key ? 0x4001 : 0x4002, static_cast<uint32_t>(i * 40), units[i]));
    live.kinds.push_back(key ? 0x4001 : 2);
  }
  live.intervalMs = 40;
  live.loop = true;
  Peers::FakeRecorder fake;
  fake.start();
  for (int c = 1; c <= kChannels; ++c) fake.setLiveChannel(c, live);

  RoServerInfoW info;
  info.SetHost(L"127.0.0.1");
  info.SetPort(fake.port());
  info.SetUserName(L"admin");
  info.SetPassword(L"secret");
  CROSPClient client(info);
  if (client.UserLogin() != 0) {
    state.SkipWithError("login failed");
    return;
  }
  CLiveViewGroup* group = new CLiveViewGroup(&client);
  client.SetLiveViewGroup(group);
  std::vector<std::unique_ptr<CLiveStream>> streams;
  for (int c = 1; c <= kChannels; ++c) {
    streams.emplace_back(new CLiveStream(group, static_cast<uint64_t>(c) << 32, 0, kTransformYUV420, &OnPicture,
                                         nullptr, nullptr, nullptr, nullptr, nullptr));
    group->AddStream(streams.back().get());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // connect, first key frames

  const double window = windowSeconds();
  for (auto _ : state) {
    const long pictures0 = g_pictures.load();
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const double cpu = processCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long pictures = g_pictures.load() - pictures0;
    state.SetIterationTime(wall);
    const double raw = rawPerFrame * static_cast<double>(pictures);
    const double ratio = raw > 0 ? cpu / raw : 0;
    state.counters["pictures_per_s"] = pictures / wall;
    state.counters["cpu_s_per_s"] = cpu / wall;
    state.counters["raw_decode_cpu_s_per_s"] = raw / wall;
    state.counters["cpu_vs_raw_decode"] = ratio;
    printf(
        "ROSP live %d x %dx%d: %.1f pictures/s (%.1f per channel), process CPU %.3f s/s vs libavcodec alone "
        "%.3f s/s (ratio %.2f)\n",
        kChannels, kWidth, kHeight, pictures / wall, pictures / wall / kChannels, cpu / wall, raw / wall, ratio);
    fflush(stdout);
  }
  client.SetLiveViewGroup(nullptr);
  delete group;
  streams.clear();
}

}  // namespace

BENCHMARK(BM_RospLive_16_D1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
