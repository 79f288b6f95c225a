// One event-loop thread: polls its tasks' sockets every poll period and runs
// their timers, newly added tasks, deferred deletions and idle hooks.
#pragma once

#include <apr_poll.h>

#include <atomic>
#include <list>
#include <set>

#include "sysutils/AprPool.h"
#include "sysutils/AprThread.h"
#include "sysutils/RecursiveMutex.h"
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

  apr_pollset_t* pollset_ = nullptr;
  std::set<Task*> addSet_;
  std::set<Task*> timerSet_;
  std::list<Task*> deleteList_;
  std::set<Task*> idleSet_;
  int index_;
  // Read from the settings once, when the scheduler is built.
  int64_t pollMicros_;
  int idleEvery_;
  SpinLock addLock_;
  RecursiveMutex timerMutex_;
  RecursiveMutex deleteMutex_;
  RecursiveMutex idleMutex_;
  RecursiveMutex pollMutex_;
  AprPool pollsetPool_;
  AprThread thread_;
  std::atomic<unsigned long> threadId_{0};
};

}  // namespace SysUtils
