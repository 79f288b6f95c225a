// Sixteen ROSP live channels from the fake recorder over loopback, 704x576 at
// 25 fps each, decoded and converted to planar YUV for a picture callback.
// Reports the client's process CPU time against decoding the same access
// units with libavcodec alone through sixteen contexts interleaved, as the
// channels' decoders run (ratio; goal at most 1.3).
//
// The fake recorder runs in a process of its own (this program started
// again with --serve-peer), so that its sending and the kernel's send path
// are not billed to the client; its CPU is printed beside the ratio. The
// one-context figure of libavcodec (one hot decoder on one track) is printed
// for comparison only.
//
// Where the client's CPU goes, in a profile of its threads (perf, 16
// channels, a 4-s window on a machine shared with other work; the shares
// move from run to run): libavcodec about two thirds, more than it costs
// alone even over sixteen contexts (a third more in that run: 32 threads
// share the caches); the one copy of each decoded picture, into the
// channel's current picture, which the picture callback reads and a caller
// may ask for again, 8 % (two copies, 16 %, while the chain's last filter
// also cloned every picture into the pool); kernel time 14 %: each frame is
// read by the channel's receiver thread, which polls its socket and sleeps a
// millisecond after every frame (its pace by design), queued, and woken up
// on the channel thread that splits and decodes it; and 12 % in allocations,
// buffer references and locks around the decoder. The fake recorder's
// process, outside the figure, takes about a seventh of the client's CPU.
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
#include <string>
#include <thread>
#include <vector>

#include "engine/textprotocols/live/LiveStream.h"
#include "engine/textprotocols/live/LiveViewGroup.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "peers/FakeRecorder.h"
#include "support/CpuTime.h"
#include "support/DecodeBaseline.h"
#include "support/PeerProcess.h"
#include "support/TestMedia.h"

namespace {

constexpr int kChannels = 16;
constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kFrames = 50;

using TestSupport::processCpuSeconds;

double windowSeconds() {
  const char* v = std::getenv("SENTROVA_ROSP_BENCH_SECONDS");
  const double s = v ? std::atof(v) : 0.0;
  return s > 0 ? s : 1.0;
}

// Timed passes of the baseline on each side of the window: one in the
// short smoke run (each pass decodes 800 pictures after a warm-up pass of as
// many), more for a longer window.
int baselineRounds() { return windowSeconds() > 1.0 ? 2 : 1; }

// The access units of the fixture; empty without ffmpeg.
std::vector<std::vector<uint8_t>> accessUnits() {
  const std::string path = TestMedia::makeWithFfmpeg(
      "rosp_bench_704x576_50.h264",
      "-y -f lavfi -i testsrc=size=704x576:rate=25 -frames:v 50 -c:v libx264 -preset veryfast -tune zerolatency "
      "-x264-params sliced-threads=0 -threads 1 -bf 0 -g 25 -keyint_min 25 -sc_threshold 0 -pix_fmt yuv420p "
      "-bsf:v h264_mp4toannexb -f h264 {out}");
  auto units = Peers::FakeRecorder::splitAccessUnits(TestMedia::readFile(path));
  if (units.size() != static_cast<size_t>(kFrames)) units.clear();
  return units;
}

// The peer's side: the fake recorder with every channel streaming the
// fixture, paced at 25 pictures a second, until the client closes the
// standard input. Announces "peer <port>".
int servePeer() {
  const auto units = accessUnits();
  if (units.empty()) return 1;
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
  for (int c = 1; c <= kChannels; ++c) fake.setLiveChannel(c, live);
  if (!fake.start()) return 1;
  TestSupport::announcePeer(std::to_string(fake.port()));
  TestSupport::serveUntilClosed();
  return 0;
}

std::atomic<long> g_pictures{0};

void OnPicture(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void*) { g_pictures.fetch_add(1); }

void BM_RospLive_16_D1(benchmark::State& state) {
  const auto units = accessUnits();
  if (units.empty()) {
    state.SkipWithError("no H.264 fixture (ffmpeg)");
    return;
  }
  // Half the baseline's passes run before the channels and half after them,
  // so that a change in the machine's other work over the run moves both
  // sides alike.
  const int rounds = baselineRounds();
  std::vector<double> rawPasses = TestSupport::interleavedDecodeCpuPerPicture(units, kChannels, rounds);
  std::vector<double> rawSinglePasses = TestSupport::interleavedDecodeCpuPerPicture(units, 1, 2 * rounds);

  TestSupport::PeerProcess peer({});
  const unsigned port = peer.ready() ? static_cast<unsigned>(std::atoi(peer.fields().c_str())) : 0;
  if (port == 0) {
    state.SkipWithError("the peer process did not start");
    return;
  }
  RoServerInfoW info;
  info.SetHost(L"127.0.0.1");
  info.SetPort(static_cast<uint16_t>(port));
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
  double cpu = 0, peerCpu = 0, wall = 0;
  long pictures = 0;
  for (auto _ : state) {
    const long pictures0 = g_pictures.load();
    const double cpu0 = processCpuSeconds();
    const double peer0 = peer.cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    cpu = processCpuSeconds() - cpu0;
    peerCpu = peer0 >= 0 ? peer.cpuSeconds() - peer0 : 0;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pictures = g_pictures.load() - pictures0;
    state.SetIterationTime(wall);
  }
  client.SetLiveViewGroup(nullptr);
  delete group;
  streams.clear();
  if (wall <= 0) return;

  for (double d : TestSupport::interleavedDecodeCpuPerPicture(units, kChannels, rounds)) rawPasses.push_back(d);
  for (double d : TestSupport::interleavedDecodeCpuPerPicture(units, 1, 2 * rounds)) rawSinglePasses.push_back(d);
  const double raw = TestSupport::median(rawPasses) * static_cast<double>(pictures);
  const double rawSingle = TestSupport::median(rawSinglePasses) * static_cast<double>(pictures);
  const double ratio = raw > 0 ? cpu / raw : 0;
  state.counters["pictures_per_s"] = pictures / wall;
  state.counters["cpu_s_per_s"] = cpu / wall;
  state.counters["raw_decode_cpu_s_per_s"] = raw / wall;
  state.counters["raw_decode_one_context_cpu_s_per_s"] = rawSingle / wall;
  state.counters["cpu_vs_raw_decode"] = ratio;
  state.counters["peer_cpu_s_per_s"] = peerCpu / wall;
  // A line of its own: the channels' log lines before it may end without one.
  printf(
      "\nROSP live %d x %dx%d: %.1f pictures/s (%.1f per channel), client process CPU %.3f s/s vs libavcodec alone "
      "%.3f s/s (%d contexts interleaved; ratio %.2f); peer process %.3f s/s; libavcodec with one context on one "
      "track %.3f s/s (ratio %.2f, for comparison only)\n",
      kChannels, kWidth, kHeight, pictures / wall, pictures / wall / kChannels, cpu / wall, raw / wall, kChannels,
      ratio, peerCpu / wall, rawSingle / wall, rawSingle > 0 ? cpu / rawSingle : 0.0);
  fflush(stdout);
}

}  // namespace

BENCHMARK(BM_RospLive_16_D1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], TestSupport::kServePeer) == 0) return servePeer();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
