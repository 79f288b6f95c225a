// A thread that runs one round, sleeps as long as the round asks, and wakes
// at once when told to stop (so stopping never waits out a period).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sysutils/AprThread.h"

namespace Streaming {

class PeriodicThread {
 public:
  // Returns the microseconds to sleep before the next round.
  using Round = int64_t (*)(void* arg);
  PeriodicThread() = default;
  ~PeriodicThread() { StopAndJoin(); }
  PeriodicThread(const PeriodicThread&) = delete;
  PeriodicThread& operator=(const PeriodicThread&) = delete;

  // Does nothing while the thread runs.
  void Start(Round round, void* arg);
  // Safe from any thread but the round's own; does nothing without a thread.
  void StopAndJoin();
  bool Running() const { return running_.load(); }

 private:
  static void Entry(const std::atomic<bool>* stop, void* self);
  std::unique_ptr<SysUtils::AprThread> thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<bool> running_{false};
  Round round_ = nullptr;
  void* arg_ = nullptr;
};

}  // namespace Streaming
