// Runs a program beside loopback peers, for tests of programs that are built
// outside the test framework (against the installed interface): a fake
// recorder whose channel 1 streams ffmpeg's test picture and tone in a loop,
// and a fake second-generation site whose recording servers stream ffmpeg's
// H.264 live (the first live connection is broken off after a few parts),
// refuse every playback and answer video-log queries. The program finds the
// recorder's port in SENTROVA_FAKE_RECORDER_PORT, the site's in
// SENTROVA_FAKE_SITE_PORT and the site's camera as "SERVER DEVICE" in
// SENTROVA_FAKE_SITE_CAMERA; one byte arrives on the descriptor named in
// SENTROVA_FAKE_SITE_READY_FD once a client's event session with the site's
// recording servers is up (they take queries from then on). The exit status
// is the program's own, or 1 when the program ended well but the site's
// recording servers were never asked for their video log (unless
// --without-queries says that the program asks for none).
//   fake_recorder_fixture [--without-queries] PROGRAM [ARGUMENTS...]
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "peers/FakeRecorder.h"
#include "peers/EventPeer.h"
#include "peers/FakeRecorderMedia.h"
#include "peers/PlaybackPeer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/FrontedSite.h"
#include "streaming/live/LiveTestMedia.h"

namespace {

// Parts of the site's first live connection before the peer breaks it.
constexpr int kLivePartsBeforeBreak = 10;
// The playback refusal the site's recording servers answer with.
constexpr int kPlaybackRefused = 1002;
// The recording servers' type in the management server's connection list.
constexpr unsigned kRecordingServerType = 1;
constexpr auto kReadyLimit = std::chrono::seconds(120);

// The site of both generations with its first recording server at `port`
// and its second at `secondPort` (each server has an address of its own),
// named by the management server as servers to connect to.
FakeManagementServer::Site ConnectedSite(std::uint16_t port, std::uint16_t secondPort) {
  FakeManagementServer::Site site = SiteRig::StreamedSite(port);
  for (FakeManagementServer::Server &server : site.servers)
    if (server.id == FakeSite::Both::kRecorder2 && !server.interfaces.empty())
      server.interfaces.front().portLan = secondPort;
  for (std::uint64_t id : {FakeSite::Both::kRecorder1, FakeSite::Both::kRecorder2}) {
    FakeManagementServer::ConnectionStatus status;
    status.id = id;
    status.serverType = kRecordingServerType;
    site.connectionStatus.push_back(status);
  }
  return site;
}

}  // namespace

int main(int argc, char **argv) {
  const bool queriesExpected = !(argc > 1 && std::string(argv[1]) == "--without-queries");
  if (!queriesExpected) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: %s [--without-queries] PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(10, true);
  const std::string siteVideo = LiveTestMedia::h264(352, 288, 50, 25);
  if (channel.frames.empty() || siteVideo.empty()) {
    fprintf(stderr, "ffmpeg made no media\n");
    return 3;
  }
  Peers::FakeRecorder fake;
  if (!fake.start()) {
    fprintf(stderr, "the fake recorder did not start\n");
    return 3;
  }
  fake.setLiveChannel(1, channel);

  const auto track = Peers::StreamingPeer::H264Track(siteVideo, 25.0);
  Peers::StreamingPeer streams;
  streams.setTrack(track, 2000000, true);
  streams.dropAfterParts(0, kLivePartsBeforeBreak);
  Peers::PlaybackPeer recordings;
  recordings.setRecording(Peers::PlaybackPeer::FromTrack(track, 0));
  recordings.setSeekError(kPlaybackRefused);
  // A recording server ends each video-log query with its code.
  recordings.setVideoLogAnswer("<errorCode>1000</errorCode>");
  Peers::EventPeer recorderEvents;
  recorderEvents.setLoginAnswer("<result>true</result><sessionId>1</sessionId>");
  Peers::SiteFrontPeer recorder(streams.port());
  Peers::SiteFrontPeer secondRecorder(streams.port());
  for (Peers::SiteFrontPeer *front : {&recorder, &secondRecorder}) {
    front->route("/api/playback", recordings.port());
    front->route("/api/event", recorderEvents.port());
    front->route("/api/keepAlive", recorderEvents.port());
  }
  SiteRig::FrontedSite site(ConnectedSite(recorder.port(), secondRecorder.port()));
  // The recording servers' address checks are answered as the site's
  // recording service answers them.
  recorder.route("/api/RPC", site.management.port());
  secondRecorder.route("/api/RPC", site.management.port());

  int ready[2];
  if (pipe(ready) != 0) return 3;
  std::atomic<bool> ended{false};
  std::thread watcher([&] {
    const auto end = std::chrono::steady_clock::now() + kReadyLimit;
    while (!ended.load() && std::chrono::steady_clock::now() < end) {
      if (recorderEvents.connectionOf("/api/event_session") >= 0) {
        const char up = 1;
        if (write(ready[1], &up, 1) != 1) perror("ready");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  setenv("SENTROVA_FAKE_RECORDER_PORT", std::to_string(fake.port()).c_str(), 1);
  setenv("SENTROVA_FAKE_SITE_PORT", std::to_string(site.port()).c_str(), 1);
  setenv("SENTROVA_FAKE_SITE_CAMERA",
         (std::to_string(FakeSite::Both::kRecorder1) + " " + std::to_string(FakeSite::Both::kEntranceCamera)).c_str(),
         1);
  setenv("SENTROVA_FAKE_SITE_READY_FD", std::to_string(ready[0]).c_str(), 1);
  const pid_t child = fork();
  if (child < 0) return 3;
  if (child == 0) {
    close(ready[1]);
    execv(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  close(ready[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      status = 3 << 8;
      break;
    }
  }
  ended.store(true);
  watcher.join();
  close(ready[1]);
  fake.stop();
  if (WIFSIGNALED(status)) {
    fprintf(stderr, "%s ended by signal %d\n", argv[1], WTERMSIG(status));
    return 1;
  }
  if (WEXITSTATUS(status) == 0 && queriesExpected && recordings.requests("getVideoLog").empty()) {
    fprintf(stderr, "the site's recording servers were never asked for their video log\n");
    return 1;
  }
  return WEXITSTATUS(status);
}
