/*
 * Formats log messages into fixed stack buffers and sends each to the engine's console as one line
 * with its level in front. logWrite() can add the text of an error number, logWarnErrno() passes
 * it the current errno, and logMsg() goes straight to emit() without one. Text that is too long is
 * cut, not rejected.
 */
#include "sysutils/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sysutils/EngineLog.h"
#include "sysutils/Settings.h"

namespace SysUtils {

namespace {
constexpr const char* kLevelNames[] = {"debug", "msg", "warn", "err"};
constexpr const char kUnknownLevel[] = "???";

// Both strerror_r flavours: GNU returns the text, XSI fills the buffer.
const char* errorText(char* (*)(int, char*, size_t), int err, char* buf, size_t len) {
  // The returned text need not be in buf, so callers must use the result.
  return strerror_r(err, buf, len);
}
[[maybe_unused]] const char* errorText(int (*)(int, char*, size_t), int err, char* buf, size_t len) {
  if (strerror_r(err, buf, len) != 0) std::snprintf(buf, len, "Unknown error %d", err);
  return buf;
}

// The engine's one sink takes whole lines, so the level's name is put in
// front here rather than written separately.
int emit(int level, const char* message) {
  // A negative level writes the message without any prefix.
  if (level < 0) return engineConsole(kEngineStderr, message);
  const char* name = level <= kLogErr ? kLevelNames[level] : kUnknownLevel;
  // The longest prefix is 8 characters and sizeof adds the terminator, so a full message buffer
  // still fits uncut.
  char line[Settings::kLogBufferBytes + sizeof "[debug] "];
  std::snprintf(line, sizeof line, "[%s] %s", name, message);
  return engineConsole(kEngineStderr, line);
}

void format(char* buf, size_t size, const char* fmt, va_list args) {
  buf[0] = '\0';
  if (fmt) std::vsnprintf(buf, size, fmt, args);
  buf[size - 1] = '\0';
}
}  // namespace

int logWrite(int level, int errorNumber, const char* fmt, va_list args) {
  char buf[Settings::kLogBufferBytes];
  format(buf, sizeof buf, fmt, args);
  if (errorNumber >= 0) {
    const size_t len = std::strlen(buf);
    // A longer message goes out without the error text.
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
  // Saved first, because later calls may change errno.
  const int err = errno;
  va_list args;
  va_start(args, fmt);
  const int rc = logWrite(kLogWarn, err, fmt, args);
  va_end(args);
  return rc;
}

}  // namespace SysUtils
