// Once a second, decides for every registered handler which failovers of
// the site's recording servers are about to start and which are in force,
// from the failover periods the sites report; also splits a time range of
// a camera into the pieces each server recorded.
#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/core/FailoverRecords.h"
#include "engine/devices/logs/LogItems.h"

class CFailoverDetector : public QThread {
  Q_OBJECT

 public:
  enum : int32_t { kFailoverStartEvent = 7000, kFailoverStopEvent = 7001 };

  // Starts the thread.
  CFailoverDetector();
  ~CFailoverDetector() override;

  void AddHandler(IFailoverHandler *handler);
  // Once this returns the handler is not called any more (unless the call
  // comes from a handler itself, on the detector's thread), so its owner may
  // delete it.
  void RemoveHandler(IFailoverHandler *handler);
  // Waits for a running decision step to end.
  void Pause();
  // Forgets which recording logs were merged: the site model they came from
  // has been rebuilt.
  void Resume();
  void ReplaceLogs(const QList<QPair<uint64_t, QList<FailoverPeriod> > > &logs);
  // False for an event that does not fit the periods held (a stop without
  // its start, a stop naming another failover server, a second start): the
  // full failover log must be fetched again.
  bool OnFailoverEvent(uint64_t serverId, uint64_t failoverServerId, int32_t eventId, time64_t eventTime);
  void MergeVideoLog(uint64_t serverId, uint64_t deviceId, const QDate &day, const QList<RecordingLogItem> &items);
  QList<FailoverPeriod> GetFailoverLogs(uint64_t serverId, time64_t from, time64_t to);
  void SplitRangeByFailover(QList<FailoverSegment> &out, uint64_t serverId, uint64_t deviceId, time64_t from,
                            time64_t to);

 protected:
  void run() override;

 private:
  void DecisionStep();

  std::atomic<bool> stop{false};
  bool paused = false;
  // Held through a whole decision step: Pause and RemoveHandler wait on it.
  std::mutex pauseLock;
  std::mutex logLock;
  QMap<uint64_t, QList<FailoverPeriod> > periods;
  QList<IFailoverHandler *> handlers;
  std::mutex handlerLock;
  PreconnectDefaultStrategy defaultStrategy;
  FailoverStrategyInterface *strategy = &defaultStrategy;
  // Under the log lock.
  QMap<QDate, QSet<QPair<uint64_t, uint64_t> > > mergedVideoLogs;

  std::mutex napLock;
  std::condition_variable napWake;
  bool runEnded = false;
};
