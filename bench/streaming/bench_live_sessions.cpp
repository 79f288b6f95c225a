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
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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
// one thread (send_packet / receive_frame) through `contexts` decoder
// contexts, one per session, the packets interleaved across them as they
// arrive (one frame of each session in turn): one figure for each of
// `rounds` passes over the track, each timed on its own, so that the median
// can be taken and one pass slowed or sped by the machine's other work does
// not set the figure. A first pass, not timed, brings the new contexts to
// the state of the client's long-running ones (it costs two to three times
// a later pass while their picture pools and tables are being allocated).
//
// The client keeps one decoder state per session and decodes them in
// arrival order, so every picture starts with another session's reference
// frames and tables out of the cache. A single context decoding one track in
// a tight loop stays hotter and costs less (here commonly a tenth to a third
// less, blurred by the machine's other work): judged against it, part of the
// client's "overhead" would be libavcodec's own. The ratio therefore
// compares against the interleaved figure; the single-context figure is
// printed beside it only to show the difference.
std::vector<double> rawDecodeCpuPerFrame(const std::vector<Peers::StreamPart>& parts, int contexts, int rounds) {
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
  std::vector<double> perFrame;
  for (int r = -1; r < rounds && !ctx.empty(); ++r) {
    long decoded = 0;
    const double start = threadCpuSeconds();
    for (const auto& p : parts) {
      for (AVCodecContext* c : ctx) {
        av_new_packet(pkt, static_cast<int>(p.body.size()));
        memcpy(pkt->data, p.body.data(), p.body.size());
        if (avcodec_send_packet(c, pkt) == 0)
          while (avcodec_receive_frame(c, frame) == 0) ++decoded;
        av_packet_unref(pkt);
      }
    }
    if (decoded && r >= 0) perFrame.push_back((threadCpuSeconds() - start) / static_cast<double>(decoded));
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  for (AVCodecContext*& c : ctx) avcodec_free_context(&c);
  return perFrame;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

constexpr char kServePeer[] = "--serve-peer";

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
  std::printf(
      "peer %u %lld %lld\n", static_cast<unsigned>(peer.port()),
      static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()),
      static_cast<long long>(peer.timeBase()));
  std::fflush(stdout);
  // The client reads nothing after that line.
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}

// The benchmark's handle on the peer process: started with pipes on its
// standard input and output, ended by closing its input.
class PeerProcess {
 public:
  PeerProcess(int width, int height, int sessions, Run run) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    const std::string args[] = {std::to_string(width), std::to_string(height), std::to_string(sessions),
                                std::to_string(static_cast<int>(run))};
    // Everything exec needs is made before the fork: the parent has threads.
    char self[] = "/proc/self/exe";
    char serve[sizeof kServePeer];
    std::memcpy(serve, kServePeer, sizeof serve);
    std::vector<std::string> copies(std::begin(args), std::end(args));
    std::vector<char*> argv{self, serve};
    for (auto& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(self, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    if (pid_ < 0) {
      ::close(out[0]);
      return;
    }
    unsigned port = 0;
    long long startNs = 0, timeBase = 0;
    bool found = false;
    for (bool open = true; open && !found;) {
      std::string line;
      char c;
      while ((open = ::read(out[0], &c, 1) == 1) && c != '\n') line += c;
      found = std::sscanf(line.c_str(), "peer %u %lld %lld", &port, &startNs, &timeBase) == 3;
    }
    ::close(out[0]);
    if (found) {
      port_ = static_cast<uint16_t>(port);
      start_ = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(startNs));
      timeBase_ = timeBase;
    }
    if (::clock_getcpuclockid(pid_, &cpuClock_) != 0) cpuClock_ = -1;
  }
  ~PeerProcess() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool ready() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  // As the peer's own dueTime: its start plus (time - timeBase) / 10 microseconds.
  std::chrono::steady_clock::time_point dueTime(int64_t time) const {
    return start_ + std::chrono::microseconds((time - timeBase_) / 10);
  }
  // CPU seconds of the whole peer process so far; < 0 when unknown.
  double cpuSeconds() const {
    if (cpuClock_ == clockid_t(-1)) return -1;
    timespec t{};
    if (::clock_gettime(cpuClock_, &t) != 0) return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  uint16_t port_ = 0;
  std::chrono::steady_clock::time_point start_;
  int64_t timeBase_ = 0;
  clockid_t cpuClock_ = clockid_t(-1);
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
  if (argc == 6 && std::strcmp(argv[1], kServePeer) == 0)
    return servePeer(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), static_cast<Run>(std::atoi(argv[5])));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
