/*
 * Translates event ids between first-generation recorders and the engine through one ordered map,
 * built under a lock by whichever direction is called first. Both lookups go through
 * filledTable(), and once it has returned the map is only read, so callers search it without a
 * lock. Zero stands for "no counterpart" in both directions.
 */
#include "engine/streaming/event/FirstGenEventId.h"

#include <atomic>
#include <map>
#include <mutex>

namespace Streaming {

namespace {

struct Table {
  std::mutex mutex;
  std::atomic<bool> filled{false};
  std::map<int32_t, int32_t> forward;
};

Table& table() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static Table& t = *new Table;
  return t;
}

void fill(std::map<int32_t, int32_t>& m) {
  auto put = [&m](int32_t from, int32_t to) { m[from] = to; };
  put(3003, 3004);
  put(3004, 3006);
  put(3100, 3001);
  put(3101, 3002);
  put(3102, 3003);
  // Covers 3103 to 3111, which become 3100 to 3108; for example 3105 becomes 3102.
  for (int32_t i = 0; i <= 8; ++i) put(3103 + i, 3100 + i);
  put(3112, 3006);
  put(3113, 3005);
  put(3202, 3200);
  put(3203, 3201);
  for (int32_t id : {3204, 3206, 3208, 3210, 3212}) put(id, 3202);
  for (int32_t id : {3205, 3207, 3209, 3211, 3213}) put(id, 3203);
  put(3214, 3103);
  put(3215, 3104);
  put(3216, 3105);
  for (int32_t i = 0; i <= 7; ++i) put(3217 + i, 3204 + i);
  put(3400, 0);
  put(3401, 0);
  put(3402, 3400);
  put(3403, 3401);
  put(3500, 3502);
  put(3501, 3503);
  put(3502, 0);
  put(3503, 0);
  for (int32_t id : {3600, 3601, 3700, 3701, 3800, 3801, 3802, 3803}) put(id, id);
  put(6000, 4000);
  put(6001, 4000);
  put(6002, 4000);
  put(6003, 6054);
  put(6004, 6053);
  put(6005, 0);
  put(6006, 6055);
  put(6007, 6056);
  put(6008, 6057);
  put(6009, 6002);
  put(6010, 6004);
  put(6011, 6003);
  put(6012, 6013);
  put(6013, 6024);
  put(6014, 6023);
  put(6015, 0);
  put(6016, 6001);
}

const std::map<int32_t, int32_t>& filledTable() {
  Table& t = table();
  if (!t.filled.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.filled.load(std::memory_order_relaxed)) {
      fill(t.forward);
      // The release store comes after the fill and pairs with the acquire load above: a thread
      // that sees true also sees the complete map and may skip the mutex.
      t.filled.store(true, std::memory_order_release);
    }
  }
  return t.forward;
}

}  // namespace

int32_t TranslateFirstGenEventId(int32_t firstGenId) {
  const auto& m = filledTable();
  const auto it = m.find(firstGenId);
  return it == m.end() ? 0 : it->second;
}

int32_t ReverseFirstGenEventId(int32_t engineId) {
  const auto& m = filledTable();
  // These ids bypass the scan, which would answer differently: 3402 translates to 3400, so
  // scanning for 3400 would give 3402. Zero is caught too, because ids such as 3400 are stored
  // with 0 and would match.
  switch (engineId) {
    case 3400:
    case 3401:
    case 3502:
    case 3503:
      return engineId;
    case 0:
      return 0;
    default:
      break;
  }
  // The map is ordered by first-generation id, so the first match is the smallest.
  for (const auto& pair : m)
    if (pair.second == engineId) return pair.first;
  return 0;
}

}  // namespace Streaming
