// Most-significant-bit-first reader over a CInputSource, with the
// Exp-Golomb codes of H.264 headers.
#pragma once

#include <cstdint>

#include "engine/media/InputSource.h"

namespace Streaming {

// Codes of the HeaderReadError the readers throw on a syntax error.
enum BitReaderError : int { BIT_READER_BAD_MARKER = 2, BIT_READER_BAD_CODE = 3 };

class BitReader {
 public:
  explicit BitReader(CInputSource* source) : source_(source) {}

  // Next n bits (n up to 32) as an unsigned number; n <= 0 reads nothing.
  uint32_t ReadBits(int n);
  // Unsigned Exp-Golomb code; a code with 32 or more leading zeros throws.
  uint32_t ReadUE();
  // Signed Exp-Golomb code.
  int32_t ReadSE();
  // One bit that must be 1.
  void ReadMarker();

 private:
  uint8_t current_ = 0;
  int32_t bitsLeft_ = 0;
  CInputSource* source_;
};

}  // namespace Streaming
