// The second-generation event channel: one persistent connection to
// "/api/event_session" that logs in, renews the login, logs in again after
// every reconnection, starts and stops event delivery, and turns what the
// server pushes (login answers, events, kickouts) into the client's event and
// status callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/streaming/event/EventSessionBase.h"

struct apr_xml_elem;

namespace Streaming {

class EventSession : public EventSessionBase {
 public:
  EventSession();
  // Stops the session first.
  ~EventSession() override;

  int Start(const SConnectInfo* info, EventCallback onEvent, void* eventUser, EventStatusCallback onStatus,
            void* statusUser, const char* const* versions, int versionCount, const char* const* oemCodes,
            int oemCodeCount) override;
  // 1 when the request was written.
  int Control(int32_t code, void* argument) override;
  void GetInfo(int32_t code, void* output) override;

  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override;

  // For checks: the silence window last given to the connection (0 before
  // any).
  int64_t IdleTimeoutMicros();

 private:
  bool SendRequest(const char* name);
  // Login, re-login or renewal, whichever the session's state calls for.
  bool SendBackEvent() override;
  void SendFarewell() override;
  std::string FieldsText() override;
  void OnConnected() override;
  void OnReceiving() override;
  void HandleLoginAnswer(const apr_xml_elem* root, bool loginResponse);
  void HandleEvent(const apr_xml_elem* root);

  std::atomic<int32_t> appRoleType_{7};
  std::atomic<int64_t> matrixId_{0};
  std::mutex infoMutex_;
  std::string agreedVersion_;
  std::string syncedOem_;
  std::vector<std::string> versions_;
  std::vector<std::string> oemCodes_;
};

}  // namespace Streaming
