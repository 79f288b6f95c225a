/*
 * Makes several loopback backends look like one server by relaying each connection to the backend
 * chosen from its first request's path. The connection's thread reads until the request line is
 * whole, records the path, connects to the backend and passes on what it has read. From then on it
 * copies client bytes to the backend while a second thread copies the replies back. Later requests
 * on the same connection are neither parsed nor recorded and stay with that backend, so routes
 * must be set before the connection's first request.
 */
#include "peers/SiteFrontPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace Peers {

namespace {

// Longest single wait for bytes, so the loops look at the stop and closed flags about this often.
constexpr auto kPollSlice = std::chrono::milliseconds(50);
// A request line longer than this is not HTTP; the connection is dropped.
constexpr std::size_t kLongestRequestLine = 8 * 1024;

// "POST /api/RPC HTTP/1.1" -> "/api/RPC".
std::string pathOf(const std::string& requestLine) {
  // A line without a space gives an empty path; one without a second space gives all that follows
  // the first.
  const auto first = requestLine.find(' ');
  if (first == std::string::npos) return std::string();
  const auto second = requestLine.find(' ', first + 1);
  return requestLine.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace

SiteFrontPeer::SiteFrontPeer(uint16_t defaultPort, bool listening) : defaultPort_(defaultPort) {
  server_.start([this](const std::shared_ptr<LoopbackConnection>& link) { return accept(link); },
                LoopbackServer::Threads::PerConnection, listening);
}

// The connection threads use this object's routes and paths, so they are stopped before its
// members go.
SiteFrontPeer::~SiteFrontPeer() { server_.stop(); }

void SiteFrontPeer::route(const std::string& prefix, uint16_t backendPort) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[prefix] = backendPort;
}

std::vector<std::string> SiteFrontPeer::paths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paths_;
}

uint16_t SiteFrontPeer::backendFor(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  uint16_t port = defaultPort_;
  std::size_t longest = 0;
  for (const auto& entry : routes_) {
    // The longest matching prefix wins whatever the order of the routes: with "/api" and
    // "/api/live", the path "/api/live/x" takes the second. The match is on plain text, so "/api"
    // also takes "/apis". An empty prefix matches everything and replaces the default port.
    if (entry.first.size() >= longest && path.compare(0, entry.first.size(), entry.first) == 0) {
      longest = entry.first.size();
      port = entry.second;
    }
  }
  return port;
}

LoopbackServer::Work SiteFrontPeer::accept(const std::shared_ptr<LoopbackConnection>& link) {
  return [this, link] { serve(link); };
}

void SiteFrontPeer::serve(const std::shared_ptr<LoopbackConnection>& link) {
  std::string head;
  std::size_t lineEnd = std::string::npos;
  // The request line may arrive in pieces, so they gather in head until its line end is there.
  while ((lineEnd = head.find("\r\n")) == std::string::npos) {
    if (server_.stopping() || link->closed() || head.size() > kLongestRequestLine) return;
    if (link->receive(head, kPollSlice) < 0) return;
  }
  const std::string path = pathOf(head.substr(0, lineEnd));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before connecting, so a path is listed even when its backend is down.
    paths_.push_back(path);
  }
  const int backend = connectLoopback(backendFor(path));
  if (backend < 0) {
    link->close();
    return;
  }
  // Both directions share the backend socket; it is closed once both end.
  auto backendFd = std::shared_ptr<int>(new int(backend), [](int* fd) {
    ::close(*fd);
    delete fd;
  });
  // Sends everything read so far, which may reach past the request line into headers or body;
  // those bytes won't be received again.
  if (!LoopbackConnection::sendAll(backend, head.data(), head.size())) {
    link->close();
    return;
  }
  // Backend to client on a thread of its own.
  server_.spawn([this, link, backendFd] {
    char buffer[16 * 1024];
    while (!server_.stopping() && !link->closed()) {
      pollfd p{*backendFd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(kPollSlice.count()));
      if (ready == 0) continue;
      if (ready < 0 && errno == EINTR) continue;
      // A failed poll is treated like a failed read, ending the relay unless a signal merely
      // interrupted it.
      const ssize_t n = ready > 0 ? ::recv(*backendFd, buffer, sizeof buffer, 0) : -1;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The backend closed: so does the front, as one server would.
        link->closeWrite();
        return;
      }
      if (!link->send(buffer, static_cast<std::size_t>(n))) return;
    }
  });
  // Client to backend on this thread.
  std::string chunk;
  while (!server_.stopping() && !link->closed()) {
    chunk.clear();
    const long n = link->receive(chunk, kPollSlice);
    // Only the sending half is shut: the backend sees the end of the request while the other
    // thread can still deliver its reply.
    if (n < 0) {
      ::shutdown(*backendFd, SHUT_WR);
      return;
    }
    if (n > 0 && !LoopbackConnection::sendAll(*backendFd, chunk.data(), chunk.size())) {
      // Closing the link also ends the other thread, which tests closed() on each round.
      link->close();
      return;
    }
  }
  ::shutdown(*backendFd, SHUT_RDWR);
}

}  // namespace Peers
