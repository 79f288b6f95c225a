#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/soap/management/support/ManagementTypeIds.h"

// The data sets that the management agent fetched, kept as XML text in
// memory (one text per data-set type and key), with a flag that tells
// whether any of them changed since the flag was last cleared. A data set is
// the response element of the operation that fetched it; its type is the
// stable number of that element (ManagementTypeId), its key tells several
// data sets of one type apart (0 site-wide; 0 shared and 1 private trees; a
// server id; a matrix id).
//
// Members that carry credentials (device login names and passwords,
// accounts) are emptied in every text before it is kept: nothing of the
// cache holds them. The cache takes no lock; its owner serialises its use.
class CServerSettingCache {
 public:
  using DataSetType = SoapBindings::ManagementTypeId;

  CServerSettingCache();
  virtual ~CServerSettingCache();
  CServerSettingCache(const CServerSettingCache &) = delete;
  CServerSettingCache &operator=(const CServerSettingCache &) = delete;

  // Keeps `text` for (type, key); true when the kept text changed. Taken by
  // value: a large answer's text is moved in and emptied of credentials in
  // place.
  virtual bool SaveSettingText(DataSetType type, std::string text, std::uint64_t key);
  // Keeps the XML text of `object`, the response element of that type.
  virtual bool SaveSetting(DataSetType type, const void *object, std::uint64_t key);
  // The same for an answer `object` that was read from `document` (its XML
  // as received): the element's text is taken from the document when its
  // form allows, which spares writing a large answer again, and `object` is
  // written otherwise. Either way the same text is kept.
  bool SaveAnswer(DataSetType type, const void *object, const std::string &document, std::uint64_t key);

  bool IsChanged() const { return changed; }
  void ClearChanged() { changed = false; }
  // Forgets every kept text (the file of a local cache stays).
  void Clear();

  // The text kept for (type, key); empty when none.
  std::string SettingText(DataSetType type, std::uint64_t key) const;

 protected:
  // The same without a copy: large data sets are kept and written at once.
  const std::string &KeptText(DataSetType type, std::uint64_t key) const;

 private:
  bool changed = false;
  std::map<int, std::map<std::uint64_t, std::string>> settings;
};
