// The first-generation event channel: SOAP subscriptions on "/api/event",
// renewed at the renewal period, with a keep-alive channel beside it. Pushed
// events have their ids translated to engine ids and reach the client
// through the same record and callbacks as the second generation's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/streaming/event/EventSessionBase.h"
#include "engine/streaming/event/EventTypes.h"
#include "engine/streaming/event/KeepAliveSession.h"

struct apr_xml_elem;

namespace Streaming {

class EventSessionBorea : public EventSessionBase {
 public:
  EventSessionBorea();
  // Stops the session first.
  ~EventSessionBorea() override;

  // The version and code lists are not used by this generation.
  int Start(const SConnectInfo* info, EventCallback onEvent, void* eventUser, EventStatusCallback onStatus,
            void* statusUser, const char* const* versions, int versionCount, const char* const* oemCodes,
            int oemCodeCount) override;
  // This generation has no start or stop of delivery: always 0.
  int Control(int32_t code, void* argument) override;
  void GetInfo(int32_t code, void* output) override;

  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override;

  CKeepAliveSession* keepAlive() { return keepAlive_.get(); }

 private:
  bool Send(const char* body);
  // The subscription, or its renewal once the server has answered.
  bool SendBackEvent() override;
  void SendFarewell() override;
  std::string FieldsText() override;
  void OnConnected() override;
  void BeforeShutdown() override;
  void HandleDocument(const apr_xml_elem* root);

  // Guards the keep-alive pointer: the event connection's reactor refuses
  // the keep-alive channel while a stop may be taking it away.
  std::mutex keepAliveMutex_;
  std::unique_ptr<CKeepAliveSession> keepAlive_;
  // The login is reported once per connection, on the server's first reply.
  std::atomic<bool> loginReported_{false};
  // Whether the server has ever accepted the subscription on this session.
  std::atomic<bool> everAccepted_{false};
};

// Makes the channel that matches a connection record's server generation.
class EventSessionProxy : public IROEventSession {
 public:
  EventSessionProxy() = default;
  ~EventSessionProxy() override;
  EventSessionProxy(const EventSessionProxy&) = delete;
  EventSessionProxy& operator=(const EventSessionProxy&) = delete;

  // Replaces any inner session; -1 for a generation other than 0 and 1.
  int Start(const SConnectInfo* info, EventCallback onEvent, void* eventUser, EventStatusCallback onStatus,
            void* statusUser, const char* const* versions, int versionCount, const char* const* oemCodes,
            int oemCodeCount) override;
  // Always -2 (the dispatcher does not look at it).
  int Stop() override;
  int Control(int32_t code, void* argument) override;
  void GetInfo(int32_t code, void* output) override;

  IROEventSession* inner() { return inner_.get(); }

 private:
  std::unique_ptr<IROEventSession> inner_;
};

// A proxy without an inner session.
IROEventSession* CreateEventSession();
// Destroys the session and clears the caller's pointer.
void ReleaseEventSession(IROEventSession** session);

}  // namespace Streaming
