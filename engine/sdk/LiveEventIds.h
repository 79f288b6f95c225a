// The event ids that live events from multi-server sites are handed on with:
// a narrower mapping than the event searches' table (CEvent_TransferAurelin_List),
// from which it differs on purpose for the range from 8001.
#pragma once

#include <cstdint>

namespace rosdk {

// True and *to written for an id the mapping covers; false otherwise (the
// event is dropped).
bool TranslateLiveSiteEventId(int32_t from, int32_t* to);

}  // namespace rosdk
