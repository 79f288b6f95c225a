// The engine's one monotonic clock: every time stamp, deadline, timed wait
// and nap of the sessions, players, exports and text sessions goes through
// here. It reads CLOCK_MONOTONIC unless a ManualClock is installed, in which
// case time moves only when the installer advances it, and every wait made
// through this class wakes on each step to compare its deadline with the new
// time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace SysUtils {

class Clock {
 public:
  // Microseconds since an arbitrary start; never goes backwards.
  static int64_t nowMicros();

  // Blocks the calling thread for `micros` of clock time.
  static void nap(int64_t micros);

  // Waits on `cv` (with `lock` held on entry and on return) until `pred`
  // holds or `micros` of clock time have passed; returns `pred()`.
  template <class Pred>
  static bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int64_t micros, Pred pred);

  // One wait on `cv`: returns at a notification, a spurious wake-up or when
  // `micros` of clock time have passed (false then). On the manual clock it
  // also returns, as a wake-up, after a few milliseconds of real time: the
  // caller must look at its own state after each return.
  static bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int64_t micros);

  // True while a manual clock is installed.
  static bool manual();

  // The deadline of a wait of `micros` on the manual clock (for waits made
  // outside this class). A caller works out its period from the time it
  // last read, and a step may fall between that read and the wait: the
  // deadline counts from the time this thread last saw, so that step does
  // not make the wait oversleep a whole step.
  static int64_t manualDeadline(int64_t micros);
  // Marks the present time as seen by this thread (the end of a wait).
  static void markSeen();

  // For a wait on something other than a condition variable (a futex word):
  // while one of these lives and a manual clock is installed, each step of
  // the clock calls `wake(arg)`, which must end that wait (and may take no
  // lock that is held while the step runs, nor list or unlist anything).
  class StepWake {
   public:
    StepWake(void (*wake)(void*), void* arg);
    ~StepWake();
    StepWake(const StepWake&) = delete;
    StepWake& operator=(const StepWake&) = delete;

   private:
    void (*wake_)(void*);
    void* arg_;
  };

  // Beyond this a timed wait is a wait without limit (a deadline that far
  // out would overflow the system clock's arithmetic).
  static constexpr int64_t kForever = int64_t{1} << 62;

 private:
  friend class ManualClock;

  // While a manual clock is installed, each timed wait is listed here, so a
  // step of the clock can wake it. Listing and unlisting happen with the
  // waiter's own lock released: a step holds the list's lock while it takes
  // each waiter's lock, and taking them the other way round could deadlock.
  class Listing {
   public:
    Listing(std::unique_lock<std::mutex>& lock, std::condition_variable& cv);
    ~Listing();
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

   private:
    std::unique_lock<std::mutex>& lock_;
    std::condition_variable& cv_;
  };

  static void notifyWaiters();
  // The manual clock's side (see ManualClock).
  static void install();
  static void uninstall();
  static int64_t manualNow();
  static void step(int64_t micros);
};

template <class Pred>
bool Clock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int64_t micros, Pred pred) {
  if (micros < 0) micros = 0;
  if (!manual()) {
    if (micros >= kForever) {
      cv.wait(lock, pred);
      return true;
    }
    return cv.wait_for(lock, std::chrono::microseconds(micros), pred);
  }
  const int64_t deadline = manualDeadline(micros);
  Listing listed(lock, cv);
  while (!pred()) {
    // Once the manual clock is gone its deadlines mean nothing: the caller
    // sees a time-out and works out its next wait on the real clock.
    if (!manual() || nowMicros() >= deadline) return false;
    cv.wait(lock);
  }
  return true;
}

}  // namespace SysUtils
