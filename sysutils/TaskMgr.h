// The process-wide, reference-counted pool of schedulers; hands tasks out
// round robin. Every connection task holds a reference while it lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace SysUtils {

class Task;
class TaskScheduler;

class TaskMgr {
 public:
  // The pool, built on first use (again after destroyIfUnused tore it down).
  static TaskMgr* instance();
  static void addRef();
  static void release();
  // Tears the pool down (stopping and joining every scheduler thread) when no
  // reference is left.
  static void destroyIfUnused();
  static uint32_t refCount();

  // index -1: round robin; otherwise that scheduler.
  void assign(Task* task, int index);
  void removeTask(Task* task);
  int schedulerCount() const { return static_cast<int>(schedulers_.size()); }

  virtual ~TaskMgr();

 private:
  TaskMgr();
  TaskMgr(const TaskMgr&) = delete;
  TaskMgr& operator=(const TaskMgr&) = delete;

  std::vector<std::unique_ptr<TaskScheduler>> schedulers_;
  std::atomic<uint32_t> counter_{0};
  std::mutex mutex_;
};

}  // namespace SysUtils
