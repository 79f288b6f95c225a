// Hands the device manager's recording logs to registered log callbacks and
// counts the finished log fetches, so that a caller can wait for them.
#pragma once

#include <QDate>
#include <QList>
#include <QObject>
#include <atomic>
#include <cstdint>

#include "engine/devices/logs/LogItems.h"
#include "engine/sdk/CallbackList.h"

class IDeviceManager;

namespace rosdk {

// Called as (kind, count, records, user context): kind 0 delivers records,
// 1 reports success (count 0), 2 failure: a fetch that failed, or that its
// server dropped unasked, as count -1 without records (no logs will come
// from those sources for it), as the date callbacks report theirs.
using RecordLogCallback = void (*)(int32_t kind, int32_t count, const ST_Rp_RecordLogExt* records, void* user);

class RecordLogCallbackManager : public QObject {
  Q_OBJECT

 public:
  explicit RecordLogCallbackManager(IDeviceManager* deviceManager);
  // Frees the entries still listed.
  ~RecordLogCallbackManager() override;

  // Lists the entry (the manager owns it from now on) and restarts the
  // finished count; false for null.
  bool AddCallback(RoSDKCallbackEntry* entry);
  // Unlists the first equal entry without freeing it; false when not listed.
  bool RemoveCallback(RoSDKCallbackEntry* entry);
  bool GetLogFinishedCountIs(int32_t count) const;

 public slots:
  void OnLogArrival(qulonglong serverId, qulonglong sourceId, QDate day, QList<RecordingLogItem>& logs,
                    QList<EventLogItem>& events);
  void OnRecordingLogArrival(qulonglong serverId, qulonglong sourceId, QDate day, QList<RecordingLogItem>& logs);
  void OnEventLogArrival(qulonglong serverId, qulonglong sourceId, QDate day, QList<EventLogItem>& logs);
  void OnLogUpdate(qulonglong serverId, qulonglong sourceId, QList<RecordingLogItem>& logs,
                   QList<EventLogItem>& events);
  void OnGetLogSucceeded();
  void OnGetLogFailed(QList<unsigned long long> deviceIds, QDate day, int result);
  void OnUpdateLogSucceeded();
  void OnUpdateLogFailed(QList<unsigned long long> deviceIds, int result);
  void OnGetLogFinished(qulonglong serverId, LogType type, long long int start, long long int end);

 private:
  // Every listed callback with (kind, count, records).
  void Deliver(int32_t kind, int32_t count, const ST_Rp_RecordLogExt* records);
  // The recording logs of one source to every callback as kind 0.
  void DeliverLogs(qulonglong serverId, qulonglong sourceId, const QList<RecordingLogItem>& logs);

  CallbackList m_callbacks;
  std::atomic<int32_t> m_finished{0};
  QList<QMetaObject::Connection> m_connections;
};

}  // namespace rosdk
