#include "sysutils/EngineLog.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "sysutils/Settings.h"
#include "sysutils/Utf8.h"

namespace SysUtils {

const char kEngineLogTag[] = "[RoclientEngine]";

namespace {
std::atomic<EngineLogSink> g_sink{nullptr};

// Messages carry texts that peers sent (MIME types, field values); a control
// byte from a peer must not reach the terminal or log file as such. Line
// ends and tabs stay: the formats supply their own.
char printable(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if ((u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7F) return '?';
  return c;
}

// wchar_t is UTF-32 here. The standard output is byte-oriented (the rest of
// the engine writes narrow text to it), and a stream cannot switch
// orientation, so wide lines are converted and written as narrow text.
void appendWide(std::string& out, wchar_t wc) {
  uint32_t c = static_cast<uint32_t>(wc);
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  SysUtils::appendUtf8(out, c);
}
}  // namespace

int engineLogV(const char* format, va_list args) {
  char buf[Settings::kEngineLogBufferChars];
  buf[0] = '\0';
  if (format) std::vsnprintf(buf, sizeof buf, format, args);
  buf[sizeof buf - 1] = '\0';
  for (char* p = buf; *p; ++p) *p = printable(*p);
  std::string line(kEngineLogTag);
  line += ' ';
  line += buf;
  return engineConsole(kEngineStdout, line.c_str());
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
  for (const wchar_t* p = buf; *p; ++p) {
    if (*p < 0x80)
      line += printable(static_cast<char>(*p));
    else
      appendWide(line, *p);
  }
  return engineConsole(kEngineStdout, line.c_str());
}

int engineLogWide(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = engineLogWideV(format, args);
  va_end(args);
  return rc;
}

void setEngineLogSink(EngineLogSink sink) { g_sink.store(sink); }

EngineLogSink engineLogSink() { return g_sink.load(); }

int engineConsoleF(EngineStream stream, const char* format, ...) {
  char buf[Settings::kEngineLogBufferChars];
  buf[0] = '\0';
  va_list args;
  va_start(args, format);
  if (format) std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  buf[sizeof buf - 1] = '\0';
  return engineConsole(stream, buf);
}

int discardEngineLog(EngineStream, const char*) { return 0; }

int engineConsole(EngineStream stream, const char* text) {
  if (EngineLogSink sink = g_sink.load()) return sink(stream, text);
  std::FILE* out = stream == kEngineStderr ? stderr : stdout;
  const int rc = std::fprintf(out, "%s", text);
  std::fflush(out);
  return rc;
}

}  // namespace SysUtils
