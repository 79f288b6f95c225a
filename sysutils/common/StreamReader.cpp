/*
 * Keeps sub-readers in a table that owns them, indexed by type id; an unset or out-of-range id
 * yields null.
 */
#include "sysutils/StreamReader.h"

#include <cstddef>

#include "sysutils/Log.h"

namespace SysUtils {

const char kReaderNameHttp[] = "http";
const char kReaderNameXml[] = "xml";
const char kReaderNameMime[] = "mime";

void SubReaderTable::set(int id, std::unique_ptr<StreamReader> reader) {
  if (id < 0) return;
  if (id >= static_cast<int>(readers_.size())) {
    // Skipped slots stay null: setting id 3 in an empty table makes four slots.
    readers_.resize(static_cast<size_t>(id) + 1);
    if (id > 9) logWarnErrno("The type id of reader is large\n");
  }
  readers_[id] = std::move(reader);
}

StreamReader* SubReaderTable::get(int id) const {
  return id >= 0 && id < static_cast<int>(readers_.size()) ? readers_[id].get() : nullptr;
}

}  // namespace SysUtils
