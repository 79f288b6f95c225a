// Export of a 1080p H.264 recording (60 s by default) from the playback
// peer into a sealed MOV file, against `ffmpeg -c copy` of the same stream
// into a file, in the same run; prints the wall-time ratio (goal: 1.5 or less).
// --export_seconds=N shortens the recording (the CTest smoke run uses 5).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestMedia.h"
#include "engine/streaming/export/Export.h"
#include "engine/streaming/export/ExportWatermark.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "peers/PlaybackPeer.h"
#include "peers/StreamingPeer.h"
#include "sysutils/Settings.h"

namespace {

// Times two ways of getting the same H.264 clip into a MOV file and compares them. main takes out
// its own option, then the ffmpeg copy and the export each run once and leave their wall time in a
// global, from which main prints the ratio. The export side loads the clip into a local peer,
// starts an export through a PlaybackPlayer and sleeps until the Done callback reports an end.
// Recording start and export range both count from this base.
constexpr int64_t kTimeBase = 132000000000000000LL;
int g_seconds = 60;
double g_exportSeconds = 0;
double g_copySeconds = 0;

// The length is part of the file name, so clips of different lengths stay apart. At 25 frames a
// second with a key frame every 50, the default 60 s makes 1500 frames with a key frame every 2 s.
std::string clipPath() {
  const std::string s = std::to_string(g_seconds);
  return TestMedia::makeWithFfmpeg(
      "bench_export_1080p_" + s + "s.h264",
      "-f lavfi -i testsrc2=size=1920x1080:rate=25 -t " + s +
          " -c:v libx264 -preset ultrafast -b:v 6M -bf 0 -g 50 -pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}");
}

std::string folder() {
  static std::string made;
  if (made.empty()) {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char templ[] = "/tmp/sentrova-bench-export-XXXXXX";
    const char* d = mkdtemp(templ);
    made = d ? d : "/tmp";
  }
  return made;
}

// Carries the result from the export's callback to the waiting benchmark; -1 means not finished,
// and progress reports leave it so.
struct Done {
  std::mutex m;
  std::condition_variable cv;
  int code = -1;
  static void Data(int32_t, int32_t code, int64_t, int32_t, void* self) {
    if (code == Streaming::kExportProgress) return;
    Done* d = static_cast<Done*>(self);
    std::lock_guard<std::mutex> lock(d->m);
    d->code = code;
    // Notifying under the lock keeps the waiter from returning and destroying this object before
    // notify_all is done.
    d->cv.notify_all();
  }
};

void BM_ExportFromPeer(benchmark::State& state) {
  const std::string clip = clipPath();
  const std::vector<uint8_t> bytes = TestMedia::readFile(clip);
  Peers::PlaybackPeer peer;
  peer.setRecording(Peers::PlaybackPeer::FromTrack(
      Peers::StreamingPeer::H264Track(std::string(bytes.begin(), bytes.end()), 25.0), kTimeBase));
  Streaming::PlaybackPlayer player;
  for (auto _ : state) {
    Streaming::IExport* e = Streaming::CreateExport(&player);
    Streaming::SExportParam p;
    p.connection.sessionId = 1;
    p.connection.targetServerId = 1;
    p.connection.originalServerId = 1;
    p.connection.deviceId = 1;
    Streaming::CopyConnectText(p.connection.host, "127.0.0.1");
    p.connection.port = peer.port();
    p.kind = 4;
    p.passThrough = 1;
    p.excludeAudio = 1;
    p.startTime = kTimeBase;
    // Times count 10,000,000 to the second, and one extra second keeps the clip's end inside the
    // range: 60 s gives 610,000,000 past the start. The cast comes before the multiplication
    // because an int would overflow from 215 s on.
    p.endTime = kTimeBase + static_cast<int64_t>(g_seconds + 1) * 10000000;
    // No extension here; the finished file is looked up below as exported.MOV.
    snprintf(p.path, sizeof p.path, "%s/exported", folder().c_str());
    Done done;
    const auto t0 = std::chrono::steady_clock::now();
    if (e->start(p, nullptr, nullptr, &Done::Data, &done) != 1) state.SkipWithError("export did not start");
    {
      std::unique_lock<std::mutex> lock(done.m);
      // The predicate also covers an export that ends before the wait begins. After five minutes
      // without an end the code is still -1, which is reported as a failed export.
      done.cv.wait_for(lock, std::chrono::minutes(5), [&] { return done.code >= 0; });
    }
    // Read before ReleaseExport, so teardown is not counted.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Streaming::ReleaseExport(&e);
    if (done.code != Streaming::kExportDone) state.SkipWithError("export failed");
    state.SetIterationTime(wall);
    g_exportSeconds = wall;
  }
  const std::string out = folder() + "/exported.MOV";
  state.counters["sealed"] = Streaming::CheckWatermark(out.c_str(), Streaming::kContainerMov) ? 1 : 0;
}

void BM_FfmpegCopy(benchmark::State& state) {
  const std::string clip = clipPath();
  for (auto _ : state) {
    const std::string out = folder() + "/copied.mov";
    const auto t0 = std::chrono::steady_clock::now();
    // A raw H.264 stream has no container timestamps, so the rate is given, matching the 25 used
    // for the peer's track. The time includes starting ffmpeg.
    const int rc = TestMedia::run("ffmpeg -v error -y -f h264 -framerate 25 -i " + TestMedia::shellQuote(clip) +
                                  " -c copy " + TestMedia::shellQuote(out));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) state.SkipWithError("ffmpeg failed");
    state.SetIterationTime(wall);
    g_copySeconds = wall;
  }
}

BENCHMARK(BM_FfmpegCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFromPeer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    // 17 is the length of the option's prefix. The option is kept out of rest because the check
    // for unrecognized arguments below would end the program on it. Text that is not a number
    // reads as 0 and becomes 1 second.
    if (std::strncmp(argv[i], "--export_seconds=", 17) == 0)
      g_seconds = std::max(1, atoi(argv[i] + 17));
    else
      rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  SysUtils::settings();
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Stays 0 when the copy did not run; 3 s against 2 s gives 1.50, just within the goal.
  const double ratio = g_copySeconds > 0 ? g_exportSeconds / g_copySeconds : 0;
  printf(
      "export of %d s of 1080p from the peer: %.3f s; ffmpeg -c copy of the same stream: %.3f s; ratio %.2f "
      "(goal 1.5 or less)\n",
      g_seconds, g_exportSeconds, g_copySeconds, ratio);
  TestMedia::run("rm -rf " + TestMedia::shellQuote(folder()));
  return 0;
}
