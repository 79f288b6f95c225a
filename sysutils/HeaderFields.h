// Header-field lookup shared by the stream readers: the first occurrence of
// the name anywhere in the rest of the block (letter case ignored), optional
// blanks, a colon, optional blanks, and the value up to the next CR or LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace SysUtils {
namespace HeaderFields {

enum Lookup {
  kAbsent,     // the name does not occur, or the value has no line end
  kMalformed,  // no colon after the name, or an empty value, or one starting above 127
  kPresent,
};

Lookup find(const std::string& block, size_t from, const char* name, std::string& value);

// A block prepared for a fixed set of field names: one pass finds the first
// occurrence of every name at or after `from` (same rule as find()), so
// looking a field up costs no further search.
class Block {
 public:
  static constexpr size_t kMaxNames = 16;
  Block(const std::string& text, size_t from, const char* const* names, size_t count);
  // The field names[index] as find() would report it.
  Lookup find(size_t index, std::string& value) const;

 private:
  const std::string& text_;
  size_t count_;
  size_t first_[kMaxNames];
  size_t length_[kMaxNames];
};

bool startsWithNoCase(const std::string& text, const char* prefix);
size_t findNoCase(const std::string& text, const char* needle, size_t from = 0);
// Leading decimal digits (an optional sign first); saturates instead of overflowing.
int64_t toInt64(const std::string& value);
uint64_t toUInt64(const std::string& value);

}  // namespace HeaderFields
}  // namespace SysUtils
