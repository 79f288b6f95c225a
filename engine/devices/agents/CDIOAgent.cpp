#include "engine/devices/agents/CDIOAgent.h"

CDIOAgent::CDIOAgent(bool input, IDeviceUnitMediator *unit, IDeviceUnitRpcMediator *requests)
    : input(input), unit(unit), requests(requests) {}

void CDIOAgent::ControlOutput(bool on) {
  // Asked through the interface, so an agent that stands for an input in
  // another way decides too.
  if (IsInput() || !requests) return;
  requests->ControlDigitalOutput(GetDeviceId(), on);
}

int32_t CDIOAgent::GetUnitValue() { return unit ? unit->GetUnitValue() : 0; }
