// The registered callbacks of one callback manager, in order of
// registration. Deliveries call them with no lock held, so a callback may
// unregister itself or end its session from inside the call.
#pragma once

#include <vector>

#include "engine/sdk/BridgeRecords.h"
#include "sysutils/CallbackRegistry.h"

namespace rosdk {

class CallbackList {
 public:
  // The entry's callback and context are copied here: a registrant may free
  // the entry from inside the call.
  void Add(RoSDKCallbackEntry* entry) {
    m_registry.Add(entry, Registered{entry, entry ? *entry : RoSDKCallbackEntry()});
  }
  // Unlists the first equal entry without freeing it; false for null or an
  // entry not listed. After it returns no delivery calls the entry any more,
  // except the one of the calling thread, which it does not wait for.
  bool Remove(RoSDKCallbackEntry* entry) {
    if (!entry) return false;
    return m_registry.Remove(entry);
  }
  // Calls `call`(entry) for every entry that has a callback.
  template <typename Call>
  void ForEach(Call call) {
    m_registry.ForEach([&](const Registered& registered) {
      if (registered.entry && registered.copy.callback) call(registered.copy);
    });
  }
  // Forgets every entry, waiting as Remove does; with `owned` frees them too.
  void Clear(bool owned) {
    const std::vector<Registered> entries = m_registry.Entries();
    m_registry.Clear();
    if (owned)
      for (const Registered& registered : entries) delete registered.entry;
  }

 private:
  struct Registered {
    RoSDKCallbackEntry* entry;
    RoSDKCallbackEntry copy;
  };
  SysUtils::CallbackRegistry<Registered> m_registry;
};

}  // namespace rosdk
