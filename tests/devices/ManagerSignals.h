// What a device manager announced, one line per signal, in order. Connected
// directly, so signals emitted on agents' worker threads are written down
// where they are emitted, under the log's lock.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/devices/manager/IDeviceManager.h"
#include "support/LineLog.h"

// Turns the signals of a device manager into short text lines that a test can compare as strings.
// The constructor makes the connections, and the other methods only read the shared log. A line
// starts with a word for the signal, followed by the ids and, where the signal has one, its flag
// or number: switching recording on for device 101 of server 1 gives "record 1/101 1".
class ManagerSignals {
 public:
  explicit ManagerSignals(IDeviceManager &manager) {
    // The receivers hold the log, not this recorder: an agent's worker may
    // still be emitting when the test is done and the recorder gone.
    auto Add = [log = this->log](const std::string &line) { log->Add(line); };
    // The server stands first and the device second, as in the signals, so 1/101 and 101/1 are
    // different lines.
    auto ids = [](qulonglong a, qulonglong b) { return std::to_string(a) + "/" + std::to_string(b); };
    // Connected without a receiver object, so the lambda runs on the emitting thread and the
    // connection lasts as long as the manager.
    QObject::connect(&manager, &IDeviceManager::failoverOperationFinished,
                     [Add](qulonglong id) { Add("failover " + std::to_string(id)); });
    QObject::connect(&manager, &IDeviceManager::DeviceUpdated,
                     [Add](qulonglong id) { Add("updated " + std::to_string(id)); });
    QObject::connect(&manager, &IDeviceManager::StartRecording, [Add, ids](qulonglong s, qulonglong d, bool on) {
      // A bool goes through to_string as a number, so the line ends in 1 for on and 0 for off.
      Add("record " + ids(s, d) + " " + std::to_string(on));
    });
    QObject::connect(&manager, &IDeviceManager::StartManualRecording, [Add, ids](qulonglong s, qulonglong d, bool on) {
      Add("manual " + ids(s, d) + " " + std::to_string(on));
    });
    // The text that comes with the signal is dropped; the line shows only the ids and whether the
    // lock is on.
    QObject::connect(&manager, &IDeviceManager::UpdatePTZControlLock,
                     [Add, ids](qulonglong s, qulonglong d, bool on, QString) {
                       Add("lock " + ids(s, d) + " " + std::to_string(on));
                     });
    QObject::connect(&manager, &IDeviceManager::HandleServerStorageStatus, [Add](qulonglong s, uint status) {
      Add("storage " + std::to_string(s) + " " + std::to_string(status));
    });
    QObject::connect(&manager, &IDeviceManager::ServerConnectionChanged,
                     [Add](qulonglong s) { Add("connection " + std::to_string(s)); });
    QObject::connect(&manager, &IDeviceManager::ServerFailoverStatusChanged,
                     [Add](qulonglong s) { Add("failover-status " + std::to_string(s)); });
    QObject::connect(&manager, &IDeviceManager::AlarmChanged, [Add, ids](qulonglong s, qulonglong d, bool on) {
      Add("alarm " + ids(s, d) + " " + std::to_string(on));
    });
    QObject::connect(&manager, &IDeviceManager::IOStateUpdated, [Add, ids](qulonglong s, qulonglong d, bool on) {
      Add("io " + ids(s, d) + " " + std::to_string(on));
    });
    QObject::connect(&manager, &IDeviceManager::RoFisheyeCalibrationUpdated,
                     [Add, ids](qulonglong s, qulonglong d) { Add("fisheye " + ids(s, d)); });
    // The code comes before the ids here, as in the signal. The patrol status itself is not
    // written down, so a test cannot check it through this log.
    QObject::connect(&manager, &IDeviceManager::GetPatrolStatusFinished,
                     [Add, ids](int code, qulonglong s, qulonglong d, SPatrolStatus) {
                       Add("patrol-status " + std::to_string(code) + " " + ids(s, d));
                     });
    QObject::connect(&manager, &IDeviceManager::LocallyGotData, [Add](IServerAgent::ERemotelyGotDataType type) {
      // The type is written as its number, so an expected line must be built from the enum value
      // in the same way.
      Add("locally " + std::to_string(static_cast<int>(type)));
    });
  }

  std::vector<std::string> Lines() { return log->All(); }
  std::vector<std::string> Take() { return log->Take(); }
  size_t Count(const std::string &line) { return log->Count(line); }
  // Waits (bounded) until `done` holds for the lines so far.
  bool WaitFor(const std::function<bool(const std::vector<std::string> &)> &done) {
    // The predicate gets the lines so far, not just the newest. Signals from several threads may
    // mix, so it is better to search for a line than to expect it last.
    return log->WaitFor(done, std::chrono::seconds(30));
  }

 private:
  // Shared with the connected lambdas, each of which holds a copy of this pointer, so the log
  // lives until the last of them is gone. It is created here, before the constructor body runs, so
  // the lambdas never capture a null pointer.
  std::shared_ptr<TestSupport::LineLog> log = std::make_shared<TestSupport::LineLog>();
};
