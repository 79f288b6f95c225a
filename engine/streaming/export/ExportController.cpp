/*
 * Runs a list of camera exports one part after another and sums up the outcome. StartExport splits
 * each request into one part per segment the query returns and starts the first on the caller's
 * thread. When a driver callback books the end of a part, the booking picks the first unfinished
 * part, or the finish, and queues it as a step for the controller's own thread. The drivers are
 * replaced there because releasing the video driver waits for threads that run its callbacks.
 * itemsLock_ guards the part list, driverLock_ the two drivers and stepLock_ the queue; signals go
 * out with itemsLock_ released.
 */
#include "engine/streaming/export/ExportController.h"

#include <QDateTime>
#include <QFile>
#include <QMetaType>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/streaming/export/Export.h"
#include "engine/streaming/export/ExportSettings.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "sysutils/EngineLog.h"

namespace {

// Rights the user needs to export a camera.
constexpr int kExportRightCategory = 13;
constexpr int kExportRightItem = 206;
// Compared with the status GetRecordingServer returns for the server that holds the part.
constexpr int kConnectStatusDisconnected = 1;
// Also the starting value of the status variable, so a size query that leaves it untouched counts
// as answered.
constexpr int kBackupSizeOk = 1000;
// Metadata of a part with video starts this much earlier (100-ns units).
constexpr time64_t kMetadataLeadTime = 600000000;
// Picture size for parts that hold metadata only; a part with video leaves the size in its
// metadata request unset.
constexpr int kMetadataPictureWidth = 720;
constexpr int kMetadataPictureHeight = 480;
// 1601-01-01 to 1970-01-01 in 100-ns units.
constexpr int64_t kEpochDifference = 116444736000000000LL;

// Booked codes.
constexpr int32_t kBookDone = 0;
// The video driver's codes arrive in Book unchanged, so these numbers have to agree with that
// driver's; only metadata codes are translated first.
constexpr int32_t kBookProgress = 1;
constexpr int32_t kBookFailed = 6;
constexpr int32_t kBookRefused = 7;
constexpr int32_t kBookWriteFailed = 12;
constexpr int32_t kBookConnectionFailed = 13;

void CopyUtf8(char (&out)[Streaming::kExportTextBytes], const QString& text) {
  Streaming::CopyConnectText(out, text.toUtf8().constData());
}

// 10000 units of 100 ns make a millisecond, and the rest is cut off. For example, t =
// 116444736010000000 lies 10000000 units after 1970, which gives 1000 ms, or 00:00:01 UTC.
QDateTime ToUtc(time64_t t) { return QDateTime::fromMSecsSinceEpoch((t - kEpochDifference) / 10000, Qt::UTC); }

// Fields are not padded with zeros: 5 March 2024, 07:04:09 UTC, reads "2024 / 3 / 5 7 : 4 : 9".
// Used for the console line only.
std::string Stamp(time64_t t) {
  const QDateTime d = ToUtc(t);
  char buf[96];
  snprintf(buf, sizeof buf, "%d / %d / %d %d : %d : %d", d.date().year(), d.date().month(), d.date().day(),
           d.time().hour(), d.time().minute(), d.time().second());
  return buf;
}

// A write failure is left out on purpose of the summary, which has separate messages for it. A
// refusal counts as a failure here, although Book marks it as succeeded.
bool IsFailure(int32_t r) { return r == kBookFailed || r == kBookRefused || r == kBookConnectionFailed; }

}  // namespace

// The types are registered by name because Qt must copy signal arguments when a receiver lives in
// another thread; without this, queued delivery of those signals fails at run time.
CExportController::CExportController(IExportSite* site, IPlaybackController* source) : site_(site), source_(source) {
  qRegisterMetaType<time64_t>("time64_t");
  qRegisterMetaType<SExportCtx>("SExportCtx");
  qRegisterMetaType<SysUtils::RefcntPointer>("SysUtils::RefcntPointer");
  qRegisterMetaType<IPBPlayer::frameInfo>("IPBPlayer::frameInfo");
  qRegisterMetaType<SMetadataContext*>("SMetadataContext*");
  // Both signals come from the drivers' threads; their work goes to the
  // controller's own thread, whatever thread this object lives in.
  connect(
      this, &CExportController::ExportFinish, this, [this] { PostStep(kFinishStep); }, Qt::DirectConnection);
  connect(
      this, &CExportController::ExportNextVideoFile, this, [this](int index) { PostStep(index); },
      Qt::DirectConnection);
}

CExportController::~CExportController() {
  // Cleared first: if this destructor runs inside a step, RunSteps sees the flag when the step
  // returns and leaves without touching the deleted object.
  stepAlive_->store(false);
  {
    std::lock_guard<std::mutex> lock(stepLock_);
    stepQuit_ = true;
    steps_.clear();
  }
  stepWake_.notify_all();
  // A step may be pausing after a metadata start; waking it shortens the join below.
  WakeExport();
  if (stepThread_.joinable()) {
    // A receiver of the summary that deletes the controller runs on its
    // thread, which cannot wait for itself.
    if (stepThread_.get_id() == std::this_thread::get_id())
      stepThread_.detach();
    else
      stepThread_.join();
  }
  // After the step thread: a part it was starting is released too. The
  // sessions' bookings from here on post nothing.
  ReleaseVideoExport();
  ReleaseMetadataExport();
  // Last, because the metadata driver passes these contexts back with its callbacks; they must
  // outlive its release.
  qDeleteAll(contexts_);
}

// Called on whatever thread emitted the signal, often a driver's. It only queues, so the callback
// returns and its thread can end before the step releases the driver. The thread is made on the
// first step, and once stepQuit_ is set nothing is queued and no thread is started.
void CExportController::PostStep(int step) {
  {
    std::lock_guard<std::mutex> lock(stepLock_);
    if (stepQuit_) return;
    steps_.push_back(step);
    if (!stepThread_.joinable()) stepThread_ = std::thread([this] { RunSteps(); });
  }
  stepWake_.notify_one();
}

void CExportController::RunSteps() {
  // A copy of the shared flag, owned by this thread, so it can still be read after the controller
  // is gone.
  const std::shared_ptr<std::atomic<bool>> alive = stepAlive_;
  std::unique_lock<std::mutex> lock(stepLock_);
  for (;;) {
    stepWake_.wait(lock, [this] { return stepQuit_ || !steps_.empty(); });
    if (stepQuit_) return;
    const int step = steps_.front();
    steps_.pop_front();
    // Unlocked while the step runs, for two reasons: the step itself may book a part and so call
    // PostStep, which takes this lock, and if the controller is deleted meanwhile, the return
    // below must not unlock a mutex that no longer exists.
    lock.unlock();
    if (step == kFinishStep)
      OnExportFinish();
    else
      OnExportNextVideoFile(step);
    // A receiver of the step may have deleted the controller on this
    // thread: then nothing of it is touched again.
    if (!alive->load()) return;
    lock.lock();
  }
}

void CExportController::SetSegmentCallback(FailoverSegmentQuery query, void* user) {
  segmentQuery_ = query;
  segmentUser_ = user;
}

// An unknown format yields the bare path without an extension; DeletePartFiles relies on that to
// recognise it.
QString CExportController::OutputFileName(const SExportCtx& part) {
  switch (part.format) {
    case 0:
      return part.filePath + ".asf";
    case 1:
    case 2:
      return part.filePath + ".avi";
    case 4:
      return part.filePath + ".mov";
    default:
      return part.filePath;
  }
}

// Turns a free-form name into one file name inside the folder. Separators and control characters
// become underscores, so "a/b" in "/out" gives "/out/a_b" and cannot reach a subfolder. An empty
// folder leaves just the name.
QString CExportController::ExportFilePath(const QString& folder, const QString& baseName) {
  QString name;
  name.reserve(baseName.size());
  for (const QChar c : baseName) {
    const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F;
    name += unsafe ? QLatin1Char('_') : c;
  }
  // "." and ".." name the folder itself and its parent; a leading dot would
  // also hide the file.
  while (name.startsWith(QLatin1Char('.'))) name[0] = QLatin1Char('_');
  if (name.isEmpty()) name = QStringLiteral("_");
  QString path = folder;
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path + name;
}

void CExportController::DeletePartFiles(const SExportCtx& part) {
  // The writer names its files in capitals ("x.MOV", then "x_1.MOV", ...);
  // on a case-sensitive file system the lower-case name alone would miss
  // them, so both spellings and every continuation go.
  const QString lower = OutputFileName(part);
  if (QFile::exists(lower)) QFile::remove(lower);
  // Cutting off the path leaves the extension alone: "/out/x.mov" gives ".MOV". Without an
  // extension there are no capital names to look for.
  const QString ext = lower.mid(part.filePath.size()).toUpper();
  if (ext.isEmpty()) return;
  for (int i = 0;; ++i) {
    const QString name = part.filePath + (i ? QString("_%1").arg(i) : QString()) + ext;
    if (!QFile::exists(name)) break;
    QFile::remove(name);
  }
}

// Replaces the whole part list. With no segment query set, or no segments found, the list stays
// empty and the export finishes at once.
void CExportController::StartExport(QList<SExportCtx> requests) {
  {
    std::lock_guard<std::mutex> lock(itemsLock_);
    items_.clear();
    for (const SExportCtx& request : requests) {
      if (!segmentQuery_) continue;
      QList<FailoverSegment> segments;
      // Called with itemsLock_ held, so the query must not call back into anything here that takes
      // that lock.
      segmentQuery_(&segments, request.serverId, 0, request.startTime, request.endTime, segmentUser_);
      for (int i = 0; i < segments.size(); ++i) {
        SExportCtx part = request;
        part.startTime = segments[i].start;
        part.endTime = segments[i].end;
        part.targetServerId = segments[i].servingServerId;
        if (site_ && site_->HasRecordingServerAgent(segments[i].servingServerId) && segments.size() >= 2) {
          // Numbered from 1 with three digits: the first of several segments gets "_001", the
          // second "_002". Title and path get the same suffix, so the summary names the part as
          // its file is named.
          const QString suffix = QString("_%1").arg(i + 1, 3, 10, QChar('0'));
          part.fileTitle += suffix;
          part.filePath += suffix;
        }
        items_.append(part);
      }
    }
  }
  // Set before the first step, since OnExportFinish ignores a finish while this is false, and an
  // empty list finishes straight away.
  running_.store(true);
  OnExportNextVideoFile(0);
}

// Borrows the player of the playback source when that is another controller; otherwise makes one
// of its own and keeps it for later parts.
void CExportController::CreateVideoExport() {
  std::lock_guard<std::recursive_mutex> driver(driverLock_);
  IPBPlayer* player = nullptr;
  CPlaybackController* source = dynamic_cast<CPlaybackController*>(source_);
  if (source && source != this) player = source->GetPlayer();
  if (!player) {
    if (!player_) player_ = Streaming::CreatePlaybackPlayer();
    player = player_;
  }
  // If the player is not a Streaming::PlaybackPlayer the cast gives null. The driver is still
  // made, but it can create no session, so its start returns 0 and the part is booked as failed.
  if (!video_) video_ = Streaming::CreateExport(dynamic_cast<Streaming::PlaybackPlayer*>(player));
}

void CExportController::ReleaseVideoExport() {
  std::lock_guard<std::recursive_mutex> driver(driverLock_);
  if (video_) Streaming::ReleaseExport(&video_);
}

// Fills two lists that run in parallel: entry i of subNames belongs to entry i of names. Both stay
// empty while no video driver exists. The driver is asked twice, first for the count and then for
// the entries.
void CExportController::GetExportProfiles(QStringList& names, QList<QStringList>& subNames) {
  std::lock_guard<std::recursive_mutex> driver(driverLock_);
  names.clear();
  subNames.clear();
  if (!video_) return;
  int32_t count = 0;
  if (!video_->getFormats(nullptr, &count) || count <= 0) return;
  QList<Streaming::SExportFormat> formats;
  std::vector<Streaming::SExportFormat> entries(static_cast<size_t>(count));
  if (!video_->getFormats(entries.data(), &count)) return;
  for (int i = 0; i < count && i < static_cast<int>(entries.size()); ++i) {
    const Streaming::SExportFormat& f = entries[static_cast<size_t>(i)];
    // strnlen bounds the read, so a name that fills its whole array without a terminating zero is
    // still read correctly.
    names.append(QString::fromUtf8(f.name, static_cast<int>(strnlen(f.name, sizeof f.name))));
    QStringList subs;
    for (int k = 0; k < f.profileCount && k < Streaming::kExportProfileCount; ++k)
      subs.append(QString::fromUtf8(f.profiles[k], static_cast<int>(strnlen(f.profiles[k], sizeof f.profiles[k]))));
    subNames.append(subs);
  }
}

// Refused parts are passed over. Takes itemsLock_ itself, so call it without that lock.
void CExportController::DeleteFailedPartsFiles() {
  std::lock_guard<std::mutex> lock(itemsLock_);
  for (const SExportCtx& part : items_)
    if (part.finished &&
        (part.result == kBookFailed || part.result == kBookWriteFailed || part.result == kBookConnectionFailed))
      DeletePartFiles(part);
}

bool CExportController::StartVideoExport(Streaming::SExportParam request, Streaming::ExportOsdCallback osd,
                                         void* osdUser, Streaming::ExportDataCallback status, void* statusUser) {
  // Recursive, because the release and create calls below take the same lock again; holding it
  // throughout keeps another thread from swapping the driver between them.
  std::lock_guard<std::recursive_mutex> driver(driverLock_);
  ReleaseVideoExport();
  // A failed part's session may have written on after its file was deleted
  // at the failure; it has stopped now.
  DeleteFailedPartsFiles();
  CreateVideoExport();
  return video_ && video_->start(request, osd, osdUser, status, statusUser) == 1;
}

void CExportController::CreateMetadataExport() {
  std::lock_guard<std::recursive_mutex> driver(driverLock_);
  if (!metadata_) metadata_ = Streaming::CreateExportMetadata();
}

void CExportController::ReleaseMetadataExport() {
  std::lock_guard<std::recursive_mutex> driver(driverLock_);
  Streaming::ReleaseExportMetadata(&metadata_);
}

bool CExportController::StartMetadataExport(MetadataExportRequest request, MetadataDataCallback data, void* dataUser,
                                            MetadataStatusCallback status, void* statusUser) {
  std::lock_guard<std::recursive_mutex> driver(driverLock_);
  ReleaseMetadataExport();
  CreateMetadataExport();
  return metadata_ && metadata_->Start(request, data, dataUser, status, statusUser) == 1;
}

// Stops both drivers before deleting anything, so no session is still writing the file. Emits no
// summary of its own.
void CExportController::CancelExport() {
  {
    // Parts booked before the cancel start nothing after it.
    std::lock_guard<std::mutex> lock(stepLock_);
    steps_.clear();
  }
  ReleaseVideoExport();
  ReleaseMetadataExport();
  std::lock_guard<std::mutex> lock(itemsLock_);
  for (const SExportCtx& part : items_) {
    // Parts run in list order, so the first unfinished one is the one that was being written.
    // Completed parts before it keep their files.
    if (!part.finished) {
      DeletePartFiles(part);
      break;
    }
  }
}

// Ends the pause that follows a metadata start before its time is up.
void CExportController::WakeExport() {
  std::lock_guard<std::mutex> lock(waitLock_);
  wait_.notify_one();
}

// Starts part i: checks the right, starts its metadata exports, then its video. A failure on the
// way is booked, and the booking moves the export on to the next part.
void CExportController::OnExportNextVideoFile(int i) {
  SExportCtx p;
  {
    std::unique_lock<std::mutex> lock(itemsLock_);
    if (i < 0 || i >= items_.size()) {
      // Nothing (left) to export: the export ends at once.
      lock.unlock();
      if (items_.isEmpty()) emit ExportFinish();
      return;
    }
    // A part can be named twice: two bookings of part 0 both pick part 1. The flag lets the first
    // one start it and turns the second into nothing.
    if (items_[i].started) return;
    items_[i].started = true;
    // Works on a copy from here, so the site calls and driver starts below run without itemsLock_,
    // which the driver callbacks need.
    p = items_[i];
  }
  if (site_ && !site_->GetGeneralItemAccess(kExportRightCategory, kExportRightItem, p.serverId, p.deviceId)) {
    Book(i, kBookRefused, 0);
    return;
  }
  if (!p.metadataSources.isEmpty()) {
    // These are the two formats passed through as received further down; combined with metadata
    // they are booked as a write failure before anything starts.
    if (p.format == 1 || p.format == 4) {
      Book(i, kBookWriteFailed, 0);
      return;
    }
    for (const ServerDeviceId& s : p.metadataSources) {
      MetadataExportRequest request;
      if (!site_ || !site_->FillConnectInfo(s.serverId, s.deviceId, &request.connection, nullptr)) {
        Book(i, kBookFailed, 0);
        return;
      }
      request.connection.streamKind = Streaming::kStreamKindMetadata;
      request.kind = -1;
      request.startTime = p.startTime;
      request.endTime = p.endTime;
      if (p.withVideo && site_->HasRecordingServerAgent(p.targetServerId)) {
        int code = kBackupSizeOk;
        const uint64_t size = site_->QueryBackupDataSize(p.serverId, p.deviceId, p.startTime, p.endTime, &code);
        if (code == kBackupSizeOk) {
          // A size of 0 means the serving server holds no video for this span, so the part goes on
          // as metadata only. If the query fails, the choice stays as requested.
          p.withVideo = size != 0;
          std::lock_guard<std::mutex> lock(itemsLock_);
          // Written back to the list as well, because MetadataStatus reads it there to decide
          // whether the metadata's end also ends the part.
          items_[i].withVideo = p.withVideo;
        }
      }
      if (p.withVideo) {
        // 600000000 units of 100 ns are 60 seconds. Kind stays -1 and no path is set here; the
        // file settings are filled in only for a part without video.
        request.startTime -= kMetadataLeadTime;
      } else {
        request.kind = p.format;
        request.reserved = p.exportOption;
        Streaming::CopyConnectText(request.path, p.filePath.toUtf8().constData());
        request.width = kMetadataPictureWidth;
        request.height = kMetadataPictureHeight;
      }
      SMetadataContext* context = new SMetadataContext;
      context->controller = this;
      {
        std::lock_guard<std::mutex> lock(itemsLock_);
        context->item = &items_[i];
      }
      context->index = i;
      context->sourceServerId = s.serverId;
      context->sourceDeviceId = s.deviceId;
      // Kept in the list because the driver holds the raw pointer as its user argument.
      contexts_.append(context);
      if (!StartMetadataExport(request, &CExportController::MetadataData, context, &CExportController::MetadataStatus,
                               context))
        Book(i, kBookFailed, 0);
      // Neither itemsLock_ nor a lock taken by the start is held during the pause, so metadata
      // callbacks can book meanwhile.
      std::unique_lock<std::mutex> lock(waitLock_);
      wait_.wait_for(lock, std::chrono::milliseconds(Streaming::exportSettings().metadataStartWaitMillis));
    }
  }
  // A part with metadata only is finished by MetadataStatus, which books its end.
  if (!p.withVideo) return;

  QString host;
  int port = 0;
  QString user;
  QString password;
  int connectStatus = 0;
  const bool target =
      site_ && site_->GetRecordingServer(p.targetServerId, &host, &port, &user, &password, &connectStatus);
  if (player_ && (!target || connectStatus == kConnectStatusDisconnected)) {
    Book(i, kBookFailed, 0);
    return;
  }
  Streaming::SExportParam request;
  request.kind = -1;
  QString deviceName;
  if (!site_ || !site_->FillConnectInfo(p.serverId, p.deviceId, &request.connection, &deviceName)) {
    Book(i, kBookFailed, 0);
    return;
  }
  request.connection.streamKind = Streaming::kStreamKindCamera;
  request.connection.originalServerId = p.serverId;
  request.connection.targetServerId = p.targetServerId;
  // The filled-in connection describes the camera on its own server. When the server holding this
  // segment is known, its address and login replace those, while both server ids stay in the
  // request.
  if (target) {
    Streaming::CopyConnectText(request.connection.host, host.toUtf8().constData());
    request.connection.port = port;
    Streaming::CopyConnectText(request.connection.userName, user.toUtf8().constData());
    Streaming::CopyConnectText(request.connection.password, password.toUtf8().constData());
  }
  request.excludeAudio = p.withAudio ? 0 : 1;
  request.passThrough = (p.format == 1 || p.format == 4) ? 1 : 0;
  // The driver hands this id back with each report and picture; it is how VideoStatus and VideoOsd
  // find the part.
  request.exportId = i;
  CopyUtf8(request.path, p.filePath);
  CopyUtf8(request.watermarkText, deviceName);
  request.startTime = p.startTime;
  request.endTime = p.endTime;
  request.kind = p.format;
  request.exportOption = p.exportOption;
  SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                           "(UTC) host server id : %" PRIu64 " / target server id : %" PRIu64 " / device id : %" PRIu64
                           " / ExportVideo / %s ~ %s",
                           request.connection.originalServerId, request.connection.targetServerId,
                           request.connection.deviceId, Stamp(p.startTime).c_str(), Stamp(p.endTime).c_str());
  // A part passed through as received gets no OSD callback, so VideoOsd sees decoded parts only.
  if (!StartVideoExport(request, request.passThrough ? nullptr : &CExportController::VideoOsd, this,
                        &CExportController::VideoStatus, this))
    Book(i, kBookFailed, 0);
}

// Records a result for part k and decides what comes next. Runs on driver threads as well as in
// steps. Codes it does not know, such as 3 or 20, change nothing and start nothing.
void CExportController::Book(int k, int32_t c, int64_t value) {
  if (c > kBookConnectionFailed) return;
  int next = -1;
  {
    std::unique_lock<std::mutex> lock(itemsLock_);
    const int n = items_.size();
    if (c == kBookProgress) {
      // Each part is an equal share of the whole: part 2 of 4 parts (counted from 0) at 50 percent
      // gives (50 + 200) / 4 = 62. The check on n avoids a division by zero on an empty list.
      const unsigned v =
          n ? static_cast<unsigned>(value + static_cast<int64_t>(k) * 100) / static_cast<unsigned>(n) : 0;
      // Released before the signal, since a directly connected receiver may call back into code
      // that takes the lock.
      lock.unlock();
      emit UpdateProgress(static_cast<int>(v));
      return;
    }
    if (k < 0 || k >= n) return;
    SExportCtx& part = items_[k];
    switch (c) {
      case kBookDone:
        part.succeeded = true;
        part.finished = true;
        part.denied = false;
        break;
      case kBookRefused:
        // A refusal sets succeeded and denied together, so succeeded alone does not prove that a
        // file was written.
        part.succeeded = true;
        part.denied = true;
        part.finished = true;
        break;
      case kBookFailed:
      case kBookWriteFailed:
      case kBookConnectionFailed:
        part.finished = true;
        part.succeeded = false;
        part.denied = false;
        DeletePartFiles(part);
        break;
      default:
        return;
    }
    part.result = c;
    // Searches from the start rather than from k + 1, so a repeated booking cannot skip a part;
    // one already running is caught by its started flag.
    for (int j = 0; j < n; ++j) {
      if (!items_[j].finished) {
        next = j;
        break;
      }
    }
  }
  // After the lock's scope, and both signals merely queue a step, so a driver callback is not held
  // up by the next start.
  if (next >= 0)
    emit ExportNextVideoFile(next);
  else
    emit ExportFinish();
}

void CExportController::VideoStatus(int32_t itemIndex, int32_t code, int64_t value, int32_t, void* self) {
  static_cast<CExportController*>(self)->Book(itemIndex, code, value);
}

// The picture is the session's own buffer, lent for this call. A receiver must draw before the
// signal returns, which needs a direct connection.
void CExportController::VideoOsd(int32_t itemIndex, uint8_t* picture, int32_t width, int32_t height, time64_t time,
                                 void* self) {
  CExportController* c = static_cast<CExportController*>(self);
  SExportCtx part;
  {
    std::lock_guard<std::mutex> lock(c->itemsLock_);
    if (itemIndex < 0 || itemIndex >= c->items_.size()) return;
    part = c->items_[itemIndex];
  }
  emit c->WriteOSD(part, time, picture, width, height);
}

// Translates metadata codes, whose numbers overlap the booked ones with other meanings: metadata 6
// is a write failure and is booked as 12, while booked 6 is a general failure. For a part with
// video only failures are booked, as the video export decides its progress and end.
void CExportController::MetadataStatus(int32_t code, int32_t value, void* user) {
  SMetadataContext* context = static_cast<SMetadataContext*>(user);
  if (!context || !context->controller) return;
  CExportController* c = context->controller;
  // Booked on the part the context belongs to, so a later part's metadata
  // never re-books a finished first part.
  const int k = context->index;
  bool withVideo;
  {
    std::lock_guard<std::mutex> lock(c->itemsLock_);
    if (k < 0 || k >= c->items_.size()) return;
    withVideo = c->items_[k].withVideo;
  }
  switch (code) {
    case 4:
      c->Book(k, kBookFailed, value);
      break;
    case 5:
      c->Book(k, kBookRefused, value);
      break;
    case 6:
      c->Book(k, kBookWriteFailed, value);
      break;
    case 7:
      c->Book(k, kBookConnectionFailed, value);
      break;
    case 0:
    case 1:
      if (!withVideo) c->Book(k, code, value);
      break;
    // Any other code counts as the end of the metadata.
    default:
      if (!withVideo) c->Book(k, kBookDone, value);
      break;
  }
}

void CExportController::MetadataData(time64_t time, SysUtils::RefcntPointer* data, int32_t length, int32_t width,
                                     int32_t height, const IPBPlayer::frameInfo* info, void* user) {
  SMetadataContext* context = static_cast<SMetadataContext*>(user);
  if (!context || !context->controller) return;
  // Missing data or info is replaced by a default value, so receivers get a value in either case.
  // The context tells them which part and source it belongs to.
  emit context->controller->WriteData(time, data ? *data : SysUtils::RefcntPointer(), length, width, height,
                                      info ? *info : IPBPlayer::frameInfo(), context);
}

void CExportController::OnExportFinish() {
  // The exchange lets only one finish through per StartExport; a late booking that finds no
  // unfinished part queues another, which ends here.
  if (!running_.exchange(false)) return;
  // The last part's session is done: stop it before its failed file goes
  // for good (it may have written on after the failure was booked).
  ReleaseVideoExport();
  DeleteFailedPartsFiles();
  // Titles by outcome: a for failed connections, b for write failures, c for general failures and
  // refusals.
  QString a;
  QString b;
  QString c;
  bool allDenied = true;
  bool anyFailed = false;
  bool anyWrite = false;
  int count;
  int32_t onlyResult = -1;
  {
    std::lock_guard<std::mutex> lock(itemsLock_);
    count = items_.size();
    for (const SExportCtx& part : items_) {
      if (part.result == kBookConnectionFailed) a += "\r\n" + part.fileTitle;
      if (part.result == kBookWriteFailed) b += "\r\n" + part.fileTitle;
      if (part.result == kBookFailed || part.result == kBookRefused) c += "\r\n" + part.fileTitle;
      allDenied = allDenied && part.denied;
      anyFailed = anyFailed || IsFailure(part.result);
      anyWrite = anyWrite || part.result == kBookWriteFailed;
    }
    if (count == 1) onlyResult = items_[0].result;
  }
  if (anyFailed || anyWrite) {
    int code = 0;
    QString text;
    if (count == 1) {
      code = IsFailure(onlyResult) ? MSG_ONE_FAILED : MSG_ONE_WRITE_FAILED;
    } else {
      // Later cases replace the code and text of earlier ones. With one part failed and one write
      // failure, the message is the write failure's and lists that part; if each part was refused,
      // the last case wins.
      if (anyFailed) {
        text = c + a;
        code = MSG_SOME_FAILED;
      }
      if (anyWrite) {
        text = b;
        code = MSG_SOME_WRITE_FAILED;
      }
      if (allDenied) {
        text = c;
        code = MSG_ALL_DENIED;
      }
    }
    emit MessageNotify(code, text);
  }
  // Sent after success too. It stays the last statement because a receiver may delete the
  // controller here.
  emit FinisheNotify();
}
