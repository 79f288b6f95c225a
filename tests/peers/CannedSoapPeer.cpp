/*
 * Serves one HTTP exchange per connection: serve reads a request, picks an answer, records the
 * request, sends the answer's bytes as they are and shuts down its sending side. The answer is the
 * front of the queue, else what the responder returns, else the fixed response. Since serve adds
 * no head of its own, the static helpers build whole responses to pass to the setters. The answers
 * and the request log are shared with the caller's threads under lock_, and changed_ wakes
 * waitForRequests when a request is recorded.
 */
#include "peers/CannedSoapPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr int kIoTimeoutMs = 10000;

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF, which a plain char above 127 can become.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Drops a carriage return only at the end. "  a b " has b = 2 and e = 4, so three characters, "a
// b", remain; a blank string gives an empty one.
std::string trim(const std::string &s) {
  std::size_t b = s.find_first_not_of(" \t");
  std::size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Reads more bytes into `buf`; false on timeout, error or end of stream.
bool readMore(int fd, std::string &buf) {
  // The time limit applies to each wait for data, not to the request as a whole, so a slow client
  // that keeps sending is still served.
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kIoTimeoutMs) <= 0) return false;
  char tmp[16384];
  ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
  if (n <= 0) return false;
  buf.append(tmp, static_cast<std::size_t>(n));
  return true;
}

bool sendAll(int fd, const std::string &data) {
  return Peers::LoopbackConnection::sendAll(fd, data.data(), data.size());
}

}  // namespace

std::string CannedSoapPeer::Request::header(const std::string &name) const {
  const std::string key = lower(name);
  for (const auto &h : headers)
    if (lower(h.first) == key) return h.second;
  return std::string();
}

bool CannedSoapPeer::Request::hasHeader(const std::string &name) const {
  const std::string key = lower(name);
  for (const auto &h : headers)
    if (lower(h.first) == key) return true;
  return false;
}

CannedSoapPeer::CannedSoapPeer() {
  // The work holds the shared pointer, which keeps the connection object alive while serve uses
  // nothing but its descriptor.
  const bool started = server_.start(
      [this](const std::shared_ptr<Peers::LoopbackConnection> &c) -> Peers::LoopbackServer::Work {
        return [this, c] { serve(c->fd()); };
      },
      Peers::LoopbackServer::Threads::OneAtATime);
  if (!started) throw std::runtime_error("CannedSoapPeer: bind/listen failed");
}

CannedSoapPeer::~CannedSoapPeer() { server_.stop(); }

std::string CannedSoapPeer::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

void CannedSoapPeer::setResponse(std::string raw) {
  std::lock_guard<std::mutex> g(lock_);
  fixed_ = std::move(raw);
}

void CannedSoapPeer::queueResponse(std::string raw) {
  std::lock_guard<std::mutex> g(lock_);
  queued_.push_back(std::move(raw));
}

void CannedSoapPeer::setResponder(Responder responder) {
  std::lock_guard<std::mutex> g(lock_);
  responder_ = std::move(responder);
}

std::vector<CannedSoapPeer::Request> CannedSoapPeer::requests() const {
  std::lock_guard<std::mutex> g(lock_);
  return requests_;
}

std::size_t CannedSoapPeer::requestCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return requests_.size();
}

// Compares with the whole log since the last clearRequests, not with new arrivals: with two
// requests recorded, waiting for one more takes a count of 3. Returns at once if the count is
// already reached, and false if the time runs out first.
bool CannedSoapPeer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, timeout, [&] { return requests_.size() >= count; });
}

void CannedSoapPeer::clearRequests() {
  std::lock_guard<std::mutex> g(lock_);
  requests_.clear();
}

std::string CannedSoapPeer::status(int code, const std::string &reason, const std::string &body,
                                   const std::string &contentType) {
  // The length is counted in bytes, and "Connection: close" matches serve, which answers one
  // request per connection.
  return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string CannedSoapPeer::ok(const std::string &body, const std::string &contentType) {
  return status(200, "OK", body, contentType);
}

std::string CannedSoapPeer::envelope11(const std::string &bodyContent, const std::string &headerContent) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
      " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:rp=\"urn:example:borea-rp\">";
  // Without header content the Header element is left out altogether instead of being sent empty.
  if (!headerContent.empty()) s += "<SOAP-ENV:Header>" + headerContent + "</SOAP-ENV:Header>";
  return s + "<SOAP-ENV:Body>" + bodyContent + "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
}

std::string CannedSoapPeer::envelope12(const std::string &bodyContent) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:rp=\"urn:example:borea-rp\">"
         "<env:Body>" +
         bodyContent + "</env:Body></env:Envelope>\r\n";
}

void CannedSoapPeer::serve(int fd) {
  std::string buf;
  std::size_t headerEnd;
  while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() > kMaxHeaderBytes || !readMore(fd, buf)) return;
  }
  Request req;
  std::size_t lineEnd = buf.find("\r\n");
  const std::string requestLine = buf.substr(0, lineEnd);
  std::size_t sp1 = requestLine.find(' ');
  std::size_t sp2 = requestLine.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  req.method = requestLine.substr(0, sp1);
  req.path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  // headerEnd is the position of the last header's own line break, so the find in the loop
  // succeeds for each line. With no headers at all, pos starts beyond headerEnd and the loop is
  // skipped.
  std::size_t pos = lineEnd + 2;
  while (pos < headerEnd) {
    std::size_t e = buf.find("\r\n", pos);
    const std::string line = buf.substr(pos, e - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) req.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    pos = e + 2;
  }
  // Body bytes that arrived together with the headers; both branches below read on from here.
  std::string rest = buf.substr(headerEnd + 4);
  if (lower(req.header("Transfer-Encoding")).find("chunked") != std::string::npos) {
    // Chunked upload: size lines in hex, a zero-size chunk ends the body.
    std::size_t off = 0;
    for (;;) {
      std::size_t le;
      while ((le = rest.find("\r\n", off)) == std::string::npos)
        if (!readMore(fd, rest)) return;
      // Parsing stops at the first character that isn't a hex digit, so "1a;x" is a chunk of 26
      // bytes. For "4", a line break, "Wiki" and a line break, le is 1, the data starts at 3 and
      // the next size line at 9.
      std::size_t size = std::strtoul(rest.substr(off, le - off).c_str(), nullptr, 16);
      // Testing the size alone first keeps the sum in the second test from wrapping around.
      if (size > kMaxBodyBytes || req.body.size() + size > kMaxBodyBytes) return;
      off = le + 2;
      // The extra 2 is the line break after the chunk's data, or for the zero-size chunk the empty
      // line that ends the body.
      while (rest.size() < off + size + 2)
        if (!readMore(fd, rest)) return;
      req.body.append(rest, off, size);
      off += size + 2;
      if (size == 0) break;
    }
  } else {
    // A missing header reads as an empty string, which converts to 0 and so to an empty body.
    std::size_t length = std::strtoul(req.header("Content-Length").c_str(), nullptr, 10);
    if (length > kMaxBodyBytes) return;
    while (rest.size() < length)
      if (!readMore(fd, rest)) return;
    req.body = rest.substr(0, length);
  }
  std::string answer;
  Responder responder;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!queued_.empty()) {
      answer = std::move(queued_.front());
      queued_.pop_front();
    } else if (responder_) {
      // Copied here and called after the lock is released, so a responder may call methods such as
      // requests() on this peer without deadlocking on lock_.
      responder = responder_;
    } else {
      answer = fixed_;
    }
  }
  if (responder) answer = responder(req);
  {
    // Recorded once the answer is known, so that a test that waited for the
    // request also sees what the responder noted about it.
    std::lock_guard<std::mutex> g(lock_);
    requests_.push_back(req);
  }
  changed_.notify_all();
  sendAll(fd, answer);
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the close resets the connection.
  std::string drain;
  // Ends when the client closes its side, when ten seconds pass without data, or once 64 KiB have
  // been read.
  while (readMore(fd, drain) && drain.size() < kMaxHeaderBytes) {
  }
}
