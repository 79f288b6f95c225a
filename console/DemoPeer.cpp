/*
 * Plays scripted replies to loopback clients from one background thread, which takes the
 * connections one after another. The constructor opens the listener and starts the thread; run
 * accepts a client for a script, and play waits for its request and sends the chunks. The wake_
 * pipe ties shutdown together: the destructor writes one byte that is not read back, so the pipe
 * stays readable and ends later waits as well.
 */
#include "console/DemoPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace Console {

DemoPeer::DemoPeer(std::vector<DemoScript> scripts) : scripts_(std::move(scripts)) {
  if (::pipe(wake_) != 0) return;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  // The port stays 0 here, so the kernel picks a free one and getsockname reads it back for
  // port().
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread(&DemoPeer::run, this);
}

DemoPeer::~DemoPeer() {
  // Set before the byte is written, so that a thread woken by the pipe already finds it true. The
  // descriptors are closed after the join because the thread uses them until then.
  stopping_ = true;
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void DemoPeer::run() {
  for (const DemoScript& script : scripts_) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_ || fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    play(fd, script);
    if (script.closeAtEnd) {
      ::close(fd);
      continue;
    }
    // Stays open until the client closes it or the peer ends.
    pollfd hold[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    char sink[4096];
    while (!stopping_ && ::poll(hold, 2, -1) >= 0 && !hold[1].revents) {
      if (hold[0].revents && ::recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
    ::close(fd);
    if (stopping_) return;
  }
}

void DemoPeer::play(int fd, const DemoScript& script) {
  std::string request;
  char buf[4096];
  // The whole text so far is searched, so a marker split over two reads, such as "</rp:" and
  // "live>", is still found; an empty marker skips the reading.
  while (!script.awaitMarker.empty() && request.find(script.awaitMarker) == std::string::npos) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<size_t>(n));
  }
  for (const auto& step : script.sends) {
    // The pause is a poll on the wake pipe: 0 means the time has passed.
    pollfd wake{wake_[0], POLLIN, 0};
    if (::poll(&wake, 1, static_cast<int>(step.first.count())) != 0) return;  // woken: ending
    size_t off = 0;
    while (off < step.second.size()) {
      // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE, which
      // by default ends the process.
      const ssize_t n = ::send(fd, step.second.data() + off, step.second.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
}

namespace DemoWire {

std::string statusLine(int status, const std::string& reason) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
}

std::string streamPart(const std::string& contentType, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& extra) {
  // The length counts the body alone: "<liveResponse>ok</liveResponse>" gives 31.
  std::string out = "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& h : extra) out += h.first + ": " + h.second + "\r\n";
  return out + "\r\n" + body;
}

}  // namespace DemoWire
}  // namespace Console
