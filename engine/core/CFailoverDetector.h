// Once a second, decides for every registered handler which failovers of
// the site's recording servers are about to start and which are in force,
// from the failover periods the sites report; also splits a time range of
// a camera into the pieces each server recorded.
#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QPair>
#include <QThread>
#include <cstdint>

#include "engine/core/FailoverRecords.h"
#include "engine/devices/logs/LogItems.h"

class CFailoverDetector : public QThread {
  Q_OBJECT

 public:
  // Starts the thread.
  CFailoverDetector();
  ~CFailoverDetector() override;

  void AddHandler(IFailoverHandler *handler);
  void RemoveHandler(IFailoverHandler *handler);
  void Pause();
  void Resume();
  void ReplaceLogs(const QList<QPair<uint64_t, QList<FailoverPeriod> > > &logs);
  bool OnFailoverEvent(uint64_t serverId, uint64_t failoverServerId, int32_t eventId, time64_t eventTime);
  void MergeVideoLog(uint64_t serverId, uint64_t deviceId, const QDate &day, const QList<RecordingLogItem> &items);
  QList<FailoverPeriod> GetFailoverLogs(uint64_t serverId, time64_t from, time64_t to);
  void SplitRangeByFailover(QList<FailoverSegment> &out, uint64_t serverId, uint64_t deviceId, time64_t from,
                            time64_t to);

 protected:
  void run() override;
};
