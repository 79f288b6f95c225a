// The metadata chain: queries wait in a first-in, first-out list and run
// one at a time, each on a fresh query object. Log items are gathered per
// run of frames from one source and handed to the worker (code 4) when
// another source begins or the query ends; every step from one query to
// the next goes through the worker as code 2, which delivers what is left,
// emits the query's end and starts the next one.
#include "engine/agents/CMetadataServerAgent.h"

#include <QDateTime>
#include <cstring>
#include <limits>

#include "ServerStatusServiceH.h"
#include "ServerStatusServiceStub.h"
#include "engine/agents/BasicStatusReport.h"
#include "engine/agents/QueryRangeText.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/support/Time64.h"
#include "engine/streaming/export/MetadataExport.h"
#include "engine/streaming/live/IStreamClient.h"
#include "sysutils/EngineLog.h"

namespace sts = ServerStatusService;

namespace {

// A frame's duration in time64 units, as a log item keeps it (a negative
// span, from an item that ends before it starts, counts as none).
qint64 FrameDuration(const IPBPlayer::frameInfo &info) { return info.reserved2[1] > 0 ? info.reserved2[1] : 0; }

MetadataSourceKey FrameSource(const IPBPlayer::frameInfo &info) {
  uint64_t server = 0;
  uint64_t device = 0;
  std::memcpy(&server, info.reserved, sizeof server);
  std::memcpy(&device, info.reserved + sizeof server, sizeof device);
  return MetadataSourceKey(server, device);
}

void CopyText(char (&field)[Streaming::kExportTextBytes], const QString &text) {
  Streaming::CopyConnectText(field, text.toUtf8().constData());
}

}  // namespace

// A receiver on another thread gets the search's records queued.
CMetadataServerAgent::CMetadataServerAgent() {
  qRegisterMetaType<SysUtils::RefcntPointer>("SysUtils::RefcntPointer");
  qRegisterMetaType<IPBPlayer::frameInfo>("IPBPlayer::frameInfo");
}

CMetadataServerAgent::~CMetadataServerAgent() {
  StopThread();
  ReleaseMetadataQueries();
}

// ---------------------------------------------------------------------------
// Plug-ins and source-node tags

bool CMetadataServerAgent::HasPlugin(const QByteArray &pluginId) {
  std::lock_guard<std::mutex> guard(pluginLock);
  return plugins.count(pluginId) != 0;
}

QByteArray CMetadataServerAgent::GetPluginText(const QByteArray &pluginId) {
  std::lock_guard<std::mutex> guard(pluginLock);
  auto found = plugins.find(pluginId);
  return found == plugins.end() ? QByteArray() : found->second;
}

void CMetadataServerAgent::SetPluginTable(const std::map<QByteArray, QByteArray> &table) {
  std::lock_guard<std::mutex> guard(pluginLock);
  plugins = table;
}

std::vector<SSourceNodeTag> CMetadataServerAgent::GetSourceNodeTags(const std::string &pluginNodeId) {
  std::lock_guard<std::mutex> guard(tagLock);
  if (!pluginNodeId.empty()) {
    auto found = sourceNodeTags.find(pluginNodeId);
    return found == sourceNodeTags.end() ? std::vector<SSourceNodeTag>() : found->second;
  }
  std::vector<SSourceNodeTag> all;
  for (const auto &node : sourceNodeTags) all.insert(all.end(), node.second.begin(), node.second.end());
  return all;
}

void CMetadataServerAgent::SetSourceNodeTags(
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, uint8_t> > > > &items) {
  std::lock_guard<std::mutex> guard(tagLock);
  for (const auto &item : items) {
    std::vector<SSourceNodeTag> &tags = sourceNodeTags[item.first];
    tags.clear();
    for (const auto &tag : item.second) {
      SSourceNodeTag entry;
      entry.name = QString::fromStdString(tag.first);
      entry.format = tag.second <= 1 ? tag.second : -1;
      tags.push_back(entry);
    }
  }
}

// ---------------------------------------------------------------------------
// Queuing

void CMetadataServerAgent::GetRecordingLog(const SourcePairList &sources, time64_t start, time64_t end, int kind) {
  auto *record = new SMetadataQueryRequest(this, kind);
  record->query.includeContent = 0;
  record->query.startTime = start;
  record->query.endTime = end;
  for (const MetadataSourceKey &source : sources) record->sources.push_back({source.first, source.second});
  QueueMetadataQuery(record);
}

void CMetadataServerAgent::QueryMetadata(const SMetadataQueryCondition &condition) {
  auto *record = new SMetadataQueryRequest(this, kMetadataQueryKindSearch);
  record->query.includeContent = 1;
  record->query.startTime = condition.startTime;
  record->query.endTime = condition.endTime;
  for (const MetadataSourceKey &source : condition.sourceList) record->sources.push_back({source.first, source.second});
  record->rule.matchCase = condition.matchCase;
  record->rule.matchWholeWord = condition.matchWholeWord;
  record->rule.textAdvance = condition.textAdvance;
  for (const SMetadataCompareItem &item : condition.compareList) {
    Streaming::MetadataCompareItem compare;
    compare.kind = item.compareType;
    compare.compare = item.compare;
    CopyText(compare.tag, item.tag);
    CopyText(compare.value, item.valueString);
    CopyText(compare.keyword, item.keyword);
    record->compares.push_back(compare);
  }
  record->rule.compares = record->compares.empty() ? nullptr : record->compares.data();
  record->rule.compareCount = static_cast<int64_t>(record->compares.size());
  record->query.rule = &record->rule;
  QueueMetadataQuery(record);
}

void CMetadataServerAgent::QueueMetadataQuery(SMetadataQueryRequest *record) {
  Streaming::SMetadataQuery &query = record->query;
  const AgentAddressPtr address = GetAgentAddress();
  Streaming::CopyConnectText(query.host, address->host.constData());
  query.port = address->port;
  query.sessionId = GetSessionId();
  query.serverId = GetServerId();
  Streaming::CopyConnectText(query.user, address->user.constData());
  Streaming::CopyConnectText(query.password, address->password.constData());
  query.sources = record->sources.empty() ? nullptr : record->sources.data();
  query.sourceCount = static_cast<int64_t>(record->sources.size());
  bool idle;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    idle = inFlight == nullptr && pendingQueries.empty();
    pendingQueries.push_back(record);
  }
  // A running chain advances by itself when its query ends.
  if (idle) PushRequest(kRequestNextMetadataQuery);
}

void CMetadataServerAgent::ProcessRequest(const SServerAgentRequest &request) {
  switch (request.type) {
    case kRequestNextMetadataQuery:
      StartNextMetadataQuery();
      break;
    case kRequestDeliverMetadataLogs:
      DeliverMetadataLogs();
      break;
    default:
      CServerAgent::ProcessRequest(request);
      break;
  }
}

// ---------------------------------------------------------------------------
// The worker's side of the chain

void CMetadataServerAgent::StartNextMetadataQuery() {
  Streaming::QueryMetadata *object;
  {
    std::unique_lock<std::mutex> guard(queryLock);
    // The running query's own end queues the advance that takes it out.
    if (inFlight && !inFlight->ended) return;
    stopsDone.wait(guard, [this] { return stopsRunning == 0; });
    object = queryObject;
    queryObject = nullptr;
  }
  // Released outside the lock: the release waits for a callback in
  // progress, which takes the lock. Afterwards nothing reports for the
  // finished query any more.
  Streaming::ReleaseQueryMetadata(&object);

  SMetadataQueryRequest *finished;
  std::list<std::pair<MetadataSourceKey, QList<RecordingLogItem> > > rest;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    finished = inFlight;
    inFlight = nullptr;
    if (finished) rest.swap(finished->handedOver);
  }
  if (finished) {
    EmitLogRuns(finished, rest);
    EmitQueryEnd(finished);
    delete finished;
  }

  SMetadataQueryRequest *record;
  bool dropped;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    if (pendingQueries.empty()) return;
    record = inFlight = pendingQueries.front();
    pendingQueries.pop_front();
    dropped = GetConnectStatus() == ConnectStatus_Disconnected;
    if (dropped) {
      record->ended = true;
      record->endCode = kMetadataQueryFailed;
    } else {
      object = queryObject = Streaming::CreateQueryMetadata();
    }
  }
  const QByteArray range = QueryRangeText(record->query.startTime, record->query.endTime);
  const unsigned long long serverId = GetServerId();
  const long long sourceCount = static_cast<long long>(record->query.sourceCount);
  if (dropped) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                             "(UTC) drop query_metadata request / server id : %llu / device num : %lld / %s", serverId,
                             sourceCount, range.constData());
    PushRequest(kRequestNextMetadataQuery);
    return;
  }
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "(UTC) query_metadata / server id : %llu / device num : %lld / %s",
                           serverId, sourceCount, range.constData());
  // Started outside the lock: the query may report from inside its start.
  // Only this thread releases the object, so it stays valid here.
  const bool started = object->Start(&record->query, &CMetadataServerAgent::OnMetadataQueryData, record,
                                     &CMetadataServerAgent::OnMetadataQueryEnd, record) != 0;
  bool refused = false;
  bool stop = false;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    record->started = true;
    if (!started && !record->ended) {
      // A query the object refused (its end before its start) would never
      // report: it ends here, or the chain would wait for it for ever.
      record->ended = refused = true;
      record->endCode = kMetadataQueryFailed;
    }
    stop = started && record->stopRequested && !record->ended;
  }
  if (refused) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu / query_metadata refused.", serverId);
    PushRequest(kRequestNextMetadataQuery);
  }
  if (stop) object->Stop();
}

void CMetadataServerAgent::DeliverMetadataLogs() {
  std::list<std::pair<MetadataSourceKey, QList<RecordingLogItem> > > runs;
  SMetadataQueryRequest *record;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    record = inFlight;
    if (!record) return;
    runs.swap(record->handedOver);
  }
  // Only the worker takes the in-flight query out of the chain, so it
  // outlives this call.
  EmitLogRuns(record, runs);
}

void CMetadataServerAgent::EmitLogRuns(SMetadataQueryRequest *record,
                                       std::list<std::pair<MetadataSourceKey, QList<RecordingLogItem> > > &runs) {
  const QDate day = Time64ToQDateTime(record->query.startTime).toUTC().date();
  for (auto &run : runs) {
    if (run.second.isEmpty()) continue;
    const MetadataSourceKey &key = run.first;
    const QByteArray range = QueryRangeText(run.second.first().startTime, run.second.last().startTime);
    SysUtils::engineConsoleF(
        SysUtils::kEngineStdout, "(UTC) server id : %llu / device id : %llu / RequestType_GetLogs(metadata log) / %s",
        static_cast<unsigned long long>(key.first), static_cast<unsigned long long>(key.second), range.constData());
    {
      std::lock_guard<std::mutex> guard(queryLock);
      if (!record->returnedPairs.contains(key)) record->returnedPairs.append(key);
    }
    emit LogArrival(key.first, key.second, day, run.second);
  }
}

void CMetadataServerAgent::EmitQueryEnd(SMetadataQueryRequest *record) {
  // The worker holds the record alone now: its query object is gone.
  const int code = record->endCode;
  const time64_t start = record->query.startTime;
  const time64_t end = record->query.endTime;
  if (record->kind == kMetadataQueryKindSearch) {
    switch (code) {
      case kMetadataQueryDelivered:
      case kMetadataQueryStopped:
        if (record->noData) emit NoMetadataArrival();
        emit QueryMetadataFailed(code);
        break;
      case kMetadataQueryUnsupported:
      case kMetadataQueryFailed:
        emit QueryMetadataFailed(code);
        break;
      default:
        break;
    }
    return;
  }
  // The log cache closes a cycle only on this signal, whatever the outcome.
  emit GetLogFinished(GetServerId(), LogTypeRecording, start, end);
  if (code != kMetadataQueryDelivered || record->sources.empty()) return;
  QList<qulonglong> devices;
  for (const MetadataSourceKey &pair : record->returnedPairs) devices.append(pair.second);
  emit GetRecordingLogSucceeded(record->sources.front().serverId, GetServerId(), devices, start, end);
}

// ---------------------------------------------------------------------------
// The query object's side

void CMetadataServerAgent::OnMetadataQueryData(time64_t time, SysUtils::RefcntPointer *data, int32_t size,
                                               const IPBPlayer::frameInfo *info, void *context) {
  auto *record = static_cast<SMetadataQueryRequest *>(context);
  if (record && info) record->agent->HandleMetadataData(record, time, data, size, *info);
}

void CMetadataServerAgent::OnMetadataQueryEnd(int32_t code, void *context) {
  auto *record = static_cast<SMetadataQueryRequest *>(context);
  if (record) record->agent->HandleMetadataEnd(record, code);
}

void CMetadataServerAgent::HandleMetadataData(SMetadataQueryRequest *record, time64_t time,
                                              SysUtils::RefcntPointer *data, int32_t size,
                                              const IPBPlayer::frameInfo &info) {
  if (record->kind == kMetadataQueryKindSearch) {
    {
      std::lock_guard<std::mutex> guard(queryLock);
      if (record->ended) return;
      record->noData = false;
    }
    // The end is emitted by the worker only once the query object is
    // released, which waits for this call: no record follows the end.
    emit QueryMetadataArrival(time, data ? *data : SysUtils::RefcntPointer(), size, info);
    return;
  }
  const MetadataSourceKey key = FrameSource(info);
  RecordingLogItem item;
  item.logServerId = key.first;
  item.startTime = time;
  item.duration = FrameDuration(info);
  item.fileSeqNo = 0;
  bool handedOver = false;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    if (record->ended) return;
    record->noData = false;
    // A run ends where frames of another source begin.
    if (!record->collected.isEmpty() && record->collectedKey != key) {
      record->handedOver.emplace_back(record->collectedKey, record->collected);
      record->collected.clear();
      handedOver = true;
    }
    record->collectedKey = key;
    record->collected.append(item);
  }
  if (handedOver) PushRequest(kRequestDeliverMetadataLogs);
}

void CMetadataServerAgent::HandleMetadataEnd(SMetadataQueryRequest *record, int code) {
  bool handedOver = false;
  bool noData;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    // A second end of one query (a failure, then the stop that follows
    // it) must not advance the chain again.
    if (record->ended) return;
    record->ended = true;
    record->endCode = code;
    noData = record->noData;
    if (!record->collected.isEmpty()) {
      record->handedOver.emplace_back(record->collectedKey, record->collected);
      record->collected.clear();
      handedOver = true;
    }
  }
  const unsigned long long serverId = GetServerId();
  const QByteArray range = QueryRangeText(record->query.startTime, record->query.endTime);
  SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                           "(UTC) server id : %llu / metadata error callback. / type : %d / err : %d / no data : %d / "
                           "device num : %lld / %s",
                           serverId, record->kind, code, noData ? 1 : 0,
                           static_cast<long long>(record->query.sourceCount), range.constData());
  if (record->kind != kMetadataQueryKindSearch && code != kMetadataQueryDelivered)
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu / GetLogs fails.", serverId);
  if (handedOver) PushRequest(kRequestDeliverMetadataLogs);
  PushRequest(kRequestNextMetadataQuery);
}

void CMetadataServerAgent::StopQueryMetadata() {
  Streaming::QueryMetadata *object;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    if (!inFlight || inFlight->kind != kMetadataQueryKindSearch || inFlight->ended) return;
    if (!inFlight->started) {
      inFlight->stopRequested = true;
      return;
    }
    object = queryObject;
    if (!object) return;
    ++stopsRunning;
  }
  // Outside the lock: the stop reports the end at once, on this thread.
  object->Stop();
  {
    std::lock_guard<std::mutex> guard(queryLock);
    --stopsRunning;
  }
  stopsDone.notify_all();
}

void CMetadataServerAgent::ReleaseMetadataQueries() {
  Streaming::QueryMetadata *object;
  {
    std::unique_lock<std::mutex> guard(queryLock);
    stopsDone.wait(guard, [this] { return stopsRunning == 0; });
    object = queryObject;
    queryObject = nullptr;
  }
  Streaming::ReleaseQueryMetadata(&object);
  std::lock_guard<std::mutex> guard(queryLock);
  delete inFlight;
  inFlight = nullptr;
  for (SMetadataQueryRequest *record : pendingQueries) delete record;
  pendingQueries.clear();
}

// ---------------------------------------------------------------------------
// Basic status

void CMetadataServerAgent::GetPresentServerBasicStatus() {
  Devices::RpcContext context(GetUser(), GetPassword());
  sts::rp__getPresentServerBasicStatusResponse r;
  const std::string endpoint = SoapContextWrapper::RpcEndpoint(GetHttpUrl().toUtf8().toStdString());
  const int rc =
      context.Call(endpoint, sts::soap_call_rp__getPresentServerBasicStatus, GetSessionId(), GetServerId(), &r);
  RecordingReplies::ReportBasicStatus(*this, context, rc, r);
}
