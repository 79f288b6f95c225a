#include "sysutils/HeaderFields.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace SysUtils {
namespace HeaderFields {

namespace {
bool blank(char c) { return c == ' ' || c == '\t'; }
// Field names are ASCII; the locale plays no part in comparing them.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
}  // namespace

size_t findNoCase(const std::string& text, const char* needle, size_t from) {
  const size_t n = std::strlen(needle);
  if (n == 0) return from <= text.size() ? from : std::string::npos;
  for (size_t i = from; i + n <= text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) == std::tolower(static_cast<unsigned char>(needle[0])) &&
        strncasecmp(text.data() + i, needle, n) == 0)
      return i;
  }
  return std::string::npos;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.data(), prefix, n) == 0;
}

namespace {
Lookup valueAfter(const std::string& block, size_t p, std::string& value);
}  // namespace

Lookup find(const std::string& block, size_t from, const char* name, std::string& value) {
  value.clear();
  const size_t p = findNoCase(block, name, from);
  if (p == std::string::npos) return kAbsent;
  return valueAfter(block, p + std::strlen(name), value);
}

Block::Block(const std::string& text, size_t from, const char* const* names, size_t count)
    : text_(text), count_(std::min(count, kMaxNames)) {
  // Names by the low five bits of their first letter, as bit masks over the
  // name indexes (other bytes sharing those bits fail the comparison).
  uint32_t byFirst[32] = {};
  uint32_t pending = 0;
  for (size_t k = 0; k < count_; ++k) {
    first_[k] = std::string::npos;
    length_[k] = std::strlen(names[k]);
    if (length_[k] == 0) continue;
    byFirst[static_cast<unsigned char>(names[k][0]) & 31] |= 1u << k;
    pending |= 1u << k;
  }
  const size_t size = text.size();
  for (size_t p = from; p < size && pending; ++p) {
    uint32_t candidates = byFirst[static_cast<unsigned char>(text[p]) & 31] & pending;
    while (candidates) {
      const int k = __builtin_ctz(candidates);
      candidates &= candidates - 1;
      const size_t n = length_[k];
      if (p + n > size) continue;
      size_t i = 0;
      while (i < n && lowerAscii(text[p + i]) == lowerAscii(names[k][i])) ++i;
      if (i == n) {
        first_[k] = p;
        pending &= ~(1u << k);
      }
    }
  }
}

Lookup Block::find(size_t index, std::string& value) const {
  value.clear();
  if (index >= count_ || first_[index] == std::string::npos) return kAbsent;
  return valueAfter(text_, first_[index] + length_[index], value);
}

namespace {
Lookup valueAfter(const std::string& block, size_t p, std::string& value) {
  while (p < block.size() && blank(block[p])) ++p;
  if (p >= block.size() || block[p] != ':') return kMalformed;
  ++p;
  while (p < block.size() && blank(block[p])) ++p;
  const size_t end = block.find_first_of("\r\n", p);
  if (end == std::string::npos) return kAbsent;
  if (end == p || static_cast<unsigned char>(block[p]) > 127) return kMalformed;
  value.assign(block, p, end - p);
  return kPresent;
}
}  // namespace

int64_t toInt64(const std::string& value) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  uint64_t v = 0;
  const uint64_t cap = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    v = v * 10 + static_cast<uint64_t>(value[i] - '0');
    if (v > cap) {
      v = cap;
      break;
    }
  }
  return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

uint64_t toUInt64(const std::string& value) {
  uint64_t v = 0;
  for (size_t i = 0; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    const uint64_t d = static_cast<uint64_t>(value[i] - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::numeric_limits<uint64_t>::max();
    v = v * 10 + d;
  }
  return v;
}

}  // namespace HeaderFields
}  // namespace SysUtils
