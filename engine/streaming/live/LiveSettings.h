// Tunables of the live sessions, players and stream clients, with the values
// the servers and screens expect as defaults. Tests shorten them before they
// create the objects that read them.
#pragma once

#include <cstdint>
#include <string>

namespace Streaming {

struct LiveSettings {
  // Configuration file read by every live session ("decode=", "delay_deliver=");
  // a relative name is looked up in the current working directory.
  std::string configFile = "liveview.ini";

  // How often the player hands its sessions the time that passed, over which
  // they measure frame and bit rates (their clocks themselves run with the
  // monotonic clock).
  int64_t statisticsTickMicros = 250000;
  // The session threads' shortest sleep while they wait for a part's time.
  int64_t pollSleepMicros = 1000;
  // Longest nap of a session thread waiting for a part's time.
  int64_t idleWaitMicros = 50000;
  // Longest wait of a session thread whose queue is empty: a new element and
  // the thread's stop both wake it, so this is only a safety net.
  int64_t emptyWaitMicros = 1000000;

  // All in 100-ns units.
  // Frame and bit rates are recomputed when this much time has passed.
  int64_t statisticsPeriod = 10000000;
  // A part this far ahead of the running clock (or any step back) is a time jump.
  int64_t timeJumpLimit = 10000000;
  // The source queue may span the delivery delay plus this much; beyond it
  // parts are dropped up to the next key frame.
  int64_t queueSpanLimit = 10000000;
  // Parts the source queue may hold whatever their times say: a server whose
  // times keep jumping ahead keeps a resync pending, which suspends the span
  // rule above, and would otherwise grow the queue without end.
  int32_t sourceQueueLimit = 2000;
  // Decoded frames and audio this far (plus the delay) behind the clock are late.
  int64_t lateLimit = 30000000;
  // Audio is taken from its delivery queue at most this far (plus the delay) ahead.
  int64_t audioAheadLimit = 40000000;

  // Stream clients: WaitIdle's sleep between checks and its default rounds.
  int waitIdleSleepMillis = 100;
  int waitIdleDefaultRounds = 50;
  int waitIdleRoundsPerUnit = 10;
  // RemoveReceiver(wait = true) waits this many units.
  int removeReceiverWaitUnits = 5;
};

// The process-wide instance.
LiveSettings& liveSettings();

}  // namespace Streaming
