// Playback controllers and the playback stream clients against recording
// peers: client registry, transport on one clock for several cameras, and
// failover of a dual client to another server and back with audio kept.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "LiveReceiver.h"
#include "PlaybackTestSupport.h"
#include "engine/streaming/live/IStreamAgent.h"
#include "engine/streaming/playback/LocalPBSession.h"
#include "engine/streaming/playback/PlaybackController.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "engine/streaming/playback/PlaybackStreamClient.h"
#include "sysutils/ManualClock.h"

using namespace PlaybackTest;

namespace {

QCoreApplication* app() {
  static int argc = 1;
  static char name[] = "pb_controller";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return instance;
}

constexpr uint64_t kRecordingServer = 5;
constexpr uint64_t kFailoverServer = 9;

class FakeAgent : public Streaming::IStreamAgent {
 public:
  SConnectInfo record;
  bool metadata = false;
  void FillConnectInfo(SConnectInfo* info) override {
    *info = SConnectInfo();
    info->sessionId = record.sessionId;
    info->targetServerId = record.targetServerId;
    info->originalServerId = record.originalServerId;
    info->deviceId = record.deviceId;
    Streaming::CopyConnectText(info->host, record.host);
    info->port = record.port;
    Streaming::CopyConnectText(info->userName, record.userName);
    Streaming::CopyConnectText(info->password, record.password);
    info->protocolGeneration = record.protocolGeneration;
  }
  QString GetHost() override { return QString::fromUtf8(record.host); }
  int GetPort() override { return record.port; }
  uint64_t GetServerId() override { return record.originalServerId; }
  uint64_t GetSecondaryId() override { return 99; }
  uint64_t GetDeviceId() override { return record.deviceId; }
  QString GetName() override { return QStringLiteral("Camera"); }
  bool IsMetadataSource() override { return metadata; }
};

// The site's servers as the dispatcher would answer for them.
struct Site {
  std::map<uint64_t, int> ports;
  std::atomic<int> lookups{0};
  static void Lookup(uint64_t serverId, QString* host, int* port, void* user) {
    Site* site = static_cast<Site*>(user);
    ++site->lookups;
    auto it = site->ports.find(serverId);
    if (it == site->ports.end()) return;
    *host = QStringLiteral("127.0.0.1");
    *port = it->second;
  }
};

void add(IStreamClient* c, LiveReceiver& r) {
  c->AddReceiver(&r, LiveReceiver::frameSlot(), LiveReceiver::audioSlot(), LiveReceiver::errorSlot());
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    shortenClocks();
    Streaming::playbackSettings().clockUnitsPerMicro = 10;
    const auto video = Peers::StreamingPeer::H264Track(LiveTestMedia::h264(kW, kH, kFrames, kGop), 25.0);
    const auto audio = Peers::StreamingPeer::AudioTrack(LiveTestMedia::mulaw(2.0), 160, 20000, "audio/x-g711-mulaw");
    const auto track = Peers::PlaybackPeer::FromTrack(Peers::StreamingPeer::Merge(video, audio), kTimeBase);
    primary_.setRecording(track);
    failover_.setRecording(track);
    site_.ports[kRecordingServer] = primary_.port();
    site_.ports[kFailoverServer] = failover_.port();
  }
  void TearDown() override {
    Streaming::playbackSettings() = Streaming::PlaybackSettings();
    SysUtils::settings().reconnectBackoffMicros = SysUtils::Settings().reconnectBackoffMicros;
  }

  // The camera's dual client, its size and codec watched and its pictures
  // received by `r`; null when the controller made another kind.
  CDualStreamClient* watchedDual(CRemotePlaybackController& c, FakeAgent& cam, LiveReceiver& r) {
    c.SetCallbacks(&Site::Lookup, &site_, nullptr, nullptr);
    CDualStreamClient* dual = dynamic_cast<CDualStreamClient*>(c.GetStreamClient(&cam, 0));
    if (!dual) return nullptr;
    r.watch(dual);
    add(dual, r);
    return dual;
  }

  FakeAgent camera(uint64_t device) {
    FakeAgent a;
    a.record = recordFor(primary_.port());
    a.record.targetServerId = kRecordingServer;
    a.record.originalServerId = kRecordingServer;
    a.record.deviceId = device;
    return a;
  }

  Peers::PlaybackPeer primary_;
  Peers::PlaybackPeer failover_;
  Site site_;
};

TEST_F(ControllerTest, ClientRegistryKeysAndTimeRange) {
  CRemotePlaybackController c;
  FakeAgent cam = camera(77);
  FakeAgent meta = camera(78);
  meta.metadata = true;
  IPlaybackStreamClient* a = c.GetStreamClient(&cam, 0);
  EXPECT_EQ(c.GetStreamClient(&cam, 0), a);
  IPlaybackStreamClient* b = c.GetStreamClient(&cam, 1);
  EXPECT_NE(a, b);
  IPlaybackStreamClient* m = c.GetStreamClient(&meta, 5);
  EXPECT_EQ(m->AsStreamClient()->GetProfile(), 1);
  EXPECT_NE(dynamic_cast<CDualStreamClient*>(a), nullptr);
  EXPECT_NE(dynamic_cast<CPlaybackMetadataStreamClient*>(m), nullptr);
  EXPECT_EQ(c.ClientKeys(), (QList<QString>{"5_77_0", "5_77_1", "5_78_5"}));
  EXPECT_EQ(a->GetSession(), nullptr);  // nothing starts before a receiver

  EXPECT_TRUE(c.IsWithinTimeRange());
  c.PauseAt(1000);
  c.SetTimeRange(true, 0, 1000);
  EXPECT_TRUE(c.IsWithinTimeRange());
  c.SetTimeRange(true, 0, 999);
  EXPECT_FALSE(c.IsWithinTimeRange());
  bool on = false;
  time64_t start = -1;
  c.GetTimeRange(&on, &start, nullptr);
  EXPECT_TRUE(on);
  EXPECT_EQ(start, 0);

  c.ReversePlay();
  c.PauseAt(2000);
  PlaybackPosition p;
  c.GetPlaybackPosition(&p);
  EXPECT_FALSE(p.reverse);
  EXPECT_EQ(p.time, 2000);
  c.CloseAll();
  EXPECT_TRUE(c.ClientKeys().isEmpty());
  c.SeekThumbnail(5);  // no thumbnail client: nothing happens
}

TEST_F(ControllerTest, TwoCamerasPlayOnOneClock) {
  // The receivers outlive the controller, whose sessions deliver to them
  // until it is destroyed.
  LiveReceiver r1, r2;
  // Outlives the controller's sessions, whose waits it paces.
  auto clock = std::make_unique<SysUtils::ManualClock>();
  CRemotePlaybackController c;
  c.SetCallbacks(&Site::Lookup, &site_, nullptr, nullptr);
  FakeAgent cam1 = camera(77);
  FakeAgent cam2 = camera(78);
  add(c.GetStreamClient(&cam1, 0)->AsStreamClient(), r1);
  add(c.GetStreamClient(&cam2, 0)->AsStreamClient(), r2);
  ASSERT_TRUE(primary_.waitForRequests("playbackConnect", 2, std::chrono::seconds(10)));
  c.PauseAt(frameTime(0) - 1);
  auto reached = [&](LiveReceiver& r, int index) {
    for (const auto& f : r.frames)
      if (f.time != 0 && frameIndex(f.time) >= index) return true;
    return false;
  };
  // Both sessions show the paused frame before the clock runs.
  ASSERT_TRUE(r1.waitFor([&] { return reached(r1, 0); }));
  ASSERT_TRUE(r2.waitFor([&] { return reached(r2, 0); }));
  c.SetSpeed(4.0);
  c.Play();
  // Four times real time on a clock stepped a frame at a time, each step
  // once both sessions showed the frames it made due: the two decode at this
  // machine's pace, and neither falls behind the clock's lateness limit.
  const int64_t step = kInterval / (Streaming::playbackSettings().clockUnitsPerMicro * 4);
  auto bothReached = [&](int index, std::chrono::milliseconds limit) {
    const bool first = r1.waitFor([&] { return reached(r1, index); }, limit);
    return r2.waitFor([&] { return reached(r2, index); }, limit) && first;
  };
  // The clock runs once the player has taken the play command; steps taken
  // before that move nothing, and cost nothing.
  for (int i = 0; i < 40 * kFrames && !bothReached(40, std::chrono::milliseconds(0)); ++i) {
    PlaybackPosition p;
    c.GetPlaybackPosition(&p);
    bothReached(std::min(frameIndex(p.time), 40), std::chrono::seconds(5));
    clock->advance(step);
  }
  ASSERT_TRUE(bothReached(40, std::chrono::milliseconds(0)));
  c.Stop();
  for (LiveReceiver* r : {&r1, &r2}) {
    std::lock_guard<std::mutex> l(r->m);
    int64_t last = 0;
    for (const auto& f : r->frames) {
      if (f.time == 0) continue;  // a re-delivered picture
      EXPECT_GT(f.time, last);
      last = f.time;
    }
  }
  std::map<uint64_t, float> rates;
  EXPECT_TRUE(c.GetBitRates(rates));
  EXPECT_EQ(rates.size(), 2u);
  const auto seeks = primary_.requests("seekFrame");
  std::map<int, int64_t> firstSeek;
  for (const auto& seek : seeks) firstSeek.emplace(seek.connection, seek.time);
  // Each session sought on its own connection, at or after the pause position.
  ASSERT_EQ(firstSeek.size(), 2u);
  for (const auto& entry : firstSeek) EXPECT_GE(entry.second, frameTime(0) - 1);
}

// A receiver added to a playback stream again (a camera restarted from its
// own callback) keeps one connection: every picture reaches it once.
TEST_F(ControllerTest, AReceiverAddedTwiceHearsEachPictureOnce) {
  LiveReceiver r;  // outlives the controller's sessions
  LiveReceiver twice;
  CRemotePlaybackController c;
  FakeAgent cam = camera(77);
  CDualStreamClient* dual = watchedDual(c, cam, r);
  ASSERT_NE(dual, nullptr);
  CPlaybackVideoStreamClient* inner = dual->Inner(dual->ActiveIndex());
  ASSERT_NE(inner, nullptr);
  add(inner, twice);
  add(inner, twice);
  ASSERT_TRUE(primary_.waitForRequests("playbackConnect", 1, std::chrono::seconds(10)));
  c.PauseAt(frameTime(0) - 1);
  c.Play();
  ASSERT_TRUE(twice.waitFor([&] { return twice.frames.size() >= 8; }));
  inner->RemoveReceiver(&twice, true);
  std::vector<int64_t> times;
  {
    std::lock_guard<std::mutex> l(twice.m);
    // Time 0 is the current picture each add hands over at once.
    for (const auto& f : twice.frames)
      if (f.time != 0) times.push_back(f.time);
  }
  ASSERT_FALSE(times.empty());
  for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]) << "a picture came twice";
}

// A receiver added to a camera's playback stream while it shows pictures
// gets the current one at once (time 0). Once the last receiver has gone,
// the stream has ended with its session: the next receiver starts a session
// of its own at the position the clock gives it, and the picture the ended
// one showed last never reaches it (it would come first, out of its place).
TEST_F(ControllerTest, APictureOfAnEndedStreamNeverReachesItsNextReceiver) {
  // The receivers outlive the controller's sessions.
  LiveReceiver first, joining, next;
  for (LiveReceiver* r : {&first, &joining, &next}) r->keepBytes = true;
  CRemotePlaybackController c;
  FakeAgent cam = camera(77);
  CDualStreamClient* dual = watchedDual(c, cam, first);
  ASSERT_NE(dual, nullptr);
  ASSERT_TRUE(primary_.waitForRequests("playbackConnect", 1, std::chrono::seconds(10)));
  c.PauseAt(frameTime(0) - 1);
  c.Play();
  ASSERT_TRUE(first.waitFor([&] { return !first.frames.empty() && first.frames.back().time >= frameTime(12); }));
  c.Stop();
  // Nothing more comes once the stop has reached the session.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string shown;
  {
    std::lock_guard<std::mutex> l(first.m);
    shown = first.frames.back().bytes;
  }
  add(dual, joining);
  ASSERT_TRUE(joining.waitFor([&] { return !joining.frames.empty(); }));
  {
    std::lock_guard<std::mutex> l(joining.m);
    EXPECT_EQ(joining.frames.front().time, 0);
    EXPECT_TRUE(joining.frames.front().bytes == shown) << "the picture shown last";
  }
  dual->RemoveReceiver(&joining, true);
  dual->RemoveReceiver(&first, true);
  EXPECT_EQ(dual->GetSession(), nullptr);

  add(dual, next);
  c.PauseAt(frameTime(30));
  ASSERT_TRUE(next.waitFor(
      [&] { return std::any_of(next.frames.begin(), next.frames.end(), [](const auto& f) { return f.time != 0; }); }));
  dual->RemoveReceiver(&next, true);
  std::lock_guard<std::mutex> l(next.m);
  EXPECT_EQ(next.frames.front().time, frameTime(30));
  EXPECT_TRUE(next.frames.front().bytes == referenceFrame(30)) << "the picture at the clock";
}

TEST_F(ControllerTest, FailoverMovesADualClientAndBackWithAudioKept) {
  LiveReceiver r;  // outlives the controller's sessions
  CRemotePlaybackController c;
  FakeAgent cam = camera(77);
  CDualStreamClient* dual = watchedDual(c, cam, r);
  ASSERT_NE(dual, nullptr);
  ASSERT_TRUE(primary_.waitForRequests("playbackConnect", 1, std::chrono::seconds(10)));
  c.PauseAt(frameTime(0) - 1);
  c.Play();
  dual->EnableAudio(true);
  EXPECT_TRUE(dual->IsAudioEnabled());
  ASSERT_TRUE(r.waitFor([&] { return r.frames.size() >= 5 && !r.audio.empty(); }));

  const QMap<qulonglong, qulonglong> on{{kFailoverServer, kRecordingServer}};
  c.PrepareFailover(on);
  EXPECT_TRUE(dual->IsSwitchingTo(kFailoverServer));
  EXPECT_FALSE(dual->IsSwitchingTo(kRecordingServer));
  ASSERT_TRUE(failover_.waitForRequests("playbackConnect", 1, std::chrono::seconds(10)));
  EXPECT_NE(failover_.requests("playbackConnect")[0].body.find("<serverId>9</serverId>"), std::string::npos);
  c.ApplyFailover(on);
  EXPECT_FALSE(dual->IsSwitchingTo(kFailoverServer));
  EXPECT_EQ(dual->ActiveIndex(), 2);
  EXPECT_TRUE(dual->IsAudioEnabled());
  EXPECT_EQ(dual->Inner(1)->GetSession(), nullptr);  // the old stream stopped
  SConnectInfo record;
  dual->GetConnectInfo(&record);
  EXPECT_EQ(record.targetServerId, kFailoverServer);
  EXPECT_EQ(record.port, failover_.port());
  // The same map again changes nothing.
  c.ApplyFailover(on);
  EXPECT_EQ(dual->ActiveIndex(), 2);

  // Frames and audio now come from the failover server, still from the dual client.
  const size_t framesBefore = r.frameCount();
  size_t audioBefore;
  {
    std::lock_guard<std::mutex> l(r.m);
    audioBefore = r.audio.size();
  }
  ASSERT_TRUE(r.waitFor([&] { return r.frames.size() >= framesBefore + 5 && r.audio.size() > audioBefore; }));
  EXPECT_GE(failover_.mediaPartsSent(), 5);

  // An empty map moves the client back to its recording server.
  const int primaryConnects = static_cast<int>(primary_.requests("playbackConnect").size());
  c.ApplyFailover({});
  dual->GetConnectInfo(&record);
  EXPECT_EQ(record.targetServerId, kRecordingServer);
  EXPECT_EQ(record.port, primary_.port());
  ASSERT_TRUE(primary_.waitForRequests("playbackConnect", primaryConnects + 1, std::chrono::seconds(10)));
  EXPECT_TRUE(dual->IsAudioEnabled());
  {
    std::lock_guard<std::mutex> l(r.m);
    audioBefore = r.audio.size();
    for (IStreamClient* sender : r.senders) EXPECT_EQ(sender, dual);
  }
  c.PauseAt(frameTime(10) - 1);
  c.Play();
  ASSERT_TRUE(r.waitFor([&] { return r.audio.size() > audioBefore; }));
  EXPECT_TRUE(dual->RemoveReceiver(&r, true));
  EXPECT_EQ(dual->Inner(1)->GetSession(), nullptr);
  EXPECT_EQ(dual->Inner(2)->GetSession(), nullptr);
}

// The prepared stream's picture size reaches the dual client's receivers
// only when it takes over, and then once, with the dual client as sender.
TEST_F(ControllerTest, OnlyTheActiveStreamsPictureSizeIsPassedOn) {
  constexpr int kWide = 320;
  constexpr int kTall = 240;
  const auto video = Peers::StreamingPeer::H264Track(LiveTestMedia::h264(kWide, kTall, kFrames, kGop), 25.0);
  failover_.setRecording(Peers::PlaybackPeer::FromTrack(video, kTimeBase));
  LiveReceiver r;
  CRemotePlaybackController c;
  FakeAgent cam = camera(77);
  CDualStreamClient* dual = watchedDual(c, cam, r);
  ASSERT_NE(dual, nullptr);
  c.PauseAt(frameTime(0) - 1);
  c.Play();
  ASSERT_TRUE(r.waitFor([&] { return !r.frames.empty(); }));

  const QMap<qulonglong, qulonglong> on{{kFailoverServer, kRecordingServer}};
  c.PrepareFailover(on);
  // The prepared stream plays on the same clock, relayed to nobody.
  ASSERT_TRUE(r.waitFor([&] { return dual->Inner(2)->GetWidth() == kWide; }));
  const std::string wide = "resolution " + std::to_string(kWide) + "x" + std::to_string(kTall);
  {
    std::lock_guard<std::mutex> l(r.m);
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), wide), 0);
  }
  c.ApplyFailover(on);
  ASSERT_TRUE(r.waitFor([&] { return !r.frames.empty() && r.frames.back().width == kWide; }));
  std::lock_guard<std::mutex> l(r.m);
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), wide), 1);
  const auto firstWide =
      std::find_if(r.frames.begin(), r.frames.end(), [&](const LiveReceiver::Frame& f) { return f.width == kWide; });
  // Every picture before the switch was the recording server's.
  EXPECT_TRUE(std::all_of(r.frames.begin(), firstWide, [](const LiveReceiver::Frame& f) { return f.width == kW; }));
  for (IStreamClient* sender : r.senders) EXPECT_EQ(sender, dual);
}

// The site's failover log as the dispatcher would answer it: every piece of
// any source is served by `serving`.
struct Segments {
  std::atomic<uint64_t> serving{kRecordingServer};
  std::atomic<int> queries{0};
  std::atomic<time64_t> lastStart{0};
  static void Query(QList<FailoverSegment>* out, uint64_t serverId, uint64_t deviceId, time64_t start, time64_t end,
                    void* user) {
    Segments* s = static_cast<Segments*>(user);
    ++s->queries;
    s->lastStart = start;
    FailoverSegment piece;
    piece.serverId = serverId;
    piece.servingServerId = s->serving.load();
    piece.deviceId = deviceId;
    piece.start = start;
    piece.end = end;
    out->append(piece);
  }
};

bool peerlessConnected(Streaming::LocalPBSession* s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (s->State() != Streaming::SESSION_CONNECTED && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return s->State() == Streaming::SESSION_CONNECTED;
}

bool hasFrameAt(LiveReceiver& r, int64_t time) {
  for (const auto& f : r.frames)
    if (f.time == time) return true;
  return false;
}

TEST_F(ControllerTest, ThumbnailShowsTheKeyFrameAtASoughtTimeFromTheServerThatHoldsIt) {
  LiveReceiver r;  // outlives the controller's sessions
  Segments segments;
  CRemotePlaybackController c;
  c.SetCallbacks(&Site::Lookup, &site_, &Segments::Query, &segments);
  FakeAgent cam = camera(77);
  c.SeekThumbnail(frameTime(5));  // no thumbnail client yet: nothing happens
  EXPECT_EQ(segments.queries.load(), 0);

  IPlaybackStreamClient* thumb = c.CreateThumbnailClient(&cam);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->GetSession(), nullptr);  // opened by its first receiver
  add(thumb->AsStreamClient(), r);
  ASSERT_NE(thumb->GetSession(), nullptr);
  ASSERT_TRUE(primary_.waitForRequests("playbackConnect", 1, std::chrono::seconds(10)));
  SConnectInfo record;
  static_cast<CPlaybackStreamClient*>(thumb)->GetConnectInfo(&record);
  EXPECT_EQ(record.outputWidth, 320u);
  EXPECT_EQ(record.outputHeight, 240u);
  EXPECT_EQ(record.outputConversion, 1u);

  // The recording's own server holds the piece: a seek there shows the key
  // frame at or before the time, scaled to the thumbnail's size.
  c.SeekThumbnail(frameTime(12) - 1);
  ASSERT_TRUE(r.waitFor([&] { return hasFrameAt(r, frameTime(10)); }));
  EXPECT_EQ(segments.lastStart.load(), frameTime(12) - 1);
  {
    std::lock_guard<std::mutex> l(r.m);
    for (const auto& f : r.frames) {
      EXPECT_EQ(f.width, 320);
      EXPECT_EQ(f.height, 240);
    }
  }
  const auto seeks = primary_.requests("seekFrame");
  ASSERT_FALSE(seeks.empty());
  EXPECT_EQ(seeks.back().time, frameTime(12) - 1);
  // A thumbnail asks for nothing after its picture.
  EXPECT_TRUE(primary_.requests("nextFrame").empty());

  // The failover server holds the next piece: the client moves there first.
  segments.serving = kFailoverServer;
  c.SeekThumbnail(frameTime(31));
  ASSERT_TRUE(r.waitFor([&] { return hasFrameAt(r, frameTime(30)); }));
  static_cast<CPlaybackStreamClient*>(thumb)->GetConnectInfo(&record);
  EXPECT_EQ(record.targetServerId, kFailoverServer);
  EXPECT_EQ(record.port, failover_.port());
  ASSERT_FALSE(failover_.requests("playbackConnect").empty());
  EXPECT_NE(failover_.requests("playbackConnect")[0].body.find("<serverId>9</serverId>"), std::string::npos);
  ASSERT_FALSE(failover_.requests("seekFrame").empty());
  EXPECT_EQ(failover_.requests("seekFrame").back().time, frameTime(31));

  // A seek the server answers with "no more data" is end of data for the
  // thumbnail's receivers.
  failover_.setSeekError(1011);
  c.SeekThumbnail(frameTime(35));
  ASSERT_TRUE(r.waitFor(
      [&] { return std::find(r.errors.begin(), r.errors.end(), IStreamClient::ErrorEndOfData) != r.errors.end(); }));
  c.ReleaseThumbnailClient();
  c.SeekThumbnail(frameTime(5));  // released: nothing happens
}

TEST_F(ControllerTest, ThumbnailWithoutASessionReportsAnErrorInsteadOfSeeking) {
  LiveReceiver r;
  CRemotePlaybackController c;
  FakeAgent cam = camera(77);
  cam.record.host[0] = '\0';  // the player refuses a session without a host
  IPlaybackStreamClient* thumb = c.CreateThumbnailClient(&cam);
  ASSERT_NE(thumb, nullptr);
  add(thumb->AsStreamClient(), r);
  EXPECT_EQ(thumb->GetSession(), nullptr);
  c.SeekThumbnail(frameTime(5));
  std::lock_guard<std::mutex> l(r.m);
  EXPECT_EQ(r.errors, (std::vector<int>{IStreamClient::ErrorStreamFailed}));
}

// A metadata source's session stands in here for the metadata session (its
// own subsystem part); what is checked is the client's side: records become
// frames whose width is the record's length, and only a refusal by the
// server reaches the receivers.
struct MetadataStandIn : public Streaming::BaseSession {
  explicit MetadataStandIn(const Streaming::PlaybackCallbacks& c) : callbacks(c) {}
  void UpdatePlayerStatus(const Streaming::PlayerStatus&) override {}
  void Start() override {}
  bool Connect() override { return true; }
  bool Disconnect() override { return true; }
  Streaming::PlaybackCallbacks callbacks;
};

struct StandIns {
  std::mutex m;
  std::vector<MetadataStandIn*> made;
  static Streaming::BaseSession* Make(Streaming::PlaybackPlayer*, const SConnectInfo* info,
                                      const Streaming::PlaybackCallbacks& callbacks, void* user) {
    if (info->streamKind != Streaming::kStreamKindMetadata) return nullptr;
    StandIns* s = static_cast<StandIns*>(user);
    std::lock_guard<std::mutex> l(s->m);
    s->made.push_back(new MetadataStandIn(callbacks));
    EXPECT_EQ(info->profile, 1u);
    return s->made.back();
  }
};

TEST_F(ControllerTest, MetadataClientDeliversRecordsAndReportsOnlyARefusal) {
  LiveReceiver r;
  StandIns standIns;
  CRemotePlaybackController c;
  auto* player = dynamic_cast<Streaming::PlaybackPlayer*>(c.GetPlayer());
  ASSERT_NE(player, nullptr);
  player->SetSessionFactory(&StandIns::Make, &standIns);
  FakeAgent meta = camera(78);
  meta.metadata = true;
  IPlaybackStreamClient* client = c.GetStreamClient(&meta, 5);
  CPlaybackStreamClient* base = static_cast<CPlaybackStreamClient*>(client);
  add(client->AsStreamClient(), r);
  ASSERT_NE(client->GetSession(), nullptr);
  MetadataStandIn* session;
  {
    std::lock_guard<std::mutex> l(standIns.m);
    ASSERT_EQ(standIns.made.size(), 1u);
    session = standIns.made[0];
  }
  EXPECT_EQ(session->callbacks.audio, nullptr);

  const char record[] = "<record>motion</record>";
  SysUtils::RefcntPointer data;
  IPBPlayer::frameInfo info;
  session->callbacks.video(frameTime(3), &data, static_cast<int32_t>(sizeof record - 1), 0, 0, &info,
                           session->callbacks.videoUser);
  for (int code : {Streaming::kPlaybackConnectionFailed, Streaming::kPlaybackEndOfData, Streaming::kPlaybackError1004,
                   Streaming::kPlaybackError1044, Streaming::kPlaybackPartTaken, Streaming::kPlaybackPartTaken,
                   Streaming::kPlaybackError1002})
    session->callbacks.status(code, session->callbacks.statusUser);
  {
    std::lock_guard<std::mutex> l(r.m);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].time, frameTime(3));
    EXPECT_EQ(r.frames[0].width, static_cast<int>(sizeof record - 1));
    EXPECT_EQ(r.frames[0].height, 0);
    EXPECT_EQ(r.errors, (std::vector<int>{IStreamClient::ErrorServerRefused}));
    EXPECT_TRUE(r.audio.empty());
  }
  EXPECT_EQ(base->ReceiveCount(), 2u);
  EXPECT_TRUE(client->AsStreamClient()->RemoveReceiver(&r, true));
  EXPECT_EQ(client->GetSession(), nullptr);
}

// Local mode: sessions read the player's local store, need no host and, as
// no reader of local recordings exists, meet the end of the data at once.
TEST_F(ControllerTest, LocalControllerPlaysFromItsEmptyLocalStore) {
  LiveReceiver r;
  CLocalPlaybackController c;
  auto* player = dynamic_cast<Streaming::PlaybackPlayer*>(c.GetPlayer());
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->IsLocalMode());
  EXPECT_EQ(player->GetLocalDefaultKey(), 0u);

  // The player's own sessions: a record without a host is taken.
  Delivered d;
  SConnectInfo info = recordFor(0);
  info.host[0] = '\0';
  IPBPlayer::Session* session = nullptr;
  ASSERT_TRUE(player->AddSession(&session, &info, &Delivered::Video, &d, nullptr, nullptr, &Delivered::Status, &d));
  auto* local = dynamic_cast<Streaming::LocalPBSession*>(static_cast<Streaming::BaseSession*>(session));
  ASSERT_NE(local, nullptr);
  EXPECT_FALSE(local->HasReader());
  EXPECT_TRUE(peerlessConnected(local));
  c.PauseAt(frameTime(3));
  ASSERT_TRUE(d.waitFor([&] { return d.hasStatus(Streaming::kPlaybackEndOfData); }));
  c.Play();
  EXPECT_TRUE(player->RemoveSession(&session));
  EXPECT_EQ(d.frameCount(), 0u);

  // The files and folders it is handed are kept nowhere.
  c.AddLocalFile(QStringLiteral("/recordings/caméra 1/000001.rec"), 7);
  const std::string media = h264Path();
  c.ScanLocalFolder(QString::fromStdString(media.substr(0, media.rfind('/'))), 0);
  EXPECT_EQ(player->GetLocalDefaultKey(), 0u);
  std::string flags = "x";
  EXPECT_EQ(c.GetLocalRecordFlags(QDate(2026, 12, 14), 60, flags), 0);
  EXPECT_EQ(flags, "x");
  EXPECT_EQ(c.LocalQuery(1, 2), 0);
  c.LocalCommand(LocalCommandRecord(), 1, 2, 3, 4);
  // Nor does it keep a video log: the result is left as given.
  LocalVideoLogRequest logRequest;
  logRequest.deviceId = 77;
  LocalVideoLogResult logResult;
  c.QueryLocalVideoLog(logRequest, 2026, 12, 14, logResult);
  EXPECT_EQ(logResult.count, 0);
  EXPECT_EQ(logResult.items, nullptr);

  // A camera client of the local controller opens a local session.
  FakeAgent cam = camera(77);
  IPlaybackStreamClient* client = c.GetStreamClient(&cam, 0);
  add(client->AsStreamClient(), r);
  EXPECT_NE(client->GetSession(), nullptr);
  c.ResetPlayer();
  EXPECT_TRUE(c.ClientKeys().isEmpty());
  player = dynamic_cast<Streaming::PlaybackPlayer*>(c.GetPlayer());
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->IsLocalMode());

  // A remote player refuses the record without a host.
  Streaming::PlaybackPlayer remote;
  EXPECT_FALSE(remote.AddSession(&session, &info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
