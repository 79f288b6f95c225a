// One event-loop thread: waits in its poll for a socket event, the next timer
// deadline, the next idle check or a wake-up from another thread, and runs
// its tasks' handlers, newly added tasks, deferred deletions and idle hooks.
#pragma once

#include <apr_poll.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <set>

#include "sysutils/AprPool.h"
#include "sysutils/AprThread.h"
#include "sysutils/Clock.h"
#include "sysutils/SpinLock.h"

namespace SysUtils {

class Task;

class TaskScheduler {
 public:
  explicit TaskScheduler(int index);
  virtual ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // The thread's entry.
  static void run(const std::atomic<bool>* stopFlag, void* self);

  // Starts the task on the next add pass (a task added twice starts once).
  void addTask(Task* task);
  // Queues the task for deletion by the scheduler thread and waits until it
  // is deleted. Never call it on this scheduler's own thread.
  void removeTask(Task* task);
  int index() const { return index_; }
  bool valid() const { return pollset_ != nullptr; }

  // Used by Task's operations.
  void wakeup();
  // Registers the task's descriptor for socket and events (replacing an
  // earlier registration).
  void pollAdd(Task* task, apr_socket_t* socket, int16_t events);
  void pollRemove(Task* task);
  void timerInsert(Task* task);
  void timerErase(Task* task);
  void idleInsert(Task* task);
  void idleErase(Task* task);

  AprThread& thread() { return thread_; }
  bool onSchedulerThread() const;

 private:
  void loop(const std::atomic<bool>* stopFlag);
  void timerPass();
  void addPass();
  void deletePass();
  void idlePass();
  // How long the next poll may wait, in microseconds (-1: until woken).
  int64_t nextWait(int64_t now, int64_t lastTimerPass);

  apr_pollset_t* pollset_ = nullptr;
  // The poll sleeps until a deadline of the engine's clock, counted in real
  // time: while a manual clock is set, each of its steps wakes the poll, so
  // timers fall due with the step that reaches them.
  std::unique_ptr<Clock::StepWake> stepWake_;
  std::set<Task*> addSet_;
  std::set<Task*> timerSet_;
  std::list<Task*> deleteList_;
  std::set<Task*> idleSet_;
  int index_;
  // Read from the settings once, when the scheduler is built.
  int64_t pollMicros_;
  int idleEvery_;
  // Idle hooks run this often: the idle-check count of poll periods.
  int64_t idlePeriodMicros_;
  int64_t nextIdle_ = 0;
  // When the sleeping poll will return by itself (0 while the thread is
  // awake); read and written under the timer mutex, so that a timer set from
  // another thread knows whether it must wake the poll.
  int64_t sleepUntil_ = 0;
  // The poll set could not be made safe for changes from other threads: the
  // poll then runs under pollMutex_ and returns every poll period.
  bool lockedPoll_ = false;
  SpinLock addLock_;
  // Handlers and task destructors run with at most the delete list's lock
  // held, and take only the other three.
  std::mutex timerMutex_;
  std::mutex deleteMutex_;
  std::mutex idleMutex_;
  std::mutex pollMutex_;
  AprPool pollsetPool_;
  AprThread thread_;
  std::atomic<unsigned long> threadId_{0};
};

}  // namespace SysUtils
