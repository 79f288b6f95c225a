// Wall-clock times of the servers and of exported files broken down into
// calendar fields.
#pragma once

#include <cstdint>

namespace Streaming {

// A wall-clock time broken down (100-ns units since 1601-01-01 00:00,
// proleptic Gregorian). dayOfWeek 1 is Sunday; dayOfYear counts from 1.
struct BrokenDownTime {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t millisecond = 0, microsecond = 0, nanosecond = 0;
  int32_t dayOfYear = 0, dayOfWeek = 0;
};
BrokenDownTime BreakDownTime(int64_t t);

}  // namespace Streaming
