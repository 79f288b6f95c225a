// The live session's queueing, clock and delivery rules, fed with real
// ffmpeg-made parts directly (a session of a generation other than 0 or 1
// talks to no server) and driven by explicit clock ticks; and one session
// that takes a reordered stream from the streaming peer end to end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LiveTestMedia.h"
#include "engine/media/BaseFilter.h"
#include "engine/streaming/live/LVSession.h"
#include "engine/streaming/live/LiveSettings.h"

using namespace Streaming;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kT0 = 132000000000000000LL;
constexpr int64_t kMs = 10000;  // 100-ns units per millisecond

struct Delivered {
  int64_t time;
  uint32_t length;
  int width;
  int height;
  uint64_t immervision;
};

struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Delivered> video;
  std::vector<Delivered> audio;
  std::vector<int> audioFormat;  // bits, rate, channels of the last block
  std::vector<int> status;

  bool gate = false;  // while set, the video callback waits (a slow receiver)

  void release() {
    std::lock_guard<std::mutex> l(m);
    gate = false;
    cv.notify_all();
  }

  static void Video(time64_t t, SysUtils::RefcntPointer* d, uint32_t len, int32_t w, int32_t h, uint64_t iv, bool,
                    rodex::PictureColour, void* u) {
    auto* r = static_cast<Recorder*>(u);
    std::unique_lock<std::mutex> l(r->m);
    EXPECT_TRUE(d != nullptr);
    r->video.push_back({t, len, w, h, iv});
    r->cv.notify_all();
    r->cv.wait_for(l, 20s, [&] { return !r->gate; });
  }
  static void Audio(time64_t t, SysUtils::RefcntPointer*, uint32_t len, int32_t bits, int32_t rate, int32_t ch,
                    void* u) {
    auto* r = static_cast<Recorder*>(u);
    std::lock_guard<std::mutex> l(r->m);
    r->audio.push_back({t, len, 0, 0, 0});
    r->audioFormat = {bits, rate, ch};
    r->cv.notify_all();
  }
  static void Status(int32_t code, void* u) {
    auto* r = static_cast<Recorder*>(u);
    std::lock_guard<std::mutex> l(r->m);
    r->status.push_back(code);
    r->cv.notify_all();
  }

  size_t videoCount() {
    std::lock_guard<std::mutex> l(m);
    return video.size();
  }
  bool waitVideo(size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, [&] { return video.size() >= n; });
  }
  bool waitAudio(size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, [&] { return audio.size() >= n; });
  }
  int countStatus(int code) {
    std::lock_guard<std::mutex> l(m);
    int n = 0;
    for (int s : status) n += s == code;
    return n;
  }
  bool waitStatusCount(int code, int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, [&] {
      int k = 0;
      for (int s : status) k += s == code;
      return k >= n;
    });
  }
};

class LiveSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveSettings() = LiveSettings();
    liveSettings().configFile = ::testing::TempDir() + "/no-liveview-" + std::to_string(::getpid()) + ".ini";
    stream_ = LiveTestMedia::h264(352, 288, 60, 25);
    ASSERT_FALSE(stream_.empty());
    parts_ = Peers::StreamingPeer::H264Track(stream_, 25.0);
    ASSERT_EQ(parts_.size(), 60u);
    ASSERT_TRUE(parts_[0].keyFrame);
    ASSERT_TRUE(parts_[25].keyFrame);
    ASSERT_FALSE(parts_[1].keyFrame);
  }
  void TearDown() override {
    session_.reset();
    std::remove(liveSettings().configFile.c_str());
    liveSettings() = LiveSettings();
  }

  // A session that talks to no server (generation 7).
  void open() {
    SConnectInfo info;
    CopyConnectText(info.host, "127.0.0.1");
    info.protocolGeneration = 7;
    auto* cb = new LiveCallbacks;
    cb->video = &Recorder::Video;
    cb->audio = &Recorder::Audio;
    cb->status = &Recorder::Status;
    cb->videoUser = cb->audioUser = cb->statusUser = &rec_;
    session_.reset(new LVSession(cb, &info, nullptr));
    session_->Start();
  }

  // Waits until `done` holds, up to a generous bound.
  template <typename F>
  static bool eventually(F done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // Until the dispatcher has looked at everything queued so far at least once.
  bool dispatcherCaughtUp() {
    const uint64_t from = session_->DispatchPasses();
    return eventually([&] { return session_->DispatchPasses() >= from + 2; });
  }
  // Until the first frame is in the slow receiver's hands and the next one
  // fills the delivery queue, so the dispatcher stays in the decoding of the
  // part after it.
  bool deliveryBlocked() {
    return rec_.waitVideo(1) && eventually([&] { return session_->VideoQueueCount() == 1; });
  }

  void feed(int index, int64_t time) {
    session_->ReceiveSourceFrame(LiveTestMedia::part("video/x-h264", parts_[index].body, time, parts_[index].keyFrame));
  }

  std::string stream_;
  std::vector<Peers::StreamPart> parts_;
  Recorder rec_;
  std::unique_ptr<LVSession> session_;
};

}  // namespace

TEST_F(LiveSessionTest, FirstPartStartsTheClockAndLaterPartsWaitForIt) {
  open();
  feed(0, kT0);
  EXPECT_EQ(session_->Clock(), kT0);
  ASSERT_TRUE(rec_.waitVideo(1));
  feed(1, kT0 + 400 * kMs);
  ASSERT_TRUE(eventually([&] { return session_->VideoQueueCount() == 1; }));  // decoded, waiting for the clock
  EXPECT_EQ(rec_.videoCount(), 1u);
  session_->Tick(400 * kMs);
  ASSERT_TRUE(rec_.waitVideo(2));
  std::lock_guard<std::mutex> l(rec_.m);
  EXPECT_EQ(rec_.video[0].time, kT0);
  EXPECT_EQ(rec_.video[1].time, kT0 + 400 * kMs);
  EXPECT_EQ(rec_.video[0].width, 352);
  EXPECT_EQ(rec_.video[0].height, 288);
  EXPECT_EQ(rec_.video[0].length, 352u * 288u * 3u / 2u);
  // Status 8 once for the chain, 6 for every part taken.
  EXPECT_EQ(rec_.status.front(), kLivePartTaken);
  int built = 0;
  for (int s : rec_.status) built += s == kLiveCodecBuilt;
  EXPECT_EQ(built, 1);
}

TEST_F(LiveSessionTest, PartWithoutTimeTakesTheClock) {
  open();
  feed(0, kT0);
  feed(1, 0);
  ASSERT_TRUE(rec_.waitVideo(2));
  std::lock_guard<std::mutex> l(rec_.m);
  EXPECT_EQ(rec_.video[1].time, kT0);
}

TEST_F(LiveSessionTest, QueueSpanBeyondDelayPlusOneSecondDropsToTheNextKeyFrame) {
  rec_.gate = true;  // a slow receiver: the first delivery blocks, decoding stops behind it
  open();
  for (int k = 0; k < 3; ++k) feed(k, kT0 + k * 40 * kMs);
  ASSERT_TRUE(rec_.waitStatusCount(kLivePartTaken, 3));
  ASSERT_TRUE(deliveryBlocked());  // frame 2's output waits for room in the delivery queue
  int k = 3;
  for (; k <= 28; ++k) {
    session_->Tick(40 * kMs);
    feed(k, kT0 + k * 40 * kMs);
  }
  EXPECT_EQ(session_->SourceQueueCount(), 26);
  EXPECT_FALSE(session_->IsDropping());
  session_->Tick(40 * kMs);
  feed(29, kT0 + 29 * 40 * kMs);  // 1.04 s after the oldest queued part (3)
  EXPECT_TRUE(session_->IsDropping());
  EXPECT_EQ(session_->SourceQueueCount(), 26);
  for (k = 30; k < 50; ++k) {
    session_->Tick(40 * kMs);
    feed(k, kT0 + k * 40 * kMs);
  }
  EXPECT_EQ(session_->SourceQueueCount(), 26);  // no key frame yet: all dropped
  session_->Tick(40 * kMs);
  feed(50, kT0 + 50 * 40 * kMs);  // key frame: queue emptied, clock restarts at its time
  EXPECT_FALSE(session_->IsDropping());
  EXPECT_EQ(session_->SourceQueueCount(), 1);
  EXPECT_EQ(session_->Clock(), kT0 + 50 * 40 * kMs);
  rec_.release();
  ASSERT_TRUE(rec_.waitVideo(4));
  // Part 50 was the last one fed: once its frame is out nothing else can come.
  std::lock_guard<std::mutex> l(rec_.m);
  ASSERT_EQ(rec_.video.size(), 4u);
  EXPECT_EQ(rec_.video[2].time, kT0 + 2 * 40 * kMs);
  EXPECT_EQ(rec_.video[3].time, kT0 + 50 * 40 * kMs);
}

// A server whose times jump ahead on every part keeps a resync pending, which
// suspends the span rule; the part count still bounds the queue.
TEST_F(LiveSessionTest, TimesJumpingAheadOnEveryPartCannotGrowTheQueueBeyondItsLimit) {
  liveSettings().sourceQueueLimit = 20;
  rec_.gate = true;
  open();
  for (int k = 0; k < 3; ++k) feed(k, kT0 + k * 40 * kMs);
  ASSERT_TRUE(rec_.waitStatusCount(kLivePartTaken, 3));
  ASSERT_TRUE(deliveryBlocked());
  const int64_t jump = 2000 * kMs;  // beyond the 1 s jump limit every time
  for (int k = 3; k < 50; ++k) feed(k, kT0 + k * jump);
  EXPECT_TRUE(session_->IsDropping());
  EXPECT_EQ(session_->SourceQueueCount(), 20);
  feed(50, kT0 + 50 * jump);  // key frame: queue emptied, resync on it
  EXPECT_FALSE(session_->IsDropping());
  EXPECT_EQ(session_->SourceQueueCount(), 1);
  rec_.release();
  // The resync on the key frame empties the delivery queues: what was decoded
  // before it may be dropped, the key frame itself comes through.
  std::unique_lock<std::mutex> l(rec_.m);
  EXPECT_TRUE(
      rec_.cv.wait_for(l, 10s, [&] { return !rec_.video.empty() && rec_.video.back().time == kT0 + 50 * jump; }));
  EXPECT_EQ(rec_.video.front().time, kT0);
}

TEST_F(LiveSessionTest, DelayHoldsVideoUntilTheClockIsPastIt) {
  std::ofstream(liveSettings().configFile) << "delay_deliver= 500\n";
  open();
  EXPECT_EQ(session_->DeliveryDelay(), 500 * kMs);
  feed(0, kT0);
  ASSERT_TRUE(dispatcherCaughtUp());
  EXPECT_EQ(rec_.countStatus(kLivePartTaken), 0);  // still in the source queue
  EXPECT_EQ(session_->SourceQueueCount(), 1);
  session_->Tick(499 * kMs);
  ASSERT_TRUE(dispatcherCaughtUp());
  EXPECT_EQ(rec_.countStatus(kLivePartTaken), 0);
  session_->Tick(1 * kMs);
  ASSERT_TRUE(rec_.waitVideo(1));
}

TEST_F(LiveSessionTest, TimeJumpOfMoreThanOneSecondResynchronisesTheClock) {
  open();
  feed(0, kT0);
  ASSERT_TRUE(rec_.waitVideo(1));
  feed(1, kT0 + 1500 * kMs);  // 1.5 s ahead: a jump; delivered at once after the resync
  ASSERT_TRUE(rec_.waitVideo(2));
  EXPECT_EQ(session_->Clock(), kT0 + 1500 * kMs);
}

// A second jump that arrives while the dispatcher is resynchronising on the
// first (its delivery threads held by a slow receiver) gets its own resync:
// its part is delivered without the clock being advanced to it.
TEST_F(LiveSessionTest, JumpDuringAResyncIsNotLost) {
  rec_.gate = true;
  open();
  feed(0, kT0);
  ASSERT_TRUE(rec_.waitVideo(1));  // the video thread now waits in the callback
  feed(1, kT0 + 1500 * kMs);       // a jump: the dispatcher stops the delivery threads for it
  ASSERT_TRUE(eventually([&] { return session_->SourceQueueCount() == 0; }));
  feed(2, kT0 + 5000 * kMs);  // ahead of both the old clock and the first jump
  rec_.release();
  std::unique_lock<std::mutex> l(rec_.m);
  EXPECT_TRUE(
      rec_.cv.wait_for(l, 20s, [&] { return !rec_.video.empty() && rec_.video.back().time == kT0 + 5000 * kMs; }));
  EXPECT_EQ(session_->Clock(), kT0 + 5000 * kMs);
}

TEST_F(LiveSessionTest, PartExactlyOneSecondAheadIsNoJump) {
  open();
  feed(0, kT0);
  ASSERT_TRUE(rec_.waitVideo(1));
  feed(1, kT0 + 1000 * kMs);
  // No resync: the frame is decoded and waits for the clock.
  ASSERT_TRUE(eventually([&] { return session_->VideoQueueCount() == 1; }));
  EXPECT_EQ(rec_.videoCount(), 1u);
  EXPECT_EQ(session_->Clock(), kT0);
  session_->Tick(1000 * kMs);
  ASSERT_TRUE(rec_.waitVideo(2));
}

TEST_F(LiveSessionTest, FramesThreeSecondsLateAreDropped) {
  open();
  feed(0, kT0);
  ASSERT_TRUE(rec_.waitVideo(1));
  session_->Tick(5000 * kMs);
  feed(1, kT0 + 40 * kMs);  // 4.96 s behind the clock: dropped after decoding
  // Let the dispatcher take it first, or the queue-span rule would drop the next.
  ASSERT_TRUE(rec_.waitStatusCount(kLivePartTaken, 2));
  feed(2, kT0 + 4000 * kMs);  // 1 s behind: delivered
  ASSERT_TRUE(rec_.waitVideo(2));
  // Frames go out in order: with part 2's frame out, part 1's was dropped.
  std::lock_guard<std::mutex> l(rec_.m);
  ASSERT_EQ(rec_.video.size(), 2u);
  EXPECT_EQ(rec_.video[1].time, kT0 + 4000 * kMs);
  int taken = 0;
  for (int s : rec_.status) taken += s == kLivePartTaken;
  EXPECT_EQ(taken, 3);
}

TEST_F(LiveSessionTest, DecodeOffStillReportsPartsButDeliversNothing) {
  std::ofstream(liveSettings().configFile) << "decode= false\n";
  liveSettings().emptyWaitMicros = 20000;  // an idle dispatcher's passes come quickly
  open();
  EXPECT_FALSE(session_->IsDecoding());
  feed(0, kT0);
  feed(1, kT0);
  ASSERT_TRUE(rec_.waitStatusCount(kLivePartTaken, 2));
  ASSERT_TRUE(dispatcherCaughtUp());  // past both parts' decoding step
  EXPECT_EQ(session_->VideoQueueCount(), 0);
  EXPECT_EQ(rec_.videoCount(), 0u);
  EXPECT_EQ(rec_.countStatus(kLiveCodecBuilt), 0);
}

TEST_F(LiveSessionTest, MetadataIsDeliveredAsSoonAsItIsPassedOn) {
  open();
  const std::string text = "<metadata>42</metadata>";
  session_->ReceiveSourceFrame(LiveTestMedia::part("application/octet-stream", text, kT0, false));
  session_->ReceiveSourceFrame(LiveTestMedia::part("application/octet-stream", text + text, kT0 + 900 * kMs, false));
  ASSERT_TRUE(rec_.waitVideo(2));  // the second is ahead of the clock, yet delivered
  std::lock_guard<std::mutex> l(rec_.m);
  EXPECT_EQ(rec_.video[0].length, text.size());
  EXPECT_EQ(rec_.video[1].length, 2 * text.size());
}

TEST_F(LiveSessionTest, CodecChangeRebuildsTheChainAndReportsAgain) {
  const std::vector<std::string> m4v = LiveTestMedia::splitMpeg4(LiveTestMedia::mpeg4(176, 144, 5));
  ASSERT_GE(m4v.size(), 2u);
  open();
  feed(0, kT0);
  ASSERT_TRUE(rec_.waitVideo(1));
  char name[8] = {};
  session_->GetCodecName(name);
  EXPECT_STREQ(name, "H264");
  session_->ReceiveSourceFrame(LiveTestMedia::part("video/x-mpeg4", m4v[0], kT0, true));
  ASSERT_TRUE(rec_.waitVideo(2));
  session_->GetCodecName(name);
  EXPECT_STREQ(name, "MPEG4");
  EXPECT_EQ(rec_.countStatus(kLiveCodecBuilt), 2);
  std::lock_guard<std::mutex> l(rec_.m);
  EXPECT_EQ(rec_.video[1].width, 176);
  EXPECT_EQ(rec_.video[1].height, 144);
}

TEST_F(LiveSessionTest, AudioIsDecodedOnlyForTheAudioSession) {
  const std::string ulaw = LiveTestMedia::mulaw(1.0);
  ASSERT_GE(ulaw.size(), 1600u);
  rodex::BaseFilter* probe = rodex::CreateFilter(rodex::FILTER_AUDIO_DECODER, nullptr, nullptr, nullptr);
  ASSERT_NE(probe, nullptr) << "the media layer made no audio decoder filter";
  delete probe;
  open();
  session_->ReceiveSourceFrame(LiveTestMedia::part("audio/x-g711-mulaw", ulaw.substr(0, 160), kT0, true));
  feed(0, kT0);
  // Decoding is in order and a decoded block is queued within its part's
  // decoding: with the video part's frame out, the audio block would be queued.
  ASSERT_TRUE(rec_.waitVideo(1));
  EXPECT_EQ(session_->AudioQueueCount(), 0);
  {
    std::lock_guard<std::mutex> l(rec_.m);
    EXPECT_TRUE(rec_.audio.empty());
  }
  session_->SetAudioEnabled(true);
  for (int k = 1; k <= 4; ++k)
    session_->ReceiveSourceFrame(
        LiveTestMedia::part("audio/x-g711-mulaw", ulaw.substr(k * 160, 160), kT0 + k * 20 * kMs, true));
  ASSERT_TRUE(rec_.waitAudio(4));
  std::lock_guard<std::mutex> l(rec_.m);
  EXPECT_EQ(rec_.audio[0].length, 320u);  // 160 samples of 16 bits
  EXPECT_EQ(rec_.audioFormat, (std::vector<int>{16, 8000, 1}));
}

// Audio up to 4 s (plus the delay) ahead of the clock goes out at once, audio
// further ahead waits in its queue until the clock comes near, and audio 3 s
// or more behind the clock is dropped. Only the test's ticks move the clock.
TEST_F(LiveSessionTest, AudioIsHeldBackWhenFarAheadAndDroppedWhenLate) {
  const std::string ulaw = LiveTestMedia::mulaw(1.0);
  ASSERT_GE(ulaw.size(), 800u);
  rodex::BaseFilter* probe = rodex::CreateFilter(rodex::FILTER_AUDIO_DECODER, nullptr, nullptr, nullptr);
  ASSERT_NE(probe, nullptr) << "the media layer made no audio decoder filter";
  delete probe;
  liveSettings().timeJumpLimit = 600 * 1000 * kMs;  // the far parts below are no time jumps
  liveSettings().queueSpanLimit = 600 * 1000 * kMs;
  open();
  session_->SetAudioEnabled(true);
  auto audio = [&](int k, int64_t time) {
    session_->ReceiveSourceFrame(LiveTestMedia::part("audio/x-g711-mulaw", ulaw.substr(k * 160, 160), time, true));
  };
  auto audioTimes = [&] {
    std::lock_guard<std::mutex> l(rec_.m);
    std::vector<int64_t> times;
    for (const Delivered& d : rec_.audio) times.push_back(d.time);
    return times;
  };
  feed(0, kT0);  // starts the clock
  ASSERT_TRUE(rec_.waitVideo(1));
  audio(0, kT0 + 4000 * kMs);  // at the limit: out at once
  ASSERT_TRUE(rec_.waitAudio(1));
  audio(1, kT0 + 5000 * kMs);  // 1 ms past the limit once the clock has moved 999 ms
  session_->Tick(999 * kMs);
  ASSERT_TRUE(eventually([&] { return session_->AudioQueueCount() == 1; }));  // held back in its queue
  EXPECT_EQ(audioTimes().size(), 1u);
  session_->Tick(1 * kMs);
  ASSERT_TRUE(rec_.waitAudio(2));

  session_->Tick(10000 * kMs);  // clock kT0 + 11 s
  audio(2, kT0 + 8000 * kMs);   // exactly 3 s behind: dropped
  audio(3, kT0 + 8001 * kMs);   // just under 3 s behind: delivered
  ASSERT_TRUE(rec_.waitAudio(3));
  EXPECT_EQ(audioTimes(), (std::vector<int64_t>{kT0 + 4000 * kMs, kT0 + 5000 * kMs, kT0 + 8001 * kMs}));
}

// A 720p H.264 stream with B-pyramids from a server that starts its stream
// over for every live request it gets, with the session's live request made
// while the connection comes up (the socket is up, its connected state not yet
// handled). Each picture comes out once, with the time of the part that
// carried it: one of the times the server sent, 40 ms apart.
TEST(LiveSessionStream, EachPictureOfAReorderedStreamComesOnceWithItsPartsTime) {
  liveSettings() = LiveSettings();
  liveSettings().configFile = ::testing::TempDir() + "/no-liveview-" + std::to_string(::getpid()) + ".ini";
  constexpr int kFrames = 25;
  constexpr int64_t kInterval = 40 * kMs;
  const auto track = Peers::StreamingPeer::H264Track(
      LiveTestMedia::toString(TestMedia::readFile(LiveTestMedia::h264BPyramidPath(1280, 720, kFrames))), 25.0);
  ASSERT_EQ(track.size(), static_cast<size_t>(kFrames));
  Peers::StreamingPeer peer;
  peer.setTrack(track, 1000000, false);
  peer.restartOnRequest(true);

  struct Pictures {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int64_t, std::string>> shown;  // time, picture
    bool connecting = false;
    bool go = false;
  } pictures;
  auto* callbacks = new LiveCallbacks;
  callbacks->video = [](time64_t t, SysUtils::RefcntPointer* d, uint32_t length, int32_t, int32_t, uint64_t, bool,
                        rodex::PictureColour, void* u) {
    auto* p = static_cast<Pictures*>(u);
    std::string bytes(static_cast<const char*>(d->buffer()), length);
    std::lock_guard<std::mutex> l(p->m);
    p->shown.emplace_back(t, std::move(bytes));
    p->cv.notify_all();
  };
  // Holds the reactor in the connecting report, after its connect call.
  callbacks->status = [](int32_t code, void* u) {
    if (code != kLiveConnecting) return;
    auto* p = static_cast<Pictures*>(u);
    std::unique_lock<std::mutex> l(p->m);
    p->connecting = true;
    p->cv.notify_all();
    p->cv.wait_for(l, 15s, [&] { return p->go; });
  };
  callbacks->videoUser = callbacks->statusUser = &pictures;
  SConnectInfo info;
  CopyConnectText(info.host, "127.0.0.1");
  info.port = peer.port();
  info.protocolGeneration = kGenerationSecond;
  info.streamKind = kStreamKindCamera;
  LVSession session(callbacks, &info, nullptr);
  session.UseRealTimeClock();

  // What Start does, with the socket up between its two steps.
  session.Protocol()->Connect(info.host, static_cast<uint16_t>(info.port));
  {
    std::unique_lock<std::mutex> l(pictures.m);
    ASSERT_TRUE(pictures.cv.wait_for(l, 10s, [&] { return pictures.connecting; }));
  }
  ASSERT_TRUE(peer.waitForConnections(1, 10s));
  session.Protocol()->RequestLive(info.sessionId, info.streamKind, info.targetServerId, info.originalServerId,
                                  info.deviceId, info.profile);
  // A request written here would have its stream under way before the
  // connected state is handled: give it the time to show its first part.
  peer.waitForParts(0, 1, 200ms);
  {
    std::lock_guard<std::mutex> l(pictures.m);
    pictures.go = true;
    pictures.cv.notify_all();
  }

  // The decoder keeps two pictures back for reordering; the stream has no end
  // that would let them out.
  ASSERT_TRUE(peer.waitForParts(0, kFrames, 20s));
  {
    std::unique_lock<std::mutex> l(pictures.m);
    ASSERT_TRUE(pictures.cv.wait_for(l, 20s, [&] { return pictures.shown.size() >= kFrames - 2; }))
        << pictures.shown.size();
  }
  int liveRequests = 0;
  for (const auto& r : peer.requests()) liveRequests += r.body.find("<rp:live") != std::string::npos;
  EXPECT_EQ(liveRequests, 1);

  std::lock_guard<std::mutex> l(pictures.m);
  const int64_t first = pictures.shown.front().first;
  std::set<int64_t> times;
  std::set<std::string> seen;
  std::string offGrid, repeated;
  for (size_t i = 0; i < pictures.shown.size(); ++i) {
    const int64_t offset = pictures.shown[i].first - first;
    const std::string where = " " + std::to_string(i) + "@" + std::to_string(offset / 10) + "us";
    if (offset % kInterval != 0 || offset < 0 || offset >= kFrames * kInterval || !times.insert(offset).second)
      offGrid += where;
    if (!seen.insert(pictures.shown[i].second).second) repeated += where;
  }
  EXPECT_EQ(offGrid, "") << "pictures at times no part had, or at a time taken before";
  EXPECT_EQ(repeated, "") << "pictures that came before";
}
