// The logs that the recording servers answered, per log key and UTC day, so
// that a day fetched once is served again at once, with a timer that asks
// for what was logged since the last answer of each source holding today.
// The cache makes no request itself: its timer emits GetLogs.
//
// Thread use: items arrive on the server agents' worker threads, reads come
// from the device manager's callers and the timer's thread. One mutex guards
// the logs and the white list; every getter copies under it. No signal is
// emitted while it is held.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <cstdint>
#include <functional>

#include "engine/devices/logs/DeviceLog.h"
#include "engine/devices/logs/LogCacheSettings.h"
#include "engine/devices/logs/LogItems.h"
#include "engine/devices/support/LogItemKey.h"

class CLogDataCache : public QObject {
  Q_OBJECT

 public:
  using SourceList = QList<QPair<qulonglong, qulonglong> >;
  // The current time in UTC; tests set their own.
  using Clock = std::function<QDateTime()>;

  // Enabled, with the update timer running in the constructing thread.
  explicit CLogDataCache(const Devices::LogCacheSettings &settings = Devices::logCacheSettings());
  ~CLogDataCache() override;
  CLogDataCache(const CLogDataCache &) = delete;
  CLogDataCache &operator=(const CLogDataCache &) = delete;

  // Replaces the clock; set before the cache is shared between threads.
  void SetClock(Clock clock);

  // The lookups answer false while disabled; the getters, the merges and the
  // timer go on regardless.
  bool IsEnabled() const { return enabled.load(); }
  void SetEnabled(bool value) { enabled.store(value); }

  // Starts the timer with its full interval, or stops it; from any thread.
  void SetUpdateTimerActive(bool active);
  bool IsUpdateTimerActive() const;

  // (server id, source id) pairs refreshed on every tick even when nothing
  // of them is cached.
  void SetWhiteList(const SourceList &list);
  SourceList WhiteList() const;

  bool HasRecordingLogs(const LogItemKey &key, const QDate &date) const;
  bool HasEventLogs(const LogItemKey &key, const QDate &date) const;
  // A copy of the day's list; empty when the day is not cached for that
  // kind. Reading a cached day marks it read now.
  QList<RecordingLogItem> GetRecordingLogs(const LogItemKey &key, const QDate &date);
  QList<EventLogItem> GetEventLogs(const LogItemKey &key, const QDate &date);

  // Merges the items into the key's days, then trims the cache.
  void AddRecordingLogs(const LogItemKey &key, const QList<RecordingLogItem> &items);
  void AddEventLogs(const LogItemKey &key, const QList<EventLogItem> &items);

  // The end of a successful fetch of the key (Time64).
  void SetLatestRecordingTime(const LogItemKey &key, qint64 time);
  void SetLatestEventTime(const LogItemKey &key, qint64 time);
  // Invalid when the key has no successful fetch.
  QDateTime LatestRecordingTime(const LogItemKey &key) const;
  QDateTime LatestEventTime(const LogItemKey &key) const;

  // Accounted bytes of every stored item.
  std::uint64_t GetCacheSize() const;
  int KeyCount() const;

  // Above the trim limit, erases the least recently read days (never
  // today's) until the size is down to the lower limit.
  void TrimCache();
  // Forgets every key and the white list.
  void Clear();

 signals:
  void GetLogs(QList<QPair<qulonglong, qulonglong> > sourceIDList, QDateTime stRecordingTM, QDateTime stEventTM,
               QDateTime endTM);

 public slots:
  // Asks for the logs of every key that holds today and of the white list,
  // grouped by where each source's fetch starts.
  void OnTimeToUpdateLog();

 private:
  QDateTime Now() const;
  DeviceLog &LogOf(const LogItemKey &key);

  const Devices::LogCacheSettings settings;
  Clock clock;
  std::atomic<bool> enabled{true};
  mutable std::mutex mutex;
  QHash<LogItemKey, DeviceLog> logs;
  SourceList whiteList;
  std::uint64_t accountedSize = 0;  // kept with every change, under the mutex
  QTimer updateTimer;
};
