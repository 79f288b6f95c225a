#include "sysutils/TaskMgr.h"

#include <algorithm>

#include "sysutils/Log.h"
#include "sysutils/Platform.h"
#include "sysutils/Settings.h"
#include "sysutils/Task.h"
#include "sysutils/TaskScheduler.h"

namespace SysUtils {

namespace {

std::atomic<TaskMgr*> g_instance{nullptr};
std::atomic<uint32_t> g_refCount{0};

std::mutex& instanceMutex() {
  static std::mutex mutex;
  return mutex;
}
// Made during static initialisation, before any thread can ask for the pool.
const bool g_mutexReady = (instanceMutex(), true);

}  // namespace

TaskMgr* TaskMgr::instance() {
  TaskMgr* pool = g_instance.load();
  if (pool) return pool;
  std::lock_guard<std::mutex> lock(instanceMutex());
  pool = g_instance.load();
  if (!pool) {
    pool = new TaskMgr();
    g_instance.store(pool);
  }
  return pool;
}

void TaskMgr::addRef() { g_refCount.fetch_add(1); }
void TaskMgr::release() { g_refCount.fetch_sub(1); }
uint32_t TaskMgr::refCount() { return g_refCount.load(); }

void TaskMgr::destroyIfUnused() {
  std::lock_guard<std::mutex> lock(instanceMutex());
  TaskMgr* pool = g_instance.load();
  if (!pool || g_refCount.load() != 0) return;
  // A connection being built takes its reference, then reads the pointer
  // without the mutex. Unpublishing the pool before the last look at the
  // count means it either read null (and waits for the mutex) or its
  // reference is seen here and the pool stays.
  g_instance.store(nullptr);
  if (g_refCount.load() != 0) {
    g_instance.store(pool);
    return;
  }
  delete pool;
}

TaskMgr::TaskMgr() {
  (void)g_mutexReady;
  int n = settings().schedulerCount;
  if (n <= 0) {
    const int cpus = cpuCount();
    if (cpus <= 0) {
      logMsg("Warning! TaskMgr can't reach CPU number, set to %d\n", 4);
      n = 4;
    } else {
      n = 2 * cpus;
    }
  }
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<TaskScheduler> s;
    for (int attempt = 0; attempt < std::max(1, settings().schedulerBuildAttempts); ++attempt) {
      s.reset(new TaskScheduler(i));
      if (s->valid()) break;
      s.reset();
    }
    if (!s) {
      logMsg("TaskMgr can't create the poll set of TaskScheduler %d\n", i);
      continue;
    }
    schedulers_.push_back(std::move(s));
  }
  logMsg("TaskMgr initiates %d TaskSchedulers\n", static_cast<int>(schedulers_.size()));
  for (const std::unique_ptr<TaskScheduler>& s : schedulers_) {
    s->thread().start(&TaskScheduler::run, s.get(), kPolicyTimeSharing, 20);
  }
}

TaskMgr::~TaskMgr() {
  for (std::unique_ptr<TaskScheduler>& s : schedulers_) {
    s->thread().stop();
    s->wakeup();
    s->thread().join();
    s.reset();
  }
  schedulers_.clear();
}

void TaskMgr::assign(Task* task, int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (schedulers_.empty()) return;
  TaskScheduler* s;
  if (index < 0 || index >= static_cast<int>(schedulers_.size())) {
    s = schedulers_[counter_.fetch_add(1) % schedulers_.size()].get();
  } else {
    s = schedulers_[index].get();
  }
  task->scheduler_.store(s);
  s->addTask(task);
}

void TaskMgr::removeTask(Task* task) {
  if (TaskScheduler* s = task->scheduler()) s->removeTask(task);
}

}  // namespace SysUtils
