// An event-id translation table: entries kept sorted, each new one merged with
// those after it that translate by the same offset.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sdk/CEvent_Transfer.h"

namespace rosdk {

class CEvent_Transfer_List {
 public:
  CEvent_Transfer_List() = default;
  virtual ~CEvent_Transfer_List() = default;

  // Inserts a copy in order and absorbs the following entries of the same
  // offset that it reaches. Refused (false, the list unchanged) when it
  // reaches past the first id of a following entry of another offset; the
  // two may share the new entry's last id, where the earlier entry wins.
  bool Insert(const CEvent_Transfer& entry);
  // True and *to written when an entry covers the id; the first entry in
  // order wins. False and *to untouched otherwise.
  bool Translate(int32_t from, int32_t* to) const;

  const std::vector<CEvent_Transfer>& Entries() const { return m_entries; }

 private:
  std::vector<CEvent_Transfer> m_entries;
};

}  // namespace rosdk
