// A playback session of the local mode: it plays a recording of the player's
// local store instead of a server, so it has no protocol and answers the
// session thread's requests itself. This system has no reader of local
// recordings, so a local session finds none and every request it gets is
// answered with the end of the data.
#pragma once

#include "engine/streaming/playback/LocalRecordingStore.h"
#include "engine/streaming/playback/PBSession.h"

namespace Streaming {

class LocalPBSession : public PBSession {
 public:
  LocalPBSession(PlaybackPlayer* player, LocalRecordingStore* store, const SConnectInfo* info,
                 const PlaybackCallbacks& callbacks);
  // Closes the reading handle.
  ~LocalPBSession() override;

  // Connected at once; a clock already past 0 is sought when the thread runs.
  bool Connect() override;
  bool Disconnect() override;
  bool Seek(uint32_t fileSeqNo, time64_t time, bool instant) override;
  bool Next(bool skipBPFrame, bool excludeAudio, bool excludeVideo) override;

  bool HasReader() const { return reader_ != nullptr; }

 protected:
  IPBProtocol* CreateProtocol() override { return nullptr; }

 private:
  LocalRecordingStore* store_;
  LocalRecordingReader* reader_ = nullptr;
  void* handle_ = nullptr;
};

}  // namespace Streaming
