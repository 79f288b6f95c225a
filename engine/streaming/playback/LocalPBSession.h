// A playback session of the local mode: it plays a recording of the player's
// local store instead of a server, so it has no protocol and answers the
// session thread's requests itself, reading one frame per request through
// its reading handle, on the session thread. A session whose store holds no
// reader for its record (no folder opened under its target server id)
// meets the end of the data at every request.
#pragma once

#include <memory>

#include "engine/streaming/playback/LocalPlaybackHandle.h"
#include "engine/streaming/playback/LocalRecordingStore.h"
#include "engine/streaming/playback/PBSession.h"
#include "sysutils/Time64.h"

namespace Streaming {

class LocalPBSession : public PBSession {
 public:
  LocalPBSession(PlaybackPlayer* player, LocalRecordingStore* store, const SConnectInfo* info,
                 const PlaybackCallbacks& callbacks);
  // Stops the session thread, then closes the handle.
  ~LocalPBSession() override;

  // Connected at once; a clock already past 0 is sought when the thread runs.
  bool Connect() override;
  bool Disconnect() override;
  // Reopens the recording and delivers from its first key frame at or after
  // the time on (the end of the data when there is none).
  bool Seek(uint32_t fileSeqNo, time64_t time, bool instant) override;
  bool Next(bool skipBPFrame, bool excludeAudio, bool excludeVideo) override;

  bool HasReader() const { return handle_ != nullptr; }

 protected:
  IPBProtocol* CreateProtocol() override { return nullptr; }

 private:
  static void OnData(const uint8_t* data, uint32_t size, time64_t time, const char* mime, bool keyFrame, bool flip,
                     int32_t fisheye1, int32_t fisheye2, const char* fileName, void* self);

  LocalRecordingStore* store_;
  std::unique_ptr<LocalPlaybackHandle> handle_;
};

}  // namespace Streaming
