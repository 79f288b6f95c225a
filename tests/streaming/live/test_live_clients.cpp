// Live video and metadata stream clients end to end: a second-generation
// streaming peer serves ffmpeg-made H.264 (and G.711 audio) over loopback,
// the client's session decodes it, and the receiver gets FrameGot pictures
// that match ffmpeg's own decode.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "LiveReceiver.h"
#include "LiveTestMedia.h"
#include "LiveTestSettings.h"
#include "support/ClockSteps.h"
#include "engine/media/BaseFilter.h"
#include "engine/streaming/live/IStreamAgent.h"
#include "engine/streaming/live/LVSession.h"
#include "engine/streaming/live/LiveSettings.h"
#include "engine/streaming/live/LiveStreamClient.h"
#include "engine/streaming/live/LiveviewPlayer.h"
#include "peers/StreamingPeer.h"
#include "sysutils/EngineLog.h"
#include "sysutils/ManualClock.h"
#include "sysutils/Settings.h"

using namespace Streaming;
using namespace std::chrono_literals;

namespace {

// Drives whole stream clients against a local peer that plays a prepared track, and checks what
// reaches the receiver, the agent and the peer. Adding the first receiver opens a session on a
// player that the clients share; pictures and errors then arrive on other threads and are awaited
// through the receiver. Removing the last receiver closes the session, and the player goes when
// the last client is destroyed. Because player and session count are process-wide, a test has to
// finish its clients before it ends. Peers are therefore configured before a receiver is added,
// and recorded results are mostly examined after it is removed.
constexpr int kW = 352;
constexpr int kH = 288;
constexpr int kFrames = 50;
constexpr int kGop = 25;
// One second is 10000000 of these units, and a 25th of that is 400000. Dividing by 10 gives
// microseconds, so the track length handed to the peer is 50 * 400000 / 10 = 2000000, two seconds.
constexpr int64_t kInterval = 400000;  // 100-ns units at 25 fps

QCoreApplication* app() {
  static int argc = 1;
  static char name[] = "streaming_live_live_clients";
  static char* argv[] = {name, nullptr};
  // QCoreApplication keeps references to argc and argv, so they are static like the object itself.
  // If an application already exists this returns null, and callers ignore the result.
  static QCoreApplication* instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return instance;
}

// Agent double whose answers come from record, which a test fills before it creates the client.
// The Immervision values start at -1, so a test can tell whether the client wrote them, and they
// are atomic because calls may come from a thread other than the test's.
class FakeAgent : public IStreamAgent {
 public:
  SConnectInfo record;
  std::atomic<int> setting{-1};
  std::atomic<int> sdkId{-1};
  std::atomic<int> fills{0};

  // Resets the target and copies chosen fields, leaving out profile and reserved. A profile seen
  // later in a request therefore cannot have come from the agent, only from the record the client
  // was created with.
  void FillConnectInfo(SConnectInfo* info) override {
    ++fills;
    *info = SConnectInfo();
    info->sessionId = record.sessionId;
    info->targetServerId = record.targetServerId;
    info->originalServerId = record.originalServerId;
    info->deviceId = record.deviceId;
    CopyConnectText(info->host, record.host);
    info->port = record.port;
    CopyConnectText(info->userName, record.userName);
    CopyConnectText(info->password, record.password);
    info->protocolGeneration = record.protocolGeneration;
  }
  QString GetHost() override { return QString::fromUtf8(record.host); }
  int GetPort() override { return record.port; }
  uint64_t GetServerId() override { return record.originalServerId; }
  // Differs from the ids in recordFor (5, 1, 2 and 13), so using it in the wrong place would show
  // in the request text.
  uint64_t GetSecondaryId() override { return 99; }
  uint64_t GetDeviceId() override { return record.deviceId; }
  QString GetName() override { return QStringLiteral("Camera 1"); }
  void SetImmervisionSetting(int v) override { setting = v; }
  void SetImmervisionSdkId(int v) override { sdkId = v; }
  int GetImmervisionSetting() override { return setting; }
  int GetImmervisionSdkId() override { return sdkId; }
};

// The four ids are all different, so two swapped fields cannot go unnoticed when a request body is
// compared.
SConnectInfo recordFor(uint16_t port, int generation = kGenerationSecond) {
  SConnectInfo info;
  info.sessionId = 5;
  info.targetServerId = 1;
  info.originalServerId = 2;
  info.deviceId = 13;
  CopyConnectText(info.host, "127.0.0.1");
  info.port = port;
  CopyConnectText(info.userName, "admin");
  CopyConnectText(info.password, "pw");
  info.protocolGeneration = generation;
  info.reserved = 7;
  return info;
}

// Connects the frame, audio and error slots in one call. For a closed client with a usable host
// this also opens the session, so signals to be observed from the start must be connected earlier.
void add(IStreamClient& c, LiveReceiver& r) {
  c.AddReceiver(&r, LiveReceiver::frameSlot(), LiveReceiver::audioSlot(), LiveReceiver::errorSlot());
}

class LiveClientTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so tests can rely on a non-empty
  // path and a complete track.
  void SetUp() override {
    app();
    path_ = LiveTestMedia::h264Path(kW, kH, kFrames, kGop);
    ASSERT_FALSE(path_.empty());
    video_ = Peers::StreamingPeer::H264Track(LiveTestMedia::toString(TestMedia::readFile(path_)), 25.0);
    // One part per picture is what lets a test turn a time stamp into a picture number.
    ASSERT_EQ(video_.size(), static_cast<size_t>(kFrames));
  }
  LiveTestSettings settings_;
  std::string path_;
  std::vector<Peers::StreamPart> video_;
};

// Lets the audio test fail at once with a clear message when no decoder can be made, instead of
// running into a time-out while waiting for sound.
bool audioDecoderPresent() {
  rodex::BaseFilter* probe = rodex::CreateFilter(rodex::FILTER_AUDIO_DECODER, nullptr, nullptr, nullptr);
  delete probe;
  return probe != nullptr;
}

}  // namespace

TEST_F(LiveClientTest, FramesMatchFfmpegsDecodeAtTheStreamsResolution) {
  const std::string reference = LiveTestMedia::referenceI420(path_);
  // I420 holds a full-size luma plane and two quarter-size chroma planes: 352 * 288 * 3 / 2 =
  // 152064 bytes per picture.
  const size_t frameBytes = static_cast<size_t>(kW) * kH * 3 / 2;
  ASSERT_EQ(reference.size(), frameBytes * kFrames);

  Peers::StreamingPeer peer;
  peer.setTrack(video_, kFrames * kInterval / 10, true);
  peer.setCredentials("admin", "pw");
  FakeAgent agent;
  agent.record = recordFor(peer.port());
  // Same record as the agent's except for the profile, which FillConnectInfo does not pass on. The
  // request checked at the end must still carry profile 1.
  SConnectInfo creator = agent.record;
  creator.profile = 1;
  {
    LiveReceiver r;
    CLiveVideoStreamClient client(&agent, &creator, true);
    r.keepBytes = true;
    // Has to come before add, because codec and resolution are announced ahead of the first
    // picture and would otherwise be missed.
    r.watch(&client);
    SysUtils::RefcntPointer none;
    int w = 0, h = 0;
    // Before a picture has been decoded there is nothing to hand out, and the call says so by
    // returning false.
    EXPECT_FALSE(client.GetLastFrame(&none, &w, &h));
    add(client, r);
    EXPECT_TRUE(client.IsOpen());
    EXPECT_EQ(agent.fills.load(), 1);
    ASSERT_TRUE(r.waitFor([&] { return r.frames.size() >= 30; })) << r.frames.size();
    // Closing the session first ends the deliveries, so the vectors below can be read without a
    // lock.
    EXPECT_TRUE(client.RemoveReceiver(&r, true));
    EXPECT_FALSE(client.IsOpen());

    ASSERT_GE(r.events.size(), 3u);
    EXPECT_EQ(r.events[0], "codec H264");
    EXPECT_EQ(r.events[1], "resolution 352x288");
    EXPECT_EQ(r.events[2], "frame");
    // The resolution is announced when it changes, not with each picture, so thirty or more
    // pictures of one size give a single event.
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "resolution 352x288"), 1);
    EXPECT_EQ(client.GetCodecName(), QStringLiteral("H264"));
    EXPECT_EQ(client.GetWidth(), kW);
    EXPECT_EQ(client.GetHeight(), kH);
    EXPECT_EQ(client.GetProfile(), 1);
    // The last picture, the codec name and the size outlive the session: the client is already
    // closed here and still answers.
    EXPECT_TRUE(client.GetLastFrame(&none, &w, &h));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);

    const int64_t first = r.frames[0].time;
    int compared = 0;
    for (const auto& f : r.frames) {
      EXPECT_EQ(f.width, kW);
      EXPECT_EQ(f.height, kH);
      // The track repeats, so the picture number wraps. A frame 20800000 units after the first is
      // number 52, which is picture 2 of the second pass. This counts from picture 0, so the first
      // frame received must be the first of the track.
      const int64_t index = ((f.time - first) / kInterval) % kFrames;
      ASSERT_EQ(f.bytes.size(), frameBytes);
      EXPECT_EQ(f.bytes, reference.substr(static_cast<size_t>(index) * frameBytes, frameBytes))
          << "frame " << index << " differs from ffmpeg's decode";
      ++compared;
    }
    EXPECT_GE(compared, 30);

    const auto reqs = peer.requests();
    ASSERT_FALSE(reqs.empty());
    // The target server fills serverId, while the original server and the device together name the
    // camera.
    EXPECT_NE(reqs[0].body.find("<sessionId>5</sessionId><serverId>1</serverId><cameraId><server>2</server>"
                                "<device>13</device></cameraId><profile>1</profile>"),
              std::string::npos);
  }
  EXPECT_EQ(CLiveStreamClient::Player(), nullptr);  // the last live client took the player with it
}

TEST_F(LiveClientTest, AudioOfTheAudioSessionArrivesAsPcm) {
  ASSERT_TRUE(audioDecoderPresent()) << "the media layer made no audio decoder filter";
  const std::string ulaw = LiveTestMedia::mulaw(2.0);
  // At 8000 one-byte samples per second, 160 bytes last 20 ms, which is the 20000 microseconds
  // between parts.
  const auto audio = Peers::StreamingPeer::AudioTrack(ulaw, 160, 20000, "audio/x-g711-mulaw");
  Peers::StreamingPeer peer;
  peer.setTrack(Peers::StreamingPeer::Merge(video_, audio), kFrames * kInterval / 10, true);
  SConnectInfo info = recordFor(peer.port());
  LiveReceiver r;
  // Without an agent the client connects with the record given at creation.
  CLiveVideoStreamClient client(nullptr, &info, true);
  add(client, r);
  // Waiting for pictures first shows that the stream is running, so missing audio is down to the
  // session not being the audio session.
  ASSERT_TRUE(r.waitFor([&] { return r.frames.size() >= 2; }));
  EXPECT_TRUE(r.audio.empty());  // not the audio session yet
  client.EnableAudio(true);
  EXPECT_TRUE(client.IsAudioEnabled());
  ASSERT_TRUE(r.waitFor([&] { return r.audio.size() >= 10; }));
  client.RemoveReceiver(&r, true);
  for (const auto& a : r.audio) {
    // 160 mu-law bytes decode to 160 samples of 16 bits, hence 320 bytes, at 8000 Hz in one
    // channel.
    EXPECT_EQ(a, (std::vector<int>{320, 16, 8000, 1, 1}));
  }
}

TEST_F(LiveClientTest, DropReportsConnectionLostThenResendsAndResumes) {
  Peers::StreamingPeer peer;
  peer.setTrack(video_, kFrames * kInterval / 10, true);
  // Connection numbers start at 0, so only the first connection is cut, after 15 parts, and the
  // second one streams on.
  peer.dropAfterParts(0, 15);
  SConnectInfo info = recordFor(peer.port());
  LiveReceiver r;
  CLiveVideoStreamClient client(nullptr, &info, true);
  add(client, r);
  ASSERT_TRUE(r.waitFor([&] { return !r.errors.empty(); }));
  EXPECT_EQ(r.errors[0], IStreamClient::ErrorConnectionLost);
  const size_t before = r.frameCount();
  ASSERT_TRUE(peer.waitForConnections(2, 10s));
  // A connection is counted before its request has been read, so waiting for two connections is
  // not enough. The last request must belong to connection 1.
  ASSERT_TRUE(r.waitFor([&] {
    const auto reqs = peer.requests();
    return !reqs.empty() && reqs.back().connection == 1;
  }));
  const auto reqs = peer.requests();
  EXPECT_EQ(reqs.back().body, reqs.front().body);  // the same request, sent again
  ASSERT_TRUE(r.waitFor([&] { return r.frames.size() >= before + 10; }));
  // One drop gives one error; the successful reconnect adds none.
  EXPECT_EQ(r.errorCount(), 1u);
  client.RemoveReceiver(&r, true);
}

TEST_F(LiveClientTest, RefusalsBecomeTheErrorTypes) {
  struct Case {
    const char* name;
    int status;
    // The server's own code decides, not the HTTP status: 401 with 1002 is a refusal, while 401
    // without a code ends as a lost connection.
    int code;
    int expected;
  } cases[] = {
      {"401 with server error 1002", 401, 1002, IStreamClient::ErrorServerRefused},
      {"404 with server error 1043", 404, 1043, IStreamClient::ErrorStreamFailed},
      {"bare 401, then closed", 401, 0, IStreamClient::ErrorConnectionLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peers::StreamingPeer peer;
    peer.setTrack(video_, kFrames * kInterval / 10, true);
    peer.refuse(c.status, c.code, true);
    SConnectInfo info = recordFor(peer.port());
    LiveReceiver r;
    CLiveVideoStreamClient client(nullptr, &info, true);
    add(client, r);
    ASSERT_TRUE(r.waitFor([&] { return !r.errors.empty(); }));
    EXPECT_EQ(r.errors[0], c.expected);
    EXPECT_EQ(r.frameCount(), 0u);
    client.RemoveReceiver(&r, true);
  }
}

TEST_F(LiveClientTest, WrongCredentialsAreRefusedByThePeer) {
  Peers::StreamingPeer peer;
  peer.setTrack(video_, kFrames * kInterval / 10, true);
  peer.setCredentials("admin", "right");
  SConnectInfo info = recordFor(peer.port());  // password "pw"
  LiveReceiver r;
  CLiveVideoStreamClient client(nullptr, &info, true);
  add(client, r);
  ASSERT_TRUE(r.waitFor([&] { return !r.errors.empty(); }));
  // Wrong credentials look like the bare 401 case above: the receiver is told of a lost
  // connection, not of ErrorServerRefused.
  EXPECT_EQ(r.errors[0], IStreamClient::ErrorConnectionLost);
  EXPECT_EQ(r.frameCount(), 0u);
  client.RemoveReceiver(&r, true);
}

TEST_F(LiveClientTest, ImmervisionValuesGoToTheAgentOnSecondGenerationServers) {
  auto track = video_;
  // The headers go on a copy of the track, on each part, so the first picture already carries
  // them.
  for (auto& p : track) p.extraHeaders = {{"Immervision-Setting", "3"}, {"ImmervisionSDKId", "5"}};
  Peers::StreamingPeer peer;
  peer.setTrack(track, kFrames * kInterval / 10, true);
  FakeAgent agent;
  agent.record = recordFor(peer.port());
  LiveReceiver r;
  CLiveVideoStreamClient client(&agent, &agent.record, true);
  add(client, r);
  ASSERT_TRUE(r.waitFor([&] { return r.frames.size() >= 2; }));
  client.RemoveReceiver(&r, true);
  // Values from the stream replace the agent's initial -1, and the frame's own info carries the
  // same numbers.
  EXPECT_EQ(agent.setting.load(), 3);
  EXPECT_EQ(agent.sdkId.load(), 5);
  EXPECT_EQ(r.frames[0].info.immervisionSetting, 3);
  EXPECT_EQ(r.frames[0].info.immervisionSdkId, 5);
}

TEST_F(LiveClientTest, FirstGenerationServersGetTheQueryAndFramesCarryTheAgentsValues) {
  auto track = video_;
  for (auto& p : track) p.extraHeaders = {{"Immervision-Setting", "3"}, {"ImmervisionSDKId", "5"}};
  Peers::StreamingPeer peer;
  peer.setTrack(track, kFrames * kInterval / 10, true);
  FakeAgent agent;
  agent.record = recordFor(peer.port(), kGenerationFirst);
  // Chosen to differ from the 3 and 5 in the stream headers, so the checks below can tell which
  // source the client used.
  agent.setting = 9;
  agent.sdkId = 4;
  SConnectInfo creator = agent.record;
  creator.profile = 2;
  LiveReceiver r;
  CLiveVideoStreamClient client(&agent, &creator, false);
  add(client, r);
  ASSERT_TRUE(r.waitFor([&] { return r.frames.size() >= 2; }));
  client.RemoveReceiver(&r, true);
  // The query names the device id as sensor and profile 2 as Minimum. Session and server ids do
  // not appear in it.
  EXPECT_EQ(peer.requests()[0].target, "/api/live?sensor=13&profile=Minimum");
  EXPECT_EQ(r.frames[0].info.immervisionSetting, 9);
  EXPECT_EQ(r.frames[0].info.immervisionSdkId, 4);
  // The stream said 3, but for a first-generation server the client leaves the agent's setting
  // alone.
  EXPECT_EQ(agent.setting.load(), 9);
}

TEST_F(LiveClientTest, MetadataFramesCarryTheirLengthAsWidth) {
  std::vector<Peers::StreamPart> track;
  for (int i = 0; i < 10; ++i) {
    Peers::StreamPart p;
    p.contentType = "application/octet-stream";
    // The two tags take 8 and 9 bytes and the filling i + 1, so part i is 18 + i bytes long and
    // the shortest is 18.
    p.body = "<tracks>" + std::string(static_cast<size_t>(i + 1), 'x') + "</tracks>";
    p.offsetMicros = i * 40000;
    track.push_back(p);
  }
  Peers::StreamingPeer peer;
  peer.setTrack(track, 400000, true);
  FakeAgent agent;
  agent.record = recordFor(peer.port());
  LiveReceiver r;
  CLiveMetadataStreamClient client(&agent, &agent.record);
  add(client, r);
  ASSERT_TRUE(r.waitFor([&] { return r.frames.size() >= 5; }));
  client.RemoveReceiver(&r, true);
  // Metadata names its source as sourceNodeId and sends a filter value of 1. That value is
  // separate from the client's profile, which is checked to be 0 at the end.
  EXPECT_NE(peer.requests()[0].body.find("<sourceNodeId><server>2</server><device>13</device></sourceNodeId>"
                                         "<applyStringFilterProfile>1</applyStringFilterProfile>"),
            std::string::npos);
  for (const auto& f : r.frames) {
    EXPECT_GE(f.width, 18);
    EXPECT_EQ(f.height, 0);
    EXPECT_EQ(f.info.immervisionSetting, -1);
  }
  EXPECT_EQ(client.GetProfile(), 0);
}

TEST_F(LiveClientTest, AudioIsExclusiveAndThePlayerLivesWhileSessionsDo) {
  Peers::StreamingPeer peer;
  peer.setTrack(video_, kFrames * kInterval / 10, true);
  SConnectInfo info = recordFor(peer.port());
  auto a = std::make_unique<CLiveVideoStreamClient>(nullptr, &info, true);
  auto b = std::make_unique<CLiveVideoStreamClient>(nullptr, &info, true);
  // Declared after the clients and so destroyed before them. The test therefore resets both
  // clients itself while the receivers still exist; rb is still connected when b goes.
  LiveReceiver ra, rb;
  add(*a, ra);
  add(*b, rb);
  EXPECT_EQ(CLiveStreamClient::SessionCount(), 2);
  a->EnableAudio(true);
  EXPECT_TRUE(a->IsAudioEnabled());
  // Enabling audio on b takes it from a without a call on a, because the player has one audio
  // session at a time.
  b->EnableAudio(true);
  EXPECT_FALSE(a->IsAudioEnabled());
  EXPECT_TRUE(b->IsAudioEnabled());
  b->EnableAudio(false);
  EXPECT_FALSE(b->IsAudioEnabled());

  b->EnableAudio(true);
  b->Restart();  // reopened with audio still on
  EXPECT_TRUE(b->IsAudioEnabled());

  a->RemoveReceiver(&ra, true);
  // Closing a's session leaves the player in place for b.
  EXPECT_NE(CLiveStreamClient::Player(), nullptr);
  EXPECT_EQ(CLiveStreamClient::SessionCount(), 1);
  a.reset();
  // The session of a is already closed, so destroying the client must not count it a second time
  // and take the player from b.
  EXPECT_NE(CLiveStreamClient::Player(), nullptr);
  b.reset();  // destroyed while open: closes its session, then the player goes
  EXPECT_EQ(CLiveStreamClient::Player(), nullptr);
  EXPECT_EQ(CLiveStreamClient::SessionCount(), 0);
}

TEST_F(LiveClientTest, StartingAnOpenClientKeepsItsOneSession) {
  // A receiver added while the last one is still being removed starts the
  // stream of a client whose session is not closed yet.
  struct Client : CLiveVideoStreamClient {
    using CLiveVideoStreamClient::CLiveVideoStreamClient;
    using CLiveVideoStreamClient::Start;
  };
  Peers::StreamingPeer peer;
  peer.setTrack(video_, kFrames * kInterval / 10, true);
  SConnectInfo info = recordFor(peer.port());
  {
    LiveReceiver r;
    Client client(nullptr, &info, true);
    add(client, r);
    // The client is open since add, so this second start must reuse the session instead of
    // creating another.
    client.Start();
    EXPECT_EQ(CLiveStreamClient::SessionCount(), 1);
    // The player's own count is checked beside the clients' count. A session that the client
    // forgot but the player still holds would show only here.
    auto* player = static_cast<LiveviewPlayer*>(CLiveStreamClient::Player());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->SessionCount(), 1);
    client.RemoveReceiver(&r, true);
    // The player pointer is still valid: closing the last session does not remove the player, only
    // the end of the last client does.
    EXPECT_EQ(player->SessionCount(), 0);  // no session is left behind
  }
  EXPECT_EQ(CLiveStreamClient::Player(), nullptr);
  EXPECT_EQ(CLiveStreamClient::SessionCount(), 0);
}

TEST_F(LiveClientTest, TheLastReceiverMayRemoveItselfFromItsSlot) {
  // The slot runs on the session's video delivery thread, which the session's
  // teardown joins: the session must not be destroyed on that thread.
  Peers::StreamingPeer peer;
  peer.setTrack(video_, kFrames * kInterval / 10, true);
  SConnectInfo info = recordFor(peer.port());
  {
    LiveReceiver r;
    CLiveVideoStreamClient client(nullptr, &info, true);
    std::atomic<bool> first{true};
    std::atomic<bool> removed{false};
    r.onFrame = [&] {
      // The exchange lets only one call remove the receiver, even if another picture is delivered
      // before the removal takes effect.
      if (first.exchange(false)) {
        client.RemoveReceiver(&r, true);
        // Set only after RemoveReceiver has returned, so waiting for it also shows that the call
        // does not block forever on its own thread.
        removed = true;
      }
    };
    add(client, r);
    ASSERT_TRUE(r.waitFor([&] { return removed.load(); }));
    EXPECT_FALSE(client.IsOpen());
    // The client counts as closed at once, but its session is destroyed on another thread a little
    // later, so this has to be awaited, not checked directly.
    ASSERT_TRUE(r.waitFor([&] { return CLiveStreamClient::SessionCount() == 0; }));
    auto* player = static_cast<LiveviewPlayer*>(CLiveStreamClient::Player());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->SessionCount(), 0);
    // The client reopens as usual afterwards.
    r.onFrame = nullptr;
    add(client, r);
    ASSERT_TRUE(r.waitFor([&] { return r.frames.size() >= 2; }));
  }
  EXPECT_EQ(CLiveStreamClient::Player(), nullptr);
  EXPECT_EQ(CLiveStreamClient::SessionCount(), 0);
}

TEST_F(LiveClientTest, AnEmptyHostOpensNothing) {
  SConnectInfo info = recordFor(1);
  info.host[0] = '\0';
  LiveReceiver r;
  CLiveVideoStreamClient client(nullptr, &info, true);
  // The receiver is still registered although nothing opens, which is why it is removed at the end
  // as usual.
  add(client, r);
  EXPECT_FALSE(client.IsOpen());
  EXPECT_EQ(CLiveStreamClient::Player(), nullptr);
  EXPECT_EQ(CLiveStreamClient::SessionCount(), 0);
  client.RemoveReceiver(&r, true);
}

TEST(LiveviewPlayerTest, RegistryRules) {
  app();
  // This test does not use the fixture, so it makes the application and sets the settings itself,
  // before the player's clock thread starts to read them.
  liveSettings() = LiveSettings();
  liveSettings().statisticsPeriod = 2000000;
  std::unique_ptr<ILVPlayer> player(CreateLiveviewPlayer());
  LVSession* s = nullptr;
  EXPECT_FALSE(player->CreateSession(&s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  SConnectInfo info;
  // A record with default values names no host. It is refused, and the output pointer stays null.
  EXPECT_FALSE(player->CreateSession(&s, &info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(s, nullptr);
  LVSession* null = nullptr;
  EXPECT_FALSE(player->DestroySession(&null));

  info.protocolGeneration = 9;  // talks to nobody
  CopyConnectText(info.host, "127.0.0.1");
  LVSession* a = nullptr;
  LVSession* b = nullptr;
  ASSERT_TRUE(player->CreateSession(&a, &info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(player->CreateSession(&b, &info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  player->SetAudioSession(a);
  EXPECT_TRUE(player->IsAudioSession(a));
  EXPECT_TRUE(a->IsAudioEnabled());
  player->SetAudioSession(b);
  EXPECT_FALSE(player->IsAudioSession(a));
  EXPECT_FALSE(a->IsAudioEnabled());
  EXPECT_TRUE(b->IsAudioEnabled());
  // Null is a valid argument here: it takes the audio from the current session and gives it to no
  // other.
  player->SetAudioSession(nullptr);
  EXPECT_FALSE(b->IsAudioEnabled());

  EXPECT_TRUE(player->SetDeliverDelay(a, 250));
  // The delay is given in milliseconds and kept in 100-ns units: 250 * 10000 = 2500000.
  EXPECT_EQ(a->DeliveryDelay(), 2500000);
  EXPECT_FALSE(player->SetDeliverDelay(nullptr, 1));
  EXPECT_TRUE(player->SetDecodeEnabled(a, false));
  // Eight bytes is exactly enough for Unknown and its terminator, so a longer answer would not
  // fit.
  char name[8] = "x";
  player->GetSessionCodecName(a, name);
  EXPECT_STREQ(name, "Unknown");

  // DestroySession sets the caller's pointer to null, so the address is copied first. The object
  // behind it is gone after that; the calls below may only look the address up among the
  // registered sessions, not follow it.
  LVSession* stale = a;
  EXPECT_TRUE(player->DestroySession(&a));
  EXPECT_EQ(a, nullptr);
  EXPECT_FALSE(player->DestroySession(&stale));  // no longer registered
  EXPECT_EQ(player->GetSessionFrameRate(stale), 0.0f);
  char untouched[8] = "keep";
  player->GetSessionCodecName(stale, untouched);
  EXPECT_STREQ(untouched, "keep");
  player->SetAudioSession(stale);  // refused: not registered
  EXPECT_FALSE(player->IsAudioSession(stale));
  // Only b is still registered at this point, and it is destroyed here rather than through its own
  // pointer.
  EXPECT_TRUE(player->DestroyAllSessions());
  player.reset();  // its clock thread reads the settings
  liveSettings() = LiveSettings();
}

TEST_F(LiveClientTest, FrameRateIsMeasuredOnThePlayersClock) {
  liveSettings().statisticsPeriod = 5000000;  // every half second
  Peers::StreamingPeer peer;
  peer.setTrack(video_, kFrames * kInterval / 10, true);
  SConnectInfo info = recordFor(peer.port());
  LiveReceiver r;
  // The player's clock is stepped a frame interval at a time, each step
  // once the frames it made due were shown: the peer sends in real time and
  // this machine decodes at its own pace, neither of which then shows in a
  // rate measured on the player's clock. The player hands its sessions the
  // time in ticks, so frames lag the clock by up to a tick's worth.
  auto clock = std::make_unique<SysUtils::ManualClock>();
  TestSupport::ClockSteps steps(*clock, kInterval / 10);
  // Rounds the tick up to whole frames and adds one as margin. A tick of 100000 microseconds, for
  // example, is 1000000 units, which gives 3 frames and a result of 4.
  const int tickFrames = static_cast<int>((liveSettings().statisticsTickMicros * 10 + kInterval - 1) / kInterval) + 1;
  CLiveVideoStreamClient client(nullptr, &info, true);
  add(client, r);
  int firstStep = -1;
  auto caughtUp = [&](std::chrono::milliseconds limit) {
    if (firstStep < 0) {
      // The session's clock starts at its first frame.
      if (!r.waitFor([&] { return !r.frames.empty(); }, limit)) return false;
      firstStep = steps.steps();
      return true;
    }
    // Frames that must have been shown by now. With the first frame at step 3, ten steps done and
    // a lag of 4, three are due. Early on the result is negative and the wait is met at once.
    const int due = steps.steps() - firstStep - tickFrames;
    return r.waitFor([&] { return static_cast<int>(r.frames.size()) >= due; }, limit);
  };
  auto finished = [&] {
    // The delivery thread appends to frames while this runs, so the size is read under the
    // receiver's lock.
    std::lock_guard<std::mutex> l(r.m);
    return r.frames.size() >= 40;
  };
  // 40 frames are wanted and 200 steps allowed, so the run ends even if the stream falls behind.
  ASSERT_TRUE(steps.runUntil(caughtUp, finished, 4 * kFrames));
  // Frames per second of the player's clock (25 sent), not per millisecond
  // or per 100-ns unit.
  const float fps = client.GetFrameRate();
  // The range is wide because only the unit matters: 25 frames per second would read 0.025 per
  // millisecond.
  EXPECT_GT(fps, 10.0f);
  EXPECT_LT(fps, 40.0f);
  EXPECT_GT(client.GetBitRate(), 0.0f);
  EXPECT_GT(client.ReceiveCount(), 0u);
  clock.reset();
  // The statistics line goes through the engine's sink like every other.
  static std::mutex linesLock;
  // The sink lambda captures nothing, so it can reach the lines and their lock only because both
  // are static.
  static std::vector<std::string> lines;
  SysUtils::setEngineLogSink([](SysUtils::EngineStream stream, const char* text) {
    std::lock_guard<std::mutex> l(linesLock);
    if (stream == SysUtils::kEngineStderr) lines.emplace_back(text);
    return 0;
  });
  client.LogStatistics();
  SysUtils::setEngineLogSink(nullptr);
  {
    std::lock_guard<std::mutex> l(linesLock);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              // rfind with position 0 tests for a prefix. The name is empty
                              // because this client has no agent; server 2 and device 13 come from
                              // recordFor.
                              return line.rfind("[LiveView] name: server:2, device:13, receive:", 0) == 0 &&
                                     line.back() == '\n';
                            }),
              1);
  }
  // Writing the statistics line also starts the counters again: ReceiveCount was above zero before
  // it.
  EXPECT_EQ(client.ReceiveCount(), 0u);
  EXPECT_EQ(client.CallbackCount(), 0u);
  client.RemoveReceiver(&r, true);
  // With the session closed there is no rate to report, and the client returns 0.
  EXPECT_EQ(client.GetFrameRate(), 0.0f);
}

TEST_F(LiveClientTest, AReceiverMayCallTheClientWhileTheSessionIsTornDown) {
  Peers::StreamingPeer peer;
  peer.setTrack(video_, kFrames * kInterval / 10, true);
  SConnectInfo info = recordFor(peer.port());
  CLiveVideoStreamClient client(nullptr, &info, true);
  std::atomic<bool> inside{false};
  std::atomic<bool> done{false};
  // Runs on the session's video delivery thread, before any FrameGot.
  QObject::connect(
      &client, &IStreamClient::FrameResolutionChanged, &client,
      [&](int, int, IStreamClient*) {
        inside = true;
        // Keeps the slot busy long enough for Restart to begin the teardown while it is still
        // running.
        std::this_thread::sleep_for(200ms);
        // These calls come from the thread the teardown is waiting for. If Restart held a lock
        // they need while it waits, neither side could go on and the test would hang.
        client.IsAudioEnabled();
        client.GetFrameRate();
        done = true;
      },
      Qt::DirectConnection);
  LiveReceiver r;
  add(client, r);
  ASSERT_TRUE(r.waitFor([&] { return inside.load(); }));
  client.Restart();  // tears the session down while the slot above still runs
  // Restart returns only after the old session's delivery thread has finished, so the slot must
  // have reached its end by now.
  EXPECT_TRUE(done.load());
  ASSERT_TRUE(r.waitFor([&] { return r.frames.size() >= 3; }));  // and the reopened session streams
  // Closes the session before the receiver and the two flags go out of scope. They are destroyed
  // before the client, and the slot refers to the flags.
  client.RemoveReceiver(&r, true);
}
