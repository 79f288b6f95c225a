#include "peers/ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Peers {

// ---------------------------------------------------------------- Script

Script& Script::send(std::string bytes) {
  steps_.push_back(Step{Step::Send, std::move(bytes), 0, std::chrono::milliseconds(0)});
  return *this;
}

Script& Script::pause(std::chrono::milliseconds period) {
  steps_.push_back(Step{Step::Pause, {}, 0, period});
  return *this;
}

Script& Script::awaitReceived(std::string text, std::chrono::milliseconds limit) {
  steps_.push_back(Step{Step::AwaitReceived, std::move(text), 0, limit});
  return *this;
}

Script& Script::awaitBytes(std::size_t n, std::chrono::milliseconds limit) {
  steps_.push_back(Step{Step::AwaitBytes, {}, n, limit});
  return *this;
}

Script& Script::stopReading() {
  steps_.push_back(Step{Step::StopReading, {}, 0, std::chrono::milliseconds(0)});
  return *this;
}

Script& Script::resumeReading() {
  steps_.push_back(Step{Step::ResumeReading, {}, 0, std::chrono::milliseconds(0)});
  return *this;
}

Script& Script::close() {
  steps_.push_back(Step{Step::Close, {}, 0, std::chrono::milliseconds(0)});
  return *this;
}

Script& Script::writeChunk(std::size_t n, std::chrono::milliseconds gap) {
  chunk_ = n;
  gap_ = gap;
  return *this;
}

// ---------------------------------------------------------------- ScriptedPeer

struct ScriptedPeer::Connection {
  int fd = -1;
  std::mutex writeMutex;       // one writer at a time: the script or push()
  std::string received;        // guarded by the peer's mutex
  bool closed = false;         // guarded by the peer's mutex
  bool readingPaused = false;  // guarded by the peer's mutex
  std::size_t maxRecorded = 0;
};

ScriptedPeer::ScriptedPeer() {
  if (::pipe(wakeFds_) != 0) {
    std::perror("ScriptedPeer pipe");
    return;
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
    std::perror("ScriptedPeer bind/listen");
    return;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedPeer::~ScriptedPeer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Unblocks sends stuck on a client that stopped reading, and blocked polls.
    for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
  }
  changed_.notify_all();
  if (wakeFds_[1] >= 0) {
    const char x = 'x';
    (void)!::write(wakeFds_[1], &x, 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  for (auto& c : connections_) ::close(c->fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int fd : wakeFds_)
    if (fd >= 0) ::close(fd);
}

uint16_t ScriptedPeer::refusedPort() {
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

void ScriptedPeer::addScript(Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_.push_back(std::move(script));
}

void ScriptedPeer::setDefaultScript(Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_ = std::move(script);
}

void ScriptedPeer::setMaxRecordedBytes(std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxRecorded_ = n;
}

int ScriptedPeer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(connections_.size());
}

template <class Pred>
bool ScriptedPeer::waitUntil(std::chrono::milliseconds limit, Pred pred) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return pred(); });
}

bool ScriptedPeer::waitForConnections(int n, std::chrono::milliseconds limit) const {
  return waitUntil(limit, [&] { return static_cast<int>(connections_.size()) >= n; });
}

std::shared_ptr<ScriptedPeer::Connection> ScriptedPeer::connectionAt(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(connections_.size())) return nullptr;
  return connections_[index];
}

std::string ScriptedPeer::received(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(connections_.size())) return {};
  return connections_[index]->received;
}

bool ScriptedPeer::waitForReceived(int index, const std::string& text, std::chrono::milliseconds limit) const {
  return waitUntil(limit, [&] {
    return index < static_cast<int>(connections_.size()) &&
           connections_[index]->received.find(text) != std::string::npos;
  });
}

bool ScriptedPeer::waitForBytes(int index, std::size_t n, std::chrono::milliseconds limit) const {
  return waitUntil(limit, [&] {
    return index < static_cast<int>(connections_.size()) && connections_[index]->received.size() >= n;
  });
}

bool ScriptedPeer::waitForClosed(int index, std::chrono::milliseconds limit) const {
  return waitUntil(limit,
                   [&] { return index < static_cast<int>(connections_.size()) && connections_[index]->closed; });
}

bool ScriptedPeer::push(int index, const std::string& bytes) {
  auto c = connectionAt(index);
  if (!c) return false;
  std::lock_guard<std::mutex> w(c->writeMutex);
  return sendAll(c, bytes.data(), bytes.size());
}

void ScriptedPeer::dropAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_) {
      ::shutdown(c->fd, SHUT_RDWR);
      c->closed = true;
    }
  }
  changed_.notify_all();
}

void ScriptedPeer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || static_cast<int>(connections_.size()) >= kDefaultMaxConnections) {
      ::close(fd);
      continue;
    }
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->maxRecorded = maxRecorded_;
    connections_.push_back(c);
    Script script;
    if (!queued_.empty()) {
      script = std::move(queued_.front());
      queued_.erase(queued_.begin());
    } else {
      script = default_;
    }
    threads_.emplace_back([this, c] { readLoop(c); });
    // Scripts may carry megabytes: moved, never copied, into their thread.
    threads_.emplace_back([this, c, s = std::move(script)]() mutable { runConnection(c, std::move(s)); });
    changed_.notify_all();
  }
}

void ScriptedPeer::readLoop(const std::shared_ptr<Connection>& c) {
  std::vector<char> buf(64 * 1024);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || c->closed || !c->readingPaused; });
      if (stopping_ || c->closed) return;
    }
    pollfd p{c->fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 50);
    if (r == 0 || (r < 0 && errno == EINTR)) continue;
    const ssize_t n = r < 0 ? -1 : ::recv(c->fd, buf.data(), buf.size(), 0);
    std::lock_guard<std::mutex> lock(mutex_);
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      c->closed = true;
      changed_.notify_all();
      return;
    }
    const std::size_t room = c->maxRecorded > c->received.size() ? c->maxRecorded - c->received.size() : 0;
    c->received.append(buf.data(), std::min<std::size_t>(room, static_cast<std::size_t>(n)));
    changed_.notify_all();
  }
}

bool ScriptedPeer::sendAll(const std::shared_ptr<Connection>& c, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t sent = ::send(c->fd, data, n, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

void ScriptedPeer::runConnection(const std::shared_ptr<Connection>& c, Script script) {
  auto stoppedOrClosed = [&] { return stopping_ || c->closed; };
  for (const Script::Step& step : script.steps()) {
    switch (step.kind) {
      case Script::Step::Send: {
        std::lock_guard<std::mutex> w(c->writeMutex);
        const std::size_t chunk = script.chunk() ? script.chunk() : step.bytes.size();
        for (std::size_t off = 0; off < step.bytes.size(); off += chunk) {
          if (!sendAll(c, step.bytes.data() + off, std::min(chunk, step.bytes.size() - off))) return;
          if (script.gap().count() > 0 || script.chunk()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (script.gap().count() > 0) changed_.wait_for(lock, script.gap(), [&] { return stopping_; });
            if (stoppedOrClosed()) return;
          }
        }
        break;
      }
      case Script::Step::Pause: {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, step.period, [&] { return stopping_; });
        if (stopping_) return;
        break;
      }
      case Script::Step::AwaitReceived: {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, step.period, [&] {
          return stoppedOrClosed() || c->received.find(step.bytes) != std::string::npos;
        });
        if (stopping_) return;
        break;
      }
      case Script::Step::AwaitBytes: {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, step.period,
                          [&] { return stoppedOrClosed() || c->received.size() >= step.count; });
        if (stopping_) return;
        break;
      }
      case Script::Step::StopReading:
      case Script::Step::ResumeReading: {
        std::lock_guard<std::mutex> lock(mutex_);
        c->readingPaused = step.kind == Script::Step::StopReading;
        changed_.notify_all();
        break;
      }
      case Script::Step::Close: {
        std::lock_guard<std::mutex> lock(mutex_);
        ::shutdown(c->fd, SHUT_RDWR);
        c->closed = true;
        changed_.notify_all();
        return;
      }
    }
  }
}

// ---------------------------------------------------------------- Wire

namespace Wire {

std::string statusLine(int status, const std::string& reason, const std::string& version) {
  return version + " " + std::to_string(status) + " " + reason + "\r\n";
}

std::string headerBlock(const Headers& headers) {
  std::string out;
  for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
  return out + "\r\n";
}

std::string httpReply(int status, const std::string& reason, Headers headers, const std::string& body,
                      bool addLength) {
  const bool hasLength = std::any_of(headers.begin(), headers.end(), [](const auto& h) {
    return strcasecmp(h.first.c_str(), "Content-Length") == 0;
  });
  if (addLength && !hasLength) headers.emplace_back("Content-Length", std::to_string(body.size()));
  return statusLine(status, reason) + headerBlock(headers) + body;
}

std::string streamPart(const std::string& contentType, const std::string& body, const Headers& extra) {
  Headers headers{{"Content-Type", contentType}, {"Content-Length", std::to_string(body.size())}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  return headerBlock(headers) + body;
}

std::string chunked(const std::string& data, std::size_t chunkSize) {
  std::string out;
  char size[32];
  for (std::size_t off = 0; off < data.size(); off += chunkSize) {
    const std::size_t n = std::min(chunkSize, data.size() - off);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size;
    out.append(data, off, n);
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

std::string multipart(const std::vector<Part>& parts, const std::string& boundary) {
  std::string out;
  for (const auto& p : parts) out += "--" + boundary + "\r\n" + headerBlock(p.headers) + p.body + "\r\n";
  return out + "--" + boundary + "--\r\n";
}

std::string xmlDocument(const std::string& root, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + ">" + inner + "</" + root + ">";
}

}  // namespace Wire
}  // namespace Peers
