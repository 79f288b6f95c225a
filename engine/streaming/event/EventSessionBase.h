// What the event channels of both server generations have in common: the
// event connection and its renewal thread, the client's callbacks (called
// with no lock held; a stop waits for those running), the session numbers of the login, the report
// of a lost and a returned connection, and the order of stopping (callbacks
// cleared, the farewell sent, the renewal thread joined, the connection torn
// down). Each generation adds what it writes and how it reads the answers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/streaming/event/EventStreamHolder.h"
#include "engine/streaming/event/EventTypes.h"
#include "engine/streaming/event/PeriodicThread.h"
#include "sysutils/BaseProtocol.h"

namespace Streaming {

class EventSessionBase : public SysUtils::BaseProtocol, public IROEventSession {
 public:
  // The derived destructor stops the session: the connection and the renewal
  // thread call into the derived part, which must outlive them.
  ~EventSessionBase() override;
  EventSessionBase(const EventSessionBase&) = delete;
  EventSessionBase& operator=(const EventSessionBase&) = delete;

  // Nothing reaches the client once Stop() has returned. Called from one of
  // the session's own callbacks (which run on its connection's thread) it
  // only clears them: the farewell and the teardown come with the next
  // Stop() from outside or the session's deletion.
  int Stop() override;
  void onConnectionState() override;

  // For checks: whether the server's reply has begun on this connection.
  int StreamState() const { return streamState_.load(); }

 protected:
  // logLineEnd closes this generation's connection and error log lines.
  EventSessionBase(bool idleWatch, const char* logLineEnd);

  // Takes the callbacks and the login's numbers from a record; the caller
  // has checked that the session is not running.
  void Begin(const SConnectInfo* info, EventCallback onEvent, void* eventUser, EventStatusCallback onStatus,
             void* statusUser);
  // Makes the connection to path (nullptr: the holder's default) and starts
  // renewing on the first start; a restart keeps both.
  void OpenChannel(const SConnectInfo* info, const char* path);

  // Writes one request; shown is what the log may show of it.
  bool Write(const std::string& body, const std::string& shown);
  // When a status callback is set; logError also logs the code with the
  // session's fields.
  void ReportStatus(int32_t code, bool logError);
  // When an event callback is set.
  void DeliverEvent(EventNotifyInfo* info);
  // The server refused the credentials at the login (or, with `code`, the
  // login itself): reported at once, and the channel closed rather than
  // logging in again with the same ones; the caller stops it and starts it
  // anew, with others or later.
  void Refused(int32_t code = kEventNotAuthorised);

  // The request that (re)establishes the subscription or renews it, sent on
  // every connection and at every renewal.
  virtual bool SendBackEvent() = 0;
  // Sent, once the callbacks are cleared, when a session whose reply had begun is stopped.
  virtual void SendFarewell() = 0;
  // The fields the log lines show (session numbers masked).
  virtual std::string FieldsText() = 0;
  // On a new connection, before the connection-back report and the request.
  virtual void OnConnected() {}
  // When the connection starts receiving again.
  virtual void OnReceiving() {}
  // Before the connection is torn down at a stop.
  virtual void BeforeShutdown() {}

  // Session numbers are secrets: logs only tell whether one is held.
  static const char* SessionMark(uint32_t id) { return id ? "(set)" : "0"; }

  std::atomic<int> streamState_{0};
  // The callbacks, their users and how many calls of them run now.
  std::mutex lock_;
  std::condition_variable callsDone_;
  int calls_ = 0;
  std::unique_ptr<EventStreamHolder> holder_;
  std::atomic<bool> started_{false};
  std::atomic<uint32_t> sessionId_{0};
  std::atomic<uint64_t> serverId_{0};
  std::atomic<int32_t> connectSessionType_{0};

 private:
  static int64_t RenewalRound(void* self);
  // Under the lock: takes a callback and its user for one call, counted as
  // running until EndCall(); false when none is set.
  template <class Callback>
  bool BeginCall(const Callback& slot, void* const& slotUser, Callback* callback, void** user);
  void EndCall();

  const char* logLineEnd_;
  EventCallback onEvent_ = nullptr;
  void* eventUser_ = nullptr;
  EventStatusCallback onStatus_ = nullptr;
  void* statusUser_ = nullptr;
  std::atomic<bool> connected_{true};
  std::atomic<bool> disconnectReported_{false};
  PeriodicThread renewal_;
  int64_t lastRenewal_ = 0;
};

}  // namespace Streaming
