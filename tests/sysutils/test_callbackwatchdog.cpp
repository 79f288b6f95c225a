/*
 * Checks when CallbackWatchdog prints its warning and what the line holds. Time is measured from
 * construction to Finish(), or to destruction if Finish() was not called, and compared with a
 * threshold in the shared settings. The tests set that threshold before they build the watchdog,
 * and close its scope before reading the captured stdout, so that output from the destructor is
 * included.
 */
#include "sysutils/CallbackWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "sysutils/Settings.h"

using SysUtils::CallbackWatchdog;

namespace {
// The threshold is shared by the whole process, so it is saved before each test and put back
// afterwards; otherwise one test's value would leak into the next.
class WatchdogTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = SysUtils::settings().callbackWatchdogThresholdMicros; }
  void TearDown() override { SysUtils::settings().callbackWatchdogThresholdMicros = saved_; }
  int64_t saved_ = 0;
};

// Groups: 1 time text, 2 callback name, 3 instance as a signed decimal, 4 microseconds, 5 whole
// seconds. The spelling "precess" is part of the expected output and has to match the printed
// line.
const std::regex kLine(
    R"(^\[RoclientEngine\] \[([^\]\r\n]+)\] callback \[(.+) \(caller instance:(-?\d+)\)\] precess possibly abnormal , )"
    R"(spent time:(\d+) \((\d+) sec\)\. \r\n$)");
}  // namespace

TEST_F(WatchdogTest, SlowCallbackWritesOneWarningLine) {
  SysUtils::settings().callbackWatchdogThresholdMicros = 20000;
  const void* instance = reinterpret_cast<const void*>(uintptr_t{0x12345678});
  testing::internal::CaptureStdout();
  {
    CallbackWatchdog w("LVSession video callback", instance);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    w.Finish();
    // Neither this call nor the destructor may print again: the pattern covers exactly one line,
    // so a second one would break the match.
    w.Finish();  // only once
  }
  const std::string out = testing::internal::GetCapturedStdout();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, kLine)) << out;
  EXPECT_EQ(m[1].str().size(), 24u) << "asctime text without its line end: " << m[1];
  EXPECT_EQ(m[2].str(), "LVSession video callback");
  EXPECT_EQ(m[3].str(), std::to_string(0x12345678));
  const long long micros = std::stoll(m[4].str());
  EXPECT_GE(micros, 40000);
  // Whole seconds, rounded down: 40123 microseconds give 0.
  EXPECT_EQ(std::stoll(m[5].str()), micros / 1000000);
}

TEST_F(WatchdogTest, FastCallbackWritesNothing) {
  SysUtils::settings().callbackWatchdogThresholdMicros = 10 * 1000 * 1000;
  testing::internal::CaptureStdout();
  {
    CallbackWatchdog w("PBSession audio callback", this);
    w.Finish();
  }
  { CallbackWatchdog destroyedOnly("query event error/data callback", this); }
  // Covers both ways of ending, by Finish() and by destruction alone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(WatchdogTest, DestructionWithoutFinishStillMeasures) {
  SysUtils::settings().callbackWatchdogThresholdMicros = 0;
  testing::internal::CaptureStdout();
  {
    CallbackWatchdog w("event notify callback", nullptr);
    // Makes the measured time clearly more than the zero threshold.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, kLine)) << out;
  EXPECT_EQ(m[3].str(), "0");
}

TEST_F(WatchdogTest, DefaultThresholdIsOneSecond) {
  // Reads a newly built Settings, not the shared one, so values set by other tests do not matter.
  EXPECT_EQ(SysUtils::Settings().callbackWatchdogThresholdMicros, 1000000);
}
