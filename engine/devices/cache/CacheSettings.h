#pragma once

#include <cstdint>

namespace Devices {

// Settings of the server setting caches and their cipher.
struct CacheSettings {
  // The key of the setting-cache cipher. Files written under one key read
  // back only under the same key (any other gives cache misses), so the
  // default stays the value the files have always been written with.
  std::uint64_t settingCacheCipherKey = 0x3A91C6E25D07B84FULL;
  // The largest deciphered value taken (bytes): a stored value that claims
  // or unpacks to more is refused before it is allocated.
  std::uint32_t maxDecipheredBytes = 64u * 1024 * 1024;
  // A cache file larger than this is not read (every data set is a miss).
  std::uint64_t maxCacheFileBytes = 512ULL * 1024 * 1024;
};

// The process-wide instance.
CacheSettings &cacheSettings();

}  // namespace Devices
