// One non-blocking TCP connection of a streaming session, driven by a
// reactor scheduler: connects, watches the socket, hands readable data to its
// reader, tells its protocol about every state change, and reconnects by
// itself after errors, time-outs and silence until its owner closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <apr_errno.h>

#include "sysutils/AprSocket.h"
#include "sysutils/RecursiveMutex.h"
#include "sysutils/Task.h"

namespace SysUtils {

class BaseProtocol;
class StreamReader;

// Connection states as protocols compare them.
enum TcpState : int {
  TCP_CONNECTED = 10,     // socket polled for reading
  TCP_CONNECTING = 11,    // non-blocking connect under way
  TCP_RECEIVING = 13,     // data arrived; the reader runs or has just run
  TCP_RECONNECTING = 14,  // waiting out the back-off, or a reconnect starts
  TCP_PEER_CLOSED = 15,   // end of stream, poll error or hang-up, idle time-out
  TCP_ERROR = 16,         // any other failure
  TCP_IDLE = 18,          // not connected; connect is accepted only here
  TCP_CLOSED = 19,        // closed by its owner; readers deliver nothing
};

class TcpConnect : private Task {
 public:
  // Takes a reference on the scheduler pool and binds itself to the reader.
  TcpConnect(BaseProtocol* protocol, StreamReader* reader, const char* name);

  // Only in TCP_IDLE. Index -1 keeps the scheduler the task already has, or
  // picks one round robin.
  void connect(const char* host, int port, int schedulerIndex = -1);
  // TCP_CLOSED; the protocol is not told. A second close does nothing.
  void close();
  // New socket, TCP_IDLE (also after close, so that connect works again).
  void reset();
  // Deletes the connection on its scheduler thread and drops the pool
  // reference. Never call it on a scheduler thread; do not use the object after.
  void destroy();

  int state() const { return state_.load(); }
  std::string host() const;
  uint16_t port() const;
  // Both at once, so that a connect in between cannot pair one address's
  // host with another's port.
  void endpoint(std::string* host, uint16_t* port) const;

  // The state machine's entry; readers call it with TCP_PEER_CLOSED or TCP_ERROR.
  void setState(int state);

  // APR_EINVALSOCK without a socket.
  apr_status_t recv(char* buffer, size_t* length);
  apr_status_t send(const char* buffer, size_t* length);

  void stampActivity();
  bool isIdleTimedOut() const;
  void setIdleTimeout(int64_t micros);

  // Counts sockets: changes whenever the socket is replaced, so a reader can
  // tell bytes it kept from an earlier connection.
  uint64_t generation() const { return generation_.load(); }
  StreamReader* reader() const { return reader_; }
  const char* name() const { return Task::name(); }

 private:
  ~TcpConnect() override;

  bool onEvent(const apr_pollfd_t* descriptor) override;
  bool onTimer() override;
  void onClose() override;
  bool onIdle() override;

  // Refused once the owner has closed the connection.
  bool moveTo(int state);
  void notify();
  apr_socket_t* currentSocket() const;
  void resetSocket();
  void failure(int state);
  void startConnect();

  std::unique_ptr<AprTcpSocket> socket_;
  std::string host_;
  int port_ = 0;
  std::atomic<int> state_{TCP_IDLE};
  StreamReader* reader_;
  BaseProtocol* protocol_;
  // Recursive: setState holds it around reading the socket and registering it
  // for polling, and currentSocket() takes it again inside.
  mutable RecursiveMutex mutex_;
  std::atomic<int64_t> lastActivity_{0};
  bool idleWatch_ = false;
  std::atomic<int64_t> idleTimeout_;
  std::atomic<uint64_t> generation_{0};
};

}  // namespace SysUtils
