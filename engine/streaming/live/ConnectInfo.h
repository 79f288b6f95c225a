// The connection record every streaming session and query is opened with.
#pragma once

#include <cstdint>

#include "sysutils/Time64.h"

namespace Streaming {

constexpr int kConnectTextBytes = 260;  // host, user and password: at most 259 bytes and the terminator

// Protocol generation of SConnectInfo::protocolGeneration.
enum ProtocolGeneration : int32_t {
  kGenerationFirst = 0,   // Borea 1.x
  kGenerationSecond = 1,  // Borea 2.x and Aurelin
};

// Stream kind of SConnectInfo::streamKind.
enum StreamKind : int32_t {
  kStreamKindCamera = 2,
  kStreamKindMetadata = 3,
};

}  // namespace Streaming

struct SConnectInfo {
  uint32_t sessionId = 0;
  uint64_t targetServerId = 0;
  uint64_t originalServerId = 0;
  uint64_t deviceId = 0;
  char host[Streaming::kConnectTextBytes] = {};  // UTF-8
  int32_t port = 0;                              // used as 16 bits
  int32_t profile = 0;
  char userName[Streaming::kConnectTextBytes] = {};
  char password[Streaming::kConnectTextBytes] = {};
  int32_t protocolGeneration = Streaming::kGenerationSecond;
  int32_t streamKind = Streaming::kStreamKindCamera;
  int32_t reserved = 0;  // creators set 7; nothing reads it
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  uint8_t outputConversion = 0;
  // Login of the event channels: kind (1 client, 2 and 3 joining with an
  // existing session id, others by versions alone), application role, matrix.
  int32_t connectSessionType = 0;
  int32_t appRoleType = 7;
  int64_t matrixId = 0;
};

namespace Streaming {

// Copies text into one of the record's text fields, cut to 259 bytes (never
// in the middle of a UTF-8 sequence) and zero-terminated.
void CopyConnectText(char (&field)[kConnectTextBytes], const char* text);

}  // namespace Streaming
