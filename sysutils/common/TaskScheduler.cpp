#include "sysutils/TaskScheduler.h"

#include <apr_errno.h>
#include <apr_time.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sysutils/Platform.h"
#include "sysutils/Settings.h"
#include "sysutils/Task.h"
#include "sysutils/EngineLog.h"
#include "sysutils/Clock.h"

namespace SysUtils {

TaskScheduler::TaskScheduler(int index)
    : index_(index),
      pollMicros_(settings().schedulerPollMicros),
      idleEvery_(std::max(1, settings().schedulerIdleEveryIterations)),
      idlePeriodMicros_(std::max<int64_t>(1, pollMicros_) * idleEvery_) {
  const apr_uint32_t size = static_cast<apr_uint32_t>(std::max(1, settings().schedulerPollsetSize));
  // A thread-safe set lets other threads register sockets while the poll
  // sleeps; without it the poll must hold the lock and return often.
  apr_status_t rv =
      apr_pollset_create(&pollset_, size, pollsetPool_.get(), APR_POLLSET_WAKEABLE | APR_POLLSET_THREADSAFE);
  if (rv != APR_SUCCESS) {
    lockedPoll_ = true;
    rv = apr_pollset_create(&pollset_, size, pollsetPool_.get(), APR_POLLSET_WAKEABLE);
  }
  if (rv != APR_SUCCESS) pollset_ = nullptr;
  if (pollset_)
    stepWake_.reset(new Clock::StepWake([](void* self) { static_cast<TaskScheduler*>(self)->wakeup(); }, this));
}

TaskScheduler::~TaskScheduler() {
  // Before the poll set goes: a step of the clock may be waking it now.
  stepWake_.reset();
  // The thread must be gone before the poll set: it polls without checking
  // for a destroyed set.
  thread_.stop();
  wakeup();
  thread_.join();
  std::lock_guard<std::mutex> lock(pollMutex_);
  if (pollset_) apr_pollset_destroy(pollset_);
  pollset_ = nullptr;
}

bool TaskScheduler::onSchedulerThread() const { return threadId_.load() == static_cast<unsigned long>(pthread_self()); }

void TaskScheduler::run(const std::atomic<bool>* stopFlag, void* self) {
  static_cast<TaskScheduler*>(self)->loop(stopFlag);
}

void TaskScheduler::loop(const std::atomic<bool>* stopFlag) {
  threadId_.store(static_cast<unsigned long>(pthread_self()));
  nextIdle_ = monotonicMicros() + idlePeriodMicros_;
  int64_t lastTimerPass = 0;
  while (!stopFlag->load()) {
    apr_int32_t count = 0;
    const apr_pollfd_t* ready = nullptr;
    apr_status_t rv;
    int64_t wait = nextWait(monotonicMicros(), lastTimerPass);
    if (lockedPoll_ && (wait < 0 || wait > pollMicros_)) wait = pollMicros_;
    if (!pollset_) {
      rv = APR_EINVAL;
    } else if (lockedPoll_) {
      std::lock_guard<std::mutex> lock(pollMutex_);
      rv = apr_pollset_poll(pollset_, wait, &count, &ready);
    } else {
      rv = apr_pollset_poll(pollset_, wait, &count, &ready);
    }
    {
      std::lock_guard<std::mutex> lock(timerMutex_);
      sleepUntil_ = 0;
    }
    if (rv == APR_SUCCESS) {
      for (apr_int32_t i = 0; i < count; ++i) {
        Task* task = static_cast<Task*>(ready[i].client_data);
        if (!task->onEvent(&ready[i])) task->onClose();
      }
      lastTimerPass = monotonicMicros();
      timerPass();
      addPass();
    } else if (APR_STATUS_IS_TIMEUP(rv)) {
      lastTimerPass = monotonicMicros();
      timerPass();
      addPass();
    } else if (APR_STATUS_IS_EINTR(rv)) {
      addPass();
      lastTimerPass = monotonicMicros();
      timerPass();
    } else {
      char text[256];
      engineConsoleF(kEngineStderr, "TaskScheduler::run => %s\n", apr_strerror(rv, text, sizeof text));
      Clock::nap(pollMicros_);
    }
    deletePass();
    const int64_t now = monotonicMicros();
    if (now >= nextIdle_) {
      nextIdle_ = now + idlePeriodMicros_;
      idlePass();
    }
  }
  threadId_.store(0);
}

int64_t TaskScheduler::nextWait(int64_t now, int64_t lastTimerPass) {
  {
    SpinLocker lock(addLock_);
    if (!addSet_.empty()) return 0;
  }
  {
    std::lock_guard<std::mutex> lock(deleteMutex_);
    if (!deleteList_.empty()) return 0;
  }
  bool idleWanted;
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
    idleWanted = !idleSet_.empty();
  }
  std::lock_guard<std::mutex> lock(timerMutex_);
  int64_t until = idleWanted ? nextIdle_ : INT64_MAX;
  bool stale = false;
  for (Task* task : timerSet_) {
    const int64_t deadline = task->deadline_.load();
    // A timer that was already due at the last pass and is still set is
    // looked at again one poll period later, as a polling loop would.
    if (deadline <= lastTimerPass) {
      stale = true;
      continue;
    }
    until = std::min(until, deadline);
  }
  if (stale) until = std::min(until, now + pollMicros_);
  sleepUntil_ = until;
  if (until == INT64_MAX) return -1;
  if (until <= now) return 0;
  // The poll counts in milliseconds and rounds down: round up instead, so
  // that it does not return just before the deadline and spin.
  return (until - now + 999) / 1000 * 1000;
}

void TaskScheduler::wakeup() {
  if (pollset_) apr_pollset_wakeup(pollset_);
}

void TaskScheduler::pollAdd(Task* task, apr_socket_t* socket, int16_t events) {
  if (lockedPoll_ && !onSchedulerThread()) wakeup();
  std::lock_guard<std::mutex> lock(pollMutex_);
  if (!pollset_) return;
  // The old registration is removed by the descriptor it was added with.
  if (task->polled_) apr_pollset_remove(pollset_, &task->descriptor_);
  apr_pollfd_t& d = task->descriptor_;
  d.p = nullptr;
  d.desc_type = APR_POLL_SOCKET;
  d.reqevents = events;
  d.rtnevents = 0;
  d.desc.s = socket;
  d.client_data = task;
  task->polled_ = apr_pollset_add(pollset_, &d) == APR_SUCCESS;
}

void TaskScheduler::pollRemove(Task* task) {
  if (lockedPoll_ && !onSchedulerThread()) wakeup();
  std::lock_guard<std::mutex> lock(pollMutex_);
  if (!pollset_ || !task->polled_) return;
  apr_pollset_remove(pollset_, &task->descriptor_);
  task->polled_ = false;
}

void TaskScheduler::timerInsert(Task* task) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(timerMutex_);
    timerSet_.insert(task);
    // Only a deadline before the sleeping poll's own return needs a wake-up;
    // an awake thread looks at the set before it sleeps again.
    wake = sleepUntil_ != 0 && task->deadline_.load() < sleepUntil_;
  }
  if (wake && !onSchedulerThread()) wakeup();
}

void TaskScheduler::timerErase(Task* task) {
  std::lock_guard<std::mutex> lock(timerMutex_);
  timerSet_.erase(task);
  task->deadline_.store(0);
}

void TaskScheduler::idleInsert(Task* task) {
  bool first;
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
    first = idleSet_.empty();
    idleSet_.insert(task);
  }
  // A poll that sleeps with no idle hook does not wake for the idle period.
  if (first && !onSchedulerThread()) wakeup();
}

void TaskScheduler::idleErase(Task* task) {
  std::lock_guard<std::mutex> lock(idleMutex_);
  idleSet_.erase(task);
}

void TaskScheduler::addTask(Task* task) {
  {
    SpinLocker lock(addLock_);
    addSet_.insert(task);
  }
  wakeup();
}

void TaskScheduler::removeTask(Task* task) {
  {
    std::lock_guard<std::mutex> lock(deleteMutex_);
    deleteList_.push_back(task);
  }
  // On our own thread waiting would never end; the delete pass of this
  // iteration deletes it.
  if (onSchedulerThread()) return;
  wakeup();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(deleteMutex_);
      if (deleteList_.empty()) return;
    }
    // Waits for the scheduler thread's progress, not for a period: real time.
    systemNap(1000);
  }
}

// Handlers run without the timer mutex: they notify protocols, which take
// their own locks, while session threads holding those locks may cancel a
// timer. Only this thread deletes tasks, so the copy stays valid.
void TaskScheduler::timerPass() {
  std::vector<Task*> copy;
  {
    std::lock_guard<std::mutex> lock(timerMutex_);
    if (timerSet_.empty()) return;
    copy.assign(timerSet_.begin(), timerSet_.end());
  }
  const int64_t now = monotonicMicros();
  for (Task* task : copy) {
    {
      // An earlier handler, or another thread, may have cancelled this timer.
      std::lock_guard<std::mutex> lock(timerMutex_);
      if (!timerSet_.count(task) || task->deadline_.load() > now) continue;
    }
    if (!task->onTimer()) task->onClose();
  }
}

void TaskScheduler::addPass() {
  Task* task = nullptr;
  {
    SpinLocker lock(addLock_);
    if (!addSet_.empty()) {
      task = *addSet_.begin();
      addSet_.erase(addSet_.begin());
    }
  }
  if (task && !task->onEvent(nullptr)) task->onClose();
}

void TaskScheduler::deletePass() {
  std::lock_guard<std::mutex> lock(deleteMutex_);
  while (!deleteList_.empty()) {
    Task* task = deleteList_.front();
    deleteList_.pop_front();
    {
      SpinLocker add(addLock_);
      addSet_.erase(task);
    }
    timerErase(task);
    idleErase(task);
    pollRemove(task);
    delete task;
  }
}

void TaskScheduler::idlePass() {
  std::vector<Task*> copy;
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
    if (idleSet_.empty()) return;
    copy.assign(idleSet_.begin(), idleSet_.end());
  }
  for (Task* task : copy) {
    {
      std::lock_guard<std::mutex> lock(idleMutex_);
      if (!idleSet_.count(task)) continue;
    }
    task->onIdle();
  }
}

}  // namespace SysUtils
