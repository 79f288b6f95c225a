/*
 * Checks an event object in its two modes: auto-reset, where a successful wait clears the signal,
 * and manual-reset, where it stays set until reset(). The first tests run on one thread and pin
 * down polling and timeouts; the later ones block real threads and count how many get through.
 * Wait periods are in microseconds.
 */
#include "sysutils/AprCond.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using SysUtils::AprCond;

namespace {
// Polls until `pred` holds or a generous deadline passes.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // zero limit.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
}  // namespace

TEST(AprCond, TimedWaitZeroFollowsResetMode) {
  AprCond autoReset(false);
  EXPECT_FALSE(autoReset.timedWait(0));
  autoReset.signal();
  EXPECT_TRUE(autoReset.timedWait(0));
  EXPECT_FALSE(autoReset.timedWait(0)) << "auto-reset clears on a successful wait";

  AprCond manual(true);
  EXPECT_FALSE(manual.timedWait(0));
  manual.signal();
  EXPECT_TRUE(manual.timedWait(0));
  EXPECT_TRUE(manual.wait());
  EXPECT_TRUE(manual.timedWait(0)) << "manual-reset stays set";
  manual.reset();
  EXPECT_FALSE(manual.timedWait(0));
}

TEST(AprCond, TimedWaitRunsOutWithoutSignal) {
  AprCond ev;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ev.timedWait(20000));
  // The wait is 20 ms; the bound of 19 leaves a millisecond for clock rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(19));
}

TEST(AprCond, TimedWaitReturnsWhenSignalledFromAnotherThread) {
  // Periods past what the clock can add to now still wait for the signal.
  for (const uint64_t period : {30ull * 1000 * 1000, 1ull << 63, ~0ull}) {
    SCOPED_TRACE(period);
    AprCond ev;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = ev.timedWait(period) ? 1 : 0; });
    // Gives the waiter time to block, but the result does not depend on it: a signal sent first
    // stays set for the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ev.signal();
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    // The waiter used up the signal, which shows that a default-constructed event is auto-reset.
    EXPECT_FALSE(ev.timedWait(0));
  }
}

TEST(AprCond, SignalReleasesExactlyOneOfTwoWaiters) {
  AprCond ev(false);
  std::atomic<int> released{0};
  auto body = [&] {
    ev.wait();
    ++released;
  };
  std::thread a(body), b(body);
  // This shows that a thread waits, not that both do; a late one finds the signal still set or
  // already taken, and one passes either way.
  ASSERT_TRUE(eventually([&] { return ev.isWaiting(); }));
  ev.signal();
  ASSERT_TRUE(eventually([&] { return released.load() == 1; }));
  // Leaves time for a wrongly released second thread to show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(released.load(), 1) << "one signal of an auto-reset event passes one waiter";
  ev.signal();
  ASSERT_TRUE(eventually([&] { return released.load() == 2; }));
  a.join();
  b.join();
}

TEST(AprCond, ManualResetSignalReleasesEveryWaiter) {
  AprCond ev(true);
  std::atomic<int> entered{0};
  std::atomic<int> released{0};
  auto body = [&] {
    ++entered;
    ev.wait();
    ++released;
  };
  std::thread a(body), b(body), c(body);
  // The count rises before wait(), so a thread may not be blocked yet; the signal stays set and
  // lets it through too.
  ASSERT_TRUE(eventually([&] { return entered.load() == 3 && ev.isWaiting(); }));
  ev.signal();
  EXPECT_TRUE(eventually([&] { return released.load() == 3; }));
  a.join();
  b.join();
  c.join();
  EXPECT_FALSE(ev.isWaiting());
}

TEST(AprCond, PingPongLosesNoWakeUp) {
  // Two auto-reset events handing a turn back and forth: a lost signal
  // would hang one side (caught by the generous timed waits).
  AprCond ping, pong;
  // Each side signals only after its turn comes back, so at most one signal is pending per event
  // and none merge.
  constexpr int kRounds = 5000;
  std::atomic<int> misses{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!ping.timedWait(10ull * 1000 * 1000)) ++misses;
      pong.signal();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.signal();
    if (!pong.timedWait(10ull * 1000 * 1000)) ++misses;
  }
  other.join();
  EXPECT_EQ(misses.load(), 0);
}
