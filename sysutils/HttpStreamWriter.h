// Writes the HTTP/1.1 requests of a streaming protocol on its connection:
// one head (request line, three fixed header lines, optional extra text, an
// empty line) followed by the body, pushed whole or not at all.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace SysUtils {

class TcpConnect;

// Abstract base of request writers.
class StreamWriter {
 public:
  virtual ~StreamWriter() {}
};

class HttpStreamWriter : public StreamWriter {
 public:
  // Keeps the Base64 of "user:password" for the Authorization header.
  HttpStreamWriter(const char* user, const char* password);
  ~HttpStreamWriter() override;
  HttpStreamWriter(const HttpStreamWriter&) = delete;
  HttpStreamWriter& operator=(const HttpStreamWriter&) = delete;

  // POST: body of `length` bytes behind the head. GET mode: `body` is the
  // query appended to the path, and the `length` bytes announced by the head
  // follow it. extraHeaders (with its own line ends) is added when useExtra
  // is non-zero. Returns the bytes sent, or -1 when the connection is missing
  // or the socket stayed full for the writer's patience.
  virtual long write(const char* body, unsigned length, const char* extraHeaders, int useExtra);
  // Present for the protocols that call it; this writer ignores it.
  virtual void ignored(int);
  virtual void setConnection(TcpConnect* connection);
  virtual void setGetMode(int getMode);
  virtual void setPath(const std::string& path);
  virtual void setContentType(const std::string& contentType);

  // Never log it: it is the user's password in reversible form.
  const std::string& authorization() const { return authorization_; }

 private:
  TcpConnect* connection_ = nullptr;
  int getMode_ = 0;
  std::string authorization_;
  std::string path_;
  std::string contentType_;
  // Under it the writer only sends on the connection, whose own lock is a leaf.
  std::mutex mutex_;
  char* buffer_ = nullptr;
  uint32_t capacity_ = 0;
};

}  // namespace SysUtils
