// The event actions that end after a time: alarm states, the alert sound
// and video pop-ups, counted down on a thread of their own, which emits the
// dispatcher's signals when they start and end.
#pragma once

#include <QList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/core/CoreRecords.h"
#include "engine/devices/support/CEventActionPairItem.h"

class IDeviceManager;
class IEventDispatcher;

class CTimedActionWorker : public QThread {
  Q_OBJECT

 public:
  // The action types this worker knows.
  enum : int32_t { kAlarmState = 1, kAlertSound = 5, kVideoPopup = 6 };
  // The role kinds that see pop-ups: the engine bridge's login shows them on
  // the parameter's own monitors, a matrix login on its matrix's monitors.
  enum : int32_t { kRoleMatrix = 6, kRoleBridge = 7 };

  // Starts the thread.
  CTimedActionWorker(IEventDispatcher &dispatcher, IDeviceManager &deviceManager);
  ~CTimedActionWorker() override;

  void AddAction(const CEventActionPairItem &action, const SEventInfo &event);
  // Ends every pending action at once (pop-ups stopped, alarms cleared) and
  // drops the sound state without a stop signal: the login it belonged to
  // is gone.
  void Clear();
  void SetRole(qulonglong appRoleType, qulonglong matrixId);
  // An alert sound that is on until its event ends; a timed sound running
  // out meanwhile must not silence it.
  void SetSoundHeldByEvent(bool held);
  bool IsSoundHeldByEvent();
  // Lets go of the sound held by an event; true when no timed sound still
  // runs, so the caller is to emit StopAlertSound (once it holds no lock).
  bool ReleaseSoundHeldByEvent();

  // The cameras of a pop-up as the screens show them: only those the user
  // may see and the site model holds, ordered by (server id, device id).
  static QList<SPopupDeviceIDItem> BuildPopupCameraList(IDeviceManager &deviceManager,
                                                        const QList<SDeviceIDItem> &cameraList);

 protected:
  void run() override;

 private:
  struct Action {
    CEventActionPairItem item;
    SEventInfo event;
  };
  // A signal to emit once no lock of the worker is held, so a receiver may
  // call back in.
  struct Emission {
    enum Kind { kStartSound, kStopSound, kStartPopup, kStopPopup } kind;
    SEventInfo event;
    QList<unsigned int> monitors;
    QList<SPopupDeviceIDItem> cameras;
  };

  void CountDown(uint32_t seconds, std::vector<Emission> &out);
  void Start(const Action &action, std::vector<Emission> &out);
  // The monitors the role shows the pop-up on; false when it shows none.
  bool PopupMonitors(const CEventActionPairItem &item, QList<unsigned int> &monitors);
  void End(const Action &action, std::vector<Emission> &out);
  void SetAlarm(const CEventActionPairItem &item, bool on);
  void Emit(std::vector<Emission> &emissions);

  IEventDispatcher &dispatcher;
  IDeviceManager &deviceManager;

  std::atomic<bool> stop{false};
  std::atomic<int32_t> roleKind{0};
  std::atomic<uint64_t> roleId{0};

  std::mutex inputLock;
  std::condition_variable wake;
  std::deque<Action> input;
  bool runEnded = false;

  std::mutex timerLock;
  std::vector<Action> pending;
  // Read by the idle check, which holds only the input lock.
  std::atomic<size_t> pendingCount{0};

  std::mutex soundLock;
  bool soundHeldByEvent = false;
  bool timedSoundOn = false;
  uint32_t soundSecondsLeft = 0;
  std::atomic<bool> timedSoundRunning{false};
};
