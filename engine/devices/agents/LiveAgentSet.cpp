/*
 * Keeps agents packed in a vector, each one's `liveSlot` being its index there, or SIZE_MAX while
 * no set holds it.
 */
#include "engine/devices/agents/LiveAgentSet.h"

#include <cstdint>
#include <utility>

void LiveAgentSet::adopt(std::unique_ptr<CDeviceAgent> agent) {
  if (!agent) return;
  // Another set owns it already: that set stays its only owner.
  if (agent->liveSlot != SIZE_MAX) {
    // Letting the pointer expire would delete an agent still owned elsewhere.
    agent.release();
    return;
  }
  agent->liveSlot = agents.size();
  agents.push_back(std::move(agent));
}

bool LiveAgentSet::holds(const CDeviceAgent *agent) const {
  // SIZE_MAX fails the bound; the pointer comparison rejects another set's agent with the same
  // slot.
  return agent && agent->liveSlot < agents.size() && agents[agent->liveSlot].get() == agent;
}

std::unique_ptr<CDeviceAgent> LiveAgentSet::take(const CDeviceAgent *agent) {
  if (!holds(agent)) return nullptr;
  // The last agent moves into the place the taken one leaves.
  const size_t slot = agent->liveSlot;
  std::unique_ptr<CDeviceAgent> taken = std::move(agents[slot]);
  // Taking slot 1 of 4 moves slot 3's agent to 1.
  if (slot + 1 != agents.size()) {
    agents[slot] = std::move(agents.back());
    agents[slot]->liveSlot = slot;
  }
  agents.pop_back();
  // Without this reset, adopt would refuse the agent later.
  taken->liveSlot = SIZE_MAX;
  return taken;
}

std::vector<std::unique_ptr<CDeviceAgent> > LiveAgentSet::takeAll() {
  std::vector<std::unique_ptr<CDeviceAgent> > all;
  all.swap(agents);
  for (const std::unique_ptr<CDeviceAgent> &agent : all) agent->liveSlot = SIZE_MAX;
  return all;
}
