// States are single bits; each state carries the mask of states it may be
// entered from. A refused transition changes nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace SysUtils {

class RoStateMachine {
 public:
  explicit RoStateMachine(int initialState);
  virtual ~RoStateMachine();
  RoStateMachine(const RoStateMachine&) = delete;
  RoStateMachine& operator=(const RoStateMachine&) = delete;

  void setAllowed(uint32_t state, uint32_t allowedFrom);
  // True when already in `state`, or when the current state is in its mask.
  bool transitTo(int state);
  int state() const { return state_.load(); }
  // Mask recorded for `state` (0 when it has none).
  uint32_t allowedFrom(uint32_t state);
  bool hasEntry(uint32_t state);

  bool operator==(const int& s) const { return state_.load() == s; }
  bool operator!=(const int& s) const { return state_.load() != s; }

 private:
  std::mutex mutex_;
  std::atomic<int> state_;
  std::map<uint32_t, uint32_t> allowed_;
};

}  // namespace SysUtils
