// A recording agent whose server calls only record what they were given:
// the requests the worker took (code and both arguments) and each Do* call
// with its values, so the tests see what a queuing operation carried to the
// worker. A gate can hold the worker inside a call, and the preset fetch
// stores a list numbered by the fetch.
#pragma once

#include <QCoreApplication>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/AgentTestApp.h"
#include "engine/agents/CRecordingServerAgent.h"
#include "sysutils/EngineLog.h"

namespace AgentTests {

// Notes each request the worker takes and passes it on to CRecordingServerAgent, whose Do*
// operations are overridden here to append a ProbeCall instead of talking to a server. A test
// queues an operation, waits with WaitCalls, WaitRequests or Drain, then compares copies of the
// logs. One mutex and one condition variable serve both the logs and the gate. To hold the worker,
// call Close before queuing, then WaitHeld, and Open when done. The second class gathers engine
// log text through a static sink and static storage, so its instances must not overlap.
inline QCoreApplication *App() { return AgentTestApp(); }

struct ProbeCall {
  std::string name;
  qulonglong id = 0;
  std::vector<qlonglong> values;  // the target (time, camera, profile) first where there is one
  QString text;
  // A null and an empty QString compare equal, so an expected call may leave the text out.
  bool operator==(const ProbeCall &other) const {
    return name == other.name && id == other.id && values == other.values && text == other.text;
  }
};

// Leaves out an empty text: SetPreset on motor 7 with values 0, 401, 1, 3 and the text Gate prints
// as SetPreset(7, 0, 401, 1, 3, "Gate"), and without text it ends after the 3.
inline std::ostream &operator<<(std::ostream &out, const ProbeCall &call) {
  out << call.name << "(" << call.id;
  for (qlonglong v : call.values) out << ", " << v;
  if (!call.text.isEmpty()) out << ", \"" << call.text.toStdString() << "\"";
  return out << ")";
}

struct ProbeRequest {
  int type = 0;
  QVariant first;
  QVariant second;
};

// Bases are built in the order listed, so ApplicationFirst is complete before the agent's
// constructor runs.
class RecordingAgentProbe : private ApplicationFirst, public CRecordingServerAgent {
 public:
  explicit RecordingAgentProbe(qulonglong serverId = 5, bool connected = true) {
    SetBasicInfo("127.0.0.1", 1, serverId, serverId);
    // Only the status is set; nothing here opens a connection.
    if (connected) SetConnectStatus(ConnectStatus_Connected);
  }
  ~RecordingAgentProbe() override {
    // The gate must open first: a worker still waiting in Record could not return to be stopped.
    // Stopping here, not in the base destructor, keeps the log, mutex and overrides alive while
    // the worker may still use them.
    Open();
    StopThread();
  }

  void ProcessRequest(const SServerAgentRequest &request) override {
    {
      // This scope ends before the base call because the Do* overrides lock the same non-recursive
      // mutex in Record. The entry is made before the request runs, so WaitRequests can return
      // while the request is still in progress.
      std::lock_guard<std::mutex> guard(lock);
      requests.push_back({request.type, request.first, request.second});
    }
    changed.notify_all();
    CRecordingServerAgent::ProcessRequest(request);
  }

  // Holds the worker in the next call it makes until Open.
  void Close() {
    std::lock_guard<std::mutex> guard(lock);
    gateClosed = true;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> guard(lock);
      gateClosed = false;
    }
    changed.notify_all();
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [this] { return held; });
  }

  bool WaitCalls(size_t n) {
    // Record logs a call before it stops at the gate, so this can succeed while the worker is held
    // in that same call.
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return calls.size() >= n; });
  }
  bool WaitRequests(size_t n) {
    // Counts what is in the log since the last Clear, drain markers included.
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return requests.size() >= n; });
  }
  // Waits until the worker has run everything queued before this call.
  bool Drain() {
    // Each drain has its own serial, so a marker left by an earlier one cannot satisfy it: the
    // second Drain waits for 2 even though 1 is still in the log.
    const int serial = ++drains;
    PushRequest(kDrainCode, QVariant(serial));
    std::unique_lock<std::mutex> guard(lock);
    // Gives false after ten seconds, for example when the gate keeps the worker from reaching the
    // marker.
    return changed.wait_for(guard, std::chrono::seconds(10), [&] {
      for (const ProbeRequest &r : requests)
        if (r.type == kDrainCode && r.first.toInt() == serial) return true;
      return false;
    });
  }
  std::vector<ProbeCall> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
  std::vector<ProbeRequest> Requests() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<ProbeRequest> out;
    for (const ProbeRequest &r : requests)
      if (r.type != kDrainCode) out.push_back(r);
    return out;
  }
  // Works on the filtered copy from Requests, so drain markers do not count.
  int Count(int type) {
    int n = 0;
    for (const ProbeRequest &r : Requests()) n += r.type == type;
    return n;
  }
  void Clear() {
    // Empties the logs only. The gate, the drain serial and the preset fetch number carry on, so a
    // fetch after Clear does not start again at 1.
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
    requests.clear();
  }
  // Run on the worker after each call is recorded (set before queuing).
  std::function<void(const ProbeCall &)> onCall;

  void SetStorageStatus(uint32_t status) { SetStorageModuleStatus(status); }
  // Stores a one-entry list directly, without a recorded call and without using up a fetch number.
  void StorePresetsForTest(qulonglong motorId, int presetNo) {
    SPtzPresetList list;
    SPtzPresetItem item;
    item.presetNo = presetNo;
    list.presets.append(item);
    StorePresets(motorId, list);
  }
  void PutRecordingDates(qulonglong sourceId, const QDate &month, const QString &dates) {
    // The day is passed on as given, not moved to the first of the month: 2024-01-01 gives
    // 2460311, while 2024-01-15 gives 2460325.
    StoreRecordingDates(sourceId, month.toJulianDay(), dates);
  }

  void GetPresentServerBasicStatus() override { Record({"BasicStatus", 0, {}, {}}); }
  // Reports a size of zero with result 0 and leaves no entry in the call log; result may be null.
  qulonglong QueryBackupDataSize(qulonglong, qulonglong, qint64, qint64, int *result) override {
    if (result) *result = 0;
    return 0;
  }

 protected:
  void DoGetRecordingDates(qulonglong serverId, qulonglong sourceId, const SRecordingDatesRequest &r,
                           int offsetMinutes) override {
    // Keeps the offset carried in the request and the one passed beside it as separate values, in
    // that order, so a test can tell them apart.
    Record({"GetRecordingDates",
            serverId,
            {static_cast<qlonglong>(sourceId), r.firstDay, r.nextMonthFirstDay, r.offsetMinutes, offsetMinutes},
            {}});
  }
  // The braces make a one-element list, 1 for start and 0 for stop.
  void DoStartRecording(qulonglong cameraId, bool start) override { Record({"StartRecording", cameraId, {start}, {}}); }
  void DoControlDigitalOutput(qulonglong outputId, bool on) override {
    Record({"ControlDigitalOutput", outputId, {on}, {}});
  }
  void DoPtzJoystick(qulonglong motorId, const SPtzCommandTarget &t, int x, int y, int z) override {
    Record({"PtzJoystick", motorId, Target(t, {x, y, z}), {}});
  }
  void DoPtzContinuous(qulonglong motorId, const SPtzCommandTarget &t, int pan, int tilt, int zoom,
                       int focus) override {
    Record({"PtzContinuous", motorId, Target(t, {pan, tilt, zoom, focus}), {}});
  }
  void DoPtzStop(qulonglong motorId, const SPtzCommandTarget &t, bool pan, bool tilt, bool zoom, bool focus) override {
    Record({"PtzStop", motorId, Target(t, {pan, tilt, zoom, focus}), {}});
  }
  void DoPtzAutoFocus(qulonglong motorId, const SPtzCommandTarget &t) override {
    Record({"PtzAutoFocus", motorId, Target(t, {}), {}});
  }
  void DoPtzRectangle(qulonglong motorId, const SPtzCommandTarget &t, int w, int h, int x1, int y1, int x2,
                      int y2) override {
    Record({"PtzRectangle", motorId, Target(t, {w, h, x1, y1, x2, y2}), {}});
  }
  void DoPtzHome(qulonglong motorId, const SPtzCommandTarget &t) override {
    Record({"PtzHome", motorId, Target(t, {}), {}});
  }
  void DoGetPresets(qulonglong motorId) override {
    // Recording comes before storing, so a closed gate holds the worker with the fetch logged and
    // the new list not yet stored. onCall also runs before the store.
    Record({"GetPresets", motorId, {}, {}});
    SPtzPresetList list;
    list.setPresetByIndex = true;
    SPtzPresetItem item;
    // The first fetch stores preset 1, the second preset 2, so a test can see which fetch a stored
    // list came from.
    item.presetNo = ++fetches;
    item.presetName = QStringLiteral("fetch");
    list.presets.append(item);
    StorePresets(motorId, list);
  }
  void DoGoPreset(qulonglong motorId, const SPtzCommandTarget &t, int presetNo) override {
    Record({"GoPreset", motorId, Target(t, {presetNo}), {}});
  }
  void DoSetPreset(qulonglong motorId, const SPtzCommandTarget &t, int presetNo, const QString &name) override {
    Record({"SetPreset", motorId, Target(t, {presetNo}), name});
  }
  void DoRemovePreset(qulonglong motorId, const SPtzCommandTarget &t, int presetNo) override {
    Record({"RemovePreset", motorId, Target(t, {presetNo}), {}});
  }
  void DoGetPatrolConstraints(qulonglong motorId) override { Record({"GetPatrolConstraints", motorId, {}, {}}); }
  void DoGetPatrolStatus(qulonglong motorId) override { Record({"GetPatrolStatus", motorId, {}, {}}); }
  void DoGetPatrolSettings(qulonglong motorId) override { Record({"GetPatrolSettings", motorId, {}, {}}); }
  void DoSetPatrolSettings(qulonglong motorId, const SPatrolSettings &s) override {
    // Keeps only the number of patrols and the first one's name: two patrols starting with Night
    // give the value 2 and the text Night. An empty list gives 0 and an empty text, since value(0)
    // then returns a default entry.
    Record({"SetPatrolSettings", motorId, {s.patrolList.size()}, s.patrolList.value(0).name});
  }
  void DoStartPatrol(qulonglong motorId, const SPtzCommandTarget &t, uint32_t index) override {
    Record({"StartPatrol", motorId, Target(t, {index}), {}});
  }
  void DoStopPatrol(qulonglong motorId, const SPtzCommandTarget &t) override {
    Record({"StopPatrol", motorId, Target(t, {}), {}});
  }
  void DoStartAutoPan(qulonglong motorId, const SPtzCommandTarget &t) override {
    Record({"StartAutoPan", motorId, Target(t, {}), {}});
  }
  void DoStopAutoPan(qulonglong motorId, const SPtzCommandTarget &t) override {
    Record({"StopAutoPan", motorId, Target(t, {}), {}});
  }
  void DoGetPTZSpeedParameter(qulonglong motorId, qulonglong cameraId, uint32_t profile) override {
    // There is no command target here, so the camera is the first value and the profile the
    // second, with no time before them.
    Record({"GetPTZSpeedParameter", motorId, {static_cast<qlonglong>(cameraId), profile}, {}});
  }
  void DoSetPTZSpeedParameter(qulonglong motorId, qulonglong cameraId, uint32_t profile,
                              const QString &parameter) override {
    Record({"SetPTZSpeedParameter", motorId, {static_cast<qlonglong>(cameraId), profile}, parameter});
  }
  void DoSetPTZControlLock(qulonglong motorId, bool locked) override {
    Record({"SetPTZControlLock", motorId, {locked}, {}});
  }
  void DoGetFisheyeCalibration(qulonglong cameraId) override { Record({"GetFisheyeCalibration", cameraId, {}, {}}); }
  bool DoGetDeviceStatus(const std::vector<qulonglong> &ids, std::vector<SDeviceStatusInfo> &list) override {
    ProbeCall call{"GetDeviceStatus", 0, {}, {}};
    for (qulonglong id : ids) {
      call.values.push_back(static_cast<qlonglong>(id));
      // Answers with one entry per requested id, in the same order, with just the id filled in.
      // Entries are appended, so whatever the list already held stays.
      SDeviceStatusInfo info;
      info.id = id;
      list.push_back(info);
    }
    Record(call);
    return true;
  }
  bool DoGetStorageModuleStatus() override {
    Record({"GetStorageModuleStatus", 0, {}, {}});
    // Set after Record, so a closed gate also holds back the status change.
    SetStorageModuleStatus(4);
    return true;
  }

 private:
  // Requests hides this code, so a real request that used it would be hidden from tests too.
  static constexpr int kDrainCode = 1000;

  // Puts time, camera and profile before the operation's own values, so those start at index 3: a
  // pan-only stop ends in 1, 0, 0, 0.
  static std::vector<qlonglong> Target(const SPtzCommandTarget &t, std::vector<qlonglong> rest) {
    std::vector<qlonglong> values = {static_cast<qlonglong>(t.currentTime), static_cast<qlonglong>(t.cameraId),
                                     t.streamProfileId};
    values.insert(values.end(), rest.begin(), rest.end());
    return values;
  }
  void Record(const ProbeCall &call) {
    {
      std::unique_lock<std::mutex> guard(lock);
      calls.push_back(call);
      changed.notify_all();
      if (gateClosed) {
        held = true;
        changed.notify_all();
        // Waiting releases the mutex, which lets the test read the logs and call Open while the
        // worker is held.
        changed.wait(guard, [this] { return !gateClosed; });
        held = false;
      }
    }
    // Runs after the gate and outside the lock, so the callback may call Calls, Close or other
    // locking methods without deadlock.
    if (onCall) onCall(call);
  }

  std::mutex lock;  // guards what follows
  std::condition_variable changed;
  std::vector<ProbeCall> calls;
  std::vector<ProbeRequest> requests;
  bool gateClosed = false;
  bool held = false;
  int fetches = 0;  // the worker's alone
  std::atomic<int> drains{0};
};

// Collects the engine's lines while it lives.
class EngineLines {
 public:
  EngineLines() {
    std::lock_guard<std::mutex> guard(Lock());
    // Lines outlive the instance that gathered them, so they are cleared before the sink is
    // installed.
    Lines().clear();
    SysUtils::setEngineLogSink(&Sink);
  }
  ~EngineLines() { SysUtils::setEngineLogSink(nullptr); }
  std::vector<std::string> All() {
    std::lock_guard<std::mutex> guard(Lock());
    return Lines();
  }
  int CountContaining(const std::string &text) {
    // Counts matching lines, not occurrences: a line holding the text twice adds one.
    int n = 0;
    for (const std::string &line : All()) n += line.find(text) != std::string::npos;
    return n;
  }
  std::string Find(const std::string &text) {
    // Searches a copy, so the sink is not blocked meanwhile. The first match wins, and an empty
    // string means none was found.
    for (const std::string &line : All())
      if (line.find(text) != std::string::npos) return line;
    return std::string();
  }

 private:
  static std::mutex &Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::string> &Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  // The sink is a plain function with no object to refer to, which is why the lock and the lines
  // are static.
  static int Sink(SysUtils::EngineStream, const char *text) {
    std::lock_guard<std::mutex> guard(Lock());
    Lines().push_back(text);
    return 0;
  }
};

}  // namespace AgentTests
