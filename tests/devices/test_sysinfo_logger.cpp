#include <gtest/gtest.h>

#include "engine/devices/support/CSysInfoLogger.h"
#include "engine/devices/support/SysInfoSettings.h"

namespace {

TEST(SysInfoLogger, NeverStartedIsDestroyedAtOnce) {
  auto *logger = new CSysInfoLogger();
  EXPECT_FALSE(logger->isRunning());
  EXPECT_EQ(logger->parent(), nullptr);
  delete logger;
}

// The idle period stays at its production value: a stop request must end the
// idling, not wait it out (the test would then take 30 s and hit its limit).
TEST(SysInfoLogger, StartedLoggerStopsWhenDestroyed) {
  ASSERT_GE(Devices::sysInfoSettings().idleMillis, 30000u);
  auto *logger = new CSysInfoLogger();
  logger->start();
  EXPECT_TRUE(logger->isRunning());
  // A QThread destroyed while its thread runs ends the process: returning
  // from here means the destructor waited for the end.
  delete logger;
}

TEST(SysInfoLogger, StopRequestedBeforeTheLoopRunsIsStillSeen) {
  for (int i = 0; i < 20; ++i) {
    auto *logger = new CSysInfoLogger();
    logger->start();
    delete logger;  // may come before run() has taken its lock
  }
  SUCCEED();
}

}  // namespace
