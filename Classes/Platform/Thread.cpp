#include "Classes/Platform/Thread.h"

#include "sysutils/Clock.h"

namespace sb {

namespace {
// The Thread whose body runs on this thread: a body that cancels and joins
// itself must not wait for the join lock a joiner holds while waiting for it.
thread_local const Thread *tCurrent = nullptr;
}  // namespace

std::shared_ptr<Thread> Thread::create(Body body) { return std::shared_ptr<Thread>(new Thread(std::move(body))); }

Thread::Thread(Body body) : body_(std::move(body)) {}

Thread::~Thread() {
  std::lock_guard<std::mutex> join(joinMutex_);
  if (!thread_.joinable()) return;
  // The last reference can go on the thread itself, as its body returns.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

bool Thread::start() {
  std::lock_guard<std::mutex> join(joinMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ || cancelled_.load()) return false;
    started_ = true;
  }
  executing_ = true;
  std::shared_ptr<Thread> self = shared_from_this();
  thread_ = std::thread([self] { self->run(); });
  return true;
}

void Thread::run() {
  tCurrent = this;
  body_(*this);
  tCurrent = nullptr;
  executing_ = false;
  finished_ = true;
}

void Thread::cancel() {
  cancelled_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (waitingOn_) waitingOn_->notifyAll();
  wake_.notify_all();
}

void Thread::cancelAndJoin() {
  cancel();
  if (tCurrent == this) return;
  std::lock_guard<std::mutex> join(joinMutex_);
  if (!thread_.joinable()) return;
  thread_.join();
}

bool Thread::sleepFor(int64_t micros) {
  std::unique_lock<std::mutex> lock(mutex_);
  SysUtils::Clock::waitFor(lock, wake_, micros, [this] { return cancelled_.load(); });
  return !cancelled_.load();
}

void Thread::setWaitingOn(Condition *condition) {
  std::lock_guard<std::mutex> lock(mutex_);
  waitingOn_ = condition;
}

}  // namespace sb
