// Registry of the process's live sessions. Their clocks run with the
// monotonic clock from their first part on; one thread of the player hands
// them the time that passed, a few times a second, for their rate statistics.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "engine/streaming/live/ConnectInfo.h"
#include "engine/streaming/live/LiveCallbacks.h"
#include "sysutils/AprThread.h"
#include "sysutils/IAllocator.h"

namespace Streaming {

class LVSession;

class ILVPlayer {
 public:
  // Stops the clock and destroys every session still registered.
  virtual ~ILVPlayer() = default;
  virtual float GetSessionFrameRate(LVSession* session) = 0;
  virtual float GetSessionBitRate(LVSession* session) = 0;
  // False for a null record or an empty host; nothing is created then.
  virtual bool CreateSession(LVSession** session, const SConnectInfo* info, LiveVideoCallback video, void* videoUser,
                             LiveAudioCallback audio, void* audioUser, LiveStatusCallback status, void* statusUser,
                             SysUtils::IAllocator* allocator) = 0;
  // Destroys a registered session and clears the caller's pointer.
  virtual bool DestroySession(LVSession** session) = 0;
  // At most one session of the process decodes audio; null stops audio everywhere.
  virtual void SetAudioSession(LVSession* session) = 0;
  // `out` holds at least 8 bytes; nothing is written for a null or unknown session.
  virtual void GetSessionCodecName(LVSession* session, char* out) = 0;
  virtual bool IsAudioSession(LVSession* session) = 0;
  virtual bool SetDecodeEnabled(LVSession* session, bool enabled) = 0;
  virtual bool SetDeliverDelay(LVSession* session, uint32_t millis) = 0;
  virtual bool DestroyAllSessions() = 0;
};

class LiveviewPlayer : public ILVPlayer {
 public:
  LiveviewPlayer();
  ~LiveviewPlayer() override;
  LiveviewPlayer(const LiveviewPlayer&) = delete;
  LiveviewPlayer& operator=(const LiveviewPlayer&) = delete;

  float GetSessionFrameRate(LVSession* session) override;
  float GetSessionBitRate(LVSession* session) override;
  bool CreateSession(LVSession** session, const SConnectInfo* info, LiveVideoCallback video, void* videoUser,
                     LiveAudioCallback audio, void* audioUser, LiveStatusCallback status, void* statusUser,
                     SysUtils::IAllocator* allocator) override;
  bool DestroySession(LVSession** session) override;
  void SetAudioSession(LVSession* session) override;
  void GetSessionCodecName(LVSession* session, char* out) override;
  bool IsAudioSession(LVSession* session) override;
  bool SetDecodeEnabled(LVSession* session, bool enabled) override;
  bool SetDeliverDelay(LVSession* session, uint32_t millis) override;
  bool DestroyAllSessions() override;

  int SessionCount();

 private:
  static void ClockEntry(const std::atomic<bool>* stop, void* self);
  void RunClock(const std::atomic<bool>* stop);
  bool IsRegistered(LVSession* session) const { return registry_.count(session) != 0; }

  SysUtils::AprThread clock_;
  // The sessions' calls made under it only read or set their own atomics.
  std::mutex lock_;
  std::set<LVSession*> registry_;
  LVSession* audioSession_ = nullptr;
  std::mutex wakeLock_;
  std::condition_variable wake_;
};

// A new player whose clock already runs.
ILVPlayer* CreateLiveviewPlayer();

}  // namespace Streaming
