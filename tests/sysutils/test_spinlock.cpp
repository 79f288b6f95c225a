/*
 * Checks mutual exclusion with several threads bumping one plain counter, then has a single waiter
 * contend with a long-held lock to see that it blocks and comes back with errno intact.
 */
#include "sysutils/SpinLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "sysutils/Settings.h"

TEST(SpinLock, ExcludesConcurrentWriters) {
  SysUtils::SpinLock lock;
  long counter = 0;  // guarded only by the spin lock (TSan/ASan trees check it)
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        SysUtils::SpinLocker hold(lock);
        ++counter;
      }
    });
  for (auto& th : threads) th.join();
  // One lost increment would leave the total short of 4 * 20000 = 80000.
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_FALSE(lock.isLocked());
}

TEST(SpinLock, SlowPathWaitsForTheHolderAndKeepsErrno) {
  SysUtils::settings().spinLockSleepNanos = 100000;
  SysUtils::SpinLock lock;
  lock.lock();
  std::atomic<bool> acquired{false};
  std::atomic<int> errnoAfter{0};
  std::thread waiter([&] {
    errno = EIO;
    lock.lock();
    // errno is per thread, so the waiter itself must copy it out, straight after lock() returns.
    errnoAfter = errno;
    acquired = true;
    lock.unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired.load());
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(errnoAfter.load(), EIO);
  // Restores the default taken from a fresh Settings, not whatever value was set on entry.
  SysUtils::settings().spinLockSleepNanos = SysUtils::Settings().spinLockSleepNanos;
}
