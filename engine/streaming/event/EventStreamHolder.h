// The connections of the event channels: the event channel's (a session
// stream reader with its XML sub-reader, posting "text/xml" to the event
// path) and the keep-alive channel's (the keep-alive reader, posting to
// "/api/keepAlive"), each with its connection task.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/streaming/live/StreamHolder.h"
#include "sysutils/HttpStreamWriter.h"
#include "sysutils/KeepAliveClientReader.h"
#include "sysutils/RoStreamReader.h"

namespace SysUtils {
class BaseProtocol;
class TcpConnect;
}  // namespace SysUtils

namespace Streaming {

extern const char kEventTaskName[];      // "event session"
extern const char kKeepAliveTaskName[];  // "keepAlive"

// What both holders share: the connection and the writer over one reader.
class ChannelHolder : public StreamHolder {
 public:
  // Destroys the connection first (waits until the reactor has let go of it).
  ~ChannelHolder() override;
  ChannelHolder(const ChannelHolder&) = delete;
  ChannelHolder& operator=(const ChannelHolder&) = delete;

  // Destroys the connection now: on return no reactor thread calls the
  // protocol or the reader any more; the holder's operations then do nothing.
  void Shutdown();

  int Connect(const char* host, int port) override;
  void Close() override;
  void Reset() override;
  bool IsIdleTimedOut() override;
  int GetState() override;
  std::string GetHost() override;
  int GetPort() override;
  // Host and port of one connect, read together (empty and 0 without a
  // connection).
  void GetHostAndPort(std::string* host, int* port);
  SysUtils::HttpStreamWriter* GetWriter() override { return &writer_; }
  void SetIdleTimeout(int64_t micros);
  // The last value given to SetIdleTimeout (0: none yet).
  int64_t IdleTimeout() const { return idleTimeout_.load(); }
  // Writes one body; the bytes sent, or 0 or less on failure.
  long Write(const std::string& body);

 protected:
  ChannelHolder(const char* user, const char* password, const char* path);
  // Called by the derived constructor once its reader exists.
  void Open(SysUtils::BaseProtocol* protocol, SysUtils::StreamReader* reader, const char* taskName);

 private:
  std::string user_;
  std::string password_;
  SysUtils::HttpStreamWriter writer_;
  SysUtils::TcpConnect* connection_ = nullptr;
  std::atomic<int64_t> idleTimeout_{0};
};

class EventStreamHolder : public ChannelHolder {
 public:
  EventStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password,
                    const char* path = nullptr);
  ~EventStreamHolder() override;
  SysUtils::StreamReader* GetReader() override { return &reader_; }

 private:
  SysUtils::RoStreamReader reader_;
};

class KeepAliveStreamHolder : public ChannelHolder {
 public:
  KeepAliveStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password);
  ~KeepAliveStreamHolder() override;
  SysUtils::StreamReader* GetReader() override { return &reader_; }

 private:
  SysUtils::KeepAliveClientReader reader_;
};

}  // namespace Streaming
