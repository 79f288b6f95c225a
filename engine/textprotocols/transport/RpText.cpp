/*
 * Turns reply texts and byte bodies into values, and values into text. The GetHeader readers share
 * FindValue to locate a key, cut out a line or token and answer false on failure, whereas the Find
 * readers throw. The remaining functions format text, convert between UTF-8 and wide strings, and
 * check or split strings. CByteReader walks a private copy of a body, and ReadLengthPrefixedString
 * builds on it.
 */
#include "engine/textprotocols/transport/RpText.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "sysutils/Utf8.h"

namespace {

// Position of the value after `key` (blanks skipped), or null when absent.
const char* FindValue(const char* text, const char* key) {
  if (!text || !key) return nullptr;
  // A case-sensitive substring search: the first occurrence anywhere in the text counts, not just
  // one at the start of a line.
  const char* at = strstr(text, key);
  if (!at) return nullptr;
  at += strlen(key);
  while (*at == ' ') ++at;
  return at;
}

std::string TakeLine(const char* at) {
  size_t n = strcspn(at, "\r\n");
  return std::string(at, n);
}

// Ends at a blank or semicolon as well as at the line end, so "200 OK" gives "200".
std::string TakeToken(const char* at) {
  size_t n = strcspn(at, "\r\n ;");
  return std::string(at, n);
}

}  // namespace

// An absent key leaves *value as it was; a key with nothing behind it gives true and an empty
// string.
bool GetHeaderLine(const char* text, const char* key, std::string* value) {
  const char* at = FindValue(text, key);
  if (!at) return false;
  value->clear();
  *value = TakeLine(at);
  return true;
}

bool GetHeaderLine(const std::string& text, const std::string& key, std::string* value) {
  return GetHeaderLine(text.c_str(), key.c_str(), value);
}

bool GetHeaderToken(const char* text, const char* key, std::string* value) {
  const char* at = FindValue(text, key);
  if (!at) return false;
  value->clear();
  *value = TakeToken(at);
  return true;
}

// Absent key: *value stays untouched. Key present but no number: *value is 0 and the result false.
bool GetHeaderInt(const char* text, const char* key, int* value) {
  const char* at = FindValue(text, key);
  if (!at) return false;
  *value = 0;
  return sscanf(TakeToken(at).c_str(), "%d", value) == 1;
}

bool GetHeaderUInt(const char* text, const char* key, uint32_t* value) {
  const char* at = FindValue(text, key);
  if (!at) return false;
  *value = 0;
  return sscanf(TakeToken(at).c_str(), "%" SCNu32, value) == 1;
}

// Differs from GetHeaderUInt in writing *value only after a successful conversion, so a caller's
// default survives bad text.
bool GetHeaderUIntChecked(const char* text, const char* key, uint32_t* value) {
  const char* at = FindValue(text, key);
  if (!at) return false;
  uint32_t v = 0;
  if (sscanf(TakeToken(at).c_str(), "%" SCNu32, &v) != 1) return false;
  *value = v;
  return true;
}

bool GetHeaderUInt64(const char* text, const char* key, uint64_t* value) {
  const char* at = FindValue(text, key);
  if (!at) return false;
  *value = 0;
  return sscanf(TakeToken(at).c_str(), "%" SCNu64, value) == 1;
}

bool GetHeaderFloat(const char* text, const char* key, float* value) {
  const char* at = FindValue(text, key);
  if (!at) return false;
  *value = 0;
  return sscanf(TakeToken(at).c_str(), "%f", value) == 1;
}

// Adds the bytes of the rest of the line modulo 256: "zzz" is 3 * 122 = 366, which gives 110.
bool GetHeaderByteSum(const std::string& text, const std::string& key, uint8_t* value) {
  const char* at = FindValue(text.c_str(), key.c_str());
  if (!at) return false;
  uint8_t sum = 0;
  for (unsigned char c : TakeLine(at)) sum = static_cast<uint8_t>(sum + c);
  *value = sum;
  return true;
}

namespace {

template <typename T>
T FindValueThrowing(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) throw exceptionFindNothing();
  std::istringstream stream(text.substr(at + key.size()));
  T value{};
  // Extraction skips leading whitespace, line breaks included, and stops at the first character
  // that does not fit, so "12;x" gives 12. A number out of range for T fails and throws.
  if (!(stream >> value)) throw exceptionBadValue("value does not convert");
  return value;
}

}  // namespace

int FindInt(const std::string& text, const std::string& key) { return FindValueThrowing<int>(text, key); }

uint64_t FindUInt64(const std::string& text, const std::string& key) {
  return FindValueThrowing<unsigned long long>(text, key);
}

// Stream extraction into bool takes numbers, and only 0 or 1: "true" or "2" throws
// exceptionBadValue.
bool FindBool(const std::string& text, const std::string& key) { return FindValueThrowing<bool>(text, key); }

std::string FormatString(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
  // real formatting.
  va_copy(measure, args);
  int needed = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string result;
  if (needed >= 0) {
    // The extra one is for the terminating NUL: 511 characters still fit the stack buffer, 512 go
    // to the heap.
    if (needed + 1 <= 512) {
      char buffer[512];
      vsnprintf(buffer, sizeof buffer, format, args);
      result.assign(buffer, static_cast<size_t>(needed));
    } else {
      std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(needed) + 1]);
      vsnprintf(buffer.get(), static_cast<size_t>(needed) + 1, format, args);
      result.assign(buffer.get(), static_cast<size_t>(needed));
    }
  }
  va_end(args);
  // Written only after formatting is done, so the old text of *out may itself be one of the
  // arguments.
  if (out) *out = result;
  return result;
}

// Our own codec: glibc's iconv cannot be told to discard ill-formed input the
// way the recorders' texts need, and the conversion is small.
std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    uint32_t c = static_cast<uint32_t>(wc);
    if (c == 0) break;
    // One surrogate or out-of-range value discards the whole text, whereas Utf8ToWide drops only
    // the offending bytes.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::string();
    SysUtils::appendUtf8(out, c);
  }
  return out;
}

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b == 0) break;
    uint32_t c;
    size_t len;
    // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes
    // to 0, below 0x80, and is refused.
    uint32_t min;
    if (b < 0x80) {
      c = b;
      len = 1;
      min = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      len = 2;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      len = 3;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      len = 4;
      min = 0x10000;
    } else {
      ++i;  // stray continuation or invalid lead byte: dropped
      continue;
    }
    // A sequence cut off by the end of the text loses only its lead byte here; the bytes after it
    // are then judged on their own.
    if (i + len > n) {
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 over 0x82 to 0x20AC.
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      ++i;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += len;
  }
  return out;
}

// Text without a leading number gives 0, the same as a real zero.
int ScanInt(const std::string& text) {
  int value = 0;
  if (sscanf(text.c_str(), "%d", &value) != 1) return 0;
  return value;
}

std::string Concat(const char* prefix, const std::string& text) { return std::string(prefix ? prefix : "") + text; }

bool SplitUrlHost(const std::string& url, std::string* host) {
  host->clear();
  size_t at = url.find("://");
  if (at == std::string::npos) return false;
  at += 3;
  size_t end = url.find('/', at);
  *host = url.substr(at, end == std::string::npos ? std::string::npos : end - at);
  return true;
}

// Bytes from 0x80 up pass, so UTF-8 names are accepted; a tab is refused, and empty text passes.
bool IsSafeHeaderValue(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Copies the data, so the caller's buffer may go afterwards. From here on m_cursor plus
// m_remaining equals the size of m_data, and a read that fails changes neither.
void CByteReader::Load(const uint8_t* data, uint32_t length) {
  m_data.assign(data, data + length);
  m_cursor = 0;
  m_remaining = length;
}

// Assembles little-endian whatever the host's byte order: 10 01 00 00 is 0x110, or 272.
bool CByteReader::ReadU32(uint32_t* value) {
  if (m_remaining < 4) return false;
  const uint8_t* p = m_data.data() + m_cursor;
  *value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  m_cursor += 4;
  m_remaining -= 4;
  return true;
}

bool CByteReader::ReadBlock16(uint8_t out[16]) {
  if (m_remaining < 16) return false;
  memcpy(out, m_data.data() + m_cursor, 16);
  m_cursor += 16;
  m_remaining -= 16;
  return true;
}

// Lends a pointer into the reader's own copy, valid until the next Load or the reader's end.
// Comparing with m_remaining avoids a sum of cursor and length that could wrap.
bool CByteReader::Take(uint32_t length, const uint8_t** data) {
  if (m_remaining < length) return false;
  *data = m_data.data() + m_cursor;
  m_cursor += length;
  m_remaining -= length;
  return true;
}

// Answers true in every case: a missing, zero or too large length shows as an empty string. With a
// too large length the four length bytes are consumed, but nothing after them.
bool ReadLengthPrefixedString(CByteReader& reader, std::string* out) {
  out->clear();
  uint32_t length = 0;
  if (!reader.ReadU32(&length)) length = 0;
  const uint8_t* data = nullptr;
  if (length == 0 || !reader.Take(length, &data)) return true;
  const char* text = reinterpret_cast<const char*>(data);
  // Cuts at the first NUL, so an 8-byte field holding "cam1" and four NULs gives "cam1", though
  // the cursor has moved past all 8.
  out->assign(text, strnlen(text, length));
  return true;
}
