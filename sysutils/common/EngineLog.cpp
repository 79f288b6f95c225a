#include "sysutils/EngineLog.h"

#include <cstdio>
#include <string>

#include "sysutils/Settings.h"

namespace SysUtils {

const char kEngineLogTag[] = "[RoclientEngine]";

namespace {
// wchar_t is UTF-32 here. The standard output is byte-oriented (the rest of
// the engine writes narrow text to it), and a stream cannot switch
// orientation, so wide lines are converted and written as narrow text.
void appendUtf8(std::string& out, wchar_t wc) {
  uint32_t c = static_cast<uint32_t>(wc);
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
}  // namespace

int engineLogV(const char* format, va_list args) {
  char buf[Settings::kEngineLogBufferChars];
  buf[0] = '\0';
  if (format) std::vsnprintf(buf, sizeof buf, format, args);
  buf[sizeof buf - 1] = '\0';
  return std::fprintf(stdout, "%s %s", kEngineLogTag, buf);
}

int engineLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = engineLogV(format, args);
  va_end(args);
  return rc;
}

int engineLogWideV(const wchar_t* format, va_list args) {
  wchar_t buf[Settings::kEngineLogBufferChars];
  buf[0] = L'\0';
  // A message longer than the buffer makes vswprintf fail, but what fits
  // is already in the buffer: print that.
  if (format) std::vswprintf(buf, Settings::kEngineLogBufferChars, format, args);
  buf[Settings::kEngineLogBufferChars - 1] = L'\0';
  std::string line(kEngineLogTag);
  line += ' ';
  for (const wchar_t* p = buf; *p; ++p) appendUtf8(line, *p);
  return std::fputs(line.c_str(), stdout);
}

int engineLogWide(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = engineLogWideV(format, args);
  va_end(args);
  return rc;
}

}  // namespace SysUtils
