// The coder's numeric tables (ITU-T G.722.1 and its Annex C), kept as data
// in tables/*.inc; see the notice at the top of each file.
#pragma once

#include <cstdint>

namespace g7221 {
namespace tables {

#define G7221_TABLE(type, name, count) extern const type name[count]
#define G7221_BODY(...)
#include "engine/media/audio/g7221/tables/analysis_dct.inc"
#include "engine/media/audio/g7221/tables/huffman.inc"
#include "engine/media/audio/g7221/tables/quantizer.inc"
#include "engine/media/audio/g7221/tables/synthesis_dct.inc"
#include "engine/media/audio/g7221/tables/vector_trees.inc"
#include "engine/media/audio/g7221/tables/windows.inc"
#undef G7221_TABLE
#undef G7221_BODY

}  // namespace tables
}  // namespace g7221
