// A lock with a condition to wait on, in the manner of the lock-and-condition
// objects the bridge guards its session state with: callers take it with
// std::unique_lock<sb::Condition>, change what waiters look at and call
// notifyAll(). Waits are timed on the engine's clock (SysUtils::Clock), so a
// test that installs a ManualClock steps them, and a Thread that is
// cancelled wakes the wait it is in (Thread::waitFor).
//
// The lock is not recursive: a wait releases it once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "sysutils/Clock.h"

namespace sb {

class Condition {
 public:
  Condition() = default;
  Condition(const Condition &) = delete;
  Condition &operator=(const Condition &) = delete;

  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

  // Wakes every wait; call it after changing, under the lock, what the
  // waiters' conditions read (holding the lock or not).
  void notifyAll();

  // With `lock` held on entry and on return: waits until pred() holds or
  // `micros` of clock time have passed; answers pred(). pred runs under the
  // lock. SysUtils::Clock::kForever waits without limit.
  template <class Pred>
  bool waitFor(std::unique_lock<Condition> &lock, int64_t micros, Pred pred);

 private:
  // A notification bumps the generation under inner_; a waiter reads it
  // before it looks at its condition, so a notification sent after that
  // look, even one sent before the waiter reaches its wait, ends the wait.
  uint64_t generation();
  void waitOnce(std::unique_lock<Condition> &lock, uint64_t seen, int64_t micros);

  std::mutex mutex_;
  std::mutex inner_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
};

template <class Pred>
bool Condition::waitFor(std::unique_lock<Condition> &lock, int64_t micros, Pred pred) {
  const bool unbounded = micros >= SysUtils::Clock::kForever;
  const int64_t start = SysUtils::Clock::nowMicros();
  for (;;) {
    const uint64_t seen = generation();
    if (pred()) return true;
    const int64_t left = unbounded ? SysUtils::Clock::kForever : micros - (SysUtils::Clock::nowMicros() - start);
    if (left <= 0) return false;
    waitOnce(lock, seen, left);
  }
}

}  // namespace sb
