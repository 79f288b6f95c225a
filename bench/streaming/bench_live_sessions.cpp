// Concurrent live sessions from the streaming peer over loopback: 40 at
// 352x288 and 4 at 1920x1080, 25 fps each, decoded and delivered to a
// FrameGot receiver. Reports the client's process CPU time against decoding
// the same packets with libavcodec alone (ratio), and the latency from a
// part's arrival (its scheduled send on loopback) to its FrameGot.
//
// The peer runs in a process of its own (this program started again with
// --serve-peer), so that its sending and the kernel's send path are not
// billed to the client; the figure with the peer's CPU added is printed
// beside it. Both processes read the same monotonic clock, so the peer's
// schedule and the client's FrameGot compare directly.
//
// A third run sends the same parts labelled "application/octet-stream" to
// metadata sessions: every thread and hand-off of a video session (reactor,
// dispatcher, delivery thread, FrameGot), the same bytes on the wire, but no
// decoder and no wait for a part's time. Its CPU against libavcodec alone is
// the share of the ratio above 1 that the session's path itself takes; the
// decoded figure cannot fall below 1 plus that share unless decoding inside
// the client came out cheaper than decoding alone.
//
// The measuring window is short by default so the CTest run stays brief;
// SENTROVA_LIVE_BENCH_SECONDS sets a longer one. SENTROVA_LIVE_BENCH_PASSES
// (set to anything) prints each timed pass of the libavcodec baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/streaming/live/LiveSettings.h"
#include "engine/streaming/live/LiveStreamClient.h"
#include "peers/StreamingPeer.h"
#include "streaming/live/LiveTestMedia.h"
#include "support/CpuTime.h"
#include "support/DecodeBaseline.h"
#include "support/PeerProcess.h"
#include "sysutils/Settings.h"

namespace {

constexpr int kFrames = 50;
constexpr int kGop = 25;

using TestSupport::processCpuSeconds;

double windowSeconds() {
  const char* v = std::getenv("SENTROVA_LIVE_BENCH_SECONDS");
  const double s = v ? std::atof(v) : 0.0;
  return s > 0 ? s : 2.0;
}

// CPU seconds per picture of libavcodec decoding the same packets through
// `contexts` decoder contexts, one per session, interleaved as they arrive
// (see DecodeBaseline.h): the client's decoder work, against which its cost
// is judged. The single-context figure is printed beside it only to show
// the difference.
std::vector<double> rawDecodeCpuPerFrame(const std::vector<Peers::StreamPart>& parts, int contexts, int rounds) {
  std::vector<std::string> units;
  for (const auto& p : parts) units.push_back(p.body);
  return TestSupport::interleavedDecodeCpuPerPicture(units, contexts, rounds);
}

using TestSupport::median;

// The peer's side: streams the track to every connection until its standard
// input closes. Prints "peer <port> <start-nanoseconds> <time-base>" on a
// line of its own once it listens (other lines may come before it).
enum class Run { kDecoded = 0, kIdle = 1, kUndecoded = 2 };

int servePeer(int width, int height, int sessions, Run run) {
  const std::string annexB = LiveTestMedia::h264(width, height, kFrames, kGop);
  if (annexB.empty()) return 1;
  Peers::StreamingPeer peer;
  auto track = Peers::StreamingPeer::H264Track(annexB, 25.0);
  if (run == Run::kUndecoded)
    for (auto& p : track) p.contentType = "application/octet-stream";
  peer.setTrack(std::move(track), kFrames * 40000, true);
  // Idle: connections stay up and silent, which leaves only the polling cost.
  if (run == Run::kIdle)
    for (int i = 0; i < sessions; ++i) peer.stallAfterParts(i, 0);
  const auto start = peer.dueTime(peer.timeBase());
  TestSupport::announcePeer(
      std::to_string(peer.port()) + " " +
      std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()) + " " +
      std::to_string(peer.timeBase()));
  TestSupport::serveUntilClosed();
  return 0;
}

// The benchmark's handle on the peer process, with the port and the clock
// of the peer's schedule read from its announcement.
class PeerProcess {
 public:
  PeerProcess(int width, int height, int sessions, Run run)
      : process_({std::to_string(width), std::to_string(height), std::to_string(sessions),
                  std::to_string(static_cast<int>(run))}) {
    unsigned port = 0;
    long long startNs = 0, timeBase = 0;
    if (!process_.ready() || std::sscanf(process_.fields().c_str(), "%u %lld %lld", &port, &startNs, &timeBase) != 3)
      return;
    port_ = static_cast<uint16_t>(port);
    start_ = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(startNs));
    timeBase_ = timeBase;
  }

  bool ready() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  // As the peer's own dueTime: its start plus (time - timeBase) / 10 microseconds.
  std::chrono::steady_clock::time_point dueTime(int64_t time) const {
    return start_ + std::chrono::microseconds((time - timeBase_) / 10);
  }
  // CPU seconds of the whole peer process so far; < 0 when unknown.
  double cpuSeconds() const { return process_.cpuSeconds(); }

 private:
  TestSupport::PeerProcess process_;
  uint16_t port_ = 0;
  std::chrono::steady_clock::time_point start_;
  int64_t timeBase_ = 0;
};

struct Latencies {
  std::mutex m;
  std::vector<double> ms;
  std::atomic<long> frames{0};
  std::atomic<bool> recording{false};
};

void runSessions(benchmark::State& state, int sessions, int width, int height, Run run = Run::kDecoded) {
  const bool idle = run == Run::kIdle;
  const std::string annexB = LiveTestMedia::h264(width, height, kFrames, kGop);
  if (annexB.empty()) {
    state.SkipWithError("no H.264 fixture (ffmpeg)");
    return;
  }
  const auto parts = Peers::StreamingPeer::H264Track(annexB, 25.0);
  // Each pass of the interleaved figure decodes the track once per session.
  // Half the passes run before the sessions and half after them, so that a
  // change in the machine's other work over the run moves both sides alike.
  // Idle sessions decode nothing: no baseline to take.
  std::vector<double> rawPasses, rawSinglePasses;
  if (!idle) {
    rawPasses = rawDecodeCpuPerFrame(parts, sessions, 2);
    rawSinglePasses = rawDecodeCpuPerFrame(parts, 1, width > 1000 ? 2 : 5);
  }

  Streaming::liveSettings().configFile = "/nonexistent/liveview.ini";
  PeerProcess peer(width, height, sessions, run);
  if (!peer.ready()) {
    state.SkipWithError("the peer process did not start");
    return;
  }

  SConnectInfo info;
  Streaming::CopyConnectText(info.host, "127.0.0.1");
  info.port = peer.port();
  Streaming::CopyConnectText(info.userName, "bench");
  Streaming::CopyConnectText(info.password, "bench");

  Latencies lat;
  QObject context;
  std::vector<std::unique_ptr<CLiveStreamClient>> clients;
  for (int i = 0; i < sessions; ++i) {
    info.deviceId = static_cast<uint64_t>(i + 1);
    if (run == Run::kUndecoded)
      clients.emplace_back(new CLiveMetadataStreamClient(nullptr, &info));
    else
      clients.emplace_back(new CLiveVideoStreamClient(nullptr, &info, true));
    CLiveStreamClient* c = clients.back().get();
    QObject::connect(
        c, &IStreamClient::FrameGot, &context,
        [&lat, &peer](time64_t ts, SysUtils::RefcntPointer, int, int, IPBPlayer::frameInfo, IStreamClient*) {
          if (!lat.recording.load()) return;
          const double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - peer.dueTime(ts)).count();
          lat.frames.fetch_add(1);
          std::lock_guard<std::mutex> l(lat.m);
          lat.ms.push_back(ms);
        },
        Qt::DirectConnection);
    c->AddReceiver(&context, nullptr, nullptr, nullptr);  // starts the session
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // connect, first key frames
  const double window = windowSeconds();
  double cpu = 0, peerCpu = 0, wall = 0, p50 = 0, p99 = 0;
  long frames = 0;
  for (auto _ : state) {
    lat.recording = true;
    const double cpu0 = processCpuSeconds();
    const double peer0 = peer.cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    cpu = processCpuSeconds() - cpu0;
    peerCpu = peer0 >= 0 ? peer.cpuSeconds() - peer0 : 0;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    lat.recording = false;
    state.SetIterationTime(wall);

    frames = lat.frames.load();
    std::vector<double> v;
    {
      std::lock_guard<std::mutex> l(lat.m);
      v = lat.ms;
    }
    std::sort(v.begin(), v.end());
    p50 = v.empty() ? 0 : v[v.size() / 2];
    p99 = v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
  }
  for (auto& c : clients) c->RemoveReceiver(&context, true);
  clients.clear();
  if (wall <= 0) return;

  if (!idle) {
    for (double d : rawDecodeCpuPerFrame(parts, sessions, 2)) rawPasses.push_back(d);
    for (double d : rawDecodeCpuPerFrame(parts, 1, width > 1000 ? 2 : 5)) rawSinglePasses.push_back(d);
  }
  if (std::getenv("SENTROVA_LIVE_BENCH_PASSES")) {
    for (double d : rawPasses) fprintf(stderr, "interleaved pass %.1f us per frame\n", d * 1e6);
    for (double d : rawSinglePasses) fprintf(stderr, "one-context pass %.1f us per frame\n", d * 1e6);
  }
  const double rawPerFrame = median(rawPasses);
  const double rawSinglePerFrame = median(rawSinglePasses);
  {
    const double raw = rawPerFrame * frames;
    const double ratio = raw > 0 ? cpu / raw : 0;
    const double ratioWithPeer = raw > 0 ? (cpu + peerCpu) / raw : 0;
    state.counters["sessions"] = sessions;
    state.counters["frames_per_s"] = frames / wall;
    state.counters["fps_per_session"] = frames / wall / sessions;
    state.counters["cpu_s_per_s"] = cpu / wall;
    state.counters["raw_decode_cpu_s_per_s"] = raw / wall;
    state.counters["raw_decode_one_context_cpu_s_per_s"] = rawSinglePerFrame * frames / wall;
    state.counters["cpu_vs_raw_decode"] = ratio;
    state.counters["peer_cpu_s_per_s"] = peerCpu / wall;
    state.counters["cpu_with_peer_vs_raw_decode"] = ratioWithPeer;
    state.counters["latency_p50_ms"] = p50;
    state.counters["latency_p99_ms"] = p99;
    if (idle) {
      printf(
          "\nlive sessions %d idle (connected, no parts): client process CPU %.4f s/s of polling (peer process "
          "%.4f s/s)\n",
          sessions, cpu / wall, peerCpu / wall);
      fflush(stdout);
      return;
    }
    if (run == Run::kUndecoded) {
      printf(
          "\nlive sessions %d x %dx%d undecoded (the same parts as application/octet-stream through metadata "
          "sessions: every hand-off, no decoder): %.1f frames/s, client process CPU %.3f s/s = %.2f of libavcodec "
          "alone on the same packets (%.3f s/s, %d contexts interleaved); part-to-FrameGot latency p50 %.1f ms p99 "
          "%.1f ms\n",
          sessions, width, height, frames / wall, cpu / wall, ratio, raw / wall, sessions, p50, p99);
      fflush(stdout);
      return;
    }
    // The ratio the client is judged by is its own process's; the peer's
    // CPU (a separate process) is added only in the second figure.
    // A line of its own: the sessions' log lines before it end without one.
    printf(
        "\nlive sessions %d x %dx%d: %.1f frames/s (%.1f per session), client process CPU %.3f s/s vs libavcodec "
        "alone %.3f s/s (%d contexts interleaved; ratio %.2f); with the peer process %.3f s/s (ratio %.2f); "
        "part-to-FrameGot latency p50 %.1f ms p99 %.1f ms; libavcodec with one context on one track %.3f s/s "
        "(ratio %.2f, for comparison only)\n",
        sessions, width, height, frames / wall, frames / wall / sessions, cpu / wall, raw / wall, sessions, ratio,
        (cpu + peerCpu) / wall, ratioWithPeer, p50, p99, rawSinglePerFrame * frames / wall,
        rawSinglePerFrame > 0 ? cpu / (rawSinglePerFrame * frames) : 0.0);
    fflush(stdout);
  }
}

void BM_LiveSessions_40_CIF(benchmark::State& state) { runSessions(state, 40, 352, 288); }
void BM_LiveSessions_4_1080p(benchmark::State& state) { runSessions(state, 4, 1920, 1080); }
void BM_LiveSessions_40_Idle(benchmark::State& state) { runSessions(state, 40, 352, 288, Run::kIdle); }
void BM_LiveSessions_40_CIF_Undecoded(benchmark::State& state) { runSessions(state, 40, 352, 288, Run::kUndecoded); }

}  // namespace

BENCHMARK(BM_LiveSessions_40_CIF)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveSessions_4_1080p)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveSessions_40_Idle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveSessions_40_CIF_Undecoded)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], TestSupport::kServePeer) == 0)
    return servePeer(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), static_cast<Run>(std::atoi(argv[5])));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
