#include "sysutils/Log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sysutils/Settings.h"

namespace SysUtils {

namespace {
std::atomic<LogSink> g_sink{nullptr};

constexpr const char* kLevelNames[] = {"debug", "msg", "warn", "err"};
constexpr const char kUnknownLevel[] = "???";

// Both strerror_r flavours: GNU returns the text, XSI fills the buffer.
const char* errorText(char* (*)(int, char*, size_t), int err, char* buf, size_t len) {
  return strerror_r(err, buf, len);
}
[[maybe_unused]] const char* errorText(int (*)(int, char*, size_t), int err, char* buf, size_t len) {
  if (strerror_r(err, buf, len) != 0) std::snprintf(buf, len, "Unknown error %d", err);
  return buf;
}

int emit(int level, const char* message) {
  if (LogSink sink = g_sink.load()) return sink(level, message);
  if (level < 0) return std::fputs(message, stderr);
  const char* name = level <= kLogErr ? kLevelNames[level] : kUnknownLevel;
  return std::fprintf(stderr, "[%s] %s", name, message);
}

void format(char* buf, size_t size, const char* fmt, va_list args) {
  buf[0] = '\0';
  if (fmt) std::vsnprintf(buf, size, fmt, args);
  buf[size - 1] = '\0';
}
}  // namespace

void setLogSink(LogSink sink) { g_sink.store(sink); }

LogSink logSink() { return g_sink.load(); }

int logWrite(int level, int errorNumber, const char* fmt, va_list args) {
  char buf[Settings::kLogBufferBytes];
  format(buf, sizeof buf, fmt, args);
  if (errorNumber >= 0) {
    const size_t len = std::strlen(buf);
    if (len <= Settings::kLogErrnoTextMaxMessage) {
      char textBuf[256];
      const char* text = errorText(&strerror_r, errorNumber, textBuf, sizeof textBuf);
      std::snprintf(buf + len, sizeof buf - len, ": %s", text);
    }
  }
  return emit(level, buf);
}

int logMsg(const char* fmt, ...) {
  char buf[Settings::kLogBufferBytes];
  va_list args;
  va_start(args, fmt);
  format(buf, sizeof buf, fmt, args);
  va_end(args);
  return emit(kLogMsg, buf);
}

int logWarnErrno(const char* fmt, ...) {
  const int err = errno;
  va_list args;
  va_start(args, fmt);
  const int rc = logWrite(kLogWarn, err, fmt, args);
  va_end(args);
  return rc;
}

}  // namespace SysUtils
