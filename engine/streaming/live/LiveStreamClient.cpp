/*
 * Runs a client's live session on a player shared by all clients of the process. Start creates the
 * player if needed, has the subclass open a session and counts it; Stop withdraws the session
 * under playerLock_ and destroys it outside that lock. The player is deleted only when no session
 * counts any more, by a failed Start or a client's destructor. Status codes coming back from the
 * session become error signals or statistics.
 */
#include "engine/streaming/live/LiveStreamClient.h"

#include <cinttypes>

#include "engine/streaming/live/IStreamAgent.h"
#include "engine/streaming/live/LVSession.h"
#include "engine/streaming/live/LiveviewPlayer.h"
#include "sysutils/EngineLog.h"

using Streaming::ILVPlayer;
using Streaming::LVSession;

std::mutex CLiveStreamClient::playerLock_;
std::atomic<ILVPlayer*> CLiveStreamClient::player_{nullptr};
std::atomic<int> CLiveStreamClient::sessionCount_{0};

namespace {
// Variadic arguments are not converted to match the format, so LogStatistics casts the ids to
// unsigned long long and the counts to int.
constexpr char kStatisticsFormat[] = "[LiveView] name:%s server:%llu, device:%llu, receive:%d, callback:%d\n";
}

CLiveStreamClient::CLiveStreamClient(Streaming::IStreamAgent* agent, const SConnectInfo* info)
    : CStreamClient(info), agent_(agent) {}

CLiveStreamClient::~CLiveStreamClient() {
  Stop();
  JoinReapers();
  std::lock_guard<std::mutex> lock(playerLock_);
  // Stop lowers the count but leaves the player in place, so a client that starts again can reuse
  // it. Here it goes if no session is left; exchange clears the pointer, so the next Start creates
  // a new one.
  if (sessionCount_.load() < 1) delete player_.exchange(nullptr);
}

ILVPlayer* CLiveStreamClient::Player() {
  std::lock_guard<std::mutex> lock(playerLock_);
  return player_;
}

int CLiveStreamClient::SessionCount() { return sessionCount_.load(); }

void CLiveStreamClient::Start() {
  std::lock_guard<std::mutex> lock(playerLock_);
  // A receiver added while the last one is still being removed starts a
  // client whose session is not closed yet: a second session would replace
  // the first in session_ and leave it registered, calling into this client
  // after it is gone.
  if (session_.load()) return;
  if (!player_.load()) player_.store(Streaming::CreateLiveviewPlayer());
  // Called with playerLock_ held, so an override must not take that lock; it reports success by
  // setting session_.
  OpenSession();
  SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                           "session_id : %" PRIu32 " target serverID : %" PRIu64 " original serverID : %" PRIu64
                           " deviceID : %" PRIu64 " connect_session_type : %" PRId32,
                           info_.sessionId, info_.targetServerId, info_.originalServerId, info_.deviceId,
                           info_.streamKind);
  sessionCount_.fetch_add(1);
  if (!session_.load()) {
    // fetch_sub returns the old value, hence the extra subtraction. If the first client fails to
    // open, the count goes 0, 1, 0 and the player is deleted; with one other session open it goes
    // 1, 2, 1 and the player stays.
    if (sessionCount_.fetch_sub(1) - 1 == 0) delete player_.exchange(nullptr);
  }
}

// Can be called repeatedly: the exchange hands the session to one caller only, so it is destroyed
// and uncounted once. Later calls find null and just wait for the reapers.
void CLiveStreamClient::Stop() {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                           "target serverID : %" PRIu64 " original serverID : %" PRIu64 " deviceID : %" PRIu64
                           " connect_session_type : %" PRId32,
                           info_.targetServerId, info_.originalServerId, info_.deviceId, info_.streamKind);
  LVSession* session;
  ILVPlayer* player;
  {
    std::lock_guard<std::mutex> lock(playerLock_);
    // session_ goes null first so the callbacks stop asking about it.
    session = session_.exchange(nullptr);
    player = player_.load();
  }
  if (session && LVSession::IsOwnThread(session)) {
    // Destroying it here would join this very thread. The session still
    // counts until the reaper is done, so the player stays meanwhile.
    std::lock_guard<std::mutex> lock(reapLock_);
    // The lambda holds its own copies of both pointers and is mutable because DestroySession takes
    // the address of the session pointer.
    reapers_.emplace_back([player, session]() mutable {
      if (player) player->DestroySession(&session);
      sessionCount_.fetch_sub(1);
    });
    return;
  }
  JoinReapers();
  if (!session) return;
  // Outside the player lock: tearing the session down joins its threads,
  // whose receivers may call back into this client (IsAudioEnabled, ...).
  // The session still counts, so no other client deletes the player meanwhile.
  if (player) player->DestroySession(&session);
  // Lowered only after the session is destroyed, because a count of zero lets another client
  // delete the player.
  sessionCount_.fetch_sub(1);
}

void CLiveStreamClient::JoinReapers() {
  std::vector<std::thread> done;
  {
    std::lock_guard<std::mutex> lock(reapLock_);
    // The threads are moved out under the lock and joined without it, so a Stop on another thread
    // can still add a reaper during the wait.
    done.swap(reapers_);
  }
  for (std::thread& t : done) t.join();
}

// With an agent these getters return its current answer; without one they fall back on the connect
// record, where the server id is the original server and the secondary id the target server.
QString CLiveStreamClient::GetHost() { return agent_ ? agent_->GetHost() : QString::fromUtf8(info_.host); }
int CLiveStreamClient::GetPort() { return agent_ ? agent_->GetPort() : info_.port; }
uint64_t CLiveStreamClient::GetServerId() { return agent_ ? agent_->GetServerId() : info_.originalServerId; }
uint64_t CLiveStreamClient::GetSecondaryId() { return agent_ ? agent_->GetSecondaryId() : info_.targetServerId; }
uint64_t CLiveStreamClient::GetDeviceId() { return agent_ ? agent_->GetDeviceId() : info_.deviceId; }

float CLiveStreamClient::GetFrameRate() {
  // Held across the player call: Stop needs the same lock to withdraw the session before
  // destroying it, so the pointer read here stays valid until return.
  std::lock_guard<std::mutex> lock(playerLock_);
  LVSession* s = session_.load();
  ILVPlayer* player = player_.load();
  return s && player ? player->GetSessionFrameRate(s) : 0.0f;
}

float CLiveStreamClient::GetBitRate() {
  std::lock_guard<std::mutex> lock(playerLock_);
  LVSession* s = session_.load();
  ILVPlayer* player = player_.load();
  return s && player ? player->GetSessionBitRate(s) : 0.0f;
}

// Reports the counts gathered since the last call. Nothing is printed without an open session or
// when both counts are zero, but they are reset either way.
void CLiveStreamClient::LogStatistics() {
  const uint32_t received = receiveCount_.load();
  const uint32_t delivered = callbackCount_.load();
  if (session_.load() && (received || delivered)) {
    const QByteArray name = agent_ ? agent_->GetName().toUtf8() : QByteArray();
    SysUtils::engineConsoleF(
        SysUtils::kEngineStderr, kStatisticsFormat, name.constData(), static_cast<unsigned long long>(GetServerId()),
        static_cast<unsigned long long>(GetDeviceId()), static_cast<int>(received), static_cast<int>(delivered));
  }
  receiveCount_.store(0);
  callbackCount_.store(0);
}

void CLiveStreamClient::EnableAudio(bool on) {
  std::lock_guard<std::mutex> lock(playerLock_);
  // Switching on without an open session passes null, the same as switching off.
  if (ILVPlayer* player = player_.load()) player->SetAudioSession(on ? session_.load() : nullptr);
}

bool CLiveStreamClient::IsAudioEnabled() {
  std::lock_guard<std::mutex> lock(playerLock_);
  LVSession* s = session_.load();
  ILVPlayer* player = player_.load();
  return player && s && player->IsAudioSession(s);
}

void CLiveStreamClient::StatusCallback(int32_t code, void* user) {
  // The user pointer must have been passed as a CLiveStreamClient pointer, since void* keeps no
  // type to adjust from. OnStatus is virtual, so a subclass can add its own reactions.
  static_cast<CLiveStreamClient*>(user)->OnStatus(code);
}

void CLiveStreamClient::OnStatus(int32_t code) {
  switch (code) {
    case Streaming::kLiveLost:
      emit ErrorOccurred(ErrorConnectionLost, this);
      break;
    case Streaming::kLivePartTaken:
      // Not an error: it feeds the receive figure that LogStatistics prints.
      receiveCount_.fetch_add(1);
      break;
    case Streaming::kLiveError1043:
      emit ErrorOccurred(ErrorStreamFailed, this);
      break;
    case Streaming::kLiveError1002:
      emit ErrorOccurred(ErrorServerRefused, this);
      break;
    // Other codes are ignored here.
    default:
      break;
  }
}
