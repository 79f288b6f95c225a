/*
 * Forwards the device manager's log signals to the listed callbacks as a kind, a count and an
 * array of records. Signals that carry recording logs meet in DeliverLogs, which converts them,
 * and the success and failure signals send only a kind; both ways end in Deliver. Finished
 * recording fetches are merely counted, for a caller that compares the count with the number it
 * expects.
 */
#include "engine/sdk/RecordLogCallbackManager.h"

#include <memory>

#include "engine/devices/manager/IDeviceManager.h"
#include "engine/sdk/SiteConversions.h"

namespace rosdk {

RecordLogCallbackManager::RecordLogCallbackManager(IDeviceManager* deviceManager) {
  // Without a device manager nothing is connected and no callback is ever run by a signal.
  if (!deviceManager) return;
  using Both = void (IDeviceManager::*)(qulonglong, qulonglong, QDate, QList<RecordingLogItem>&, QList<EventLogItem>&);
  using Recording = void (IDeviceManager::*)(qulonglong, qulonglong, QDate, QList<RecordingLogItem>&);
  using Events = void (IDeviceManager::*)(qulonglong, qulonglong, QDate, QList<EventLogItem>&);
  // Slots run at once in the emitting thread. The log lists are passed by reference and are
  // therefore still valid when the slot reads them.
  const auto direct = Qt::DirectConnection;
  // LogArrival has three overloads, and the casts to the aliases above pick one for each slot.
  // Every connection is kept so that the destructor can undo it.
  m_connections << connect(deviceManager, static_cast<Both>(&IDeviceManager::LogArrival), this,
                           &RecordLogCallbackManager::OnLogArrival, direct)
                << connect(deviceManager, static_cast<Recording>(&IDeviceManager::LogArrival), this,
                           &RecordLogCallbackManager::OnRecordingLogArrival, direct)
                << connect(deviceManager, static_cast<Events>(&IDeviceManager::LogArrival), this,
                           &RecordLogCallbackManager::OnEventLogArrival, direct)
                << connect(deviceManager, &IDeviceManager::LogUpdate, this, &RecordLogCallbackManager::OnLogUpdate,
                           direct)
                << connect(deviceManager, &IDeviceManager::GetLogSucceeded, this,
                           &RecordLogCallbackManager::OnGetLogSucceeded, direct)
                << connect(deviceManager, &IDeviceManager::GetLogFailed, this,
                           &RecordLogCallbackManager::OnGetLogFailed, direct)
                << connect(deviceManager, &IDeviceManager::UpdateLogSucceeded, this,
                           &RecordLogCallbackManager::OnUpdateLogSucceeded, direct)
                << connect(deviceManager, &IDeviceManager::UpdateLogFailed, this,
                           &RecordLogCallbackManager::OnUpdateLogFailed, direct)
                << connect(deviceManager, &IDeviceManager::GetLogFinished, this,
                           &RecordLogCallbackManager::OnGetLogFinished, direct);
}

RecordLogCallbackManager::~RecordLogCallbackManager() {
  // Connections go before the entries, so that no later signal is delivered while the list is
  // being cleared.
  for (const QMetaObject::Connection& connection : m_connections) disconnect(connection);
  m_callbacks.Clear(true);
}

bool RecordLogCallbackManager::AddCallback(RoSDKCallbackEntry* entry) {
  if (!entry) return false;
  m_callbacks.Add(entry);
  // Adding a callback starts the count again, so finishes are counted from the latest addition;
  // add the callback before starting the fetches to be counted.
  m_finished = 0;
  return true;
}

bool RecordLogCallbackManager::RemoveCallback(RoSDKCallbackEntry* entry) { return m_callbacks.Remove(entry); }

// Tests for equality, not for at least: once the counter has passed `count` the answer is false
// again.
bool RecordLogCallbackManager::GetLogFinishedCountIs(int32_t count) const { return m_finished == count; }

// Kind 0 carries records, kind 1 reports success with count 0, and kind 2 reports failure with
// count -1; kinds 1 and 2 have null records.
void RecordLogCallbackManager::Deliver(int32_t kind, int32_t count, const ST_Rp_RecordLogExt* records) {
  m_callbacks.ForEach(
      [&](const RoSDKCallbackEntry& entry) { entry.As<RecordLogCallback>()(kind, count, records, entry.context); });
}

void RecordLogCallbackManager::OnLogArrival(qulonglong serverId, qulonglong sourceId, QDate,
                                            QList<RecordingLogItem>& logs, QList<EventLogItem>&) {
  // The event logs that come with the recordings are dropped.
  DeliverLogs(serverId, sourceId, logs);
}

void RecordLogCallbackManager::OnRecordingLogArrival(qulonglong serverId, qulonglong sourceId, QDate,
                                                     QList<RecordingLogItem>& logs) {
  DeliverLogs(serverId, sourceId, logs);
}

void RecordLogCallbackManager::OnLogUpdate(qulonglong serverId, qulonglong sourceId, QList<RecordingLogItem>& logs,
                                           QList<EventLogItem>&) {
  // Updated logs go out with the same kind as fetched ones, so a callback cannot tell the two
  // apart.
  DeliverLogs(serverId, sourceId, logs);
}

void RecordLogCallbackManager::DeliverLogs(qulonglong serverId, qulonglong sourceId,
                                           const QList<RecordingLogItem>& logs) {
  const int32_t count = logs.size();
  // The array is owned here and freed on return, so a callback must copy what it wants to keep. An
  // empty list still reaches the callbacks, with count 0 and null.
  std::unique_ptr<ST_Rp_RecordLogExt[]> records(count ? new ST_Rp_RecordLogExt[count]() : nullptr);
  for (int32_t i = 0; i < count; ++i) {
    records[i].ID = {serverId, sourceId};
    records[i].startTime = Time64ToLocalDataTime(logs[i].startTime);
    // The source gives a start and a duration, the interface wants two instants. The sum is made
    // before the conversion to local time: start 1000 and duration 60 end at 1060.
    records[i].endTime = Time64ToLocalDataTime(logs[i].startTime + logs[i].duration);
  }
  Deliver(0, count, records.get());
}

// Event logs are not the interface's business.
void RecordLogCallbackManager::OnEventLogArrival(qulonglong, qulonglong, QDate, QList<EventLogItem>&) {}

void RecordLogCallbackManager::OnGetLogSucceeded() { Deliver(1, 0, nullptr); }

// Neither the sources nor the error code are passed on; a callback learns only that a fetch
// failed.
void RecordLogCallbackManager::OnGetLogFailed(QList<unsigned long long>, QDate, int) { Deliver(2, -1, nullptr); }

void RecordLogCallbackManager::OnUpdateLogSucceeded() { Deliver(1, 0, nullptr); }

void RecordLogCallbackManager::OnUpdateLogFailed(QList<unsigned long long>, int) { Deliver(2, -1, nullptr); }

void RecordLogCallbackManager::OnGetLogFinished(qulonglong, LogType type, long long int, long long int) {
  // Finishes of other log types are not counted, and the callbacks are not told; the counter is
  // read through GetLogFinishedCountIs.
  if (type == LogTypeRecording) ++m_finished;
}

}  // namespace rosdk
