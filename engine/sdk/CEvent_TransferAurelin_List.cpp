#include "engine/sdk/CEvent_TransferAurelin_List.h"

namespace rosdk {

CEvent_TransferAurelin_List::CEvent_TransferAurelin_List() {
  // In this order; none of these merges with or refuses another.
  Insert(CEvent_Transfer(4101, 4101));
  Insert(CEvent_Transfer(3401, 3400));
  Insert(CEvent_Transfer(3400, 3401));
  Insert(CEvent_Transfer(3006, 3082));
  Insert(CEvent_Transfer(6000, 6064, 10000));
  Insert(CEvent_Transfer(3600, 3601, 3600));
  Insert(CEvent_Transfer(3001, 3002, 3100));
  Insert(CEvent_Transfer(3902, 3903, 3300));
  Insert(CEvent_Transfer(3200, 3201, 3202));
  Insert(CEvent_Transfer(3103, 3108, 3106));
  // Searches report 8000 as 3304, one below the live events' mapping of the
  // same range (LiveEventIds.h); both are kept as the servers' screens expect.
  Insert(CEvent_Transfer(8000, 8020, 3304));
}

bool TranslateSiteEventId(const int32_t* from, int32_t* to) {
  // Built on first use: lookups may come before main from other static
  // initialisers, and it is never changed afterwards, nor destroyed: the
  // library's threads may still use it while the program exits.
  static const CEvent_TransferAurelin_List& table = *new CEvent_TransferAurelin_List;
  if (!from || !to) return false;
  return table.Translate(*from, to);
}

}  // namespace rosdk
