// The listening and connection plumbing every loopback peer shares: a socket
// on 127.0.0.1 (ephemeral port), an accepting thread, one thread per
// connection (or one connection after another), and a stop that ends every
// thread it started, even one blocked sending to a client that stopped
// reading. The peers keep only their own wire formats.
//
//   Peers::LoopbackServer server;
//   server.start([this](const std::shared_ptr<Peers::LoopbackConnection>& c) {
//     registerConnection(c);                 // on the accepting thread, in accept order
//     return [this, c] { serve(c); };        // on the connection's own thread
//   });
//   ... server.port() ...
//   server.stop();                           // first thing in the peer's destructor
//
// A peer stops its server before its own members go away: the connection
// threads run the peer's code.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Peers {

// One accepted connection: its socket (TCP_NODELAY, closed when the last
// reference goes), its place in accept order and whether this side closed it.
class LoopbackConnection {
 public:
  LoopbackConnection(int fd, int index, const std::atomic<bool>* serverStopping);
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  int fd() const { return fd_; }
  int index() const { return index_; }
  bool closed() const { return closed_.load(); }

  // Notes the connection as closed without touching the socket (the client
  // left, or the peer is done with it); true for the call that noted it.
  bool markClosed() { return !closed_.exchange(true); }
  // Notes it closed and shuts the socket down both ways: the client reads
  // FIN, and this side's reads and sends blocked on it return. True for the
  // call that closed it.
  bool close();
  // FIN to the client; reading goes on.
  void closeWrite();

  // Sends every byte, one sender at a time; false once the connection is
  // closed, the server stops or the client is gone. A send blocked on a
  // client that stopped reading ends with close() or the server's stop.
  bool send(const char* data, std::size_t n);
  bool send(const std::string& bytes) { return send(bytes.data(), bytes.size()); }
  // Waits at most `wait` for bytes and appends what arrived (at most `max`)
  // to `into`: the count read, 0 when nothing came in time, -1 when the
  // client closed or the socket failed.
  long receive(std::string& into, std::chrono::milliseconds wait, std::size_t max = 64 * 1024);

  // Sends every byte on a plain socket, blocking (for peers whose wire code
  // works on the socket itself); false when the socket fails.
  static bool sendAll(int fd, const void* data, std::size_t n);

 private:
  const int fd_;
  const int index_;
  const std::atomic<bool>* serverStopping_;
  std::atomic<bool> closed_{false};
  std::mutex sendMutex_;
};

// The name every thread of a loopback server carries (and the threads those
// start inherit), so that a test can tell its client's threads from them.
constexpr const char* kPeerThreadName = "loopback-peer";

class LoopbackServer {
 public:
  // The work of one connection.
  using Work = std::function<void()>;
  // Called on the accepting thread, in accept order, for every connection;
  // returns its work (empty: none; the connection stays open as long as the
  // peer holds it, and is closed at stop).
  using Accepted = std::function<Work(const std::shared_ptr<LoopbackConnection>&)>;

  enum class Threads {
    PerConnection,  // every connection's work on a thread of its own
    OneAtATime,     // on the accepting thread, one connection after another
  };
  static constexpr int kBacklog = 64;

  LoopbackServer() = default;
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 on an ephemeral port and starts accepting; with
  // `listening` false the port is only bound (connects are refused) until
  // startListening(). False when the socket cannot be made.
  bool start(Accepted accepted, Threads threads = Threads::PerConnection, bool listening = true);
  // Ends accepting, closes every connection and waits for every thread the
  // server started. Once stopped it stays stopped.
  void stop();
  bool stopping() const { return stopping_.load(); }
  const std::atomic<bool>& stoppingFlag() const { return stopping_; }

  uint16_t port() const { return port_; }
  // Listening on the same port again, or no longer (connects are refused;
  // open connections stay).
  void startListening();
  void stopListening();

  // Runs fn on a thread of its own that stop() waits for (a second thread
  // for one connection, such as a reader beside a writer).
  void spawn(Work fn);
  // Closes every connection still open.
  void closeAll();
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }

  // A loopback port on which nothing listens: connecting to it is refused.
  static uint16_t refusedPort();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  int makeSocket(bool listening);
  void acceptLoop();
  void joinFinished();
  void wake();

  Accepted accepted_fn_;
  Threads threads_ = Threads::PerConnection;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listening_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> listenFd_{-1};
  int wakeFds_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::mutex listenMutex_;  // a listening socket is swapped while the acceptor looks at it
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<LoopbackConnection>> connections_;
  std::vector<Worker> workers_;
  std::thread acceptor_;
};

// The client side: a blocking socket connected to 127.0.0.1:port with
// TCP_NODELAY, or -1 with errno set.
int connectLoopback(uint16_t port);

// The most a peer reads of one request.
inline constexpr size_t kMaxRequestBytes = 1 << 20;

// Value of a header field (case-insensitive name) in a request or reply
// head, or "".
std::string headerValue(const std::string& head, const char* name);

}  // namespace Peers
