/*
 * Runs a round function on its own thread, sleeping between rounds for as long as the round asks.
 * Start() and StopAndJoin() belong to the owner; the running flag falls only after the join.
 */
#include "engine/streaming/event/PeriodicThread.h"
#include "sysutils/Clock.h"

#include <chrono>

namespace Streaming {

void PeriodicThread::Start(Round round, void* arg) {
  if (running_.load() || !round) return;
  StopAndJoin();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    round_ = round;
    arg_ = arg;
  }
  running_.store(true);
  thread_.reset(new SysUtils::AprThread());
  thread_->start(&PeriodicThread::Entry, this);
}

void PeriodicThread::StopAndJoin() {
  if (!thread_) return;
  {
    // Set under the mutex, so the wake-up cannot slip between the sleeper's check and its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  thread_->stop();
  wake_.notify_all();
  thread_->join();
  thread_.reset();
  running_.store(false);
}

void PeriodicThread::Entry(const std::atomic<bool>* stop, void* self) {
  auto* t = static_cast<PeriodicThread*>(self);
  for (;;) {
    if (stop->load()) break;
    const int64_t sleep = t->round_(t->arg_);
    std::unique_lock<std::mutex> lock(t->mutex_);
    if (SysUtils::Clock::waitFor(lock, t->wake_, sleep > 0 ? sleep : 0, [&] { return t->stopping_; })) break;
  }
}

}  // namespace Streaming
