// The stream callback manager over real live clients: camera agents whose
// clients connect to a streaming peer serving ffmpeg-made H.264 (and G.711),
// the manager turning their pictures, audio and errors into the requests'
// callbacks. No test pumps an event loop: what reaches a callback must get
// there from the clients' own threads.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StreamCallbacks.h"
#include "engine/devices/agents/CCameraAgent.h"
#include "engine/media/BaseFilter.h"
#include "engine/sdk/StreamCallbackManager.h"
#include "engine/streaming/live/LiveSettings.h"
#include "engine/streaming/live/LiveStreamClient.h"
#include "engine/streaming/playback/PlaybackController.h"
#include "engine/streaming/playback/PlaybackStreamClient.h"
#include "peers/PlaybackPeer.h"
#include "peers/StreamingPeer.h"
#include "streaming/live/LiveTestMedia.h"
#include "streaming/live/LiveTestSettings.h"
#include "sysutils/Settings.h"

using namespace std::chrono_literals;
using rosdk::RoSDKStreamRequest;
using rosdk::StreamCallbackManager;
using SiteStreamTest::Seen;

namespace {

constexpr int kW = 352;
constexpr int kH = 288;
constexpr int kFrames = 50;

void App() {
  static int argc = 1;
  static char name[] = "sdk_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

IStreamClient* Client(ILiveVideoStreamClient* live) { return dynamic_cast<IStreamClient*>(live); }

std::unique_ptr<RoSDKStreamRequest> Request(IStreamClient* client, Seen* seen,
                                            int32_t format = rosdk::RoSDK_PICTURE_I420,
                                            int32_t kind = rosdk::kLiveStream) {
  auto r = std::make_unique<RoSDKStreamRequest>();
  r->pictureFormat = format;
  r->kind = kind;
  r->streamClient = client;
  r->frameCallback = &Seen::Frame;
  r->frameContext = seen;
  r->audioCallback = &Seen::Audio;
  r->audioContext = seen;
  r->statusCallback = &Seen::Status;
  r->statusContext = seen;
  return r;
}

// The cases keep their agents and managers on the heap: the thread checker
// forgets a mutex only when its memory is freed, and objects of successive
// cases at one stack address would look to it like one mutex taken in two
// orders.
class StreamManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    path_ = LiveTestMedia::h264Path(kW, kH, kFrames, 25);
    ASSERT_FALSE(path_.empty());
    video_ = Peers::StreamingPeer::H264Track(LiveTestMedia::h264(kW, kH, kFrames, 25), 25.0);
    ASSERT_EQ(video_.size(), static_cast<size_t>(kFrames));
  }
  void Serve(Peers::StreamingPeer& peer, std::vector<Peers::StreamPart> parts = {}) {
    peer.setTrack(parts.empty() ? video_ : parts, 2000000, true);
    peer.setCredentials("operator", "pw");
  }
  static void Configure(CCameraAgent& camera, uint16_t port, uint64_t device) {
    camera.SetDeviceId(device);
    camera.SetSessionId(5);
    camera.SetBasicInfo("127.0.0.1", port, 2, 1);
    camera.SetAccount("operator", "pw");
  }

  LiveTestSettings settings_;
  std::string path_;
  std::vector<Peers::StreamPart> video_;
};

// ffmpeg's own conversion of the stream's first picture to packed RGB.
std::string FfmpegFirstPicture(const std::string& h264, const char* pixelFormat) {
  const std::string out = TestMedia::makeWithFfmpeg(
      "sdk_first_" + std::string(pixelFormat) + "_" + std::to_string(kW) + "x" + std::to_string(kH) + ".raw",
      "-f h264 -i " + TestMedia::shellQuote(h264) + " -frames:v 1 -f rawvideo -pix_fmt " + pixelFormat + " {out}");
  return LiveTestMedia::toString(TestMedia::readFile(out));
}

double MeanDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    sum += std::abs(static_cast<int>(static_cast<uint8_t>(a[i])) - static_cast<int>(static_cast<uint8_t>(b[i])));
  return sum / static_cast<double>(a.size());
}

}  // namespace

TEST_F(StreamManagerTest, EachPictureFormatGetsItsLengthAndItsPixels) {
  const std::string i420 = LiveTestMedia::referenceI420(path_).substr(0, kW * kH * 3 / 2);
  struct Case {
    int32_t format;
    int32_t length;
    std::string reference;
    double tolerance;  // mean difference per byte from ffmpeg's picture
  } cases[] = {
      {rosdk::RoSDK_PICTURE_I420, kW * kH * 3 / 2, i420, 0.0},
      {rosdk::RoSDK_PICTURE_RGB24, kW * kH * 3, FfmpegFirstPicture(path_, "rgb24"), 6.0},
      {rosdk::RoSDK_PICTURE_BGR24, kW * kH * 3, FfmpegFirstPicture(path_, "bgr24"), 6.0},
  };
  Peers::StreamingPeer peer;
  Serve(peer);
  Seen seen[3];
  const auto cameraHeld = std::make_unique<CCameraAgent>(nullptr, nullptr);
  CCameraAgent& camera = *cameraHeld;
  Configure(camera, peer.port(), 13);
  IStreamClient* client = Client(camera.GetLiveVideoStreamClient(0));
  ASSERT_NE(client, nullptr);
  std::vector<std::unique_ptr<RoSDKStreamRequest>> requests;
  {
    const auto managerHeld = std::make_unique<StreamCallbackManager>();
    StreamCallbackManager& manager = *managerHeld;
    for (int i = 0; i < 3; ++i) {
      requests.push_back(Request(client, &seen[i], cases[i].format));
      SysUtils::RefcntPointer picture;
      int32_t w = 0, h = 0, size = 0;
      ASSERT_TRUE(manager.AddStream(requests.back().get()));
      EXPECT_FALSE(manager.GetLastPicture(requests.back().get(), &picture, &w, &h, &size)) << "no picture yet";
    }
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(cases[i].format);
      ASSERT_TRUE(seen[i].waitFor([&] { return seen[i].frames >= 3; }));
      SysUtils::RefcntPointer picture;
      int32_t w = 0, h = 0, size = 0;
      ASSERT_TRUE(manager.GetLastPicture(requests[i].get(), &picture, &w, &h, &size));
      EXPECT_EQ(size, cases[i].length);
      EXPECT_EQ(w, kW);
      EXPECT_EQ(h, kH);
      EXPECT_NE(picture.buffer(), nullptr);
    }
  }
  EXPECT_FALSE(client->HasReceivers()) << "the manager's end detaches it from its clients";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].format);
    std::lock_guard<std::mutex> l(seen[i].m);
    for (int32_t length : seen[i].lengths) EXPECT_EQ(length, cases[i].length);
    EXPECT_EQ(seen[i].width, kW);
    EXPECT_EQ(seen[i].height, kH);
    ASSERT_EQ(seen[i].firstPicture.size(), cases[i].reference.size());
    EXPECT_LE(MeanDifference(seen[i].firstPicture, cases[i].reference), cases[i].tolerance);
  }
}

TEST_F(StreamManagerTest, AClientStaysAttachedUntilItsLastRequestLeaves) {
  Peers::StreamingPeer peer;
  Serve(peer);
  Seen first, second;
  const auto cameraHeld = std::make_unique<CCameraAgent>(nullptr, nullptr);
  CCameraAgent& camera = *cameraHeld;
  Configure(camera, peer.port(), 13);
  IStreamClient* client = Client(camera.GetLiveVideoStreamClient(1));
  auto a = Request(client, &first);
  auto b = Request(client, &second);
  const auto managerHeld = std::make_unique<StreamCallbackManager>();
  StreamCallbackManager& manager = *managerHeld;
  ASSERT_TRUE(manager.AddStream(a.get()));
  ASSERT_TRUE(manager.AddStream(b.get()));
  ASSERT_TRUE(second.waitFor([&] { return second.frames >= 2; }));
  EXPECT_EQ(peer.connections(), 1) << "one session serves both requests";

  EXPECT_TRUE(manager.RemoveStream(a.get()));
  EXPECT_TRUE(client->HasReceivers());
  const int before = second.frameCount();
  const int firstBefore = first.frameCount();
  ASSERT_TRUE(second.waitFor([&] { return second.frames >= before + 5; }));
  EXPECT_EQ(first.frameCount(), firstBefore) << "a removed request hears nothing more";
  SysUtils::RefcntPointer picture;
  int32_t w = 0, h = 0, size = 0;
  EXPECT_FALSE(manager.GetLastPicture(a.get(), &picture, &w, &h, &size)) << "only listed requests answer";

  EXPECT_TRUE(manager.RemoveStream(a.get())) << "a second removal is harmless";
  EXPECT_TRUE(client->HasReceivers());
  EXPECT_TRUE(manager.RemoveStream(b.get()));
  EXPECT_FALSE(client->HasReceivers());
}

TEST_F(StreamManagerTest, RefusedAndUnlistedRequestsLeaveClientsAlone) {
  Peers::StreamingPeer peer;
  Serve(peer);
  Seen seen, other;
  const auto cameraHeld = std::make_unique<CCameraAgent>(nullptr, nullptr);
  CCameraAgent& camera = *cameraHeld;
  Configure(camera, peer.port(), 13);
  IStreamClient* client = Client(camera.GetLiveVideoStreamClient(0));
  // Requests outlive the manager: it reads them until it is gone.
  auto without = Request(nullptr, &other);
  auto listed = Request(client, &seen);
  auto stray = Request(client, &other);
  const auto managerHeld = std::make_unique<StreamCallbackManager>();
  StreamCallbackManager& manager = *managerHeld;
  EXPECT_FALSE(manager.AddStream(nullptr));
  EXPECT_FALSE(manager.AddStream(without.get()));
  EXPECT_FALSE(manager.RemoveStream(nullptr));
  EXPECT_FALSE(manager.EnableStreamAudio(without.get()));

  ASSERT_TRUE(manager.AddStream(listed.get()));
  // A request naming the same client but never added (its start was
  // refused elsewhere) must not stop the listed request's stream.
  EXPECT_TRUE(manager.RemoveStream(stray.get()));
  EXPECT_TRUE(client->HasReceivers());
  ASSERT_TRUE(seen.waitFor([&] { return seen.frames >= 2; }));
}

TEST_F(StreamManagerTest, RemovingAKindKeepsTheOtherKindsClients) {
  Peers::StreamingPeer peer;
  Serve(peer);
  Seen live, shared, playback;
  const auto cameraHeld = std::make_unique<CCameraAgent>(nullptr, nullptr);
  CCameraAgent& camera = *cameraHeld;
  Configure(camera, peer.port(), 13);
  IStreamClient* liveOnly = Client(camera.GetLiveVideoStreamClient(0));
  IStreamClient* both = Client(camera.GetLiveVideoStreamClient(1));
  auto a = Request(liveOnly, &live);
  auto b = Request(both, &shared);
  auto c = Request(both, &playback, rosdk::RoSDK_PICTURE_I420, rosdk::kPlaybackStream);
  const auto managerHeld = std::make_unique<StreamCallbackManager>();
  StreamCallbackManager& manager = *managerHeld;
  for (auto* r : {a.get(), b.get(), c.get()}) ASSERT_TRUE(manager.AddStream(r));
  ASSERT_TRUE(playback.waitFor([&] { return playback.frames >= 1; }));

  manager.RemoveStreamsOfKind(rosdk::kLiveStream);
  EXPECT_FALSE(liveOnly->HasReceivers());
  EXPECT_TRUE(both->HasReceivers()) << "the playback-kind request still uses it";
  const int before = playback.frameCount();
  const int sharedBefore = shared.frameCount();
  ASSERT_TRUE(playback.waitFor([&] { return playback.frames >= before + 3; }));
  EXPECT_EQ(shared.frameCount(), sharedBefore);

  manager.RemoveStreamsOfKind(rosdk::kPlaybackStream);
  EXPECT_FALSE(both->HasReceivers());
}

TEST_F(StreamManagerTest, AudioReachesOnlyTheRequestsOfTheEmittingClient) {
  rodex::BaseFilter* probe = rodex::CreateFilter(rodex::FILTER_AUDIO_DECODER, nullptr, nullptr, nullptr);
  ASSERT_NE(probe, nullptr) << "the media layer made no audio decoder filter";
  delete probe;
  const auto audio = Peers::StreamingPeer::AudioTrack(LiveTestMedia::mulaw(2.0), 160, 20000, "audio/x-g711-mulaw");
  Peers::StreamingPeer peer;
  Serve(peer, Peers::StreamingPeer::Merge(video_, audio));
  Seen heard, quiet;
  const auto lobbyHeld = std::make_unique<CCameraAgent>(nullptr, nullptr);
  CCameraAgent& lobby = *lobbyHeld;
  const auto doorHeld = std::make_unique<CCameraAgent>(nullptr, nullptr);
  CCameraAgent& door = *doorHeld;
  Configure(lobby, peer.port(), 13);
  Configure(door, peer.port(), 14);
  auto a = Request(Client(lobby.GetLiveVideoStreamClient(0)), &heard);
  auto b = Request(Client(door.GetLiveVideoStreamClient(0)), &quiet);
  const auto managerHeld = std::make_unique<StreamCallbackManager>();
  StreamCallbackManager& manager = *managerHeld;
  ASSERT_TRUE(manager.AddStream(a.get()));
  ASSERT_TRUE(manager.AddStream(b.get()));
  ASSERT_TRUE(quiet.waitFor([&] { return quiet.frames >= 2; }));
  ASSERT_TRUE(heard.waitFor([&] { return heard.frames >= 2; }));
  EXPECT_EQ(heard.audioCount(), 0) << "no session has the audio yet";

  ASSERT_TRUE(manager.EnableStreamAudio(a.get()));
  ASSERT_TRUE(heard.waitFor([&] { return heard.audioBlocks >= 10; }));
  {
    std::lock_guard<std::mutex> l(heard.m);
    EXPECT_EQ(heard.audioFormat, (std::vector<int32_t>{8000, 16, 1}));
  }
  const int frames = quiet.frameCount();
  ASSERT_TRUE(quiet.waitFor([&] { return quiet.frames >= frames + 5; }));
  EXPECT_EQ(quiet.audioCount(), 0) << "another camera's request heard the lobby";

  EXPECT_TRUE(manager.DisableAllStreamAudio());
  EXPECT_FALSE(a->streamClient->IsAudioEnabled());
}

TEST_F(StreamManagerTest, ALostConnectionReachesTheStatusCallbackByKind) {
  const struct {
    int32_t kind;
    int32_t status;
  } cases[] = {{rosdk::kLiveStream, rosdk::RoSDK_STREAM_LIVE_LOST},
               {rosdk::kPlaybackStream, rosdk::RoSDK_STREAM_PLAYBACK_LOST}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Peers::StreamingPeer peer;
    Serve(peer);
    peer.dropAfterParts(0, 10);
    Seen dropped, bystander;
    const auto cameraHeld = std::make_unique<CCameraAgent>(nullptr, nullptr);
    CCameraAgent& camera = *cameraHeld;
    const auto otherHeld = std::make_unique<CCameraAgent>(nullptr, nullptr);
    CCameraAgent& other = *otherHeld;
    Configure(camera, peer.port(), 13);
    Configure(other, peer.port(), 14);
    auto r = Request(Client(camera.GetLiveVideoStreamClient(0)), &dropped, rosdk::RoSDK_PICTURE_I420, c.kind);
    auto o = Request(Client(other.GetLiveVideoStreamClient(0)), &bystander, rosdk::RoSDK_PICTURE_I420, c.kind);
    const auto managerHeld = std::make_unique<StreamCallbackManager>();
    StreamCallbackManager& manager = *managerHeld;
    ASSERT_TRUE(manager.AddStream(r.get()));
    ASSERT_TRUE(peer.waitForConnections(1, 10s));
    ASSERT_TRUE(manager.AddStream(o.get()));
    ASSERT_TRUE(dropped.waitFor([&] { return !dropped.statuses.empty(); }));
    ASSERT_TRUE(bystander.waitFor([&] { return bystander.frames >= 15; }));
    std::lock_guard<std::mutex> l(dropped.m);
    EXPECT_EQ(dropped.statuses, (std::vector<int32_t>{c.status}));
    std::lock_guard<std::mutex> lb(bystander.m);
    EXPECT_TRUE(bystander.statuses.empty());
  }
}

// A frame callback that stops its request and starts another of the same
// camera (a stream restarted from its own callback): the client, still
// attached while its detach waits to run, is attached once, so the new
// request hears each status once.
TEST_F(StreamManagerTest, ARequestRestartedFromItsCallbackHearsEachStatusOnce) {
  Peers::StreamingPeer peer;
  Serve(peer);
  const auto cameraHeld = std::make_unique<CCameraAgent>(nullptr, nullptr);
  CCameraAgent& camera = *cameraHeld;
  Configure(camera, peer.port(), 13);
  IStreamClient* client = Client(camera.GetLiveVideoStreamClient(0));
  Seen restarted;
  auto next = Request(client, &restarted);
  const auto managerHeld = std::make_unique<StreamCallbackManager>();
  StreamCallbackManager& manager = *managerHeld;
  struct Restart {
    StreamCallbackManager* manager;
    RoSDKStreamRequest* from = nullptr;
    RoSDKStreamRequest* to;
    std::atomic<bool> done{false};
    static void Frame(rosdk::ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void* user) {
      auto* self = static_cast<Restart*>(user);
      if (self->done.exchange(true)) return;
      self->manager->RemoveStream(self->from);
      self->manager->AddStream(self->to);
    }
  } restart{&manager, nullptr, next.get()};
  Seen first;
  auto r = Request(client, &first);
  r->frameCallback = &Restart::Frame;
  r->frameContext = &restart;
  restart.from = r.get();
  ASSERT_TRUE(manager.AddStream(r.get()));
  // Once the new request shows pictures, the server refuses the session
  // once: one status for each attachment.
  ASSERT_TRUE(restarted.waitFor([&] { return restarted.frames >= 2; }));
  peer.pushErrorResponse(peer.connections() - 1, 1002);
  ASSERT_TRUE(restarted.waitFor([&] { return !restarted.statuses.empty(); }));
  // A second attachment would report the same loss again at once.
  restarted.waitFor([&] { return restarted.statuses.size() > 1; }, 2s);
  std::lock_guard<std::mutex> l(restarted.m);
  EXPECT_EQ(restarted.statuses, (std::vector<int32_t>{rosdk::RoSDK_STREAM_LIVE_LOST}));
}

namespace {

// The site's servers as the dispatcher answers for them: every server id at
// the recording peer.
void AtThePeer(uint64_t, QString* host, int* port, void* user) {
  *host = QStringLiteral("127.0.0.1");
  *port = *static_cast<int*>(user);
}

// A frame callback that calls back into its manager: the audio switch takes
// the manager's attach lock.
struct CallsBack {
  StreamCallbackManager* manager = nullptr;
  RoSDKStreamRequest* request = nullptr;
  std::mutex m;
  std::condition_variable cv;
  int frames = 0;
  bool switched = false;
  // The thread that starts the request, and whether a callback ran on it.
  std::atomic<std::thread::id> starter{};
  bool onStarter = false;
  static void Frame(rosdk::ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void* user) {
    auto* self = static_cast<CallsBack*>(user);
    const bool switched = self->manager->EnableStreamAudio(self->request);
    std::lock_guard<std::mutex> l(self->m);
    ++self->frames;
    self->switched = self->switched || switched;
    self->onStarter = self->onStarter || std::this_thread::get_id() == self->starter.load();
    self->cv.notify_all();
  }
};

}  // namespace

// A playback client that already plays hands a receiver it gains its
// current picture at once, on the attaching thread; so may a client's first
// start report a failure. The callbacks come after the manager's attach
// lock is released: a callback that calls back into the manager does not
// wait for itself. Nor do they come on the thread that started the stream,
// inside its call: a caller there may hold a lock its callback takes.
TEST_F(StreamManagerTest, APictureHandedOverOnAttachReachesItsCallbackOutsideTheAttachLock) {
  constexpr int64_t kRecorded = 132000000000000000LL;
  Peers::PlaybackPeer recordings;
  recordings.setRecording(Peers::PlaybackPeer::FromTrack(video_, kRecorded));
  int port = recordings.port();
  CRemotePlaybackController controller;
  controller.SetCallbacks(&AtThePeer, &port, nullptr, nullptr);
  const auto cameraHeld = std::make_unique<CCameraAgent>(nullptr, nullptr);
  Configure(*cameraHeld, static_cast<uint16_t>(port), 13);
  IPlaybackStreamClient* playback = controller.GetStreamClient(cameraHeld.get(), 0);
  ASSERT_NE(playback, nullptr);
  IStreamClient* client = playback->AsStreamClient();

  // A first manager's request has the client play until it holds a picture.
  Seen playing;
  auto first = Request(client, &playing, rosdk::RoSDK_PICTURE_I420, rosdk::kPlaybackStream);
  const auto firstManager = std::make_unique<StreamCallbackManager>();
  ASSERT_TRUE(firstManager->AddStream(first.get()));
  ASSERT_TRUE(recordings.waitForRequests("playbackConnect", 1, 10s));
  controller.PauseAt(kRecorded - 1);
  controller.Play();
  ASSERT_TRUE(playing.waitFor([&] { return playing.frames >= 3; }));

  // A second manager attaches to the playing client: its request hears the
  // current picture at once, and its callback switches the request's audio.
  const auto managerHeld = std::make_unique<StreamCallbackManager>();
  CallsBack callsBack;
  auto second = Request(client, nullptr, rosdk::RoSDK_PICTURE_I420, rosdk::kPlaybackStream);
  second->frameCallback = &CallsBack::Frame;
  second->frameContext = &callsBack;
  second->audioCallback = nullptr;
  second->statusCallback = nullptr;
  callsBack.manager = managerHeld.get();
  callsBack.request = second.get();
  std::atomic<bool> added{false};
  std::thread adding([&] {
    callsBack.starter = std::this_thread::get_id();
    added = managerHeld->AddStream(second.get());
  });
  {
    std::unique_lock<std::mutex> l(callsBack.m);
    const bool delivered = callsBack.cv.wait_for(l, 20s, [&] { return callsBack.frames >= 1; });
    if (!delivered) {
      // The callback waits for the lock its own delivery holds: nothing
      // here can end that wait.
      ADD_FAILURE() << "the handed-over picture's callback never returned";
      std::_Exit(1);
    }
    EXPECT_TRUE(callsBack.switched);
  }
  adding.join();
  EXPECT_TRUE(added);
  {
    std::lock_guard<std::mutex> l(callsBack.m);
    EXPECT_FALSE(callsBack.onStarter);
  }
  EXPECT_TRUE(managerHeld->RemoveStream(second.get()));
  EXPECT_TRUE(firstManager->RemoveStream(first.get()));
}
