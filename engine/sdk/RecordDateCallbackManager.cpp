/*
 * Turns the day strings signalled by the device manager into date records and passes on the days
 * not seen before. Direct connections make the slots run in the emitting thread, so a lock guards
 * the remembered days. A failure goes straight to the callbacks and leaves those days untouched.
 */
#include "engine/sdk/RecordDateCallbackManager.h"

#include <algorithm>

#include "engine/devices/manager/IDeviceManager.h"

namespace rosdk {

RecordDateCallbackManager::RecordDateCallbackManager(IDeviceManager* deviceManager) {
  if (!deviceManager) return;
  m_connection = connect(deviceManager, &IDeviceManager::RecordingDatesArrival, this,
                         &RecordDateCallbackManager::OnRecordingDatesArrival, Qt::DirectConnection);
  m_failureConnection = connect(deviceManager, &IDeviceManager::RecordingDatesFailed, this,
                                &RecordDateCallbackManager::OnRecordingDatesFailed, Qt::DirectConnection);
}

RecordDateCallbackManager::~RecordDateCallbackManager() {
  // Disconnecting comes before the entries are freed; without a device manager both connections
  // are empty and this does nothing.
  disconnect(m_connection);
  disconnect(m_failureConnection);
  m_callbacks.Clear(true);
}

bool RecordDateCallbackManager::AddCallback(RoSDKCallbackEntry* entry) {
  if (!entry) return false;
  m_callbacks.Add(entry);
  return true;
}

bool RecordDateCallbackManager::RemoveCallback(RoSDKCallbackEntry* entry) { return m_callbacks.Remove(entry); }

void RecordDateCallbackManager::OnRecordingDatesArrival(qulonglong, qulonglong, QDate start, QString days) {
  // Held until the callbacks return, so a callback must not cause another arrival on its own
  // thread.
  std::lock_guard<std::mutex> guard(m_reportedLock);
  std::vector<ST_Rp_DataTime> fresh;
  // With start 30 March and days "101" the records are 30 March and 1 April; an invalid start
  // yields none.
  for (int j = 0; j < days.size() && start.isValid(); ++j) {
    if (days[j] != QLatin1Char('1')) continue;
    const QDate day = start.addDays(j);
    // The server and source ids are ignored, so a day reported for one source is not repeated for
    // another.
    if (std::find(m_reported.begin(), m_reported.end(), day) != m_reported.end()) continue;
    m_reported.push_back(day);
    ST_Rp_DataTime record{};
    record.year = static_cast<uint16_t>(day.year());
    record.month = static_cast<uint16_t>(day.month());
    record.day = static_cast<uint16_t>(day.day());
    fresh.push_back(record);
  }
  m_callbacks.ForEach([&](const RoSDKCallbackEntry& entry) {
    entry.As<RecordDateCallback>()(static_cast<int32_t>(fresh.size()), fresh.empty() ? nullptr : fresh.data(),
                                   entry.context);
  });
}

void RecordDateCallbackManager::OnRecordingDatesFailed(qulonglong, qulonglong, QDate, int) {
  m_callbacks.ForEach(
      [](const RoSDKCallbackEntry& entry) { entry.As<RecordDateCallback>()(-1, nullptr, entry.context); });
}

}  // namespace rosdk
