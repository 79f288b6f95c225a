// Where a screen leaves a worker it no longer waits for. Leaving a screen
// never waits on the network: a worker that still runs (a request that ends
// only by its time-out) is handed here, and joined on the reaper's own
// thread once it ends; its result is the worker's to drop. finish() waits
// for every worker handed over, at the client's end, before the runtime
// below them goes.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>

namespace sb {

class Thread;

class ThreadReaper {
 public:
  // Takes `worker` (nothing happens for one that is not joinable).
  static void reap(std::thread worker);
  // Cancels `worker` and joins it on the reaper's thread (nothing happens
  // for a null one; one never started is only cancelled).
  static void reap(std::shared_ptr<Thread> worker);
  // Joins every worker handed over so far, and the reaper's thread.
  static void finish();
  // The workers handed over and not yet joined.
  static std::size_t pending();
};

}  // namespace sb
