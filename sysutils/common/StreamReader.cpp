#include "sysutils/StreamReader.h"

#include <cstddef>

#include "sysutils/Log.h"

namespace SysUtils {

const char kReaderNameHttp[] = "http";
const char kReaderNameXml[] = "xml";
const char kReaderNameMime[] = "mime";

SubReaderTable::~SubReaderTable() {
  for (StreamReader* r : readers_) delete r;
}

void SubReaderTable::set(int id, StreamReader* reader) {
  if (id < 0) {
    delete reader;
    return;
  }
  if (id >= static_cast<int>(readers_.size())) {
    readers_.resize(static_cast<size_t>(id) + 1, nullptr);
    if (id > 9) logWarnErrno("The type id of reader is large\n");
  }
  if (readers_[id] != reader) delete readers_[id];
  readers_[id] = reader;
}

StreamReader* SubReaderTable::get(int id) const {
  return id >= 0 && id < static_cast<int>(readers_.size()) ? readers_[id] : nullptr;
}

}  // namespace SysUtils
