/*
 * Keeps the segments still waiting for an answer under log type, UTC day and original server, and
 * reports a server's day when its last segment is answered. Every access to the two maps takes the
 * mutex.
 */
#include "engine/devices/logs/LogRequestTracker.h"

#include "engine/devices/support/Time64.h"

QDate UtcDayOfTime64(qint64 time) { return Time64ToQDateTime(time).date(); }

qint64 Time64OfUtcDay(const QDate &day) { return QDateTimeToTime64(QDateTime(day, QTime(0, 0), Qt::UTC)); }

void LogRequestTracker::Add(LogType logType, const RecordingSegment &segment) {
  std::lock_guard<std::mutex> lock(mutex);
  MapOf(logType)[UtcDayOfTime64(segment.segmentStart)][segment.originalServerId].push_back(
      PendingLogRequest{segment, false});
}

std::optional<LogCycleFinish> LogRequestTracker::OnFinished(qulonglong holdingServerId, LogType logType,
                                                            qint64 startTime, qint64 endTime) {
  const QDate day = UtcDayOfTime64(startTime);
  std::lock_guard<std::mutex> lock(mutex);
  DayRequests &days = MapOf(logType);
  // This makes an empty entry for a day nobody asked about; the check at the end takes it away
  // again.
  ServerRequests &servers = days[day];
  qulonglong originalServerId = 0;
  bool matched = false;
  for (auto &server : servers) {
    for (PendingLogRequest &request : server.second) {
      // Two equal requests need two answers: one already answered is passed over, so the second
      // answer marks the second request.
      if (request.finished) continue;
      const RecordingSegment &s = request.segment;
      if (s.holdingServerId == holdingServerId && s.segmentStart == startTime && s.segmentEnd == endTime) {
        request.finished = true;
        originalServerId = server.first;
        matched = true;
        break;
      }
    }
    if (matched) break;
  }
  const auto it = servers.find(originalServerId);
  if (it != servers.end()) {
    for (const PendingLogRequest &request : it->second)
      if (!request.finished) return std::nullopt;
    servers.erase(it);
  }
  if (servers.empty()) days.erase(day);
  // The end is the next UTC midnight: an answer starting at 15:00 still reports its day from 00:00
  // to 00:00.
  return LogCycleFinish{originalServerId, logType, Time64OfUtcDay(day), Time64OfUtcDay(day.addDays(1))};
}

void LogRequestTracker::Clear() {
  std::lock_guard<std::mutex> lock(mutex);
  recording.clear();
  event.clear();
}

LogRequestTracker::DayRequests LogRequestTracker::Pending(LogType logType) const {
  std::lock_guard<std::mutex> lock(mutex);
  return logType == LogTypeRecording ? recording : event;
}
