/*
 * Converts a count of 100-ns ticks since 1601 into calendar fields by integer arithmetic alone,
 * with no time zone or system call. Floor division first splits the count into whole days and a
 * remainder that is never negative. The remainder gives the clock fields and the days give
 * weekday, year, month and day.
 */
#include "engine/streaming/common/BrokenDownTime.h"

#include <algorithm>

namespace Streaming {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = 864000000000LL;
constexpr int kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Rounds toward minus infinity, so tick -1 falls on day -1, the last of 1600, not on day 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

BrokenDownTime BreakDownTime(int64_t t) {
  BrokenDownTime b;
  const int64_t days = floorDiv(t, kTicksPerDay);
  const int64_t rest = t - days * kTicksPerDay;  // 0 ... one day
  const int64_t secs = rest / kTicksPerSecond;
  const int64_t frac = rest % kTicksPerSecond;
  b.hour = static_cast<int32_t>(secs / 3600);
  b.minute = static_cast<int32_t>(secs / 60 % 60);
  b.second = static_cast<int32_t>(secs % 60);
  b.millisecond = static_cast<int32_t>(frac / 10000);
  b.microsecond = static_cast<int32_t>(frac / 10 % 1000);
  b.nanosecond = static_cast<int32_t>(frac % 10 * 100);
  // 1601-01-01 was a Monday (2).
  b.dayOfWeek = static_cast<int32_t>((days % 7 + 7 + 1) % 7 + 1);
  // Days counted in 400-year cycles from 1601 (each 146,097 days).
  int64_t cycles = floorDiv(days, 146097);
  int64_t d = days - cycles * 146097;
  int64_t year = 1601 + cycles * 400;
  // The last day of a cycle has d = 146096, and 146096 / 36524 is 4; the cap keeps it in the
  // fourth century.
  const int64_t centuries = std::min<int64_t>(d / 36524, 3);
  d -= centuries * 36524;
  year += centuries * 100;
  const int64_t quads = d / 1461;
  d -= quads * 1461;
  year += quads * 4;
  const int64_t years = std::min<int64_t>(d / 365, 3);
  d -= years * 365;
  year += years;
  b.year = static_cast<int32_t>(year);
  b.dayOfYear = static_cast<int32_t>(d + 1);
  // Searches back from December; d = 59 in a leap year stops at February and gives day 29.
  int month = 11;
  const int extra = leap(year) ? 1 : 0;
  while (month > 0 && d < kMonthStart[month] + (month >= 2 ? extra : 0)) --month;
  b.month = month + 1;
  b.day = static_cast<int32_t>(d - kMonthStart[month] - (month >= 2 ? extra : 0) + 1);
  return b;
}

}  // namespace Streaming
