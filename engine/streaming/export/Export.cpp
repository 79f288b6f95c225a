#include "engine/streaming/export/Export.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/streaming/export/EPSession.h"
#include "engine/streaming/export/ExportSettings.h"
#include "engine/streaming/export/LocalEPSession.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "sysutils/CallbackScope.h"
#include "sysutils/CallbackWatchdog.h"
#include "sysutils/Clock.h"

namespace Streaming {

namespace {

constexpr char kDataCallbackName[] = "export video error/data callback";
constexpr char kOsdCallbackName[] = "export video OSD callback";
constexpr char kMovFormatName[] = "MOV";

// The host over a player: a local-mode player exports its own recordings.
std::unique_ptr<IExportSessionHost> HostFor(PlaybackPlayer* player) {
  if (player && player->IsLocalMode())
    return std::unique_ptr<IExportSessionHost>(new LocalExportHost(player, player->LocalStore()));
  return std::unique_ptr<IExportSessionHost>(new PlayerExportHost(player));
}

// A driver made by CreateExport(player) owns the host over that player.
class OwningExport : public Export {
 public:
  explicit OwningExport(PlaybackPlayer* player) : OwningExport(HostFor(player)) {}
  ~OwningExport() override { Shutdown(); }

 private:
  explicit OwningExport(std::unique_ptr<IExportSessionHost> host) : Export(host.get()), host_(std::move(host)) {}
  std::unique_ptr<IExportSessionHost> host_;
};

}  // namespace

ExportSettings& exportSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static ExportSettings& s = *new ExportSettings;
  return s;
}

// ---- Host over a player -----------------------------------------------------

EPSession* PlayerExportHost::CreateExportSession(const SExportParam& param, bool deliverOnly,
                                                 const EPCallbacks& callbacks) {
  if (!player_) return nullptr;
  EPSession* session = new EPSession(callbacks, param, deliverOnly);
  session->createProtocol();
  session->connect();
  player_->AddClockTask(session);
  return session;
}

void PlayerExportHost::ReleaseExportSession(EPSession** session) {
  if (!session || !*session) return;
  if (player_) player_->RemoveClockTask(*session);
  (*session)->stop();
  delete *session;
  *session = nullptr;
}

// ---- Driver -----------------------------------------------------------------

Export::Export(IExportSessionHost* host) : host_(host) { progress_.start(&Export::ProgressEntry, this); }

Export::~Export() { Shutdown(); }

void Export::Shutdown() {
  progress_.stop();
  progress_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_.store(false);
  }
  ReleaseSession();
  JoinReaper();
}

int Export::start(const SExportParam& param, ExportOsdCallback osd, void* osdUser, ExportDataCallback data,
                  void* dataUser) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_.load() || !host_) return 0;
    startTime_.store(param.startTime);
    endTime_.store(param.endTime);
    exportId_.store(param.exportId);
    osd_.store(osd);
    osdUser_.store(osdUser);
    data_.store(data);
    dataUser_.store(dataUser);
    if (!data || param.endTime < param.startTime) return 0;
    ++run_;
    progressStop_.store(false);
    ended_.store(false);
    firstFrame_.store(0);
    if (progress_.isFinished() || !progress_.isRunning()) {
      progress_.join();
      progress_.start(&Export::ProgressEntry, this);
    }
    // Running before the session exists: its first report may come at once,
    // and a second start is refused meanwhile.
    running_.store(true);
  }
  // Sessions are made and released without the driver's lock: a session
  // reports from its first step on, and reports take that lock.
  ReleaseSession();
  EPCallbacks callbacks;
  callbacks.frame = &Export::OsdHandler;
  callbacks.frameUser = this;
  callbacks.status = &Export::StatusHandler;
  callbacks.statusUser = this;
  EPSession* session = host_->CreateExportSession(param, false, callbacks);
  if (!session) {
    running_.store(false);
    return 0;
  }
  std::lock_guard<std::mutex> guard(sessionLock_);
  session_ = session;
  return 1;
}

void Export::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++run_;
  }
  ReleaseSession();
}

void Export::ReleaseSession() {
  EPSession* session;
  {
    std::lock_guard<std::mutex> guard(sessionLock_);
    session = session_;
    session_ = nullptr;
    if (session && SysUtils::CallbackScope::Inside(this)) {
      // Released from inside a callback: the caller may be the session's own
      // thread (deleting it joins that thread), or the clock pass waiting to
      // step it. Queued under the same lock that detached it, so a shutdown
      // that finds no session also finds the reaper that has it.
      session->Silence();
      retired_.push_back(session);
      if (!reaping_) {
        reaping_ = true;
        if (reaper_.joinable()) reaper_.join();  // it has already left its loop
        reaper_ = std::thread(&Export::ReapEntry, this);
      }
      return;
    }
  }
  if (session && host_) host_->ReleaseExportSession(&session);
}

void Export::ReapEntry(Export* self) { self->Reap(); }

void Export::Reap() {
  for (;;) {
    EPSession* session;
    {
      std::lock_guard<std::mutex> guard(sessionLock_);
      if (retired_.empty()) {
        reaping_ = false;
        return;
      }
      session = retired_.front();
      retired_.pop_front();
    }
    if (host_) host_->ReleaseExportSession(&session);
  }
}

void Export::JoinReaper() {
  std::thread reaper;
  {
    std::lock_guard<std::mutex> guard(sessionLock_);
    reaper = std::move(reaper_);
  }
  if (reaper.joinable()) reaper.join();
}

int Export::getFormats(SExportFormat* formats, int32_t* count) {
  if (!count) return 0;
  if (formats) {
    SExportFormat f;
    f.kind = 4;
    std::strncpy(f.name, kMovFormatName, sizeof f.name - 1);
    f.profileCount = 0;
    formats[0] = f;
  }
  *count = 1;
  return 1;
}

void Export::Post(int32_t code, int64_t value, int32_t extra) { reports_.push_back({run_, code, value, extra}); }

void Export::Deliver() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The thread calling out now sends what was queued meanwhile, after its own.
  if (delivering_) return;
  delivering_ = true;
  while (!reports_.empty()) {
    const Report report = reports_.front();
    reports_.pop_front();
    const ExportDataCallback data = data_.load();
    if (report.run != run_ || !data) continue;
    void* const user = dataUser_.load();
    const int32_t id = exportId_.load();
    lock.unlock();
    {
      SysUtils::CallbackWatchdog watchdog(kDataCallbackName, this);
      const SysUtils::CallbackScope calling(this);
      data(id, report.code, report.value, report.extra, user);
    }
    lock.lock();
  }
  delivering_ = false;
}

void Export::StatusHandler(int32_t code, void* self) {
  Export* e = static_cast<Export*>(self);
  if (!e) return;
  switch (code) {
    case kEPConnectionFailed:
    case kEPClosedWhileWaiting:
      e->Terminal(kExportConnectionFailed);
      break;
    case kEPRefused:
      e->Terminal(kExportRefused);
      break;
    case kEPWriterStop:
      e->Terminal(kExportDone);
      break;
    case kEPWriteFailed:
      e->Terminal(kExportWriteFailed);
      break;
    case kEPFinished:
      e->Completion();
      break;
    default:
      break;
  }
}

void Export::Terminal(int32_t code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // One terminal code per export: a refusal is often followed by the end of
    // the answer, which must not turn into a success afterwards.
    if (ended_.exchange(true)) return;
    running_.store(false);
    progressStop_.store(true);
    Post(code, 0, -1);
  }
  Deliver();
}

void Export::Completion() {
  // Counted before calling out: the caller may stop the export from its
  // callback, and the finished session's count no longer changes.
  int32_t parts = 0;
  {
    std::lock_guard<std::mutex> guard(sessionLock_);
    if (session_) session_->getValue(kValuePartCounter, &parts);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_.exchange(true)) return;
    progressStop_.store(true);
    Post(kExportProgress, 100, -1);
    Post(kExportDone, 100, parts);
  }
  Deliver();
}

void Export::OsdHandler(time64_t time, const uint8_t* data, int32_t, int32_t width, int32_t height,
                        const IPBPlayer::frameInfo*, void* self) {
  Export* e = static_cast<Export*>(self);
  if (!e || !e->running_.load()) return;
  const ExportOsdCallback osd = e->osd_.load();
  if (!osd) return;
  SysUtils::CallbackWatchdog watchdog(kOsdCallbackName, e);
  const SysUtils::CallbackScope calling(e);
  // The picture is the session's own buffer, lent for drawing on.
  osd(e->exportId_.load(), const_cast<uint8_t*>(data), width, height, time, e->osdUser_.load());
}

void Export::ProgressEntry(const std::atomic<bool>* stop, void* self) { static_cast<Export*>(self)->Progress(stop); }

void Export::Progress(const std::atomic<bool>* stop) {
  while (!stop->load()) {
    if (progressStop_.load()) return;
    time64_t t = 0;
    bool have = false;
    {
      std::lock_guard<std::mutex> guard(sessionLock_);
      if (session_) have = session_->getValue(kValueLastWrittenTime, &t) == 1;
    }
    if (have) ReportProgress(t);
    SysUtils::Clock::nap(exportSettings().progressPollMicros);
  }
}

void Export::ReportProgress(time64_t t) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (t == 0 || !running_.load() || ended_.load()) return;
    const time64_t end = endTime_.load();
    int64_t percent;
    if (t < startTime_.load()) {
      percent = 0;
    } else if (t > end) {
      percent = 99;
    } else {
      time64_t first = firstFrame_.load();
      if (first == 0) {
        firstFrame_.store(t);
        first = t;
      }
      percent = end == first ? 0 : (t - first) * 100 / (end - first);
    }
    // Queued with the state it was computed from, so it cannot pass the end.
    Post(kExportProgress, percent, -1);
  }
  Deliver();
}

IExport* CreateExport(PlaybackPlayer* player) { return new OwningExport(player); }

IExport* CreateExport(IExportSessionHost* host) { return new Export(host); }

void ReleaseExport(IExport** exporter) {
  if (!exporter || !*exporter) return;
  delete *exporter;
  *exporter = nullptr;
}

}  // namespace Streaming
