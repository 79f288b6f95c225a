// An event object: signalled/not signalled, auto- or manual-reset.
#pragma once

#include <cstdint>

#include "sysutils/AprObject.h"
#include "sysutils/AprPool.h"

struct apr_thread_mutex_t;
struct apr_thread_cond_t;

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
  // False when `micros` ran out first, true when signalled.
  bool timedWait(uint64_t micros);
  void reset();
  // True while a caller is blocked in wait() (timedWait does not count).
  bool isWaiting();
  bool isManualReset() const { return manualReset_; }

 private:
  AprPool pool_;
  apr_thread_mutex_t* mutex_ = nullptr;
  apr_thread_cond_t* cond_ = nullptr;
  bool signalled_ = false;
  const bool manualReset_;
  bool waiting_ = false;
};

}  // namespace SysUtils
