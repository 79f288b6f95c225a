#include "engine/sdk/CEvent_Transfer_List.h"

#include <algorithm>
#include <iterator>

namespace rosdk {

bool CEvent_Transfer_List::Insert(const CEvent_Transfer& entry) {
  // Merges change the entries after the new one before a later entry may
  // refuse it, so the work is done on a copy that replaces the list only on
  // success.
  std::vector<CEvent_Transfer> entries = m_entries;
  auto at = entries.insert(std::lower_bound(entries.begin(), entries.end(), entry), entry);
  const size_t position = static_cast<size_t>(std::distance(entries.begin(), at));
  while (position + 1 < entries.size()) {
    CEvent_Transfer& added = entries[position];
    const CEvent_Transfer& next = entries[position + 1];
    if (next.EventFrom > added.Last()) break;
    if (next.Offset() == added.Offset()) {
      added.Count = static_cast<int32_t>(std::max(added.Last(), next.Last()) - added.EventFrom);
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position) + 1);
      continue;
    }
    if (next.EventFrom >= added.Last()) break;
    return false;
  }
  m_entries.swap(entries);
  return true;
}

bool CEvent_Transfer_List::Translate(int32_t from, int32_t* to) const {
  for (const CEvent_Transfer& entry : m_entries) {
    if (entry.Covers(from)) {
      *to = entry.Translate(from);
      return true;
    }
  }
  return false;
}

}  // namespace rosdk
