// Playback protocols of the second generation (PBProtocol: "rp:" XML bodies
// posted to "/api/playback") and the first (PBProtocolBorea: SOAP 1.2
// envelopes to the same path), each on one persistent connection, and the
// stream holder they share.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "engine/streaming/live/ConnectInfo.h"
#include "engine/streaming/live/LVStreamHolder.h"
#include "sysutils/BaseProtocol.h"
#include "sysutils/RecursiveMutex.h"

struct apr_xml_elem;

namespace SysUtils {
struct SourceFrame;
}

namespace Streaming {

extern const char kPlaybackPath[];      // "/api/playback"
extern const char kPlaybackTaskName[];  // "playback protocol"

// The replies a playback protocol hands to its session.
class IPBProtocolOwner {
 public:
  virtual ~IPBProtocolOwner() = default;
  virtual void responseConnect(int error, uint32_t playbackSessionId) = 0;
  virtual void responseDisconnect(int error) = 0;
  // flag 0: a media part (or transaction item); the part is valid during the call only.
  virtual void responseSourceFrameGot(int flag, const SysUtils::SourceFrame* part) = 0;
  virtual void responseDone(int notPicture) = 0;
  virtual void ReportStatus(int code) = 0;
  // The connection is up: a session waiting to send may go ahead at once.
  virtual void Wake() {}
  // The connection starts another try after a failure (already reported).
  virtual void Retrying() {}
};

class IPBProtocol {
 public:
  virtual ~IPBProtocol() = default;
  virtual void Open(const char* host, int port) = 0;
  virtual void Close() = 0;
  virtual bool Connect(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t originalServerId,
                       uint64_t deviceId) = 0;
  virtual bool Disconnect(uint32_t sessionId, uint64_t targetServerId, uint64_t deviceId,
                          uint32_t playbackSessionId) = 0;
  virtual bool Seek(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t deviceId,
                    uint32_t playbackSessionId, uint32_t fileSeqNo, time64_t time, bool instant) = 0;
  virtual bool Next(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t deviceId,
                    uint32_t playbackSessionId, bool skipBPFrame, bool excludeAudio, bool excludeVideo) = 0;
  virtual bool Prev(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t deviceId,
                    uint32_t playbackSessionId) = 0;
  virtual bool IsConnected() = 0;
  virtual bool IsIdleTimedOut() = 0;
};

// The live holder posting to "/api/playback"; a connection its owner closed
// stays closed.
class PBStreamHolder : public LVStreamHolder {
 public:
  PBStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password);
};

// Connection, reader events and locks of both generations; the bodies and the
// XML replies are the generation's.
class PBProtocolBase : public SysUtils::BaseProtocol, public IPBProtocol {
 public:
  PBProtocolBase(IPBProtocolOwner* session, const char* user, const char* password, bool idleWatch);
  // Detaches the session (no reply reaches it from here on), then destroys the connection.
  ~PBProtocolBase() override;

  void onConnectionState() override;
  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override;

  void Open(const char* host, int port) override;
  void Close() override;
  bool IsConnected() override;
  bool IsIdleTimedOut() override;

  PBStreamHolder* holder() { return holder_.get(); }
  int NotPictureFlag() const { return notPicture_; }
  // Hands an XML reply to the generation's walk (the fuzz target's entry).
  void HandleReply(const apr_xml_elem* root) {
    SysUtils::MutexLocker lock(sessionLock_);
    if (session_) HandleXml(root);
  }

 protected:
  // No reply reaches the session from here on; the generations' destructors
  // call it first, while their reply walks can still be dispatched.
  void Detach();
  // Lets the reactor go of the connection. The most derived destructor calls
  // it while this object is still whole: the reactor's last events make
  // virtual calls on it, which must not meet the vtable changing under them.
  void ShutdownHolder();
  // Under the session lock, with a document root (or null).
  virtual void HandleXml(const apr_xml_elem* root) = 0;
  virtual void HandleXmlEvent(int code, void* data);
  bool Write(const std::string& body);
  // Under the session lock: calls reach the session only while it is set.
  void ReportToSession(int code);

  std::mutex sendLock_;
  // Calls the session (Wake, ReportStatus, the frame and reply handlers)
  // under the lock so it cannot be detached halfway; re-entry from those
  // calls is allowed.
  SysUtils::RecursiveMutex sessionLock_;
  IPBProtocolOwner* session_;
  int notPicture_ = -1;

  // Which request an answer closes. A seek or next is answered by its
  // picture, whose end closes it; some servers close it once more with a
  // seekFrameResponse or nextFrameResponse of 1000, others send that element
  // only for a request they answer with no picture. The frame requests
  // written and not yet closed are kept in order, so that a 1000 met right
  // after a picture's end is told apart: the second close of the request the
  // picture answered, or the close of the request after it.
  enum FrameAsk : char { kAskNone = 0, kAskSeek = 's', kAskNext = 'n' };
  // Writes a seek or next, kept as asked before it leaves (its answer may
  // come before the write returns).
  bool WriteFrameAsk(const std::string& body, FrameAsk kind);
  // A seekFrameResponse or nextFrameResponse came: false when it is the
  // second close of the request a picture has just closed (the session
  // must not hear it), true when it closes a request of its own.
  bool TakeFrameAnswer(FrameAsk kind, bool ok);
  // The connection starts anew, or a session is asked for on it: nothing
  // is asked on it any more, and the server's way of closing is learnt again.
  void ForgetAsks();
  std::mutex asksLock_;
  std::deque<FrameAsk> asks_;            // under asksLock_
  FrameAsk closedByPicture_ = kAskNone;  // the request the last picture's end closed, no part since
  bool closesTwice_ = false;             // the server was seen closing a picture's request again
  std::unique_ptr<PBStreamHolder> holder_;
};

class PBProtocol : public PBProtocolBase {
 public:
  PBProtocol(IPBProtocolOwner* session, const char* user, const char* password, bool idleWatch);
  ~PBProtocol() override {
    Detach();
    ShutdownHolder();
  }

  bool Connect(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t originalServerId,
               uint64_t deviceId) override;
  bool Disconnect(uint32_t sessionId, uint64_t targetServerId, uint64_t deviceId, uint32_t playbackSessionId) override;
  bool Seek(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t deviceId,
            uint32_t playbackSessionId, uint32_t fileSeqNo, time64_t time, bool instant) override;
  bool Next(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t deviceId,
            uint32_t playbackSessionId, bool skipBPFrame, bool excludeAudio, bool excludeVideo) override;
  bool Prev(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t deviceId,
            uint32_t playbackSessionId) override;

  // Request bodies; empty where the operation does not apply to the kind.
  static std::string ConnectBody(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId,
                                 uint64_t originalServerId, uint64_t deviceId);
  static std::string DisconnectBody(uint32_t sessionId, uint64_t targetServerId, uint32_t playbackSessionId);
  static std::string SeekBody(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId,
                              uint32_t playbackSessionId, uint32_t fileSeqNo, time64_t time, bool instant);
  static std::string NextBody(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId,
                              uint32_t playbackSessionId, bool skipBPFrame, bool excludeAudio, bool excludeVideo);
  static std::string PrevBody(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId,
                              uint32_t playbackSessionId);
  // Status code of a seek or next reply's error code; -1: none (1000 is no status either).
  static int StatusForErrorCode(long code);

 protected:
  void HandleXml(const apr_xml_elem* root) override;
  void HandleXmlEvent(int code, void* data) override;
};

class PBProtocolBorea : public PBProtocolBase {
 public:
  PBProtocolBorea(IPBProtocolOwner* session, const char* user, const char* password, bool idleWatch);
  ~PBProtocolBorea() override {
    Detach();
    ShutdownHolder();
  }

  bool Connect(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t originalServerId,
               uint64_t deviceId) override;
  bool Disconnect(uint32_t sessionId, uint64_t targetServerId, uint64_t deviceId, uint32_t playbackSessionId) override;
  bool Seek(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t deviceId,
            uint32_t playbackSessionId, uint32_t fileSeqNo, time64_t time, bool instant) override;
  bool Next(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t deviceId,
            uint32_t playbackSessionId, bool skipBPFrame, bool excludeAudio, bool excludeVideo) override;
  // The first generation has no previous-window request.
  bool Prev(uint32_t, uint32_t, uint64_t, uint64_t, uint32_t) override { return false; }

  static std::string ConnectBody(uint64_t deviceId);
  static std::string DisconnectBody(uint32_t playbackSessionId);
  static std::string SeekBody(uint32_t playbackSessionId, uint32_t fileSeqNo, time64_t time, bool instant);
  static std::string NextBody(uint32_t playbackSessionId, bool skipBPFrame, bool excludeAudio, bool excludeVideo);
  // Status code of a fault number; -1: none.
  static int StatusForFaultCode(long code);

 protected:
  void HandleXml(const apr_xml_elem* root) override;
};

}  // namespace Streaming
