// Named integer parameters of a codec object: a small table of rows (name,
// storage, how the name is compared, how the value is stored) shared by the
// decoder and encoder families.
#pragma once

#include "engine/media/AudioFormat.h"

#include <cstddef>

namespace audio_detail {

enum class NameMatch { CaseSensitive, CaseInsensitive };
enum class Store { AsGiven, AsBool };

struct ParamRow {
  const char* name;
  int* value;
  Store store;
};

// Finds the row for `name`; null when the class has no such parameter.
const ParamRow* findParam(const ParamRow* rows, size_t count, NameMatch match, const char* name);

// Replaces the record's parameters by the rows' current values.
bool fillParams(const ParamRow* rows, size_t count, AudioFormatInfo* info);

// Stores one value as the row says (0/1 for boolean rows).
void storeParam(const ParamRow& row, int value);

bool equalsName(const char* a, const char* b, NameMatch match);

}  // namespace audio_detail
