// The video export driver: hands one export request to a session host (a
// playback player), turns the session's status codes into the caller's
// error/data codes, hands pictures to the caller's OSD callback, and
// reports progress from the time of the last written frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/streaming/export/ExportTypes.h"
#include "sysutils/AprThread.h"
#include "sysutils/Time64.h"

namespace Streaming {

class EPSession;
class PlaybackPlayer;

// Who makes, steps and deletes export sessions: a playback player in remote
// mode, or one over local recordings.
class IExportSessionHost {
 public:
  virtual ~IExportSessionHost() = default;
  // A new session, connecting and stepped from now on; null when none could be made.
  virtual EPSession* CreateExportSession(const SExportParam& param, bool deliverOnly, const EPCallbacks& callbacks) = 0;
  // Stops the session, stops its steps, deletes it and clears the pointer.
  // Never called from the session's own callbacks (the driver hands a
  // session released from inside one to a thread of its own).
  virtual void ReleaseExportSession(EPSession** session) = 0;
};

// Sessions of a remote-mode player: network export sessions on its clock thread.
class PlayerExportHost : public IExportSessionHost {
 public:
  explicit PlayerExportHost(PlaybackPlayer* player) : player_(player) {}
  EPSession* CreateExportSession(const SExportParam& param, bool deliverOnly, const EPCallbacks& callbacks) override;
  void ReleaseExportSession(EPSession** session) override;

 private:
  PlaybackPlayer* player_;
};

class Export : public IExport {
 public:
  // host not owned.
  explicit Export(IExportSessionHost* host);
  ~Export() override;
  Export(const Export&) = delete;
  Export& operator=(const Export&) = delete;

  int start(const SExportParam& param, ExportOsdCallback osd, void* osdUser, ExportDataCallback data,
            void* dataUser) override;
  void stop() override;
  int getFormats(SExportFormat* formats, int32_t* count) override;

  // For checks.
  bool IsRunning() const { return running_.load(); }
  // The session's status and frame callbacks (also the entries of tests).
  static void StatusHandler(int32_t code, void* self);
  static void OsdHandler(time64_t time, const uint8_t* data, int32_t size, int32_t width, int32_t height,
                         const IPBPlayer::frameInfo* info, void* self);
  void ReportProgress(time64_t frameTime);

 protected:
  // Stops the progress thread and releases the session; idempotent. A
  // derived driver that owns the host calls it before the host goes.
  void Shutdown();

 private:
  static void ProgressEntry(const std::atomic<bool>* stop, void* self);
  void Progress(const std::atomic<bool>* stop);
  void Terminal(int32_t code);
  void Completion();
  // Both with mutex_ held: queues a report of the current run.
  void Post(int32_t code, int64_t value, int32_t extra);
  // Calls out the queued reports, without mutex_, from one thread at a time.
  void Deliver();
  void ReleaseSession();
  static void ReapEntry(Export* self);
  void Reap();
  // Waits until every session released from inside a callback is gone.
  void JoinReaper();

  IExportSessionHost* host_;
  std::atomic<int32_t> exportId_{-1};
  std::atomic<ExportOsdCallback> osd_{nullptr};
  std::atomic<void*> osdUser_{nullptr};
  std::atomic<ExportDataCallback> data_{nullptr};
  std::atomic<void*> dataUser_{nullptr};
  std::atomic<time64_t> startTime_{0};
  std::atomic<time64_t> endTime_{0};
  std::atomic<time64_t> firstFrame_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> progressStop_{false};
  // Once the end or a failure went out, nothing more is reported for this start.
  std::atomic<bool> ended_{false};
  // The session pointer: read by the progress thread, cleared before the
  // session is deleted. Also the sessions released from inside a callback,
  // which the reaper deletes once no callback of theirs runs any more.
  std::mutex sessionLock_;
  EPSession* session_ = nullptr;
  std::deque<EPSession*> retired_;
  bool reaping_ = false;
  std::thread reaper_;
  SysUtils::AprThread progress_;
  // The report state (running, ended, first frame, the queue below); never
  // held while calling out, so a callback may call stop() or start(), or
  // wait for a thread that reports.
  std::mutex mutex_;
  // Reports are queued in the order their state changed and called out by
  // one thread at a time, so no progress reaches the caller after the end.
  // Each carries the run it belongs to: a stop or a new start from inside a
  // callback drops what the old run still had queued.
  struct Report {
    uint64_t run;
    int32_t code;
    int64_t value;
    int32_t extra;
  };
  std::deque<Report> reports_;
  uint64_t run_ = 0;
  bool delivering_ = false;
};

// A driver over a player's sessions: export sessions of a recorder, or of
// the player's own recordings in local mode.
IExport* CreateExport(PlaybackPlayer* player);
// A driver over any host (not owned; it must outlive the driver).
IExport* CreateExport(IExportSessionHost* host);
void ReleaseExport(IExport** exporter);

}  // namespace Streaming
