// The live session's stream holder: a RoStreamReader with an XmlReader for
// error documents, a writer posting "text/xml" to "/api/live", and the
// connection task.
#pragma once

#include <string>

#include "engine/streaming/live/StreamHolder.h"
#include "sysutils/HttpStreamWriter.h"
#include "sysutils/RoStreamReader.h"

namespace SysUtils {
class BaseProtocol;
class TcpConnect;
}  // namespace SysUtils

namespace Streaming {

extern const char kLivePath[];         // "/api/live"
extern const char kLiveContentType[];  // "text/xml"
extern const char kLiveTaskName[];     // "live protocol"

class LVStreamHolder : public StreamHolder {
 public:
  // path and taskName default to the live session's; the playback and export
  // holders pass their own, and keep a connection their owner closed closed
  // (reopenClosed false: Connect then refuses it).
  LVStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password, const char* path = kLivePath,
                 const char* taskName = kLiveTaskName, bool reopenClosed = true);
  // Destroys the connection first (waits until the reactor has let go of it).
  ~LVStreamHolder() override;
  // Destroys the connection now: on return no reactor thread calls the
  // protocol or the reader any more. The holder's operations then do nothing.
  void Shutdown();
  LVStreamHolder(const LVStreamHolder&) = delete;
  LVStreamHolder& operator=(const LVStreamHolder&) = delete;

  // A closed connection is reset before it connects again, or refused (-1)
  // when the holder keeps it closed.
  int Connect(const char* host, int port) override;
  void Close() override;
  void Reset() override;
  bool IsIdleTimedOut() override;
  int GetState() override;
  std::string GetHost() override;
  int GetPort() override;
  SysUtils::StreamReader* GetReader() override { return &reader_; }
  SysUtils::HttpStreamWriter* GetWriter() override { return &writer_; }

 private:
  std::string user_;
  std::string password_;
  SysUtils::RoStreamReader reader_;
  SysUtils::HttpStreamWriter writer_;
  SysUtils::TcpConnect* connection_;
  const bool reopenClosed_;
};

}  // namespace Streaming
