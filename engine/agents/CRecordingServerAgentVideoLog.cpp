// The video-log chain of a recording agent: queries wait in a first-in,
// first-out list and run one at a time, each on a fresh query object of the
// streaming subsystem; every step from one query to the next goes through
// the worker as request code 3.
#include <QDateTime>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/agents/CRecordingServerAgent.h"
#include "engine/agents/QueryRangeText.h"
#include "engine/devices/support/Time64.h"
#include "sysutils/EngineLog.h"

namespace {

constexpr int64_t kTime64PerHour = 36000000000LL;
// What a query dropped for a disconnected server fails with, as the other
// requests such a server drops do.
constexpr int kResultTcpError = 28;
constexpr int kHoursPerDay = 24;
constexpr int64_t kTime64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kTime64Max = std::numeric_limits<int64_t>::max();

// One character per hour of the UTC day of the first piece: "1" where a
// piece starts within that hour. Pieces past the day's end are left out.
QByteArray HourMap(const std::vector<VideoLogRecord> &pieces) {
  QByteArray map(kHoursPerDay, '0');
  const int64_t first = pieces.empty() ? 0 : pieces.front().startTime;
  // Times this far out have no day to map (and would overflow below).
  if (pieces.empty() || first < kTime64Min + 2 * kTime64PerDay || first > kTime64Max - 2 * kTime64PerDay) return map;
  int64_t dayStart = first - first % kTime64PerDay;
  if (first % kTime64PerDay < 0) dayStart -= kTime64PerDay;
  int hour = 0;
  int64_t hourEnd = dayStart + kTime64PerHour;
  for (const VideoLogRecord &piece : pieces) {
    while (piece.startTime >= hourEnd && hour < kHoursPerDay) {
      ++hour;
      hourEnd += kTime64PerHour;
    }
    if (hour >= kHoursPerDay) break;
    map[hour] = '1';
  }
  return map;
}

QDate UtcDate(time64_t value) { return Time64ToQDateTime(value).toUTC().date(); }

}  // namespace

// The context handed to a query object: which run of the chain its
// notifications belong to.
struct CRecordingServerAgent::SVideoLogRun {
  CRecordingServerAgent *agent;
  quint64 serial;
};

// What the end of a query's cycle emits once the video-log lock is released.
struct CRecordingServerAgent::SVideoLogEnd {
  time64_t startTime = 0;
  time64_t endTime = 0;
  bool succeeded = false;
  // Failed or never asked: the sources the query was for, and its code.
  bool failed = false;
  int error = 0;
  QList<qulonglong> asked;
  quint64 asker = 0;
  qulonglong targetServerId = 0;
  QList<qulonglong> sourceIds;
};

namespace {

QList<qulonglong> AskedSources(const SVideoLogQuery &query) {
  QList<qulonglong> ids;
  for (const ServerDeviceId &pair : query.pairs) ids.append(pair.deviceId);
  return ids;
}

}  // namespace

void CRecordingServerAgent::GetRecordingLog(const SourcePairList &sources, time64_t start, time64_t end, int kind) {
  SVideoLogQuery *query = new SVideoLogQuery;
  query->pairs.reserve(static_cast<size_t>(sources.size()));
  for (const QPair<qulonglong, qulonglong> &pair : sources) query->pairs.push_back({pair.first, pair.second});
  query->param.startTime = start;
  query->param.endTime = end;
  query->param.cameras = query->pairs.empty() ? nullptr : query->pairs.data();
  query->param.cameraCount = static_cast<int>(query->pairs.size());
  query->asker = LogFetchAsker::Current();
  QueueVideoLogQuery(query, kind);
}

void CRecordingServerAgent::QueueVideoLogQuery(SVideoLogQuery *query, int kind) {
  FillConnectInfo(&query->param.connection);
  query->param.connection.targetServerId = GetServerId();
  {
    std::lock_guard<std::mutex> guard(videoLogKindLock);
    videoLogKinds[query] = kind;
  }
  bool idle;
  {
    std::lock_guard<std::mutex> guard(videoLogLock);
    idle = inFlightQuery == nullptr && pendingQueries.empty();
    pendingQueries.push_back(query);
  }
  // A running chain advances by itself when its query ends.
  if (idle) PushRequest(kRequestNextVideoLog);
}

void CRecordingServerAgent::StartNextVideoLogQuery() {
  // Released outside the lock: the release waits for a notification in
  // progress, which takes the lock.
  if (videoLog) ReleaseVideoLog(&videoLog);
  delete videoLogRun;
  videoLogRun = nullptr;

  const VideoLogParam *param = nullptr;
  SVideoLogRun *run = nullptr;
  // Every query dropped for a disconnected server still ends its cycle: the
  // log cache waits for each one's GetLogFinished. It is told as failed
  // first, so that a waiting caller knows nothing was asked.
  std::vector<SVideoLogEnd> dropped;
  const auto drop = [&dropped](const SVideoLogQuery &waiting) {
    SVideoLogEnd end;
    end.startTime = waiting.param.startTime;
    end.endTime = waiting.param.endTime;
    end.failed = true;
    end.error = kResultTcpError;
    end.asked = AskedSources(waiting);
    end.asker = waiting.asker;
    dropped.push_back(end);
  };
  {
    std::lock_guard<std::mutex> guard(videoLogLock);
    if (inFlightQuery) DiscardVideoLogQuery(inFlightQuery);
    if (pendingQueries.empty()) return;
    if (!videoLog) videoLog = CreateVideoLog();
    inFlightQuery = pendingQueries.front();
    pendingQueries.pop_front();
    returnedPairs.clear();
    videoLogEnded = false;
    ++videoLogSerial;
    const VideoLogParam &query = inFlightQuery->param;
    const QByteArray range = QueryRangeText(query.startTime, query.endTime);
    if (GetConnectStatus() == ConnectStatus_Disconnected) {
      SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                               "(UTC) drop get_videolog request / server id : %llu / device num : %d / %s",
                               static_cast<unsigned long long>(GetServerId()), query.cameraCount, range.constData());
      drop(*inFlightQuery);
      DiscardVideoLogQuery(inFlightQuery);
      while (!pendingQueries.empty()) {
        SVideoLogQuery *waiting = pendingQueries.front();
        pendingQueries.pop_front();
        drop(*waiting);
        DiscardVideoLogQuery(waiting);
      }
    } else {
      SysUtils::engineConsoleF(SysUtils::kEngineStdout, "(UTC) get_videolog / server id : %llu / device num : %d / %s",
                               static_cast<unsigned long long>(GetServerId()), query.cameraCount, range.constData());
      videoLogNoData = true;
      videoLogFailed = false;
      videoLogError = 0;
      run = videoLogRun = new SVideoLogRun{this, videoLogSerial};
      param = &inFlightQuery->param;
    }
  }
  if (!dropped.empty()) {
    for (const SVideoLogEnd &end : dropped) {
      emit GetLogFailed(end.asked, UtcDate(end.startTime), end.error, end.asker);
      emit GetLogFinished(GetServerId(), LogTypeRecording, end.startTime, end.endTime);
    }
    return;
  }
  // Started outside the lock, so that a notification delivered at once
  // cannot deadlock on it. The in-flight query stays alive until the next
  // advance, which runs on this thread.
  if (videoLog->Query(param, &CRecordingServerAgent::OnVideoLogNotification, run)) return;
  // Nothing will ever be delivered for a query that did not start: end its
  // cycle here, or the chain would wait for it for ever.
  SVideoLogEnd end;
  {
    std::lock_guard<std::mutex> guard(videoLogLock);
    if (run->serial != videoLogSerial || !inFlightQuery || videoLogEnded) return;
    videoLogFailed = true;
    end = EndVideoLogCycle();
  }
  FinishVideoLogCycle(end);
}

int CRecordingServerAgent::OnVideoLogNotification(int code, const void *result, void *context) {
  const SVideoLogRun *run = static_cast<const SVideoLogRun *>(context);
  if (run) run->agent->HandleVideoLogNotification(run, code, static_cast<const VideoLogResult *>(result));
  return 0;
}

void CRecordingServerAgent::HandleVideoLogNotification(const SVideoLogRun *run, int code,
                                                       const VideoLogResult *result) {
  std::unique_lock<std::mutex> guard(videoLogLock);
  // Only the running query's own object acts, and only until its cycle is
  // over: a failure followed by a finished notification ends it once.
  if (run->serial != videoLogSerial || !inFlightQuery || videoLogEnded) return;
  const unsigned long long serverId = GetServerId();
  switch (code) {
    case Streaming::kQueryData: {
      if (!result || !result->logs || result->count == 0) return;
      videoLogNoData = false;
      // The query object's buffer promises no alignment: copy the pieces out.
      std::vector<VideoLogRecord> pieces(result->count);
      std::memcpy(static_cast<void *>(pieces.data()), result->logs, pieces.size() * sizeof(VideoLogRecord));
      QList<RecordingLogItem> items;
      items.reserve(static_cast<int>(pieces.size()));
      for (const VideoLogRecord &piece : pieces) {
        RecordingLogItem item;
        item.logServerId = serverId;
        item.startTime = piece.startTime;
        item.duration = static_cast<uint32_t>(piece.duration);
        item.fileSeqNo = piece.fileSeqNo;
        items.append(item);
      }
      const RecordingLogItem &last = items.last();
      const time64_t lastEnd =
          last.startTime > kTime64Max - last.duration ? last.startTime : last.startTime + last.duration;
      const QByteArray range = QueryRangeText(items.first().startTime, lastEnd);
      const QByteArray hours = HourMap(pieces);
      SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                               "(UTC) host server id : %llu / target server id : %llu / device id : %llu / "
                               "RequestType_GetLogs(video log) / size : %u / %s / %s",
                               static_cast<unsigned long long>(result->serverId), serverId,
                               static_cast<unsigned long long>(result->deviceId), result->count, range.constData(),
                               hours.constData());
      returnedPairs.append(qMakePair<qulonglong, qulonglong>(result->serverId, result->deviceId));
      const QDate day = UtcDate(inFlightQuery->param.startTime);
      const qulonglong host = result->serverId;
      const qulonglong device = result->deviceId;
      guard.unlock();
      emit LogArrival(host, device, day, items);
      return;
    }
    case Streaming::kQueryFinished: {
      const SVideoLogEnd end = EndVideoLogCycle();
      guard.unlock();
      FinishVideoLogCycle(end);
      return;
    }
    case Streaming::kQueryHttpError: {
      if (VideoLogKind(inFlightQuery) == kRequestTypeGetLogs)
        SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu / GetLogs http error. code = %d", serverId,
                                 result ? result->errorCode : 0);
      videoLogFailed = true;
      if (result) videoLogError = result->errorCode;
      // The second generation sends nothing after an HTTP error status, so
      // the error itself ends the cycle; a finished notification that the
      // first generation sends after it finds the cycle over.
      const SVideoLogEnd end = EndVideoLogCycle();
      guard.unlock();
      FinishVideoLogCycle(end);
      return;
    }
    case Streaming::kQueryFailed:
      if (VideoLogKind(inFlightQuery) == kRequestTypeGetLogs)
        SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu / GetLogs fails. code = %d", serverId,
                                 result ? result->errorCode : 0);
      // A finished notification always follows a failure; it ends the cycle.
      videoLogFailed = true;
      if (result) videoLogError = result->errorCode;
      return;
    default:
      return;
  }
}

CRecordingServerAgent::SVideoLogEnd CRecordingServerAgent::EndVideoLogCycle() {
  const char *outcome = videoLogFailed   ? " / GetVideoLog fails."
                        : videoLogNoData ? " / GetVideoLog succeeds -> no data."
                                         : " / GetVideoLog succeeds.";
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu%s",
                           static_cast<unsigned long long>(GetServerId()), outcome);
  videoLogEnded = true;
  SVideoLogEnd end;
  end.startTime = inFlightQuery->param.startTime;
  end.endTime = inFlightQuery->param.endTime;
  end.succeeded = !videoLogFailed && !inFlightQuery->pairs.empty();
  if (videoLogFailed) {
    end.failed = true;
    end.error = videoLogError;
    end.asked = AskedSources(*inFlightQuery);
    end.asker = inFlightQuery->asker;
  }
  if (end.succeeded) {
    end.targetServerId = inFlightQuery->pairs.front().serverId;
    for (const QPair<qulonglong, qulonglong> &pair : returnedPairs) end.sourceIds.append(pair.second);
  }
  return end;
}

void CRecordingServerAgent::FinishVideoLogCycle(const SVideoLogEnd &end) {
  // Before the end, so that whoever waits for the end knows the outcome.
  if (end.failed) emit GetLogFailed(end.asked, UtcDate(end.startTime), end.error, end.asker);
  emit GetLogFinished(GetServerId(), LogTypeRecording, end.startTime, end.endTime);
  if (end.succeeded)
    emit GetRecordingLogSucceeded(end.targetServerId, GetServerId(), end.sourceIds, end.startTime, end.endTime);
  PushRequest(kRequestNextVideoLog);
}

int CRecordingServerAgent::VideoLogKind(SVideoLogQuery *query) {
  std::lock_guard<std::mutex> guard(videoLogKindLock);
  auto found = videoLogKinds.find(query);
  return found == videoLogKinds.end() ? 0 : found->second;
}

void CRecordingServerAgent::DiscardVideoLogQuery(SVideoLogQuery *&query) {
  {
    std::lock_guard<std::mutex> guard(videoLogKindLock);
    videoLogKinds.erase(query);
  }
  delete query;
  query = nullptr;
}

// Runs once the worker has stopped (the query object is otherwise the
// worker's alone); after ReleaseVideoLog no notification is in progress or
// still to come.
void CRecordingServerAgent::ReleaseSessions() {
  if (videoLog) ReleaseVideoLog(&videoLog);
  delete videoLogRun;
  videoLogRun = nullptr;
  CServerAgent::ReleaseSessions();
}

void CRecordingServerAgent::ReleaseVideoLogQueries() {
  ReleaseSessions();
  std::lock_guard<std::mutex> guard(videoLogLock);
  if (inFlightQuery) DiscardVideoLogQuery(inFlightQuery);
  for (SVideoLogQuery *query : pendingQueries) DiscardVideoLogQuery(query);
  pendingQueries.clear();
}
