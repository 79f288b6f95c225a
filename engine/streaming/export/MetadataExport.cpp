/*
 * Exports or searches recorded metadata over a recorder connection. ExportMetadata and
 * QueryMetadata each own one session and a monitor thread that steps it through connecting,
 * requesting and finishing. Parts arriving from the connection pass through the session's queue to
 * its output thread, which hands them to the client and, for an export, can also write pictures to
 * a file. Outcomes come back through the status relays, which use finished_ to let a single final
 * one through. The monitor uses the session without holding the lock, so it must be joined before
 * the session is replaced or destroyed.
 */
#include "engine/streaming/export/MetadataExport.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/media/MimeCodecTable.h"
#include "engine/streaming/export/ExportSettings.h"
#include "sysutils/CallbackWatchdog.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Log.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/Clock.h"

namespace Streaming {

namespace {

constexpr char kQueryDataWatch[] = "query metadata return data callback";
constexpr char kQueryErrorWatch[] = "query metadata error callback";
constexpr char kExportDataWatch[] = "export metadata return data callback";
constexpr char kExportProgressWatch[] = "export metadata progress callback";
constexpr int64_t kMonitorPauseMicros = 1000;
constexpr int64_t kOutputPollMicros = 1000;

// Progress kinds of a metadata export.
constexpr int32_t kProgressEnd = 0;
// These numbers reach the client's progress callback unchanged, so they are part of the interface.
// Only this kind is sent repeatedly, with a percentage.
constexpr int32_t kProgressStep = 1;
constexpr int32_t kProgressUnsupported = 6;
constexpr int32_t kProgressFailed = 7;

// Error codes of a metadata query.
constexpr int32_t kMetaQueryOk = 0;
// Sent to the client's error callback as they are; ErrorCodeFor() maps the session's codes onto
// them.
constexpr int32_t kMetaQueryUnsupported = 6;
constexpr int32_t kMetaQueryFailed = 7;
constexpr int32_t kMetaQueryStopped = 8;

// Session states.
constexpr int32_t kStateIdle = 0;
// kStateIdle doubles as the mark of a failure: Report() sets it, and step() ends the session when
// it finds it.
constexpr int32_t kStateConnecting = 1;
constexpr int32_t kStateSent = 2;
constexpr int32_t kStateRefused = 8;
constexpr int32_t kStateAllReceived = 9;

// The caller lets only kinds 0 and 2 through, so the second branch stands for kind 2.
const char* MetadataExtensionOf(int32_t kind) { return kind == 0 ? ".ASF" : ".AVI"; }

}  // namespace

// ---- Session ----------------------------------------------------------------

MetadataEPSession::MetadataEPSession(const MetadataSessionCallbacks& callbacks, const SExportMetadataParam& request)
    : query_(false), request_(request), callbacks_(callbacks), queued_(false) {
  endTime_ = request.endTime;
  protocol_.reset(new EPProtocol(this, request.connection.userName, request.connection.password, true));
  Init();
}

MetadataEPSession::MetadataEPSession(const MetadataSessionCallbacks& callbacks, const SMetadataQuery* query)
    : query_(true), queryRecord_(query), callbacks_(callbacks), queued_(false) {
  // -1 means that no picture file is wanted.
  request_.kind = -1;
  endTime_ = query ? query->endTime : 0;
  if (query) {
    Streaming::CopyConnectText(request_.connection.host, query->host);
    request_.connection.port = query->port;
  }
  protocol_.reset(new EPProtocol(this, query ? query->user : "", query ? query->password : "", true));
  Init();
}

// Called last in both constructors: the output thread starts working on this object at once, so
// the members it uses must be set by then.
void MetadataEPSession::Init() { output_.start(&MetadataEPSession::OutputEntry, this); }

MetadataEPSession::~MetadataEPSession() {
  StopOutput();
  queue_.Clear();
  // Its reader events may read the pointer until its destructor has detached us.
  delete protocol_.get();
  (void)protocol_.release();
  if (writer_ && writer_->IsOpen()) writer_->Close();
}

// Ends the output thread without delivering what is still queued. The abort and the signal come
// before the join, so that a thread waiting for a part wakes up and sees the stop flag.
void MetadataEPSession::StopOutput() {
  output_.stop();
  queue_.Abort();
  queued_.signal();
  // A stop asked for from a delivery callback runs on the output thread: it
  // ends by itself once the callback returns, and is joined later.
  if (std::this_thread::get_id() != outputThread_.load()) output_.join();
}

void MetadataEPSession::connect() {
  std::lock_guard<std::mutex> lock(startStopLock_);
  protocol_->connect(request_.connection.host, request_.connection.port);
  std::lock_guard<std::mutex> state(stateLock_);
  status_.store(kStateConnecting);
}

// Returns the result of the stop request, or 0 when there is no connection to send it on. With
// finished_ set and the phase at 3, later steps do nothing.
int MetadataEPSession::stop() {
  int sent;
  {
    std::lock_guard<std::mutex> lock(startStopLock_);
    StopOutput();
    sent = protocol_->isConnected() ? protocol_->requestMetadataStop() : 0;
    finished_.store(true);
    phase_.store(3);
  }
  // Reported after startStopLock_ is released, because the callback can run client code and a
  // std::mutex cannot be locked twice by one thread.
  Report(kMetaStopped);
  return sent;
}

// Only the failure and refusal codes change the state; the others are just passed on. The callback
// runs outside stateLock_, so it may call back into the session.
void MetadataEPSession::Report(int32_t code) {
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    if (code == kMetaFailed || code == kMetaFault5001)
      status_.store(kStateIdle);
    else if (code == kMetaRefused)
      status_.store(kStateRefused);
  }
  if (code == kMetaAllDelivered) position_.store(endTime_);
  if (callbacks_.status) callbacks_.status(code, callbacks_.statusUser);
}

// Translates the connection's codes into session codes. The first three close the connection and
// change the state; the last three leave both as they are, so it is up to the status callback
// whether they end anything.
void MetadataEPSession::onStatus(int32_t code) {
  switch (code) {
    case kEPConnectionFailed:
      protocol_->close();
      Report(kMetaFailed);
      break;
    case kEPRefused:
      protocol_->close();
      Report(kMetaRefused);
      break;
    case kEPFault5001:
      protocol_->close();
      Report(kMetaFault5001);
      break;
    case kEPFault1044:
      Report(kMetaFault1044);
      break;
    case kEPClosedWhileWaiting:
      Report(kMetaConnectionClosed);
      break;
    case kEPFault1002:
      Report(kMetaFault1002);
      break;
    default:
      break;
  }
}

void MetadataEPSession::pushSourceFrame(int32_t flag, const SysUtils::SourceFrame* frame) {
  if (flag != 0 || !frame) return;
  // The queue keeps the part beyond this call, until the output thread takes it, so it needs a
  // frame object of its own.
  if (queue_.Push(std::make_unique<SysUtils::SourceFrame>(*frame))) queued_.signal();
}

// Marks the stream as complete. That lets the output thread end once its queue is empty and moves
// step() on to the finishing phase. The lock keeps the "sent" update in step() from overwriting
// this state.
void MetadataEPSession::onEnd(int32_t code) {
  if (code != -1) return;
  std::lock_guard<std::mutex> lock(stateLock_);
  status_.store(kStateAllReceived);
  queued_.signal();
}

// value must point to a 64-bit integer. The result is the time of the last part handled, or 0
// before the first one.
int MetadataEPSession::getValue(int32_t id, void* value) {
  if (id != kValueLastWrittenTime || !value) return 0;
  *static_cast<int64_t*>(value) = position_.load();
  return 1;
}

// Phase 0 waits for the connection and sends the request, phase 1 waits for the parts, phase 2
// finishes and phase 3 is the end. Each call does at most one transition, on the owner's monitor
// thread.
void MetadataEPSession::step() {
  const int32_t phase = phase_.load();
  if (phase == 0) {
    if (protocol_->isConnected()) {
      int sent;
      if (query_)
        sent = queryRecord_ ? protocol_->requestMetadataSearch(*queryRecord_) : 0;
      else
        sent = protocol_->requestMetadataExport(request_.startTime, request_.endTime, request_.connection.sessionId,
                                                request_.connection.targetServerId,
                                                request_.connection.originalServerId, request_.connection.deviceId);
      if (sent) {
        // The recorder may have answered in full (or refused) on the
        // connection's thread before we get here: only a session still
        // connecting becomes "sent", or that outcome would be lost and the
        // search end in the idle time-out as a failure.
        std::lock_guard<std::mutex> lock(stateLock_);
        if (status_.load() == kStateConnecting) status_.store(kStateSent);
      }
      phase_.store(1);
      return;
    }
    // Still connecting: try again at the next step. Any other state without a connection means
    // that the attempt has failed.
    if (status_.load() == kStateConnecting || finished_.load()) return;
    Report(kMetaFailed);
    finished_.store(true);
    return;
  }
  if (finished_.load()) return;
  // Tested before the failure check below, so that a connection falling idle after the last part
  // does not turn a complete transfer into a failure.
  if (phase == 1 && status_.load() == kStateAllReceived) {
    phase_.store(2);
    return;
  }
  if (phase == 2) {
    // The output thread is not told to stop here: it ends by itself when the queue is drained, so
    // every queued part is handled first. Only after the join can the writer be closed without the
    // other thread using it.
    output_.join();
    if (writer_ && writer_->IsOpen()) writer_->Close();
    protocol_->close();
    position_.store(endTime_);
    phase_.store(3);
    finished_.store(true);
    // Reported last, when the file is closed and the position stands at the end time.
    if (callbacks_.status) callbacks_.status(kMetaAllDelivered, callbacks_.statusUser);
    return;
  }
  // An idle state is left by a reported failure, such as kMetaFailed or kMetaFault5001; the
  // time-out catches a recorder that has gone silent.
  if (status_.load() == kStateIdle || protocol_->isIdleTimedOut()) {
    Report(kMetaFailed);
    finished_.store(true);
  }
}

// Packs the part's origin into the reserved fields: the server id in the first bytes, the device
// id directly after it, then time and duration in reserved2. Clients rely on this layout.
IPBPlayer::frameInfo MetadataEPSession::InfoOf(const SysUtils::SourceFrame& part) {
  IPBPlayer::frameInfo info;
  info.immervisionSetting = -1;
  info.immervisionSdkId = 0;
  std::memcpy(info.reserved, &part.sourceServerId, sizeof part.sourceServerId);
  std::memcpy(info.reserved + sizeof part.sourceServerId, &part.sourceDeviceId, sizeof part.sourceDeviceId);
  info.lineInfoCount = part.lineInfoCount;
  if (part.lineInfoCount >= 1) info.lineInfo = part.lineInfo;
  info.reserved2[0] = part.time;
  info.reserved2[1] = part.duration;
  return info;
}

void MetadataEPSession::OutputEntry(const std::atomic<bool>* stop, void* self) {
  static_cast<MetadataEPSession*>(self)->Output(stop);
}

void MetadataEPSession::Output(const std::atomic<bool>* stop) {
  // StopOutput() compares against this id to avoid joining the thread from itself.
  outputThread_.store(std::this_thread::get_id());
  while (!stop->load()) {
    const std::unique_ptr<SysUtils::SourceFrame> part = queue_.PopFront();
    if (!part) {
      // An empty pop alone does not prove the end: a last part may have been pushed between the
      // pop and the state test, so the queue is looked at again once the state says that all was
      // received.
      if (status_.load() == kStateAllReceived && queue_.IsEmpty()) break;
      // The wait is bounded, so a stop or a change of state is noticed even without a signal.
      queued_.timedWait(static_cast<uint64_t>(kOutputPollMicros));
      continue;
    }
    HandlePart(part.get());
  }
}

// Runs on the output thread for one transaction. A search passes it to the client and is done; an
// export also records the position and, when a picture size was requested, produces one picture
// for each text line.
void MetadataEPSession::HandlePart(SysUtils::SourceFrame* part) {
  if (part->time < 1) {
    // One bad time must not cost the transactions after it.
    SysUtils::logMsg("metadata export: transaction without a time dropped\n");
    return;
  }
  if (rodex::mediaKindOf(rodex::GetCodecByMime(part->mimeType.c_str())) != rodex::MEDIA_KIND_DATA) return;
  const IPBPlayer::frameInfo info = InfoOf(*part);
  if (query_) {
    if (callbacks_.queryData) callbacks_.queryData(part->time, &part->data, part->size, &info, callbacks_.dataUser);
    return;
  }
  position_.store(part->time);
  // The transaction itself goes out with width and height 0, which tells it apart from the
  // pictures that follow.
  if (callbacks_.exportData)
    callbacks_.exportData(part->time, &part->data, part->size, 0, 0, &info, callbacks_.dataUser);
  const int32_t w = request_.width;
  const int32_t h = request_.height;
  if (w <= 0 || h <= 0) return;
  // Three bytes per pixel, computed in 64 bits because the product can exceed an int32_t: 30000 x
  // 30000 x 3 is 2,700,000,000, above the limit of 2,147,483,647, and is refused below.
  const int64_t bytes = static_cast<int64_t>(w) * h * 3;
  if (bytes > INT32_MAX) {
    SysUtils::logMsg("metadata export: picture size %d x %d refused\n", w, h);
    return;
  }
  SysUtils::ExtBufMgrAllocator& pool = SysUtils::ExtBufMgrAllocator::instance();
  for (int32_t i = 0; i < part->lineInfoCount; ++i) {
    const SysUtils::LineInfo line = part->lineInfoAt(i);
    void* block = pool.alloc(static_cast<uint32_t>(bytes));
    // Without memory the remaining lines of this transaction get no picture; the next transaction
    // tries again.
    if (!block) return;
    std::memset(block, 0, 4);
    SysUtils::RefcntPointer picture(SysUtils::Holder::create(block, &pool));
    if (callbacks_.exportData)
      callbacks_.exportData(line.time, &picture, static_cast<int32_t>(bytes), w, h, &info, callbacks_.dataUser);
    // The client has had its picture; without a file kind there is nothing to write.
    if (request_.kind == -1) continue;
    // The writer is created with the first picture, so a transfer without any picture leaves no
    // file behind.
    if (!writer_) {
      if (request_.kind != 0 && request_.kind != 2) {
        // The session lives on after the report, so the flag keeps later transactions from
        // repeating it.
        if (!unsupportedReported_) {
          unsupportedReported_ = true;
          Report(kMetaUnsupportedKind);
        }
        return;
      }
      writer_ = CreateExportFileWriter(request_.kind);
      // The length is bounded by the array, because a path that fills it completely has no
      // terminating zero.
      const std::string name =
          std::string(request_.path, strnlen(request_.path, sizeof request_.path)) + MetadataExtensionOf(request_.kind);
      ExportAudioFormat none;
      if (!writer_ || !writer_->Open(name.c_str(), w, h, true, false, none, exportSettings().fileFrameRate, 0))
        SysUtils::logMsg("metadata export: the picture file could not be created\n");
      videoBase_ = line.time;
    }
    int64_t written = 0;
    writer_->WriteVideo(static_cast<const uint8_t*>(picture.buffer()), w, h, (line.time - videoBase_) / 10000, &written,
                        static_cast<int32_t>(bytes));
  }
}

// ---- Export -----------------------------------------------------------------

ExportMetadata::ExportMetadata() {
  // Only the export's data callback is set; the session tests each callback before calling it. The
  // relays get this object back as self.
  callbacks_.exportData = &ExportMetadata::DataRelay;
  callbacks_.status = &ExportMetadata::StatusRelay;
  callbacks_.statusUser = this;
  callbacks_.dataUser = this;
}

ExportMetadata::~ExportMetadata() {
  // The monitor must be gone before the session is reset, since it steps the session through a
  // plain pointer.
  monitor_.stop();
  monitor_.join();
  running_.store(false);
  SysUtils::MutexLocker lock(sessionLock_);
  session_.reset();
}

// Returns 0 while an export is running, without a progress callback, or when the end lies before
// the start; equal times are accepted. The data callback may be null, in which case only progress
// and the file remain.
int ExportMetadata::Start(const SExportMetadataParam& request, ExportMetadataDataCallback data, void* dataUser,
                          ExportMetadataProgressCallback progress, void* progressUser) {
  if (running_.load()) return 0;
  start_ = request.startTime;
  end_ = request.endTime;
  request_ = request;
  data_.store(data);
  dataUser_.store(dataUser);
  progress_.store(progress);
  progressUser_.store(progressUser);
  if (!progress || request.endTime < request.startTime) return 0;
  finished_.store(false);
  progressBase_.store(0);
  // A monitor that has returned by itself after the last outcome still has to be joined before it
  // can be started again.
  monitor_.stop();
  monitor_.join();
  {
    SysUtils::MutexLocker lock(sessionLock_);
    session_.reset(new MetadataEPSession(callbacks_, request_));
    session_->connect();
  }
  // Set before the monitor starts: its first steps send the request, and both DataRelay() and
  // ReportProgress() drop everything while running_ is false.
  running_.store(true);
  monitor_.start(&ExportMetadata::MonitorEntry, this);
  return 1;
}

void ExportMetadata::Stop() {
  SysUtils::MutexLocker lock(sessionLock_);
  if (running_.load() && session_) session_->stop();
}

void ExportMetadata::MonitorEntry(const std::atomic<bool>* stop, void* self) {
  static_cast<ExportMetadata*>(self)->Monitor(stop);
}

void ExportMetadata::Monitor(const std::atomic<bool>* stop) {
  while (!stop->load()) {
    if (finished_.load()) return;
    // Stepped without the lock: a step reports to the caller, whose callback
    // may call Stop(). Only Start() and the destructor replace the session,
    // and both join this thread first.
    MetadataEPSession* session;
    {
      SysUtils::MutexLocker lock(sessionLock_);
      session = session_.get();
    }
    time64_t position = 0;
    if (session) {
      session->step();
      session->getValue(kValueLastWrittenTime, &position);
    }
    ReportProgress(position);
    SysUtils::Clock::nap(kMonitorPauseMicros);
  }
}

// Turns a position into a percentage, measured from the first position seen and not from start_,
// so that a gap before the first recording does not count. With end_ 1100 and a first position of
// 100 the span is 1000, and position 600 gives 500 * 100 / 1000 = 50.
void ExportMetadata::ReportProgress(time64_t p) {
  if (p == 0 || !running_.load() || finished_.load()) return;
  if (p < start_) {
    Progress(kProgressStep, 0);
  } else if (p <= end_) {
    time64_t base = progressBase_.load();
    // 0 means that no base is set yet; a position of 0 has already returned above, so the two
    // cannot be confused.
    if (base == 0) {
      progressBase_.store(p);
      base = p;
    }
    const int64_t span = end_ - base;
    // The span is 0 when the first position is already the end time; 99 is reported then, without
    // dividing.
    Progress(kProgressStep, span == 0 ? 99 : static_cast<int32_t>((p - base) * 100 / span));
  } else {
    Progress(kProgressStep, 99);
  }
}

void ExportMetadata::Progress(int32_t kind, int32_t percent) {
  const ExportMetadataProgressCallback cb = progress_.load();
  if (!cb) return;
  // The watchdog object lives until the end of the function and so spans the client's call.
  SysUtils::CallbackWatchdog watch(kExportProgressWatch, this);
  cb(kind, percent, progressUser_.load());
}

// Called on the session's output thread. The client gets copies of the pointer and the frame info,
// so what it changes does not reach the session; null arguments become empty ones.
void ExportMetadata::DataRelay(time64_t time, SysUtils::RefcntPointer* data, int32_t size, int32_t width,
                               int32_t height, const IPBPlayer::frameInfo* info, void* self) {
  ExportMetadata* e = static_cast<ExportMetadata*>(self);
  const ExportMetadataDataCallback cb = e->data_.load();
  if (!e->running_.load() || !cb) return;
  // Our own references for the call: the client may drop the ones it is given.
  SysUtils::RefcntPointer held = data ? *data : SysUtils::RefcntPointer();
  IPBPlayer::frameInfo copy = info ? *info : IPBPlayer::frameInfo();
  SysUtils::CallbackWatchdog watch(kExportDataWatch, e);
  cb(time, &held, size, width, height, &copy, e->dataUser_.load());
}

// Codes outside these cases are not shown to the client directly. A kMetaFault5001, for example,
// leaves the session idle, and its next step reports kMetaFailed, which ends the export here.
void ExportMetadata::StatusRelay(int32_t code, void* self) {
  ExportMetadata* e = static_cast<ExportMetadata*>(self);
  switch (code) {
    case kMetaFailed:
    case kMetaConnectionClosed:
    case kMetaUnsupportedKind:
      // One outcome per export.
      if (e->finished_.exchange(true)) return;
      e->running_.store(false);
      e->Progress(code == kMetaUnsupportedKind ? kProgressUnsupported : kProgressFailed, 0);
      break;
    case kMetaAllDelivered:
      if (e->finished_.exchange(true)) return;
      // Success is told twice: a last step of 100 percent, then the end itself.
      e->Progress(kProgressStep, 100);
      e->Progress(kProgressEnd, 100);
      break;
    default:
      break;
  }
}

// ---- Query ------------------------------------------------------------------

QueryMetadata::QueryMetadata() {
  callbacks_.queryData = &QueryMetadata::DataRelay;
  callbacks_.status = &QueryMetadata::StatusRelay;
  callbacks_.statusUser = this;
  callbacks_.dataUser = this;
}

QueryMetadata::~QueryMetadata() {
  monitor_.stop();
  monitor_.join();
  running_.store(false);
  SysUtils::MutexLocker lock(sessionLock_);
  session_.reset();
}

int32_t QueryMetadata::ErrorCodeFor(int32_t code) {
  // A refused or failed search is a failure, never a success.
  static const struct {
    int32_t session;
    int32_t error;
  } kTable[] = {{kMetaFailed, kMetaQueryFailed},           {kMetaFault5001, kMetaQueryFailed},
                {kMetaFault1044, kMetaQueryFailed},        {kMetaAllDelivered, kMetaQueryOk},
                {kMetaConnectionClosed, kMetaQueryFailed}, {kMetaUnsupportedKind, kMetaQueryUnsupported},
                {kMetaRefused, kMetaQueryFailed},          {kMetaFault1002, kMetaQueryFailed},
                {kMetaStopped, kMetaQueryStopped}};
  for (const auto& row : kTable)
    if (row.session == code) return row.error;
  // Reached only by a code without a row. Each code the session reports has one now; a new failure
  // code must get its own row, or the client would be told that the search succeeded.
  return kMetaQueryOk;
}

int QueryMetadata::Start(const SMetadataQuery* query, QueryMetadataDataCallback data, void* dataUser,
                         QueryMetadataErrorCallback error, void* errorUser) {
  if (!query || running_.load()) return 0;
  data_.store(data);
  dataUser_.store(dataUser);
  error_.store(error);
  errorUser_.store(errorUser);
  if (!data || !error || query->endTime < query->startTime) return 0;
  // The old monitor and session go first: that session points at query_, which is overwritten
  // below.
  monitor_.stop();
  monitor_.join();
  SysUtils::MutexLocker lock(sessionLock_);
  session_.reset();
  // The record is ours from here on: the caller's may go while we search.
  query_ = *query;
  sources_.clear();
  // The copied record still points at the caller's arrays, so their elements are copied into
  // vectors and the pointers are turned to those. An empty list becomes a null pointer with count
  // 0.
  for (int64_t i = 0; query->sources && i < query->sourceCount; ++i) sources_.push_back(query->sources[i]);
  query_.sources = sources_.empty() ? nullptr : sources_.data();
  query_.sourceCount = static_cast<int64_t>(sources_.size());
  // The same for the rule and the comparisons it points to. Without a rule the copied pointer is
  // already null.
  if (query->rule) {
    rule_ = *query->rule;
    compares_.clear();
    for (int64_t i = 0; rule_.compares && i < rule_.compareCount; ++i) compares_.push_back(rule_.compares[i]);
    rule_.compares = compares_.empty() ? nullptr : compares_.data();
    rule_.compareCount = static_cast<int64_t>(compares_.size());
    query_.rule = &rule_;
  }
  finished_.store(false);
  // The session keeps the address of query_ and reads it only when a later step sends the search,
  // so the record and its vectors must stay unchanged until then.
  session_.reset(new MetadataEPSession(callbacks_, &query_));
  session_->connect();
  running_.store(true);
  monitor_.start(&QueryMetadata::MonitorEntry, this);
  return 1;
}

void QueryMetadata::Stop() {
  SysUtils::MutexLocker lock(sessionLock_);
  if (running_.load() && session_) session_->stop();
}

void QueryMetadata::MonitorEntry(const std::atomic<bool>* stop, void* self) {
  static_cast<QueryMetadata*>(self)->Monitor(stop);
}

// A search has no progress to report, so the loop only steps the session; results and the outcome
// reach the client through the relays.
void QueryMetadata::Monitor(const std::atomic<bool>* stop) {
  while (!stop->load()) {
    if (finished_.load()) return;
    // Stepped without the lock, as the export's monitor does.
    MetadataEPSession* session;
    {
      SysUtils::MutexLocker lock(sessionLock_);
      session = session_.get();
    }
    if (session) session->step();
    SysUtils::Clock::nap(kMonitorPauseMicros);
  }
}

void QueryMetadata::DataRelay(time64_t time, SysUtils::RefcntPointer* data, int32_t size,
                              const IPBPlayer::frameInfo* info, void* self) {
  QueryMetadata* q = static_cast<QueryMetadata*>(self);
  const QueryMetadataDataCallback cb = q->data_.load();
  // Parts still arriving after the query has ended are dropped here.
  if (!q->running_.load() || !cb) return;
  SysUtils::RefcntPointer held = data ? *data : SysUtils::RefcntPointer();
  IPBPlayer::frameInfo copy = info ? *info : IPBPlayer::frameInfo();
  SysUtils::CallbackWatchdog watch(kQueryDataWatch, q);
  cb(time, &held, size, &copy, q->dataUser_.load());
}

// Unlike the export's relay, this one treats any code as final, a completed search included: the
// client gets exactly one error code per query, kMetaQueryOk for success.
void QueryMetadata::StatusRelay(int32_t code, void* self) {
  QueryMetadata* q = static_cast<QueryMetadata*>(self);
  // The first report ends the query; later ones are not relayed.
  if (q->finished_.exchange(true)) return;
  // Cleared before the callback, so the query already counts as ended when the client hears of it.
  q->running_.store(false);
  const QueryMetadataErrorCallback cb = q->error_.load();
  if (!cb) return;
  SysUtils::CallbackWatchdog watch(kQueryErrorWatch, q);
  cb(ErrorCodeFor(code), q->errorUser_.load());
}

ExportMetadata* CreateExportMetadata() { return new ExportMetadata(); }
// Accepts a null argument or an already released object, and clears the caller's pointer. The
// destructor joins the monitor thread, so the call waits for a step in progress.
void ReleaseExportMetadata(ExportMetadata** exporter) {
  if (!exporter || !*exporter) return;
  delete *exporter;
  *exporter = nullptr;
}
QueryMetadata* CreateQueryMetadata() { return new QueryMetadata(); }
void ReleaseQueryMetadata(QueryMetadata** query) {
  if (!query || !*query) return;
  delete *query;
  *query = nullptr;
}

}  // namespace Streaming
