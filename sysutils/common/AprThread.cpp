#include "sysutils/AprThread.h"

#include <pthread.h>
#include <sched.h>

#include <cstdio>

#include <apr_thread_proc.h>

#include "sysutils/EngineLog.h"

namespace SysUtils {

namespace {
// The engine's policy numbers are those of its original platform, where 1
// is ordinary time-sharing. Linux numbers differ (1 is SCHED_FIFO), and the
// engine never asks for real-time scheduling, so only time-sharing maps.
int nativePolicy(int policy) {
  switch (policy) {
    case kPolicyTimeSharing:
      return SCHED_OTHER;
    default:
      return -1;
  }
}
}  // namespace

AprThread::AprThread(int policy, int priority) : policy_(policy), priority_(priority) {}

AprThread::~AprThread() {
  // A thread that has ended but was never joined still holds its handle;
  // reaping it costs nothing. A running thread is its owner's business
  // (stop, wake, join before destruction).
  if (thread_ && finished_.load()) join();
  pool_.clear();
}

void AprThread::start(Entry entry, void* arg, int policy, int priority) {
  MutexLocker lock(mutex_);
  if (!entry || !arg || running_.load()) return;
  // A previous run that ended without a join still owns a thread handle;
  // reap it (it has finished, so this returns promptly) before reusing the
  // pool.
  if (thread_) join();
  finished_.store(false);
  stop_.store(false);
  running_.store(true);
  policy_.store(policy);
  priority_.store(priority);
  entry_ = entry;
  arg_ = arg;
  if (apr_threadattr_create(&attr_, pool_.get()) != APR_SUCCESS || apr_threadattr_detach_set(attr_, 0) != APR_SUCCESS ||
      apr_thread_create(&thread_, attr_, &AprThread::threadBody, this, pool_.get()) != APR_SUCCESS) {
    engineConsoleF(kEngineStderr, "Create thread(%p) failed\n", static_cast<void*>(this));
    thread_ = nullptr;
    running_.store(false);
    finished_.store(false);
  }
}

void* AprThread::threadBody(apr_thread_t* thread, void* data) {
  AprThread* self = static_cast<AprThread*>(data);
  setPolicyPriority(self->policy_.load(), self->priority_.load());
  self->entry_(&self->stop_, self->arg_);
  self->policy_.store(kPolicyInherit);
  self->priority_.store(kPriorityInherit);
  self->finished_.store(true);
  self->running_.store(false);
  apr_thread_exit(thread, APR_SUCCESS);
  return nullptr;
}

bool AprThread::join() {
  MutexLocker lock(mutex_);
  if (!thread_) return true;
  apr_status_t threadStatus = APR_SUCCESS;
  if (apr_thread_join(&threadStatus, thread_) != APR_SUCCESS) return false;
  pool_.clear();
  thread_ = nullptr;
  attr_ = nullptr;
  return true;
}

bool AprThread::setPolicyPriority(int policy, int priority) {
  if (policy == kPolicyInherit || priority == kPriorityInherit) return true;
  const int native = nativePolicy(policy);
  const int lo = native < 0 ? -1 : sched_get_priority_min(native);
  const int hi = native < 0 ? -1 : sched_get_priority_max(native);
  if (lo == -1 || hi == -1) {
    engineConsole(kEngineStderr, "Cannot determine scheduler priority range");
    return false;
  }
  sched_param param{};
  param.sched_priority = lo + (hi - lo) * priority / 100;
  if (pthread_setschedparam(pthread_self(), native, &param) == 0) {
    char line[96];
    std::snprintf(line, sizeof line, "Thread has been set to policy: %d priority: %d\n", policy, priority);
    engineConsole(kEngineStdout, line);
    return true;
  }
  engineConsole(kEngineStdout, "Thread setPolicyPriority Failure\n");
  return false;
}

}  // namespace SysUtils
