// The event actions that end after a time: alarm states, the alert sound
// and video pop-ups, counted down on a thread of their own, which emits the
// dispatcher's signals when they start and end.
#pragma once

#include <QThread>
#include <cstdint>

#include "engine/core/CoreRecords.h"
#include "engine/devices/support/CEventActionPairItem.h"

class IDeviceManager;
class IEventDispatcher;

class CTimedActionWorker : public QThread {
  Q_OBJECT

 public:
  // Starts the thread.
  CTimedActionWorker(IEventDispatcher &dispatcher, IDeviceManager &deviceManager);
  ~CTimedActionWorker() override;

  void AddAction(const CEventActionPairItem &action, const SEventInfo &event);
  void Clear();
  void SetRole(qulonglong appRoleType, qulonglong matrixId);

 protected:
  void run() override;

 private:
  IEventDispatcher &dispatcher;
  IDeviceManager &deviceManager;
};
