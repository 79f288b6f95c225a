// Digital I/O and PTZ agents: each control call becomes one request on the
// server's request queue, with the motor id the caller gives or the agent's
// own id, and the agents answer their unit's values through the unit.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "RequestLog.h"
#include "engine/devices/agents/CDIOAgent.h"
#include "engine/devices/agents/CDeviceUnitAgent.h"
#include "engine/devices/agents/CPTZAgent.h"

namespace {

// Drives the agents against a request log that keeps each queued request as one line of text, so a
// test can compare the request's name, the id it carries and the order of its arguments. An agent
// takes a unit and a queue when it is built: control calls go to the queue, while the motor test
// is answered from the unit's child map. Tests pass null for whichever of the two they do not
// exercise. The agent's own id, 41, differs from the motor ids 7 and 9 that callers pass, so the
// log shows which one was used.
constexpr uint64_t kOwnId = 41;

TEST(DigitalIOAgent, OnlyAnOutputRelayQueuesASwitch) {
  RequestLog queue;
  CDeviceUnitAgent unit;
  CDIOAgent input(true, &unit, &queue);
  input.SetDeviceId(30);
  CDIOAgent relay(false, &unit, &queue);
  relay.SetDeviceId(31);

  input.ControlOutput(true);
  // Checked before the relay is used: the input accepted the call but queued nothing, not even a
  // request with its id 30.
  EXPECT_TRUE(queue.Lines().empty());
  relay.ControlOutput(true);
  relay.ControlOutput(false);
  EXPECT_EQ(queue.Lines(), (std::vector<std::string>{"ControlDigitalOutput 31 1", "ControlDigitalOutput 31 0"}));

  EXPECT_TRUE(input.IsInput());
  EXPECT_FALSE(relay.IsInput());
  EXPECT_FALSE(relay.GetState());
  relay.SetState(true);
  EXPECT_TRUE(relay.GetState());
  EXPECT_EQ(relay.GetUnitValue(), 1);
}

TEST(PTZAgent, ControlCallsQueueTheirRequests) {
  RequestLog queue;
  CPTZAgent ptz(nullptr, &queue);
  ptz.SetDeviceId(kOwnId);
  SPatrolSettings settings;
  // Only the name "Gate" shows up in the logged settings request; the item's other values are not
  // compared.
  settings.patrolList.append(SPatrolItem{QStringLiteral("Gate"), true, 30, {}});

  // The moves and presets pass the caller's motor id (7 here) unchanged; the
  // patrol, auto-pan, speed and lock requests carry the agent's own id.
  struct Row {
    // Each call is stored and run later in the loop, working on ptz and settings by reference.
    // SetMoveSpeed is logged with the caller's 7, whereas GetPTZSpeed and SetPTZSpeed carry 41.
    // The rectangle is logged by its two corners, 1 2 and 30 40; as a size it would be 30 by 39,
    // since QRect includes both corner points.
    const char *name;
    std::function<void()> call;
    std::string request;
  } rows[] = {
      {"joystick", [&] { ptz.MoveJoystick(7, 100, 8, 1, -3, 4, 5); }, "PtzJoystick 7 100 8 1 -3 4 5"},
      {"continuous", [&] { ptz.MoveContinuous(7, 0, 8, 2, 1, -1, 0, 1); }, "PtzContinuous 7 0 8 2 1 -1 0 1"},
      {"stop", [&] { ptz.StopMove(7, 0, 8, 1, true, false, true, false); }, "PtzStop 7 0 8 1 1 0 1 0"},
      {"auto focus", [&] { ptz.AutoFocus(7, 0, 8, 1); }, "PtzAutoFocus 7 0 8 1"},
      {"area", [&] { ptz.ZoomToArea(7, 0, 8, 1, QSize(640, 480), QPoint(10, 20)); },
       "PtzRectangle@ 7 0 8 1 640 480 10 20"},
      {"rectangle", [&] { ptz.ZoomToRectangle(7, 0, 8, 1, QSize(640, 480), QRect(QPoint(1, 2), QPoint(30, 40))); },
       "PtzRectangle 7 0 8 1 640 480 1 2 30 40"},
      {"home", [&] { ptz.GoHome(7, 0, 8, 1); }, "PtzHome 7 0 8 1"},
      {"speed", [&] { ptz.SetMoveSpeed(7, 99); }, "SetPtzSpeedLevel 7 99"},
      {"go preset", [&] { ptz.GoToPreset(7, 0, 8, 1, 3); }, "GoPreset 7 0 8 1 3"},
      {"set preset",
       [&] {
         // The literal is split because a hex escape takes in every hex digit that follows:
         // written in one piece, the final e would become part of \xA9. The two bytes are the
         // UTF-8 form of the accented letter, and the expected text below is split likewise.
         ptz.SetPreset(7, 0, 8, 1, 4,
                       QString::fromUtf8("Porte d'entr\xC3\xA9"
                                         "e"));
       },
       "SetPreset 7 0 8 1 4 Porte d'entr\xC3\xA9"
       "e"},
      {"clear preset", [&] { ptz.ClearPreset(7, 0, 8, 1, 4); }, "RemovePreset 7 0 8 1 4"},
      {"patrol constraints", [&] { ptz.GetPatrolConstraints(); }, "GetPatrolConstraints 41"},
      {"patrol status", [&] { ptz.GetPatrolStatus(); }, "GetPatrolStatus 41"},
      {"patrol settings", [&] { ptz.GetPatrolSettings(); }, "GetPatrolSettings 41"},
      {"set patrol settings", [&] { ptz.SetPatrolSettings(settings); }, "SetPatrolSettings 41 Gate;"},
      {"start patrol", [&] { ptz.StartPatrol(5, 8, 1, 2); }, "StartPatrol 41 5 8 1 2"},
      {"stop patrol", [&] { ptz.StopPatrol(5, 8, 1); }, "StopPatrol 41 5 8 1"},
      {"start auto pan", [&] { ptz.StartAutoPan(5, 8, 1); }, "StartAutoPan 41 5 8 1"},
      {"stop auto pan", [&] { ptz.StopAutoPan(5, 8, 1); }, "StopAutoPan 41 5 8 1"},
      {"get speed", [&] { ptz.GetPTZSpeed(8, 2); }, "GetPTZSpeedParameter 41 8 2"},
      {"set speed", [&] { ptz.SetPTZSpeed(8, 2, QStringLiteral("pan=3")); }, "SetPTZSpeedParameter 41 8 2 pan=3"},
      {"lock", [&] { ptz.LockPTZ(true); }, "SetPTZControlLock 41 1"},
  };
  for (const Row &row : rows) {
    // The log keeps growing over the rows, so each call is measured against the count before it.
    // One line more rules out both a call that queued nothing and one that queued twice, and makes
    // back() valid.
    const size_t before = queue.Lines().size();
    row.call();
    const std::vector<std::string> lines = queue.Lines();
    ASSERT_EQ(lines.size(), before + 1) << row.name;
    EXPECT_EQ(lines.back(), row.request) << row.name;
  }
}

TEST(PTZAgent, PresetsComeFromTheQueue) {
  RequestLog queue;
  SPtzPresetList list;
  list.setPresetByIndex = true;
  list.presets.append(SPtzPresetItem{2, QStringLiteral("Door")});
  // Stored under motor 7 while the agent is 41, so the list can only be found if the caller's id
  // is passed on.
  queue.SetPresets(7, list);
  CPTZAgent ptz(nullptr, &queue);
  ptz.SetDeviceId(kOwnId);

  const SPtzPresetList fetched = ptz.GetPresets(7, true);
  EXPECT_TRUE(fetched.setPresetByIndex);
  ASSERT_EQ(fetched.presets.size(), 1);
  EXPECT_EQ(fetched.presets[0].presetNo, 2);
  EXPECT_EQ(fetched.presets[0].presetName, QStringLiteral("Door"));
  // Nothing was stored for motor 9: the answer is an empty list, and the request is logged all the
  // same.
  EXPECT_TRUE(ptz.GetPresets(9, false).presets.isEmpty());
  EXPECT_EQ(queue.Lines(), (std::vector<std::string>{"GetPresets 7 1", "GetPresets 9 0"}));
}

TEST(PTZAgent, EachCapabilityFlagHasItsOwnGetter) {
  using Setter = void (CPTZAgent::*)(bool);
  using Getter = bool (CPTZAgent::*)();
  // Pairs each setter with the getter that must read it back. A new capability needs a row here,
  // or the size check against kCapabilityCount fails.
  const std::pair<Setter, Getter> flags[] = {
      {&CPTZAgent::SetSupportsPan, &CPTZAgent::SupportsPan},
      {&CPTZAgent::SetSupportsTilt, &CPTZAgent::SupportsTilt},
      {&CPTZAgent::SetSupportsZoom, &CPTZAgent::SupportsZoom},
      {&CPTZAgent::SetSupportsFocus, &CPTZAgent::SupportsFocus},
      {&CPTZAgent::SetSupportsPreset, &CPTZAgent::SupportsPreset},
      {&CPTZAgent::SetSupportsAutoPan, &CPTZAgent::SupportsAutoPan},
      {&CPTZAgent::SetSupportsAreaZoom, &CPTZAgent::SupportsAreaZoom},
      {&CPTZAgent::SetSupportsHome, &CPTZAgent::SupportsHome},
      {&CPTZAgent::SetSupportsMove, &CPTZAgent::SupportsMove},
      {&CPTZAgent::SetSupportsContinuous, &CPTZAgent::SupportsContinuous},
      {&CPTZAgent::SetSupportsDynamicSpeed, &CPTZAgent::SupportsDynamicSpeed},
      {&CPTZAgent::SetSupportsAutoFocus, &CPTZAgent::SupportsAutoFocus},
      {&CPTZAgent::SetSecondGenerationFlag1, &CPTZAgent::GetSecondGenerationFlag1},
      {&CPTZAgent::SetSecondGenerationFlag2, &CPTZAgent::GetSecondGenerationFlag2},
  };
  ASSERT_EQ(std::size(flags), static_cast<size_t>(CPTZAgent::kCapabilityCount));
  for (size_t set = 0; set < std::size(flags); ++set) {
    // A new agent per pass, so the flag set in the last pass cannot linger. Of the 14 getters
    // exactly one may then read true, which catches two flags sharing storage as well as a flag
    // that starts out true.
    CPTZAgent ptz(nullptr, nullptr);
    (ptz.*flags[set].first)(true);
    for (size_t read = 0; read < std::size(flags); ++read)
      EXPECT_EQ((ptz.*flags[read].second)(), read == set) << "set " << set << ", read " << read;
  }
  CPTZAgent fresh(nullptr, nullptr);
  EXPECT_EQ(fresh.GetCameraId(), 0u);
  EXPECT_FALSE(fresh.IsLocked());
  EXPECT_FALSE(fresh.IsLockOwner());
}

TEST(PTZAgent, UnitValuesAndTheMotorTestGoThroughTheUnit) {
  RequestLog queue;
  CDeviceUnitAgent unit;
  CPTZAgent ptz(&unit, &queue);
  ptz.SetDeviceId(kOwnId);
  // Holding a pointer to the unit is not enough: the constructor does not register the agent, so
  // the unit has no motor until AddPTZAgent.
  EXPECT_FALSE(ptz.HasPTZMotor());
  ASSERT_TRUE(unit.AddPTZAgent(&ptz));
  EXPECT_TRUE(ptz.HasPTZMotor());
  EXPECT_EQ(ptz.GetUnitValue(), 1);
  EXPECT_EQ(ptz.GetUnitExtraValue(), 0);
  // The agent still exists and still points to the unit, but its answer follows the unit's map and
  // turns false again.
  unit.ClearChildAgents();
  EXPECT_FALSE(ptz.HasPTZMotor());
}

}  // namespace
