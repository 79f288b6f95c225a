// The forwarder that a recording server's device agents hold: calls reach
// whichever agent it points at, a re-pointing waits for the calls in
// progress, and no call reaches the old agent once SetTarget has returned.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/devices/servers/CDeviceUnitRpcMediatorWrapper.h"
#include "tests/agents/RecordingAgentProbe.h"

using namespace AgentTests;
using namespace std::chrono_literals;

namespace mediator_wrapper_test {

constexpr qulonglong kMotor = 21;

// A real recording agent that notes each recording request reaching it
// while it is retired: the test retires it only after SetTarget has moved
// away from it, and recalls it before SetTarget points back.
class RetirableAgent : public RecordingAgentProbe {
 public:
  explicit RetirableAgent(qulonglong serverId) : RecordingAgentProbe(serverId) {}
  // The most derived agent stops the worker before anything of it goes.
  ~RetirableAgent() override { StopThread(); }
  void StartRecording(uint64_t cameraId, bool start) override {
    if (retired.load()) ++lateCalls;
    ++received;
    RecordingAgentProbe::StartRecording(cameraId, start);
  }
  std::atomic<bool> retired{false};
  std::atomic<int> lateCalls{0};
  std::atomic<int> received{0};
};

TEST(MediatorWrapper, ForwardsToTheCurrentTarget) {
  RecordingAgentProbe own(5);
  RecordingAgentProbe standIn(7);
  auto wrapper = std::make_unique<CDeviceUnitRpcMediatorWrapper>(&own);
  EXPECT_EQ(wrapper->GetTarget(), static_cast<IDeviceUnitRpcMediator *>(&own));
  wrapper->PtzRectangle(kMotor, 1, 31, 2, QSize(640, 480), QPoint(10, 20));
  wrapper->SetPreset(kMotor, 2, 31, 2, 8, QStringLiteral("Gate"));
  EXPECT_EQ(wrapper->GetPresets(kMotor, true).presets.value(0).presetNo, 1);

  wrapper->SetTarget(&standIn);
  wrapper->StartRecording(11, true);
  wrapper->GetPatrolSettings(kMotor);
  ASSERT_TRUE(own.Drain());
  ASSERT_TRUE(standIn.Drain());
  EXPECT_EQ(own.Calls(), std::vector<ProbeCall>({{"PtzRectangle", kMotor, {1, 31, 2, 640, 480, 10, 20, 649, 499}, {}},
                                                 {"SetPreset", kMotor, {2, 31, 2, 8}, QStringLiteral("Gate")},
                                                 {"GetPresets", kMotor, {}, {}}}));
  EXPECT_EQ(standIn.Calls(),
            std::vector<ProbeCall>({{"StartRecording", 11, {1}, {}}, {"GetPatrolSettings", kMotor, {}, {}}}));

  // The wrapper does not own its target.
  wrapper.reset();
  own.StartRecording(12, false);
  ASSERT_TRUE(own.Drain());
  EXPECT_EQ(own.Calls().size(), 4u);
}

// A waiting preset fetch holds its call open on the old target; the
// re-pointing waits for it, and the calls after it reach the new target.
TEST(MediatorWrapper, RetargetWaitsForACallInProgress) {
  RecordingAgentProbe own(5);
  RecordingAgentProbe standIn(7);
  CDeviceUnitRpcMediatorWrapper wrapper(&own);
  own.Close();
  own.StartRecording(1, true);
  ASSERT_TRUE(own.WaitHeld());
  std::future<SPtzPresetList> fetch =
      std::async(std::launch::async, [&wrapper] { return wrapper.GetPresets(kMotor, true); });
  std::this_thread::sleep_for(20ms);
  std::future<void> retarget = std::async(std::launch::async, [&] { wrapper.SetTarget(&standIn); });
  EXPECT_EQ(retarget.wait_for(50ms), std::future_status::timeout);
  own.Open();
  ASSERT_EQ(fetch.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(fetch.get().presets.value(0).presetNo, 1);
  ASSERT_EQ(retarget.wait_for(10s), std::future_status::ready);
  wrapper.StartRecording(2, true);
  ASSERT_TRUE(standIn.Drain());
  EXPECT_EQ(standIn.Calls(), std::vector<ProbeCall>({{"StartRecording", 2, {1}, {}}}));
}

// Several device agents keep calling while the site fails over to another
// server and back, again and again.
TEST(MediatorWrapper, RetargetsUnderLoad) {
  RetirableAgent own(5);
  RetirableAgent standIn(7);
  CDeviceUnitRpcMediatorWrapper wrapper(&own);
  standIn.retired.store(true);
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (uint64_t i = 0; !stop.load(); ++i) {
        wrapper.StartRecording((static_cast<uint64_t>(t) << 32) | i, true);
        ++made;
      }
    });
  }
  // Swaps prefer writers: started before any caller ran, they could all be
  // done before the first call, and nothing would be under load.
  while (made.load() < 4) std::this_thread::yield();
  RetirableAgent *agents[2] = {&own, &standIn};
  for (int swap = 1; swap <= 200; ++swap) {
    RetirableAgent *next = agents[swap % 2];
    RetirableAgent *previous = agents[(swap + 1) % 2];
    next->retired.store(false);
    wrapper.SetTarget(next);
    previous->retired.store(true);
    std::this_thread::yield();
  }
  stop.store(true);
  for (std::thread &caller : callers) caller.join();
  EXPECT_EQ(own.lateCalls.load() + standIn.lateCalls.load(), 0);
  EXPECT_EQ(own.received.load() + standIn.received.load(), made.load());
  EXPECT_GT(made.load(), 0);
}

}  // namespace mediator_wrapper_test
