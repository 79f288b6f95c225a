// A 16-tile live grid: sixteen cameras of the loopback fake recorder stream
// H.264 (CIF or 720p, 25 pictures a second each) through the session bridge
// into the tiles' picture stores, read by a 1/30 s tick as the grid pages
// read them (drawing left out). Its process CPU per picture is compared
// with the same streams through the engine's live sessions alone (the
// bridge's login is made first, then the engine's streams are started on
// its handle with a callback that only counts), and with decoding the same
// packets with libavcodec alone (sixteen contexts interleaved).
//
// The fake recorder runs in this process: its sending is billed to both
// stream runs alike. The goal: bridge and screens add at most 20 % to the
// engine's own cost. SENTROVA_GRID_BENCH_SECONDS sets the measuring window
// (default 2 s) of each of three rounds; the median round is reported.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Screens/Live/PictureStore.h"
#include "engine/devices/servers/IServerAgent.h"
#include "engine/textprotocols/FrameFormat.h"
#include "peers/FakeRecorder.h"
#include "streaming/live/LiveTestMedia.h"
#include "support/CpuTime.h"

namespace {

using TestSupport::processCpuSeconds;
using TestSupport::threadCpuSeconds;

constexpr int kTiles = 16;
constexpr int kFrames = 50;
constexpr int kGop = 25;
constexpr int kIntervalMs = 40;
constexpr int kRounds = 3;
constexpr int32_t kLayout4X6 = 2;  // the grid with room for sixteen tiles

double windowSeconds() {
  const char *v = std::getenv("SENTROVA_GRID_BENCH_SECONDS");
  const double s = v ? std::atof(v) : 0.0;
  return s > 0 ? s : 2.0;
}

struct GridMedia {
  std::vector<std::vector<uint8_t>> units;  // access units, Annex B
  Peers::FakeRecorder::LiveChannel channel;
};

GridMedia makeMedia(int width, int height) {
  GridMedia media;
  const std::string annexB = LiveTestMedia::h264(width, height, kFrames, kGop);
  if (annexB.empty()) return media;
  media.units = Peers::FakeRecorder::splitAccessUnits(std::vector<uint8_t>(annexB.begin(), annexB.end()));
  media.channel.description = Peers::FakeRecorder::descriptionPayload("H264");
  media.channel.intervalMs = kIntervalMs;
  media.channel.loop = true;
  for (size_t i = 0; i < media.units.size(); ++i) {
    const bool key = i % kGop == 0;
    media.channel.frames.push_back(Peers::FakeRecorder::buildSubFrame(
        key ? 0x4001 : 0x4002, static_cast<uint32_t>(i * kIntervalMs), media.units[i]));
    media.channel.kinds.push_back(key ? kFrameKindKeyAlt : 2);
  }
  return media;
}

// Every camera with a full and a grid-sized profile of the stream's size.
std::string profilesText(int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::string text = "Device-Count: " + std::to_string(kTiles) + "\r\n";
  for (int d = 0; d < kTiles; ++d) {
    const std::string n = std::to_string(d);
    text += "Device-ID_" + n + ": " + std::to_string(d + 1) + "\r\nProfile-Count_" + n + ": 2\r\n";
    for (const char *p : {"0", "1"})
      text += "Profile-Name_" + n + "_" + p + ": " + (p[0] == '0' ? "Normal" : "Low") + "\r\nVideo-Format_" + n + "_" +
              p + ": H264\r\nFrame-Rate_" + n + "_" + p + ": 25\r\nResolution_" + n + "_" + p + ": " + size +
              "\r\nBit-Rate_" + n + "_" + p + ": 512\r\n";
  }
  return text;
}

// Pictures per tile: the measuring starts once every tile streams, so that
// neither run bills its streams' start (the bridge opens its streams one
// after another from its watchdog, the engine run all at once).
struct TileCounts {
  std::atomic<long> counts[kTiles] = {};
  void count(int32_t tile) {
    if (tile >= 0 && tile < kTiles) counts[tile].fetch_add(1, std::memory_order_relaxed);
  }
  bool allStreaming() const {
    for (const auto &c : counts)
      if (c.load(std::memory_order_relaxed) < kGop) return false;
    return true;
  }
};

// The tiles' side of the bridge: each picture into its channel's store, as
// the live view keeps them.
struct GridStores : sb::ServerManagerDisplayDelegate {
  sb::PictureStore store;
  std::atomic<long> pictures{0};
  TileCounts tiles;
  void serverManagerDidRefreshImages(sb::ServerManager &, int32_t camIndex, const sb::RgbImage &camImg) override {
    store.setPicture(camIndex, camImg);
    pictures.fetch_add(1, std::memory_order_relaxed);
    tiles.count(camIndex);
  }
  void serverManagerDidRefreshImageBuf(sb::ServerManager &, int32_t camIndex, const QByteArray &img, int32_t width,
                                       int32_t height, sb::VideoColour colour) override {
    store.setFrame(camIndex, img, width, height, colour);
  }
};

struct SiteReports : sb::ServerManagerSiteDelegate {
  int32_t cameras = -1;
  bool failed = false;
  void serverManagerDidGetCameraCount(sb::ServerManager &, int32_t count) override { cameras = count; }
  void serverManagerCantConnectToServer(sb::ServerManager &) override { failed = true; }
};

// Runs the application's events on this thread (the bridge's main thread)
// for `seconds`, or sooner once `done` says so, calling `tick` every 1/30 s.
template <class Tick, class Done>
void runMain(double seconds, Tick tick, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end && !done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / 30));
  }
}
template <class Tick>
void runMain(double seconds, Tick tick) {
  runMain(seconds, tick, [] { return false; });
}

// Until every tile streams (at most a minute), then a second more.
template <class Tick>
bool warmUp(const TileCounts &tiles, Tick tick) {
  runMain(60.0, tick, [&] { return tiles.allStreaming(); });
  if (!tiles.allStreaming()) return false;
  runMain(1.0, tick);
  return true;
}

// A recorder of sixteen streaming cameras and a bridge logged in to it.
struct GridRig {
  Peers::FakeRecorder recorder;
  SiteReports reports;
  std::shared_ptr<sb::ServerManager> manager;
  bool ready = false;

  GridRig(const GridMedia &media, int width, int height) {
    if (media.channel.frames.empty()) return;
    for (int c = 1; c <= kTiles; ++c) {
      recorder.config().cameraNames.resize(kTiles);
      recorder.config().cameraNames[size_t(c - 1)] = "Camera " + std::to_string(c);
      recorder.setLiveChannel(c, media.channel);
    }
    recorder.config().profilesText = profilesText(width, height);
    if (!recorder.start()) return;
    sb::BridgeServices services;
    manager = std::make_shared<sb::ServerManager>(services);
    manager->setSiteDelegate(&reports);
    auto site = std::make_shared<sb::ServerInfo>();
    site->serverIP = "127.0.0.1";
    site->serverPort = QString::number(recorder.port());
    site->userName = "admin";
    site->userPassword = "secret";
    site->serverPushNotificationEnable = 0;
    manager->setAllServer({site});
    manager->loginAllServer();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reports.cameras < 0 && !reports.failed && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ready = reports.cameras == kTiles;
  }
  ~GridRig() {
    if (!manager) return;
    const std::weak_ptr<sb::ControlHelper> session =
        manager->m_ControlHelperArray.empty() ? nullptr : manager->m_ControlHelperArray[0];
    manager->logoutAllServer();
    manager.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!session.expired() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
};

// CPU per picture and pictures a second of a measuring window.
struct Figure {
  double cpuPerPicture = 0;
  double picturesPerSecond = 0;
};

Figure bridgeGrid(const GridMedia &media, int width, int height) {
  GridRig rig(media, width, height);
  if (!rig.ready) return {};
  GridStores grid;
  grid.store.reset(kTiles);
  rig.manager->setDisplayDelegate(&grid);
  for (int32_t c = 0; c < kTiles; ++c) rig.manager->connectToCam(c, kLayout4X6);
  std::vector<uint64_t> shown(kTiles, 0);
  // What a grid page's tick does to the store, drawing left out.
  const auto tick = [&] {
    for (int32_t c = 0; c < kTiles; ++c) {
      const sb::PictureRead read = grid.store.readPicture(c, shown[size_t(c)]);
      if (read.updated) shown[size_t(c)] = read.sequence;
    }
  };
  if (!warmUp(grid.tiles, tick)) {
    std::fprintf(stderr, "bridge: not every tile streams\n");
    rig.manager->disconnectAllCam();
    rig.manager->setDisplayDelegate(nullptr);
    return {};
  }
  const long pictures0 = grid.pictures.load();
  const double cpu0 = processCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  runMain(windowSeconds(), tick);
  const double cpu = processCpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long pictures = grid.pictures.load() - pictures0;
  rig.manager->disconnectAllCam();
  rig.manager->setDisplayDelegate(nullptr);
  if (pictures <= 0) return {};
  return {cpu / double(pictures), double(pictures) / wall};
}

// A stream's callback context in the engine run.
struct StreamTile {
  TileCounts *tiles = nullptr;
  std::atomic<long> *pictures = nullptr;
  int32_t tile = 0;
};
void countPicture(rosdk::ST_Rp_DataTime, const uint8_t *, int32_t, int32_t, int32_t, void *context) {
  const auto *stream = static_cast<const StreamTile *>(context);
  stream->pictures->fetch_add(1, std::memory_order_relaxed);
  stream->tiles->count(stream->tile);
}
void ignoreAudio(rosdk::ST_Rp_DataTime, const uint8_t *, int32_t, int32_t, int32_t, int32_t, void *) {}
void ignoreStatus(int32_t, void *) {}

Figure engineAlone(const GridMedia &media, int width, int height) {
  GridRig rig(media, width, height);
  if (!rig.ready) return {};
  sb::ControlHelper &session = *rig.manager->m_ControlHelperArray[0];
  rosdk::RoSDKHandle *context = nullptr;
  if (rosdk::RoSDK_OpenLiveView(session.m_hRoSDK, &context) != rosdk::RoSDK_OK) return {};
  std::vector<rosdk::RoSDKStream> streams;
  TileCounts tiles;
  std::atomic<long> enginePictures{0};
  const std::shared_ptr<const sb::DeviceLists> lists = session.lists();
  std::vector<StreamTile> contexts(lists->m_vecCheckedDevice.size());
  size_t tile = 0;
  for (const rosdk::ST_Rp_Device &device : lists->m_vecCheckedDevice) {
    StreamTile &streamTile = contexts[tile];
    streamTile = {&tiles, &enginePictures, static_cast<int32_t>(tile++)};
    const uint64_t key = static_cast<uint32_t>(device.ID.centralID) |
                         (static_cast<uint64_t>(static_cast<uint32_t>(device.ID.localID)) << 32);
    rosdk::RoSDKStream stream = nullptr;
    rosdk::RoSDK_StartLiveStream(context, &stream, key, rosdk::RoSDK_PROFILE_MINIMUM, rosdk::RoSDK_PICTURE_RGB24,
                                 &countPicture, &streamTile, &ignoreAudio, nullptr, &ignoreStatus, nullptr);
    if (stream) streams.push_back(stream);
  }
  const bool streaming = warmUp(tiles, [] {});
  if (!streaming) std::fprintf(stderr, "engine: not every tile streams\n");
  const long pictures0 = enginePictures.load();
  const double cpu0 = processCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  runMain(windowSeconds(), [] {});
  const double cpu = processCpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long pictures = enginePictures.load() - pictures0;
  for (rosdk::RoSDKStream stream : streams) rosdk::RoSDK_StopLiveStream(context, stream);
  rosdk::RoSDK_CloseLiveView(context);
  if (!streaming || pictures <= 0) return {};
  return {cpu / double(pictures), double(pictures) / wall};
}

// libavcodec alone: the same access units through sixteen contexts, one
// picture of each in turn; the median of three timed passes.
double rawDecodeCpuPerPicture(const GridMedia &media) {
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  std::vector<AVCodecContext *> contexts;
  for (int i = 0; i < kTiles; ++i) {
    AVCodecContext *c = avcodec_alloc_context3(codec);
    c->thread_count = 1;
    if (avcodec_open2(c, codec, nullptr) < 0) {
      avcodec_free_context(&c);
      continue;
    }
    contexts.push_back(c);
  }
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  std::vector<double> passes;
  for (int pass = -1; pass < 3 && !contexts.empty(); ++pass) {
    long decoded = 0;
    const double start = threadCpuSeconds();
    for (const auto &unit : media.units)
      for (AVCodecContext *c : contexts) {
        av_new_packet(packet, static_cast<int>(unit.size()));
        memcpy(packet->data, unit.data(), unit.size());
        if (avcodec_send_packet(c, packet) == 0)
          while (avcodec_receive_frame(c, frame) == 0) ++decoded;
        av_packet_unref(packet);
      }
    if (decoded && pass >= 0) passes.push_back((threadCpuSeconds() - start) / double(decoded));
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  for (AVCodecContext *&c : contexts) avcodec_free_context(&c);
  if (passes.empty()) return 0;
  std::sort(passes.begin(), passes.end());
  return passes[passes.size() / 2];
}

void runGrid(benchmark::State &state, int width, int height) {
  const GridMedia media = makeMedia(width, height);
  if (media.channel.frames.empty()) {
    state.SkipWithError("ffmpeg made no media");
    return;
  }
  for (auto _ : state) {
    // The machine's load changes while we measure: bridge and engine runs
    // alternate, and the round of the median ratio is the one reported.
    std::vector<std::pair<Figure, Figure>> rounds;
    for (int r = 0; r < kRounds; ++r) {
      const Figure b = bridgeGrid(media, width, height);
      const Figure e = engineAlone(media, width, height);
      if (b.cpuPerPicture <= 0 || e.cpuPerPicture <= 0) break;
      rounds.emplace_back(b, e);
    }
    if (rounds.size() < size_t(kRounds)) {
      state.SkipWithError("no pictures");
      return;
    }
    std::sort(rounds.begin(), rounds.end(), [](const auto &x, const auto &y) {
      return x.first.cpuPerPicture / x.second.cpuPerPicture < y.first.cpuPerPicture / y.second.cpuPerPicture;
    });
    const Figure bridge = rounds[rounds.size() / 2].first;
    const Figure engine = rounds[rounds.size() / 2].second;
    const double raw = rawDecodeCpuPerPicture(media);
    if (bridge.cpuPerPicture <= 0 || engine.cpuPerPicture <= 0 || raw <= 0) {
      state.SkipWithError("no pictures");
      return;
    }
    state.SetIterationTime(windowSeconds());
    const double overBridge = bridge.cpuPerPicture / engine.cpuPerPicture;
    state.counters["bridge_us_per_picture"] = bridge.cpuPerPicture * 1e6;
    state.counters["engine_us_per_picture"] = engine.cpuPerPicture * 1e6;
    state.counters["raw_decode_us_per_picture"] = raw * 1e6;
    state.counters["bridge_vs_engine"] = overBridge;
    state.counters["engine_vs_raw_decode"] = engine.cpuPerPicture / raw;
    state.counters["bridge_pictures_per_s"] = bridge.picturesPerSecond;
    std::printf(
        "grid %d tiles %dx%d: bridge+stores %.0f us/picture (%.0f pictures/s), engine alone %.0f us/picture "
        "(%.0f pictures/s), libavcodec alone %.0f us/picture; bridge vs engine %.2f (goal <= 1.20), engine vs "
        "libavcodec %.2f\n",
        kTiles, width, height, bridge.cpuPerPicture * 1e6, bridge.picturesPerSecond, engine.cpuPerPicture * 1e6,
        engine.picturesPerSecond, raw * 1e6, overBridge, engine.cpuPerPicture / raw);
  }
}

void BM_LiveGrid16_CIF(benchmark::State &state) { runGrid(state, 352, 288); }
void BM_LiveGrid16_720p(benchmark::State &state) { runGrid(state, 1280, 720); }

BENCHMARK(BM_LiveGrid16_CIF)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveGrid16_720p)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  sb::MainThread::attach();
  RegisterServerAgentMetaTypes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
