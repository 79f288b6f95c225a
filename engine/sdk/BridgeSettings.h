// Tunables of the site bridge, with their production values as defaults;
// tests shorten them before they log in.
#pragma once

#include <cstdint>
#include <string>

namespace rosdk {

struct BridgeSettings {
  // A site login that has neither succeeded nor failed by then is given up.
  int64_t loginLimitMicros = 60000000;
  // How often the login wait looks at the site's state when no report wakes
  // it earlier.
  int64_t loginPollMicros = 500000;
  // How often it looks once the site is logged in and its lists and servers'
  // sessions are still on their way (most of that step reports nothing).
  int64_t readyPollMicros = 20000;
  // A recording-log query whose fetches have not all finished by then
  // answers 4 and hands out no records.
  int64_t recordLogLimitMicros = 30000000;
  // The folder under which each site keeps its e-map pictures and setting
  // cache (one sub-folder per host and port); empty: sites keep nothing.
  std::string cacheFolder;
};

// The process-wide instance.
BridgeSettings& bridgeSettings();

}  // namespace rosdk
