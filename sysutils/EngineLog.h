// The engine's tagged lines on the standard output: "[RoclientEngine]", one
// blank, the message (which brings its own line end). Messages are cut to
// 4,095 bytes (narrow) or 4,095 wide characters.
//
// Formats: 64-bit values use PRId64 (wide: L"%" PRId64 works by literal
// concatenation); in a wide format "%s" takes a narrow string.
#pragma once

#include <cinttypes>
#include <cstdarg>
#include <cwchar>

namespace SysUtils {

extern const char kEngineLogTag[];  // "[RoclientEngine]"

int engineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
int engineLogV(const char* format, va_list args);
int engineLogWide(const wchar_t* format, ...);
int engineLogWideV(const wchar_t* format, va_list args);

}  // namespace SysUtils
