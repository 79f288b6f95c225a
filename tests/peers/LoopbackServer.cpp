#include "peers/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Peers {

namespace {

// How long a send waits for room before it looks at the stop flags again.
constexpr int kSendRetryMs = 20;

}  // namespace

// ---------------------------------------------------------------- LoopbackConnection

LoopbackConnection::LoopbackConnection(int fd, int index, const std::atomic<bool>* serverStopping)
    : fd_(fd), index_(index), serverStopping_(serverStopping) {}

LoopbackConnection::~LoopbackConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool LoopbackConnection::close() {
  if (!markClosed()) return false;
  ::shutdown(fd_, SHUT_RDWR);
  return true;
}

void LoopbackConnection::closeWrite() { ::shutdown(fd_, SHUT_WR); }

bool LoopbackConnection::send(const char* data, std::size_t n) {
  std::lock_guard<std::mutex> lock(sendMutex_);
  std::size_t off = 0;
  while (off < n) {
    if (closed_.load() || (serverStopping_ && serverStopping_->load())) return false;
    const ssize_t sent = ::send(fd_, data + off, n - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      off += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, kSendRetryMs);
      continue;
    }
    return false;
  }
  return true;
}

long LoopbackConnection::receive(std::string& into, std::chrono::milliseconds wait, std::size_t max) {
  pollfd p{fd_, POLLIN, 0};
  const int r = ::poll(&p, 1, static_cast<int>(wait.count()));
  if (r <= 0) return 0;
  const std::size_t old = into.size();
  into.resize(old + max);
  const ssize_t n = ::recv(fd_, &into[old], max, MSG_DONTWAIT);
  into.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
  if (n > 0) return static_cast<long>(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return -1;
}

bool LoopbackConnection::sendAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

// ---------------------------------------------------------------- LoopbackServer

LoopbackServer::~LoopbackServer() { stop(); }

int LoopbackServer::makeSocket(bool listening) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port_);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && ::listen(fd, kBacklog) != 0)) {
    ::close(fd);
    return -1;
  }
  if (port_ == 0) {
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  return fd;
}

bool LoopbackServer::start(Accepted accepted, Threads threads, bool listening) {
  if (acceptor_.joinable() || stopping_.load()) return false;
  accepted_fn_ = std::move(accepted);
  threads_ = threads;
  if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakeFds_[0] = wakeFds_[1] = -1;
    return false;
  }
  listenFd_.store(makeSocket(listening));
  if (listenFd_.load() < 0) return false;
  listening_.store(listening);
  acceptor_ = std::thread([this] {
    pthread_setname_np(pthread_self(), kPeerThreadName);
    acceptLoop();
  });
  return true;
}

void LoopbackServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_.exchange(true)) return;
  }
  wake();
  // Before the acceptor is joined: its work may be serving a connection.
  closeAll();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (Worker& w : workers)
    if (w.thread.joinable()) w.thread.join();
  {
    std::lock_guard<std::mutex> lock(listenMutex_);
    const int fd = listenFd_.exchange(-1);
    if (fd >= 0) ::close(fd);
  }
  for (int& fd : wakeFds_)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
}

void LoopbackServer::startListening() {
  std::lock_guard<std::mutex> lock(listenMutex_);
  const int fd = listenFd_.load();
  if (fd >= 0 && ::listen(fd, kBacklog) == 0) listening_.store(true);
  wake();
}

void LoopbackServer::stopListening() {
  std::lock_guard<std::mutex> lock(listenMutex_);
  if (stopping_.load()) return;
  listening_.store(false);
  const int old = listenFd_.exchange(-1);
  if (old >= 0) {
    // The acceptor's poll holds the socket open past close(), still
    // listening on the port, so the socket below could not bind it: stop
    // the listening first.
    ::shutdown(old, SHUT_RDWR);
    ::close(old);
  }
  // The port stays bound, so that connects are refused rather than reaching
  // another program, and listening again gets the same port.
  listenFd_.store(makeSocket(false));
  wake();
}

void LoopbackServer::wake() {
  if (wakeFds_[1] >= 0) {
    const char b = 1;
    (void)!::write(wakeFds_[1], &b, 1);
  }
}

void LoopbackServer::spawn(Work fn) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(mutex_);
  workers_.push_back(Worker{std::thread([fn = std::move(fn), done] {
                              pthread_setname_np(pthread_self(), kPeerThreadName);
                              fn();
                              done->store(true);
                            }),
                            done});
}

void LoopbackServer::closeAll() {
  std::vector<std::shared_ptr<LoopbackConnection>> open;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& weak : connections_)
      if (auto c = weak.lock()) open.push_back(std::move(c));
  }
  // Shut down even those only marked closed: their socket may still hold a
  // thread in a read.
  for (auto& c : open) {
    c->markClosed();
    ::shutdown(c->fd(), SHUT_RDWR);
  }
}

void LoopbackServer::joinFinished() {
  std::vector<Worker> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto end = std::partition(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.done->load(); });
    std::move(end, workers_.end(), std::back_inserter(finished));
    workers_.erase(end, workers_.end());
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [](const std::weak_ptr<LoopbackConnection>& w) { return w.expired(); }),
                       connections_.end());
  }
  for (Worker& w : finished) w.thread.join();
}

void LoopbackServer::acceptLoop() {
  while (!stopping_.load()) {
    // A socket that is bound but not listening polls as hung up at once:
    // while refusing, only the wake pipe is watched.
    const int listenFd = listening_.load() ? listenFd_.load() : -1;
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0 && errno != EINTR) return;
    if (fds[1].revents) {
      // Stopping, or the listening socket changed: look again.
      char bytes[16];
      (void)!::read(wakeFds_[0], bytes, sizeof bytes);
      continue;
    }
    if (r <= 0 || !(fds[0].revents & POLLIN)) continue;
    int fd;
    {
      std::lock_guard<std::mutex> lock(listenMutex_);
      if (listenFd_.load() != listenFd) continue;
      fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    joinFinished();
    std::shared_ptr<LoopbackConnection> c;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_.load()) {
        ::close(fd);
        return;
      }
      c = std::make_shared<LoopbackConnection>(fd, accepted_.load(), &stopping_);
      connections_.push_back(c);
    }
    // The peer's own lock may be taken here: never under the server's.
    Work work = accepted_fn_(c);
    accepted_.fetch_add(1);
    if (!work) continue;
    if (threads_ == Threads::OneAtATime) {
      work();
      continue;
    }
    spawn([work = std::move(work)] { work(); });
  }
}

uint16_t LoopbackServer::refusedPort() {
  // Bound but never listening: the kernel answers a connect with RST, and the
  // port stays reserved while the socket lives, so keep one for the process.
  static const uint16_t port = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);  // fd intentionally kept open
  }();
  return port;
}

int connectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

std::string headerValue(const std::string& head, const char* name) {
  const size_t n = strlen(name);
  size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    if (head.size() - pos > n && strncasecmp(head.c_str() + pos, name, n) == 0 && head[pos + n] == ':') {
      size_t v = pos + n + 1;
      while (v < head.size() && head[v] == ' ') ++v;
      const size_t end = head.find("\r\n", v);
      return head.substr(v, end == std::string::npos ? std::string::npos : end - v);
    }
  }
  return std::string();
}

}  // namespace Peers
