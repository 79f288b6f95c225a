// The log requests sent to recording servers that a caller waits for: one
// entry per time segment (the server's own recordings, or a failover
// server's in its place), kept per log type, UTC day of the segment's start
// and original server. A caller learns that a day of a server is complete
// once every segment of it was answered, whatever each answer was.
//
// Entries are added on the caller's thread and finished on the servers'
// worker threads: one mutex guards them, and the finish to announce is
// returned so that the caller emits it after the lock is released.
#pragma once

#include <QDate>
#include <QtGlobal>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/devices/logs/LogItems.h"

struct PendingLogRequest {
  RecordingSegment segment;
  bool finished = false;
};

// A finished day of one original server: [startTime, endTime) is the whole
// UTC day in Time64.
struct LogCycleFinish {
  qulonglong serverId = 0;
  LogType logType = LogTypeRecording;
  qint64 startTime = 0;
  qint64 endTime = 0;
};

class LogRequestTracker {
 public:
  using ServerRequests = std::map<qulonglong, std::vector<PendingLogRequest> >;
  using DayRequests = std::map<QDate, ServerRequests>;

  // Waits for the answer to `segment`, under the UTC day of its start.
  void Add(LogType logType, const RecordingSegment &segment);

  // An answer of the server `holdingServerId` for [startTime, endTime) came
  // in. Marks the first matching waiting segment answered; when that leaves
  // nothing unanswered of its original server for the day, gives the day's
  // finish (of server 0 when no segment matched: an answer nobody waited
  // for) and forgets the server's entries for that day.
  std::optional<LogCycleFinish> OnFinished(qulonglong holdingServerId, LogType logType, qint64 startTime,
                                           qint64 endTime);

  // Forgets every waiting segment.
  void Clear();

  // Copies, for inspection.
  DayRequests Pending(LogType logType) const;

 private:
  DayRequests &MapOf(LogType logType) { return logType == LogTypeRecording ? recording : event; }

  mutable std::mutex mutex;
  DayRequests recording;
  DayRequests event;
};

// The UTC day that a Time64 value falls in, and the Time64 of its start.
QDate UtcDayOfTime64(qint64 time);
qint64 Time64OfUtcDay(const QDate &day);
