/*
 * Runs event-log queries against a server of either generation and hands the results, batch by
 * batch, to one callback. The proxy picks an implementation per query. The second-generation one
 * is driven by its connection: it sends one request once connected and then walks the XML reply.
 * The first-generation one polls page by page from its own worker thread, through a client made by
 * a registered factory. In both, running_ decides whether a query is live, and replies arriving
 * after it has fallen are dropped.
 */
#include "engine/streaming/query/QueryEvent.h"

#include <apr_xml.h>

#include <algorithm>
#include <cstring>

#include "engine/streaming/event/FirstGenEventId.h"
#include "engine/streaming/query/QuerySettings.h"
#include "sysutils/CallbackWatchdog.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/StreamReader.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"
#include "sysutils/Clock.h"

namespace Streaming {

namespace {

const char kQueryEventWatchdog[] = "query event error/data callback";

// Built on first use, so a factory can be registered from another file's static initialiser
// whatever the initialisation order.
std::mutex& factoryMutex() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static std::mutex& m = *new std::mutex;
  return m;
}
BoreaQueryClientFactory& factory() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static BoreaQueryClientFactory& f = *new BoreaQueryClientFactory;
  return f;
}

// Hands a batch to the callback in one allocator array, given back after the call.
template <class Record, class Emit>
void emitArray(const std::vector<Record>& records, Emit emit) {
  // The callback still runs with null and 0 when the batch is empty or the allocation fails.
  // Records are copied bytewise, so Record must stay trivially copyable, and a receiver that wants
  // to keep them must copy them before it returns.
  Record* array = nullptr;
  SysUtils::ExtBufMgrAllocator& allocator = SysUtils::ExtBufMgrAllocator::instance();
  if (!records.empty()) {
    array = static_cast<Record*>(allocator.alloc(static_cast<uint32_t>(records.size() * sizeof(Record))));
    if (array) std::memcpy(static_cast<void*>(array), records.data(), records.size() * sizeof(Record));
  }
  emit(array, array ? static_cast<uint32_t>(records.size()) : 0u);
  if (array) allocator.free(array);
}

// An idle connection counts as failed because the caller asks only about a running query, which
// needs a live one.
bool isFailureState(int state) {
  return state == SysUtils::TCP_RECONNECTING || state == SysUtils::TCP_PEER_CLOSED || state == SysUtils::TCP_ERROR ||
         state == SysUtils::TCP_IDLE;
}

}  // namespace

void SetBoreaQueryClientFactory(BoreaQueryClientFactory f) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  factory() = std::move(f);
}

std::unique_ptr<IBoreaQueryClient> MakeBoreaQueryClient() {
  // The factory itself runs under this lock, so it must not call back into either of these two
  // functions.
  std::lock_guard<std::mutex> lock(factoryMutex());
  return factory() ? factory()() : nullptr;
}

QuerySettings& querySettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static QuerySettings& instance = *new QuerySettings;
  return instance;
}

// ---- Second generation ------------------------------------------------------

QueryEventStreamHolder::QueryEventStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password)
    : ChannelHolder(user, password, kQueryEventPath), reader_(protocol) {
  GetWriter()->setContentType(kQueryEventContentType);
  // Both readers report to the same protocol object, which tells them apart by reader name in
  // onReaderEvent.
  reader_.addSubReader(new SysUtils::XmlReader(protocol));
  Open(protocol, &reader_, kQueryEventTaskName);
}

// The connection was opened with a pointer to reader_, so it is shut down here, before the members
// are destroyed.
QueryEventStreamHolder::~QueryEventStreamHolder() { Shutdown(); }

QueryEvent::QueryEvent() : SysUtils::BaseProtocol(true) {}

QueryEvent::~QueryEvent() {
  // No reactor thread calls in once the connection is gone.
  if (holder_) holder_->Shutdown();
}

// The parameters are copied, so the caller may free them after the call. While a query is running,
// a second call leaves its parameters and callback as they are and returns true.
bool QueryEvent::Query(const QueryEventParam* param, QueryEventCallback callback, void* user) {
  if (!param) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  sendPending_.store(true);
  if (!holder_) holder_.reset(new QueryEventStreamHolder(this, param->connection.userName, param->connection.password));
  if (!running_.load()) {
    user_.store(user);
    callback_.store(callback);
    sessionId_ = param->connection.sessionId;
    serverId_ = param->connection.originalServerId;
    start_ = param->startTime;
    end_ = param->endTime;
    onlyQueryInSchedule_ = param->onlyQueryInSchedule;
    sources_.clear();
    eventIds_.clear();
    for (int i = 0; param->sources && i < param->sourceCount; ++i) sources_.push_back(param->sources[i]);
    for (int i = 0; param->eventIds && i < param->eventIdCount; ++i) eventIds_.push_back(param->eventIds[i]);
    // Must be set before Connect: onConnectionState sends the request only if running_ and
    // sendPending_ are both set when the connection comes up.
    running_.store(true);
    holder_->Connect(param->connection.host, param->connection.port);
  }
  return running_.load();
}

// Only asks the server to stop. running_ stays set, so reports can still arrive until a result
// code or a connection failure ends the query.
void QueryEvent::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (holder_) holder_->Write(FormatStopQueryBody());
}

// Takes mutex_, which is not recursive, so call it without the lock. The holder and the callback
// are kept for the next query.
void QueryEvent::ClearState() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_.store(false);
  closeRequested_.store(false);
  sendPending_.store(false);
  sources_.clear();
  eventIds_.clear();
}

// None of the callers here lock mutex_ around a report. Keep it so, because a callback that calls
// Query or Stop would lock it again.
void QueryEvent::Report(int kind, const void* data) {
  const QueryEventCallback callback = callback_.load();
  if (!callback) return;
  SysUtils::CallbackWatchdog watchdog(kQueryEventWatchdog, this);
  callback(kind, data, user_.load());
}

bool QueryEvent::SendRequest() {
  std::string body;
  {
    // The body is built from a consistent set of parameters under the lock, and the write happens
    // after the lock is released.
    std::lock_guard<std::mutex> lock(mutex_);
    body = FormatQueryEventBody(sessionId_, serverId_, onlyQueryInSchedule_, start_, end_, sources_, eventIds_);
  }
  return holder_->Write(body) > 0;
}

void QueryEvent::onConnectionState() {
  if (!holder_) return;
  const int state = holder_->GetState();
  // Once a result code has cleared running_, the server closing the connection is no longer
  // reported as a failure.
  if (isFailureState(state) && running_.load()) {
    Report(kQueryFailed, nullptr);
    ClearState();
  } else if (state == SysUtils::TCP_CONNECTED && running_.load() && sendPending_.load()) {
    // The flag falls only after a successful write, so a failed one is tried again at the next
    // notification in the connected state.
    if (SendRequest()) sendPending_.store(false);
  }
  // Carries out the close that the reply's result code asked for. The reset waits until here
  // because that code arrives while the reader is still handing over its document.
  if (closeRequested_.load()) {
    holder_->Reset();
    ClearState();
  }
}

void QueryEvent::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  if (!reader || !callback_.load() || !running_.load()) return;
  if (std::strcmp(reader->name(), SysUtils::kReaderNameHttp) == 0) {
    if (code == SysUtils::kStreamStatus && data) {
      const int status = *static_cast<const int*>(data);
      if (status == 200) {
        Report(kQueryAccepted, nullptr);
      } else {
        // The HTTP status travels in the result's code: a 503 gives no records, count 0 and code
        // 503. Clearing running_ then keeps the body of that reply from being parsed.
        QueryEventResult result{nullptr, 0, status};
        Report(kQueryHttpError, &result);
        running_.store(false);
      }
    } else if (code == SysUtils::kStreamFailure) {
      Report(kQueryFailed, nullptr);
      running_.store(false);
    }
    return;
  }
  if (std::strcmp(reader->name(), SysUtils::kReaderNameXml) != 0 || code != SysUtils::kXmlDocument || !data) return;
  WalkQueryEventReply(
      static_cast<const apr_xml_elem*>(data),
      [this](std::vector<QueryEventRecord>& batch) {
        // A batch after the result code belongs to no running query.
        if (!running_.load()) return;
        emitArray(batch, [this](QueryEventRecord* records, uint32_t count) {
          QueryEventResult result{records, count, 0};
          Report(kQueryData, &result);
        });
      },
      [this](long code) {
        // Only the first result code counts, since it clears running_ below.
        if (!running_.load()) return;
        if (code == kQueryResultOk) {
          Report(kQueryFinished, nullptr);
        } else {
          QueryEventResult result{nullptr, 0, static_cast<int32_t>(code)};
          Report(kQueryFailed, &result);
        }
        running_.store(false);
        closeRequested_.store(true);
      });
}

// ---- First generation -------------------------------------------------------

QueryEventBorea::QueryEventBorea() : client_(MakeBoreaQueryClient()) {}

// Joining waits for a client call in progress to return. The object must not be destroyed from its
// own callback, where the worker would be joining itself.
QueryEventBorea::~QueryEventBorea() {
  running_.store(false);
  {
    // Setting quit_ under the mutex keeps the worker from missing the wake-up between testing the
    // predicate and going to sleep.
    std::lock_guard<std::mutex> lock(wakeMutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool QueryEventBorea::Query(const QueryEventParam* param, QueryEventCallback callback, void* user) {
  // One object runs one worker: the thread stays joinable after it ends, so later calls return
  // false. The proxy makes a new object for each query.
  if (!param || running_.load() || !client_ || worker_.joinable()) return false;
  callback_ = callback;
  user_ = user;
  connection_ = param->connection;
  start_ = BreakDownTime(param->startTime);
  end_ = BreakDownTime(param->endTime);
  sourceIndex_ = 0;
  eventIndex_ = 0;
  sources_.clear();
  eventIds_.clear();
  for (int i = 0; param->sources && i < param->sourceCount; ++i) sources_.push_back(param->sources[i]);
  // Without sources, the server itself is queried once, as device 0.
  if (sources_.empty()) sources_.push_back(ServerDeviceId{connection_.originalServerId, 0});
  for (int i = 0; param->eventIds && i < param->eventIdCount; ++i) {
    // Ids without a first-generation counterpart come back as 0 and are dropped.
    const int32_t id = ReverseFirstGenEventId(param->eventIds[i]);
    if (id != 0) eventIds_.push_back(id);
  }
  // An empty eventIds_ means no event filter further on, so going on here would fetch every kind
  // of event. The finish is reported on the caller's thread, with no kQueryAccepted before it.
  if (param->eventIds && param->eventIdCount > 0 && eventIds_.empty()) {
    // Nothing the server could know: the query is over before it starts.
    Report(kQueryFinished, nullptr);
    return true;
  }
  running_.store(true);
  worker_ = std::thread([this] { Work(); });
  return true;
}

// Does not wait or wake the worker, which leaves after its current pause without a further report.
// Step calls this on the worker thread, so it must not join.
void QueryEventBorea::Stop() { running_.store(false); }

void QueryEventBorea::Report(int kind, const void* data) {
  if (callback_) callback_(kind, data, user_);
}

void QueryEventBorea::Work() {
  Report(kQueryAccepted, nullptr);
  for (;;) {
    if (!running_.load()) break;
    Step();
    std::unique_lock<std::mutex> lock(wakeMutex_);
    if (SysUtils::Clock::waitFor(lock, wake_, querySettings().boreaRoundPauseMicros, [this] { return quit_; })) break;
  }
}

void QueryEventBorea::ConvertEvent(const BoreaEventInfo& in, const ServerDeviceId& source,
                                   QueryEventRecord* out) const {
  // Zeroing first, then copying at most size minus one characters, leaves both texts terminated
  // even when they are cut.
  std::memset(out, 0, sizeof *out);
  const BoreaTimeValue& t = in.occurTime;
  out->occurTime = FirstGenEventTime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliSecond);
  out->serverId = source.serverId;
  out->deviceId = in.localId;
  // 3400 passes through untranslated. The test for 3600 below looks at the translated id and takes
  // the device from the queried source instead of the event.
  out->eventId = in.eventId == 3400 ? 3400 : TranslateFirstGenEventId(in.eventId);
  if (out->eventId == 3600) out->deviceId = source.deviceId;
  std::strncpy(out->description, in.description.c_str(), sizeof out->description - 1);
  std::strncpy(out->sourceName, in.sourceName.c_str(), sizeof out->sourceName - 1);
}

// Handles one pair of source and event id per round, with the event id moving fastest. Two sources
// and three ids take six rounds: source 0 with ids 0, 1, 2, then source 1 likewise. Without ids,
// each source takes one round.
void QueryEventBorea::Step() {
  const QuerySettings& settings = querySettings();
  client_->SetTimeouts(settings.boreaTimeoutSeconds, settings.boreaTimeoutSeconds, settings.boreaTimeoutSeconds);
  std::string host = connection_.host;
  // The port is appended in either case, so the host must not carry one.
  std::string url = host.find("http://") == std::string::npos ? "http://" + host : host;
  url += ":" + std::to_string(connection_.port);
  client_->SetServer(url, connection_.userName, connection_.password);

  const ServerDeviceId& source = sources_[sourceIndex_];
  BoreaEventFilter filter;
  // The masks differ in bit 4 (0x10), which is set only when there is an event id to filter by.
  filter.filterMaskBit = eventIds_.empty() ? 0x6B : 0x7B;
  auto fill = [](const BrokenDownTime& b, BoreaTimeValue* v) {
    v->areaCode = 0;
    v->dst = 0;
    v->year = b.year;
    v->month = b.month;
    v->day = b.day;
    v->hour = b.hour;
    v->minute = b.minute;
    v->second = b.second;
    v->milliSecond = b.millisecond;
  };
  fill(start_, &filter.startTime);
  fill(end_, &filter.endTime);
  filter.sourceType = 0;
  filter.centralId = 0xF8000000u;
  filter.localId = static_cast<uint32_t>(source.deviceId);
  filter.eventID = eventIds_.empty() ? 0 : eventIds_[eventIndex_];
  filter.queryAmount = settings.boreaQueryAmount;

  for (int page = 0; running_.load(); ++page) {
    // Start indexes count from 1: a page size of 100 would give 1, 101, 201.
    filter.queryStartIndex = settings.boreaPageSize * page + 1;
    int code = 0;
    std::vector<BoreaEventInfo> events = client_->QueryEvent(filter, &code);
    // Stopped during the call: its events are dropped and nothing is reported.
    if (!running_.load()) return;
    if (code != 0) {
      // The same pair is tried again at the next round.
      QueryEventResult result{nullptr, 0, code};
      // Unlike in the second generation, this failure does not end the query. The indexes stay
      // put, and the retry begins at page 0 again.
      Report(kQueryFailed, &result);
      return;
    }
    if (events.empty()) break;
    std::vector<QueryEventRecord> records(events.size());
    for (size_t i = 0; i < events.size(); ++i) ConvertEvent(events[i], source, &records[i]);
    emitArray(records, [this](QueryEventRecord* array, uint32_t count) {
      QueryEventResult result{array, count, 0};
      Report(kQueryData, &result);
    });
    // A short page is the last one. A last page that is exactly full leads to one more request,
    // which comes back empty. With 100 per page and at most 5 pages, a pair yields no more than
    // its first 500 events.
    if (static_cast<int>(events.size()) < settings.boreaPageSize || page + 1 >= settings.boreaMaxPages) break;
  }
  if (!running_.load()) return;
  if (eventIds_.empty() || ++eventIndex_ >= eventIds_.size()) {
    eventIndex_ = 0;
    if (++sourceIndex_ >= sources_.size()) {
      Report(kQueryFinished, nullptr);
      // sourceIndex_ is now past the end, so Step must not run again. Clearing running_ makes Work
      // leave before it could.
      Stop();
    }
  }
}

// ---- Proxy ------------------------------------------------------------------

QueryEventProxy::~QueryEventProxy() = default;

bool QueryEventProxy::Query(const QueryEventParam* param, QueryEventCallback callback, void* user) {
  // The previous query is torn down first, even if the new one is then refused. For the first
  // generation this joins its worker, so do not call this from that query's callback.
  impl_.reset();
  if (!param) return false;
  if (param->connection.protocolGeneration == kGenerationFirst)
    impl_.reset(new QueryEventBorea());
  else if (param->connection.protocolGeneration == kGenerationSecond)
    impl_.reset(new QueryEvent());
  else
    return false;
  return impl_->Query(param, callback, user);
}

void QueryEventProxy::Stop() {
  if (impl_) impl_->Stop();
}

}  // namespace Streaming

// The caller owns the object and gives it back through ReleaseQueryEvent.
IQueryEvent* CreateQueryEvent() { return new Streaming::QueryEventProxy(); }

// Clears the caller's pointer, so releasing through it a second time does nothing.
void ReleaseQueryEvent(IQueryEvent** ref) {
  if (ref && *ref) {
    delete *ref;
    *ref = nullptr;
  }
}
