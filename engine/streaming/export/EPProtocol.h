// Export protocols: the second generation posts "rp:export" XML bodies to
// "/api/export", the first a SOAP 1.2 envelope to "/api/playback"; each owns
// the export's one persistent connection and turns what its readers report
// into calls on the export session.
#pragma once

#include <cstdint>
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

class EPStreamHolderBorea;
struct SMetadataQuery;

extern const char kExportPath[];  // "/api/export"

// What a protocol calls on its session (always under the protocol's session lock).
class IEPProtocolOwner {
 public:
  virtual ~IEPProtocolOwner() = default;
  virtual void onStatus(int32_t code) = 0;
  // flag 0: a media part; the part is valid during the call only.
  virtual void pushSourceFrame(int32_t flag, const SysUtils::SourceFrame* frame) = 0;
  // -1: all data received; other codes change nothing.
  virtual void onEnd(int32_t code) = 0;
};

class IEPProtocol {
 public:
  virtual ~IEPProtocol() = default;
  virtual int connect(const char* host, int32_t port) = 0;
  virtual int close() = 0;
  virtual int requestExport(int64_t startTime, int64_t endTime, uint32_t sessionId, uint64_t targetServerId,
                            uint64_t cameraServerId, uint64_t cameraDeviceId, int32_t type, uint8_t excludeAudio,
                            uint8_t excludeVideo, uint8_t excludeBPFrame) = 0;
  virtual int requestStop() = 0;
  virtual int isConnected() = 0;
  virtual int isIdleTimedOut() = 0;
};

// The live holder posting to "/api/export"; a connection its owner closed stays closed.
class EPStreamHolder : public LVStreamHolder {
 public:
  EPStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password);
};

// The connection, its locks and its state changes, which both generations
// share; the holder (with its reader), the bodies and the replies are the
// generation's. The generation's constructor makes the holder; its
// destructor detaches the session and shuts the holder down first, while
// the reactor's last events can still reach the whole object.
template <class Holder>
class EPProtocolBase : public SysUtils::BaseProtocol, public IEPProtocol {
 public:
  ~EPProtocolBase() override;
  EPProtocolBase(const EPProtocolBase&) = delete;
  EPProtocolBase& operator=(const EPProtocolBase&) = delete;

  void onConnectionState() override;

  int connect(const char* host, int32_t port) override;
  int close() override;
  int isConnected() override;
  int isIdleTimedOut() override;

 protected:
  EPProtocolBase(IEPProtocolOwner* session, bool idleWatch);
  // No call reaches the session from here on.
  void Detach();
  // Lets the reactor go of the connection (waits until it has).
  void ShutdownHolder();

  std::mutex connectionLock_;
  // Calls the session (onStatus, onEnd, pushSourceFrame) under the lock so it
  // cannot be detached halfway; re-entry from those calls is allowed.
  SysUtils::RecursiveMutex sessionLock_;
  IEPProtocolOwner* session_;
  int lastPartKind_ = -1;
  std::unique_ptr<Holder> holder_;
};

extern template class EPProtocolBase<EPStreamHolder>;
extern template class EPProtocolBase<EPStreamHolderBorea>;

class EPProtocol : public EPProtocolBase<EPStreamHolder> {
 public:
  EPProtocol(IEPProtocolOwner* session, const char* user, const char* password, bool idleWatch);
  // Detaches the session, then lets the reactor go of the connection.
  ~EPProtocol() override;

  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override;

  int requestExport(int64_t startTime, int64_t endTime, uint32_t sessionId, uint64_t targetServerId,
                    uint64_t cameraServerId, uint64_t cameraDeviceId, int32_t type, uint8_t excludeAudio,
                    uint8_t excludeVideo, uint8_t excludeBPFrame) override;
  int requestStop() override;

  static std::string ExportBody(int64_t startTime, int64_t endTime, uint32_t sessionId, uint64_t targetServerId,
                                uint64_t cameraServerId, uint64_t cameraDeviceId, int32_t type, uint8_t excludeAudio,
                                uint8_t excludeVideo, uint8_t excludeBPFrame);
  static std::string StopBody();

  // Requests of the metadata export and search; 1 when the writer took the body.
  int requestMetadataExport(time64_t startTime, time64_t endTime, uint32_t sessionId, uint64_t serverId,
                            uint64_t sourceServerId, uint64_t sourceDeviceId);
  int requestMetadataSearch(const SMetadataQuery& query);
  int requestMetadataStop();
  static std::string MetadataExportBody(time64_t startTime, time64_t endTime, uint32_t sessionId, uint64_t serverId,
                                        uint64_t sourceServerId, uint64_t sourceDeviceId);
  // Sized from the query's lists; every text is XML-escaped.
  static std::string MetadataSearchBody(const SMetadataQuery& query);
  static std::string MetadataStopBody();
  // Walks one parsed XML answer (the fuzz target's entry).
  void HandleXml(const apr_xml_elem* root);
  int LastPartKind() const { return lastPartKind_; }

 private:
  bool Write(const std::string& body);
};

class EPProtocolBorea : public EPProtocolBase<EPStreamHolderBorea> {
 public:
  EPProtocolBorea(IEPProtocolOwner* session, const char* user, const char* password, bool idleWatch);
  ~EPProtocolBorea() override;

  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override;

  int requestExport(int64_t startTime, int64_t endTime, uint32_t sessionId, uint64_t targetServerId,
                    uint64_t cameraServerId, uint64_t cameraDeviceId, int32_t type, uint8_t excludeAudio,
                    uint8_t excludeVideo, uint8_t excludeBPFrame) override;
  // The first generation has no stop request: the connection is closed.
  int requestStop() override;

  static std::string ExportBody(int64_t startTime, int64_t endTime, uint64_t cameraDeviceId, int32_t type,
                                uint8_t excludeAudio, uint8_t excludeVideo, uint8_t excludeBPFrame);
  // Walks one parsed SOAP answer (the fuzz target's entry).
  void HandleXml(const apr_xml_elem* root);
  // Session status of a fault's detail code; -1: none.
  static int StatusForFaultCode(long code);
};

}  // namespace Streaming
