#include "engine/sdk/RecordDateCallbackManager.h"

#include <algorithm>

#include "engine/devices/manager/IDeviceManager.h"

namespace rosdk {

RecordDateCallbackManager::RecordDateCallbackManager(IDeviceManager* deviceManager) {
  if (deviceManager)
    m_connection = connect(deviceManager, &IDeviceManager::RecordingDatesArrival, this,
                           &RecordDateCallbackManager::OnRecordingDatesArrival, Qt::DirectConnection);
}

RecordDateCallbackManager::~RecordDateCallbackManager() {
  disconnect(m_connection);
  std::lock_guard<std::mutex> guard(m_lock);
  for (RoSDKCallbackEntry* entry : m_callbacks) delete entry;
  m_callbacks.clear();
}

bool RecordDateCallbackManager::AddCallback(RoSDKCallbackEntry* entry) {
  if (!entry) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  m_callbacks.push_back(entry);
  return true;
}

bool RecordDateCallbackManager::RemoveCallback(RoSDKCallbackEntry* entry) {
  if (!entry) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = std::find(m_callbacks.begin(), m_callbacks.end(), entry);
  if (found == m_callbacks.end()) return false;
  m_callbacks.erase(found);
  return true;
}

void RecordDateCallbackManager::OnRecordingDatesArrival(qulonglong, qulonglong, QDate start, QString days) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<ST_Rp_DataTime> fresh;
  for (int j = 0; j < days.size() && start.isValid(); ++j) {
    if (days[j] != QLatin1Char('1')) continue;
    const QDate day = start.addDays(j);
    if (std::find(m_reported.begin(), m_reported.end(), day) != m_reported.end()) continue;
    m_reported.push_back(day);
    ST_Rp_DataTime record{};
    record.year = static_cast<uint16_t>(day.year());
    record.month = static_cast<uint16_t>(day.month());
    record.day = static_cast<uint16_t>(day.day());
    fresh.push_back(record);
  }
  for (RoSDKCallbackEntry* entry : m_callbacks)
    if (entry && entry->callback)
      entry->As<RecordDateCallback>()(static_cast<int32_t>(fresh.size()), fresh.empty() ? nullptr : fresh.data(),
                                      entry->context);
}

}  // namespace rosdk
