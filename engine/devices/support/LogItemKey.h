// The key of the log cache: the server that holds the log, the server and
// the source the log is about.
#pragma once

#include <QHashFunctions>
#include <cstdint>

struct LogItemKey {
  LogItemKey() = default;
  LogItemKey(uint64_t logServerId, uint64_t serverId, uint64_t sourceId)
      : logServerId(logServerId), serverId(serverId), sourceId(sourceId) {}
  bool operator==(const LogItemKey &other) const {
    return logServerId == other.logServerId && serverId == other.serverId && sourceId == other.sourceId;
  }
  bool operator!=(const LogItemKey &other) const { return !(*this == other); }
  // Ordered word by word, for ordered maps.
  bool operator<(const LogItemKey &other) const {
    if (logServerId != other.logServerId) return logServerId < other.logServerId;
    if (serverId != other.serverId) return serverId < other.serverId;
    return sourceId < other.sourceId;
  }

  uint64_t logServerId = 0;  // the first word of a list's first item
  uint64_t serverId = 0;
  uint64_t sourceId = 0;
};

inline uint qHash(const LogItemKey &key, uint seed = 0) {
  return qHash(key.logServerId, seed) ^ qHash(key.serverId, seed * 31 + 1) ^ qHash(key.sourceId, seed * 131 + 7);
}
