// The registered callbacks of one callback manager, in order of
// registration, behind the list's own lock.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/sdk/BridgeRecords.h"

namespace rosdk {

class CallbackList {
 public:
  void Add(RoSDKCallbackEntry* entry) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back(entry);
  }
  // Unlists the first equal entry without freeing it; false for null or an
  // entry not listed. After it returns no walk calls the entry any more.
  bool Remove(RoSDKCallbackEntry* entry) {
    if (!entry) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = std::find(m_entries.begin(), m_entries.end(), entry);
    if (found == m_entries.end()) return false;
    m_entries.erase(found);
    return true;
  }
  // Calls `call`(entry) for every entry that has a callback. The walk holds
  // the lock, so that an entry being removed is never called after its
  // removal returns; a callback must not register or unregister on the same
  // list.
  template <typename Call>
  void ForEach(Call call) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (RoSDKCallbackEntry* entry : m_entries)
      if (entry && entry->callback) call(*entry);
  }
  // Forgets every entry; with `owned` frees them too.
  void Clear(bool owned) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (owned)
      for (RoSDKCallbackEntry* entry : m_entries) delete entry;
    m_entries.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<RoSDKCallbackEntry*> m_entries;
};

}  // namespace rosdk
