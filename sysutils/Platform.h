// The few places where the engine touches the operating system directly:
// the monotonic clock and the processor count.
#pragma once

#include <cstdint>

namespace SysUtils {

// Microseconds of the monotonic clock; every time stamp, deadline and idle
// measure of the engine uses it.
int64_t monotonicMicros();

// Number of online processors (1 when the system cannot tell).
int cpuCount();

}  // namespace SysUtils
