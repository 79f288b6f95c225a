// A worker thread that can be cancelled, in the manner of the bridge's login,
// teardown and watchdog threads: the body asks isCancelled() between steps,
// and its naps and waits (sleepFor, waitFor) end at once when the thread is
// cancelled. The running thread keeps its Thread alive, so a caller may
// start one and let go of it.
//
//   auto watchdog = sb::Thread::create([this](sb::Thread &self) {
//     while (self.sleepFor(kPeriodMicros)) checkConnections();
//   });
//   watchdog->start();
//   ...
//   watchdog->cancelAndJoin();
//
// Naps and waits are timed on SysUtils::Clock, so tests step them with a
// ManualClock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Classes/Platform/Condition.h"

namespace sb {

class Thread : public std::enable_shared_from_this<Thread> {
 public:
  using Body = std::function<void(Thread &)>;

  static std::shared_ptr<Thread> create(Body body);
  ~Thread();
  Thread(const Thread &) = delete;
  Thread &operator=(const Thread &) = delete;

  // Starts the body on a thread of its own; later calls, and a call after
  // cancel(), do nothing. False when it did not start one.
  bool start();
  // Asks the body to end and wakes its nap or wait; returns at once.
  void cancel();
  // Cancels and waits until the body has returned. Called from the body
  // itself it only cancels.
  void cancelAndJoin();

  bool isCancelled() const { return cancelled_.load(); }
  bool isExecuting() const { return executing_.load(); }
  bool isFinished() const { return finished_.load(); }

  // Naps `micros` of clock time; false when the thread is cancelled before
  // or during the nap (it then returns at once).
  bool sleepFor(int64_t micros);

  // Condition::waitFor that a cancel also ends: true when pred() holds,
  // false at the deadline or once cancelled. `lock` holds `condition`.
  template <class Pred>
  bool waitFor(Condition &condition, std::unique_lock<Condition> &lock, int64_t micros, Pred pred);

 private:
  explicit Thread(Body body);
  void run();
  void setWaitingOn(Condition *condition);

  Body body_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  std::mutex mutex_;  // guards started_, waitingOn_ and the nap's wake-up
  std::condition_variable wake_;
  bool started_ = false;
  Condition *waitingOn_ = nullptr;
  std::mutex joinMutex_;  // one joiner at a time
  std::thread thread_;
};

template <class Pred>
bool Thread::waitFor(Condition &condition, std::unique_lock<Condition> &lock, int64_t micros, Pred pred) {
  setWaitingOn(&condition);
  const bool met = condition.waitFor(lock, micros, [&] { return isCancelled() || pred(); });
  setWaitingOn(nullptr);
  return met && !isCancelled();
}

}  // namespace sb
