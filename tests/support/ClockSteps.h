// Pacing tests on a manual clock: the test steps the engine's clock, and
// before each step waits (in real time) until the code under test has done
// what the clock asked of it so far. A slow machine or a sanitizer then
// makes such a test take longer, never makes the clock run ahead of the work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "sysutils/ManualClock.h"

namespace TestSupport {

class ClockSteps {
 public:
  // Waits up to the given real time for the code under test to catch up
  // with the clock; true once it has.
  using Await = std::function<bool(std::chrono::milliseconds)>;

  ClockSteps(SysUtils::ManualClock& clock, int64_t stepMicros,
             std::chrono::milliseconds patience = std::chrono::seconds(5))
      : clock_(clock), step_(stepMicros), patience_(patience) {}

  // Steps until `finished` holds (after the work caught up), at most
  // `maxSteps` times. A step whose work did not catch up within the
  // patience is taken anyway and counted: the test's own checks then show
  // what was late.
  bool runUntil(const Await& caughtUp, const std::function<bool()>& finished, int maxSteps) {
    for (int i = 0; i < maxSteps; ++i) {
      if (!caughtUp(patience_)) ++lateSteps_;
      if (finished()) return true;
      clock_.advance(step_);
      ++steps_;
    }
    return caughtUp(patience_) && finished();
  }

  // Steps `count` times, leaving the code under test `pause` of real time
  // after each step: for a stretch of clock time over which a test counts
  // what happened, where nothing marks the work of a step as done.
  void run(int count, std::chrono::milliseconds pause) {
    runUntil(
        [pause](std::chrono::milliseconds) {
          std::this_thread::sleep_for(pause);
          return true;
        },
        [] { return false; }, count);
  }

  int steps() const { return steps_; }
  int lateSteps() const { return lateSteps_; }

 private:
  SysUtils::ManualClock& clock_;
  const int64_t step_;
  const std::chrono::milliseconds patience_;
  int steps_ = 0;
  int lateSteps_ = 0;
};

}  // namespace TestSupport
