/*
 * Maps event ids through a small fixed table of inclusive ranges; an id outside the table is
 * refused, so even an unchanged id such as 3600 needs its own entry.
 */
#include "engine/sdk/LiveEventIds.h"

namespace rosdk {

namespace {

struct LiveEventRange {
  int32_t first;
  int32_t last;
  int32_t to;  // what `first` becomes; the rest of the range follows it
};

constexpr LiveEventRange kLiveEventIds[] = {
    {3002, 3002, 3101}, {3006, 3006, 3082}, {3105, 3105, 3108}, {3200, 3200, 3202},
    {3400, 3400, 3401}, {3401, 3401, 3400}, {3600, 3600, 3600}, {4101, 4101, 4101},
    {3902, 3902, 3300}, {3903, 3903, 3301}, {8001, 8020, 3304},
};

}  // namespace

bool TranslateLiveSiteEventId(int32_t from, int32_t* to) {
  if (!to) return false;
  for (const LiveEventRange& range : kLiveEventIds) {
    // 8005 lies in 8001 to 8020 and becomes 3304 + 4 = 3308.
    if (from >= range.first && from <= range.last) {
      *to = range.to + (from - range.first);
      return true;
    }
  }
  return false;
}

}  // namespace rosdk
