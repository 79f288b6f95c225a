/*
 * Keeps a current state and a table that gives, for each target state, a mask of the states it may
 * be entered from. The test is a bitwise AND, so states need to be distinct bits.
 */
#include "sysutils/RoStateMachine.h"

namespace SysUtils {

RoStateMachine::RoStateMachine(int initialState) : state_(initialState) {}

RoStateMachine::~RoStateMachine() = default;

void RoStateMachine::setAllowed(uint32_t state, uint32_t allowedFrom) {
  std::lock_guard<std::mutex> lock(mutex_);
  allowed_[state] = allowedFrom;
}

bool RoStateMachine::transitTo(int state) {
  // Staying in the current state succeeds without consulting the table.
  if (state == state_.load()) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t mask = allowed_[static_cast<uint32_t>(state)];  // unknown states get mask 0
  // A target with mask 3 can be entered from state 1 or 2, but not from 4.
  if ((mask & static_cast<uint32_t>(state_.load())) == 0) return false;
  state_.store(state);
  return true;
}

uint32_t RoStateMachine::allowedFrom(uint32_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = allowed_.find(state);
  return it == allowed_.end() ? 0 : it->second;
}

bool RoStateMachine::hasEntry(uint32_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  return allowed_.count(state) != 0;
}

}  // namespace SysUtils
