// Live protocols of the second generation (LVProtocol: XML bodies posted to
// "/api/live") and the first (LVProtocolBorea: GET "/api/live?sensor=..."),
// on one persistent connection each. Both resend their pending request after
// every reconnection, so a live stream resumes without the session's help.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "engine/streaming/live/ConnectInfo.h"
#include "engine/streaming/live/ILVProtocol.h"
#include "engine/streaming/live/LVStreamHolder.h"
#include "sysutils/BaseProtocol.h"
#include "sysutils/RecursiveMutex.h"

struct apr_xml_elem;

namespace Streaming {

// Connection handling, reader events and locks shared by both generations.
// Lock order: owner lock, then request lock; the connection lock alone.
class LVProtocolBase : public SysUtils::BaseProtocol, public ILVProtocol {
 public:
  LVProtocolBase(ILVProtocolOwner* owner, const char* user, const char* password);
  ~LVProtocolBase() override;

  int Connect(const char* host, uint16_t port) override;
  void Disconnect() override;

  void onConnectionState() override;
  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override;

  // Number of requests kept for resending (for checks).
  int PendingCount();
  StreamHolder* holder() { return holder_.get(); }

 protected:
  // Destruction: no status or part reaches the owner from here on.
  void DetachOwner();
  void DestroyHolder();
  void RemoveFirstPending();
  // Writes one pending request; called under the request lock.
  virtual void WriteRequest(size_t index) = 0;
  // Under the request lock, after a new request was appended: it goes out
  // now only on a connection whose pending requests were already sent.
  // Written earlier, on a socket that came up before its state was handled,
  // it would go out a second time with the resend, and a server starts its
  // stream over for each request it gets.
  void SendOrKeepLast();
  // The connection is closing or not up yet: requests wait for the resend.
  void ForgetSentRequests();
  virtual size_t PendingSize() = 0;
  virtual void PopFirstPending() = 0;
  virtual void HandleXml(const apr_xml_elem* root) = 0;
  // Under the owner lock.
  void Report(int code);

  std::mutex requestLock_;
  std::mutex connectionLock_;
  // Calls the owner (ReportStatus, ReceiveSourceFrame) under the lock so it
  // cannot be detached halfway; re-entry from those calls is allowed.
  SysUtils::RecursiveMutex ownerLock_;
  ILVProtocolOwner* owner_;
  std::atomic<bool> connected_{false};
  // The pending requests went out on the current connection (request lock).
  bool requestsSent_ = false;
  std::unique_ptr<LVStreamHolder> holder_;
};

class LVProtocol : public LVProtocolBase {
 public:
  struct Request {
    uint32_t sessionId;
    uint64_t targetServerId;
    uint64_t serverId;
    uint64_t deviceId;
    int32_t profile;
    int32_t streamKind;
  };

  LVProtocol(ILVProtocolOwner* owner, const char* user, const char* password);
  // Detaches the owner, says goodbye to the server, then closes.
  ~LVProtocol() override;

  void Disconnect() override;
  void RequestLive(uint32_t sessionId, int32_t streamKind, uint64_t targetServerId, uint64_t serverId,
                   uint64_t deviceId, int32_t profile) override;

  // The request body for a record; empty for a stream kind other than 2 or 3.
  static std::string FormatLiveBody(const Request& request);
  static std::string FormatDisconnectBody();
  // Status code of a server error code, -1 when it has none.
  static int StatusForErrorCode(long errorCode);

 protected:
  void WriteRequest(size_t index) override;
  size_t PendingSize() override { return pending_.size(); }
  void PopFirstPending() override;
  void HandleXml(const apr_xml_elem* root) override;

 private:
  std::list<Request> pending_;
};

class LVProtocolBorea : public LVProtocolBase {
 public:
  struct Request {
    uint32_t sensor;
    int32_t profileIndex;
  };

  LVProtocolBorea(ILVProtocolOwner* owner, const char* user, const char* password);
  ~LVProtocolBorea() override;

  void RequestLive(uint32_t sessionId, int32_t streamKind, uint64_t targetServerId, uint64_t serverId,
                   uint64_t deviceId, int32_t profile) override;

  // "?sensor=%u&profile=%s"; empty for a profile index outside 0..2.
  static std::string FormatQuery(const Request& request);
  // Status code of a first-generation fault number, -1 when it has none.
  static int StatusForFaultCode(long faultCode);

 protected:
  void WriteRequest(size_t index) override;
  size_t PendingSize() override { return pending_.size(); }
  void PopFirstPending() override;
  void HandleXml(const apr_xml_elem* root) override;

 private:
  std::list<Request> pending_;
};

// For a generation other than 0 or 1: connects nowhere, reports nothing.
class LVProtocolRTSP : public ILVProtocol {
 public:
  explicit LVProtocolRTSP(ILVProtocolOwner* owner) : owner_(owner) {}
  int Connect(const char*, uint16_t) override { return 0; }
  void Disconnect() override {}
  void RequestLive(uint32_t, int32_t, uint64_t, uint64_t, uint64_t, int32_t) override {}
  ILVProtocolOwner* owner() const { return owner_; }

 private:
  ILVProtocolOwner* owner_;
};

}  // namespace Streaming
