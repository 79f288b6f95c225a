/*
 * Serves named integer parameters through rows that point at the codec's own fields, so storeParam
 * writes straight into the object and fillParams copies its current values out.
 */
#include "engine/media/audio/AudioParamTable.h"

#include <cstring>
#include <strings.h>

namespace audio_detail {

bool equalsName(const char* a, const char* b, NameMatch match) {
  // A null name matches nothing, not even another null.
  if (a == nullptr || b == nullptr) {
    return false;
  }
  return match == NameMatch::CaseSensitive ? std::strcmp(a, b) == 0 : strcasecmp(a, b) == 0;
}

const ParamRow* findParam(const ParamRow* rows, size_t count, NameMatch match, const char* name) {
  for (size_t i = 0; i < count; ++i) {
    if (equalsName(rows[i].name, name, match)) {
      return &rows[i];
    }
  }
  return nullptr;
}

void storeParam(const ParamRow& row, int value) {
  *row.value = row.store == Store::AsBool ? (value != 0 ? 1 : 0) : value;
}

bool fillParams(const ParamRow* rows, size_t count, AudioFormatInfo* info) {
  if (info == nullptr || count == 0) {
    return false;
  }
  // Must come before params is overwritten, while the old array can still be reached.
  info->clearParams();
  info->params = new AudioParam[count];
  info->paramCount = static_cast<int32_t>(count);
  for (size_t i = 0; i < count; ++i) {
    std::memset(info->params[i].name, 0, sizeof info->params[i].name);
    // Copying one byte less than the field keeps the final zero from memset, so a long name is cut
    // but still terminated.
    std::strncpy(info->params[i].name, rows[i].name, sizeof info->params[i].name - 1);
    info->params[i].value = *rows[i].value;
  }
  return true;
}

}  // namespace audio_detail
