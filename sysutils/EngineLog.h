// The engine's tagged lines on the standard output: "[RoclientEngine]", one
// blank, the message (which brings its own line end). Messages are cut to
// 4,095 bytes (narrow) or 4,095 wide characters.
//
// Every line the engine writes on its own (these tagged lines, the base
// library's "[level]" diagnostics of sysutils/Log.h, the runtime's start-up
// and shut-down lines, the thread policy lines, the managers' status lines)
// goes through one sink, which an application may replace to capture or
// silence them; the default writes them where they always went (standard
// output, or standard error for the failure lines and the diagnostics) and
// flushes the stream, so a line is out before whatever it announces.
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

enum EngineStream : int { kEngineStdout = 0, kEngineStderr = 1 };
// Receives each line (with its own line end, if any) and the stream the
// default would write it to. Must be callable from any thread; null restores
// the default.
using EngineLogSink = int (*)(EngineStream stream, const char* text);
void setEngineLogSink(EngineLogSink sink);
EngineLogSink engineLogSink();
// A sink that drops every line: setEngineLogSink(&discardEngineLog) silences
// the engine.
int discardEngineLog(EngineStream stream, const char* text);
// Hands one finished line to the sink (or writes it to `stream`).
int engineConsole(EngineStream stream, const char* text);
// Formats one line (cut like the tagged lines, no tag added) and hands it on.
int engineConsoleF(EngineStream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace SysUtils
