/*
 * Keeps logs per key and day in one hash, together with a running total of their accounted size.
 * Adding items merges them into the key's log, corrects the total and then trims old days if the
 * total has grown too large. A separate thread ticks at a set interval and emits GetLogs with the
 * start times from which each source should be asked again; the answers are expected back through
 * the add and set-latest methods. The logs, the clock and the timer state each have their own
 * mutex, and no method here holds two of them at once.
 */
#include "engine/devices/logs/CLogDataCache.h"

#include <QSet>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "engine/devices/support/Time64.h"
#include "sysutils/Clock.h"
#include "sysutils/EngineLog.h"

namespace {

const char kEraseLogLine[] =
    "(UTC) erase log -> date : %d/%d/%d(latestAccessTime is %s) / device id : <%llu, %llu> / "
    "cache size : %llu\n";
const char kAccessValid[] = "valid";
const char kAccessInvalid[] = "invalid!!!";
const char kGetLogsTimeFormat[] = "yyyy/M/d h:m:s.z";

// A list that shares nothing with the cache. A shallow copy of Qt's shared
// list would be written in place by the cache's next merge as soon as the
// caller dropped it, and whether to copy or write in place is decided with an
// unordered read of the share count: the caller on another thread would race
// with that merge.
template <typename T>
QList<T> Detached(const QList<T> &list) {
  QList<T> out;
  out.reserve(list.size());
  for (const T &item : list) out.append(item);
  return out;
}

}  // namespace

CLogDataCache::CLogDataCache(const Devices::LogCacheSettings &settings)
    : settings(settings), clock([] { return QDateTime::currentDateTimeUtc(); }) {
  // The timer state is set before the thread exists, so its first pass already finds a due time
  // one full interval ahead.
  SetUpdateTimerActive(true);
  timerThread = std::thread([this] { RunUpdateTimer(); });
}

CLogDataCache::~CLogDataCache() { StopUpdateThread(); }

void CLogDataCache::StopUpdateThread() {
  {
    std::lock_guard<std::mutex> lock(timerMutex);
    // Set under timerMutex, so the timer thread cannot test the flag and then go to sleep without
    // seeing the change. The flag is never cleared, and SetUpdateTimerActive does nothing once it
    // is set.
    timerQuit = true;
    timerActive = false;
  }
  timerWake.notify_all();
  // Waits for a tick under way, including receivers that run directly on the timer's thread;
  // called from such a receiver, it would wait for itself. A second call finds nothing to join.
  if (timerThread.joinable()) timerThread.join();
}

void CLogDataCache::SetClock(Clock value) {
  std::lock_guard<std::mutex> lock(clockMutex);
  clock = std::move(value);
}

QDateTime CLogDataCache::Now() const {
  Clock current;
  {
    std::lock_guard<std::mutex> lock(clockMutex);
    // The clock is copied and then called without the lock, so a slow clock, or one that calls
    // SetClock, blocks nobody.
    current = clock;
  }
  return current().toUTC();
}

void CLogDataCache::SetUpdateTimerActive(bool active) {
  {
    std::lock_guard<std::mutex> lock(timerMutex);
    if (timerQuit) return;
    timerActive = active;
    // Activating a timer that is already running also restarts its interval. The value is widened
    // before the multiplication: in 32 bits, the microseconds would overflow above 2,147,483 ms,
    // about 36 minutes.
    timerDue = SysUtils::Clock::nowMicros() + std::int64_t{settings.updateIntervalMillis} * 1000;
  }
  timerWake.notify_all();
}

bool CLogDataCache::IsUpdateTimerActive() const {
  std::lock_guard<std::mutex> lock(timerMutex);
  return timerActive;
}

// Each wake-up goes back to the loop's start and tests the state afresh, so a stop, a restart or
// an early wake-up needs no handling of its own.
void CLogDataCache::RunUpdateTimer() {
  std::unique_lock<std::mutex> lock(timerMutex);
  while (!timerQuit) {
    if (!timerActive) {
      SysUtils::Clock::waitFor(lock, timerWake, SysUtils::Clock::kForever);
      continue;
    }
    // With an interval of 60 s, a tick due at 100 s that runs until 190 s has set the next due
    // time to 160 s. One late tick then starts at 190 s and sets the next to 250 s.
    const std::int64_t now = SysUtils::Clock::nowMicros();
    if (now < timerDue) {
      SysUtils::Clock::waitFor(lock, timerWake, timerDue - now);
      continue;
    }
    // Counted from this tick, as a repeating timer counts: a tick that
    // takes long does not make the next ones come in a burst.
    timerDue = now + std::int64_t{settings.updateIntervalMillis} * 1000;
    // Unlocked for the tick, because a GetLogs receiver may call SetUpdateTimerActive, which takes
    // the same mutex.
    lock.unlock();
    OnTimeToUpdateLog();
    lock.lock();
  }
}

void CLogDataCache::SetWhiteList(const SourceList &list) {
  std::lock_guard<std::mutex> lock(mutex);
  whiteList = list;
}

CLogDataCache::SourceList CLogDataCache::WhiteList() const {
  std::lock_guard<std::mutex> lock(mutex);
  return whiteList;
}

// Makes an empty log when the key is new, so merely setting a latest time or listing a source in
// the white list adds to KeyCount. Call it with the mutex held, and use the reference only while
// it is.
DeviceLog &CLogDataCache::LogOf(const LogItemKey &key) { return logs[key]; }

bool CLogDataCache::HasRecordingLogs(const LogItemKey &key, const QDate &date) const {
  if (!IsEnabled()) return false;
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = logs.constFind(key);
  return it != logs.constEnd() && it->HasRecordingLogs(date);
}

bool CLogDataCache::HasEventLogs(const LogItemKey &key, const QDate &date) const {
  if (!IsEnabled()) return false;
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = logs.constFind(key);
  return it != logs.constEnd() && it->HasEventLogs(date);
}

QList<RecordingLogItem> CLogDataCache::GetRecordingLogs(const LogItemKey &key, const QDate &date) {
  // The time is read before the mutex is taken, which keeps the clock's lock and any custom clock
  // code outside it.
  const QDateTime now = Now();
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = logs.find(key);
  if (it == logs.end() || !it->HasRecordingLogs(date)) return {};
  // The read passes the time on to the log as the day's access time, which TrimCache later sorts
  // by. The copy is complete before the lock goes.
  return Detached(it->GetRecordingLogs(date, now));
}

QList<EventLogItem> CLogDataCache::GetEventLogs(const LogItemKey &key, const QDate &date) {
  const QDateTime now = Now();
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = logs.find(key);
  if (it == logs.end() || !it->HasEventLogs(date)) return {};
  return Detached(it->GetEventLogs(date, now));
}

void CLogDataCache::AddRecordingLogs(const LogItemKey &key, const QList<RecordingLogItem> &items) {
  if (items.isEmpty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    DeviceLog &log = LogOf(key);
    const std::uint64_t before = log.AccountedSize();
    log.AddRecordingLogs(items, settings.maxDaysPerRecordingItem);
    // Only this log's share of the total changes. With a total of 1000 and a log that grows from
    // 300 to 450, the new total is 1000 - 300 + 450 = 1150.
    accountedSize = accountedSize - before + log.AccountedSize();
  }
  // TrimCache locks the mutex itself, and a std::mutex cannot be locked twice by one thread, so
  // the block above has to end first.
  TrimCache();
}

void CLogDataCache::AddEventLogs(const LogItemKey &key, const QList<EventLogItem> &items) {
  if (items.isEmpty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    DeviceLog &log = LogOf(key);
    const std::uint64_t before = log.AccountedSize();
    log.AddEventLogs(items);
    accountedSize = accountedSize - before + log.AccountedSize();
  }
  TrimCache();
}

void CLogDataCache::SetLatestRecordingTime(const LogItemKey &key, qint64 time) {
  const QDateTime now = Now();
  const QDateTime t = Time64ToQDateTime(time);
  std::lock_guard<std::mutex> lock(mutex);
  // The time stored here is where the next tick's request for this key starts, before the refresh
  // margin is taken off.
  LogOf(key).UpdateLatestRecordingTime(t, now);
}

void CLogDataCache::SetLatestEventTime(const LogItemKey &key, qint64 time) {
  const QDateTime now = Now();
  const QDateTime t = Time64ToQDateTime(time);
  std::lock_guard<std::mutex> lock(mutex);
  LogOf(key).UpdateLatestEventTime(t, now);
}

QDateTime CLogDataCache::LatestRecordingTime(const LogItemKey &key) const {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = logs.constFind(key);
  return it == logs.constEnd() ? QDateTime() : it->LatestRecordingTime();
}

QDateTime CLogDataCache::LatestEventTime(const LogItemKey &key) const {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = logs.constFind(key);
  return it == logs.constEnd() ? QDateTime() : it->LatestEventTime();
}

std::uint64_t CLogDataCache::GetCacheSize() const {
  std::lock_guard<std::mutex> lock(mutex);
  return accountedSize;
}

int CLogDataCache::KeyCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return logs.size();
}

// Two limits keep the cache from trimming on each small addition: nothing happens up to
// trimAboveBytes, and once above it days are erased until trimDownToBytes is reached. The
// candidates are gathered under the lock, sorted without it and erased one per lock, so other
// threads get their turn in between. If the candidates run out first, the size stays above the
// lower limit.
void CLogDataCache::TrimCache() {
  if (GetCacheSize() <= settings.trimAboveBytes) return;
  // Today is the UTC day, as every day of the cache is.
  const QDate today = Now().date();
  std::vector<LogEraseCandidate> candidates;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = logs.constBegin(); it != logs.constEnd(); ++it) it->CollectDays(candidates, it.key(), today);
  }
  // Days never read go first, then the least recently read; the older day
  // first among equals.
  std::stable_sort(candidates.begin(), candidates.end(), [](const LogEraseCandidate &a, const LogEraseCandidate &b) {
    // For example, unread days of 3 May and 1 May and days last read at 10:00 and 09:00 are erased
    // in the order 1 May, 3 May, 09:00, 10:00.
    const bool aRead = a.latestAccessTime.isValid();
    const bool bRead = b.latestAccessTime.isValid();
    if (aRead != bRead) return !aRead;
    if (aRead && a.latestAccessTime != b.latestAccessTime) return a.latestAccessTime < b.latestAccessTime;
    return a.date < b.date;
  });
  for (const LogEraseCandidate &candidate : candidates) {
    std::uint64_t sizeBefore = 0;
    bool erased = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      sizeBefore = accountedSize;
      // The key is looked up again because the lock was free since the candidates were gathered,
      // and Clear may have removed it.
      const auto it = logs.find(candidate.key);
      if (it != logs.end()) {
        const std::uint64_t logBefore = it->AccountedSize();
        erased = it->EraseDay(candidate.date);
        accountedSize = accountedSize - logBefore + it->AccountedSize();
      }
    }
    if (erased) {
      SysUtils::engineConsoleF(
          SysUtils::kEngineStdout, kEraseLogLine, candidate.date.year(), candidate.date.month(), candidate.date.day(),
          candidate.latestAccessTime.isValid() ? kAccessValid : kAccessInvalid,
          static_cast<unsigned long long>(candidate.key.logServerId),
          static_cast<unsigned long long>(candidate.key.sourceId), static_cast<unsigned long long>(sizeBefore));
    }
    if (GetCacheSize() <= settings.trimDownToBytes) break;
  }
}

void CLogDataCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex);
  // The latest fetch times go with the logs, so a source that is listed again later starts from
  // the unfetched lookback.
  logs.clear();
  whiteList.clear();
  accountedSize = 0;
}

void CLogDataCache::OnTimeToUpdateLog() {
  const QDateTime now = Now();
  const QDate today = now.date();
  // Stands in for the latest time of a source never fetched, for recordings and events separately.
  // At 12:00 with a lookback of 3600 s it is 11:00, and the refresh margin is still taken off
  // that.
  const QDateTime unfetchedStart = now.addSecs(-settings.unfetchedLookbackSeconds);
  using Starts = std::pair<QDateTime, QDateTime>;
  struct Group {
    SourceList pairs;
    QSet<QPair<qulonglong, qulonglong> > seen;
  };
  std::map<Starts, Group> groups;
  auto add = [&](const DeviceLog &log, const QPair<qulonglong, qulonglong> &pair) {
    const QDateTime recording = log.LatestRecordingTime().isValid() ? log.LatestRecordingTime() : unfetchedStart;
    const QDateTime event = log.LatestEventTime().isValid() ? log.LatestEventTime() : unfetchedStart;
    // Sources with the same pair of start times share one group and so one GetLogs signal. Several
    // keys can carry the same server and source id, and the set keeps such a pair from being
    // listed twice in a group.
    Group &group = groups[Starts(recording, event)];
    if (!group.seen.contains(pair)) {
      group.seen.insert(pair);
      group.pairs.append(pair);
    }
  };
  int keyCount = 0;
  int whiteListCount = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = logs.constBegin(); it != logs.constEnd(); ++it) {
      if (it->HasDay(today)) add(it.value(), qMakePair(it.key().logServerId, it.key().sourceId));
    }
    // Kept after the loop over the logs, because LogOf may insert a key, and inserting into the
    // hash while iterating it would invalidate the iterator.
    for (const auto &pair : qAsConst(whiteList)) add(LogOf(LogItemKey(pair.first, pair.first, pair.second)), pair);
    keyCount = logs.size();
    whiteListCount = whiteList.size();
  }
  const QByteArray nowText = now.toString(kGetLogsTimeFormat).toLatin1();
  for (const auto &entry : groups) {
    // The request reaches back before the last known time, so the ranges overlap: with a latest
    // time of 10:00:00 and a margin of 30 s it starts at 09:59:30.
    const QDateTime recordingStart = entry.first.first.addSecs(-settings.recordingRefreshMarginSeconds);
    const QDateTime eventStart = entry.first.second.addSecs(-settings.eventRefreshMarginSeconds);
    QByteArray line = "(UTC) GetLogs " + recordingStart.toString(kGetLogsTimeFormat).toLatin1() + "(" +
                      eventStart.toString(kGetLogsTimeFormat).toLatin1() + ") ~ " + nowText + " / [cache " +
                      QByteArray::number(keyCount) + " | white list " + QByteArray::number(whiteListCount) +
                      "] / device list : \n";
    int number = 0;
    for (const auto &pair : entry.second.pairs) {
      line += "\t" + QByteArray::number(++number) + " <" + QByteArray::number(pair.first) + ", " +
              QByteArray::number(pair.second) + ">\n";
    }
    SysUtils::engineConsole(SysUtils::kEngineStdout, line.constData());
    // The groups are copies made under the mutex, which is free by now, so a receiver running on
    // this thread can add logs to the cache straight away.
    emit GetLogs(entry.second.pairs, recordingStart, eventStart, now);
  }
}
