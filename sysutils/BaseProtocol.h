// What a connection and its reader call on the streaming protocol that owns
// them. Every call comes on the connection's scheduler thread; a protocol
// that hands data to other threads copies it first.
#pragma once

namespace SysUtils {

class StreamReader;

class BaseProtocol {
 public:
  // idleWatch: the connection reconnects after a silence of its idle time-out.
  explicit BaseProtocol(bool idleWatch) : idleWatch_(idleWatch) {}
  virtual ~BaseProtocol() {}

  // The connection's state changed; ask the connection for the new state.
  virtual void onConnectionState() = 0;
  // A reader event; codes and data are the reader's (data valid only during the call).
  virtual void onReaderEvent(StreamReader* reader, int code, void* data) = 0;
  virtual bool idleWatch() { return idleWatch_; }

 private:
  bool idleWatch_;
};

}  // namespace SysUtils
