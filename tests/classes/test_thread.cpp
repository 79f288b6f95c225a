#include "Classes/Platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "Classes/Platform/Condition.h"
#include "sysutils/ManualClock.h"

namespace {

constexpr int64_t kHour = int64_t{3600} * 1000000;

// Polls (without the engine's clock, which may stand still) until pred holds.
template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 20000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

TEST(Thread, CancelWakesANapAtOnceAndJoinWaitsForTheBody) {
  // The clock stands still: only the cancel can end the hour's nap.
  SysUtils::ManualClock clock;
  std::atomic<int> napResult{-1};
  auto thread = sb::Thread::create([&](sb::Thread &self) { napResult = self.sleepFor(kHour) ? 1 : 0; });
  ASSERT_TRUE(thread->start());
  EXPECT_FALSE(thread->start()) << "a thread starts once";
  ASSERT_TRUE(eventually([&] { return thread->isExecuting(); }));
  thread->cancelAndJoin();
  EXPECT_EQ(napResult.load(), 0);
  EXPECT_TRUE(thread->isCancelled());
  EXPECT_TRUE(thread->isFinished());
  EXPECT_FALSE(thread->isExecuting());
  thread->cancelAndJoin();  // a second join finds nothing to wait for
}

TEST(Thread, ANapEndsWhenTheClockHasMovedOnByItsLength) {
  SysUtils::ManualClock clock;
  std::atomic<int64_t> napped{-1};
  auto thread = sb::Thread::create([&](sb::Thread &self) {
    const int64_t before = SysUtils::Clock::nowMicros();
    if (self.sleepFor(1000000)) napped = SysUtils::Clock::nowMicros() - before;
  });
  thread->start();
  // Steps of a tenth of the nap until it ends: never before its length.
  for (int i = 0; i < 1000 && napped.load() < 0; ++i) {
    clock.advance(100000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  thread->cancelAndJoin();
  EXPECT_GE(napped.load(), 1000000);
}

TEST(Thread, ACancelledThreadNeverStartsAndNapsFailAtOnce) {
  std::atomic<bool> ran{false};
  auto thread = sb::Thread::create([&](sb::Thread &) { ran = true; });
  thread->cancel();
  EXPECT_FALSE(thread->start());
  thread->cancelAndJoin();
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(thread->sleepFor(kHour));
}

TEST(Thread, TheRunningBodyKeepsItsThreadAliveAndMayJoinItself) {
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  std::atomic<bool> done{false};
  std::weak_ptr<sb::Thread> watch;
  {
    auto thread = sb::Thread::create([&, started](sb::Thread &self) {
      started.wait();
      self.cancelAndJoin();  // only cancels: the body cannot wait for itself
      done = self.isCancelled();
    });
    watch = thread;
    thread->start();
  }
  EXPECT_FALSE(watch.expired()) << "the running thread holds its own reference";
  go.set_value();
  ASSERT_TRUE(eventually([&] { return watch.expired(); }));
  EXPECT_TRUE(done.load());
}

// A wait on a condition ends in one of three ways.
struct WaitCase {
  const char *name;
  enum Ending { StateChanged, Cancelled, DeadlinePassed } ending;
  bool expected;
};

class ThreadWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ThreadWait, EndsOnTheRightEvent) {
  const WaitCase &c = GetParam();
  SysUtils::ManualClock clock;
  sb::Condition condition;
  bool ready = false;
  std::atomic<int> result{-1};
  std::atomic<bool> waiting{false};
  auto thread = sb::Thread::create([&](sb::Thread &self) {
    std::unique_lock<sb::Condition> lock(condition);
    // Marked from the condition's first look, which comes after the wait
    // has read the clock it counts its deadline from.
    result = self.waitFor(condition, lock, 500000,
                          [&] {
                            waiting = true;
                            return ready;
                          })
                 ? 1
                 : 0;
  });
  thread->start();
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  switch (c.ending) {
    case WaitCase::StateChanged: {
      std::lock_guard<sb::Condition> lock(condition);
      ready = true;
      condition.notifyAll();
      break;
    }
    case WaitCase::Cancelled:
      thread->cancel();
      break;
    case WaitCase::DeadlinePassed:
      clock.advance(499999);
      EXPECT_EQ(result.load(), -1) << "woke before its deadline";
      clock.advance(1);
      break;
  }
  ASSERT_TRUE(eventually([&] { return result.load() != -1; })) << c.name;
  EXPECT_EQ(result.load(), c.expected ? 1 : 0) << c.name;
  thread->cancelAndJoin();
}

INSTANTIATE_TEST_SUITE_P(Endings, ThreadWait,
                         ::testing::Values(WaitCase{"state_changed", WaitCase::StateChanged, true},
                                           WaitCase{"cancelled", WaitCase::Cancelled, false},
                                           WaitCase{"deadline_passed", WaitCase::DeadlinePassed, false}),
                         [](const ::testing::TestParamInfo<WaitCase> &info) { return std::string(info.param.name); });

TEST(Condition, NotificationsBetweenALookAndTheWaitAreNotLost) {
  // Many hand-overs in a row: a notification lost between a waiter's look
  // at the state and its wait would leave it asleep for the whole hour.
  sb::Condition condition;
  int turn = 0;
  constexpr int kTurns = 2000;
  std::thread other([&] {
    std::unique_lock<sb::Condition> lock(condition);
    for (int i = 0; i < kTurns; ++i) {
      ASSERT_TRUE(condition.waitFor(lock, kHour, [&] { return turn % 2 == 1; }));
      ++turn;
      condition.notifyAll();
    }
  });
  {
    std::unique_lock<sb::Condition> lock(condition);
    for (int i = 0; i < kTurns; ++i) {
      ASSERT_TRUE(condition.waitFor(lock, kHour, [&] { return turn % 2 == 0; }));
      ++turn;
      lock.unlock();
      condition.notifyAll();  // outside the lock as well as under it
      lock.lock();
    }
  }
  other.join();
  EXPECT_EQ(turn, 2 * kTurns);
}

}  // namespace
