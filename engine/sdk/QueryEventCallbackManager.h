// Hands the results of a site's event searches, their ids in the screens'
// numbering, to registered search callbacks.
#pragma once

#include <QList>
#include <QObject>
#include <atomic>

#include "engine/devices/servers/ServerEntries.h"
#include "engine/sdk/CallbackList.h"

class IDeviceManager;

namespace rosdk {

// Called as (count, events, user context); the records and their texts live
// for the call only.
using QueryEventCallback = void (*)(int32_t count, const ST_Rp_Event_Ext* events, void* user);

class QueryEventCallbackManager : public QObject {
  Q_OBJECT

 public:
  explicit QueryEventCallbackManager(IDeviceManager* deviceManager);
  // Frees the entries still listed and leaves every search it listens to.
  ~QueryEventCallbackManager() override;
  // Leaves every search it listens to and forgets the device manager; for
  // an owner that destroys the device manager first.
  void Detach();

  // Lists the entry (the manager owns it from now on); false for null.
  bool AddCallback(RoSDKCallbackEntry* entry);
  bool RemoveCallback(RoSDKCallbackEntry* entry);
  int32_t FinishedCount() const { return m_finished; }

 public slots:
  void OnQueryEventArrival(QList<EventItem>* items, int progress);
  void OnNoEventArrival() {}
  void OnQueryEventFailed(int) {}
  void OnQueryEventSucceeded() {}
  void OnEventArrival(QList<EventItem>* items, int progress);
  void OnNoEvent();
  void OnEventError(int result);
  void OnEventSucceeded();

 private:
  void Deliver(const QList<EventItem>& items);

  IDeviceManager* m_deviceManager;
  CallbackList m_callbacks;
  std::atomic<int32_t> m_finished{0};
};

}  // namespace rosdk
