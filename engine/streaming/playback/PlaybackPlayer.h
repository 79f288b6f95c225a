// The playback player: a registry of playback sessions and one shared clock
// that a clock thread advances every millisecond, executing the transport
// commands callers queue and publishing the clock to every session.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "engine/streaming/live/FrameInfo.h"
#include "engine/streaming/playback/PlaybackTypes.h"
#include "sysutils/AprThread.h"
#include "sysutils/RecursiveMutex.h"

namespace Streaming {

// Work the clock thread does on every pass besides publishing the clock (an
// export session's steps). Never blocks for long: every session of the
// player waits meanwhile.
class IClockTask {
 public:
  virtual ~IClockTask() = default;
  virtual void ClockStep() = 0;
};

class PlaybackPlayer : public IPBPlayer {
 public:
  // Command codes of the clock thread's queue.
  enum Command : int32_t {
    kCmdPlay = 0,
    kCmdReversePlay = 1,
    kCmdStop = 2,
    kCmdPauseAt = 3,
    kCmdStepForward = 4,
    kCmdStepBackward = 5,
    kCmdJumpForward = 6,
    kCmdJumpBackward = 7,
    kCmdSetSpeed = 8,
    kCmdSetJumpInterval = 9,
    kCmdNextFrame = 10,
    kCmdPrevFrame = 11,
  };

  // Starts the clock thread.
  PlaybackPlayer();
  // Deletes every session, then stops the clock.
  ~PlaybackPlayer() override;
  PlaybackPlayer(const PlaybackPlayer&) = delete;
  PlaybackPlayer& operator=(const PlaybackPlayer&) = delete;

  bool AddSession(Session** session, const SConnectInfo* info, VideoCallback video, void* videoUser,
                  AudioCallback audio, void* audioUser, StatusCallback status, void* statusUser) override;
  bool AddThumbnailSession(Session** session, const SConnectInfo* info, VideoCallback video, void* videoUser,
                           StatusCallback status, void* statusUser) override;
  bool RemoveSession(Session** session) override;

  void Play() override { Queue(kCmdPlay, 0); }
  void ReversePlay() override { Queue(kCmdReversePlay, 0); }
  void Stop() override;
  void PauseAt(time64_t time) override;
  void StepForward() override { Queue(kCmdStepForward, 0); }
  void StepBackward() override { Queue(kCmdStepBackward, 0); }
  void NextFrame(Session* session) override;
  void PreviousFrame(Session* session) override;
  void JumpForward() override { Queue(kCmdJumpForward, 0); }
  void JumpBackward() override { Queue(kCmdJumpBackward, 0); }
  float GetSpeed() override { return speed_.load(); }
  void SetSpeed(float speed) override;
  void SetJumpInterval(time64_t interval) override { Queue(kCmdSetJumpInterval, interval); }
  time64_t GetTime() override { return time_.load(); }
  float GetSessionFrameRate(Session* session) override;
  float GetSessionBitRate(Session* session) override;
  void GetSessionCodecName(Session* session, char* out) override;
  bool SetMainSession(Session* session) override;
  bool IsMainSession(Session* session) override;
  void SeekThumbnail(time64_t time) override;

  // Adds a task to the clock thread's passes. After RemoveClockTask returns
  // the task's step is not running and never runs again; it must not be
  // called from the task's own step.
  void AddClockTask(IClockTask* task);
  void RemoveClockTask(IClockTask* task);

  // A delivered frame step moves the clock to the frame's time.
  void SetClockTime(time64_t time);

  // For checks.
  int32_t GetState() const { return state_.load(); }
  bool IsRegistered(Session* session);
  int SessionCount();
  // Number of publications so far (each is one pass of the clock thread).
  uint64_t Publications() const { return publications_.load(); }
  // Creates the session object for a record; null for an unknown stream kind.
  // Tests replace it to watch what the player publishes.
  using SessionFactory = BaseSession* (*)(PlaybackPlayer* player, const SConnectInfo* info,
                                          const PlaybackCallbacks& callbacks, void* factoryUser);
  void SetSessionFactory(SessionFactory factory, void* user);

 private:
  struct Pending {
    int32_t code;
    int64_t datum;
    float speed;
  };
  static void ClockEntry(const std::atomic<bool>* stop, void* self);
  void RunClock(const std::atomic<bool>* stop);
  void Execute(const Pending& command);
  void Queue(int32_t code, int64_t datum, float speed = 0.0f);
  BaseSession* Create(const SConnectInfo* info, const PlaybackCallbacks& callbacks);
  bool Registered(Session* session) const { return registry_.count(session) != 0; }

  SysUtils::AprThread clock_;
  SysUtils::RecursiveMutex registryLock_;
  SysUtils::RecursiveMutex commandLock_;
  SysUtils::RecursiveMutex timeLock_;  // the clock's read-modify-writes
  std::set<Session*> registry_;
  std::vector<IClockTask*> tasks_;  // under registryLock_
  Session* main_ = nullptr;
  Session* thumbnail_ = nullptr;
  std::atomic<time64_t> thumbnailTime_{0};
  std::atomic<time64_t> thumbnailTarget_{0};
  std::deque<Pending> commands_;
  std::atomic<int32_t> state_{PLAYER_STOPPED};
  std::atomic<time64_t> time_{0};
  std::atomic<float> speed_{1.0f};
  std::atomic<time64_t> seekTarget_{0};
  std::atomic<time64_t> jumpInterval_;
  int64_t lastTick_ = 0;
  bool reverse_ = false;
  std::atomic<bool> running_{false};
  bool tickArmed_ = false;
  std::atomic<uint64_t> publications_{0};
  SessionFactory factory_ = nullptr;
  void* factoryUser_ = nullptr;
};

// A remote-mode player whose clock already runs; ReleasePlayer deletes one and
// clears the caller's pointer.
IPBPlayer* CreatePlaybackPlayer();
void ReleasePlayer(IPBPlayer** player);

}  // namespace Streaming
