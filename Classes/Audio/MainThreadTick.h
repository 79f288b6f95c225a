// A repeating timer on the main thread whose action any thread may start and
// cut off: made from another thread, the timer is set up on the main thread
// first; once stop() has returned the action runs no more, also when stop()
// is called from inside the action itself. The timer itself is only touched
// on the main thread: a stop elsewhere hands it there to be deleted.
#pragma once

#include <functional>
#include <memory>

namespace sb {

class MainThreadTick {
 public:
  // Calls `action` every `periodMs` (a TimerService period) on the main
  // thread. Without an application nothing runs.
  MainThreadTick(int periodMs, std::function<void()> action);
  ~MainThreadTick();
  MainThreadTick(const MainThreadTick &) = delete;
  MainThreadTick &operator=(const MainThreadTick &) = delete;

  void stop();

 private:
  struct Link;
  std::shared_ptr<Link> link_;
};

}  // namespace sb
