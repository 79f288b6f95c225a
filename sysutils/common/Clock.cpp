#include "sysutils/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "sysutils/Platform.h"

namespace SysUtils {

namespace {

// A condition variable with its lock, or a wake function with its argument.
struct Waiter {
  std::mutex* mutex;
  std::condition_variable* cv;
  void (*wake)(void*);
  void* arg;
};

// Lives for the whole process: threads that outlive a test (or main) may
// still read the clock after the installer is gone.
struct ManualState {
  std::atomic<bool> installed{false};
  std::atomic<int64_t> now{0};
  // Added to the real clock once a manual clock has run ahead of it, so the
  // engine's time never goes backwards when the real clock takes over again.
  std::atomic<int64_t> offset{0};
  // Counts installations, so that what a thread saw of an earlier manual
  // clock is not taken for this one's time.
  std::atomic<uint64_t> epoch{0};
  std::mutex listLock;
  std::vector<Waiter> waiters;
};

ManualState& manualState() {
  static ManualState* state = new ManualState;
  return *state;
}

// The manual clock's time as this thread last read it.
struct Seen {
  uint64_t epoch = 0;
  int64_t now = 0;
};
thread_local Seen t_seen;

// How long a wait without a predicate on the manual clock sleeps before it
// reports a wake-up (see Clock::waitFor).
constexpr std::chrono::milliseconds kMissedNotificationSlice(10);

}  // namespace

int64_t Clock::nowMicros() {
  ManualState& s = manualState();
  if (s.installed.load(std::memory_order_acquire)) {
    const int64_t now = s.now.load(std::memory_order_acquire);
    t_seen = Seen{s.epoch.load(std::memory_order_acquire), now};
    return now;
  }
  return systemMonotonicMicros() + s.offset.load(std::memory_order_relaxed);
}

int64_t Clock::manualDeadline(int64_t micros) {
  ManualState& s = manualState();
  const int64_t now = s.now.load(std::memory_order_acquire);
  if (micros >= kForever) return kForever;
  const Seen seen = t_seen;
  const int64_t base = seen.epoch == s.epoch.load(std::memory_order_acquire) ? std::min(seen.now, now) : now;
  return base + micros;
}

void Clock::markSeen() {
  if (manual()) nowMicros();
}

bool Clock::manual() { return manualState().installed.load(std::memory_order_acquire); }

void Clock::nap(int64_t micros) {
  if (micros <= 0) return;
  if (!manual()) {
    systemNap(micros);
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(m);
  waitFor(lock, cv, micros, [] { return false; });
}

bool Clock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int64_t micros) {
  if (micros < 0) micros = 0;
  if (!manual()) {
    if (micros >= kForever) {
      cv.wait(lock);
      return true;
    }
    return cv.wait_for(lock, std::chrono::microseconds(micros)) == std::cv_status::no_timeout;
  }
  const int64_t deadline = manualDeadline(micros);
  Listing listed(lock, cv);
  if (!manual() || nowMicros() >= deadline) return false;
  // The listing let go of the lock for a moment, and a notification sent
  // then reached no one: without a predicate this wait cannot tell that it
  // came. So it waits a short while of real time at most and reports a
  // wake-up; the caller looks at its own state, as after any wake-up, and
  // sees what that notification told.
  cv.wait_for(lock, kMissedNotificationSlice);
  return manual() && nowMicros() < deadline;
}

Clock::Listing::Listing(std::unique_lock<std::mutex>& lock, std::condition_variable& cv) : lock_(lock), cv_(cv) {
  ManualState& s = manualState();
  lock_.unlock();
  {
    std::lock_guard<std::mutex> l(s.listLock);
    s.waiters.push_back(Waiter{lock_.mutex(), &cv_, nullptr, nullptr});
  }
  lock_.lock();
}

Clock::Listing::~Listing() {
  ManualState& s = manualState();
  lock_.unlock();
  {
    std::lock_guard<std::mutex> l(s.listLock);
    auto it = std::find_if(s.waiters.begin(), s.waiters.end(),
                           [&](const Waiter& w) { return w.cv == &cv_ && w.mutex == lock_.mutex(); });
    if (it != s.waiters.end()) s.waiters.erase(it);
  }
  lock_.lock();
  markSeen();
}

void Clock::notifyWaiters() {
  ManualState& s = manualState();
  std::lock_guard<std::mutex> l(s.listLock);
  // Each waiter's lock is taken so that the step cannot fall between its
  // deadline check and its wait.
  for (const Waiter& w : s.waiters) {
    if (w.wake) {
      w.wake(w.arg);
      continue;
    }
    std::lock_guard<std::mutex> held(*w.mutex);
    w.cv->notify_all();
  }
}

Clock::StepWake::StepWake(void (*wake)(void*), void* arg) : wake_(wake), arg_(arg) {
  ManualState& s = manualState();
  std::lock_guard<std::mutex> l(s.listLock);
  s.waiters.push_back(Waiter{nullptr, nullptr, wake_, arg_});
}

Clock::StepWake::~StepWake() {
  ManualState& s = manualState();
  std::lock_guard<std::mutex> l(s.listLock);
  auto it = std::find_if(s.waiters.begin(), s.waiters.end(),
                         [&](const Waiter& w) { return w.wake == wake_ && w.arg == arg_; });
  if (it != s.waiters.end()) s.waiters.erase(it);
}

void Clock::install() {
  ManualState& s = manualState();
  s.now.store(nowMicros(), std::memory_order_release);
  s.epoch.fetch_add(1, std::memory_order_acq_rel);
  s.installed.store(true, std::memory_order_release);
}

void Clock::uninstall() {
  ManualState& s = manualState();
  const int64_t ahead = s.now.load(std::memory_order_acquire) - systemMonotonicMicros();
  if (ahead > s.offset.load(std::memory_order_relaxed)) s.offset.store(ahead, std::memory_order_relaxed);
  s.installed.store(false, std::memory_order_release);
  // Waits listed while the clock was set end as timed out; their callers
  // work out the next wait on the real clock.
  notifyWaiters();
}

int64_t Clock::manualNow() { return manualState().now.load(std::memory_order_acquire); }

void Clock::step(int64_t micros) {
  ManualState& s = manualState();
  {
    std::lock_guard<std::mutex> l(s.listLock);
    s.now.fetch_add(micros, std::memory_order_acq_rel);
  }
  notifyWaiters();
}

}  // namespace SysUtils
