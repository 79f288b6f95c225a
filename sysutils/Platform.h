// The few places where the engine touches the operating system directly:
// the monotonic clock, naps and the processor count.
#pragma once

#include <cstdint>

namespace SysUtils {

// Microseconds of the engine's clock (SysUtils::Clock); every time stamp,
// deadline and idle measure of the engine uses it.
int64_t monotonicMicros();

// The operating system's monotonic clock and sleep, which the engine's clock
// follows unless a test has set it (see Clock.h).
int64_t systemMonotonicMicros();
void systemNap(int64_t micros);

// Number of online processors (1 when the system cannot tell).
int cpuCount();

}  // namespace SysUtils
