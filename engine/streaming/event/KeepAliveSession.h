// The first-generation keep-alive channel: a second persistent connection
// to "/api/keepAlive" on which the client subscribes, and subscribes again
// whenever a whole period passes without a reply from the server. It calls
// no client callback. Once the server refuses the credentials (on this
// channel or on the event channel beside it) nothing more is sent with
// them: the channel closes until it is started anew.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/streaming/event/EventStreamHolder.h"
#include "engine/streaming/event/PeriodicThread.h"
#include "sysutils/BaseProtocol.h"

namespace Streaming {

class CKeepAliveSession : public SysUtils::BaseProtocol {
 public:
  // What the keep-alive thread has done so far (for checks).
  struct Counters {
    int subscribeWrites = 0;  // subscriptions written, wherever from
    int failedWrites = 0;     // writes that reported 0 bytes or fewer
    int periods = 0;          // periods the thread has begun
  };

  CKeepAliveSession();
  // Stops the session when started.
  ~CKeepAliveSession() override;
  CKeepAliveSession(const CKeepAliveSession&) = delete;
  CKeepAliveSession& operator=(const CKeepAliveSession&) = delete;

  // 1 when it starts connecting; 0 when already started.
  virtual int Start(const char* host, int port, const char* user, const char* password);
  // 1 when the unsubscription was written; 0 when not started, refused or the write failed.
  virtual int Stop();
  // The server refused the credentials: the connection closes without
  // reconnecting, and neither the keep-alive thread nor Stop() writes
  // anything more. Any thread may call it, but not beside Start() or Stop().
  void Refuse();

  void onConnectionState() override;
  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override;

  Counters counters() const;
  bool ThreadRunning() const { return thread_.Running(); }

 private:
  static int64_t Round(void* self);
  bool WriteSubscribe();

  std::atomic<bool> started_{false};
  std::atomic<bool> replySeen_{false};
  std::atomic<bool> refused_{false};
  std::unique_ptr<KeepAliveStreamHolder> holder_;
  // Guards starting and stopping the thread: the reactor starts it while the
  // owner may be stopping the session.
  std::mutex threadMutex_;
  bool stopping_ = false;
  PeriodicThread thread_;
  // Keep-alive thread only.
  std::atomic<bool> freshThread_{false};
  int countdown_ = 0;
  bool lastSendFailed_ = false;
  std::atomic<int> subscribeWrites_{0};
  std::atomic<int> failedWrites_{0};
  std::atomic<int> periods_{0};
};

}  // namespace Streaming
