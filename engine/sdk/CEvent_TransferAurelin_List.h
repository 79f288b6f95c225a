// The translation of the event ids that event searches on multi-server sites
// report into the older recorders' numbering, which the screens know.
#pragma once

#include <cstdint>

#include "engine/sdk/CEvent_Transfer_List.h"

namespace rosdk {

class CEvent_TransferAurelin_List : public CEvent_Transfer_List {
 public:
  CEvent_TransferAurelin_List();
};

// Translate on the process-wide table, the one entry point the engine uses:
// true and *to written when the table covers *from; false for a null pointer
// or an id outside the table.
bool TranslateSiteEventId(const int32_t* from, int32_t* to);

}  // namespace rosdk
