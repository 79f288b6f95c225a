/*
 * Answers HTTP requests on a loopback port from a table of replies and logs each request once its
 * body has arrived whole. The constructor gives the server a work function for each connection,
 * and that work runs serve, which loops over the requests of one connection. The table and the log
 * are shared between the caller's threads and the serving ones, so both are touched under mutex_.
 * A reply is looked up when its request is complete, so it has to be set before then.
 */
#include "peers/AccountServicePeer.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>

namespace Peers {

namespace {

constexpr std::size_t kMaxAccountHead = 64 * 1024;
constexpr std::size_t kMaxAccountBody = 8 * 1024 * 1024;
const std::string kPrefix = "/UserAccount/orvo/";

const char *reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

std::string AccountServicePeer::Request::header(const std::string &name) const {
  for (const auto &h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
  return {};
}

AccountServicePeer::AccountServicePeer() {
  server_.start([this](const std::shared_ptr<LoopbackConnection> &link) { return [this, link] { serve(link); }; });
}

// Stops the server while the mutex, the table and the log still exist, because serve reaches them
// through the captured this.
AccountServicePeer::~AccountServicePeer() { server_.stop(); }

std::string AccountServicePeer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }

void AccountServicePeer::setReply(const std::string &file, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[file] = std::move(reply);
}

std::vector<AccountServicePeer::Request> AccountServicePeer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void AccountServicePeer::serve(const std::shared_ptr<LoopbackConnection> &link) {
  std::string in;
  while (!server_.stopping()) {
    // One request: the head, then Content-Length bytes of body.
    std::size_t headEnd;
    // Bytes left over from the previous pass are searched before more are received, so requests
    // sent back to back are answered in order. The short wait lets the loop notice that the server
    // is stopping.
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
      if (in.size() > kMaxAccountHead || link->receive(in, std::chrono::milliseconds(50)) < 0 || server_.stopping())
        return;
    }
    Request request;
    const std::string head = in.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const std::size_t sp1 = first.find(' ');
    const std::size_t sp2 = first.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    request.method = first.substr(0, sp1);
    // "GET /a?b=1 HTTP/1.1" has its spaces at 3 and 10, which gives the target "/a?b=1", the path
    // "/a" and the query "b=1".
    request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::size_t q = request.target.find('?');
    request.path = request.target.substr(0, q);
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    std::size_t length = 0;
    // Steps from one line break to the next. The head was cut before its blank line, so the last
    // header has no break after it and the npos ends the loop.
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    const std::string lengthText = request.header("Content-Length");
    // Without the header the length stays 0 and the body is empty.
    if (!lengthText.empty()) length = std::strtoull(lengthText.c_str(), nullptr, 10);
    if (length > kMaxAccountBody) return;
    in.erase(0, headEnd + 4);
    while (in.size() < length) {
      if (link->receive(in, std::chrono::milliseconds(50)) < 0 || server_.stopping()) return;
    }
    request.body = in.substr(0, length);
    in.erase(0, length);

    Reply reply{Reply::Answer, 404, "text/html", "not found"};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      // "/UserAccount/orvo/login.php" is looked up as "login.php"; a path outside the prefix keeps
      // the 404.
      if (request.path.compare(0, kPrefix.size(), kPrefix) == 0) {
        const auto found = replies_.find(request.path.substr(kPrefix.size()));
        // Copied under the lock, so the sending or waiting below doesn't block setReply and
        // requests.
        if (found != replies_.end()) reply = found->second;
      }
    }
    if (reply.kind == Reply::Close) {
      link->close();
      return;
    }
    if (reply.kind == Reply::Silent) {
      // Keeps the connection until the client gives up or the peer stops.
      std::string ignored;
      while (!server_.stopping() && link->receive(ignored, std::chrono::milliseconds(50)) >= 0) {
      }
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    out += reply.body;
    if (!link->send(out)) return;
  }
}

}  // namespace Peers
