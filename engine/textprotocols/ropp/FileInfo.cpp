/*
 * Unpacks one recorded-file block into a FileInfo, checking the length before any fixed field is
 * read.
 */
#include "engine/textprotocols/ropp/FileInfo.h"

#include <cstring>

#include "engine/textprotocols/FrameFormat.h"

namespace {

const size_t kFileInfoFixedBytes = 44;  // after the name's terminator

// Takes 16 bytes: the state at 0 and the ticks at 8; bytes 4 to 7 are not read.
CDateTime ReadTime(const uint8_t* p) {
  int32_t state = 0;
  int64_t ticks = 0;
  memcpy(&state, p, 4);
  memcpy(&ticks, p + 8, 8);
  return CDateTime::FromTicks(ticks, state);
}

}  // namespace

bool DecodeFileInfo(const uint8_t* data, uint32_t length, FileInfo* out) {
  if (!data) return false;
  const void* terminator = memchr(data, 0, length);
  if (!terminator) return false;
  const size_t nameLength = static_cast<size_t>(static_cast<const uint8_t*>(terminator) - data);
  // A name of 5 characters needs 5 + 1 + 44 = 50 bytes.
  if (length < nameLength + 1 + kFileInfoFixedBytes) return false;
  const uint8_t* p = data + nameLength + 1;
  // Filled aside, so `out` stays untouched on failure.
  FileInfo info;
  info.name.assign(reinterpret_cast<const char*>(data), nameLength);
  info.start = ReadTime(p);
  info.end = ReadTime(p + 16);
  info.value2 = ReadLE32(p + 32);
  info.value1 = ReadLE32(p + 36);
  info.offset = CDateTimeSpan(0, 0, 0, 0, ReadLE32(p + 40), 0, 0);
  *out = info;
  return true;
}
