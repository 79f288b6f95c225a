// The engine's clock on a manual clock: time stands until a step, and each
// step wakes every timed wait and nap made through the clock, which ends
// once its deadline is reached on the new time.
#include "sysutils/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sysutils/AprCond.h"
#include "sysutils/ManualClock.h"
#include "sysutils/Platform.h"

using SysUtils::Clock;
using SysUtils::ManualClock;

namespace {

constexpr auto kGenerous = std::chrono::seconds(20);
// How long a check that something did NOT happen gives it; such a check can
// only miss a fault, never fail a sound clock.
constexpr auto kGrace = std::chrono::milliseconds(30);

// A wait of 50 ms of clock time through one of the clock's users; true when
// it ended because of a signal.
struct WaitCase {
  const char* name;
  std::function<bool()> wait;
  std::function<void()> signal;
};

struct CvWait {
  std::mutex m;
  std::condition_variable cv;
  bool flag = false;
  bool waitPred() {
    std::unique_lock<std::mutex> l(m);
    return Clock::waitFor(l, cv, 50000, [&] { return flag; });
  }
  bool waitOnce() {
    std::unique_lock<std::mutex> l(m);
    // Without a predicate a wait may end early for any notification; loop
    // as callers do until the flag or the deadline. The deadline counts from
    // the time this thread last read, as the clock's own waits count theirs:
    // a step may already have come since (the test steps as soon as the
    // thread has read the clock).
    const int64_t end = Clock::manualDeadline(50000);
    while (!flag) {
      const int64_t left = end - SysUtils::monotonicMicros();
      if (left <= 0) return false;
      Clock::waitFor(l, cv, left);
    }
    return true;
  }
  void set() {
    std::lock_guard<std::mutex> l(m);
    flag = true;
    cv.notify_all();
  }
};

std::vector<WaitCase> waitCases(SysUtils::AprCond& ev, CvWait& pred, CvWait& once) {
  return {
      {"event", [&] { return ev.timedWait(50000); }, [&] { ev.signal(); }},
      {"condition with predicate", [&] { return pred.waitPred(); }, [&] { pred.set(); }},
      {"condition without predicate", [&] { return once.waitOnce(); }, [&] { once.set(); }},
      {"nap",
       [] {
         Clock::nap(50000);
         return false;
       },
       nullptr},
  };
}

// Starts `wait` on a thread of its own once that thread has read the clock:
// its period counts from that reading, even if a step comes before the
// wait itself begins.
std::future<bool> startWait(const std::function<bool()>& wait) {
  std::promise<void> read;
  auto started = read.get_future();
  auto result = std::async(std::launch::async, [&read, wait] {
    SysUtils::monotonicMicros();
    read.set_value();
    return wait();
  });
  started.wait();
  return result;
}

}  // namespace

TEST(ManualClock, StandsStillUntilAdvancedAndNeverGoesBack) {
  const int64_t before = SysUtils::monotonicMicros();
  int64_t last;
  {
    ManualClock clock;
    EXPECT_GE(clock.now(), before);
    const int64_t start = SysUtils::monotonicMicros();
    EXPECT_EQ(start, clock.now());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(SysUtils::monotonicMicros(), start) << "time moved without a step";
    clock.advance(1500);
    clock.advance(-700);
    EXPECT_EQ(SysUtils::monotonicMicros(), start + 1500);
    // Far ahead of the real clock: the real clock must continue from here.
    clock.advance(3600LL * 1000000);
    last = SysUtils::monotonicMicros();
  }
  EXPECT_GE(SysUtils::monotonicMicros(), last);
  const int64_t a = SysUtils::monotonicMicros();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  EXPECT_GE(SysUtils::monotonicMicros() - a, 3000) << "the real clock runs again after the manual one";
}

TEST(ManualClock, AStepWakesEveryKindOfWaitAtItsDeadline) {
  SysUtils::AprCond ev;
  CvWait pred, once;
  for (const WaitCase& c : waitCases(ev, pred, once)) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    auto result = startWait(c.wait);
    clock.advance(49000);
    EXPECT_EQ(result.wait_for(kGrace), std::future_status::timeout) << "ended before its deadline";
    clock.advance(1000);
    ASSERT_EQ(result.wait_for(kGenerous), std::future_status::ready) << "a step to the deadline did not end it";
    EXPECT_FALSE(result.get());
  }
}

TEST(ManualClock, ASignalEndsAWaitWithoutAStep) {
  SysUtils::AprCond ev;
  CvWait pred, once;
  for (const WaitCase& c : waitCases(ev, pred, once)) {
    if (!c.signal) continue;
    SCOPED_TRACE(c.name);
    ManualClock clock;
    auto result = startWait(c.wait);
    c.signal();
    ASSERT_EQ(result.wait_for(kGenerous), std::future_status::ready);
    EXPECT_TRUE(result.get());
  }
}

// A wait without a predicate lets go of its lock while it lists itself with
// the manual clock. A notification sent in that moment reaches no one, and
// the wait must still end soon after, or its caller would sleep on until
// the next step. Here a step stalls while it holds the clock's list, so the
// waiter stands in that moment when the notification comes.
TEST(ManualClock, ANotificationWhileAWaitListsItselfIsNotLost) {
  ManualClock clock;
  struct StalledStep {
    std::atomic<int> calls{0};
    std::promise<void> entered;
    std::promise<void> release;
    static void Wake(void* self) {
      auto* step = static_cast<StalledStep*>(self);
      if (step->calls.fetch_add(1) != 0) return;
      step->entered.set_value();
      step->release.get_future().wait();
    }
  } stall;
  auto stepper = std::make_unique<Clock::StepWake>(&StalledStep::Wake, &stall);
  std::thread step([&] { clock.advance(1); });
  stall.entered.get_future().wait();

  std::mutex m;
  std::condition_variable cv;
  bool waiting = false;
  bool flag = false;
  auto waiter = std::async(std::launch::async, [&] {
    std::unique_lock<std::mutex> l(m);
    waiting = true;
    while (!flag) Clock::waitFor(l, cv, 3600LL * 1000000);
  });
  // The waiter holds the lock from setting `waiting` until its listing lets
  // go of it; the listing then stands behind the stalled step.
  for (;;) {
    std::unique_lock<std::mutex> l(m);
    if (waiting) {
      flag = true;
      cv.notify_all();
      break;
    }
    l.unlock();
    std::this_thread::yield();
  }
  stall.release.set_value();
  step.join();
  stepper.reset();
  const bool ended = waiter.wait_for(kGenerous) == std::future_status::ready;
  if (!ended) clock.advance(1);
  waiter.get();
  EXPECT_TRUE(ended) << "the notification sent while the wait listed itself was lost";
}

TEST(ManualClock, EndingTheClockReleasesItsWaits) {
  auto clock = std::make_unique<ManualClock>();
  auto nap = std::async(std::launch::async, [] { Clock::nap(1000000); });
  SysUtils::AprCond ev;
  auto wait = std::async(std::launch::async, [&] { return ev.timedWait(1000000); });
  EXPECT_EQ(nap.wait_for(kGrace), std::future_status::timeout);
  clock.reset();
  EXPECT_EQ(nap.wait_for(kGenerous), std::future_status::ready);
  ASSERT_EQ(wait.wait_for(kGenerous), std::future_status::ready);
  EXPECT_FALSE(wait.get());
}

// Threads nap and wait in small steps while the test steps the clock: no
// step may be lost between a thread's deadline check and its wait, or that
// thread would hang.
TEST(ManualClock, ManyThreadsFollowSmallSteps) {
  ManualClock clock;
  const int64_t start = clock.now();
  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SysUtils::AprCond ev;
      for (int i = 0; i < kRounds; ++i) {
        if (t % 2)
          Clock::nap(1000);
        else
          ev.timedWait(1000);
      }
      done.fetch_add(1);
    });
  }
  const auto end = std::chrono::steady_clock::now() + kGenerous;
  while (done.load() < kThreads && std::chrono::steady_clock::now() < end) {
    clock.advance(250);
    std::this_thread::yield();
  }
  EXPECT_EQ(done.load(), kThreads);
  for (auto& th : threads) th.join();
  // No wait ended before its deadline: each thread needed its rounds of
  // clock time.
  EXPECT_GE(clock.now() - start, kRounds * 1000);
}

TEST(Clock, RealWaitsKeepRealTime) {
  const auto t0 = std::chrono::steady_clock::now();
  Clock::nap(5000);
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> l(m);
  EXPECT_FALSE(Clock::waitFor(l, cv, 5000, [] { return false; }));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(10));
}
