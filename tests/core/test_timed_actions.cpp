// Timed event actions: alarms, the alert sound and video pop-ups counted
// down on the engine's settable clock, the role's monitors, and Clear.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/CEventDispatcher.h"
#include "engine/core/CTimedActionWorker.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "sysutils/ManualClock.h"
#include "tests/devices/ManagerEntries.h"

namespace {

// Hands timed actions to a CTimedActionWorker and compares what comes out of the dispatcher with
// literal lists of text lines. TaSignals turns each signal into such a line, while the fixture's
// Add and Step pass actions in and move the manual clock. Barrier pop-ups travel the same path as
// real actions but are only counted, so the test thread learns from them how far the worker has
// got. Alarms leave no line and are read from the camera's agent instead. A check is sound only
// after Add, Settle or Step has returned, because the signals arrive while the test thread runs
// on.
constexpr uint64_t kTaServer = 11, kTaUnit = 100, kTaCamera = 102, kTaMatrix = 50, kTaOtherMatrix = 60;
// One second in the unit the clock is advanced by, so Step(8) advances it by 8000000.
constexpr int64_t kTaSecond = 1000000;
// Pop-ups only used to know the worker has caught up with the clock.
constexpr int32_t kTaBarrierEvent = 9999;

// What the worker emitted through the dispatcher, in order.
class TaSignals {
 public:
  // The lambdas are connected without a receiver object, so Qt runs them directly in the thread
  // that emits; no event loop is needed, but everything they touch must be guarded by the mutex.
  // They capture this and are not disconnected here, so the recorder has to outlive the last
  // signal.
  explicit TaSignals(IEventDispatcher &dispatcher) {
    QObject::connect(&dispatcher, &IEventDispatcher::StartAlertSound, [this] { Add("sound on"); });
    QObject::connect(&dispatcher, &IEventDispatcher::StopAlertSound, [this] { Add("sound off"); });
    QObject::connect(&dispatcher, &IEventDispatcher::StartVideoPopup,
                     [this](SEventInfo event, QList<unsigned int> monitors, QList<SPopupDeviceIDItem> cameras) {
                       // Barriers are counted apart from the lines, so the exact comparisons in
                       // the tests never see them.
                       if (event.eventID == kTaBarrierEvent) return Barrier();
                       Add("popup " + std::to_string(event.eventID) + Monitors(monitors) + " cameras " +
                           std::to_string(cameras.size()));
                     });
    QObject::connect(&dispatcher, &IEventDispatcher::StopVideoPopupByTimer,
                     [this](SEventInfo event, QList<unsigned int> monitors) {
                       // A barrier's end is dropped too; Clear, for one, ends the barriers that
                       // are still pending.
                       if (event.eventID == kTaBarrierEvent) return;
                       Add("popup end " + std::to_string(event.eventID) + Monitors(monitors));
                     });
  }

  // Swapping empties the record under the same lock, so each check sees only the lines added since
  // the previous Take.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }

  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return lines.size() >= count; });
  }

  // Waits for a running total, not for a number of new barriers, so a barrier counted before the
  // call still satisfies it. Ten seconds of real time without reaching the total gives false.
  bool WaitBarriers(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return barriers >= count; });
  }

  int Barriers() {
    std::lock_guard<std::mutex> lock(mutex);
    return barriers;
  }

 private:
  // Keeps the order of the list: 3 and 4 give " on 3 4", and an empty list gives just " on".
  static std::string Monitors(const QList<unsigned int> &monitors) {
    std::string out = " on";
    for (unsigned int monitor : monitors) out += " " + std::to_string(monitor);
    return out;
  }
  // The lock is released before the notification, so a woken waiter does not run straight into a
  // mutex still held here.
  void Add(const std::string &line) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    }
    changed.notify_all();
  }
  void Barrier() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++barriers;
    }
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  int barriers = 0;
};

// Server and camera are the same for every action; type, length and event id vary. The parameter
// stays null unless given, which the test of a pop-up without its parameter relies on.
CEventActionPairItem TaAction(int32_t type, uint32_t seconds, int32_t eventId = 1,
                              std::unique_ptr<CActionParameter> parameter = nullptr) {
  return CEventActionPairItem(kTaServer, kTaCamera, eventId, type, std::move(parameter),
                              CEventActionPairItem::kCloseAfterTime, seconds);
}

// Fills both monitor sources, the plain list and the per-matrix entries, since the worker's role
// decides which one is used. The one camera is the fixture's.
std::unique_ptr<CActionParameter> TaPopup(QList<uint32_t> monitors, QList<SVideoPopupMatrixItem> matrices = {}) {
  auto parameter = std::make_unique<CVideoPopupActionParameter>();
  for (uint32_t monitor : monitors) parameter->AddMonitor(monitor);
  for (const SVideoPopupMatrixItem &matrix : matrices) parameter->AddMatrixMonitor(matrix);
  parameter->AddCamera(SDeviceIDItem{kTaServer, kTaCamera});
  return parameter;
}

SEventInfo TaEvent(int32_t id) {
  SEventInfo event;
  event.eventID = id;
  event.serverID = kTaServer;
  event.sourceID = kTaCamera;
  return event;
}

class TimedActions : public ::testing::Test {
 protected:
  // Builds one site with server 11, unit 100 and camera 102, so that the camera an action names
  // can be found in the model. The bridge role is the starting point; tests that need another role
  // set it themselves.
  TimedActions() {
    using namespace ManagerEntries;
    InstallServerAgentFactory();
    manager.Reset();
    manager.CreateManagementServerAgent(kSiteGenerationSecond);
    manager.GetManagementServerAgent()->SetServerInfo("127.0.0.1", 9, 1, 1);
    manager.UpdateServerList({Server(kEntryManagementServer, 1, "manage"),
                              Server(kEntryRecordingServer, kTaServer, "server", {Face("127.0.0.1", 9)})});
    manager.UpdateDeviceList(kTaServer, {Unit(kTaUnit, {Child(kEntryCamera, kTaCamera)})});
    worker = std::make_unique<CTimedActionWorker>(dispatcher, manager);
    worker->SetRole(CTimedActionWorker::kRoleBridge, 0);
  }
  // The worker goes first, while the manager and dispatcher it was given and the recorder its
  // signals reach still exist.
  ~TimedActions() override { worker.reset(); }

  // Hands the action over and waits until the worker has started it (it
  // starts actions in the order they came).
  void Add(const CEventActionPairItem &action) {
    // The event carries the action's own id, which is the number that shows up in the recorded
    // pop-up lines.
    worker->AddAction(action, TaEvent(action.eventId));
    Barrier();
  }

  // Steps the clock, then waits until the worker has made a whole pass that
  // read the clock after the step: a pass that took a pop-up handed over
  // after the step began after it, and the pass after that one counted.
  void Step(int64_t seconds) {
    clock.advance(seconds * kTaSecond);
    Settle();
  }
  void Settle() {
    Barrier();
    Barrier();
  }
  // A pop-up that every role of these tests shows.
  void Barrier() {
    // The total is read before the hand-over; read afterwards, it could already include this
    // barrier, and the wait would then be for one that never comes.
    const int seen = recorded.Barriers();
    // The length of 100000 seconds is far beyond any step in these tests, so barriers do not run
    // out midway. The parameter names monitor 1 both plainly and for matrices 50 and 60, because a
    // matrix role without an entry emits no pop-up and the wait would time out.
    worker->AddAction(TaAction(CTimedActionWorker::kVideoPopup, 100000, kTaBarrierEvent,
                               TaPopup({1}, {{kTaMatrix, {1}}, {kTaOtherMatrix, {1}}})),
                      TaEvent(kTaBarrierEvent));
    ASSERT_TRUE(recorded.WaitBarriers(seen + 1));
  }

  // A camera that is not found fails the test here and then answers false, so an expected "not in
  // alarm" cannot pass just because the agent is gone.
  bool CameraInAlarm() {
    IDeviceAgent *camera = manager.FindDeviceAgent(kTaServer, kTaCamera);
    EXPECT_NE(camera, nullptr);
    return camera && camera->IsInAlarm();
  }

  // Declared first, so it is constructed before the worker and destroyed after it.
  SysUtils::ManualClock clock;
  CDeviceManager manager;
  CEventDispatcher dispatcher;
  // Must stand after the dispatcher it connects to and before the worker, whose signals it
  // receives.
  TaSignals recorded{dispatcher};
  std::unique_ptr<CTimedActionWorker> worker;
};

// The first alarm would end at 10 s. The second comes at 8 s and moves the end to 18 s, so the
// camera is still in alarm at 17 s and no longer at 18 s.
TEST_F(TimedActions, AnAlarmRaisedTwiceStaysOneAndItsTimeRestartsWithTheSecond) {
  Add(TaAction(CTimedActionWorker::kAlarmState, 10));
  Settle();
  EXPECT_TRUE(CameraInAlarm());
  Step(8);
  Add(TaAction(CTimedActionWorker::kAlarmState, 10));
  Step(9);
  EXPECT_TRUE(CameraInAlarm()) << "the second action restarted the time";
  Step(1);
  EXPECT_FALSE(CameraInAlarm());
}

// The sounds end at 10 s and at 5 + 30 = 35 s. At 34 s the only line is one "sound on": neither
// the second start nor the first end was signalled. The "sound off" comes at 35 s.
TEST_F(TimedActions, TwoSoundsStartOnceAndStopWhenTheLongerHasRunOut) {
  Add(TaAction(CTimedActionWorker::kAlertSound, 10));
  Settle();
  Step(5);
  Add(TaAction(CTimedActionWorker::kAlertSound, 30));
  Step(29);
  EXPECT_EQ(recorded.Take(), std::vector<std::string>{"sound on"});
  Step(1);
  EXPECT_EQ(recorded.Take(), std::vector<std::string>{"sound off"});
}

// The timed sound still signals its start, but its end at 3 s gives no "sound off", and the
// event's hold stays set.
TEST_F(TimedActions, ATimedSoundRunningOutUnderAnEventsSoundEndsSilently) {
  worker->SetSoundHeldByEvent(true);
  Add(TaAction(CTimedActionWorker::kAlertSound, 3));
  Step(3);
  EXPECT_EQ(recorded.Take(), std::vector<std::string>{"sound on"});
  EXPECT_TRUE(worker->IsSoundHeldByEvent());
}

TEST_F(TimedActions, AnActionOfNoTimeEndsAtTheFirstFullSecond) {
  Add(TaAction(CTimedActionWorker::kVideoPopup, 0, 5, TaPopup({3, 4})));
  Settle();
  // A length of 0 does not end the pop-up while the clock stands still, even over the passes
  // Settle waits for.
  EXPECT_EQ(recorded.Take(), std::vector<std::string>{"popup 5 on 3 4 cameras 0"});
  Step(1);
  EXPECT_EQ(recorded.Take(), std::vector<std::string>{"popup end 5 on 3 4"});
}

TEST_F(TimedActions, CountdownsFollowOnlyTheEnginesClock) {
  Add(TaAction(CTimedActionWorker::kAlertSound, 2));
  Settle();
  // Real time goes on (and the wall clock with it, whichever way it is
  // set); the countdown waits for the engine's clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Makes the worker go through further passes after the sleep, so that an end caused by real time
  // would be in the record by now.
  Settle();
  EXPECT_EQ(recorded.Take(), std::vector<std::string>{"sound on"});
  Step(2);
  EXPECT_EQ(recorded.Take(), std::vector<std::string>{"sound off"});
}

TEST_F(TimedActions, TimeSpentIdleIsNotCounted) {
  Settle();
  // Only the barriers are pending; end them, then let the worker go idle.
  worker->Clear();
  recorded.Take();
  // Advances the clock directly, since Step would hand over new barriers and the worker would not
  // be idle during the hour. If that hour counted, the 5 second sound below would be over at once.
  clock.advance(3600 * kTaSecond);
  Add(TaAction(CTimedActionWorker::kAlertSound, 5));
  Step(4);
  EXPECT_EQ(recorded.Take(), std::vector<std::string>{"sound on"});
  Step(1);
  EXPECT_EQ(recorded.Take(), std::vector<std::string>{"sound off"});
}

TEST_F(TimedActions, TheRoleChoosesThePopupsMonitors) {
  // The bridge role ignores these entries and uses the plain list 1 2. Matrix 50 takes the entry
  // whose id matches its own, giving 51, and skips the one for 40.
  const QList<SVideoPopupMatrixItem> matrices{{40, {41, 42}}, {kTaMatrix, {51}}};
  struct Case {
    int32_t roleKind;
    uint64_t roleId;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {CTimedActionWorker::kRoleBridge, 0, {"popup 7 on 1 2 cameras 0", "popup end 7 on 1 2"}},
      {CTimedActionWorker::kRoleMatrix, kTaMatrix, {"popup 7 on 51 cameras 0", "popup end 7 on 51"}},
      {CTimedActionWorker::kRoleMatrix, kTaOtherMatrix, {}},  // no entry for this matrix
  };
  for (const Case &c : cases) {
    worker->SetRole(c.roleKind, c.roleId);
    Add(TaAction(CTimedActionWorker::kVideoPopup, 1, 7, TaPopup({1, 2}, matrices)));
    Settle();
    // The pop-up lasts 1 second, so this step brings its end line as well; for matrix 60 neither
    // line may appear.
    Step(1);
    EXPECT_EQ(recorded.Take(), c.expected) << "role " << c.roleKind << "/" << c.roleId;
    worker->SetRole(CTimedActionWorker::kRoleBridge, 0);
  }
}

TEST_F(TimedActions, APopupWithoutItsParameterOrOfAnotherTypeEmitsNothing) {
  Add(TaAction(CTimedActionWorker::kVideoPopup, 1, 8));
  Add(TaAction(2, 1, 8));
  // Covers the full length of both actions, so the empty record rules out an end line as well as a
  // start line.
  Step(1);
  EXPECT_TRUE(recorded.Take().empty());
}

TEST_F(TimedActions, ClearEndsPopupsAndAlarmsAndSilencesTheSoundWithoutASignal) {
  Add(TaAction(CTimedActionWorker::kVideoPopup, 60, 5, TaPopup({3})));
  Add(TaAction(CTimedActionWorker::kAlarmState, 60));
  Add(TaAction(CTimedActionWorker::kAlertSound, 60));
  Settle();
  // The alarm was started between these two but leaves no line.
  EXPECT_EQ(recorded.Take(), (std::vector<std::string>{"popup 5 on 3 cameras 0", "sound on"}));
  ASSERT_TRUE(CameraInAlarm());
  worker->Clear();
  // No barrier follows Clear, so its effects must be complete when it returns. The exact list also
  // shows that no "sound off" was sent.
  EXPECT_EQ(recorded.Take(), std::vector<std::string>{"popup end 5 on 3"});
  EXPECT_FALSE(CameraInAlarm());
  Step(60);
  EXPECT_TRUE(recorded.Take().empty()) << "nothing was left to end";
}

TEST_F(TimedActions, PopupCamerasAreThoseTheRoleMaySeeInServerAndDeviceOrder) {
  using namespace ManagerEntries;
  // Mixes the order and adds ids that must drop out: device 999 and server 13 are not in the
  // model, and 105 is refused by the access check below.
  const QList<SDeviceIDItem> asked{{12, 202},        {kTaServer, 104}, {kTaServer, kTaCamera},
                                   {kTaServer, 999}, {13, 1},          {kTaServer, 105}};
  // No role has arrived for the site: access is denied, so the pop-up
  // carries no camera even though the model holds it.
  EXPECT_TRUE(CTimedActionWorker::BuildPopupCameraList(manager, asked).isEmpty());

  manager.UpdateServerList({Server(kEntryManagementServer, 1, "manage"),
                            Server(kEntryRecordingServer, kTaServer, "server", {Face("127.0.0.1", 9)}),
                            Server(kEntryRecordingServer, 12, "other", {Face("127.0.0.2", 9)})});
  manager.UpdateDeviceList(
      kTaServer, {Unit(kTaUnit, {Child(kEntryCamera, kTaCamera), Child(kEntryCamera, 104), Child(kEntryCamera, 105)})});
  manager.UpdateDeviceList(12, {Unit(200, {Child(kEntryCamera, 202)})});
  std::vector<std::string> rightsAsked;
  manager.GetManagementServerAgent()->SetAccessCheck(
      [&](int32_t kind, int32_t right, uint64_t server, uint64_t device) {
        rightsAsked.push_back(std::to_string(kind) + "/" + std::to_string(right));
        // Refuses only camera 105 of server 11, which the model does hold, so its absence from the
        // result is due to the check.
        return !(server == kTaServer && device == 105);
      });

  const QList<SPopupDeviceIDItem> cameras = CTimedActionWorker::BuildPopupCameraList(manager, asked);
  EXPECT_EQ(rightsAsked.size(), 6u);
  EXPECT_EQ(rightsAsked.front(), "13/201");
  struct Expected {
    uint64_t server, unit, device;
    uint32_t ordinal;  // the server's place among the cameras' servers, in the order asked
  };
  // Sorted by server and device, yet the ordinals follow the asking order: server 12 was asked for
  // first and gets 1, server 11 gets 2.
  const std::vector<Expected> expected{
      {kTaServer, kTaUnit, kTaCamera, 2}, {kTaServer, kTaUnit, 104, 2}, {12, 200, 202, 1}};
  // Stops the test on a wrong size, because the loop below indexes the list by the expected count.
  ASSERT_EQ(cameras.size(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const Expected &e = expected[i];
    const SPopupDeviceIDItem &got = cameras.at(static_cast<int>(i));
    EXPECT_EQ(got.deviceId, e.device);
    EXPECT_EQ(got.serverOrdinal, e.ordinal) << e.device;
    // The numbers are compared with the agents' own UI order, so the test does not depend on how
    // the model assigns it.
    EXPECT_EQ(got.serverNumber, manager.FindServerAgentById(e.server)->GetUiOrder());
    EXPECT_EQ(got.deviceUnitNumber, manager.FindDeviceUnitAgent(e.server, e.unit)->GetUiOrder());
    EXPECT_EQ(got.cameraNumber, manager.FindDeviceAgent(e.server, e.device)->GetUiOrder());
  }
}

}  // namespace
