// What a playback player publishes to its sessions, the player states, the
// session's callbacks and its status codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/streaming/live/FrameInfo.h"
#include "sysutils/Platform.h"
#include "sysutils/Time64.h"

namespace Streaming {

enum PlayerState : int32_t {
  PLAYER_STOPPED = 0,
  PLAYER_SEEKING = 1,  // positioned at a time, clock not running
  PLAYER_PLAYING = 2,
  PLAYER_REVERSEPLAYING = 3,
  PLAYER_STEPFORWARDING = 4,  // moved one step forward and stopped
  PLAYER_STEPBACKWARDING = 5,
  PLAYER_NEXTFRAME = 6,  // one frame forward; the clock follows the frame
  PLAYER_PREVFRAME = 7,
};

inline bool IsReverseMode(int32_t state) { return state >= 3 && state <= 7 && (state & 1) != 0; }
inline bool IsForwardMode(int32_t state) { return state == 0 || state == 1 || state == 2 || state == 4 || state == 6; }

struct PlayerStatus {
  int32_t state = PLAYER_STOPPED;
  time64_t time = 0;
  float speed = 1.0f;
  time64_t seekTarget = 0;  // carried by exactly one publication
  // The clock between publications: `time` held at `anchorMicros` of the
  // monotonic clock and moves by `rate` media units per microsecond after it
  // (negative backwards, 0 while the clock stands).
  int64_t anchorMicros = 0;
  double rate = 0.0;
};

// Clock time `elapsedMicros` after a point where it was `time`.
inline time64_t ClockAfter(time64_t time, double rate, int64_t elapsedMicros) {
  if (rate == 0.0 || elapsedMicros <= 0) return time;
  return time + static_cast<time64_t>(static_cast<double>(elapsedMicros) * rate);
}

// The status a session acts on, read by its handler threads. The clock is
// worked out from the monotonic clock at each read, so it needs no
// publication to move.
struct SessionStatus {
  std::atomic<int32_t> state{PLAYER_SEEKING};
  std::atomic<float> speed{1.0f};

  void SetClock(time64_t time, int64_t anchorMicros, double rate) {
    std::lock_guard<std::mutex> lock(clockLock_);
    time_ = time;
    anchor_ = anchorMicros;
    rate_ = rate;
  }
  time64_t Clock() const {
    std::lock_guard<std::mutex> lock(clockLock_);
    return ClockAfter(time_, rate_, SysUtils::monotonicMicros() - anchor_);
  }
  // Media units per microsecond, signed; 0 while the clock stands.
  double Rate() const {
    std::lock_guard<std::mutex> lock(clockLock_);
    return rate_;
  }

 private:
  mutable std::mutex clockLock_;
  time64_t time_ = 0;
  int64_t anchor_ = 0;
  double rate_ = 0.0;
};

struct PlaybackCallbacks {
  IPBPlayer::VideoCallback video = nullptr;
  IPBPlayer::AudioCallback audio = nullptr;
  IPBPlayer::StatusCallback status = nullptr;
  void* videoUser = nullptr;
  void* audioUser = nullptr;
  void* statusUser = nullptr;
};

// Status codes of a playback session's status callback.
enum PlaybackStatus : int32_t {
  kPlaybackConnected = 0,
  kPlaybackConnectionFailed = 1,
  kPlaybackDisconnected = 2,
  kPlaybackDisconnectFailed = 3,
  kPlaybackEndOfData = 4,
  kPlaybackError1004 = 5,
  kPlaybackPartTaken = 6,
  kPlaybackError1044 = 7,
  kPlaybackCodecBuilt = 8,
  kPlaybackError1002 = 14,
};

// Server error codes of the playback replies.
enum PlaybackErrorCode : long {
  kPlaybackOk = 1000,
  kPlaybackRefused = 1002,
  kPlaybackCode1004 = 1004,
  kPlaybackNoMoreData = 1011,
  kPlaybackCode1044 = 1044,
  kPlaybackBoreaCode5001 = 5001,
  kPlaybackBoreaNoMoreData = 5002,
};

// What a player needs of every session it drives.
class BaseSession {
 public:
  virtual ~BaseSession() = default;
  // On the clock thread: copies the values and wakes the session; never blocks.
  virtual void UpdatePlayerStatus(const PlayerStatus& status) = 0;
  virtual void Start() = 0;
  virtual bool Connect() = 0;
  virtual bool Disconnect() = 0;
  virtual float GetFrameRate() { return 0.0f; }
  virtual float GetBitRate() { return 0.0f; }
  virtual void SetAudioEnabled(bool) {}
  virtual void AddStepCount(int) {}
  // False when the session has no video handler (nothing written).
  virtual bool GetCodecName(char*) { return false; }
  virtual void SetThumbnail(bool) {}
};

}  // namespace Streaming
