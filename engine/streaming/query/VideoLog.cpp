/*
 * Runs the video-log query for both server generations behind a proxy that creates the matching
 * implementation for each query. Query stores the parameters and starts the connection;
 * onConnectionState writes the request once connected; onReaderEvent reports the HTTP status and
 * passes each XML document to a reply walker, whose results go to the caller's callback through
 * Report. running_ tells whether a query is open, and sendPending_ whether its request still has
 * to be written. mutex_ guards the camera list while it is stored, cleared or formatted into a
 * request, and it is not held by the code here that invokes the callback.
 */
#include "engine/streaming/query/VideoLog.h"

#include <apr_xml.h>

#include <cstring>

#include "sysutils/CallbackWatchdog.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/StreamReader.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"

namespace Streaming {

namespace {

// Labels for the callback watchdog; the caller's callback does not receive them.
const char kOkTag[] = "video log http ok/data callback";
const char kHttpErrorTag[] = "video log http error/data callback";
const char kErrorTag[] = "video log error/data callback";
const char kXmlErrorTag[] = "video log xml error/data callback";
const char kSuccessTag[] = "video log success/data callback";

// The idle state counts as lost too, so the callers combine this test with running_ to leave a
// connection without a query alone.
bool isLostConnection(int state) {
  return state == SysUtils::TCP_RECONNECTING || state == SysUtils::TCP_PEER_CLOSED || state == SysUtils::TCP_ERROR ||
         state == SysUtils::TCP_IDLE;
}

}  // namespace

EPStreamHolderBorea::EPStreamHolderBorea(SysUtils::BaseProtocol* protocol, const char* user, const char* password)
    : ChannelHolder(user, password, kPlaybackPath), reader_(protocol) {
  // The XML sub-reader is attached before Open hands the reader to the connection, so it is in
  // place for the first reply.
  reader_.addSubReader(new SysUtils::XmlReader(protocol));
  Open(protocol, &reader_, kExportTaskName);
}

// Shuts down here while reader_ still exists: members are destroyed after this body and before the
// base class's destructor runs.
EPStreamHolderBorea::~EPStreamHolderBorea() { Shutdown(); }

// ---- Shared -----------------------------------------------------------------

void VideoLogBase::Store(const VideoLogParam* param, QueryEventCallback callback, void* user) {
  // The user pointer is stored before the callback and Report loads them in the opposite order, so
  // a thread that sees the new callback also sees its user pointer.
  user_.store(user);
  callback_.store(callback);
  start_ = param->startTime;
  end_ = param->endTime;
  cameras_.clear();
  // Copies the list, because the request is formatted later, when the caller's array may be gone.
  // A null pointer or a count of 0 gives an empty list.
  for (int i = 0; param->cameras && i < param->cameraCount; ++i) cameras_.push_back(param->cameras[i]);
}

// Locks mutex_, which is not recursive, so it must not be called with the lock held. It leaves
// callback_ and user_ alone, which is why the final report can still be delivered after it.
void VideoLogBase::ClearState() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_.store(false);
  sendPending_.store(false);
  cameras_.clear();
}

void VideoLogBase::Report(int kind, const void* data, const char* tag) {
  const QueryEventCallback callback = callback_.load();
  if (!callback) return;
  // A local, so that the watchdog's lifetime spans the callback.
  SysUtils::CallbackWatchdog watchdog(tag, this);
  callback(kind, data, user_.load());
}

// Hands the pieces over in a buffer from the shared allocator and frees it as soon as the callback
// returns. Three pieces take 48 bytes. With no pieces, or when the allocation fails, the callback
// still gets the ids, with a null array and count 0.
void VideoLogBase::ReportPieces(uint64_t server, uint64_t device, const VideoLogPieces& pieces) {
  SysUtils::ExtBufMgrAllocator& allocator = SysUtils::ExtBufMgrAllocator::instance();
  VideoLogRecord* array = nullptr;
  const size_t n = pieces.kept.size();
  if (n) {
    array = static_cast<VideoLogRecord*>(allocator.alloc(static_cast<uint32_t>(n * sizeof(VideoLogRecord))));
    if (array) std::memcpy(static_cast<void*>(array), pieces.kept.data(), n * sizeof(VideoLogRecord));
  }
  VideoLogResult result{server, device, array, array ? static_cast<uint32_t>(n) : 0u, 0};
  Report(kQueryData, &result, kErrorTag);
  if (array) allocator.free(array);
}

// For codes sent by the server. A lost connection is reported with the same kind but null data, so
// a callback must check data before it reads errorCode.
void VideoLogBase::ReportFailure(long code, const char* tag) {
  VideoLogResult result{0, 0, nullptr, 0, static_cast<int32_t>(code)};
  Report(kQueryFailed, &result, tag);
}

// ---- Second generation ------------------------------------------------------

VideoLog::~VideoLog() {
  // The holder was given this object as its protocol, so the connection is shut down before the
  // members that its events use are destroyed.
  if (holder_) holder_->Shutdown();
}

bool VideoLog::Query(const VideoLogParam* param, QueryEventCallback callback, void* user) {
  if (!param) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  sendPending_.store(true);
  // Made once with the first query's user and password, then kept for later queries on this
  // object.
  if (!holder_) holder_.reset(new PBStreamHolder(this, param->connection.userName, param->connection.password));
  if (!running_.load()) {
    // Everything onConnectionState needs, including running_ and sendPending_, is set before
    // Connect, since the connection may report its state at once. While a query is already
    // running, the new parameters are not taken over and the call still returns true.
    Store(param, callback, user);
    sessionId_ = param->connection.sessionId;
    serverId_ = param->connection.targetServerId;
    running_.store(true);
    holder_->Connect(param->connection.host, param->connection.port);
  }
  return running_.load();
}

// Asks the server to stop over the same connection and leaves the query open. It ends through the
// reply's result code, the end of the HTTP frame or the loss of the connection.
void VideoLog::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!holder_) return;
  const std::string body = FormatStopGetVideoLogBody();
  holder_->GetWriter()->write(body.data(), static_cast<unsigned>(body.size()), nullptr, 0);
}

void VideoLog::onConnectionState() {
  if (!holder_) return;
  const int state = holder_->GetState();
  if (isLostConnection(state) && running_.load()) {
    // Failure comes first and the finish after it, so the callback can treat kQueryFinished as the
    // closing event. Once ClearState has run, further lost states report nothing.
    Report(kQueryFailed, nullptr, kErrorTag);
    Report(kQueryFinished, nullptr, kErrorTag);
    ClearState();
  } else if (state == SysUtils::TCP_CONNECTED && running_.load() && sendPending_.load()) {
    std::string body;
    {
      // The lock covers only the reading of the stored parameters; the write happens after it is
      // released.
      std::lock_guard<std::mutex> lock(mutex_);
      body = FormatGetVideoLogBody(sessionId_, serverId_, cameras_, start_, end_);
    }
    // The mark is cleared only when bytes were accepted. Otherwise the next connected state tries
    // again.
    if (holder_->GetWriter()->write(body.data(), static_cast<unsigned>(body.size()), nullptr, 0) > 0)
      sendPending_.store(false);
  }
  // Set by onReaderEvent when the HTTP frame is done; the exchange makes each mark count once. The
  // state is cleared before the report, so the callback runs with running_ false and the mutex
  // free.
  if (replyDone_.exchange(false)) {
    holder_->Reset();
    ClearState();
    Report(kQueryFinished, nullptr, kSuccessTag);
  }
}

// Serves two readers told apart by name: the HTTP reader brings status, end of frame and failure,
// the XML reader brings whole documents.
void VideoLog::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  if (!reader || !callback_.load()) return;
  if (std::strcmp(reader->name(), SysUtils::kReaderNameHttp) == 0) {
    if (code == SysUtils::kStreamFrameDone) {
      replyDone_.store(true);
    } else if (code == SysUtils::kStreamStatus && data) {
      const int status = *static_cast<const int*>(data);
      if (status == 200) {
        Report(kQueryAccepted, nullptr, kOkTag);
      } else {
        // Reports the status without closing the query, unlike the first generation, which also
        // finishes it at this point.
        VideoLogResult result{0, 0, nullptr, 0, status};
        Report(kQueryHttpError, &result, kHttpErrorTag);
      }
    } else if (code == SysUtils::kStreamFailure && running_.exchange(false)) {
      // Once: a read failure that follows the end (the connection was reset
      // under the reader) belongs to no query any more.
      Report(kQueryFailed, nullptr, kHttpErrorTag);
      Report(kQueryFinished, nullptr, kHttpErrorTag);
    }
    return;
  }
  if (std::strcmp(reader->name(), SysUtils::kReaderNameXml) != 0 || code != SysUtils::kXmlDocument || !data) return;
  WalkVideoLogReply(
      static_cast<const apr_xml_elem*>(data), start_, end_,
      [this](uint64_t server, uint64_t device, VideoLogPieces& pieces) { ReportPieces(server, device, pieces); },
      [this](long result) {
        // Connection and state are cleared before the reports. Code 1000 gives just the finish;
        // another code gives a failure and then the finish. An empty errorCode arrives as 0 and so
        // counts as a failure.
        if (holder_) holder_->Reset();
        ClearState();
        if (result != kQueryResultOk) {
          ReportFailure(result, kXmlErrorTag);
          Report(kQueryFinished, nullptr, kXmlErrorTag);
        } else {
          Report(kQueryFinished, nullptr, kSuccessTag);
        }
      });
}

// ---- First generation -------------------------------------------------------

VideoLogBorea::~VideoLogBorea() { DropHolder(); }

// Takes no lock itself, because Query and Stop call it with mutex_ already held.
void VideoLogBorea::DropHolder() {
  if (!holder_) return;
  // Once the connection is gone no reactor thread reads the pointer.
  holder_->Shutdown();
  holder_.reset();
}

bool VideoLogBorea::Query(const VideoLogParam* param, QueryEventCallback callback, void* user) {
  if (!param) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  sendPending_.store(true);
  DropHolder();
  // Each call gets a new holder, so the connection carries the user and password passed with it;
  // the second generation keeps its holder instead.
  holder_.reset(new EPStreamHolderBorea(this, param->connection.userName, param->connection.password));
  if (!running_.load()) {
    Store(param, callback, user);
    running_.store(true);
    holder_->Connect(param->connection.host, param->connection.port);
  }
  return running_.load();
}

// Sends no stop request: closing the connection is what stops the query.
void VideoLogBorea::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  DropHolder();
}

void VideoLogBorea::onConnectionState() {
  if (!holder_) return;
  const int state = holder_->GetState();
  if (isLostConnection(state) && running_.load()) {
    Report(kQueryFailed, nullptr, kErrorTag);
    Report(kQueryFinished, nullptr, kErrorTag);
    ClearState();
  } else if (state == SysUtils::TCP_CONNECTED && running_.load() && sendPending_.load()) {
    std::string body;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      body = FormatMultiSourceLogBody(cameras_, start_, end_);
    }
    if (holder_->Write(body) > 0) sendPending_.store(false);
  }
}

void VideoLogBorea::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  // The test of running_ keeps events that follow the end of the query from reporting it a second
  // time.
  if (!reader || !callback_.load() || !running_.load()) return;
  if (std::strcmp(reader->name(), SysUtils::kReaderNameHttp) == 0) {
    if (code == SysUtils::kPlaybackStatus && data) {
      const int status = *static_cast<const int*>(data);
      if (status == 200) {
        Report(kQueryAccepted, nullptr, kOkTag);
      } else {
        VideoLogResult result{0, 0, nullptr, 0, status};
        Report(kQueryHttpError, &result, kHttpErrorTag);
        Report(kQueryFinished, nullptr, kHttpErrorTag);
        running_.store(false);
      }
    } else if (code == SysUtils::kPlaybackBroken) {
      Report(kQueryFailed, nullptr, kHttpErrorTag);
      Report(kQueryFinished, nullptr, kHttpErrorTag);
      running_.store(false);
    }
    return;
  }
  if (std::strcmp(reader->name(), SysUtils::kReaderNameXml) != 0 || code != SysUtils::kXmlDocument || !data) return;
  // The reply names only the device, so the first camera's server id stands for the whole query;
  // it fits when all cameras belong to one server. A log with no kept pieces is reported with
  // server 0.
  const uint64_t firstServer = cameras_.empty() ? 0 : cameras_.front().serverId;
  const bool found = WalkMultiSourceLogReply(
      static_cast<const apr_xml_elem*>(data), start_, end_,
      [&](uint64_t device, VideoLogPieces& pieces) {
        ReportPieces(pieces.kept.empty() ? 0 : firstServer, device, pieces);
      },
      [this](long result) { ReportFailure(result, kXmlErrorTag); });
  // A document without the response element is ignored and the query stays open.
  if (!found) return;
  // The response document ends the query, also after failure codes were reported from it.
  Report(kQueryFinished, nullptr, kSuccessTag);
  running_.store(false);
}

// ---- Proxy ------------------------------------------------------------------

VideoLogProxy::~VideoLogProxy() = default;

bool VideoLogProxy::Query(const VideoLogParam* param, QueryEventCallback callback, void* user) {
  // Destroys the previous implementation first, which closes its connection. This happens also
  // when the new query is then refused, after which Stop has nothing to act on.
  impl_.reset();
  if (!param) return false;
  if (param->connection.protocolGeneration == kGenerationFirst)
    impl_.reset(new VideoLogBorea());
  else if (param->connection.protocolGeneration == kGenerationSecond)
    impl_.reset(new VideoLog());
  else
    return false;
  return impl_->Query(param, callback, user);
}

void VideoLogProxy::Stop() {
  if (impl_) impl_->Stop();
}

}  // namespace Streaming

// The caller owns the object and gives it back through ReleaseVideoLog.
IVideoLog* CreateVideoLog() { return new Streaming::VideoLogProxy(); }

// Accepts a null argument or an already released pointer. The caller's pointer is set to null, so
// releasing it again does nothing.
void ReleaseVideoLog(IVideoLog** ref) {
  if (ref && *ref) {
    delete *ref;
    *ref = nullptr;
  }
}
