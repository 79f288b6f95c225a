// Microsoft ADPCM blocks (7 coefficient pairs, 16-entry adaptation table).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ms_adpcm {

// Bytes of PCM one block of `blockSize` bytes decodes into (0 when the block is
// shorter than its header).
size_t blockOutputBytes(int channels, size_t blockSize);

// Decodes one block into `out` (room for blockOutputBytes); returns the bytes written.
size_t DecodeBlock(int channels, const uint8_t* block, size_t blockSize, int16_t* out);

}  // namespace ms_adpcm
