// An event object: signalled/not signalled, auto- or manual-reset.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "sysutils/AprObject.h"

namespace SysUtils {

class AprCond : public AprObject {
 public:
  explicit AprCond(bool manualReset = false);
  virtual ~AprCond();
  AprCond(const AprCond&) = delete;
  AprCond& operator=(const AprCond&) = delete;

  // Sets the event. An auto-reset event releases at most one waiter; a
  // manual-reset event releases every waiter (it stays set until reset()).
  void signal();
  // Blocks until signalled; always true. An auto-reset event is cleared.
  bool wait();
  // False when `micros` of the engine's clock ran out first, true when
  // signalled.
  bool timedWait(uint64_t micros);
  void reset();
  // True while a caller is blocked in wait() (timedWait does not count).
  bool isWaiting();
  bool isManualReset() const { return manualReset_; }

 private:
  // Standard primitives rather than APR's, so that a timed wait can go
  // through the engine's clock (which a test may step).
  std::mutex mutex_;
  std::condition_variable cond_;
  bool signalled_ = false;
  const bool manualReset_;
  bool waiting_ = false;
};

}  // namespace SysUtils
