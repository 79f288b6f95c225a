// Playback at speed 16 against the recording peer over loopback, two figures
// from the same run.
//
// The ratio: a recording of 25 pictures per second at 640x360 played at
// speed 16, so the clock asks for 400 pictures per second; the pictures the
// player's video callback receives against the pictures the peer sent it
// (its raw send rate to the session). Below 1 the chain drops or holds back
// what it fetched: decoding, queues or delivery fall behind the clock.
//
// The throughput: the peer's raw send rate to a bare client (seek, then one
// next request as soon as the previous reply is done; no session, no
// decoding, no clock) against the pictures the player delivers from a
// recording placed so densely that the clock at speed 16 asks for twice
// that. This is the request chain's own ceiling, printed for comparison.
//
// The measuring windows are short by default so the CTest run stays brief;
// SENTROVA_PLAYBACK_BENCH_SECONDS sets a longer one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/streaming/live/ConnectInfo.h"
#include "engine/streaming/playback/PBProtocol.h"
#include "engine/streaming/playback/PBSession.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "engine/streaming/playback/PlaybackSettings.h"
#include "peers/PlaybackPeer.h"
#include "peers/StreamingPeer.h"
#include "sysutils/AprThread.h"
#include "streaming/live/LiveTestMedia.h"
#include "streaming/playback/PlaybackTestSupport.h"

namespace {

constexpr int kW = 160;
constexpr int kH = 120;
constexpr int kTrackFrames = 250;
constexpr int kGop = 25;
constexpr int kRealW = 640;
constexpr int kRealH = 360;
constexpr int kRealFrames = 125;
constexpr double kRealRate = 25.0;
constexpr int64_t kTimeBase = 132000000000000000LL;
constexpr float kSpeed = 16.0f;

double windowSeconds() {
  const char* v = std::getenv("SENTROVA_PLAYBACK_BENCH_SECONDS");
  const double s = v ? std::atof(v) : 0.0;
  return s > 0 ? s : 1.5;
}

// The track repeated until `count` pictures, `interval` units apart (each
// repetition starts with its key frame, so the whole decodes as one stream).
std::vector<Peers::PlaybackPeer::Frame> denseRecording(const std::vector<Peers::StreamPart>& track, int count,
                                                       int64_t interval) {
  const auto once = Peers::PlaybackPeer::FromTrack(track, 0);
  std::vector<Peers::PlaybackPeer::Frame> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Peers::PlaybackPeer::Frame f = once[static_cast<size_t>(i) % once.size()];
    f.time = kTimeBase + i * interval;
    out.push_back(std::move(f));
  }
  return out;
}

using PlaybackTest::recordFor;

// The bare client: counts pictures and asks for the next one as soon as a
// reply is done, on its own thread (replies arrive on the connection's).
class RawClient : public Streaming::IPBProtocolOwner {
 public:
  void responseConnect(int error, uint32_t id) override {
    std::lock_guard<std::mutex> l(m_);
    id_ = error == 0 ? id : 0;
    connected_ = error == 0;
    ready_ = true;
    cv_.notify_all();
  }
  void responseDisconnect(int) override {}
  void responseSourceFrameGot(int flag, const SysUtils::SourceFrame* part) override {
    if (flag == 0 && part && part->kind != SysUtils::SourceFrame::kAudio) pictures_.fetch_add(1);
  }
  void responseDone(int notPicture) override {
    if (notPicture) return;
    std::lock_guard<std::mutex> l(m_);
    ready_ = true;
    cv_.notify_all();
  }
  void Wake() override {
    std::lock_guard<std::mutex> l(m_);
    cv_.notify_all();
  }
  void ReportStatus(int code) override {
    if (code != Streaming::kPlaybackEndOfData && code != Streaming::kPlaybackConnectionFailed) return;
    std::lock_guard<std::mutex> l(m_);
    failed_ = true;
    cv_.notify_all();
  }

  // Pictures per second over `seconds` once the first picture came; 0 on
  // failure. On an engine thread, scheduled as the session's own thread is.
  double Run(uint16_t port, double seconds) {
    struct Job {
      RawClient* self;
      uint16_t port;
      double seconds;
      double rate = 0.0;
      static void Entry(const std::atomic<bool>*, void* arg) {
        Job* job = static_cast<Job*>(arg);
        job->rate = job->self->Draw(job->port, job->seconds);
      }
    } job{this, port, seconds};
    SysUtils::AprThread thread;
    thread.start(&Job::Entry, &job);
    thread.join();
    return job.rate;
  }

 private:
  double Draw(uint16_t port, double seconds) {
    Streaming::PBProtocol protocol(this, "bench", "bench", false);
    const SConnectInfo info = recordFor(port);
    protocol.Open(info.host, info.port);
    {
      // The request goes out once the connection is up (Wake).
      std::unique_lock<std::mutex> l(m_);
      cv_.wait_for(l, std::chrono::seconds(10), [&] { return protocol.IsConnected(); });
    }
    if (!protocol.Connect(info.sessionId, 2, info.targetServerId, info.originalServerId, info.deviceId) ||
        !WaitReady() || !connected_)
      return 0.0;
    if (!protocol.Seek(info.sessionId, 2, info.targetServerId, info.deviceId, id_, 0, kTimeBase, true) || !WaitReady())
      return 0.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const long first = pictures_.load();
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      protocol.Open(info.host, info.port);
      if (!protocol.Next(info.sessionId, 2, info.targetServerId, info.deviceId, id_, false, true, false)) break;
      if (!WaitReady()) break;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    protocol.Disconnect(info.sessionId, info.targetServerId, info.deviceId, id_);
    return wall > 0 ? (pictures_.load() - first) / wall : 0.0;
  }

  bool WaitReady() {
    std::unique_lock<std::mutex> l(m_);
    const bool ok = cv_.wait_for(l, std::chrono::seconds(10), [&] { return ready_ || failed_; });
    const bool ready = ok && ready_ && !failed_;
    ready_ = false;
    return ready;
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool connected_ = false;
  bool failed_ = false;
  uint32_t id_ = 0;
  std::atomic<long> pictures_{0};
};

struct Counter {
  static void Video(time64_t, SysUtils::RefcntPointer*, int32_t, int32_t, int32_t, const IPBPlayer::frameInfo*,
                    void* user) {
    static_cast<Counter*>(user)->frames.fetch_add(1);
  }
  std::atomic<long> frames{0};
};

// One playback window at speed 16 over a recording whose clock asks for
// `wanted` pictures per second: pictures delivered and sent, and seeks.
struct PlaybackRound {
  long delivered = 0;
  long sent = 0;
  int seeks = 0;
  double seconds = 0.0;
  bool ok = false;
};

PlaybackRound playRound(const std::vector<Peers::StreamPart>& track, double wanted, double window) {
  PlaybackRound r;
  // Recording time runs in 100 ns units.
  const int64_t interval = std::max<int64_t>(1, static_cast<int64_t>(kSpeed * 10000000.0 / wanted));
  const int count = static_cast<int>(std::min(2.0 * window * wanted + 2000.0, 400000.0));
  Peers::PlaybackPeer peer;
  peer.setRecording(denseRecording(track, count, interval));
  Counter counter;
  Streaming::PlaybackPlayer player;
  IPBPlayer::Session* session = nullptr;
  const SConnectInfo info = recordFor(peer.port());
  player.AddSession(&session, &info, &Counter::Video, &counter, nullptr, nullptr, nullptr, nullptr);
  player.PauseAt(kTimeBase);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (counter.frames.load() == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (counter.frames.load() == 0) return r;
  player.SetSpeed(kSpeed);
  player.Play();
  // Parts the session holds, fetched but not yet due, are not counted as
  // sent: only what the chain has had its chance to deliver is compared.
  auto* pb = static_cast<Streaming::PBSession*>(session);
  const long f0 = counter.frames.load();
  const int s0 = peer.mediaPartsSent() - pb->QueuedCount();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(window));
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.delivered = counter.frames.load() - f0;
  r.sent = peer.mediaPartsSent() - pb->QueuedCount() - s0;
  r.seeks = static_cast<int>(peer.requests("seekFrame").size());
  player.Stop();
  r.ok = true;
  return r;
}

// Rounds of the baseline and the playback take turns, so that a machine
// whose load changes meanwhile weighs on both alike.
void BM_PlaybackSpeed16(benchmark::State& state) {
  const std::string annexB = LiveTestMedia::h264(kW, kH, kTrackFrames, kGop);
  const std::string realAnnexB = LiveTestMedia::h264(kRealW, kRealH, kRealFrames, kGop);
  if (annexB.empty() || realAnnexB.empty()) {
    state.SkipWithError("no H.264 fixture (ffmpeg)");
    return;
  }
  const auto track = Peers::StreamingPeer::H264Track(annexB, 25.0);
  const auto realTrack = Peers::StreamingPeer::H264Track(realAnnexB, kRealRate);
  Streaming::playbackSettings().configFile = "/nonexistent/playback.ini";
  const int rounds = 3;
  const double window = windowSeconds() / rounds;

  for (auto _ : state) {
    double rawPictures = 0.0;
    double rawSeconds = 0.0;
    PlaybackRound dense;
    PlaybackRound real;
    for (int round = 0; round < rounds; ++round) {
      double raw = 0.0;
      {
        Peers::PlaybackPeer peer;
        peer.setRecording(denseRecording(track, 60000, 10000));
        RawClient client;
        raw = client.Run(peer.port(), window);
      }
      if (raw <= 0.0) {
        state.SkipWithError("the raw client drew nothing from the peer");
        return;
      }
      rawPictures += raw * window;
      rawSeconds += window;
      // Pictures placed so that the clock asks for twice the raw rate: the
      // clock never holds the playback back.
      const PlaybackRound d = playRound(track, 2.0 * raw, window);
      const PlaybackRound r = playRound(realTrack, kRealRate * kSpeed, window);
      if (!d.ok || !r.ok) {
        state.SkipWithError("the playback session showed nothing");
        return;
      }
      for (const auto& pair : {std::make_pair(&dense, &d), std::make_pair(&real, &r)}) {
        pair.first->delivered += pair.second->delivered;
        pair.first->sent += pair.second->sent;
        pair.first->seeks += pair.second->seeks;
        pair.first->seconds += pair.second->seconds;
      }
    }
    state.SetIterationTime(rawSeconds + dense.seconds + real.seconds);
    const double raw = rawPictures / rawSeconds;
    const double realDelivered = real.delivered / real.seconds;
    const double realSent = real.sent / real.seconds;
    const double ratio = realSent > 0 ? realDelivered / realSent : 0.0;
    const double denseDelivered = dense.delivered / dense.seconds;
    const double throughput = denseDelivered / raw;
    state.counters["delivered_frames_per_s"] = realDelivered;
    state.counters["sent_frames_per_s"] = realSent;
    state.counters["ratio"] = ratio;
    state.counters["raw_frames_per_s"] = raw;
    state.counters["dense_delivered_frames_per_s"] = denseDelivered;
    state.counters["throughput_ratio"] = throughput;
    printf(
        "playback at speed 16, %dx%d H.264 at %.0f pictures/s: %.0f pictures/s delivered vs the peer's raw send "
        "rate %.0f/s (ratio %.2f; %d seeks in %d rounds)\n",
        kRealW, kRealH, kRealRate, realDelivered, realSent, ratio, real.seeks, rounds);
    printf(
        "request chain ceiling, %dx%d H.264 placed densely: %.0f pictures/s delivered vs a bare client's %.0f/s "
        "(%.2f; the peer sent %.0f/s to the session; %d seeks)\n",
        kW, kH, denseDelivered, raw, throughput, dense.sent / dense.seconds, dense.seeks);
    fflush(stdout);
  }
}

}  // namespace

BENCHMARK(BM_PlaybackSpeed16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
