// The remote-file player at speed 64 against the fake recorder over loopback:
// pictures per second it delivers to the channel's callback, against the
// fake's raw send rate for the same playback (a bare remote-file client that
// takes each frame set from the fake when the 64-times clock reaches it, with
// no decoding). Ratio printed; goal at least 0.9.
//
// At this speed a picture is due every 1.56 ms, and the player reads each
// one with a NEXTFRAME round trip inside its 1-ms cycle, delivering only the
// newest picture due. While a round trip stays well below the picture
// interval every picture is shown; as it nears the interval, reading falls
// behind the clock, a cycle reads several pictures that are all due and
// shows one, and the ratio drops steeply. The fake used to read each
// request a byte at a time, with a poll before every byte, which took about
// half of every round trip (0.6 ms here, 0.3 ms since). The bare client's
// round trip is printed beside the ratio: it decides how near the ratio runs
// to that edge.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "engine/textprotocols/player/H264Player.h"
#include "engine/textprotocols/player/RmtFileDataSource.h"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "peers/FakeRecorder.h"
#include "support/RoppMedia.h"

namespace {

constexpr int kFrames = 600;  // one minute at 10 pictures a second
constexpr uint32_t kFrameMs = 100;
constexpr float kSpeed = 64.0f;

std::atomic<long> g_pictures{0};

void OnPicture(ST_Rp_DataTime, uint8_t*, int32_t, int32_t, int32_t, void*) { ++g_pictures; }

RoServerInfoW Info(uint16_t port) {
  RoServerInfoW info;
  info.SetHost(L"127.0.0.1");
  info.SetPort(port);
  info.SetUserName(L"admin");
  info.SetPassword(L"secret");
  return info;
}

ST_Rp_DataTime At(int second) {
  ST_Rp_DataTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 10;
  t.hour = 8;
  t.minute = static_cast<uint16_t>(second / 60);
  t.second = static_cast<uint16_t>(second % 60);
  return t;
}

struct RawFigures {
  double setsPerSecond = 0;
  double roundTripP50Ms = 0;  // NEXTFRAME, request to the end of its answer
  double roundTripP99Ms = 0;
};

// Frame sets per second a bare client takes from the fake when each is due
// on the 64-times clock, and its round trips.
RawFigures RawPacedSendRate(Peers::FakeRecorder& fake, CROPPClient& session) {
  CRmtFileDataSource source(session.Info());
  source.Client().Info().SetSessionNo(session.Info().GetSessionNo());
  source.Client().SetPort(fake.port());
  if (!source.Client().SetupFileInfo(At(0), At(kFrames * kFrameMs / 1000), 1, 0, &source.StreamHeader(),
                                     &source.Files()))
    return {};
  const auto t0 = std::chrono::steady_clock::now();
  long sets = 0;
  std::vector<double> trips;
  for (;;) {
    uint8_t header[12];
    std::vector<uint32_t> values;
    const auto asked = std::chrono::steady_clock::now();
    if (source.NextFrame(header, &values) != 0 || values.empty()) break;
    trips.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    ++sets;
    const auto due = t0 + std::chrono::microseconds(static_cast<int64_t>(values[0] * 1000.0 / kSpeed));
    std::this_thread::sleep_until(due);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  RawFigures figures;
  figures.setsPerSecond = wall > 0 ? sets / wall : 0;
  if (!trips.empty()) {
    std::sort(trips.begin(), trips.end());
    figures.roundTripP50Ms = trips[trips.size() / 2];
    figures.roundTripP99Ms = trips[std::min(trips.size() - 1, trips.size() * 99 / 100)];
  }
  return figures;
}

void BM_RemotePlayerSpeed64(benchmark::State& state) {
  const auto units = RoppMedia::AccessUnits(kFrames);
  if (units.size() != static_cast<size_t>(kFrames)) {
    state.SkipWithError("no H.264 fixture (ffmpeg)");
    return;
  }
  Peers::FakeRecorder fake;
  fake.start();
  fake.setRecording(1, RoppMedia::Recording(units, RoppMedia::Mulaw(60), kFrameMs));
  std::unique_ptr<CROPPClient> client(new CROPPClient(Info(fake.port())));
  if (client->Login() != 0) {
    state.SkipWithError("login failed");
    return;
  }
  for (auto _ : state) {
    const RawFigures rawFigures = RawPacedSendRate(fake, *client);
    const double raw = rawFigures.setsPerSecond;

    CH264Player* player = new CH264Player(client->GetServerInfo());
    client->SetPlayer(player);
    player->SetClient(client.get());
    player->SetConnected(1);
    player->Start();
    PlayerChannelRequest* request = new PlayerChannelRequest;
    request->channel = 1;
    const uint64_t recordIndex = 0;
    player->AddChannel(request, &recordIndex);
    player->SetChannelCallbacks(1, OnPicture, nullptr, nullptr, nullptr, nullptr, nullptr);
    PlayerOpenRequest open;
    open.start = At(0);
    open.end = At(kFrames * kFrameMs / 1000);
    player->ResetChannel(-1);
    player->OpenFileInfo(&open);
    int playerState = 0;
    while (playerState != kPlayerPaused) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      player->GetState(&playerState);
    }
    player->Play(-1, true);
    player->SetSpeed(kSpeed);
    while (player->GetSpeed() != kSpeed) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const long pictures0 = g_pictures.load();
    const auto t0 = std::chrono::steady_clock::now();
    player->GetState(&playerState);
    while (playerState != kPlayerStopped) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      player->GetState(&playerState);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    size_t seeks = 0;
    for (const auto& r : fake.requests()) seeks += r.command == "SEEK" ? 1 : 0;
    std::string modes;
    for (int m : fake.dropModes()) modes += std::to_string(m);
    printf("served %d sets, %zu seeks, drop modes %s\n", fake.framesServed(), seeks, modes.c_str());
    const double delivered = wall > 0 ? (g_pictures.load() - pictures0) / wall : 0;
    const double ratio = raw > 0 ? delivered / raw : 0;
    state.SetIterationTime(wall);
    state.counters["pictures_per_s"] = delivered;
    state.counters["raw_sets_per_s"] = raw;
    state.counters["delivered_vs_raw"] = ratio;
    state.counters["round_trip_p50_ms"] = rawFigures.roundTripP50Ms;
    printf(
        "Remote-file player at speed %.0f: %.1f pictures/s delivered vs the fake's raw send rate %.1f sets/s "
        "(ratio %.2f; goal >= 0.9); NEXTFRAME round trip p50 %.2f ms p99 %.2f ms, a picture due every %.2f ms\n",
        kSpeed, delivered, raw, ratio, rawFigures.roundTripP50Ms, rawFigures.roundTripP99Ms, kFrameMs / kSpeed);
    fflush(stdout);
    client->SetPlayer(nullptr);
    player->Stop();
    delete player;
  }
}

}  // namespace

BENCHMARK(BM_RemotePlayerSpeed64)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
