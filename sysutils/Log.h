// The base library's diagnostic log: "[level] message" to the standard
// error stream, through the engine's one sink (sysutils/EngineLog.h), which an
// application may replace. Messages carry their own line end; they are cut
// at 1,023 characters.
#pragma once

#include <cstdarg>

namespace SysUtils {

enum LogLevel : int {
  kLogDebug = 0,
  kLogMsg = 1,
  kLogWarn = 2,
  kLogErr = 3,
};

// errorNumber < 0: no error text. A negative level prints the bare message,
// a level above kLogErr the name "???". Returns the output call's result.
int logWrite(int level, int errorNumber, const char* format, va_list args);
int logMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Level warn with the text of the current errno appended.
int logWarnErrno(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace SysUtils
