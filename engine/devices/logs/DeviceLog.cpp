#include "engine/devices/logs/DeviceLog.h"

#include <algorithm>
#include <limits>

#include "engine/devices/support/Time64.h"

namespace {

// Time64 counts from a UTC midnight, so a UTC day is a whole multiple of
// kTime64PerDay from it.
qint64 DayIndexOf(qint64 time) {
  qint64 index = time / kTime64PerDay;
  if (time % kTime64PerDay < 0) --index;
  return index;
}

QDate DateOfDayIndex(qint64 index) { return QDate(1601, 1, 1).addDays(index); }

// The end of the range [start, start + length), with a negative length taken
// as none and an end past the largest Time64 held at the largest.
qint64 RangeEnd(qint64 start, qint64 length) {
  if (length <= 0) return start;
  qint64 end = 0;
  if (__builtin_add_overflow(start, length, &end)) return std::numeric_limits<qint64>::max();
  return end;
}

// Places one recording item into a day's list from `position` on. Returns
// true when the list grew.
bool PlaceRecording(QList<RecordingLogItem> &list, int &position, const RecordingLogItem &item, qint64 start,
                    qint64 end) {
  for (;;) {
    if (position >= list.size()) {
      list.append(item);
      position = list.size();
      return true;
    }
    RecordingLogItem &entry = list[position];
    const qint64 entryStart = entry.startTime;
    const qint64 entryEnd = RangeEnd(entryStart, entry.duration);
    if (end < entryStart) {
      list.insert(position, item);
      return true;
    }
    if (entryEnd < start) {
      ++position;
      continue;
    }
    // Overlapping or touching: the entry grows to cover both.
    const qint64 mergedStart = std::min(entryStart, start);
    const qint64 mergedEnd = std::max(entryEnd, end);
    entry.startTime = mergedStart;
    entry.duration = mergedEnd - mergedStart;
    return false;
  }
}

const DayLog *FindDay(const QHash<QDate, DayLog> &days, const QDate &date) {
  const auto it = days.constFind(date);
  return it == days.constEnd() ? nullptr : &it.value();
}

}  // namespace

DeviceLog::~DeviceLog() = default;

bool DeviceLog::HasRecordingLogs(const QDate &date) const {
  const DayLog *day = FindDay(days, date);
  return day && day->recordingCached;
}

bool DeviceLog::HasEventLogs(const QDate &date) const {
  const DayLog *day = FindDay(days, date);
  return day && day->eventCached;
}

QList<RecordingLogItem> DeviceLog::GetRecordingLogs(const QDate &date, const QDateTime &now) {
  const auto it = days.find(date);
  if (it == days.end()) return {};
  it->latestAccessTime = now;
  return it->recordingLogs;
}

QList<EventLogItem> DeviceLog::GetEventLogs(const QDate &date, const QDateTime &now) {
  const auto it = days.find(date);
  if (it == days.end()) return {};
  it->latestAccessTime = now;
  return it->eventLogs;
}

DayLog &DeviceLog::Day(qint64 dayIndex, QDate &date) {
  date = DateOfDayIndex(dayIndex);
  DayLog &day = days[date];
  day.date = date;
  return day;
}

void DeviceLog::AddRecordingLogs(QList<RecordingLogItem> items, int maxDaysPerItem) {
  std::stable_sort(items.begin(), items.end(),
                   [](const RecordingLogItem &a, const RecordingLogItem &b) { return a.startTime < b.startTime; });
  if (maxDaysPerItem < 1) maxDaysPerItem = 1;
  DayLog *current = nullptr;
  qint64 currentIndex = 0;
  int position = 0;
  QDate date;
  for (RecordingLogItem item : items) {
    if (item.duration < 0) item.duration = 0;
    const qint64 start = item.startTime;
    const qint64 end = RangeEnd(start, item.duration);
    qint64 index = DayIndexOf(start);
    for (int placed = 0; placed < maxDaysPerItem; ++placed, ++index) {
      // The item's own day, also after an earlier item crossed midnight into
      // the next one: a later item that still starts the day before belongs
      // to that day, not to the one the crossing item made current.
      if (!current || index != currentIndex) {
        current = &Day(index, date);
        current->recordingCached = true;
        currentIndex = index;
        position = 0;
      }
      if (PlaceRecording(current->recordingLogs, position, item, start, end)) ++recordingItems;
      // An item that ends at midnight exactly also reaches the next day.
      if (end < (currentIndex + 1) * kTime64PerDay) break;
    }
  }
}

void DeviceLog::AddEventLogs(QList<EventLogItem> items) {
  // Sorted first, so each day's list stays ordered whatever order the items
  // came in.
  std::stable_sort(items.begin(), items.end(),
                   [](const EventLogItem &a, const EventLogItem &b) { return a.time < b.time; });
  DayLog *current = nullptr;
  qint64 currentIndex = 0;
  int position = 0;
  QDate date;
  for (const EventLogItem &item : items) {
    const qint64 index = DayIndexOf(item.time);
    if (!current || index != currentIndex) {
      current = &Day(index, date);
      current->eventCached = true;
      currentIndex = index;
      position = 0;
    }
    QList<EventLogItem> &list = current->eventLogs;
    for (;;) {
      if (position >= list.size()) {
        list.append(item);
        position = list.size();
        ++eventItems;
        break;
      }
      const EventLogItem &entry = list.at(position);
      if (item.time < entry.time) {
        list.insert(position, item);
        ++position;
        ++eventItems;
        break;
      }
      if (entry == item) break;
      ++position;
    }
  }
}

namespace {

void UpdateLatest(QDateTime &stored, const QDateTime &t, const QDateTime &now) {
  if (!t.isValid() || t == stored || t > now) return;
  if (!stored.isValid() || stored < t) stored = t;
}

}  // namespace

void DeviceLog::UpdateLatestRecordingTime(const QDateTime &t, const QDateTime &now) {
  UpdateLatest(latestRecordingTime, t, now);
}

void DeviceLog::UpdateLatestEventTime(const QDateTime &t, const QDateTime &now) {
  UpdateLatest(latestEventTime, t, now);
}

void DeviceLog::CollectDays(std::vector<LogEraseCandidate> &out, const LogItemKey &key, const QDate &keep) const {
  for (auto it = days.constBegin(); it != days.constEnd(); ++it) {
    if (it.key() != keep) out.push_back(LogEraseCandidate{key, it.key(), it->latestAccessTime});
  }
}

bool DeviceLog::EraseDay(const QDate &date) {
  const auto it = days.find(date);
  if (it == days.end()) return false;
  recordingItems -= static_cast<std::uint64_t>(it->recordingLogs.size());
  eventItems -= static_cast<std::uint64_t>(it->eventLogs.size());
  days.erase(it);
  return true;
}
