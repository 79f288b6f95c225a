// The export session over a local-mode player's own recordings: instead of
// a recorder's stream it reads the stored frames block by block through a
// handle on the player's local recording registry (its local store), on the
// clock thread, and feeds them to the export session's queue.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/streaming/export/EPSession.h"
#include "engine/streaming/export/Export.h"
#include "engine/streaming/playback/LocalRecordingStore.h"
#include "sysutils/Time64.h"

namespace Streaming {

class LocalEPSession : public EPSession {
 public:
  LocalEPSession(const EPCallbacks& callbacks, const SExportParam& param, bool deliverOnly,
                 ILocalRecordingRegistry* registry);
  // Closes the reading handle first.
  ~LocalEPSession() override;

  void step() override;
  void onStatus(int32_t code) override;
  void connect() override;
  void stop() override;
  void createProtocol() override {}

  static void FrameSinkEntry(const uint8_t* data, int32_t count, time64_t time, const char* mimeType, bool keyFrame,
                             bool flip, int32_t immervisionSetting, int32_t immervisionSdkId, const char* text,
                             void* self);

 private:
  ILocalRecordingRegistry* registry_;
  void* handle_ = nullptr;
  std::atomic<bool> received_{false};
};

// Sessions of a local-mode player: local export sessions stepped on its clock thread.
class LocalExportHost : public IExportSessionHost {
 public:
  LocalExportHost(PlaybackPlayer* player, ILocalRecordingRegistry* registry) : player_(player), registry_(registry) {}
  EPSession* CreateExportSession(const SExportParam& param, bool deliverOnly, const EPCallbacks& callbacks) override;
  void ReleaseExportSession(EPSession** session) override;

 private:
  PlaybackPlayer* player_;
  ILocalRecordingRegistry* registry_;
};

}  // namespace Streaming
