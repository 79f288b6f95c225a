// The live protocols as a live session drives them, and what they call back
// on the session.
#pragma once

#include <cstdint>

namespace SysUtils {
struct SourceFrame;
}

namespace Streaming {

// Status codes a live session hands its owner (protocol and dispatcher).
enum LiveStatus : int {
  kLiveConnecting = 0,
  kLiveConnected = 1,  // the pending live request was sent again
  kLiveLost = 2,       // connection lost, or an attempt failed
  kLivePartTaken = 6,  // a video or metadata part left the source queue
  kLiveError1043 = 7,
  kLiveCodecBuilt = 8,  // the video chain was built for a new codec
  kLiveConnectTimeout = 10,
  kLiveError1002 = 11,
  kLiveError1001 = 12,
  kLiveError1004 = 13,
  kLiveError1016 = 14,
  kLiveError1036 = 15,
  kLiveError1027 = 16,
  kLiveError1028 = 17,
  kLiveError1029 = 18,
  kLiveError1018 = 19,
};

// What a live protocol calls on its owner, on the connection's reactor thread.
class ILVProtocolOwner {
 public:
  virtual ~ILVProtocolOwner() = default;
  // The part is valid only during the call.
  virtual void ReceiveSourceFrame(const SysUtils::SourceFrame& part) = 0;
  virtual void ReportStatus(int code) = 0;
};

class ILVProtocol {
 public:
  virtual ~ILVProtocol() = default;
  virtual int Connect(const char* host, uint16_t port) = 0;
  virtual void Disconnect() = 0;
  virtual void RequestLive(uint32_t sessionId, int32_t streamKind, uint64_t targetServerId, uint64_t serverId,
                           uint64_t deviceId, int32_t profile) = 0;
};

}  // namespace Streaming
