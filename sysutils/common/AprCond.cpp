#include "sysutils/AprCond.h"

#include "sysutils/Clock.h"

namespace SysUtils {

AprCond::AprCond(bool manualReset) : manualReset_(manualReset) {}

AprCond::~AprCond() = default;

void AprCond::signal() {
  std::lock_guard<std::mutex> l(mutex_);
  signalled_ = true;
  // A manual-reset event stays set, so every blocked waiter may pass; waking
  // only one would leave the others blocked on a set event.
  if (manualReset_)
    cond_.notify_all();
  else
    cond_.notify_one();
}

bool AprCond::wait() {
  std::unique_lock<std::mutex> l(mutex_);
  while (!signalled_) {
    waiting_ = true;
    cond_.wait(l);
    waiting_ = false;
  }
  if (!manualReset_) signalled_ = false;
  return true;
}

bool AprCond::timedWait(uint64_t micros) {
  // A period too long to add to a time stamp is a wait without limit.
  const int64_t period =
      micros >= static_cast<uint64_t>(Clock::kForever) ? Clock::kForever : static_cast<int64_t>(micros);
  std::unique_lock<std::mutex> l(mutex_);
  if (!Clock::waitFor(l, cond_, period, [this] { return signalled_; })) return false;
  if (!manualReset_) signalled_ = false;
  return true;
}

void AprCond::reset() {
  std::lock_guard<std::mutex> l(mutex_);
  signalled_ = false;
}

bool AprCond::isWaiting() {
  std::lock_guard<std::mutex> l(mutex_);
  return waiting_;
}

}  // namespace SysUtils
