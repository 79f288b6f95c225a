// Collects what a query hands to its callback (copies, since the arrays
// live only during the call) and waits for a condition on it. The records
// are read in place, one by one, as an application would read them, so a
// misaligned array is undefined behaviour that UBSan reports; `aligned`
// tells it in the plain build too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/streaming/query/QueryTypes.h"
#include "sysutils/Settings.h"

struct QueryCall {
  int kind = -1;
  bool null = true;
  int32_t code = 0;
  uint64_t server = 0, device = 0;
  std::vector<QueryEventRecord> events;
  std::vector<VideoLogRecord> logs;
  bool aligned = true;  // false when a delivered array was not aligned for its records
};

class QueryRecorder {
 public:
  static int OnEvent(int kind, const void* data, void* user) {
    QueryCall call;
    call.kind = kind;
    if (data) {
      const auto* r = static_cast<const QueryEventResult*>(data);
      call.null = false;
      call.code = r->errorCode;
      call.aligned = IsAligned(r->records);
      for (uint32_t i = 0; r->records && i < r->count; ++i) call.events.push_back(r->records[i]);
    }
    static_cast<QueryRecorder*>(user)->add(call);
    return 0;
  }
  static int OnLog(int kind, const void* data, void* user) {
    QueryCall call;
    call.kind = kind;
    if (data) {
      const auto* r = static_cast<const VideoLogResult*>(data);
      call.null = false;
      call.code = r->errorCode;
      call.server = r->serverId;
      call.device = r->deviceId;
      call.aligned = IsAligned(r->logs);
      for (uint32_t i = 0; r->logs && i < r->count; ++i) call.logs.push_back(r->logs[i]);
    }
    static_cast<QueryRecorder*>(user)->add(call);
    return 0;
  }

  std::vector<QueryCall> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<int> kinds() const {
    std::vector<int> out;
    for (const QueryCall& c : calls()) out.push_back(c.kind);
    return out;
  }
  // Waits (at most `limit`) until a call of this kind has come.
  bool waitKind(int kind, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const QueryCall& c : calls_)
        if (c.kind == kind) return true;
      return false;
    });
  }
  bool waitCount(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
  }

 private:
  template <class Record>
  static bool IsAligned(const Record* array) {
    return reinterpret_cast<uintptr_t>(array) % alignof(Record) == 0;
  }
  void add(const QueryCall& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    changed_.notify_all();
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<QueryCall> calls_;
};

inline SConnectInfo QueryConnectInfo(uint16_t port, int32_t generation) {
  SConnectInfo info;
  Streaming::CopyConnectText(info.host, "127.0.0.1");
  info.port = port;
  Streaming::CopyConnectText(info.userName, "admin");
  Streaming::CopyConnectText(info.password, "secret");
  info.protocolGeneration = generation;
  info.sessionId = 41;
  info.targetServerId = 9;
  info.originalServerId = 5;
  return info;
}

// Shortens the reconnect back-off and puts the settings back.
class ShortBackoff {
 public:
  ShortBackoff() : saved_(SysUtils::settings()) {
    SysUtils::settings().reconnectBackoffMicros = 30000;
    SysUtils::settings().connectTimeoutMicros = 2000000;
  }
  ~ShortBackoff() { SysUtils::settings() = saved_; }

 private:
  SysUtils::Settings saved_;
};
