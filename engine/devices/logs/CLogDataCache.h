// The logs that the recording servers answered, per log key and UTC day, so
// that a day fetched once is served again at once, with a timer that asks
// for what was logged since the last answer of each source holding today.
// The cache makes no request itself: its timer emits GetLogs.
//
// Thread use: items arrive on the server agents' worker threads, reads come
// from the device manager's callers and the timer's thread. One mutex guards
// the logs and the white list; every getter copies under it. No signal is
// emitted while it is held.
//
// The update timer is a thread of the cache's own that waits on the engine's
// clock, not a Qt timer: the thread that builds a device manager (a login
// worker, a C caller of the flat interface) runs no Qt event loop, so a Qt
// timer there would never fire, and starting or stopping it from another
// thread would wait for ever for that loop.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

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

  // Enabled, with the update timer running.
  explicit CLogDataCache(const Devices::LogCacheSettings &settings = Devices::logCacheSettings());
  ~CLogDataCache() override;
  CLogDataCache(const CLogDataCache &) = delete;
  CLogDataCache &operator=(const CLogDataCache &) = delete;

  // Replaces the clock; from any thread (the timer's thread reads it).
  void SetClock(Clock clock);

  // The lookups answer false while disabled; the getters, the merges and the
  // timer go on regardless.
  bool IsEnabled() const { return enabled.load(); }
  void SetEnabled(bool value) { enabled.store(value); }

  // Starts the timer with its full interval, or stops it; from any thread,
  // the timer's own included. Returns at once: a tick already under way
  // finishes on the timer's thread.
  void SetUpdateTimerActive(bool active);
  bool IsUpdateTimerActive() const;
  // Ends the timer's thread after the tick under way, for good. The owner
  // calls it before it takes down what the GetLogs receivers use; never from
  // a GetLogs receiver.
  void StopUpdateThread();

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
  void RunUpdateTimer();

  const Devices::LogCacheSettings settings;
  mutable std::mutex clockMutex;
  Clock clock;
  std::atomic<bool> enabled{true};
  mutable std::mutex mutex;
  QHash<LogItemKey, DeviceLog> logs;
  SourceList whiteList;
  std::uint64_t accountedSize = 0;  // kept with every change, under the mutex

  // The update timer; its state under timerMutex, its due time in the
  // engine clock's microseconds.
  mutable std::mutex timerMutex;
  std::condition_variable timerWake;
  bool timerActive = false;
  bool timerQuit = false;
  std::int64_t timerDue = 0;
  std::thread timerThread;
};
