#include "sysutils/RecursiveMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using SysUtils::MutexLocker;
using SysUtils::RecursiveMutex;

TEST(RecursiveMutex, SameThreadMayLockAgainOthersWait) {
  RecursiveMutex m;
  m.lock();
  {
    MutexLocker again(m);  // nested lock on the owning thread
    EXPECT_TRUE(m.try_lock());
    m.unlock();
  }
  std::atomic<int> otherGot{-1};
  std::thread([&] { otherGot = m.try_lock() ? 1 : 0; }).join();
  EXPECT_EQ(otherGot.load(), 0) << "still held once by this thread";
  m.unlock();
  std::thread([&] {
    std::lock_guard<RecursiveMutex> g(m);  // usable with the standard guards
    otherGot = 1;
  }).join();
  EXPECT_EQ(otherGot.load(), 1);
}

TEST(RecursiveMutexDeathTest, UnlockByNonOwnerAborts) {
  // A failed mutex call is treated as a broken invariant: the process ends.
  EXPECT_DEATH(
      {
        RecursiveMutex m;
        m.unlock();
      },
      "mutex_unlock");
}
