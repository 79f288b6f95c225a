/*
 * Turns the bytes of a source into bit fields, Exp-Golomb numbers and marker checks; ReadBits does
 * all the reading and keeps the unread low bits of the current byte between calls.
 */
#include "engine/media/BitReader.h"

namespace Streaming {

uint32_t BitReader::ReadBits(int n) {
  if (n <= 0) return 0;
  if (n > 32) n = 32;
  uint64_t value = 0;
  while (n > 0) {
    if (bitsLeft_ == 0) {
      current_ = source_->ReadByte();
      bitsLeft_ = 8;
    }
    const int take = n < bitsLeft_ ? n : bitsLeft_;
    const uint32_t bits = (current_ >> (bitsLeft_ - take)) & ((1u << take) - 1u);
    value = (value << take) | bits;
    bitsLeft_ -= take;
    n -= take;
  }
  return static_cast<uint32_t>(value);
}

uint32_t BitReader::ReadUE() {
  int zeros = 0;
  while (ReadBits(1) == 0) {
    // 2^32 - 1 + v no longer fits: a corrupt or hostile header.
    if (++zeros >= 32) throw HeaderReadError(BIT_READER_BAD_CODE);
  }
  const uint32_t v = ReadBits(zeros);
  // Bits 00101: two zeros, the loop consumes the 1, v is 01, and the result is 4 - 1 + 1 = 4.
  return static_cast<uint32_t>((uint64_t{1} << zeros) - 1u + v);
}

int32_t BitReader::ReadSE() {
  const uint32_t k = ReadUE();
  // Odd codes are positive: 3 gives 2, 4 gives -2.
  const int64_t magnitude = (static_cast<int64_t>(k) + 1) / 2;
  return static_cast<int32_t>((k & 1u) ? magnitude : -magnitude);
}

void BitReader::ReadMarker() {
  if (ReadBits(1) == 0) throw HeaderReadError(BIT_READER_BAD_MARKER);
}

}  // namespace Streaming
