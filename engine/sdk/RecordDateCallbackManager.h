// Hands the days on which a site's sources recorded to registered date
// callbacks, each day once.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <mutex>
#include <vector>

#include "engine/sdk/CallbackList.h"

class IDeviceManager;

namespace rosdk {

// Called as (count, days, user context). A fetch that failed is reported
// as count -1 without days: no dates of that month will come for the source.
using RecordDateCallback = void (*)(int32_t count, const ST_Rp_DataTime* days, void* user);

class RecordDateCallbackManager : public QObject {
  Q_OBJECT

 public:
  explicit RecordDateCallbackManager(IDeviceManager* deviceManager);
  // Frees the entries still listed.
  ~RecordDateCallbackManager() override;

  // Lists the entry (the manager owns it from now on); false for null.
  bool AddCallback(RoSDKCallbackEntry* entry);
  // Unlists the first equal entry without freeing it; false when not listed.
  bool RemoveCallback(RoSDKCallbackEntry* entry);

 public slots:
  // Position j of `days` holding '1' names the day `start` + j. Only days not
  // reported before reach the callbacks (possibly none: count 0).
  void OnRecordingDatesArrival(qulonglong serverId, qulonglong sourceId, QDate start, QString days);
  void OnRecordingDatesFailed(qulonglong serverId, qulonglong sourceId, QDate start, int result);

 private:
  CallbackList m_callbacks;
  // The days reported so far, guarded by their own lock.
  std::vector<QDate> m_reported;
  std::mutex m_reportedLock;
  QMetaObject::Connection m_connection;
  QMetaObject::Connection m_failureConnection;
};

}  // namespace rosdk
