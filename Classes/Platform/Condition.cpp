#include "Classes/Platform/Condition.h"

namespace sb {

void Condition::notifyAll() {
  {
    std::lock_guard<std::mutex> inner(inner_);
    ++generation_;
  }
  changed_.notify_all();
}

uint64_t Condition::generation() {
  std::lock_guard<std::mutex> inner(inner_);
  return generation_;
}

void Condition::waitOnce(std::unique_lock<Condition> &lock, uint64_t seen, int64_t micros) {
  std::unique_lock<std::mutex> inner(inner_);
  lock.unlock();
  SysUtils::Clock::waitFor(inner, changed_, micros, [&] { return generation_ != seen; });
  // The caller's lock is taken again only after inner_ is let go: a notifier
  // may hold the caller's lock while it takes inner_.
  inner.unlock();
  lock.lock();
}

}  // namespace sb
