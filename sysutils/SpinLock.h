// A lock for very short critical sections (the reactor's add queue). Spins
// only on multi-CPU machines, then yields and sleeps in 1 ms steps.
#pragma once

#include <atomic>
#include <cstdint>

namespace SysUtils {

class SpinLock {
 public:
  SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock();
  void unlock();
  bool isLocked() const { return word_.load(std::memory_order_relaxed) != 0; }

 private:
  void lockSlow();
  std::atomic<uint32_t> word_{0};
};

// Scoped holder of a SpinLock.
class SpinLocker {
 public:
  explicit SpinLocker(SpinLock& l) : l_(l) { l_.lock(); }
  ~SpinLocker() { l_.unlock(); }
  SpinLocker(const SpinLocker&) = delete;
  SpinLocker& operator=(const SpinLocker&) = delete;

 private:
  SpinLock& l_;
};

}  // namespace SysUtils
