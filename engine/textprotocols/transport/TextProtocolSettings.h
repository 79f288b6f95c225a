// Periods, limits and the login key of the recorder text protocols. Tests
// shorten the periods before they start any object; the defaults are the
// values the recorders expect.
#pragma once

#include <cstdint>
#include <string>

namespace TextProtocols {

struct Settings {
  // RC4 key the recorders decipher the login password with. It stays on the
  // wire because every recorder expects it; never log it.
  std::string loginCipherKey = "Tq8mVx3kLp2z";

  // Request transport.
  uint32_t connectTimeoutMs = 7000;
  uint32_t handshakeReplyTimeoutMs = 60000;  // per byte of the reply header
  uint32_t roppLoginReplyTimeoutMs = 5000;   // per byte
  uint32_t headerTimeoutMs = 5000;           // per byte of ordinary replies
  uint32_t timeZoneInfoTimeoutMs = 5000;
  size_t maxHeaderBytes = 64 * 1024;          // a reply header longer than this is refused
  uint32_t maxBodyBytes = 32u * 1024 * 1024;  // any body or payload a peer announces
  uint32_t maxTextCount = 4096;               // counts of records announced in header texts

  // One-shot requests of the ROSP client after the login.
  uint32_t requestConnectTimeoutMs = 20000;
  uint32_t requestReplyTimeoutMs = 30000;  // per byte of the reply header
  uint32_t requestBodyTimeoutMs = 5000;    // per byte of a reply body
  uint32_t joystickReplyTimeoutMs = 5000;  // per byte
  uint32_t logoutReplyTimeoutMs = 60000;   // per byte
  uint32_t talkAnswerTimeoutMs = 5000;
  uint32_t talkBufferBytes = 16000;  // largest PCM block and encoded packet of one talk call

  // ROSP live channels and their group.
  uint32_t liveConnectTimeoutMs = 20000;
  uint32_t liveReplyTimeoutMs = 5000;  // per byte
  size_t liveKeyFrameQueueLimit = 17;  // a key frame finding this many packets queued drops them
  uint32_t liveIdleSleepMs = 1;
  uint32_t reconnectCheckMs = 500;
  int64_t reconnectDelayMs = 30000;  // a failed channel is rebuilt no sooner than this

  // Worker threads.
  uint32_t threadStackBytes = 0x40000;
  int workerStopTimeoutMs = 10000;

  // ROSP frame stream receiver.
  uint32_t frameHeaderLengthLimit = 8192000;  // a header length at or above this fails
  uint32_t frameInitialPayloadBytes = 20480;
  uint32_t frameWaitMs = 500;
  uint32_t frameReceiveTimeoutMs = 5000;
  int64_t frameSilenceMs = 46000;

  // ROTEXTSESSION push session.
  int64_t keepAliveIntervalMs = 60000;
  int64_t keepAliveAckTimeoutMs = 180000;
  uint32_t textSessionReceiveTimeoutMs = 5000;
  uint32_t textSessionLoopSleepMs = 10;

  // ROPP requests after the login. The recorders may take long to answer a
  // query; the wait for the first reply byte is bounded all the same so a
  // silent recorder cannot hold the caller for ever.
  uint32_t roppReplyWaitMs = 60000;
  uint32_t roppBodyTimeoutMs = 5000;         // per wait while receiving a camera-list body
  uint32_t roppLogBodyTimeoutMs = 10000;     // per wait while receiving a day-log or record-log body
  uint32_t roppDayLogInitialBytes = 500000;  // first size of the day-log receive buffer
  uint32_t roppChannelLimit = 96;            // channels a reply may announce

  // ROPP remote-file connection.
  uint32_t remoteFileSetupWaitMs = 600000;  // first reply byte of SETUPFILEINFO
  uint32_t remoteFileTimeoutMs = 5000;      // per piece of every remote-file reply
  uint32_t remoteFileInitialBufferBytes = 256 * 1024;

  // Remote-file player.
  uint32_t playerCycleSleepMs = 1;            // after each cycle at speeds of 1 and above
  uint32_t playerSlowCycleSleepMs = 33;       // below normal speed
  size_t playerVideoQueueLimit = 10;          // decoded pictures waiting per channel
  uint32_t playerGapJumpMs = 10000;           // a picture further ahead is jumped to (one channel)
  uint32_t playerLagMs = 3000;                // falling this far behind raises the drop mode
  uint32_t playerDropSeekLagMs = 1000;        // in drop mode 2, this far behind re-seeks
  uint32_t playerFrameStepMs = 33;            // one frame step
  int playerReadFailureLimit = 5;             // failed reads a catch-up or search tolerates
  uint64_t exportPartByteLimit = 0x73333333;  // a part grows no larger
  int64_t exportGapMs = 10001;                // gaps this long are left out of a part
};

// The process-wide instance.
Settings& settings();

}  // namespace TextProtocols
