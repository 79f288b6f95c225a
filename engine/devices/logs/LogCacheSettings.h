// Periods and limits of the log cache. Tests shorten them before they create
// a cache.
#pragma once

#include <cstdint>

namespace Devices {

struct LogCacheSettings {
  // How often the cache asks for what was logged since its last answer.
  int updateIntervalMillis = 300000;
  // Above this accounted size a merge trims the cache ...
  std::uint64_t trimAboveBytes = 104857600;
  // ... down to this size.
  std::uint64_t trimDownToBytes = 94371840;
  // How far back a refresh starts for a source that has no successful fetch.
  std::int64_t unfetchedLookbackSeconds = 600;
  // A refresh starts this much before the end of the last successful fetch,
  // for recordings and for events.
  std::int64_t recordingRefreshMarginSeconds = 60;
  std::int64_t eventRefreshMarginSeconds = 10;
  // The most days that one recording item is stored in: an item crosses
  // midnight into the next day, but a length that a broken answer carries
  // must not create a day for every day it claims to span.
  int maxDaysPerRecordingItem = 32;
};

// The process-wide instance.
LogCacheSettings &logCacheSettings();

}  // namespace Devices
