/*
 * A lock held in one atomic word, 0 when free and 1 when taken: an uncontended caller takes it
 * with one exchange, others spin, yield, then sleep between tries.
 */
#include "sysutils/SpinLock.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

#include "sysutils/Platform.h"
#include "sysutils/Settings.h"

namespace SysUtils {

namespace {
// Read once during static initialisation; spinning only pays on more than
// one processor.
const bool g_multiCpu = cpuCount() > 1;
}  // namespace

void SpinLock::lock() {
  uint32_t expected = 0;
  if (word_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
  if (word_.load(std::memory_order_relaxed) == 0) {
    expected = 0;
    if (word_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
  }
  lockSlow();
}

void SpinLock::lockSlow() {
  const Settings& s = settings();
  if (g_multiCpu) {
    for (int i = 0; i < s.spinLockSpinCount; ++i)
      if (word_.load(std::memory_order_relaxed) == 0) break;
  }
  // The yield and the sleep may change errno, so the caller's value is put back once the lock is
  // taken.
  const int savedErrno = errno;
  if (word_.load(std::memory_order_relaxed) != 0) sched_yield();
  for (;;) {
    // A failed exchange writes the value it saw into expected, so each try starts from 0 again.
    uint32_t expected = 0;
    if (word_.compare_exchange_strong(expected, 1, std::memory_order_seq_cst)) break;
    if (word_.load(std::memory_order_relaxed) != 0) {
      timespec ts{0, s.spinLockSleepNanos};
      nanosleep(&ts, nullptr);
    }
  }
  errno = savedErrno;
}

void SpinLock::unlock() { word_.store(0, std::memory_order_seq_cst); }

}  // namespace SysUtils
