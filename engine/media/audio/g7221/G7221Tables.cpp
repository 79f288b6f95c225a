/*
 * Defines the tables that the header only declares, by including the same data files again with
 * macros that now emit the initializers.
 */
#include "engine/media/audio/g7221/G7221Tables.h"

namespace g7221 {
namespace tables {

// The header's extern declarations give these const arrays external linkage.
#define G7221_TABLE(type, name, count) const type name[count]
#define G7221_BODY(...) = __VA_ARGS__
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
