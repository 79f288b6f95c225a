// A joinable thread running one entry function. The entry gets the address
// of the object's stop flag and must poll it: stop() only sets the flag.
#pragma once

#include <atomic>

#include "sysutils/AprObject.h"
#include "sysutils/AprPool.h"
#include "sysutils/RecursiveMutex.h"

struct apr_thread_t;
struct apr_threadattr_t;

namespace SysUtils {

// Scheduling as the engine names it: -1/-1 inherits the creator's
// scheduling; policy kPolicyTimeSharing with a priority percentage is what
// the reactor's schedulers ask for.
enum : int {
  kPolicyInherit = -1,
  kPriorityInherit = -1,
  kPolicyTimeSharing = 1,
};

class AprThread : public AprObject {
 public:
  using Entry = void (*)(const std::atomic<bool>* stopFlag, void* arg);

  explicit AprThread(int policy = kPolicyInherit, int priority = kPriorityInherit);
  // Does not stop or join a running thread: the owner calls stop(), wakes
  // the thread and joins it first.
  virtual ~AprThread();
  AprThread(const AprThread&) = delete;
  AprThread& operator=(const AprThread&) = delete;

  // Does nothing while running, or when entry or arg is null.
  void start(Entry entry, void* arg, int policy = kPolicyInherit, int priority = kPriorityInherit);
  void stop() { stop_.store(true); }
  bool isFinished() const { return finished_.load(); }
  bool isRunning() const { return running_.load(); }
  // True at once when there is no thread; otherwise waits for it.
  bool join();

  // Applies the engine's policy and priority percentage to the calling
  // thread (-1 in either keeps the inherited scheduling).
  static bool setPolicyPriority(int policy, int priority);

 private:
  static void* threadBody(apr_thread_t* thread, void* self);

  AprPool pool_;
  std::atomic<int> policy_;
  std::atomic<int> priority_;
  // Recursive: start() holds it while it joins a finished run.
  RecursiveMutex mutex_;
  apr_thread_t* thread_ = nullptr;
  apr_threadattr_t* attr_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> finished_{false};
  Entry entry_ = nullptr;
  void* arg_ = nullptr;
  std::atomic<bool> stop_{false};
};

}  // namespace SysUtils
