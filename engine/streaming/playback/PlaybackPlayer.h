// The playback player: a registry of playback sessions and one shared clock.
// The clock is worked out from the monotonic clock; a clock thread executes
// the transport commands callers queue and publishes the clock to every
// session when something changed, and at least every statisticsTickMicros.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <memory>

#include "engine/streaming/live/FrameInfo.h"
#include "engine/streaming/playback/LocalRecordingStore.h"
#include "engine/streaming/playback/PlaybackTypes.h"
#include "sysutils/AprThread.h"
#include "sysutils/Time64.h"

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

  // Starts the clock thread. A local-mode player plays recordings of its
  // local store: its sessions are local sessions and need no host.
  explicit PlaybackPlayer(bool localMode = false);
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
  time64_t GetTime() override;
  float GetSessionFrameRate(Session* session) override;
  float GetSessionBitRate(Session* session) override;
  void GetSessionCodecName(Session* session, char* out) override;
  bool SetMainSession(Session* session) override;
  bool IsMainSession(Session* session) override;
  void SeekThumbnail(time64_t time) override;
  void ScanLocalFolder(const wchar_t* path) override;
  void AddLocalFile(const wchar_t* path, int64_t datum) override;
  uint64_t GetLocalDefaultKey() override { return store_ ? store_->DefaultKey() : 0; }
  bool IsLocalMode() const { return localMode_; }
  // The local mode's store of recordings; null in remote mode.
  LocalRecordingStore* LocalStore() { return store_.get(); }

  // Adds a task to the clock thread's passes; steps run with no lock of the
  // player held. After RemoveClockTask returns the task is never stepped
  // again, and, called from any thread but the clock thread, its step is not
  // running. From the clock thread (a step's callback) the calling step is
  // still on the stack: the task must outlive it.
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
  // Asks the clock thread for a publication and returns its ticket: once
  // PublishedThrough() reaches it, every command queued before the call has
  // been executed and published.
  uint64_t RequestPublication();
  uint64_t PublishedThrough() const { return publishedThrough_.load(); }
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
    uint64_t epoch;  // pausedEpoch_ when queued
  };
  static void ClockEntry(const std::atomic<bool>* stop, void* self);
  void RunClock(const std::atomic<bool>* stop);
  void Execute(const Pending& command);
  void StepTasks();
  void Queue(int32_t code, int64_t datum, float speed = 0.0f);
  // Wakes the clock thread for a publication.
  void Wake();
  // Under timeLock_: the clock at `now`, and its rate of media units per
  // microsecond (signed, 0 while it stands).
  time64_t ClockAt(int64_t now) const;
  double Rate() const;
  // Under timeLock_: takes the time run so far into the held time, so the
  // rate can change from `now` on.
  void Fold(int64_t now);
  BaseSession* Create(const SConnectInfo* info, const PlaybackCallbacks& callbacks);
  bool Registered(Session* session) const { return registry_.count(session) != 0; }

  const bool localMode_;
  std::unique_ptr<LocalRecordingStore> store_;  // local mode only
  SysUtils::AprThread clock_;
  std::mutex registryLock_;
  // Nothing outside the player runs under it.
  std::mutex commandLock_;
  // No session is called under it.
  std::mutex timeLock_;  // the clock's read-modify-writes
  std::set<Session*> registry_;
  // The clock tasks, the one being stepped, and the clock thread's id.
  std::mutex taskLock_;
  std::condition_variable taskStepped_;
  std::vector<IClockTask*> tasks_;  // under taskLock_
  IClockTask* stepping_ = nullptr;  // under taskLock_
  std::thread::id clockThread_;     // under taskLock_
  std::atomic<size_t> taskCount_{0};
  Session* main_ = nullptr;
  Session* thumbnail_ = nullptr;
  std::atomic<time64_t> thumbnailTime_{0};
  std::atomic<time64_t> thumbnailTarget_{0};
  std::deque<Pending> commands_;
  uint64_t queued_ = 0;  // under commandLock_: tickets handed out
  // Moved on by PauseAt under timeLock_: a command queued before it, which the
  // clock thread took just before PauseAt cleared the queue, is not run after
  // it (a reverse play would otherwise move the clock away from the pause).
  std::atomic<uint64_t> pausedEpoch_{0};
  std::atomic<uint64_t> publishedThrough_{0};
  std::mutex wakeLock_;
  std::condition_variable wakeCond_;
  bool wakeRequested_ = false;  // under wakeLock_
  bool stopping_ = false;       // under wakeLock_
  std::atomic<int32_t> state_{PLAYER_STOPPED};
  // The clock: time_ held at anchor_ (monotonic microseconds), running from
  // there at the speed while running_; all under timeLock_.
  time64_t time_ = 0;
  int64_t anchor_ = 0;
  std::atomic<float> speed_{1.0f};
  std::atomic<time64_t> seekTarget_{0};
  std::atomic<time64_t> jumpInterval_;
  bool reverse_ = false;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> publications_{0};
  SessionFactory factory_ = nullptr;
  void* factoryUser_ = nullptr;
};

// A remote-mode or a local-mode player whose clock already runs;
// ReleasePlayer deletes one and clears the caller's pointer.
IPBPlayer* CreatePlaybackPlayer();
IPBPlayer* CreateLocalPlaybackPlayer();
void ReleasePlayer(IPBPlayer** player);

}  // namespace Streaming
