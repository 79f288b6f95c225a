// Tunables of the playback player, sessions and handlers, with the values the
// servers and screens expect as defaults. Tests shorten them before they
// create the objects that read them. Media times are in 100-ns units.
#pragma once

#include <cstdint>
#include <string>

namespace Streaming {

struct PlaybackSettings {
  // Read by every playback session ("decode=", "recvIOnly="); relative names
  // are looked up in the current working directory.
  std::string configFile = "playback.ini";

  // Longest the clock thread waits between two publications when no command
  // wakes it (sessions measure their frame and bit rates at publications),
  // and the media units the clock advances per microsecond of wall time at
  // speed 1 (10 is real time; tests raise it to play a recording faster
  // without changing the speed the sessions see).
  int64_t statisticsTickMicros = 250000;
  // The clock thread's period while clock tasks (export sessions, polled
  // state machines) are registered.
  int64_t clockTaskMicros = 1000;
  int64_t clockUnitsPerMicro = 10;
  int64_t stepUnits = 500000;        // StepForward / StepBackward
  int64_t jumpInterval = 600000000;  // JumpForward / JumpBackward at construction

  // Session thread: longest wait for a wake-up.
  int64_t sessionWaitMicros = 200000;
  // Forward: fetch while the video handler's source queue spans less than
  // this, and holds fewer parts than aheadParts (a server whose times repeat
  // or run backwards keeps the span small however many parts wait).
  int64_t aheadSpan = 9999999;
  int32_t aheadParts = 250;
  // Playing: seek again when the clock runs this far past the last part (or
  // half of it while the lag is unstable).
  int64_t behindLimit = 20000000;
  int64_t unstableBehindLimit = 10000000;
  int64_t lagStableStep = 2000001;
  // Reverse: windows start this far before the clock (less the key-frame
  // latency when forced to display), and a new one is sought once the clock
  // is within reverseRefetch of the window start.
  int64_t reverseWindow = 20000000;
  int64_t reverseForcedWindow = 10000000;
  int64_t reverseRefetch = 10000000;
  // A window whose end falls inside a group of pictures takes at most this
  // many parts past its end: a reordering decoder needs the parts after a
  // place to hand out the picture of that place (16 is H.264's deepest).
  int32_t reverseReorderParts = 16;
  // A key frame later than this after its request forces display.
  int64_t forceDisplayLatency = 9999999;
  // Frame and bit rates are recomputed after this much clock time.
  int64_t statisticsPeriod = 9999999;

  // Handlers: longest wait of a delivery thread for a frame to fall due
  // (every event that can make one due wakes it at once; this only bounds a
  // missed one), the source span that flushes to a key frame, lateness limits
  // by speed, and how far ahead audio is taken and how old it may be.
  int64_t handlerIdleMicros = 50000;
  int64_t flushSpan = 99999999;
  int64_t lateLimit = 10000000;
  int64_t lateLimitSpeed8 = 39999999;
  int64_t lateLimitSpeed4 = 19999999;
  int64_t reverseAheadLimit = 10000000;
  int64_t audioAhead = 20000000;
  int64_t audioLateLimit = 9999999;
  // A metadata session stops asking for transactions once what it received
  // runs this far ahead of the clock, and asks again (after seeking to its
  // last received time) once it is no more than metadataResume ahead.
  int64_t metadataHoldAhead = 100000000;
  int64_t metadataResume = 49999999;
  // Playing, a metadata session more than this far off the clock seeks
  // metadataRefetch ahead of it (behind it in reverse).
  int64_t metadataBehindLimit = 20000000;
  int64_t metadataRefetch = 10000000;
};

// The process-wide instance.
PlaybackSettings& playbackSettings();

}  // namespace Streaming
