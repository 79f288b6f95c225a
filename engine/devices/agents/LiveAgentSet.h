// The agents a site model owns, in no particular order. Each agent knows
// its own place in the set, so taking one in or out costs the same however
// many the set holds, and a large site's tens of thousands of agents are
// adopted without a hash table growing and walking under them. Takes no
// lock: the model's lock guards the set and the places its agents keep.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/devices/agents/CDeviceAgent.h"

class LiveAgentSet {
 public:
  LiveAgentSet() = default;
  LiveAgentSet(const LiveAgentSet &) = delete;
  LiveAgentSet &operator=(const LiveAgentSet &) = delete;
  // Agents still held go with the set, in no set order.
  ~LiveAgentSet() = default;

  // Takes `agent` in. An agent another set holds stays that set's alone
  // (it is neither taken in nor deleted); none is ignored.
  void adopt(std::unique_ptr<CDeviceAgent> agent);
  // Gives `agent` back to the caller; empty when this set does not hold it.
  std::unique_ptr<CDeviceAgent> take(const CDeviceAgent *agent);
  bool holds(const CDeviceAgent *agent) const;
  // Every agent still held, the set left empty.
  std::vector<std::unique_ptr<CDeviceAgent> > takeAll();

  size_t size() const { return agents.size(); }
  bool empty() const { return agents.empty(); }
  size_t capacity() const { return agents.capacity(); }
  void reserve(size_t count) { agents.reserve(count); }

 private:
  std::vector<std::unique_ptr<CDeviceAgent> > agents;
};
