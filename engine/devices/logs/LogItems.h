// The log records carried between the recording-server agents, the log cache
// and the device manager, and the segments in which a failover splits a
// server's time line.
#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>
#include <cstdint>

#include "sysutils/Time64.h"

// One recorded time range: [startTime, startTime + duration) in Time64 units.
struct RecordingLogItem {
  qulonglong logServerId = 0;  // the server that holds the recording
  time64_t startTime = 0;
  qint64 duration = 0;
  qint32 fileSeqNo = 0;  // carried unchanged
};

// One event at `time`.
struct EventLogItem {
  qulonglong logServerId = 0;  // the server that holds the event
  time64_t time = 0;
  quint32 eventId = 0;  // carried unchanged
};

enum LogType : int {
  LogTypeRecording = 1,
  LogTypeEvent = 2,
};

// A part of one server's time line and the server that holds its logs: the
// server itself, or the failover server that recorded in its place.
struct RecordingSegment {
  qulonglong originalServerId = 0;
  qulonglong holdingServerId = 0;
  qulonglong deviceId = 0;  // 0 when asked for a whole server
  time64_t segmentStart = 0;
  time64_t segmentEnd = 0;
};

// Who asked for the log fetches queued on this thread while one is alive:
// each fetch keeps the number and its failure report names it
// (IServerAgent::GetLogFailed), so a caller tells its own fetches from
// those another caller left queued for the same day and devices. 0 names
// nobody (the log cache's refreshes, fetches asked outside any).
class LogFetchAsker {
 public:
  explicit LogFetchAsker(quint64 asker) : previous_(current_) { current_ = asker; }
  ~LogFetchAsker() { current_ = previous_; }
  LogFetchAsker(const LogFetchAsker &) = delete;
  LogFetchAsker &operator=(const LogFetchAsker &) = delete;
  static quint64 Current() { return current_; }

 private:
  quint64 previous_;
  static inline thread_local quint64 current_ = 0;
};

inline bool operator==(const RecordingLogItem &a, const RecordingLogItem &b) {
  return a.logServerId == b.logServerId && a.startTime == b.startTime && a.duration == b.duration &&
         a.fileSeqNo == b.fileSeqNo;
}
inline bool operator==(const EventLogItem &a, const EventLogItem &b) {
  return a.logServerId == b.logServerId && a.time == b.time && a.eventId == b.eventId;
}
inline bool operator==(const RecordingSegment &a, const RecordingSegment &b) {
  return a.originalServerId == b.originalServerId && a.holdingServerId == b.holdingServerId &&
         a.deviceId == b.deviceId && a.segmentStart == b.segmentStart && a.segmentEnd == b.segmentEnd;
}

Q_DECLARE_METATYPE(RecordingLogItem)
Q_DECLARE_METATYPE(EventLogItem)
Q_DECLARE_METATYPE(LogType)
Q_DECLARE_METATYPE(RecordingSegment)
