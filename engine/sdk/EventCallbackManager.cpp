/*
 * Each slot settles an event id first, by translation, by an offset or by picking one of two
 * constants, then builds one record on its stack with Plain and walks the callback list with it.
 * Signals without text go through Deliver, which shows the same record to every callback. Those
 * with text walk the list themselves, allocating fresh strings before each call and freeing them
 * after it.
 */
#include "engine/sdk/EventCallbackManager.h"

#include "engine/devices/manager/IDeviceManager.h"
#include "engine/sdk/LiveEventIds.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/SiteConversions.h"

namespace rosdk {

namespace {

constexpr int32_t kSettingUpdateBase = 4000;
constexpr int32_t kRecordingStarted = 3212, kRecordingStopped = 3213;
constexpr int32_t kManualRecordingStarted = 3223, kManualRecordingStopped = 3224;
constexpr int32_t kPtzLocked = 3804, kPtzUnlocked = 3805;
// The screens' numbering of a server's connection report: status 1 (not
// connected) and any other status.
constexpr int32_t kConnectionStatusOne = 3112, kConnectionStatusOther = 3113;

// A record without texts and time, of `eventId` and source {central, local}.
ST_Rp_Event_Ext Plain(int32_t eventId, uint64_t central, uint64_t local) {
  // Value-initialised, so the texts stay null and the time zero unless the caller fills them in.
  ST_Rp_Event_Ext event{};
  event.eventID = eventId;
  event.sourceID = {central, local};
  return event;
}

}  // namespace

EventCallbackManager::EventCallbackManager(IDeviceManager* deviceManager) : m_deviceManager(deviceManager) {}

EventCallbackManager::~EventCallbackManager() {
  m_callbacks.Clear(false);
  m_deviceManager = nullptr;
}

void EventCallbackManager::AddCallback(RoSDKCallbackEntry* entry) { m_callbacks.Add(entry); }

bool EventCallbackManager::RemoveCallback(RoSDKCallbackEntry* entry) { return m_callbacks.Remove(entry); }

void EventCallbackManager::RemoveAllCallbacks() { m_callbacks.Clear(false); }

void EventCallbackManager::Deliver(const ST_Rp_Event_Ext& event) {
  m_callbacks.ForEach([&](const RoSDKCallbackEntry& entry) { entry.As<SiteEventCallback>()(&event, entry.context); });
}

void EventCallbackManager::EventCallback(SEventInfo info) {
  int32_t eventId = 0;
  // An id without a translation is dropped here, so no callback hears of that event.
  if (!TranslateLiveSiteEventId(info.eventID, &eventId)) return;
  ST_Rp_Event_Ext event = Plain(eventId, info.serverID, info.sourceID);
  event.occurTime = QDateTimeToDataTime(info.occurTime);
  // Each callback gets its own copies: a callback may keep or change the
  // texts it was given only for the call, never those of the next one.
  m_callbacks.ForEach([&](const RoSDKCallbackEntry& entry) {
    event.auxiliaryCode = NewWideCString(info.auxiliaryCode);
    event.description = NewWideCString(info.description);
    event.sourceName = NewWideCString(info.sourceName);
    entry.As<SiteEventCallback>()(&event, entry.context);
    // The record is reused for the next callback but its texts are not: the freed pointers are
    // replaced before that callback sees them.
    FreeWideCString(event.auxiliaryCode);
    FreeWideCString(event.description);
    FreeWideCString(event.sourceName);
  });
}

void EventCallbackManager::ServerSettingUpdateCallback(qulonglong, int eventId) {
  // The base id passes as it is and any other id is shifted up by it: 4000 stays 4000, 7 becomes
  // 4007. The server id is ignored, so the source is {0, 0}.
  Deliver(Plain(eventId == kSettingUpdateBase ? eventId : eventId + kSettingUpdateBase, 0, 0));
}

void EventCallbackManager::StartRecordingCallback(qulonglong serverId, qulonglong sourceId, bool start) {
  Deliver(Plain(start ? kRecordingStarted : kRecordingStopped, serverId, sourceId));
}

void EventCallbackManager::StartManualRecordingCallback(qulonglong serverId, qulonglong sourceId, bool start) {
  Deliver(Plain(start ? kManualRecordingStarted : kManualRecordingStopped, serverId, sourceId));
}

void EventCallbackManager::UpdatePTZControlLockCallback(qulonglong serverId, qulonglong sourceId, bool locked,
                                                        QString message) {
  ST_Rp_Event_Ext event = Plain(locked ? kPtzLocked : kPtzUnlocked, serverId, sourceId);
  m_callbacks.ForEach([&](const RoSDKCallbackEntry& entry) {
    // Only the description is filled; the auxiliary code and source name stay as Plain left them.
    event.description = NewWideCString(message);
    entry.As<SiteEventCallback>()(&event, entry.context);
    FreeWideCString(event.description);
  });
}

void EventCallbackManager::ServerConnectionChangedCallback(qulonglong serverId, IServerAgent::EConnectStatus status) {
  // The site's own management server is reported as server 0.
  if (m_deviceManager)
    for (IManagementServerAgent* management : m_deviceManager->GetManagementServerAgents())
      if (management && management->GetServerId() == serverId) {
        // The search must end here, since the id it compares against is now 0. With a management
        // server 17, a report for 17 gets source {0, 0} and one for 18 gets {18, 0}.
        serverId = 0;
        break;
      }
  Deliver(Plain(status == IServerAgent::ConnectStatus_Disconnected ? kConnectionStatusOne : kConnectionStatusOther,
                serverId, 0));
}

}  // namespace rosdk
