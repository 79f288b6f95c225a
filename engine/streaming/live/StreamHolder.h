// The stream-holder pattern of every second-generation session: one
// persistent connection with its reply reader and its request writer.
#pragma once

#include <cstdint>
#include <string>

namespace SysUtils {
class StreamReader;
class HttpStreamWriter;
}  // namespace SysUtils

namespace Streaming {

class StreamHolder {
 public:
  virtual ~StreamHolder() = default;
  virtual int Connect(const char* host, int port) = 0;
  virtual void Close() = 0;
  virtual void Reset() = 0;
  virtual bool IsIdleTimedOut() = 0;
  virtual int GetState() = 0;
  virtual std::string GetHost() = 0;
  virtual int GetPort() = 0;
  virtual SysUtils::StreamReader* GetReader() = 0;
  virtual SysUtils::HttpStreamWriter* GetWriter() = 0;
};

}  // namespace Streaming
