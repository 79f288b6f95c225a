// Message values and text utilities of the recorder text protocols: keyed
// value readers over a reply's header block, the throwing readers, printf-style
// formatting, UTF-8/wide conversion and a cursor over byte-encoded bodies.
#pragma once

#include <cstdint>
#include <exception>
#include <ios>
#include <string>
#include <vector>

// Texts of the message framing every recorder text protocol shares.
namespace RpWire {
inline constexpr char kHeaderEnd[] = "\r\n\r\n";
inline constexpr char kContentLengthKey[] = "Content-Length:";
}  // namespace RpWire

// Common to what the throwing readers throw, so a request can treat a reply
// that lacks a value, or holds one it cannot use, as unusable with one catch,
// without catching anything the readers did not mean (out of memory, say).
// Each thrown type also derives from its standard exception.
class RpReplyError {
 public:
  virtual ~RpReplyError() = default;
};

// Thrown by the throwing readers when the key is absent.
class exceptionFindNothing : public std::exception, public RpReplyError {
 public:
  ~exceptionFindNothing() override = default;
  const char* what() const noexcept override { return "key not found"; }
};

// Thrown when a value does not convert, or a count lies beyond its bound.
class exceptionBadValue : public std::ios_base::failure, public RpReplyError {
 public:
  explicit exceptionBadValue(const char* what) : std::ios_base::failure(what) {}
};

bool GetHeaderLine(const char* text, const char* key, std::string* value);
bool GetHeaderLine(const std::string& text, const std::string& key, std::string* value);
bool GetHeaderToken(const char* text, const char* key, std::string* value);
bool GetHeaderInt(const char* text, const char* key, int* value);
bool GetHeaderUInt(const char* text, const char* key, uint32_t* value);
bool GetHeaderUIntChecked(const char* text, const char* key, uint32_t* value);
bool GetHeaderUInt64(const char* text, const char* key, uint64_t* value);
bool GetHeaderFloat(const char* text, const char* key, float* value);
bool GetHeaderByteSum(const std::string& text, const std::string& key, uint8_t* value);

// Throw exceptionFindNothing when the key is absent and exceptionBadValue (a
// std::ios_base::failure) when the value does not convert.
int FindInt(const std::string& text, const std::string& key);
uint64_t FindUInt64(const std::string& text, const std::string& key);
bool FindBool(const std::string& text, const std::string& key);

std::string FormatString(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
int ScanInt(const std::string& text);
std::string Concat(const char* prefix, const std::string& text);
bool SplitUrlHost(const std::string& url, std::string* host);

// True when the text may stand in a request line or header value: no CR, LF or
// other control character. Names from users and recorders pass through this.
bool IsSafeHeaderValue(const std::string& text);

class CByteReader {
 public:
  CByteReader() = default;
  CByteReader(const CByteReader&) = delete;
  CByteReader& operator=(const CByteReader&) = delete;

  void Load(const uint8_t* data, uint32_t length);
  uint32_t Remaining() const { return m_remaining; }
  bool ReadU32(uint32_t* value);
  bool ReadBlock16(uint8_t out[16]);
  bool Take(uint32_t length, const uint8_t** data);

 private:
  std::vector<uint8_t> m_data;
  uint32_t m_cursor = 0;
  uint32_t m_remaining = 0;
};

bool ReadLengthPrefixedString(CByteReader& reader, std::string* out);
