// The playback player's clock and commands, watched through sessions that
// record what the player publishes to them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "PlaybackTestSupport.h"
#include "engine/streaming/playback/PlaybackPlayer.h"

using Streaming::PlaybackPlayer;
using Streaming::PlayerStatus;

namespace {

class WatchSession : public Streaming::BaseSession {
 public:
  void UpdatePlayerStatus(const PlayerStatus& s) override {
    std::unique_lock<std::mutex> l(m);
    seen.push_back(s);
    // A closed gate holds the clock thread here, inside a publication.
    held = true;
    cv.notify_all();
    cv.wait(l, [&] { return !gateClosed; });
    held = false;
  }
  // Holds the clock thread in its next publication until OpenGate.
  void CloseGateAndWaitForTheClock(PlaybackPlayer& player) {
    {
      std::lock_guard<std::mutex> l(m);
      gateClosed = true;
    }
    player.RequestPublication();
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return held; });
  }
  void OpenGate() {
    std::lock_guard<std::mutex> l(m);
    gateClosed = false;
    cv.notify_all();
  }
  void Start() override { ++starts; }
  bool Connect() override {
    ++connects;
    return true;
  }
  bool Disconnect() override {
    ++disconnects;
    return true;
  }
  float GetFrameRate() override { return 12.5f; }
  float GetBitRate() override { return 1000.0f; }
  void SetAudioEnabled(bool on) override { audio = on; }
  void AddStepCount(int n) override { steps += n; }
  bool GetCodecName(char* out) override {
    std::strcpy(out, "H264");
    return true;
  }
  std::vector<PlayerStatus> statuses() {
    std::lock_guard<std::mutex> l(m);
    return seen;
  }

  std::mutex m;
  std::condition_variable cv;
  bool gateClosed = false;
  bool held = false;
  std::vector<PlayerStatus> seen;
  std::atomic<int> starts{0}, connects{0}, disconnects{0}, steps{0};
  std::atomic<bool> audio{false};
};

Streaming::BaseSession* MakeWatch(PlaybackPlayer*, const SConnectInfo* info, const Streaming::PlaybackCallbacks&,
                                  void*) {
  if (info->streamKind != Streaming::kStreamKindCamera) return nullptr;
  return new WatchSession;
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_.SetSessionFactory(&MakeWatch, nullptr);
    info_ = PlaybackTest::recordFor(1);
    ASSERT_TRUE(player_.AddSession(&session_, &info_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    watch_ = static_cast<WatchSession*>(session_);
  }
  // Waits until every command queued before has been executed and published.
  void settle() {
    const uint64_t ticket = player_.RequestPublication();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (player_.PublishedThrough() < ticket && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_GE(player_.PublishedThrough(), ticket) << "the clock thread did not publish";
  }

  PlaybackPlayer player_;
  SConnectInfo info_;
  IPBPlayer::Session* session_ = nullptr;
  WatchSession* watch_ = nullptr;
};

TEST_F(PlayerTest, NewPlayerIsStoppedAtZeroAndSessionsStartAndConnect) {
  EXPECT_EQ(player_.GetState(), Streaming::PLAYER_STOPPED);
  EXPECT_EQ(player_.GetTime(), 0);
  EXPECT_EQ(player_.GetSpeed(), 1.0f);
  EXPECT_EQ(watch_->starts.load(), 1);
  EXPECT_EQ(watch_->connects.load(), 1);
  settle();
  const auto seen = watch_->statuses();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().state, Streaming::PLAYER_STOPPED);
  EXPECT_EQ(seen.back().seekTarget, 0);
}

TEST_F(PlayerTest, StepsMoveByExactlyHalfATenthAndAccumulate) {
  player_.PauseAt(1000000000);
  player_.StepForward();
  player_.StepForward();
  settle();
  EXPECT_EQ(player_.GetTime(), 1000000000 + 2 * 500000);
  EXPECT_EQ(player_.GetState(), Streaming::PLAYER_STEPFORWARDING);
  player_.StepBackward();
  settle();
  EXPECT_EQ(player_.GetTime(), 1000000000 + 500000);
  EXPECT_EQ(player_.GetState(), Streaming::PLAYER_STEPBACKWARDING);
  // Frame steps of a session that is not registered are plain steps.
  WatchSession stranger;
  player_.NextFrame(&stranger);
  settle();
  EXPECT_EQ(player_.GetTime(), 1000000000 + 2 * 500000);
  player_.PreviousFrame(&stranger);
  settle();
  EXPECT_EQ(player_.GetTime(), 1000000000 + 500000);
  EXPECT_EQ(stranger.steps.load(), 0);
  // A registered session counts its steps.
  player_.NextFrame(session_);
  settle();
  EXPECT_EQ(player_.GetState(), Streaming::PLAYER_NEXTFRAME);
  EXPECT_EQ(watch_->steps.load(), 1);
  player_.PreviousFrame(session_);
  settle();
  EXPECT_EQ(player_.GetState(), Streaming::PLAYER_PREVFRAME);
  EXPECT_EQ(watch_->steps.load(), 0);
}

TEST_F(PlayerTest, PauseAtDiscardsQueuedCommandsAndPostsItsTargetOnce) {
  // The clock thread is held in a publication, so the commands queued before
  // the pause are still waiting when it comes.
  watch_->CloseGateAndWaitForTheClock(player_);
  player_.StepForward();
  player_.JumpForward();
  player_.PauseAt(777);
  player_.Play();
  watch_->OpenGate();
  settle();
  EXPECT_EQ(player_.GetState(), Streaming::PLAYER_PLAYING);
  EXPECT_GE(player_.GetTime(), 777);
  player_.Stop();
  settle();
  const auto seen = watch_->statuses();
  int posted = 0;
  for (const auto& s : seen) {
    if (s.seekTarget != 0) {
      ++posted;
      EXPECT_EQ(s.seekTarget, 777);
    }
    EXPECT_NE(s.state, Streaming::PLAYER_STEPFORWARDING);
  }
  EXPECT_EQ(posted, 1);
}

// A recording opened and played at once: the player's pause (its stop)
// comes before the clock thread has taken the seek, and must not drop it.
TEST_F(PlayerTest, AStopKeepsTheSeekOfAPauseStillQueued) {
  watch_->CloseGateAndWaitForTheClock(player_);
  player_.PauseAt(777);
  player_.Stop();
  player_.Play();
  watch_->OpenGate();
  settle();
  EXPECT_EQ(player_.GetState(), Streaming::PLAYER_PLAYING);
  EXPECT_GE(player_.GetTime(), 777);
  int posted = 0;
  for (const auto& s : watch_->statuses())
    if (s.seekTarget != 0) {
      ++posted;
      EXPECT_EQ(s.seekTarget, 777);
    }
  EXPECT_EQ(posted, 1);
  // A stop with no pause waiting posts nothing.
  player_.Stop();
  settle();
  EXPECT_EQ(player_.GetState(), Streaming::PLAYER_STOPPED);
  EXPECT_EQ(watch_->statuses().back().seekTarget, 0);
}

TEST_F(PlayerTest, JumpsKeepPlayingOrLeaveTheClockSeeking) {
  player_.PauseAt(5000000000);
  player_.SetJumpInterval(100000000);
  settle();
  player_.JumpForward();
  settle();
  EXPECT_EQ(player_.GetState(), Streaming::PLAYER_SEEKING);
  EXPECT_EQ(player_.GetTime(), 5100000000);
  player_.JumpBackward();
  settle();
  player_.JumpBackward();
  settle();
  EXPECT_EQ(player_.GetTime(), 4900000000);
  player_.Play();
  player_.JumpForward();
  settle();
  EXPECT_EQ(player_.GetState(), Streaming::PLAYER_PLAYING);
  EXPECT_GE(player_.GetTime(), 5000000000);
  int targets = 0;
  for (const auto& s : watch_->statuses()) targets += s.seekTarget != 0;
  // The pause and four jumps, each published once (commands run between two
  // publications would share one).
  EXPECT_EQ(targets, 5);
}

TEST_F(PlayerTest, SpeedIsAbsoluteAndWaitsForTheClockUnlessStopped) {
  player_.SetSpeed(-4.0f);
  EXPECT_EQ(player_.GetSpeed(), 4.0f);  // stopped: at once
  player_.PauseAt(100);
  settle();
  // Not stopped: the speed goes through the command queue (whether the clock
  // thread took it yet right after the call is its own timing).
  player_.SetSpeed(-0.5f);
  settle();
  EXPECT_EQ(player_.GetSpeed(), 0.5f);
  player_.ReversePlay();
  settle();
  EXPECT_EQ(player_.GetState(), Streaming::PLAYER_REVERSEPLAYING);
  // The clock runs backwards from there, at its own pace.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (player_.GetTime() >= 100 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  EXPECT_LT(player_.GetTime(), 100);
}

TEST_F(PlayerTest, RegistryOperations) {
  // A kind without a session type: true, and a null handle.
  SConnectInfo other = info_;
  other.streamKind = 9;
  IPBPlayer::Session* none = reinterpret_cast<IPBPlayer::Session*>(0x1);
  EXPECT_TRUE(player_.AddSession(&none, &other, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(none, nullptr);
  SConnectInfo noHost = info_;
  noHost.host[0] = '\0';
  EXPECT_FALSE(player_.AddSession(&none, &noHost, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(player_.AddSession(&none, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(player_.SessionCount(), 1);

  EXPECT_EQ(player_.GetSessionFrameRate(session_), 12.5f);
  char codec[8] = {};
  player_.GetSessionCodecName(session_, codec);
  EXPECT_STREQ(codec, "H264");

  EXPECT_TRUE(player_.SetMainSession(session_));
  EXPECT_TRUE(watch_->audio.load());
  EXPECT_TRUE(player_.IsMainSession(session_));
  EXPECT_TRUE(player_.SetMainSession(nullptr));
  EXPECT_FALSE(watch_->audio.load());
  EXPECT_FALSE(player_.SetMainSession(nullptr));

  WatchSession stranger;
  IPBPlayer::Session* s = &stranger;
  EXPECT_FALSE(player_.RemoveSession(&s));
  EXPECT_EQ(s, &stranger);
  IPBPlayer::Session* mine = session_;
  EXPECT_TRUE(player_.RemoveSession(&mine));
  EXPECT_EQ(mine, nullptr);
  EXPECT_EQ(player_.GetSessionFrameRate(session_), 0.0f);
  EXPECT_EQ(player_.GetSessionBitRate(session_), 0.0f);
  EXPECT_EQ(player_.SessionCount(), 0);
}

TEST_F(PlayerTest, ThumbnailSessionSeesOnlyPostedTimes) {
  IPBPlayer::Session* thumb = nullptr;
  ASSERT_TRUE(player_.AddThumbnailSession(&thumb, &info_, nullptr, nullptr, nullptr, nullptr));
  WatchSession* t = static_cast<WatchSession*>(thumb);
  player_.PauseAt(500);
  settle();
  EXPECT_TRUE(t->statuses().empty());
  player_.SeekThumbnail(12345);
  settle();
  const auto seen = t->statuses();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].state, Streaming::PLAYER_SEEKING);
  EXPECT_EQ(seen[0].time, 12345);
  EXPECT_EQ(seen[0].seekTarget, 12345);
  EXPECT_EQ(player_.SessionCount(), 1);
  EXPECT_TRUE(player_.RemoveSession(&thumb));
  EXPECT_EQ(thumb, nullptr);
}

// A clock task that counts its steps and runs `onStep` inside them.
class CountingTask : public Streaming::IClockTask {
 public:
  void ClockStep() override {
    const int n = steps.fetch_add(1) + 1;
    if (onStep) onStep(n);
  }
  std::atomic<int> steps{0};
  std::function<void(int)> onStep;
};

bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// A step's callback may change the task list of the pass that runs it: the
// pass skips a task removed before its turn and steps the others.
TEST_F(PlayerTest, StepMayRemoveItselfAndOthersAndAddATask) {
  CountingTask a;
  CountingTask b;
  CountingTask c;
  CountingTask d;
  std::atomic<int> aAtRemoval{-1};
  std::atomic<int> bAtRemoval{-1};
  // Once B has had a step: from then on it comes after A in every pass.
  a.onStep = [&](int n) {
    if (aAtRemoval.load() != -1 || b.steps.load() == 0) return;
    player_.RemoveClockTask(&b);
    player_.RemoveClockTask(&a);
    player_.AddClockTask(&d);
    bAtRemoval.store(b.steps.load());
    aAtRemoval.store(n);
  };
  player_.AddClockTask(&a);
  player_.AddClockTask(&b);
  player_.AddClockTask(&c);
  ASSERT_TRUE(waitFor([&] { return d.steps.load() >= 3; }));
  const int cBefore = c.steps.load();
  ASSERT_TRUE(waitFor([&] { return c.steps.load() >= cBefore + 3; }));
  player_.RemoveClockTask(&c);
  player_.RemoveClockTask(&d);
  ASSERT_GE(aAtRemoval.load(), 2);
  EXPECT_EQ(a.steps.load(), aAtRemoval.load());
  // Not even in the pass that removed it, where its turn came after A's.
  EXPECT_EQ(b.steps.load(), bAtRemoval.load());
}

// From another thread a removal returns only once the running step has.
TEST_F(PlayerTest, RemovalFromAnotherThreadWaitsForTheRunningStep) {
  std::mutex gateLock;
  std::condition_variable gate;
  bool open = false;
  CountingTask task;
  task.onStep = [&](int) {
    std::unique_lock<std::mutex> lock(gateLock);
    gate.wait(lock, [&] { return open; });
  };
  player_.AddClockTask(&task);
  ASSERT_TRUE(waitFor([&] { return task.steps.load() == 1; }));
  std::atomic<bool> returned{false};
  std::thread remover([&] {
    player_.RemoveClockTask(&task);
    returned.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  {
    std::lock_guard<std::mutex> lock(gateLock);
    open = true;
  }
  gate.notify_all();
  remover.join();
  EXPECT_TRUE(returned.load());
  settle();
  EXPECT_EQ(task.steps.load(), 1);
}

}  // namespace
