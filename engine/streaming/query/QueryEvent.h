// The event query of both server generations and the proxy that picks one
// per query: the second generation posts one "rp:queryEvent" request on a
// persistent connection and reads the XML documents the server streams
// back; the first generation pages through the first-generation client on a
// worker thread, once for every pair of source and event id.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/streaming/event/EventStreamHolder.h"
#include "engine/streaming/query/BoreaQueryClient.h"
#include "engine/streaming/query/QueryReplies.h"
#include "engine/streaming/query/QueryTypes.h"
#include "sysutils/BaseProtocol.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/Time64.h"

namespace Streaming {

// The event query's connection: a session stream reader with an XML
// sub-reader, posting "application/octet-stream" to "/api/queryEvent".
class QueryEventStreamHolder : public ChannelHolder {
 public:
  QueryEventStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password);
  ~QueryEventStreamHolder() override;
  SysUtils::StreamReader* GetReader() override { return &reader_; }

 private:
  SysUtils::RoStreamReader reader_;
};

class QueryEvent : public IQueryEvent, public SysUtils::BaseProtocol {
 public:
  QueryEvent();
  // Ends the query without a callback.
  ~QueryEvent() override;

  bool Query(const QueryEventParam* param, QueryEventCallback callback, void* user) override;
  void Stop() override;

  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override;
  void onConnectionState() override;

 private:
  void ClearState();
  void Report(int kind, const void* data);
  bool SendRequest();

  std::atomic<QueryEventCallback> callback_{nullptr};
  std::atomic<void*> user_{nullptr};
  uint32_t sessionId_ = 0;
  uint64_t serverId_ = 0;
  time64_t start_ = 0;
  time64_t end_ = 0;
  bool onlyQueryInSchedule_ = false;
  std::vector<ServerDeviceId> sources_;
  std::vector<int32_t> eventIds_;
  std::atomic<bool> running_{false};
  std::atomic<bool> closeRequested_{false};
  std::atomic<bool> sendPending_{false};
  // No callback runs under it: the connect it starts runs on a reactor thread.
  std::mutex mutex_;
  std::unique_ptr<QueryEventStreamHolder> holder_;
};

class QueryEventBorea : public IQueryEvent {
 public:
  QueryEventBorea();
  // Stops and joins the worker.
  ~QueryEventBorea() override;

  // False while a query runs, or when no first-generation client can be made.
  bool Query(const QueryEventParam* param, QueryEventCallback callback, void* user) override;
  void Stop() override;

 private:
  void Work();
  void Step();
  void Report(int kind, const void* data);
  void ConvertEvent(const BoreaEventInfo& in, const ServerDeviceId& source, QueryEventRecord* out) const;

  std::unique_ptr<IBoreaQueryClient> client_;
  QueryEventCallback callback_ = nullptr;
  void* user_ = nullptr;
  std::atomic<bool> running_{false};
  size_t sourceIndex_ = 0;
  size_t eventIndex_ = 0;
  SConnectInfo connection_;
  BrokenDownTime start_;
  BrokenDownTime end_;
  std::vector<ServerDeviceId> sources_;
  std::vector<int32_t> eventIds_;  // first-generation ids
  std::thread worker_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool quit_ = false;
};

// Picks the generation's implementation for every new query.
class QueryEventProxy : public IQueryEvent {
 public:
  ~QueryEventProxy() override;
  // False for a generation other than 0 or 1.
  bool Query(const QueryEventParam* param, QueryEventCallback callback, void* user) override;
  void Stop() override;

 private:
  std::unique_ptr<IQueryEvent> impl_;
};

}  // namespace Streaming
