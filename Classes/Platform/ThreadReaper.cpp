#include "Classes/Platform/ThreadReaper.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "Classes/Platform/Thread.h"

namespace sb {

namespace {

class Reaper {
 public:
  ~Reaper() { finish(); }

  void reap(std::function<void()> join) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(join));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_all();
  }

  void finish() {
    // A worker handed over meanwhile starts a reaper anew: it is joined too.
    for (;;) {
      std::thread reaper;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        changed_.notify_all();
        reaper = std::move(thread_);
      }
      reaper.join();
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = false;
    }
  }

  std::size_t pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size() + joining_;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Ending, it still joins what it holds.
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::function<void()> join = std::move(queue_.front());
      queue_.pop_front();
      ++joining_;
      lock.unlock();
      join();
      // The worker's last reference (an sb::Thread's) goes here, not under the lock.
      join = nullptr;
      lock.lock();
      --joining_;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::size_t joining_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

Reaper &reaper() {
  static Reaper instance;
  return instance;
}

}  // namespace

void ThreadReaper::reap(std::thread worker) {
  if (!worker.joinable()) return;
  auto held = std::make_shared<std::thread>(std::move(worker));
  reaper().reap([held] { held->join(); });
}

void ThreadReaper::reap(std::shared_ptr<Thread> worker) {
  if (!worker) return;
  worker->cancel();
  if (worker->isFinished()) {
    // Its body has returned: the join cannot wait on anything.
    worker->cancelAndJoin();
    return;
  }
  reaper().reap([worker] { worker->cancelAndJoin(); });
}

void ThreadReaper::finish() { reaper().finish(); }

std::size_t ThreadReaper::pending() { return reaper().pending(); }

}  // namespace sb
