// Process-wide tunables of the base runtime library. Every fixed period and
// limit lives here with its production value as default, so that tests can
// shorten a clock before they start the objects that read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace SysUtils {

// Namespace URI bound to the "rp" prefix when no other is configured. The
// servers match requests by it, so a deployment sets the real value.
constexpr const char* kDefaultRpNamespace = "urn:example:borea-rp";

struct Settings {
  // ---- Runtime: pools, threads, spin lock ---------------------------------
  // Max-free size handed to every pool's allocator (all users pass 1 MiB).
  int aprPoolMaxFreeBytes = 1048576;
  // Spin lock slow path: reads of the word before yielding (multi-CPU only)
  // and the sleep between further attempts.
  int spinLockSpinCount = 1000;
  long spinLockSleepNanos = 1000000;

  // ---- Engine log ----------------------------------------------------------
  // Buffer sizes are stack buffers, hence compile-time limits.
  static constexpr size_t kLogBufferBytes = 1024;
  // Longest message that still gets ": <error text>" appended.
  static constexpr size_t kLogErrnoTextMaxMessage = 1020;
  // Tagged engine lines ("[RoclientEngine] ...").
  static constexpr size_t kEngineLogBufferChars = 4096;

  // ---- Callback watchdog ---------------------------------------------------
  // A callback that runs longer than this is reported (strictly greater).
  int64_t callbackWatchdogThresholdMicros = 1000000;

  // ---- Multi-site helper ---------------------------------------------------
  // Key of the cipher that guards the address book's passwords, in the
  // settings file and in the book the main server keeps: books written under
  // one key give their passwords back only under the same key.
  uint64_t multisiteCipherKey = 0x6B1F4D93A2C8E057ULL;
  // Folder under which each main server and user gets its settings file;
  // empty: "multisite" in the application's data folder.
  std::string multisiteSettingsRoot;
  // Wait before each check of an address-book server's address.
  int64_t multisiteConfirmDelayMicros = 1000000;
  // Pause between two requests to stop the address checks.
  int64_t multisiteStopPollMicros = 500000;

  // ---- Reactor, connections and readers -----------------------------------
  // Scheduler threads: 0 means twice the processor count.
  int schedulerCount = 0;
  // Poll period of a scheduler, and how many poll iterations pass between
  // two idle checks (at 1 ms polls, about every half second).
  int64_t schedulerPollMicros = 1000;
  int schedulerIdleEveryIterations = 500;
  // Descriptors per scheduler poll set, and how often a scheduler whose poll
  // set cannot be created is built again before the pool gives up on it.
  int schedulerPollsetSize = 54;
  int schedulerBuildAttempts = 16;
  // TcpConnect: connect time-out, back-off before a reconnect, and the
  // silence after which an idle-watched connection reconnects.
  int64_t connectTimeoutMicros = 15000000;
  int64_t reconnectBackoffMicros = 3000000;
  int64_t idleTimeoutMicros = 15000000;
  // HttpStreamWriter: patience while the socket stays full, refilled on
  // every byte sent, and the sleep between two tries.
  int64_t writerPatienceMicros = 3000000;
  int64_t writerRetrySleepMicros = 50;
  // Readers: a header block (or part header) must be complete within this
  // many bytes; never more than kReaderHeaderHardCap whatever is set.
  int readerHeaderBlockLimit = 500;
  static constexpr int kReaderHeaderHardCap = 65536;
  // Readers: bytes asked of the socket per receive outside large bodies.
  int readerReceiveBlockBytes = 65536;
  // Readers: the largest body (or piece) taken into one buffer; a peer that
  // announces more gets the reader's failure event, nothing is allocated.
  // The default is the most the buffer manager can serve.
  int64_t readerBodyLimitBytes = 134217723;
  // First-generation playback reader: piece size of large part bodies, the
  // longest chunk-size line, and the largest chunked body it collects.
  int playbackPieceBytes = 12582912;
  int chunkSizeLineLimit = 10;
  int chunkedBodyLimit = 16777216;

  // ---- End of reactor, connections and readers ----------------------------

  // ---- Server schemas -------------------------------------------------------
  // URI of the "rp" prefix, the same for SOAP calls and live request bodies.
  std::string rpNamespace = kDefaultRpNamespace;
};

// The process-wide instance.
Settings& settings();

}  // namespace SysUtils
