/*
 * Builds, orders and applies one id-translation entry; Translate checks no range itself, so Covers
 * has to accept the id first.
 */
#include "engine/sdk/CEvent_Transfer.h"

#include <cassert>

namespace rosdk {

CEvent_Transfer::CEvent_Transfer(int32_t id, int32_t to) : EventFrom(id), EventTo(to), Count(0) {}

// Count is the distance, not the number of ids: 6000 to 6064 stores 64.
CEvent_Transfer::CEvent_Transfer(int32_t first, int32_t last, int32_t to)
    : EventFrom(first),
      EventTo(to),
      Count(static_cast<int32_t>(static_cast<uint32_t>(last) - static_cast<uint32_t>(first))) {}

bool CEvent_Transfer::operator<(const CEvent_Transfer& OperandR) const {
  if (EventFrom != OperandR.EventFrom) return EventFrom < OperandR.EventFrom;
  assert(EventTo == OperandR.EventTo);
  return Count < OperandR.Count;
}

bool CEvent_Transfer::Covers(int32_t id) const { return id >= EventFrom && id <= Last(); }

int32_t CEvent_Transfer::Translate(int32_t id) const {
  // Unsigned arithmetic wraps where signed would overflow; for 3103 to 3108 onto 3106, id 3105
  // gives 3106 + 2 = 3108.
  return static_cast<int32_t>(static_cast<uint32_t>(EventTo) +
                              (static_cast<uint32_t>(id) - static_cast<uint32_t>(EventFrom)));
}

}  // namespace rosdk
