#include "sysutils/AprCond.h"
#include "sysutils/EngineLog.h"

#include <cstdio>
#include <cstdlib>

#include <apr_thread_cond.h>
#include <apr_thread_mutex.h>

namespace SysUtils {

namespace {
void mustSucceed(apr_status_t rv, const char* what) {
  if (rv != APR_SUCCESS) {
    engineConsoleF(kEngineStderr, "AprCond: %s failed (%d)\n", what, rv);
    std::abort();
  }
}

class Locked {
 public:
  explicit Locked(apr_thread_mutex_t* m) : m_(m) { mustSucceed(apr_thread_mutex_lock(m_), "lock"); }
  ~Locked() { mustSucceed(apr_thread_mutex_unlock(m_), "unlock"); }

 private:
  apr_thread_mutex_t* m_;
};
}  // namespace

AprCond::AprCond(bool manualReset) : manualReset_(manualReset) {
  mustSucceed(apr_thread_mutex_create(&mutex_, APR_THREAD_MUTEX_UNNESTED, pool_.get()), "mutex_create");
  mustSucceed(apr_thread_cond_create(&cond_, pool_.get()), "cond_create");
}

AprCond::~AprCond() {
  apr_thread_cond_destroy(cond_);
  apr_thread_mutex_destroy(mutex_);
}

void AprCond::signal() {
  Locked l(mutex_);
  signalled_ = true;
  // A manual-reset event stays set, so every blocked waiter may pass; waking
  // only one would leave the others blocked on a set event.
  if (manualReset_)
    apr_thread_cond_broadcast(cond_);
  else
    apr_thread_cond_signal(cond_);
}

bool AprCond::wait() {
  Locked l(mutex_);
  while (!signalled_) {
    waiting_ = true;
    apr_thread_cond_wait(cond_, mutex_);
    waiting_ = false;
  }
  if (!manualReset_) signalled_ = false;
  return true;
}

bool AprCond::timedWait(uint64_t micros) {
  // APR adds the period to the current time, so a period near the top of
  // the range wraps into the past and would end the wait at once. A period
  // that long is a wait without limit (APR's negative interval).
  constexpr uint64_t kLongestPeriod = uint64_t{1} << 62;
  const apr_interval_time_t period = micros > kLongestPeriod ? -1 : static_cast<apr_interval_time_t>(micros);
  Locked l(mutex_);
  while (!signalled_) {
    const apr_status_t rv = apr_thread_cond_timedwait(cond_, mutex_, period);
    if (APR_STATUS_IS_TIMEUP(rv)) {
      if (signalled_) break;  // signalled just as the period ran out
      return false;
    }
  }
  if (!manualReset_) signalled_ = false;
  return true;
}

void AprCond::reset() {
  Locked l(mutex_);
  signalled_ = false;
}

bool AprCond::isWaiting() {
  Locked l(mutex_);
  return waiting_;
}

}  // namespace SysUtils
