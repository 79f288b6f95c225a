// Turns a site's event, setting, recording, PTZ-lock and connection signals
// into interface event records and hands each to every registered site
// event callback.
#pragma once

#include <QObject>
#include <QString>

#include "engine/core/CoreRecords.h"
#include "engine/devices/servers/IServerAgent.h"
#include "engine/sdk/CallbackList.h"

class IDeviceManager;

namespace rosdk {

// Called as (record, user context); the record and its texts live for the
// call only.
using SiteEventCallback = void (*)(const ST_Rp_Event_Ext* event, void* user);

class EventCallbackManager : public QObject {
  Q_OBJECT

 public:
  explicit EventCallbackManager(IDeviceManager* deviceManager);
  ~EventCallbackManager() override;

  // Lists the entry (a second registration of the same entry calls it twice).
  void AddCallback(RoSDKCallbackEntry* entry);
  // Unlists the first equal entry; false for null or an entry not listed.
  // After it returns no walk calls the entry any more.
  bool RemoveCallback(RoSDKCallbackEntry* entry);
  // Unlists every entry without freeing any, as RemoveCallback does.
  void RemoveAllCallbacks();

 public slots:
  void EventCallback(SEventInfo event);
  void ServerSettingUpdateCallback(qulonglong serverId, int eventId);
  void StartRecordingCallback(qulonglong serverId, qulonglong sourceId, bool start);
  void StartManualRecordingCallback(qulonglong serverId, qulonglong sourceId, bool start);
  void UpdatePTZControlLockCallback(qulonglong serverId, qulonglong sourceId, bool locked, QString message);
  void ServerConnectionChangedCallback(qulonglong serverId, IServerAgent::EConnectStatus status);

 private:
  // Calls every listed entry with `event`; a callback must not register or
  // unregister on this manager.
  void Deliver(const ST_Rp_Event_Ext& event);

  IDeviceManager* m_deviceManager;
  CallbackList m_callbacks;
};

}  // namespace rosdk
