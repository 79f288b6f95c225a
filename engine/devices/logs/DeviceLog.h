// The logs of one log key (holding server, server, source), day by day.
// Days are UTC days: an item belongs to the UTC date of its time.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <cstdint>
#include <vector>

#include "engine/devices/logs/LogItems.h"
#include "engine/devices/support/LogItemKey.h"

// The logs of one day.
struct DayLog {
  QDate date;
  bool recordingCached = false;
  QList<RecordingLogItem> recordingLogs;  // ordered by startTime
  bool eventCached = false;
  QList<EventLogItem> eventLogs;  // ordered by time
  QDateTime latestAccessTime;     // invalid until a list of the day is read
};

// A day that a trim may erase.
struct LogEraseCandidate {
  LogItemKey key;
  QDate date;
  QDateTime latestAccessTime;
};

class DeviceLog {
 public:
  // Bytes accounted for each stored item.
  static constexpr std::uint64_t kRecordingItemBytes = 32;
  static constexpr std::uint64_t kEventItemBytes = 24;

  DeviceLog() = default;
  virtual ~DeviceLog();

  bool HasRecordingLogs(const QDate &date) const;
  bool HasEventLogs(const QDate &date) const;
  bool HasDay(const QDate &date) const { return days.contains(date); }

  // The day's list (empty when the day is missing). Reading a present day
  // marks it read at `now`.
  QList<RecordingLogItem> GetRecordingLogs(const QDate &date, const QDateTime &now);
  QList<EventLogItem> GetEventLogs(const QDate &date, const QDateTime &now);

  // Sorts the items by start and merges them into their days: ranges that
  // overlap or touch a stored range of the same pass position widen it, an
  // item that crosses midnight is stored whole in every day it reaches (at
  // most `maxDaysPerItem` days).
  void AddRecordingLogs(QList<RecordingLogItem> items, int maxDaysPerItem);
  // Sorts the items by time and inserts them into their days; an item equal
  // to one stored already (a refresh asks again for its last seconds) is not
  // stored twice.
  void AddEventLogs(QList<EventLogItem> items);

  // The latest end of a successful fetch only grows and never lies after
  // `now`.
  void UpdateLatestRecordingTime(const QDateTime &t, const QDateTime &now);
  void UpdateLatestEventTime(const QDateTime &t, const QDateTime &now);
  const QDateTime &LatestRecordingTime() const { return latestRecordingTime; }
  const QDateTime &LatestEventTime() const { return latestEventTime; }

  // Appends a candidate for every day whose date is not `keep`.
  void CollectDays(std::vector<LogEraseCandidate> &out, const LogItemKey &key, const QDate &keep) const;
  // Forgets one day; false when it is not held.
  bool EraseDay(const QDate &date);

  std::uint64_t AccountedSize() const { return recordingItems * kRecordingItemBytes + eventItems * kEventItemBytes; }
  int DayCount() const { return days.size(); }

 private:
  DayLog &Day(qint64 dayIndex, QDate &date);

  QHash<QDate, DayLog> days;
  QDateTime latestRecordingTime;
  QDateTime latestEventTime;
  // Items over all days, kept with every change so the size needs no walk.
  std::uint64_t recordingItems = 0;
  std::uint64_t eventItems = 0;
};
