// Reader of the keep-alive channel: the bare reply line, then keep-alive
// messages (decimal digits and an empty line), each reported as one event.
// Any other reply head is reported by its status, so that the channel can
// tell a refusal from a silent server.
#pragma once

#include "sysutils/HttpClientReader.h"

namespace SysUtils {

enum KeepAliveEvent : int {
  kKeepAliveMessage = -101,  // reply line or one keep-alive message consumed
  kKeepAliveFailure = -96,   // ReaderStatus*: receive failed, peer closed, or buffer full
  kKeepAliveStatus = 6,      // int*: status code of an "HTTP/" head other than the bare reply line
};

// Data of kKeepAliveFailure.
struct ReaderStatus {
  void* connection;
  int received;
  int bufferSize;
  bool finished;
};

class KeepAliveClientReader : public HttpClientReader {
 public:
  static constexpr int kBufferBytes = 4096;

  explicit KeepAliveClientReader(BaseProtocol* protocol);
  void onData() override;
  // Processes bytes from memory as if received (for a reader without connection).
  void feed(const char* data, int length);

 private:
  void consume(int received);
  // A reply head other than the bare line at the front: once whole it is
  // removed and its status reported. True while one is there, whole or not.
  bool otherHead();
  void removeFront(int n);
};

}  // namespace SysUtils
