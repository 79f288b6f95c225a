// Periods and limits of the event and keep-alive channels, with the values
// the servers expect as defaults. Tests shorten them before they start a
// session (each session reads them when it needs them).
#pragma once

#include <cstdint>

namespace Streaming {

struct EventSettings {
  // Renewal thread: how often it looks, and how long after the last renewal
  // (strictly more than this) it renews again.
  int64_t renewalPollMicros = 1000000;
  int64_t renewalAfterMicros = 179999999;
  // Silence after which the event channel reconnects: before a login
  // success, and after it.
  int64_t idleBeforeLoginMicros = 20000000;
  int64_t idleAfterLoginMicros = 600000000;
  // Keep-alive thread: one tick, and the ticks of one period without a reply
  // after which the subscription is sent again.
  int64_t keepAliveTickMicros = 100000;
  int keepAlivePeriodTicks = 150;
  // Most item ids taken from one event's item list.
  uint32_t maxEventItems = 65536;
};

// The process-wide instance.
EventSettings& eventSettings();

}  // namespace Streaming
