/*
 * Creates, lists and destroys live sessions, and runs the thread that ticks them. Calls that work
 * on a session first look its pointer up in the registry under lock_, so one already destroyed is
 * turned away without being dereferenced. Destroying takes the session off the list under that
 * lock and deletes it after the lock is released. The audio session is a single pointer under the
 * same lock, cleared before its session is deleted.
 */
#include "engine/streaming/live/LiveviewPlayer.h"

#include <apr_time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/streaming/live/LVSession.h"
#include "engine/streaming/live/LiveSettings.h"
#include "sysutils/EngineLog.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Platform.h"
#include "sysutils/Clock.h"

namespace Streaming {

namespace {
constexpr char kDetachedFormat[] = "[%s]live view session has been deleted by another thread\n";
constexpr char kDetachTag[] = "detach";
}  // namespace

ILVPlayer* CreateLiveviewPlayer() { return new LiveviewPlayer(); }

LiveviewPlayer::LiveviewPlayer() { clock_.start(&LiveviewPlayer::ClockEntry, this); }

LiveviewPlayer::~LiveviewPlayer() {
  clock_.stop();
  {
    // RunClock checks the stop flag again with wakeLock_ held before it sleeps, so taking the lock
    // here keeps the notification from falling between that check and the wait.
    std::lock_guard<std::mutex> lock(wakeLock_);
    wake_.notify_all();
  }
  // The thread uses the registry, the locks and the condition, so it must have ended before these
  // members go.
  clock_.join();
  DestroyAllSessions();
}

void LiveviewPlayer::ClockEntry(const std::atomic<bool>* stop, void* self) {
  static_cast<LiveviewPlayer*>(self)->RunClock(stop);
}

// The sessions' clocks follow the monotonic clock by themselves; this thread
// only hands them the time that passed, over which they measure their frame
// and bit rates, and otherwise sleeps until its next round or the stop.
void LiveviewPlayer::RunClock(const std::atomic<bool>* stop) {
  int64_t last = SysUtils::monotonicMicros();
  while (!stop->load()) {
    {
      std::unique_lock<std::mutex> lock(wakeLock_);
      if (stop->load()) break;
      // A setting of zero or less still waits one microsecond.
      SysUtils::Clock::waitFor(lock, wake_, std::max<int64_t>(1, liveSettings().statisticsTickMicros));
    }
    const int64_t now = SysUtils::monotonicMicros();
    // Microseconds become 100-ns units: 250,000 gives 2,500,000. The time is measured, not taken
    // from the setting, so a late wake-up is counted in full.
    const time64_t elapsed = (now - last) * 10;
    last = now;
    std::lock_guard<std::mutex> lock(lock_);
    // Ticking under lock_ keeps a session alive meanwhile, as DestroySession must take the same
    // lock to unlist it before deleting.
    for (LVSession* s : registry_) s->Tick(elapsed);
  }
}

float LiveviewPlayer::GetSessionFrameRate(LVSession* session) {
  std::lock_guard<std::mutex> lock(lock_);
  return IsRegistered(session) ? session->GetFrameRate() : 0.0f;
}

float LiveviewPlayer::GetSessionBitRate(LVSession* session) {
  std::lock_guard<std::mutex> lock(lock_);
  return IsRegistered(session) ? session->GetBitRate() : 0.0f;
}

bool LiveviewPlayer::CreateSession(LVSession** out, const SConnectInfo* info, LiveVideoCallback video, void* videoUser,
                                   LiveAudioCallback audio, void* audioUser, LiveStatusCallback status,
                                   void* statusUser, SysUtils::IAllocator* allocator) {
  if (!out || !info || info->host[0] == '\0') return false;
  if (!allocator) allocator = &SysUtils::ExtBufMgrAllocator::instance();
  LiveCallbacks* callbacks = new LiveCallbacks;
  callbacks->video = video;
  callbacks->audio = audio;
  callbacks->status = status;
  callbacks->videoUser = videoUser;
  callbacks->audioUser = audioUser;
  callbacks->statusUser = statusUser;
  LVSession* session = new LVSession(callbacks, info, allocator);
  *out = session;
  session->UseRealTimeClock();
  session->Start();
  // Started without lock_ held and listed only afterwards: until then the lookups treat the
  // session as unknown and the clock does not tick it.
  std::lock_guard<std::mutex> lock(lock_);
  registry_.insert(session);
  return true;
}

bool LiveviewPlayer::DestroySession(LVSession** session) {
  if (!session || !*session) {
    SysUtils::engineLog(kDetachedFormat, kDetachTag);
    return false;
  }
  LVSession* s = *session;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // When two callers holding their own copies of the pointer race, the first unlists the session
    // and the second stops here, its copy unchanged.
    if (!IsRegistered(s)) return false;
    if (audioSession_ == s) audioSession_ = nullptr;
    registry_.erase(s);
    *session = nullptr;
  }
  // Outside the registry lock: tearing a session down waits for its threads
  // and its connection, and must not stall every other session's clock.
  delete s;
  return true;
}

void LiveviewPlayer::SetAudioSession(LVSession* session) {
  std::lock_guard<std::mutex> lock(lock_);
  if (session && !IsRegistered(session)) return;
  // The old session is silenced before the new one is enabled, so two never have audio on
  // together. Null passes the check above and ends with no audio session; an unknown pointer
  // changes nothing.
  if (audioSession_) audioSession_->SetAudioEnabled(false);
  audioSession_ = session;
  if (session) session->SetAudioEnabled(true);
}

void LiveviewPlayer::GetSessionCodecName(LVSession* session, char* out) {
  if (!session || !out) return;
  std::lock_guard<std::mutex> lock(lock_);
  if (IsRegistered(session)) session->GetCodecName(out);
}

bool LiveviewPlayer::IsAudioSession(LVSession* session) {
  std::lock_guard<std::mutex> lock(lock_);
  return session && audioSession_ == session;
}

bool LiveviewPlayer::SetDecodeEnabled(LVSession* session, bool enabled) {
  if (!session) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (!IsRegistered(session)) return false;
  session->SetDecodeEnabled(enabled);
  return true;
}

bool LiveviewPlayer::SetDeliverDelay(LVSession* session, uint32_t millis) {
  if (!session) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (!IsRegistered(session)) return false;
  session->SetDeliverDelay(millis);
  return true;
}

bool LiveviewPlayer::DestroyAllSessions() {
  std::vector<LVSession*> doomed;
  {
    // The list is emptied under the lock and the sessions deleted outside it; a DestroySession
    // call that comes meanwhile finds its session unlisted, so none is deleted twice.
    std::lock_guard<std::mutex> lock(lock_);
    doomed.assign(registry_.begin(), registry_.end());
    registry_.clear();
    audioSession_ = nullptr;
  }
  for (LVSession* s : doomed) delete s;
  return true;
}

int LiveviewPlayer::SessionCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int>(registry_.size());
}

}  // namespace Streaming
