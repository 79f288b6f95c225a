// The second-generation event channel: one persistent connection to
// "/api/event_session" that logs in, renews the login, logs in again after
// every reconnection, starts and stops event delivery, and turns what the
// server pushes (login answers, events, kickouts) into the client's event and
// status callbacks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/streaming/event/EventStreamHolder.h"
#include "engine/streaming/event/EventTypes.h"
#include "engine/streaming/event/PeriodicThread.h"
#include "sysutils/BaseProtocol.h"
#include "sysutils/RecursiveMutex.h"

struct apr_xml_elem;

namespace Streaming {

class EventSession : public SysUtils::BaseProtocol, public IROEventSession {
 public:
  EventSession();
  // Stops the session first.
  ~EventSession() override;
  EventSession(const EventSession&) = delete;
  EventSession& operator=(const EventSession&) = delete;

  int Start(const SConnectInfo* info, EventCallback onEvent, void* eventUser, EventStatusCallback onStatus,
            void* statusUser, const char* const* versions, int versionCount, const char* const* oemCodes,
            int oemCodeCount) override;
  int Stop() override;
  // 1 when the request was written.
  int Control(int32_t code, void* argument) override;
  void GetInfo(int32_t code, void* output) override;

  void onConnectionState() override;
  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override;

  // For checks: the silence window last given to the connection (0 before
  // any), and whether the server's reply has begun on this connection.
  int64_t IdleTimeoutMicros();
  int StreamState() const { return streamState_.load(); }

 private:
  bool SendRequest(const char* name);
  // Login, re-login or renewal, whichever the session's state calls for.
  bool SendBackEvent();
  // Under the lock, when a status callback is set.
  void ReportStatus(int32_t code, const char* where);
  void HandleLoginAnswer(const apr_xml_elem* root, bool loginResponse);
  void HandleEvent(const apr_xml_elem* root);
  static int64_t RenewalRound(void* self);
  std::string FieldsText();

  std::atomic<int> streamState_{0};
  SysUtils::RecursiveMutex lock_;
  EventCallback onEvent_ = nullptr;
  void* eventUser_ = nullptr;
  EventStatusCallback onStatus_ = nullptr;
  void* statusUser_ = nullptr;
  std::unique_ptr<EventStreamHolder> holder_;
  std::atomic<bool> started_{false};
  std::atomic<bool> connected_{true};
  std::atomic<bool> disconnectReported_{false};
  std::atomic<uint32_t> sessionId_{0};
  std::atomic<uint64_t> serverId_{0};
  std::atomic<int32_t> connectSessionType_{0};
  std::atomic<int32_t> appRoleType_{7};
  std::atomic<int64_t> matrixId_{0};
  std::mutex infoMutex_;
  std::string agreedVersion_;
  std::string syncedOem_;
  std::vector<std::string> versions_;
  std::vector<std::string> oemCodes_;
  PeriodicThread renewal_;
  int64_t lastRenewal_ = 0;
};

}  // namespace Streaming
