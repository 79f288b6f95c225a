#include <gtest/gtest.h>

#include <atomic>

#include "engine/devices/support/CSysInfoLogger.h"
#include "engine/devices/support/SysInfoSettings.h"

namespace {

TEST(SysInfoLogger, NeverStartedIsDestroyedAtOnce)
{
  auto *logger = new CSysInfoLogger();
  EXPECT_FALSE(logger->isRunning());
  EXPECT_EQ(logger->parent(), nullptr);
  delete logger;
}

// The idle period stays at its production value: a stop request must end the
// idling, not wait it out (the test would then take 30 s and hit its limit).
TEST(SysInfoLogger, StartedLoggerStopsWhenDestroyed)
{
  ASSERT_GE(Devices::sysInfoSettings().idleMillis, 30000u);
  std::atomic<bool> finished{false};
  auto *logger = new CSysInfoLogger();
  QObject::connect(logger, &QThread::finished, [&finished]() { finished = true; });
  logger->start();
  delete logger;
  EXPECT_TRUE(finished.load());
}

TEST(SysInfoLogger, StopRequestedBeforeTheLoopRunsIsStillSeen)
{
  for (int i = 0; i < 20; ++i) {
    auto *logger = new CSysInfoLogger();
    logger->start();
    delete logger;  // may come before run() has taken its lock
  }
  SUCCEED();
}

}  // namespace
