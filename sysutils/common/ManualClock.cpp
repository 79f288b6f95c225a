/*
 * Installs a manually stepped clock for an object's lifetime; an advance of zero or less is
 * ignored.
 */
#include "sysutils/ManualClock.h"

#include "sysutils/Clock.h"

namespace SysUtils {

ManualClock::ManualClock() { Clock::install(); }

ManualClock::~ManualClock() { Clock::uninstall(); }

int64_t ManualClock::now() const { return Clock::manualNow(); }

void ManualClock::advance(int64_t micros) {
  if (micros > 0) Clock::step(micros);
}

}  // namespace SysUtils
