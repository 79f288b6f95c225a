// Process-wide tunables of the media pipeline, with their production values
// as defaults. Tests change them before they create the filters that read them.
#pragma once

#include <cstdint>
#include <string>

namespace rodex {

struct Settings {
  // Thread filter: frames it queues at most, and the longest its thread
  // sleeps before it looks at the queue and its stop flag again.
  int threadFilterQueueLimit = 30;
  int64_t threadFilterPollMicros = 1000;

  // Threads libavcodec may use inside one video decoder (slice threading
  // only, so one part still gives its picture at once); 0 lets libavcodec
  // choose.
  int videoDecoderThreads = 1;
  // Largest picture (width x height) a video decoder accepts: a damaged or
  // hostile header must not make it allocate gigabytes. 8192 x 4320.
  int64_t videoDecoderMaxPixels = 8192LL * 4320LL;

  // MxPEG codec plug-in: base name of "lib<name>.so", loaded only from the
  // executable's own folder.
  std::string mxpegPluginName = "mxpeg_codec";
  // MP4 muxer plug-in of the exports, found the same way.
  std::string mp4MuxerPluginName = "mp4muxer";
};

Settings& settings();

}  // namespace rodex
