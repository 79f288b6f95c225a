// The engine's mutex: recursive, and any failure of the underlying POSIX
// calls aborts the process (these calls are treated as infallible).
// Recursive because several engine objects call their owners, sessions or
// the user's callbacks while holding their lock, and those calls may come
// back into the same object on the same thread; a lock that is never taken
// twice on one thread should be a std::mutex instead, and each member of
// this type says beside it why it stays.
#pragma once

#include <pthread.h>

namespace SysUtils {

class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock();
  void unlock();
  bool try_lock();

 private:
  pthread_mutex_t mutex_;
};

// Scoped lock over a RecursiveMutex.
class MutexLocker {
 public:
  explicit MutexLocker(RecursiveMutex& m) : m_(m) { m_.lock(); }
  ~MutexLocker() { m_.unlock(); }
  MutexLocker(const MutexLocker&) = delete;
  MutexLocker& operator=(const MutexLocker&) = delete;

 private:
  RecursiveMutex& m_;
};

}  // namespace SysUtils
