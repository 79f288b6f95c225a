/*
 * The clock must advance between 5000 and 5000000 microseconds over a 5 ms sleep, and cpuCount
 * must be positive.
 */
#include "sysutils/Platform.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Platform, MonotonicClockAdvancesInMicroseconds) {
  const int64_t a = SysUtils::monotonicMicros();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int64_t b = SysUtils::monotonicMicros();
  EXPECT_GE(b - a, 5000);
  EXPECT_LT(b - a, 5000000);
}

TEST(Platform, CpuCountIsPositive) { EXPECT_GE(SysUtils::cpuCount(), 1); }
