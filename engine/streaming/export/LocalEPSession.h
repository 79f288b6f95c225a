// The export session over a local-mode player's own recordings: instead of
// a recorder's stream it reads the stored frames block by block through a
// handle on the player's local recording registry, on the clock thread,
// and feeds them to the export session's queue.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/streaming/export/EPSession.h"
#include "engine/streaming/export/Export.h"
#include "sysutils/Time64.h"

namespace Streaming {

// What the local export needs of a local player's recording registry.
class ILocalRecordingRegistry {
 public:
  // Called for every stored frame of a block, and once with a count of 0 at
  // the end of the stored data. -1 marks an absent Immervision value.
  typedef void (*FrameSink)(const uint8_t* data, int32_t count, time64_t time, const char* mimeType, bool keyFrame,
                            bool flip, int32_t immervisionSetting, int32_t immervisionSdkId, const char* text,
                            void* user);
  virtual ~ILocalRecordingRegistry() = default;
  // A reading handle on one camera's recording (server 0: the default
  // server), or null when there is none. mode 1: export.
  virtual void* OpenReader(uint64_t serverId, uint32_t deviceHigh, uint32_t deviceLow, FrameSink sink, void* user,
                           int32_t mode) = 0;
  // Delivers the next block of stored frames through the handle's sink.
  virtual void ReadNextForward(void* handle) = 0;
  virtual void CloseReader(void* handle) = 0;
};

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
