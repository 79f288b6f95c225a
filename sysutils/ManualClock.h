// A clock that a test sets and steps. While one exists it replaces the real
// monotonic clock for the whole process: time stands still until advance()
// moves it, and each step wakes every timed wait and nap made through
// SysUtils::Clock, which then re-checks its deadline against the new time.
// One at a time; install it before the sessions it paces start. Destroying
// it ends every wait it holds, and the real clock takes over from its time
// (never earlier), so a test may end it before it stops those sessions.
#pragma once

#include <cstdint>

namespace SysUtils {

class ManualClock {
 public:
  // Starts at the real clock's present reading, so time stamps taken just
  // before do not lie in the future.
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  int64_t now() const;
  // Moves time forward by `micros` (a negative step is ignored).
  void advance(int64_t micros);
};

}  // namespace SysUtils
