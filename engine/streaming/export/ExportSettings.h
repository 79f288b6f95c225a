// Periods and limits of the video export, with the values the recorders and
// file readers expect as defaults; tests shorten them.
#pragma once

#include <cstdint>

namespace Streaming {

struct ExportSettings {
  // A gap between two written frames above this (100-ns units) starts a new file.
  int64_t splitGapLimit = 100000000;
  // A key frame after this many bytes in one file starts a new file (kinds 1 to 4).
  uint64_t splitSizeLimit = 1932735282ULL;
  // The stream reader is held back while the queue spans this much media (100-ns units).
  int64_t queueHoldSpan = 100000000;
  // Pause of the finisher thread when it has nothing to seal.
  int64_t finisherPollMicros = 500000;
  // Pause of the progress thread between two reports.
  int64_t progressPollMicros = 1000;
  // Longest pause of the dispatcher thread when its queue is empty.
  int64_t dispatcherPollMicros = 1000;
  // Least time between two "adding watermark" log lines.
  int64_t watermarkLogIntervalMicros = 1000000;
  // Frame rate written into every file's header.
  double fileFrameRate = 30.0;
  // Bit rate of the AAC audio of a MOV file.
  int32_t aacBitRate = 32000;
  // A file that is to get audio holds its first pictures back until the
  // first audio arrives (the audio track has to be declared before anything
  // is written), at most this many; a file without audio by then has none.
  int32_t audioWaitFrames = 150;
  // How long the export controller waits after starting each metadata export.
  int64_t metadataStartWaitMillis = 5000;
};

ExportSettings& exportSettings();

}  // namespace Streaming
