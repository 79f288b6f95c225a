// Playback sessions against the recording peer: play at several speeds,
// reverse, pause-at, frame steps and jumps deliver the frames the clock asks
// for, in clock order, checked by frame index against ffmpeg's decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "PlaybackTestSupport.h"
#include "engine/streaming/playback/MetadataPBSession.h"
#include "engine/streaming/playback/PBSession.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "support/ClockSteps.h"
#include "support/NumberedRecording.h"
#include "sysutils/ManualClock.h"

using namespace PlaybackTest;
using Streaming::PBSession;
using Streaming::PlaybackPlayer;

namespace {

class PBSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shortenClocks();
    Streaming::playbackSettings().clockUnitsPerMicro = 10;
    peer_.setRecording(recording());
  }
  void TearDown() override {
    player_.reset();
    Streaming::playbackSettings() = Streaming::PlaybackSettings();
    SysUtils::settings().reconnectBackoffMicros = SysUtils::Settings().reconnectBackoffMicros;
  }

  void open(int32_t generation = Streaming::kGenerationSecond) {
    player_.reset(new PlaybackPlayer());
    const SConnectInfo info = recordFor(peer_.port(), generation);
    ASSERT_TRUE(
        player_->AddSession(&session_, &info, &Delivered::Video, &d_, &Delivered::Audio, &d_, &Delivered::Status, &d_));
    ASSERT_NE(session_, nullptr);
    ASSERT_TRUE(d_.waitFor([&] { return d_.hasStatus(Streaming::kPlaybackConnected); }));
  }
  PBSession* pb() { return static_cast<PBSession*>(session_); }
  std::string requestList() {
    std::string out;
    for (const auto& r : peer_.requests())
      out += r.op + "@" + std::to_string(r.connection) +
             (r.op == "seekFrame" ? "(" + std::to_string((r.time - kTimeBase) / 10000) + "ms)" : "") +
             (r.skipBPFrame ? "(skip)" : "") + " ";
    out += "clock " + std::to_string((player_->GetTime() - kTimeBase) / 10000) + "ms ";
    out += "statuses:";
    for (int s : d_.statusesCopy()) out += " " + std::to_string(s);
    return out;
  }

  // Pauses just before frame `index` and waits for that frame to be shown.
  void pauseBefore(int index) {
    player_->PauseAt(frameTime(index) - 1);
    ASSERT_TRUE(d_.waitFor([&] { return !d_.frames().empty() && frameIndex(d_.frames().back().time) == index; }))
        << "frame " << index << " not shown; requests: " << requestList();
  }

  // Real microseconds of one frame interval of a clock running at `speed`.
  static int64_t stepMicros(float speed) {
    return static_cast<int64_t>(kInterval / (Streaming::playbackSettings().clockUnitsPerMicro * speed));
  }

  // Plays backwards at `speed` from a pause on the manual clock, which stands
  // until the session has sought its first window.
  void startBackwards(float speed) {
    const size_t seeks = peer_.requests("seekFrame").size();
    player_->SetSpeed(speed);
    player_->ReversePlay();
    ASSERT_TRUE(peer_.waitUntil(std::chrono::seconds(20), [&] { return peer_.requests("seekFrame").size() > seeks; }))
        << requestList();
  }

  // With the clock playing backwards from a pause before frame `from`: steps
  // the manual clock one frame interval at a time until frame `last` was
  // shown. Before each step the test waits (in real time) until the frames
  // the clock made due were shown, so the session fetches and decodes at
  // this machine's pace without the clock running ahead of it.
  void playBackwardsStepped(int from, int last) {
    const float speed = player_->GetSpeed();
    auto lastShown = [&] { return d_.frames().empty() ? from : frameIndex(d_.frames().back().time); };
    for (int step = 0; step < 4 * kFrames; ++step) {
      // Backwards a frame is due once the clock is at or before its time.
      const int64_t now = player_->GetTime();
      const int due = static_cast<int>((now - kTimeBase + kInterval - 1) / kInterval);
      d_.waitFor([&] { return due >= from || lastShown() <= due; }, std::chrono::seconds(5));
      if (d_.waitFor([&] { return lastShown() <= last; }, std::chrono::milliseconds(0))) break;
      clock_->advance(stepMicros(speed));
    }
    player_->Stop();
  }

  // On the manual clock: pauses before frame `from`, then plays backwards at
  // `speed` until frame `last` was shown; what was shown from the start.
  // The stepped clock follows the frames shown, not the server; the session
  // measures the server on the wall clock, so the slow-server mode keeps its
  // own limit here unless a test gives another.
  std::vector<Delivered::Frame> backwardsFromPause(
      int from, float speed, int last,
      int64_t forceDisplayLatency = Streaming::PlaybackSettings().forceDisplayLatency) {
    Streaming::playbackSettings().forceDisplayLatency = forceDisplayLatency;
    clock_.reset(new SysUtils::ManualClock);
    open();
    pauseBefore(from);
    d_.clear();
    startBackwards(speed);
    playBackwardsStepped(from, last);
    return d_.framesCopy();
  }

  static std::string shown(const std::vector<int>& got) {
    std::string out = "shown:";
    for (int i : got) out += " " + std::to_string(i);
    return out + "; ";
  }

  // Every delivered frame is the reference picture of its index.
  void expectPictures(const std::vector<Delivered::Frame>& frames) {
    for (const auto& f : frames) {
      const int i = frameIndex(f.time);
      ASSERT_EQ(f.time, frameTime(i)) << "time off the recording's grid";
      ASSERT_EQ(f.width, kW);
      ASSERT_EQ(f.height, kH);
      EXPECT_TRUE(f.bytes == referenceFrame(i)) << "picture of frame " << i << " differs";
    }
  }

  // The recording with B-pyramids (its pictures come out of the decoder two
  // parts late, in another order than their parts) and ffmpeg's decode of it.
  void useReorderedRecording(std::string* ref) {
    const std::string path = LiveTestMedia::h264BPyramidPath(kW, kH, kFrames);
    const auto track = Peers::StreamingPeer::H264Track(LiveTestMedia::toString(TestMedia::readFile(path)), 25.0);
    ASSERT_EQ(track.size(), static_cast<size_t>(kFrames));
    peer_.setRecording(Peers::PlaybackPeer::FromTrack(track, kTimeBase));
    *ref = LiveTestMedia::referenceI420(path);
    ASSERT_EQ(ref->size(), static_cast<size_t>(kW) * kH * 3 / 2 * kFrames);
  }

  // For each frame, the index of the picture of `ref` it shows (-1: none).
  static std::vector<int> pictureIndices(const std::vector<Delivered::Frame>& frames, const std::string& ref) {
    const size_t bytes = static_cast<size_t>(kW) * kH * 3 / 2;
    std::vector<int> out;
    for (const auto& f : frames) {
      int match = -1;
      if (f.time == frameTime(frameIndex(f.time)) && f.width == kW && f.height == kH)
        for (int i = 0; i < kFrames && match < 0; ++i)
          if (f.bytes == ref.substr(static_cast<size_t>(i) * bytes, bytes)) match = i;
      out.push_back(match);
    }
    return out;
  }

  static std::vector<int> indices(const std::vector<Delivered::Frame>& frames) {
    std::vector<int> out;
    for (const auto& f : frames) out.push_back(frameIndex(f.time));
    return out;
  }

  // Declared before the player, so the player's threads end before it does.
  std::unique_ptr<SysUtils::ManualClock> clock_;
  Peers::PlaybackPeer peer_;
  Delivered d_;
  std::unique_ptr<PlaybackPlayer> player_;
  IPBPlayer::Session* session_ = nullptr;
};

TEST_F(PBSessionTest, StoppedPlayerConnectsButDoesNotSeek) {
  open();
  EXPECT_EQ(pb()->PlaybackSessionId(), 7u);
  EXPECT_TRUE(peer_.waitUntil(std::chrono::seconds(10), [&] { return pb()->State() == Streaming::SESSION_CONNECTED; }))
      << pb()->State() << " " << requestList();
  const auto connects = peer_.requests("playbackConnect");
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_NE(connects[0].body.find("<cameraId><server>5</server><device>77</device></cameraId>"), std::string::npos);
  EXPECT_NE(connects[0].head.find("POST /api/playback"), std::string::npos);
  EXPECT_TRUE(peer_.requests("seekFrame").empty());
}

struct SpeedCase {
  float speed;
  int64_t unitsPerMicro;  // shortened clock
  int lastIndex;          // play until this frame is shown
};

class PBSessionSpeedTest : public PBSessionTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(PBSessionSpeedTest, PlaysEveryFrameInOrder) {
  const SpeedCase c = GetParam();
  Streaming::PlaybackSettings& s = Streaming::playbackSettings();
  s.clockUnitsPerMicro = c.unitsPerMicro;
  // A stalled machine makes frames late, and dropping them or seeking ahead
  // is the player's answer to that, not what this test is about: here the
  // lateness and catch-up limits exceed the recording (at four times real
  // time, half a second of stall would otherwise put the rest of this short
  // recording behind the clock for good).
  const int64_t beyond = 20 * kFrames * kInterval;
  s.lateLimit = s.lateLimitSpeed4 = s.lateLimitSpeed8 = beyond;
  s.behindLimit = s.unstableBehindLimit = beyond;
  open();
  pauseBefore(0);
  const auto seeks = peer_.requests("seekFrame");
  // PauseAt moves the clock at once and posts its target with the next
  // publication, so a session whose reset was still due may seek twice.
  ASSERT_GE(seeks.size(), 1u);
  for (const auto& seek : seeks) EXPECT_EQ(seek.time, frameTime(0) - 1);
  EXPECT_NE(seeks[0].body.find("<fileSeqNo>0</fileSeqNo>"), std::string::npos);
  EXPECT_NE(seeks[0].body.find("<instant>true</instant>"), std::string::npos);
  player_->SetSpeed(c.speed);
  player_->Play();
  ASSERT_TRUE(d_.waitFor([&] { return !d_.frames().empty() && frameIndex(d_.frames().back().time) >= c.lastIndex; }))
      << "stopped at " << frameIndex(d_.framesCopy().back().time) << "; requests: " << requestList();
  player_->Stop();
  const auto frames = d_.framesCopy();
  std::vector<int> got = indices(frames);
  got.resize(std::find(got.begin(), got.end(), c.lastIndex) - got.begin() + 1);
  std::vector<int> want(c.lastIndex + 1);
  for (int i = 0; i <= c.lastIndex; ++i) want[i] = i;
  EXPECT_EQ(got, want);
  expectPictures(frames);
  EXPECT_EQ(player_->GetSpeed(), c.speed);
}

// Names such as "Speed4x" or "SpeedQuarterX"; failure messages show the case too.
std::string SpeedCaseName(const ::testing::TestParamInfo<SpeedCase>& info) {
  const SpeedCase& c = info.param;
  std::string name = c.speed >= 1.0f ? "Speed" + std::to_string(static_cast<int>(c.speed)) + "x"
                                     : "Speed1Over" + std::to_string(static_cast<int>(1.0f / c.speed + 0.5f)) + "x";
  if (c.unitsPerMicro != 10) name += "ClockTimes" + std::to_string(c.unitsPerMicro / 10);
  return name;
}

void PrintTo(const SpeedCase& c, std::ostream* os) {
  *os << "speed " << c.speed << ", clock " << c.unitsPerMicro << " units/us, until frame " << c.lastIndex;
}

INSTANTIATE_TEST_SUITE_P(Speeds, PBSessionSpeedTest,
                         ::testing::Values(SpeedCase{1.0f, 20, kFrames - 1}, SpeedCase{4.0f, 10, kFrames - 1},
                                           SpeedCase{0.25f, 10, 8}),
                         SpeedCaseName);

// A server that answers some next requests with a nextFrameResponse of 1000
// alone, the request before having been answered by its picture: the
// session hears that answer and asks on, whether or not the server closes
// its pictures' answers with a 1000 too (then the bare one comes after the
// picture's own close). Every picture is shown, in order.
class PBBareAnswerTest : public PBSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PBBareAnswerTest, ABareCloseAfterAPictureIsHeard) {
  Streaming::PlaybackSettings& s = Streaming::playbackSettings();
  // Late pictures on a loaded machine are not what this is about.
  const int64_t beyond = 20 * kFrames * kInterval;
  s.lateLimit = s.lateLimitSpeed4 = s.lateLimitSpeed8 = beyond;
  s.behindLimit = s.unstableBehindLimit = beyond;
  peer_.setClosingAnswers(GetParam());
  peer_.setBareNextAnswers(3);
  open();
  pauseBefore(0);
  player_->SetSpeed(4.0f);
  player_->Play();
  const int last = kFrames - 1;
  const bool reached = d_.waitFor([&] { return !d_.frames().empty() && frameIndex(d_.frames().back().time) >= last; },
                                  std::chrono::seconds(15));
  player_->Stop();
  std::vector<int> got = indices(d_.framesCopy());
  ASSERT_TRUE(reached) << shown(got) << "bare answers " << peer_.bareAnswersSent() << "; requests: " << requestList();
  EXPECT_GE(peer_.bareAnswersSent(), kFrames / 3 - 1);
  got.resize(std::find(got.begin(), got.end(), last) - got.begin() + 1);
  std::vector<int> want;
  for (int i = 0; i <= last; ++i) want.push_back(i);
  EXPECT_EQ(got, want) << requestList();
}

INSTANTIATE_TEST_SUITE_P(Closes, PBBareAnswerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "PicturesClosedTwice" : "PicturesClosedOnce");
                         });

TEST_F(PBSessionTest, ReversePlayShowsEarlierFramesInDecreasingOrder) {
  const auto frames = backwardsFromPause(45, 4.0f, 5);
  const auto got = indices(frames);
  for (size_t i = 1; i < got.size(); ++i) ASSERT_LT(got[i], got[i - 1]) << "at " << i;
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), 44);
  // Each window is fetched and decoded before the clock needs it: none of
  // its frames is lost at a hand-over.
  EXPECT_EQ(static_cast<int>(got.size()), got.front() - got.back() + 1) << shown(got) << requestList();
  expectPictures(frames);
}

// Forced to display (every key frame is taken as late: the server is slow),
// backwards the session fetches only key frames and they are shown without
// waiting for the clock, but each window still from its newest picture
// down: showing a window's first decoded picture at once would jump over the
// rest of it, and show the rest afterwards in increasing order.
TEST_F(PBSessionTest, ReverseForcedToDisplayShowsEachWindowFromItsNewestPicture) {
  const auto frames = backwardsFromPause(45, 4.0f, 5, -1000000000);
  EXPECT_EQ(indices(frames), (std::vector<int>{40, 30, 20, 10, 0})) << requestList();
  expectPictures(frames);
}

// Backwards at half real time every frame is shown, once and in decreasing
// order, across the window hand-overs: windows of 20 frames, the next one
// sought once the clock is within 18 frames of the current window's start.
TEST_F(PBSessionTest, ReversePlayAtHalfSpeedShowsEveryFrameOnceInDecreasingOrder) {
  Streaming::PlaybackSettings& s = Streaming::playbackSettings();
  s.reverseWindow = 20 * kInterval;
  s.reverseRefetch = 18 * kInterval;
  const auto frames = backwardsFromPause(48, 0.5f, 3);
  std::vector<int> got = indices(frames);
  got.resize(std::find(got.begin(), got.end(), 3) - got.begin() + 1);
  std::vector<int> want;
  for (int i = 47; i >= 3; --i) want.push_back(i);
  EXPECT_EQ(got, want) << "requests: " << requestList();
  EXPECT_GE(peer_.requests("seekFrame").size(), 3u);
  expectPictures(frames);
}

// Backwards at real time on the real clock, from frame 140 of a longer
// recording, against the loopback peer (which answers at once): every
// picture of the three seconds is shown, once and in decreasing order (only
// key frames would leave gaps), and
// no end of the data is reported where the recording goes on. A fast server
// never turns the session to key frames only.
TEST_F(PBSessionTest, ReversePlayAtRealTimeOnAFastServerShowsEveryPicture) {
  constexpr int kLong = 200;
  constexpr int kFrom = 140;
  constexpr int kLast = kFrom - 75;
  const auto track = Peers::StreamingPeer::H264Track(LiveTestMedia::h264(kW, kH, kLong, 25), 25.0);
  ASSERT_EQ(track.size(), static_cast<size_t>(kLong));
  peer_.setRecording(Peers::PlaybackPeer::FromTrack(track, kTimeBase));
  // A loaded machine makes pictures late; dropping them is not what this
  // test is about.
  Streaming::playbackSettings().reverseAheadLimit = 2 * kLong * kInterval;
  d_.keepBytes = false;
  open();
  pauseBefore(kFrom);
  d_.clear();
  player_->SetSpeed(1.0f);
  player_->ReversePlay();
  const bool reached = d_.waitFor([&] { return !d_.frames().empty() && frameIndex(d_.frames().back().time) <= kLast; },
                                  std::chrono::seconds(60));
  player_->Stop();
  std::vector<int> got = indices(d_.framesCopy());
  EXPECT_TRUE(reached) << shown(got) << requestList();
  const auto last = std::find(got.begin(), got.end(), kLast);
  if (last != got.end()) got.erase(last + 1, got.end());
  // The first window is sought where the clock is when the session thread
  // gets to it: on a machine too busy to keep up, the pictures the clock has
  // passed by then are not fetched. From the first one shown, every picture
  // is.
  ASSERT_FALSE(got.empty()) << requestList();
  EXPECT_LE(got.front(), kFrom - 1);
  EXPECT_GE(got.front(), kFrom - 1 - 12) << shown(got) << requestList();
  std::vector<int> want;
  for (int i = got.front(); i >= kLast; --i) want.push_back(i);
  EXPECT_EQ(got, want) << shown(got) << requestList();
  EXPECT_FALSE(pb()->IsForcedToDisplay());
  for (int status : d_.statusesCopy()) EXPECT_NE(status, Streaming::kPlaybackEndOfData) << requestList();
}

// Paused exactly at a picture's time, the session shows that picture, also
// when the server's parts carry no duration (the peer's do not).
TEST_F(PBSessionTest, PausedAtAPicturesTimeShowsThatPicture) {
  open();
  for (const int index : {20, 7}) {
    SCOPED_TRACE(index);
    d_.clear();
    player_->PauseAt(frameTime(index));
    ASSERT_TRUE(d_.waitFor([&] { return !d_.frames().empty(); })) << requestList();
    EXPECT_EQ(frameIndex(d_.framesCopy().front().time), index) << requestList();
  }
}

// A server's latency is measured on the wall clock, not on the engine's
// clock, which a test may step: a seek held by the server while the stepped
// clock passes the slow-server limit, then answered at once, does not make
// the session take the server for slow.
TEST_F(PBSessionTest, AKeyFrameAnsweredAtOnceIsNotLateWhenTheEnginesClockIsStepped) {
  clock_.reset(new SysUtils::ManualClock);
  open();
  pauseBefore(5);
  const size_t seeks = peer_.requests("seekFrame").size();
  peer_.holdSeeks(true);
  player_->PauseAt(frameTime(5) - 1);
  player_->Play();
  ASSERT_TRUE(peer_.waitUntil(std::chrono::seconds(20), [&] {
    return peer_.requests("seekFrame").size() > seeks && pb()->PlayState() == Streaming::PLAYER_PLAYING;
  })) << requestList();
  const size_t nexts = peer_.requests("nextFrame").size();
  clock_->advance(Streaming::playbackSettings().forceDisplayLatency / 10 + 200000);
  peer_.holdSeeks(false);
  // The session asks for more once the seek's key frame has come.
  ASSERT_TRUE(peer_.waitUntil(std::chrono::seconds(20), [&] { return peer_.requests("nextFrame").size() > nexts; }))
      << requestList();
  EXPECT_FALSE(pb()->IsForcedToDisplay()) << requestList();
  player_->Stop();
}

// The recording with B-pyramids backwards, in windows of 20 frames: each
// window's newest pictures come out of the decoder only after the window's
// last part, and still every frame is shown once, in decreasing order.
TEST_F(PBSessionTest, ReorderedRecordingBackwardsShowsEveryFrameOnce) {
  Streaming::PlaybackSettings& s = Streaming::playbackSettings();
  s.reverseWindow = 20 * kInterval;
  s.reverseRefetch = 18 * kInterval;
  std::string ref;
  ASSERT_NO_FATAL_FAILURE(useReorderedRecording(&ref));
  const auto frames = backwardsFromPause(48, 0.5f, 3);
  std::vector<int> got = indices(frames);
  got.resize(std::find(got.begin(), got.end(), 3) - got.begin() + 1);
  std::vector<int> want;
  for (int i = 47; i >= 3; --i) want.push_back(i);
  EXPECT_EQ(got, want) << shown(got) << "requests: " << requestList();
  const std::vector<int> pictures = pictureIndices(frames, ref);
  EXPECT_EQ(std::count(pictures.begin(), pictures.end(), -1), 0);
}

TEST_F(PBSessionTest, FrameStepsAndJumpsFollowTheClock) {
  open();
  // What was shown and asked, when a step is not answered.
  const auto seen = [&] {
    std::string out = "shown:";
    for (int i : indices(d_.framesCopy())) out += " " + std::to_string(i);
    return out + "; requests: " + requestList();
  };
  pauseBefore(10);
  player_->NextFrame(session_);
  ASSERT_TRUE(d_.waitFor([&] { return frameIndex(d_.frames().back().time) == 11; })) << seen();
  EXPECT_EQ(player_->GetTime(), frameTime(11));
  player_->NextFrame(session_);
  ASSERT_TRUE(d_.waitFor([&] { return frameIndex(d_.frames().back().time) == 12; })) << seen();
  player_->PreviousFrame(session_);
  ASSERT_TRUE(d_.waitFor([&] { return frameIndex(d_.frames().back().time) == 11 && d_.frames().size() >= 4; }))
      << seen();
  EXPECT_EQ(player_->GetTime(), frameTime(11));
  player_->PreviousFrame(session_);
  ASSERT_TRUE(d_.waitFor([&] { return frameIndex(d_.frames().back().time) == 10 && d_.frames().size() >= 5; }))
      << seen();
  EXPECT_EQ(indices(d_.framesCopy()), (std::vector<int>{10, 11, 12, 11, 10}));

  // A jump while paused seeks and shows the frame after the new time.
  player_->PauseAt(frameTime(20) - 1);
  ASSERT_TRUE(d_.waitFor([&] { return frameIndex(d_.frames().back().time) == 20; })) << seen();
  player_->SetJumpInterval(15 * kInterval);
  player_->JumpForward();
  ASSERT_TRUE(d_.waitFor([&] { return frameIndex(d_.frames().back().time) == 35; })) << seen();
  EXPECT_EQ(player_->GetState(), Streaming::PLAYER_SEEKING);
  EXPECT_EQ(player_->GetTime(), frameTime(35) - 1);
  expectPictures(d_.framesCopy());
}

// A protocol whose Connect (and, when asked, each Seek) returns only once the
// server's answer has reached the session: the order a descheduled caller
// meets on a loaded machine.
struct AnswerSeen {
  std::mutex m;
  std::condition_variable cv;
  bool seen = false;
  bool seeksToo = false;
  // Each Connect waits for the connection failure that follows it instead
  // (a refusing server's answer, or its close).
  bool untilRefused = false;
  int parts = 0;     // media parts received
  int failures = 0;  // connection failures the session was told of
};

class RequestsReturnLate : public Streaming::IPBProtocol {
 public:
  RequestsReturnLate(Streaming::IPBProtocol* real, AnswerSeen* seen) : real_(real), seen_(seen) {}
  void Open(const char* host, int port) override { real_->Open(host, port); }
  void Close() override { real_->Close(); }
  bool Connect(uint32_t sessionId, uint32_t kind, uint64_t target, uint64_t original, uint64_t device) override {
    int before;
    {
      std::lock_guard<std::mutex> l(seen_->m);
      before = seen_->failures;
    }
    if (!real_->Connect(sessionId, kind, target, original, device)) return false;
    std::unique_lock<std::mutex> l(seen_->m);
    seen_->cv.wait_for(l, std::chrono::seconds(10),
                       [&] { return seen_->untilRefused ? seen_->failures > before : seen_->seen; });
    return true;
  }
  bool Disconnect(uint32_t sessionId, uint64_t target, uint64_t device, uint32_t id) override {
    return real_->Disconnect(sessionId, target, device, id);
  }
  bool Seek(uint32_t sessionId, uint32_t kind, uint64_t target, uint64_t device, uint32_t id, uint32_t seq,
            time64_t time, bool instant) override {
    int before;
    {
      std::lock_guard<std::mutex> l(seen_->m);
      before = seen_->parts;
    }
    if (!real_->Seek(sessionId, kind, target, device, id, seq, time, instant)) return false;
    std::unique_lock<std::mutex> l(seen_->m);
    if (seen_->seeksToo) seen_->cv.wait_for(l, std::chrono::seconds(10), [&] { return seen_->parts > before; });
    return true;
  }
  bool Next(uint32_t sessionId, uint32_t kind, uint64_t target, uint64_t device, uint32_t id, bool skip, bool noAudio,
            bool noVideo) override {
    return real_->Next(sessionId, kind, target, device, id, skip, noAudio, noVideo);
  }
  bool Prev(uint32_t sessionId, uint32_t kind, uint64_t target, uint64_t device, uint32_t id) override {
    return real_->Prev(sessionId, kind, target, device, id);
  }
  bool IsConnected() override { return real_->IsConnected(); }
  bool IsIdleTimedOut() override { return real_->IsIdleTimedOut(); }

 private:
  std::unique_ptr<Streaming::IPBProtocol> real_;
  AnswerSeen* seen_;
};

// Either kind of session (camera or metadata) over that protocol.
template <class Session>
class LateCallerSession : public Session {
 public:
  LateCallerSession(PlaybackPlayer* player, const SConnectInfo* info, const Streaming::PlaybackCallbacks& callbacks,
                    AnswerSeen* seen)
      : Session(player, info, callbacks), seen_(seen) {}
  ~LateCallerSession() override { this->Shutdown(); }
  void responseConnect(int error, uint32_t id) override {
    Session::responseConnect(error, id);
    std::lock_guard<std::mutex> l(seen_->m);
    seen_->seen = true;
    seen_->cv.notify_all();
  }
  void responseSourceFrameGot(int flag, const SysUtils::SourceFrame* part) override {
    Session::responseSourceFrameGot(flag, part);
    std::lock_guard<std::mutex> l(seen_->m);
    ++seen_->parts;
    seen_->cv.notify_all();
  }
  void ReportStatus(int code) override {
    Session::ReportStatus(code);
    if (code != Streaming::kPlaybackConnectionFailed) return;
    std::lock_guard<std::mutex> l(seen_->m);
    ++seen_->failures;
    seen_->cv.notify_all();
  }

 protected:
  Streaming::IPBProtocol* CreateProtocol() override { return new RequestsReturnLate(Session::CreateProtocol(), seen_); }

 private:
  AnswerSeen* seen_;
};

Streaming::BaseSession* MakeLateCaller(PlaybackPlayer* player, const SConnectInfo* info,
                                       const Streaming::PlaybackCallbacks& callbacks, void* seen) {
  AnswerSeen* s = static_cast<AnswerSeen*>(seen);
  if (info->streamKind == Streaming::kStreamKindMetadata)
    return new LateCallerSession<Streaming::MetadataPBSession>(player, info, callbacks, s);
  return new LateCallerSession<PBSession>(player, info, callbacks, s);
}

// Ends the fixture's player when a test body leaves, however it leaves: its
// sessions report to an AnswerSeen on that body's stack until they are gone.
struct PlayerEnd {
  std::unique_ptr<PlaybackPlayer>& player;
  ~PlayerEnd() { player.reset(); }
};

// The connect answer can arrive before the thread that sent the request goes
// on: the session is connected all the same and seeks when the clock asks.
TEST_F(PBSessionTest, ConnectAnsweredBeforeTheCallerGoesOnStillSeeks) {
  AnswerSeen seen;
  PlayerEnd end{player_};
  player_.reset(new PlaybackPlayer());
  player_->SetSessionFactory(&MakeLateCaller, &seen);
  const SConnectInfo info = recordFor(peer_.port());
  ASSERT_TRUE(player_->AddSession(&session_, &info, &Delivered::Video, &d_, nullptr, nullptr, &Delivered::Status, &d_));
  ASSERT_TRUE(d_.waitFor([&] { return d_.hasStatus(Streaming::kPlaybackConnected); }));
  EXPECT_TRUE(peer_.waitUntil(std::chrono::seconds(10), [&] { return pb()->State() == Streaming::SESSION_CONNECTED; }))
      << "session state " << pb()->State();
  pauseBefore(0);
  EXPECT_EQ(peer_.requests("playbackConnect").size(), 1u);
  player_.reset();
}

// Either kind of session, whose back-off-driven reconnect a test can make
// come late: as the session thread's does when it saw the session
// disconnected just before the player's own Connect went out.
struct LateReconnect {
  virtual ~LateReconnect() = default;
  virtual void ReconnectLate() = 0;
};

template <class Session>
class LateReconnectSession : public Session, public LateReconnect {
 public:
  using Session::Session;
  ~LateReconnectSession() override { this->Shutdown(); }
  void ReconnectLate() override {
    this->Reconnect(SysUtils::monotonicMicros() + SysUtils::settings().reconnectBackoffMicros);
  }
};

Streaming::BaseSession* MakeLateReconnect(PlaybackPlayer* player, const SConnectInfo* info,
                                          const Streaming::PlaybackCallbacks& callbacks, void*) {
  if (info->streamKind == Streaming::kStreamKindMetadata)
    return new LateReconnectSession<Streaming::MetadataPBSession>(player, info, callbacks);
  return new LateReconnectSession<PBSession>(player, info, callbacks);
}

// A reconnect that comes after the session connected meanwhile asks nothing:
// a second connect would be answered too, and its seek to the clock would
// bring again what the first one's seek brought.
TEST(PBReconnectTest, ReconnectAfterTheSessionConnectedAsksNothing) {
  struct KindCase {
    int32_t kind;
    const char* seekOp;
  };
  for (const KindCase& c : {KindCase{Streaming::kStreamKindCamera, "seekFrame"},
                            KindCase{Streaming::kStreamKindMetadata, "seekTransaction"}}) {
    SCOPED_TRACE(::testing::Message() << "stream kind " << c.kind);
    shortenClocks();
    // No transactions: the metadata handler's threads outlive the
    // subclass's destructor, and with nothing to decode they call nothing.
    Peers::PlaybackPeer peer;
    peer.setRecording(recording());
    Delivered d;
    auto player = std::make_unique<PlaybackPlayer>();
    player->SetSessionFactory(&MakeLateReconnect, nullptr);
    IPBPlayer::Session* session = nullptr;
    SConnectInfo info = recordFor(peer.port());
    info.streamKind = c.kind;
    ASSERT_TRUE(player->AddSession(&session, &info, &Delivered::Video, &d, nullptr, nullptr, &Delivered::Status, &d));
    ASSERT_TRUE(d.waitFor([&] { return d.hasStatus(Streaming::kPlaybackConnected); }));
    auto* late = dynamic_cast<LateReconnect*>(static_cast<Streaming::BaseSession*>(session));
    ASSERT_NE(late, nullptr);
    late->ReconnectLate();
    // A seek after the late reconnect: a connect it sent is listed before it.
    player->PauseAt(frameTime(0));
    EXPECT_TRUE(peer.waitUntil(std::chrono::seconds(20), [&] { return !peer.requests(c.seekOp).empty(); }));
    EXPECT_EQ(peer.requests("playbackConnect").size(), 1u);
    EXPECT_EQ(peer.connections(), 1);
    player.reset();
    Streaming::playbackSettings() = Streaming::PlaybackSettings();
    SysUtils::settings().reconnectBackoffMicros = SysUtils::Settings().reconnectBackoffMicros;
  }
}

// Paused on a group's key frame, a frame step back shows the last picture of
// the group before it, and the clock goes there: that group is fetched and
// decoded first, not shown from its first decoded picture. The answers come
// before each seek returns, so the key frame at the clock reaches the session
// before the seek's window is set.
// Steps forward over the recording with B-pyramids (stamped in the order its
// parts are decoded) show the picture of each place they reach.
TEST_F(PBSessionTest, FrameStepsOverAReorderedRecordingShowThePictureOfEachPlace) {
  std::string ref;
  ASSERT_NO_FATAL_FAILURE(useReorderedRecording(&ref));
  open();
  pauseBefore(10);
  for (int next = 11; next <= 14; ++next) {
    player_->NextFrame(session_);
    ASSERT_TRUE(d_.waitFor([&] { return frameIndex(d_.frames().back().time) == next; })) << requestList();
    EXPECT_EQ(player_->GetTime(), frameTime(next));
  }
  const auto frames = d_.framesCopy();
  const std::vector<int> want{10, 11, 12, 13, 14};
  EXPECT_EQ(indices(frames), want) << requestList();
  EXPECT_EQ(pictureIndices(frames, ref), want) << shown(pictureIndices(frames, ref));
}

// Steps back over the same recording show the picture before in display
// order: a place whose picture the decoder hands out only after parts
// stamped later than the place still shows its own picture, never the one
// of the place it stepped from.
TEST_F(PBSessionTest, PreviousFramesOverAReorderedRecordingShowThePictureOfEachPlace) {
  std::string ref;
  ASSERT_NO_FATAL_FAILURE(useReorderedRecording(&ref));
  open();
  pauseBefore(10);
  for (int next = 11; next <= 14; ++next) {
    player_->NextFrame(session_);
    ASSERT_TRUE(d_.waitFor([&] { return frameIndex(d_.frames().back().time) == next; })) << requestList();
  }
  d_.clear();
  for (int previous = 13; previous >= 6; --previous) {
    player_->PreviousFrame(session_);
    ASSERT_TRUE(d_.waitFor([&] { return !d_.frames().empty() && frameIndex(d_.frames().back().time) == previous; }))
        << shown(indices(d_.framesCopy())) << requestList();
    EXPECT_EQ(player_->GetTime(), frameTime(previous));
  }
  const auto frames = d_.framesCopy();
  std::vector<int> want;
  for (int i = 13; i >= 6; --i) want.push_back(i);
  EXPECT_EQ(indices(frames), want) << requestList();
  EXPECT_EQ(pictureIndices(frames, ref), want) << shown(pictureIndices(frames, ref));
}

TEST_F(PBSessionTest, PreviousFrameAtAKeyFrameShowsTheFrameBeforeIt) {
  constexpr int kLongFrames = 75;
  constexpr int kLongGop = 25;
  const std::string annexB = LiveTestMedia::h264(kW, kH, kLongFrames, kLongGop);
  peer_.setRecording(Peers::PlaybackPeer::FromTrack(Peers::StreamingPeer::H264Track(annexB, 25.0), kTimeBase));
  const std::string reference = LiveTestMedia::referenceI420(LiveTestMedia::h264Path(kW, kH, kLongFrames, kLongGop));
  const size_t bytes = static_cast<size_t>(kW) * kH * 3 / 2;
  // Each seek's answer reaches the session before the seek returns to it.
  AnswerSeen seen;
  seen.seeksToo = true;
  PlayerEnd end{player_};
  player_.reset(new PlaybackPlayer());
  player_->SetSessionFactory(&MakeLateCaller, &seen);
  const SConnectInfo info = recordFor(peer_.port());
  ASSERT_TRUE(player_->AddSession(&session_, &info, &Delivered::Video, &d_, nullptr, nullptr, &Delivered::Status, &d_));
  ASSERT_TRUE(d_.waitFor([&] { return d_.hasStatus(Streaming::kPlaybackConnected); }));
  pauseBefore(kLongGop * 2 - 1);
  player_->NextFrame(session_);
  ASSERT_TRUE(d_.waitFor([&] { return frameIndex(d_.frames().back().time) == 50; }));
  EXPECT_EQ(player_->GetTime(), frameTime(50));
  d_.clear();
  player_->PreviousFrame(session_);
  ASSERT_TRUE(d_.waitFor([&] { return d_.frames().size() >= 1; })) << requestList();
  const auto frames = d_.framesCopy();
  ASSERT_EQ(indices(frames), (std::vector<int>{49})) << requestList();
  EXPECT_EQ(player_->GetTime(), frameTime(49));
  EXPECT_TRUE(frames[0].bytes == reference.substr(49 * bytes, bytes)) << "picture of frame 49 differs";
  // A second step stays inside the group.
  player_->PreviousFrame(session_);
  ASSERT_TRUE(d_.waitFor([&] { return d_.frames().size() >= 2; })) << requestList();
  EXPECT_EQ(frameIndex(d_.framesCopy().back().time), 48);
  EXPECT_EQ(player_->GetTime(), frameTime(48));
}

// The server's end of data comes while the session still holds the rest of
// the recording ahead of the clock: seeking to the clock then would only
// fetch again what it holds (and decode it again), over and over until the
// clock got there. Each part goes out once, but for the pause's key frame
// (twice when the pause was sought twice).
TEST_F(PBSessionTest, EndOfDataAheadOfTheClockFetchesNothingAgain) {
  Streaming::playbackSettings().clockUnitsPerMicro = 20;
  open();
  pauseBefore(0);
  player_->Play();
  // Read while the clock is still before the last part: from there on the
  // session seeks again at the clock, as it should.
  ASSERT_TRUE(d_.waitFor([&] { return !d_.frames().empty() && frameIndex(d_.frames().back().time) == kFrames - 2; }))
      << requestList();
  const int sent = peer_.mediaPartsSent();
  player_->Stop();
  EXPECT_TRUE(d_.hasStatusCopy(Streaming::kPlaybackEndOfData));
  EXPECT_LE(sent, kFrames + 2) << requestList();
}

// A recording with B-pyramids: the decoder hands each picture out two parts
// after its own, so the last pictures come out only when the session drains
// it at the end of the data. Played to the end on the settable clock, every
// picture of ffmpeg's decode is shown once, in the order of its part's time,
// and the end of the data is still reported once.
TEST_F(PBSessionTest, ReorderedRecordingShowsItsLastPicturesAtTheEnd) {
  std::string ref;
  ASSERT_NO_FATAL_FAILURE(useReorderedRecording(&ref));
  clock_.reset(new SysUtils::ManualClock);
  open();
  pauseBefore(0);
  player_->Play();
  auto lastShown = [&] { return d_.frames().empty() ? -1 : frameIndex(d_.frames().back().time); };
  while (player_->GetTime() <= frameTime(kFrames + 5)) {
    const int due = std::min(frameIndex(player_->GetTime()), kFrames - 1);
    d_.waitFor([&] { return lastShown() >= due; }, std::chrono::seconds(5));
    clock_->advance(stepMicros(1.0f));
  }
  player_->Stop();
  const auto frames = d_.framesCopy();
  std::vector<int> want(kFrames);
  for (int i = 0; i < kFrames; ++i) want[i] = i;
  EXPECT_EQ(indices(frames), want) << shown(indices(frames)) << requestList();
  // Each part's picture is one of ffmpeg's, and together they are all of them.
  std::vector<int> pictures = pictureIndices(frames, ref);
  EXPECT_EQ(pictures.front(), 0) << "the key frame's part shows the first picture";
  std::sort(pictures.begin(), pictures.end());
  EXPECT_EQ(pictures, want);
  const auto statuses = d_.statusesCopy();
  EXPECT_GE(std::count(statuses.begin(), statuses.end(), Streaming::kPlaybackEndOfData), 1);
}

// A server that stamps its parts evenly in the order they go out (the
// recording peer does) leaves the reordering to the decoder: each picture is
// shown at the time of its place in display order, forward and after a jump
// back to the key frame, so the clock shows ffmpeg's pictures in their order.
TEST_F(PBSessionTest, ReorderedRecordingShowsEachPictureAtItsPlace) {
  std::string ref;
  ASSERT_NO_FATAL_FAILURE(useReorderedRecording(&ref));
  clock_.reset(new SysUtils::ManualClock);
  open();
  auto lastShown = [&] { return d_.frames().empty() ? -1 : frameIndex(d_.frames().back().time); };
  for (const int start : {0, 0}) {
    SCOPED_TRACE(start);
    d_.clear();
    pauseBefore(start);
    player_->Play();
    while (player_->GetTime() <= frameTime(kFrames + 5)) {
      const int due = std::min(frameIndex(player_->GetTime()), kFrames - 1);
      d_.waitFor([&] { return lastShown() >= due; }, std::chrono::seconds(5));
      clock_->advance(stepMicros(1.0f));
    }
    const auto frames = d_.framesCopy();
    std::vector<int> want(kFrames);
    for (int i = 0; i < kFrames; ++i) want[i] = i;
    EXPECT_EQ(indices(frames), want) << shown(indices(frames)) << requestList();
    EXPECT_EQ(pictureIndices(frames, ref), want) << shown(pictureIndices(frames, ref));
  }
  player_->Stop();
}

TEST_F(PBSessionTest, FirstGenerationPlays) {
  open(Streaming::kGenerationFirst);
  EXPECT_EQ(pb()->PlaybackSessionId(), 7u);
  pauseBefore(3);
  player_->SetSpeed(4.0f);
  player_->Play();
  ASSERT_TRUE(d_.waitFor([&] { return frameIndex(d_.frames().back().time) >= 20; }));
  player_->Stop();
  const auto got = indices(d_.framesCopy());
  for (size_t i = 1; i < got.size(); ++i) ASSERT_EQ(got[i], got[i - 1] + 1);
  const auto seeks = peer_.requests("gotoFrame");
  ASSERT_FALSE(seeks.empty());
  EXPECT_TRUE(seeks[0].firstGeneration);
  EXPECT_FALSE(peer_.requests("nextFrame").empty());
  expectPictures(d_.framesCopy());
}

TEST_F(PBSessionTest, EndOfDataIsReportedAndAFailedConnectIsStatusOne) {
  open();
  pauseBefore(45);
  player_->SetSpeed(4.0f);
  player_->Play();
  ASSERT_TRUE(d_.waitFor([&] { return d_.hasStatus(Streaming::kPlaybackEndOfData); }));
  player_->Stop();

  Peers::PlaybackPeer refusing;
  refusing.setRecording(recording());
  refusing.setConnectError(1002);
  Delivered d2;
  IPBPlayer::Session* s = nullptr;
  const SConnectInfo info = recordFor(refusing.port());
  ASSERT_TRUE(player_->AddSession(&s, &info, &Delivered::Video, &d2, nullptr, nullptr, &Delivered::Status, &d2));
  ASSERT_TRUE(d2.waitFor([&] { return d2.hasStatus(Streaming::kPlaybackConnectionFailed); }));
  const std::vector<int> statuses = d2.statusesCopy();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), Streaming::kPlaybackConnected), 0);
  EXPECT_TRUE(player_->RemoveSession(&s));
  EXPECT_EQ(s, nullptr);
}

TEST_F(PBSessionTest, DroppedConnectionIsReportedAndPlaybackResumes) {
  peer_.dropAfterParts(0, 40);  // while playing: the paused session holds about 26
  open();
  pauseBefore(0);
  player_->SetSpeed(4.0f);
  player_->Play();
  ASSERT_TRUE(d_.waitFor([&] { return d_.hasStatus(Streaming::kPlaybackConnectionFailed); }));
  ASSERT_TRUE(d_.waitFor([&] { return frameIndex(d_.frames().back().time) >= 30; }))
      << frameIndex(d_.framesCopy().back().time) << " " << requestList();
  EXPECT_GE(peer_.connections(), 2);
  EXPECT_GE(peer_.requests("playbackConnect").size(), 2u);
  player_->Stop();
  // In order, but for one step back: the new connection seeks to the clock
  // and may show again a frame of the key frame's group that was shown.
  const auto got = indices(d_.framesCopy());
  int back = 0;
  for (size_t i = 1; i < got.size(); ++i) back += got[i] <= got[i - 1];
  EXPECT_LE(back, 1);
  expectPictures(d_.framesCopy());
}

TEST_F(PBSessionTest, ServerTimesThatRepeatOrRunBackwardsNeitherStallNorGrow) {
  // Times repeat and run backwards inside the recording; parts without a key
  // frame come first.
  constexpr int kFirstBackward = 15;
  auto frames = recording();
  std::vector<Peers::PlaybackPeer::Frame> odd;
  for (int i = 0; i < kFrames; ++i) {
    Peers::PlaybackPeer::Frame f = frames[i];
    if (i == kFirstBackward || i == kFirstBackward + 1) f.time = frameTime(12);
    if (i == 25) f.time = frameTime(5);
    odd.push_back(f);
  }
  odd.insert(odd.begin(), frames[3]);  // a P frame before the first key frame
  odd[0].time = frameTime(0) - kInterval;
  peer_.setRecording(odd);
  // Paused, the session fetches past the first part that runs backwards
  // (15) but stops short of the second (25), which it meets once the clock
  // has moved on.
  Streaming::playbackSettings().aheadSpan = 19 * kInterval;
  clock_.reset(new SysUtils::ManualClock);
  open();
  pauseBefore(0);
  // Paused, the session fetches ahead from the pause's key frame (frame 0),
  // one part per next, and the answer to the kFirstBackward-th next after
  // that seek runs backwards. A seek to the clock would bring back the same
  // parts up to it again, for as long as the clock stands: the request that
  // follows that answer is another next, never a seek.
  auto followingTheBackwardPart = [&] {
    int nexts = -1;  // since the last seek
    for (const auto& r : peer_.requests()) {
      if (nexts >= kFirstBackward) return r.op;
      if (r.op == "seekFrame")
        nexts = 0;
      else if (r.op == "nextFrame" && nexts >= 0)
        ++nexts;
    }
    return std::string();
  };
  std::string following;
  ASSERT_TRUE(peer_.waitUntil(std::chrono::seconds(20), [&] {
    following = followingTheBackwardPart();
    return !following.empty();
  })) << requestList();
  EXPECT_EQ(following, "nextFrame") << requestList();
  for (const auto& seek : peer_.requests("seekFrame")) EXPECT_EQ(seek.time, frameTime(0) - 1);
  // Nothing but the pause's frame was shown meanwhile.
  for (int i : indices(d_.framesCopy())) EXPECT_EQ(i, 0);

  player_->SetSpeed(2.0f);
  player_->Play();
  int32_t most = 0;
  // The clock is stepped a frame at a time past the recording's end, each
  // step once the frames it made due were shown; what the session holds
  // stays bounded meanwhile. Met while paused, a part whose time runs
  // backwards was dropped with the parts after it up to the next key frame
  // (they may refer to it); met while playing, it makes the session seek
  // again at the clock, and the parts from there up to it come again. Either
  // way the frames after it are not shown before the clock has passed the
  // next key frame (none of 15-19, nor of 25-29).
  constexpr int kShownAtLeast = 40;
  auto shownBy = [&](int due) {
    if (due >= 15 && due < 20) return 14;
    if (due >= 25 && due < 30) return 24;
    return std::min(due, kShownAtLeast);
  };
  auto lastShown = [&] { return d_.frames().empty() ? 0 : frameIndex(d_.frames().back().time); };
  while (player_->GetTime() <= frameTime(kFrames + 5)) {
    const int due = shownBy(frameIndex(player_->GetTime()));
    d_.waitFor([&] { return lastShown() >= due; }, std::chrono::seconds(5));
    most = std::max(most, pb()->QueuedCount());
    clock_->advance(stepMicros(2.0f));
  }
  EXPECT_LE(most, Streaming::playbackSettings().aheadParts + kFrames);
  EXPECT_GE(frameIndex(d_.framesCopy().back().time), kShownAtLeast) << requestList();
  player_->Stop();
  // Met while the clock runs, a part that runs backwards is still answered
  // by a seek to the clock.
  const auto seeks = peer_.requests("seekFrame");
  EXPECT_TRUE(std::any_of(seeks.begin(), seeks.end(), [](const Peers::PlaybackPeer::Request& r) {
    return r.time > frameTime(0) && r.time < frameTime(30);
  })) << requestList();
  // The parts whose times ran backwards were dropped, so every picture shown
  // is the one its time names.
  expectPictures(d_.framesCopy());
}

// A server that keeps refusing the session, watched over half a minute of
// the settable clock at the production back-off and session step: the
// session keeps trying, but no faster than the back-off, and each attempt
// that fails is reported once.
struct RefusalCase {
  const char* name;
  int httpStatus;    // connections from refuseFrom on answer this alone and close (0: none)
  int refuseFrom;    // earlier connections play, and close after one part
  int connectError;  // error code of the connect answers
  int32_t streamKind = Streaming::kStreamKindCamera;
  // 0: the production back-off. A short one makes many tries, each of which
  // may meet its dead connection again before that connection tries anew.
  int64_t backOffMicros = 0;
};

class PBRefusalTest : public ::testing::TestWithParam<RefusalCase> {
 protected:
  void SetUp() override {
    if (GetParam().backOffMicros) SysUtils::settings().reconnectBackoffMicros = GetParam().backOffMicros;
  }
  void TearDown() override {
    Streaming::playbackSettings() = Streaming::PlaybackSettings();
    SysUtils::settings().reconnectBackoffMicros = SysUtils::Settings().reconnectBackoffMicros;
  }
};

TEST_P(PBRefusalTest, ReportsAndRetriesFollowTheBackOff) {
  const RefusalCase c = GetParam();
  Streaming::playbackSettings().configFile = "playback-test-none.ini";
  const int64_t backOff = SysUtils::settings().reconnectBackoffMicros;
  constexpr int64_t kStep = 100000;
  constexpr int kSteps = 300;  // 30 s
  Peers::PlaybackPeer peer;
  peer.setRecording(recording());
  peer.setConnectError(c.connectError);
  if (c.httpStatus) peer.setRefusal(c.httpStatus, c.refuseFrom);
  if (c.refuseFrom > 0) peer.dropAfterParts(0, 1);
  auto clock = std::make_unique<SysUtils::ManualClock>();
  Delivered d;
  auto player = std::make_unique<PlaybackPlayer>();
  IPBPlayer::Session* session = nullptr;
  SConnectInfo info = recordFor(peer.port());
  info.streamKind = c.streamKind;
  ASSERT_TRUE(player->AddSession(&session, &info, &Delivered::Video, &d, nullptr, nullptr, &Delivered::Status, &d));
  if (c.refuseFrom > 0) {
    ASSERT_TRUE(d.waitFor([&] { return d.hasStatus(Streaming::kPlaybackConnected); }));
    player->PauseAt(frameTime(0));  // the seek's key frame, then the drop
    ASSERT_TRUE(d.waitFor([&] { return d.hasStatus(Streaming::kPlaybackConnectionFailed); }));
  }
  // The stretch is stepped with a short real pause per step; on a loaded
  // machine the tries may lag it, and it then goes on (up to three times as
  // long) until the session has asked three times. The bounds follow the
  // stretch stepped.
  constexpr int kLeastConnects = 3;
  TestSupport::ClockSteps steps(*clock, kStep);
  steps.runUntil(
      [](std::chrono::milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
      },
      [&] {
        return steps.steps() >= kSteps && static_cast<int>(peer.requests("playbackConnect").size()) >= kLeastConnects;
      },
      3 * kSteps);
  const std::vector<int> statuses = d.statusesCopy();
  const int failures =
      static_cast<int>(std::count(statuses.begin(), statuses.end(), Streaming::kPlaybackConnectionFailed));
  const int connects = static_cast<int>(peer.requests("playbackConnect").size());
  const int connections = peer.connections();
  player.reset();
  clock.reset();
  SCOPED_TRACE(::testing::Message() << failures << " failures reported, " << connects << " connect requests on "
                                    << connections << " connections");
  const int attempts = static_cast<int>(steps.steps() * kStep / backOff) + 2;
  EXPECT_LE(connects, attempts);
  EXPECT_LE(connections, attempts);
  EXPECT_LE(failures, attempts);
  // Still trying: the refusal may be mended on the server meanwhile.
  EXPECT_GE(connects, kLeastConnects);
  // Once per attempt: a connect request that came back refused counts once.
  EXPECT_LE(failures, connects + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PBRefusalTest,
    ::testing::Values(RefusalCase{"WrongPassword", 401, 0, 1000}, RefusalCase{"WrongPasswordOnReconnect", 401, 1, 1000},
                      RefusalCase{"ConnectAnsweredWithAnError", 0, 0, 1002},
                      RefusalCase{"MetadataWrongPassword", 401, 0, 1000, Streaming::kStreamKindMetadata},
                      RefusalCase{"MetadataConnectAnsweredWithAnError", 0, 0, 1002, Streaming::kStreamKindMetadata},
                      RefusalCase{"WrongPasswordAtAShortBackOff", 401, 0, 1000, Streaming::kStreamKindCamera, 50000},
                      RefusalCase{"MetadataWrongPasswordAtAShortBackOff", 401, 0, 1000, Streaming::kStreamKindMetadata,
                                  50000}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// The refusal of a connect request, and the close after it, can reach the
// session before the thread that sent the request goes on: each attempt is
// still told once, for either kind of session.
TEST(PBRefusalOrderTest, RefusalMetBeforeTheCallerGoesOnIsToldOnce) {
  for (const int32_t kind : {Streaming::kStreamKindCamera, Streaming::kStreamKindMetadata}) {
    SCOPED_TRACE(::testing::Message() << "stream kind " << kind);
    Streaming::playbackSettings().configFile = "playback-test-none.ini";
    const int64_t backOff = SysUtils::settings().reconnectBackoffMicros;
    Peers::PlaybackPeer peer;
    peer.setRecording(recording());
    peer.setRefusal(401);
    auto clock = std::make_unique<SysUtils::ManualClock>();
    AnswerSeen seen;
    seen.untilRefused = true;
    Delivered d;
    auto player = std::make_unique<PlaybackPlayer>();
    player->SetSessionFactory(&MakeLateCaller, &seen);
    IPBPlayer::Session* session = nullptr;
    SConnectInfo info = recordFor(peer.port());
    info.streamKind = kind;
    ASSERT_TRUE(player->AddSession(&session, &info, &Delivered::Video, &d, nullptr, nullptr, &Delivered::Status, &d));
    // A few back-offs: the connection comes up again after each, and the
    // session asks again over it.
    TestSupport::ClockSteps(*clock, backOff / 10).run(35, std::chrono::milliseconds(2));
    auto failuresTold = [&] {
      const std::vector<int> statuses = d.statusesCopy();
      return static_cast<int>(std::count(statuses.begin(), statuses.end(), Streaming::kPlaybackConnectionFailed));
    };
    // The peer lists a request before it answers it.
    const int connects = static_cast<int>(peer.requests("playbackConnect").size());
    EXPECT_TRUE(peer.waitUntil(std::chrono::seconds(5), [&] { return failuresTold() >= connects; }));
    const int failures = failuresTold();
    player.reset();
    clock.reset();
    Streaming::playbackSettings() = Streaming::PlaybackSettings();
    EXPECT_GE(connects, 2);
    EXPECT_EQ(failures, connects);
  }
}

}  // namespace

// A recording whose picture size changes at a key frame: two recordings
// made apart, one after the other in one stream (each group brings its own
// parameter sets), with ffmpeg's decode of each as the reference. The last
// case keeps the size, so what holds across a change is seen to hold
// without one too.
struct SizeChangeCase {
  const char* name;
  int widthBefore, heightBefore;
  int widthAfter, heightAfter;
};

std::ostream& operator<<(std::ostream& out, const SizeChangeCase& c) { return out << c.name; }

class PBSizeChangeTest : public PBSessionTest, public ::testing::WithParamInterface<SizeChangeCase> {
 protected:
  static constexpr int kSegmentFrames = 50;
  static constexpr int kSegmentGop = 25;

  void SetUp() override {
    PBSessionTest::SetUp();
    const SizeChangeCase& c = GetParam();
    const std::string before = LiveTestMedia::h264Path(c.widthBefore, c.heightBefore, kSegmentFrames, kSegmentGop);
    const std::string after = LiveTestMedia::h264Path(c.widthAfter, c.heightAfter, kSegmentFrames, kSegmentGop);
    const std::string stream =
        LiveTestMedia::toString(TestMedia::readFile(before)) + LiveTestMedia::toString(TestMedia::readFile(after));
    const auto track = Peers::StreamingPeer::H264Track(stream, 25.0);
    ASSERT_EQ(track.size(), static_cast<size_t>(2 * kSegmentFrames));
    peer_.setRecording(Peers::PlaybackPeer::FromTrack(track, kTimeBase));
    refBefore_ = LiveTestMedia::referenceI420(before);
    refAfter_ = LiveTestMedia::referenceI420(after);
  }

  // "index WxH" for a shown frame, with "!" when its picture is not ffmpeg's
  // decode of that frame at that size.
  std::string describe(const Delivered::Frame& f) const {
    const SizeChangeCase& c = GetParam();
    const int i = frameIndex(f.time);
    const bool after = i >= kSegmentFrames;
    const int w = after ? c.widthAfter : c.widthBefore;
    const int h = after ? c.heightAfter : c.heightBefore;
    const size_t bytes = static_cast<size_t>(w) * h * 3 / 2;
    const std::string& ref = after ? refAfter_ : refBefore_;
    const size_t at = static_cast<size_t>(after ? i - kSegmentFrames : i) * bytes;
    const bool same = f.time == frameTime(i) && f.width == w && f.height == h && at + bytes <= ref.size() &&
                      f.bytes == ref.substr(at, bytes);
    return std::to_string(i) + " " + std::to_string(f.width) + "x" + std::to_string(f.height) + (same ? "" : "!");
  }
  std::string expected(int index) const {
    const SizeChangeCase& c = GetParam();
    const bool after = index >= kSegmentFrames;
    return std::to_string(index) + " " + std::to_string(after ? c.widthAfter : c.widthBefore) + "x" +
           std::to_string(after ? c.heightAfter : c.heightBefore);
  }

  std::string refBefore_;
  std::string refAfter_;
};

// Stepped back onto the key frame where the size changes, the next step back
// shows the last picture of the group before it, at the old size, and the
// clock goes there: not a picture of that group seconds earlier. Whether the
// key picture is decoded before the next window is sought depends on the
// threads' pace, so the pause and the steps are made several times.
TEST_P(PBSizeChangeTest, PreviousFrameFromTheSizeChangeShowsTheFrameBeforeIt) {
  constexpr int kRounds = 4;
  constexpr int kSteps = 3;
  AnswerSeen seen;
  seen.seeksToo = true;
  PlayerEnd end{player_};
  player_.reset(new PlaybackPlayer());
  player_->SetSessionFactory(&MakeLateCaller, &seen);
  const SConnectInfo info = recordFor(peer_.port());
  ASSERT_TRUE(player_->AddSession(&session_, &info, &Delivered::Video, &d_, nullptr, nullptr, &Delivered::Status, &d_));
  ASSERT_TRUE(d_.waitFor([&] { return d_.hasStatus(Streaming::kPlaybackConnected); }));
  std::vector<std::string> want;
  std::vector<int64_t> wantClocks;
  for (int step = 1; step <= kSteps; ++step) {
    want.push_back(expected(kSegmentFrames + 1 - step));
    wantClocks.push_back(frameTime(kSegmentFrames + 1 - step) - kTimeBase);
  }
  for (int round = 1; round <= kRounds; ++round) {
    ASSERT_NO_FATAL_FAILURE(pauseBefore(kSegmentFrames + 1)) << "round " << round;
    d_.clear();
    std::vector<int64_t> clocks;
    for (int step = 1; step <= kSteps; ++step) {
      player_->PreviousFrame(session_);
      ASSERT_TRUE(d_.waitFor([&] { return d_.frames().size() >= static_cast<size_t>(step); }))
          << "round " << round << ", step " << step << "; requests: " << requestList();
      clocks.push_back(player_->GetTime() - kTimeBase);
    }
    std::vector<std::string> shown;
    for (const auto& f : d_.framesCopy()) shown.push_back(describe(f));
    EXPECT_EQ(shown, want) << "round " << round << "; requests: " << requestList();
    EXPECT_EQ(clocks, wantClocks) << "round " << round;
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PBSizeChangeTest,
                         ::testing::Values(SizeChangeCase{"Growing", 160, 120, 640, 480},
                                           SizeChangeCase{"Shrinking", 640, 480, 160, 120},
                                           SizeChangeCase{"Unchanged", 160, 120, 160, 120}),
                         [](const ::testing::TestParamInfo<SizeChangeCase>& p) { return std::string(p.param.name); });

// The recording of numbered pictures in groups of 25 whose size changes from
// one group to the next (pictures 0-24 at 352x288, 25-49 at 704x576, ...,
// six groups): what a step or backward play shows is told by the number the
// picture itself shows, not only by the time it comes with.
class PBAlternatingSizesTest : public PBSessionTest {
 protected:
  static constexpr int kGroup = 25;

  void SetUp() override {
    PBSessionTest::SetUp();
    rec_ = NumberedRecording::CifAnd4Cif(kTimeBase);
    ASSERT_FALSE(rec_.frames.empty()) << "ffmpeg made no recording";
    peer_.setRecording(rec_.frames);
    pictures_ = static_cast<int>(rec_.sizes.size());
  }

  // The number a shown frame's picture tells (-1: none).
  static int numberOf(const Delivered::Frame& f) {
    return NumberedRecording::PictureNumber(f.bytes, f.width, f.height);
  }
  // "n WxH" for a shown frame by the number its picture tells, with "@t"
  // when its time is another picture's (or none) and "!" when n is not
  // shown at its own size.
  std::string describe(const Delivered::Frame& f) const {
    const int n = numberOf(f);
    std::string out = std::to_string(n) + " " + std::to_string(f.width) + "x" + std::to_string(f.height);
    if (rec_.numberAt(f.time) != n) out += "@" + std::to_string(rec_.numberAt(f.time));
    if (n < 0 || n >= pictures_ || rec_.sizes[n].width != f.width || rec_.sizes[n].height != f.height) out += "!";
    return out;
  }
  std::string expected(int n) const {
    return std::to_string(n) + " " + std::to_string(rec_.sizes[n].width) + "x" + std::to_string(rec_.sizes[n].height);
  }
  std::vector<std::string> describeAll(const std::vector<Delivered::Frame>& frames) const {
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(describe(f));
    return out;
  }
  static std::string list(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += " [" + i + "]";
    return out;
  }

  NumberedRecording::Recording rec_;
  int pictures_ = 0;
};

// Paused at the picture before a group's last, three steps forward cross
// into the next group (of another size) and reach its second picture; three
// steps back then show that group's key picture, the last picture of the
// group before, at its own size, and the one before that. The step from the
// key picture back needs the group before decoded from its own key picture,
// where the window just shown ended. Made several times over, at both kinds
// of size change, with frame steps (the clock goes to each picture shown)
// and with the clock's own steps of 50 ms, which the flat interface makes
// (the picture shown is the one whose place the clock is in).
struct StepKind {
  const char* name;
  bool frames;          // frame steps of the session, else steps of the clock
  bool closingAnswers;  // the server closes each answer with a response element too
};

class PBAlternatingSizesStepTest : public PBAlternatingSizesTest, public ::testing::WithParamInterface<StepKind> {};

TEST_P(PBAlternatingSizesStepTest, StepsBackAcrossAGroupAndASizeChangeShowThePictureBefore) {
  constexpr int kRounds = 3;
  const bool frames = GetParam().frames;
  const int64_t stepUnits = Streaming::playbackSettings().stepUnits;
  peer_.setClosingAnswers(GetParam().closingAnswers);
  open();
  for (const int paused : {kGroup - 2, 2 * kGroup - 2, 3 * kGroup - 2}) {
    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE(::testing::Message() << "paused at " << paused << ", round " << round);
      d_.clear();
      player_->PauseAt(rec_.time(paused));
      ASSERT_TRUE(d_.waitFor([&] { return !d_.frames().empty(); })) << requestList();
      std::vector<std::string> want{expected(paused)};
      std::vector<int64_t> clocks{player_->GetTime() - kTimeBase};
      std::vector<int64_t> wantClocks{rec_.time(paused) - kTimeBase};
      int64_t clock = rec_.time(paused);
      for (const int step : {+1, +1, +1, -1, -1, -1}) {
        const size_t before = d_.frameCount();
        if (step > 0)
          player_->NextFrame(frames ? session_ : nullptr);
        else
          player_->PreviousFrame(frames ? session_ : nullptr);
        const bool came = d_.waitFor([&] { return d_.frames().size() > before; }, std::chrono::seconds(10));
        // A step shows one picture; a second one coming late would show too.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // A frame step goes to the picture next to the one shown; a step of
        // the clock shows the picture whose place it lands in.
        clock = frames ? rec_.time(rec_.numberAt(clock) + step) : clock + step * stepUnits;
        want.push_back(expected(static_cast<int>((clock - kTimeBase) / kInterval)));
        wantClocks.push_back(clock - kTimeBase);
        clocks.push_back(player_->GetTime() - kTimeBase);
        if (!came) break;
      }
      const auto shown = describeAll(d_.framesCopy());
      EXPECT_EQ(shown, want) << list(shown) << "; requests: " << requestList();
      EXPECT_EQ(clocks, wantClocks);
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, PBAlternatingSizesStepTest,
                         ::testing::Values(StepKind{"FrameSteps", true, false}, StepKind{"ClockSteps", false, false},
                                           StepKind{"FrameStepsClosedAnswers", true, true},
                                           StepKind{"ClockStepsClosedAnswers", false, true}),
                         [](const ::testing::TestParamInfo<StepKind>& p) { return std::string(p.param.name); });

// Backward play across groups of alternating size, on the stepped clock:
// every picture the clock passes is shown, once, in decreasing order, each
// under its own time and at its own size; no group is passed over where the
// size changes.
struct BackwardSizesCase {
  const char* name;
  float speed;
  int from;                   // paused just before this picture
  int last;                   // played back until this one was shown
  int64_t answerDelayMicros;  // the server's time for each answer
  bool closingAnswers;        // the server closes each answer with a response element too
};

class PBBackwardSizesTest : public PBAlternatingSizesTest, public ::testing::WithParamInterface<BackwardSizesCase> {};

TEST_P(PBBackwardSizesTest, ShowsEveryGroupTheClockCrossesOnce) {
  const BackwardSizesCase c = GetParam();
  peer_.setAnswerDelay(std::chrono::microseconds(c.answerDelayMicros));
  peer_.setClosingAnswers(c.closingAnswers);
  clock_.reset(new SysUtils::ManualClock);
  open();
  // Just before the picture: it is shown, and the first one due backwards is the one before it.
  player_->PauseAt(rec_.time(c.from) - 1);
  ASSERT_TRUE(d_.waitFor([&] { return !d_.frames().empty() && numberOf(d_.frames().back()) == c.from; }))
      << list(describeAll(d_.framesCopy())) << requestList();
  d_.clear();
  startBackwards(c.speed);
  // Backwards a picture is due once the clock is at or before its time: each
  // step of one picture's interval makes the next one due, and the test
  // waits (in real time) for it before the next step. A picture that does
  // not come is waited for a while only a few times, so a run that lost
  // whole groups ends soon and shows what it lost.
  auto lastShown = [&] { return d_.frames().empty() ? c.from : rec_.numberAt(d_.frames().back().time); };
  int late = 0;
  for (int step = 0; step < 2 * pictures_; ++step) {
    const int64_t now = player_->GetTime();
    const int due = static_cast<int>((now - kTimeBase + kInterval - 1) / kInterval);
    const auto patience = late < 3 ? std::chrono::seconds(10) : std::chrono::seconds(0);
    if (due < c.from && !d_.waitFor([&] { return lastShown() <= due; }, patience)) ++late;
    if (d_.waitFor([&] { return lastShown() <= c.last; }, std::chrono::milliseconds(0))) break;
    clock_->advance(stepMicros(c.speed));
  }
  player_->Stop();
  const auto frames = d_.framesCopy();
  std::vector<std::string> shown = describeAll(frames);
  const auto end = std::find(shown.begin(), shown.end(), expected(c.last));
  if (end != shown.end()) shown.erase(end + 1, shown.end());
  std::vector<std::string> want;
  for (int n = c.from - 1; n >= c.last; --n) want.push_back(expected(n));
  EXPECT_EQ(shown, want) << list(shown) << "; requests: " << requestList();
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, PBBackwardSizesTest,
    ::testing::Values(BackwardSizesCase{"HalfSpeedFrom70", 0.5f, 70, 33, 0, false},
                      BackwardSizesCase{"RealTimeFrom139", 1.0f, 139, 64, 0, false},
                      BackwardSizesCase{"RealTimeFrom139SlowServer", 1.0f, 139, 64, 5000, false},
                      BackwardSizesCase{"FourTimesFrom149", 4.0f, 149, 0, 0, false},
                      BackwardSizesCase{"HalfSpeedFrom70ClosedAnswers", 0.5f, 70, 33, 0, true},
                      BackwardSizesCase{"RealTimeFrom139ClosedAnswers", 1.0f, 139, 64, 0, true},
                      BackwardSizesCase{"RealTimeFrom139SlowServerClosedAnswers", 1.0f, 139, 64, 5000, true},
                      BackwardSizesCase{"FourTimesFrom149ClosedAnswers", 4.0f, 149, 0, 0, true}),
    [](const ::testing::TestParamInfo<BackwardSizesCase>& p) { return std::string(p.param.name); });

// Backward play across the groups of alternating size on the real clock,
// against a server a round trip away (it answers each seek and next that
// long after it came): every picture from the pause down is shown once, in
// decreasing order, though each window is fetched one picture per round
// trip. The checks are on which pictures show and in what order, not when;
// the round trip starts once the pause has shown its picture, so that the
// first window is the one played back from. At 1x a round trip of 50 ms is
// past what one picture per answer can bring (each group's newest pictures
// come too late), so it is not among the cases.
struct RoundTripCase {
  const char* name;
  float speed;
  int from;  // paused just before this picture
  int last;  // played back until this one was shown
  int roundTripMillis;
  bool closingAnswers;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class PBBackwardRoundTripTest : public PBAlternatingSizesTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(PBBackwardRoundTripTest, ShowsEveryPictureOnceInOrder) {
  const RoundTripCase c = GetParam();
  peer_.setClosingAnswers(c.closingAnswers);
  open();
  player_->PauseAt(rec_.time(c.from) - 1);
  ASSERT_TRUE(d_.waitFor([&] { return !d_.frames().empty() && numberOf(d_.frames().back()) == c.from; }))
      << list(describeAll(d_.framesCopy())) << requestList();
  peer_.setAnswerDelay(std::chrono::milliseconds(c.roundTripMillis));
  d_.clear();
  player_->SetSpeed(c.speed);
  player_->ReversePlay();
  const int64_t span = rec_.time(c.from) - rec_.time(c.last);
  const auto limit = std::chrono::milliseconds(static_cast<int64_t>(span / 10000 / c.speed) + 20000);
  d_.waitFor([&] { return !d_.frames().empty() && rec_.numberAt(d_.frames().back().time) <= c.last; }, limit);
  player_->Stop();
  std::vector<std::string> shown = describeAll(d_.framesCopy());
  const auto end = std::find(shown.begin(), shown.end(), expected(c.last));
  if (end != shown.end()) shown.erase(end + 1, shown.end());
  std::vector<std::string> want;
  for (int n = c.from - 1; n >= c.last; --n) want.push_back(expected(n));
  EXPECT_EQ(shown, want) << list(shown) << "; requests: " << requestList();
}

INSTANTIATE_TEST_SUITE_P(
    RoundTrips, PBBackwardRoundTripTest,
    ::testing::Values(RoundTripCase{"HalfSpeedFrom70Over15ms", 0.5f, 70, 33, 15, false},
                      RoundTripCase{"RealTimeFrom140Over15ms", 1.0f, 140, 65, 15, false},
                      RoundTripCase{"HalfSpeedFrom70Over50ms", 0.5f, 70, 33, 50, false},
                      RoundTripCase{"HalfSpeedFrom70Over15msClosedAnswers", 0.5f, 70, 33, 15, true},
                      RoundTripCase{"RealTimeFrom140Over15msClosedAnswers", 1.0f, 140, 65, 15, true},
                      RoundTripCase{"HalfSpeedFrom70Over50msClosedAnswers", 0.5f, 70, 33, 50, true}),
    [](const ::testing::TestParamInfo<RoundTripCase>& p) { return std::string(p.param.name); });
