#include "engine/streaming/playback/LocalPBSession.h"

#include <cstring>

#include "sysutils/ExtBufMgr.h"
#include "sysutils/Platform.h"
#include "sysutils/SourceFrame.h"

namespace Streaming {

LocalPBSession::LocalPBSession(PlaybackPlayer* player, LocalRecordingStore* store, const SConnectInfo* info,
                               const PlaybackCallbacks& callbacks)
    : PBSession(player, info, callbacks), store_(store) {
  LocalRecordingReader* reader = store_ ? store_->Find(info->targetServerId) : nullptr;
  if (reader) {
    LocalRecordingReader::OpenRequest request;
    request.key = store_->DefaultKey();
    request.deviceHigh = static_cast<uint32_t>(info->deviceId >> 32);
    request.deviceLow = static_cast<uint32_t>(info->deviceId & 0xFFFFFFFFu);
    SysUtils::IAllocator* allocator =
        store_->Allocator() ? store_->Allocator() : &SysUtils::ExtBufMgrAllocator::instance();
    handle_.reset(new LocalPlaybackHandle(reader, request, &LocalPBSession::OnData, this, this, allocator));
  }
}

LocalPBSession::~LocalPBSession() {
  // The session thread may be reading through the handle: it stops first.
  Shutdown();
  handle_.reset();
}

bool LocalPBSession::Connect() {
  std::lock_guard<std::mutex> lock(requestLock_);
  machine_.transitTo(SESSION_CONNECTING);
  machine_.transitTo(SESSION_CONNECTED);
  const time64_t clock = status_.Clock();
  if (clock >= 1) pendingTarget_.store(clock);
  event_.signal();
  return true;
}

bool LocalPBSession::Disconnect() {
  std::lock_guard<std::mutex> lock(requestLock_);
  machine_.transitTo(SESSION_DISCONNECTED);
  return true;
}

// The frames go out with no lock held: they reach the session's own reply
// handling, and the status callback is the caller's.
bool LocalPBSession::Seek(uint32_t, time64_t time, bool) {
  {
    std::lock_guard<std::mutex> lock(requestLock_);
    if (!machine_.transitTo(SESSION_SEEK_PENDING)) return false;
    StampRequest();
  }
  if (!handle_)
    ReportStatus(kPlaybackEndOfData);
  else
    handle_->SeekTo(time);
  machine_.transitTo(SESSION_SEEK_SENT);
  return true;
}

bool LocalPBSession::Next(bool skipBPFrame, bool, bool) {
  {
    std::lock_guard<std::mutex> lock(requestLock_);
    if (!machine_.transitTo(SESSION_NEXT_PENDING)) return false;
    StampRequest();
  }
  if (!handle_)
    ReportStatus(kPlaybackEndOfData);
  else
    handle_->ReadFrame(skipBPFrame);
  // Refused when the frame's delivery already moved the session on.
  machine_.transitTo(SESSION_NEXT_SENT);
  return true;
}

void LocalPBSession::OnData(const uint8_t* data, uint32_t size, time64_t time, const char* mime, bool keyFrame,
                            bool flip, int32_t fisheye1, int32_t fisheye2, const char* fileName, void* self) {
  LocalPBSession* s = static_cast<LocalPBSession*>(self);
  if (!data) {
    s->ReportStatus(kPlaybackEndOfData);
    return;
  }
  const bool audio = mime && std::strstr(mime, "audio/") != nullptr;
  // Audio only plays forward at the normal speed; otherwise an empty part
  // (no time) is handed on, which the session passes over.
  const bool wanted = !audio || (s->audioEnabled_.load() && s->status_.state.load() == PLAYER_PLAYING &&
                                 s->status_.speed.load() == 1.0f);
  SysUtils::SourceFrame part;
  if (wanted) CopyLocalFrame(data, size, time, mime, keyFrame, flip, fisheye1, fisheye2, fileName, &part);
  s->responseSourceFrameGot(0, &part);
}

}  // namespace Streaming
