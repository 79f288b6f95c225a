// One digital input or output relay of a device unit. Switching a relay
// queues a request on the server's request queue; the state comes from the
// unit's status updates and the device manager's input and output events.
#pragma once

#include <atomic>

#include "engine/devices/agents/CDeviceAgent.h"
#include "engine/devices/agents/DeviceAgentInterfaces.h"
#include "engine/devices/agents/IDeviceUnitRpcMediator.h"

class CDIOAgent : public CDeviceAgent, public virtual IDIOAgent {
 public:
  CDIOAgent(bool input, IDeviceUnitMediator *unit, IDeviceUnitRpcMediator *requests);

  void ControlOutput(bool on) override;
  bool GetState() override { return state.load(); }
  bool IsInput() override { return input; }
  int32_t GetUnitValue() override;

  // Written from the recording server's worker (status updates) and the
  // device manager's thread.
  void SetState(bool on) { state.store(on); }

 private:
  std::atomic<bool> state{false};
  const bool input;
  IDeviceUnitMediator *unit;
  IDeviceUnitRpcMediator *requests;
};
