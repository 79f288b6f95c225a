#include "engine/media/FFmpegLog.h"

#include <cstdarg>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "sysutils/Log.h"
#include "sysutils/Settings.h"

namespace rodex {
namespace {

struct LevelRow {
  int avLevel;
  int engineLevel;
};

// Most severe first: a message takes the first row it is at least as severe as.
const LevelRow kLevels[] = {
    {AV_LOG_ERROR, SysUtils::kLogErr},
    {AV_LOG_WARNING, SysUtils::kLogWarn},
    {AV_LOG_INFO, SysUtils::kLogMsg},
};

int engineLevelOf(int avLevel) {
  for (const LevelRow& row : kLevels)
    if (avLevel <= row.avLevel) return row.engineLevel;
  return SysUtils::kLogDebug;
}

// FFmpeg hands some lines over in pieces, and the engine log takes whole
// lines: the pieces wait here, per thread, for their line end. The line
// goes out at the level of its most severe piece.
struct PendingLine {
  std::string text;
  int avLevel = AV_LOG_TRACE;
  int printPrefix = 1;
};
thread_local PendingLine tPending;

void writeLine(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void writeLine(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SysUtils::logWrite(level, -1, format, args);
  va_end(args);
}

void onAvLog(void* context, int level, const char* format, va_list args) {
  // The bits above the level's byte choose a terminal colour.
  if (level >= 0) level &= 0xff;
  if (level > av_log_get_level()) return;
  PendingLine& pending = tPending;
  char piece[SysUtils::Settings::kLogBufferBytes];
  va_list copy;
  va_copy(copy, args);
  const int written = av_log_format_line2(context, level, format, copy, piece, sizeof piece, &pending.printPrefix);
  va_end(copy);
  if (written < 0) return;
  // Texts from streams and files may carry control bytes, which must not
  // reach a terminal or a log file as such.
  for (const char* p = piece; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    pending.text += (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F ? '?' : *p;
  }
  if (level < pending.avLevel) pending.avLevel = level;
  const size_t limit = SysUtils::Settings::kLogBufferBytes - 1;
  if (pending.text.empty() || (pending.text.back() != '\n' && pending.text.size() < limit)) return;
  if (pending.text.size() > limit) pending.text.resize(limit);
  writeLine(engineLevelOf(pending.avLevel), "%s", pending.text.c_str());
  pending.text.clear();
  pending.avLevel = AV_LOG_TRACE;
}

}  // namespace

void routeFFmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&onAvLog); });
}

}  // namespace rodex
