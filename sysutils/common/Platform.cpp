/*
 * Thin wrappers for time, sleep and CPU count; monotonicMicros() goes through Clock,
 * systemMonotonicMicros() straight to the system's monotonic clock.
 */
#include "sysutils/Platform.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sysutils/Clock.h"

namespace SysUtils {

int64_t monotonicMicros() { return Clock::nowMicros(); }

int64_t systemMonotonicMicros() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void systemNap(int64_t micros) {
  if (micros > 0) std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

int cpuCount() {
  // Asked once, on the first call; a failed query (-1) counts as one CPU.
  static const int count = [] {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
  }();
  return count;
}

}  // namespace SysUtils
