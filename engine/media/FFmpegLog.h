// FFmpeg's own messages (av_log) go through the engine log, so the one sink
// an embedding program installs captures or silences them with the rest.
#pragma once

namespace rodex {

// Installs the process's av_log callback, once; every part of the engine
// that opens a libavcodec, libswscale or libavformat context calls it first.
// The callback keeps FFmpeg's level threshold (av_log_set_level) and maps
// its levels onto the engine's: panic, fatal and error to err, warning to
// warn, info to msg, anything more verbose to debug.
void routeFFmpegLog();

}  // namespace rodex
