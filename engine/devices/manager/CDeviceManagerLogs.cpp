// The log operations of a site: recording and event logs of sources over a
// time range, served from the log cache, from the local store, or asked from
// the servers that hold them (a source's own server, or the failover server
// that recorded in its place), and the bookkeeping that tells a caller when
// every part of a server's day has been answered. Also the recorded days of
// a month and the relay of PTZ control-lock results.
//
// Days are UTC days throughout, as the cache and the request tracker keep
// them. The slots run on the server agents' worker threads; the pending
// requests guard themselves, and every signal is emitted with no lock held.
#include "engine/devices/manager/CDeviceManager.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "engine/devices/agents/CPTZAgent.h"
#include "engine/devices/logs/LocalLogMerge.h"
#include "engine/devices/support/Time64.h"
#include "engine/streaming/playback/PlaybackController.h"

namespace {

using SourceList = QList<QPair<qulonglong, qulonglong> >;

// The kind of the log cache's fetches: any kind but the user's event search
// (1) asks for logs.
constexpr int kLogFetchKind = 3;

QDate UtcDate(const QDateTime &time) { return time.toUTC().date(); }

// What differs between the recording and the event variant of a request.
template <typename Item>
struct LogKind;

template <>
struct LogKind<RecordingLogItem> {
  static constexpr LogType type = LogTypeRecording;
  static bool Has(CLogDataCache &cache, const LogItemKey &key, const QDate &date) {
    return cache.HasRecordingLogs(key, date);
  }
  static QList<RecordingLogItem> Get(CLogDataCache &cache, const LogItemKey &key, const QDate &date) {
    return cache.GetRecordingLogs(key, date);
  }
  static void Add(CLogDataCache &cache, const LogItemKey &key, const QList<RecordingLogItem> &items) {
    cache.AddRecordingLogs(key, items);
  }
  static void Queue(IServerAgent *agent, const SourceList &sources, time64_t start, time64_t end) {
    agent->GetRecordingLog(sources, start, end, kLogFetchKind);
  }
};

template <>
struct LogKind<EventLogItem> {
  static constexpr LogType type = LogTypeEvent;
  static bool Has(CLogDataCache &cache, const LogItemKey &key, const QDate &date) {
    return cache.HasEventLogs(key, date);
  }
  static QList<EventLogItem> Get(CLogDataCache &cache, const LogItemKey &key, const QDate &date) {
    return cache.GetEventLogs(key, date);
  }
  static void Add(CLogDataCache &cache, const LogItemKey &key, const QList<EventLogItem> &items) {
    cache.AddEventLogs(key, items);
  }
  static void Queue(IServerAgent *agent, const SourceList &sources, time64_t start, time64_t end) {
    agent->GetEventLog(sources, start, end, kLogFetchKind);
  }
};

// The holding servers of the segments, each once, in segment order.
std::vector<qulonglong> DistinctHolders(const QList<RecordingSegment> &segments) {
  std::vector<qulonglong> holders;
  for (const RecordingSegment &segment : segments) {
    if (std::find(holders.begin(), holders.end(), segment.holdingServerId) == holders.end())
      holders.push_back(segment.holdingServerId);
  }
  return holders;
}

}  // namespace

void CDeviceManager::GetLogs(const QList<QPair<qulonglong, qulonglong> > &sources, const QDateTime &start,
                             const QDateTime &end) {
  if (sources.isEmpty() || !start.isValid() || !end.isValid()) return;
  IPlaybackController *controller = CurrentLocalPlaybackController();
  if (controller)
    ServeLogsLocally(controller, sources, start, end);
  else
    RequestRecordingLogs(sources, start, end);
}

void CDeviceManager::GetEventLogs(const QList<QPair<qulonglong, qulonglong> > &sources, const QDateTime &start,
                                  const QDateTime &end) {
  // With a local store the event logs come with the recording logs.
  if (sources.isEmpty() || !start.isValid() || !end.isValid() || CurrentLocalPlaybackController()) return;
  RequestEventLogs(sources, start, end);
}

void CDeviceManager::SetLogCacheEnabled(bool enabled) { logCache.SetEnabled(enabled); }

void CDeviceManager::SetLogUpdateTimerActive(bool active) { logCache.SetUpdateTimerActive(active); }

void CDeviceManager::SetLogCacheSources(const QList<QPair<qulonglong, qulonglong> > &sources) {
  logCache.SetWhiteList(sources);
}

namespace {

// The day's ranges of the source that the local store holds, merged; false
// when it holds none.
bool QueryLocalLog(ILocalPlaybackController *local, const QPair<qulonglong, qulonglong> &source, const QDate &date,
                   QList<RecordingLogItem> &merged) {
  LocalVideoLogRequest request;
  request.deviceId = source.second;
  LocalVideoLogResult counted;
  local->QueryLocalVideoLog(request, date.year(), date.month(), date.day(), counted);
  if (counted.count < 1) return false;
  std::vector<LocalVideoLogItem> items(static_cast<size_t>(counted.count));
  LocalVideoLogResult filled;
  filled.items = items.data();
  filled.count = counted.count;
  local->QueryLocalVideoLog(request, date.year(), date.month(), date.day(), filled);
  // Never more than the array holds, whatever the store reports the second time.
  const int count = qBound(0, filled.count, counted.count);
  QList<LocalLogRange> own;
  QList<LocalLogRange> other;
  for (int i = 0; i < count; ++i) {
    const LocalVideoLogItem &item = items[static_cast<size_t>(i)];
    (item.serverId == source.first ? own : other).append(LocalLogRange{item.serverId, item.start, item.length});
  }
  const auto byStart = [](const LocalLogRange &a, const LocalLogRange &b) { return a.start < b.start; };
  std::stable_sort(own.begin(), own.end(), byStart);
  std::stable_sort(other.begin(), other.end(), byStart);
  merged = MergeLocalLogRanges(own, other);
  return true;
}

}  // namespace

void CDeviceManager::ServeLogsLocally(IPlaybackController *controller, const SourceList &sources,
                                      const QDateTime &start, const QDateTime &end) {
  const QDate date = UtcDate(start);
  const time64_t startTime = QDateTimeToTime64(start);
  const time64_t endTime = QDateTimeToTime64(end);
  SourceList rest;
  for (const auto &source : sources) {
    const LogItemKey key(source.first, source.first, source.second);
    if (!logCache.HasRecordingLogs(key, date)) {
      rest.append(source);
      continue;
    }
    QList<RecordingLogItem> recordings = logCache.GetRecordingLogs(key, date);
    emit LogArrival(source.first, source.second, date, recordings);
    QList<EventLogItem> events = logCache.GetEventLogs(key, date);
    emit LogArrival(source.first, source.second, date, events);
  }
  auto *local = dynamic_cast<ILocalPlaybackController *>(controller);
  for (const auto &source : rest) {
    if (!local) break;
    QList<RecordingLogItem> merged;
    if (QueryLocalLog(local, source, date, merged)) emit LocalLogArrival(source.first, source.second, date, merged);
  }
  std::vector<qulonglong> servers;
  for (const auto &source : sources) {
    if (std::find(servers.begin(), servers.end(), source.first) != servers.end()) continue;
    servers.push_back(source.first);
    emit GetLogFinished(source.first, LogTypeRecording, startTime, endTime);
    emit GetLogFinished(source.first, LogTypeEvent, startTime, endTime);
  }
}

void CDeviceManager::RequestRecordingLogs(const SourceList &sources, const QDateTime &start, const QDateTime &end) {
  RequestLogs<RecordingLogItem>(sources, start, end);
}

void CDeviceManager::RequestEventLogs(const SourceList &sources, const QDateTime &start, const QDateTime &end) {
  RequestLogs<EventLogItem>(sources, start, end);
}

template <typename Item>
void CDeviceManager::RequestLogs(const SourceList &sources, const QDateTime &start, const QDateTime &end) {
  using Kind = LogKind<Item>;
  const QDate date = UtcDate(start);
  const time64_t startTime = QDateTimeToTime64(start);
  const time64_t endTime = QDateTimeToTime64(end);

  std::map<qulonglong, SourceList> groups;
  for (const auto &source : sources) {
    if (Kind::type == LogTypeRecording) {
      // Digital I/O and device units record nothing.
      IDeviceAgent *agent = FindDeviceAgent(source.first, source.second);
      if (agent && (dynamic_cast<IDIOAgent *>(agent) || dynamic_cast<IDeviceUnitAgent *>(agent))) continue;
    }
    groups[source.first].append(source);
  }

  for (const auto &group : groups) {
    const qulonglong serverId = group.first;
    QList<RecordingSegment> segments;
    ResolveSegments(segments, serverId, 0, startTime, endTime);

    // What the cache holds of the day, over every holding server.
    for (const auto &source : group.second) {
      QList<Item> cached;
      for (const qulonglong holder : DistinctHolders(segments)) {
        const LogItemKey key(holder, serverId, source.second);
        if (Kind::Has(logCache, key, date)) cached += Kind::Get(logCache, key, date);
      }
      if (!cached.isEmpty()) emit LogArrival(serverId, source.second, date, cached);
    }

    struct Request {
      IServerAgent *agent;
      RecordingSegment segment;
      SourceList sources;
    };
    std::vector<Request> requests;
    bool closes = false;
    for (const RecordingSegment &segment : segments) {
      SourceList remaining;
      for (const auto &source : group.second) {
        if (!Kind::Has(logCache, LogItemKey(segment.holdingServerId, serverId, source.second), date))
          remaining.append(source);
      }
      if (remaining.isEmpty()) {
        closes = true;
        emit GetLogFinished(serverId, Kind::type, startTime, endTime);
        continue;
      }
      IServerAgent *agent = FindServerAgentById(segment.holdingServerId);
      if (!agent) continue;
      requests.push_back(Request{agent, segment, remaining});
    }
    // Every segment is waited for before the first is asked: an answer may
    // come at once, and the day must not close on its first segment.
    for (const Request &request : requests) pendingLogRequests.Add(Kind::type, request.segment);
    for (const Request &request : requests) {
      closes = true;
      Kind::Queue(request.agent, request.sources, request.segment.segmentStart, request.segment.segmentEnd);
    }
    // Nothing could be asked of any server holding the range: the caller
    // would wait for the day forever.
    if (!closes) emit GetLogFinished(serverId, Kind::type, Time64OfUtcDay(date), Time64OfUtcDay(date.addDays(1)));
  }
}

template <typename Item>
void CDeviceManager::OnLogArrival(qulonglong serverID, qulonglong deviceID, const QDate &date, QList<Item> &items) {
  using Kind = LogKind<Item>;
  if (!logCache.IsEnabled()) {
    emit LogArrival(serverID, deviceID, date, items);
    return;
  }
  if (!items.isEmpty()) Kind::Add(logCache, LogItemKey(items.first().logServerId, serverID, deviceID), items);
  // The day as a whole: what every server holding part of it has answered.
  QList<RecordingSegment> segments;
  ResolveSegments(segments, serverID, deviceID, Time64OfUtcDay(date), Time64OfUtcDay(date.addDays(1)));
  QList<Item> day;
  for (const qulonglong holder : DistinctHolders(segments))
    day += Kind::Get(logCache, LogItemKey(holder, serverID, deviceID), date);
  emit LogArrival(serverID, deviceID, date, day);
}

void CDeviceManager::OnRecordingLogArrival(qulonglong serverID, qulonglong deviceID, QDate date,
                                           QList<RecordingLogItem> &recordingLogs) {
  OnLogArrival(serverID, deviceID, date, recordingLogs);
}

void CDeviceManager::OnEventLogArrival(qulonglong serverID, qulonglong deviceID, QDate date,
                                       QList<EventLogItem> &eventLogs) {
  OnLogArrival(serverID, deviceID, date, eventLogs);
}

void CDeviceManager::OnGetLogFinished(qulonglong serverID, LogType logType, long long int startTime,
                                      long long int endTime) {
  const std::optional<LogCycleFinish> finish = pendingLogRequests.OnFinished(serverID, logType, startTime, endTime);
  if (logType == LogTypeRecording) {
    // A finish of server 0 answers a fetch that no caller waited for.
    std::lock_guard<std::mutex> guard(finishedLogFetchLock);
    finishedLogFetches[serverID] = SFinishedLogFetch{startTime, endTime, !finish || finish->serverId != 0};
  }
  if (finish) emit GetLogFinished(finish->serverId, logType, finish->startTime, finish->endTime);
}

void CDeviceManager::OnGetLogs(QList<QPair<qulonglong, qulonglong> > sourceIDList, QDateTime stRecordingTM,
                               QDateTime stEventTM, QDateTime endTM) {
  const time64_t recordingStart = stRecordingTM.isValid() ? QDateTimeToTime64(stRecordingTM) : 0;
  const time64_t eventStart = stEventTM.isValid() ? QDateTimeToTime64(stEventTM) : 0;
  const time64_t end = endTM.isValid() ? QDateTimeToTime64(endTM) : 0;
  std::map<qulonglong, SourceList> groups;
  for (const auto &source : sourceIDList) groups[source.first].append(source);
  for (const auto &group : groups) {
    if (!HasSourceResolver()) break;
    // No pending entries: the answers of a refresh close no caller's day.
    const auto ask = [&](time64_t start, bool recording) {
      if (end == 0 || start == 0) return;
      QList<RecordingSegment> segments;
      ResolveSegments(segments, group.first, 0, start, end);
      for (const RecordingSegment &segment : segments) {
        IServerAgent *agent = FindServerAgentById(segment.holdingServerId);
        if (!agent) continue;
        if (recording)
          LogKind<RecordingLogItem>::Queue(agent, group.second, segment.segmentStart, segment.segmentEnd);
        else
          LogKind<EventLogItem>::Queue(agent, group.second, segment.segmentStart, segment.segmentEnd);
      }
    };
    ask(recordingStart, true);
    ask(eventStart, false);
  }
}

void CDeviceManager::OnGetRecordingLogSucceeded(qulonglong targetServerID, qulonglong hostSourceID,
                                                QList<qulonglong> sourceIDList, time64_t startTime, time64_t endTime) {
  for (const qulonglong source : sourceIDList)
    logCache.SetLatestRecordingTime(LogItemKey(targetServerID, hostSourceID, source), endTime);
  bool awaited = false;
  {
    std::lock_guard<std::mutex> guard(finishedLogFetchLock);
    const auto found = finishedLogFetches.find(hostSourceID);
    if (found != finishedLogFetches.end()) {
      awaited = found->second.awaited && found->second.startTime == startTime && found->second.endTime == endTime;
      finishedLogFetches.erase(found);
    }
  }
  if (awaited)
    emit GetLogSucceeded();
  else
    emit UpdateLogSucceeded();
}

void CDeviceManager::OnGetEventLogSucceeded(qulonglong targetServerID, qulonglong hostSourceID,
                                            QList<qulonglong> sourceIDList, time64_t startTime, time64_t endTime) {
  Q_UNUSED(startTime);
  for (const qulonglong source : sourceIDList)
    logCache.SetLatestEventTime(LogItemKey(targetServerID, hostSourceID, source), endTime);
}

void CDeviceManager::GetRecordingDates(const QList<QPair<qulonglong, qulonglong> > &sources, const QDate &month,
                                       int flag) {
  if (!month.isValid()) return;
  const time64_t start = Time64OfUtcDay(month);
  const time64_t end = Time64OfUtcDay(month.addMonths(1));
  for (const auto &source : sources) {
    QList<RecordingSegment> segments;
    if (!ResolveSegments(segments, source.first, source.second, start, end)) continue;
    for (const qulonglong holder : DistinctHolders(segments)) {
      // The flag is the holder's offset from UTC in minutes.
      if (IRecordingServerAgent *agent = FindRecordingServerAgentById(holder))
        agent->RequestRecordingDates(source.first, source.second, month, flag);
    }
  }
}

void CDeviceManager::ClearRecordingDatesCache() {
  for (IRecordingServerAgent *agent : GetRecordingServerAgents()) agent->ClearRecordingDatesCache();
}

void CDeviceManager::OnSetPTZControlLockFinished(qulonglong serverID, qulonglong sourceID, bool bLocked,
                                                 QString sMessage, bool bIsLockOwner) {
  if (auto *ptz = dynamic_cast<CPTZAgent *>(FindDeviceAgent(serverID, sourceID)))
    ptz->SetControlLock(bLocked, bIsLockOwner);
  emit SetPTZControlLockFinished(bLocked, sMessage);
}

bool CDeviceManager::ResolveSegments(QList<RecordingSegment> &segments, qulonglong serverId, qulonglong deviceId,
                                     time64_t start, time64_t end) {
  SourceResolver resolver = nullptr;
  void *context = nullptr;
  {
    std::shared_lock<std::shared_mutex> lock(modelLock);
    resolver = sourceResolver;
    context = sourceResolverContext;
  }
  segments.clear();
  if (!resolver) return false;
  resolver(segments, serverId, deviceId, start, end, context);
  return true;
}

bool CDeviceManager::HasSourceResolver() {
  std::shared_lock<std::shared_mutex> lock(modelLock);
  return sourceResolver != nullptr;
}

IPlaybackController *CDeviceManager::CurrentLocalPlaybackController() {
  std::shared_lock<std::shared_mutex> lock(modelLock);
  return localPlaybackController;
}
