#include "engine/streaming/playback/LocalPBSession.h"

#include "sysutils/Platform.h"

namespace Streaming {

LocalPBSession::LocalPBSession(PlaybackPlayer* player, LocalRecordingStore* store, const SConnectInfo* info,
                               const PlaybackCallbacks& callbacks)
    : PBSession(player, info, callbacks), store_(store) {
  reader_ = store_ ? store_->Find(info->targetServerId) : nullptr;
  if (reader_) {
    LocalRecordingReader::OpenRequest request;
    request.key = store_->DefaultKey();
    request.deviceHigh = static_cast<uint32_t>(info->deviceId >> 32);
    request.deviceLow = static_cast<uint32_t>(info->deviceId & 0xFFFFFFFFu);
    handle_ = reader_->Open(request, 1);
  }
}

LocalPBSession::~LocalPBSession() {
  // The session thread may be asking the handle: it stops first.
  Shutdown();
  if (reader_ && handle_) reader_->Close(handle_);
  handle_ = nullptr;
}

bool LocalPBSession::Connect() {
  SysUtils::MutexLocker lock(requestLock_);
  machine_.transitTo(SESSION_CONNECTING);
  machine_.transitTo(SESSION_CONNECTED);
  const time64_t clock = status_.Clock();
  if (clock >= 1) pendingTarget_.store(clock);
  event_.signal();
  return true;
}

bool LocalPBSession::Disconnect() {
  SysUtils::MutexLocker lock(requestLock_);
  machine_.transitTo(SESSION_DISCONNECTED);
  return true;
}

// Reading local blocks comes with a reader of local recordings, which this
// system does not have: without a handle a seek and a next step both meet the
// end of the data.
// (The status goes out with no lock held: its callback is the caller's.)
bool LocalPBSession::Seek(uint32_t, time64_t, bool) {
  {
    SysUtils::MutexLocker lock(requestLock_);
    if (!machine_.transitTo(SESSION_SEEK_PENDING)) return false;
    lastRequest_.store(SysUtils::monotonicMicros());
  }
  if (!handle_) ReportStatus(kPlaybackEndOfData);
  return true;
}

bool LocalPBSession::Next(bool, bool, bool) {
  {
    SysUtils::MutexLocker lock(requestLock_);
    if (!machine_.transitTo(SESSION_NEXT_PENDING)) return false;
    lastRequest_.store(SysUtils::monotonicMicros());
  }
  if (!handle_) ReportStatus(kPlaybackEndOfData);
  // Refused when the answer already moved the session on.
  machine_.transitTo(SESSION_NEXT_SENT);
  return true;
}

}  // namespace Streaming
