// The event query of a server agent: event searches and event-log fetches,
// one query at a time over an event-query session. Each end of a query
// queues the request that releases it and starts the next one.
#include <QDateTime>
#include <QMetaMethod>
#include <cstring>
#include <map>

#include "engine/agents/CServerAgent.h"
#include "engine/agents/QueryRangeText.h"
#include "engine/devices/support/Time64.h"
#include "sysutils/EngineLog.h"

namespace {

// Progress of a search is a percentage; the closing emission carries 100.
constexpr int kProgressDone = 100;
constexpr int kProgressPastEnd = 99;

// Where the first dated event of a batch lies in the searched span, in
// percent. 128-bit arithmetic: spans of centuries times 100 overflow 64 bits.
int SearchProgress(time64_t first, time64_t start, time64_t end) {
  if (first < start) return 0;
  if (first > end) return kProgressPastEnd;
  if (end == start) return 0;
  const __int128 done = static_cast<__int128>(first) - start;
  const __int128 span = static_cast<__int128>(end) - start;
  return static_cast<int>(done * 100 / span);
}

QString FieldText(const char *field, size_t size) {
  return QString::fromUtf8(field, static_cast<int>(qstrnlen(field, static_cast<uint>(size))));
}

// A copy of one event of a batch. The session's batch array is not always
// aligned for the record's 64-bit members, so it is read as bytes.
QueryEventRecord RecordAt(const QueryEventResult &report, uint32_t index) {
  QueryEventRecord record;
  std::memcpy(static_cast<void *>(&record), reinterpret_cast<const char *>(report.records) + index * sizeof record,
              sizeof record);
  return record;
}

}  // namespace

void CServerAgent::QueryEvent(const SQueryEventParam &param) {
  auto *record = new SQueryEventRequest(this, kEventQueryKindSearch);
  const qulonglong serverId = param.serverId != 0 ? param.serverId : GetServerId();
  record->param.connection.originalServerId = serverId;
  record->param.startTime = param.startTime;
  record->param.endTime = param.endTime;
  record->param.onlyQueryInSchedule = param.onlyQueryInSchedule;
  // The sources name the server the query is for, its own one included.
  for (qulonglong deviceId : param.deviceIds) record->sources.push_back(ServerDeviceId{serverId, deviceId});
  for (quint32 eventId : param.eventIds) record->eventIds.push_back(static_cast<int32_t>(eventId));
  SubmitQueryRequest(record);
}

void CServerAgent::GetEventLog(const SourcePairList &sources, time64_t start, time64_t end, int kind) {
  auto *record = new SQueryEventRequest(this, kind);
  record->param.startTime = start;
  record->param.endTime = end;
  record->param.onlyQueryInSchedule = true;
  for (const QPair<qulonglong, qulonglong> &source : sources) {
    record->sources.push_back(ServerDeviceId{source.first, source.second});
    if (record->param.connection.originalServerId == 0) record->param.connection.originalServerId = source.first;
  }
  SubmitQueryRequest(record);
}

void CServerAgent::FillQueryConnection(SQueryEventRequest *record) {
  SConnectInfo &connection = record->param.connection;
  const AgentAddressPtr address = GetAgentAddress();
  Streaming::CopyConnectText(connection.host, address->host.constData());
  connection.port = address->port;
  connection.sessionId = GetSessionId();
  connection.protocolGeneration = GetProtocolGeneration();
  Streaming::CopyConnectText(connection.userName, address->user.constData());
  Streaming::CopyConnectText(connection.password, address->password.constData());
  record->param.sources = record->sources.empty() ? nullptr : record->sources.data();
  record->param.sourceCount = static_cast<int>(record->sources.size());
  record->param.eventIds = record->eventIds.empty() ? nullptr : record->eventIds.data();
  record->param.eventIdCount = static_cast<int>(record->eventIds.size());
}

void CServerAgent::SubmitQueryRequest(SQueryEventRequest *record) {
  FillQueryConnection(record);
  bool idle;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    idle = runningQuery == nullptr && waitingQueries.isEmpty();
    waitingQueries.append(record);
  }
  // Otherwise the end of the running query (or the request already queued)
  // starts it.
  if (idle) PushRequest(kRequestNextEventQuery);
}

void CServerAgent::ReleaseQueryRequest(SQueryEventRequest *&record) {
  delete record;
  record = nullptr;
}

void CServerAgent::ReleaseQuerySession() {
  IQueryEvent *session;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    session = querySession;
    querySession = nullptr;
  }
  // Returns once no callback of the session runs or is still to come.
  ReleaseQueryEvent(&session);
}

void CServerAgent::ReleaseEventQueries() {
  ReleaseQuerySession();
  std::lock_guard<std::mutex> guard(queryLock);
  ReleaseQueryRequest(runningQuery);
  for (SQueryEventRequest *record : waitingQueries) ReleaseQueryRequest(record);
  waitingQueries.clear();
}

void CServerAgent::ProcessQueryEvent() {
  ReleaseQuerySession();
  SQueryEventRequest *record;
  IQueryEvent *session = nullptr;
  const bool disconnected = GetConnectStatus() == ConnectStatus_Disconnected;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    ReleaseQueryRequest(runningQuery);
    if (waitingQueries.isEmpty()) return;
    if (!disconnected) {
      session = CreateQueryEvent();
      // The waiting queries stay until the next request of this code.
      if (!session) return;
      sessionStarting = true;
    }
    record = runningQuery = waitingQueries.takeFirst();
  }
  const QByteArray start = QueryTimeText(record->param.startTime);
  const QByteArray end = QueryTimeText(record->param.endTime);
  const unsigned long long logId = GetDeviceId();
  if (disconnected) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                             "(UTC) drop query_event request / server id : %llu / device num : %d / %s ~ %s", logId,
                             record->param.sourceCount, start.constData(), end.constData());
    record->ended.store(true);
    EndQuery(record, true, 0);
    return;
  }
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "(UTC) query_event / server id : %llu / device num : %d / %s ~ %s",
                           logId, record->param.sourceCount, start.constData(), end.constData());
  // Started outside the query lock: a session may report from inside its
  // start, and what the signals' receivers call may take that lock.
  const bool started = session->Query(&record->param, &CServerAgent::OnQueryEventResult, record);
  {
    std::lock_guard<std::mutex> guard(queryLock);
    querySession = session;
    sessionStarting = false;
    if (record->stopRequested) session->Stop();
  }
  // A session that refused the query would never report its end.
  if (!started && !record->ended.exchange(true)) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu / QueryEvent fails. code : %d", logId, 0);
    EndQuery(record, true, 0);
  }
}

void CServerAgent::StopQueryEvent() {
  SQueryEventRequest *withdrawn = nullptr;
  {
    std::lock_guard<std::mutex> guard(queryLock);
    if (runningQuery && runningQuery->kind == kEventQueryKindSearch) {
      if (querySession) {
        querySession->Stop();
        return;
      }
      if (sessionStarting) {
        runningQuery->stopRequested = true;
        return;
      }
    }
    for (int i = 0; i < waitingQueries.size(); ++i) {
      if (waitingQueries[i]->kind == kEventQueryKindSearch) {
        withdrawn = waitingQueries.takeAt(i);
        break;
      }
    }
  }
  ReleaseQueryRequest(withdrawn);
}

int CServerAgent::OnQueryEventResult(int type, const void *report, void *context) {
  if (!context) return 0;
  auto *record = static_cast<SQueryEventRequest *>(context);
  record->agent->HandleQueryEventResult(record, type, static_cast<const QueryEventResult *>(report));
  return 0;
}

void CServerAgent::HandleQueryEventResult(SQueryEventRequest *record, int type, const QueryEventResult *report) {
  // A report after the query's end (a failure followed by its finish, or
  // anything after a drop) belongs to nobody any more.
  const unsigned long long logId = GetDeviceId();
  if (record->ended.load()) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                             "server id : %llu / QueryEvent report after its end ignored. type : %d", logId, type);
    return;
  }
  switch (type) {
    case Streaming::kQueryAccepted:
      SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu / QueryEvent starts.", logId);
      break;
    case Streaming::kQueryFinished:
      if (record->ended.exchange(true)) return;  // ended meanwhile by its drop or refused start
      SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu / QueryEvent succeeds%s", logId,
                               record->noData ? " -> no data." : ".");
      EndQuery(record, false, 0);
      break;
    case Streaming::kQueryData:
      if (!report || !report->records || report->count == 0) return;
      record->noData = false;
      if (record->kind == kEventQueryKindSearch)
        EmitEvents(record, *report);
      else
        EmitEventLogs(record, *report);
      break;
    case Streaming::kQueryHttpError:
    case Streaming::kQueryFailed: {
      if (record->ended.exchange(true)) return;
      const int code = report ? report->errorCode : 0;
      SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu / QueryEvent %s. code : %d", logId,
                               type == Streaming::kQueryHttpError ? "http error" : "fails", code);
      EndQuery(record, true, code);
      break;
    }
    default:
      SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu / error code : %d", logId, type);
      break;
  }
}

void CServerAgent::EndQuery(SQueryEventRequest *record, bool failed, int code) {
  const time64_t start = record->param.startTime;
  const time64_t end = record->param.endTime;
  if (record->kind != kEventQueryKindSearch) {
    // The log cache closes a fetch only on this signal, whatever the outcome.
    emit GetLogFinished(GetServerId(), LogTypeEvent, start, end);
  } else if (failed) {
    emit QueryEventFailed(code);
    emit QueryEventArrival(nullptr, kProgressDone);
  } else if (record->noData) {
    emit NoEventArrival();
  } else {
    emit QueryEventArrival(nullptr, kProgressDone);
    emit QueryEventSucceeded();
  }
  if (!failed && !record->sources.empty()) {
    QList<qulonglong> devices;
    for (const QPair<qulonglong, qulonglong> &source : record->sourcesWithData) devices.append(source.second);
    emit GetEventLogSucceeded(record->sources.front().serverId, GetServerId(), devices, start, end);
  }
  PushRequest(kRequestNextEventQuery);
}

void CServerAgent::EmitEvents(SQueryEventRequest *record, const QueryEventResult &report) {
  // The list belongs to the receiver; without one it would only leak.
  if (!isSignalConnected(QMetaMethod::fromSignal(&IServerAgent::QueryEventArrival))) return;
  auto *events = new QList<EventItem>();
  events->reserve(static_cast<int>(report.count));
  QString host;
  int32_t port = 0;
  GetHostAndPort(&host, &port);
  time64_t firstDated = 0;
  for (uint32_t i = 0; i < report.count; ++i) {
    const QueryEventRecord raw = RecordAt(report, i);
    EventItem item;
    item.time = QDateTimeToTime64(Time64ToQDateTime(raw.occurTime).addMSecs(raw.occurMilliseconds));
    item.serverId = raw.serverId;
    item.sourceId = raw.deviceId != 0 ? raw.deviceId : raw.serverId;
    item.eventId = static_cast<quint32>(raw.eventId);
    item.description = FieldText(raw.description, sizeof raw.description);
    item.sourceName = FieldText(raw.sourceName, sizeof raw.sourceName);
    item.serverHost = host;
    item.serverPort = port;
    if (firstDated == 0) firstDated = item.time;
    events->append(item);
  }
  emit QueryEventArrival(events, SearchProgress(firstDated, record->param.startTime, record->param.endTime));
}

void CServerAgent::EmitEventLogs(SQueryEventRequest *record, const QueryEventResult &report) {
  struct Group {
    qulonglong serverId = 0;  // of its first event
    QList<EventLogItem> entries;
  };
  std::map<qulonglong, Group> groups;  // by device id, ascending
  const qulonglong ownId = GetServerId();
  for (uint32_t i = 0; i < report.count; ++i) {
    const QueryEventRecord raw = RecordAt(report, i);
    auto found = groups.find(raw.deviceId);
    if (found == groups.end()) {
      found = groups.emplace(raw.deviceId, Group()).first;
      found->second.serverId = raw.serverId;
    }
    EventLogItem entry;
    entry.logServerId = ownId;
    entry.time = raw.occurTime;
    entry.eventId = static_cast<quint32>(raw.eventId);
    found->second.entries.append(entry);
  }
  const QDate day = Time64ToQDateTime(record->param.startTime).date();
  for (auto &pair : groups) {
    Group &group = pair.second;
    SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                             "(UTC) server id : %llu / device id : %llu / RequestType_GetLogs(event log) / size : %d / "
                             "%s ~ %s",
                             static_cast<unsigned long long>(group.serverId),
                             static_cast<unsigned long long>(pair.first), group.entries.size(),
                             QueryTimeText(group.entries.front().time).constData(),
                             QueryTimeText(group.entries.back().time).constData());
    record->sourcesWithData.append(qMakePair(group.serverId, pair.first));
    emit LogArrival(group.serverId, pair.first, day, group.entries);
  }
}
