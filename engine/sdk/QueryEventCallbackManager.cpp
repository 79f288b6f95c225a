#include "engine/sdk/QueryEventCallbackManager.h"

#include <algorithm>

#include "engine/devices/manager/IDeviceManager.h"
#include "engine/sdk/CEvent_TransferAurelin_List.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/SiteConversions.h"

namespace rosdk {

QueryEventCallbackManager::QueryEventCallbackManager(IDeviceManager* deviceManager) : m_deviceManager(deviceManager) {}

QueryEventCallbackManager::~QueryEventCallbackManager() {
  if (m_deviceManager) m_deviceManager->DisconnectQueryEventSignals(this);
  std::lock_guard<std::mutex> guard(m_lock);
  for (RoSDKCallbackEntry* entry : m_callbacks) delete entry;
  m_callbacks.clear();
}

bool QueryEventCallbackManager::AddCallback(RoSDKCallbackEntry* entry) {
  if (!entry) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  m_callbacks.push_back(entry);
  return true;
}

bool QueryEventCallbackManager::RemoveCallback(RoSDKCallbackEntry* entry) {
  if (!entry) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = std::find(m_callbacks.begin(), m_callbacks.end(), entry);
  if (found == m_callbacks.end()) return false;
  m_callbacks.erase(found);
  return true;
}

void QueryEventCallbackManager::Deliver(const QList<EventItem>& items) {
  std::vector<ST_Rp_Event_Ext> events;
  events.reserve(static_cast<size_t>(items.size()));
  for (const EventItem& item : items) {
    const int32_t from = static_cast<int32_t>(item.eventId);
    int32_t to = 0;
    if (!TranslateSiteEventId(&from, &to)) continue;
    ST_Rp_Event_Ext event{};
    event.occurTime = Time64ToLocalDataTime(item.time);
    event.sourceID = {item.serverId, item.sourceId};
    event.eventID = to;
    event.description = NewWideCString(item.description);
    event.sourceName = NewWideCString(item.sourceName);
    events.push_back(event);
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (RoSDKCallbackEntry* entry : m_callbacks)
      if (entry && entry->callback)
        entry->As<QueryEventCallback>()(static_cast<int32_t>(events.size()), events.empty() ? nullptr : events.data(),
                                        entry->context);
  }
  for (ST_Rp_Event_Ext& event : events) {
    FreeWideCString(event.description);
    FreeWideCString(event.sourceName);
  }
}

void QueryEventCallbackManager::OnQueryEventArrival(QList<EventItem>* items, int) {
  if (items) Deliver(*items);
}

void QueryEventCallbackManager::OnEventArrival(QList<EventItem>* items, int) {
  if (items) Deliver(*items);
}

// No search ever lists pending sources through this manager, so the count
// only grows; it is kept for a caller that waits on it.
void QueryEventCallbackManager::OnNoEvent() { ++m_finished; }
void QueryEventCallbackManager::OnEventError(int) { ++m_finished; }
void QueryEventCallbackManager::OnEventSucceeded() { ++m_finished; }

}  // namespace rosdk
