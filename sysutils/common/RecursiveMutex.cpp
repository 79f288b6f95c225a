/*
 * Wraps a pthread mutex that its owner may lock again; any pthread call that fails, other than the
 * trylock, aborts the process.
 */
#include "sysutils/RecursiveMutex.h"
#include "sysutils/EngineLog.h"

#include <cstdio>
#include <cstdlib>

namespace SysUtils {

namespace {
void check(int rc, const char* what) {
  if (rc != 0) {
    engineConsoleF(kEngineStderr, "RecursiveMutex: %s failed (%d)\n", what, rc);
    std::abort();
  }
}
}  // namespace

RecursiveMutex::RecursiveMutex() {
  pthread_mutexattr_t attr;
  check(pthread_mutexattr_init(&attr), "mutexattr_init");
  check(pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE), "mutexattr_settype");
  int type = 0;
  check(pthread_mutexattr_gettype(&attr, &type), "mutexattr_gettype");
  // With another type, a thread's second lock() could deadlock, so this stops at construction.
  if (type != PTHREAD_MUTEX_RECURSIVE) check(-1, "recursive type");
  check(pthread_mutex_init(&mutex_, &attr), "mutex_init");
  check(pthread_mutexattr_destroy(&attr), "mutexattr_destroy");
}

RecursiveMutex::~RecursiveMutex() { check(pthread_mutex_destroy(&mutex_), "mutex_destroy"); }

void RecursiveMutex::lock() { check(pthread_mutex_lock(&mutex_), "mutex_lock"); }

void RecursiveMutex::unlock() { check(pthread_mutex_unlock(&mutex_), "mutex_unlock"); }

// Any error gives false, not only a mutex held elsewhere. Each success needs its own unlock().
bool RecursiveMutex::try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

}  // namespace SysUtils
