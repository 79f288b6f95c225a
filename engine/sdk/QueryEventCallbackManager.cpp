/*
 * Turns each batch of found events into an array of interface records and passes it to the listed
 * callbacks in one call. Both arrival slots share Deliver, which allocates the texts, runs the
 * callbacks and frees the texts again. OnNoEvent, OnEventError and OnEventSucceeded only raise a
 * counter and call nobody.
 */
#include "engine/sdk/QueryEventCallbackManager.h"

#include "engine/devices/manager/IDeviceManager.h"
#include "engine/sdk/CEvent_TransferAurelin_List.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/SiteConversions.h"

namespace rosdk {

QueryEventCallbackManager::QueryEventCallbackManager(IDeviceManager* deviceManager) : m_deviceManager(deviceManager) {}

QueryEventCallbackManager::~QueryEventCallbackManager() {
  // The signals are left before the entries are freed, and the device manager must still exist
  // here unless Detach has already run.
  Detach();
  m_callbacks.Clear(true);
}

void QueryEventCallbackManager::Detach() {
  if (m_deviceManager) m_deviceManager->DisconnectQueryEventSignals(this);
  // The null makes a second Detach, such as the destructor's after an owner's call, do nothing.
  m_deviceManager = nullptr;
}

bool QueryEventCallbackManager::AddCallback(RoSDKCallbackEntry* entry) {
  if (!entry) return false;
  m_callbacks.Add(entry);
  return true;
}

bool QueryEventCallbackManager::RemoveCallback(RoSDKCallbackEntry* entry) { return m_callbacks.Remove(entry); }

void QueryEventCallbackManager::Deliver(const QList<EventItem>& items) {
  std::vector<ST_Rp_Event_Ext> events;
  events.reserve(static_cast<size_t>(items.size()));
  for (const EventItem& item : items) {
    const int32_t from = static_cast<int32_t>(item.eventId);
    int32_t to = 0;
    // The id is tested before any text is allocated, so a skipped event leaves nothing to free.
    if (!TranslateSiteEventId(&from, &to)) continue;
    ST_Rp_Event_Ext event{};
    event.occurTime = Time64ToLocalDataTime(item.time);
    event.sourceID = {item.serverId, item.sourceId};
    event.eventID = to;
    event.description = NewWideCString(item.description);
    event.sourceName = NewWideCString(item.sourceName);
    events.push_back(event);
  }
  m_callbacks.ForEach([&](const RoSDKCallbackEntry& entry) {
    // The callbacks also run when no event was kept: the count is then 0 and the array null.
    entry.As<QueryEventCallback>()(static_cast<int32_t>(events.size()), events.empty() ? nullptr : events.data(),
                                   entry.context);
  });
  // push_back copied only the text pointers, so the array is their one owner and frees them after
  // the last callback.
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
