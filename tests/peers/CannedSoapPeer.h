#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peers/LoopbackServer.h"

// A loopback HTTP peer for SOAP calls: it records every request (method,
// path, headers, body) and answers each with fixed bytes, then closes the
// connection. Plain sockets; one connection served at a time.
class CannedSoapPeer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name (case-insensitive), empty when absent.
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
  };

  CannedSoapPeer();
  ~CannedSoapPeer();
  CannedSoapPeer(const CannedSoapPeer &) = delete;
  CannedSoapPeer &operator=(const CannedSoapPeer &) = delete;

  std::uint16_t port() const { return server_.port(); }
  // "http://127.0.0.1:<port><path>".
  std::string url(const std::string &path = "/api/RPC") const;

  // Bytes answered to every request (a whole HTTP response).
  void setResponse(std::string raw);
  // Bytes answered once, in queue order, before the fixed response is used.
  void queueResponse(std::string raw);
  // Computes the answer from the request once the queue is empty (instead of
  // the fixed response). Runs on the peer's thread; an empty answer closes
  // the connection without a reply.
  using Responder = std::function<std::string(const Request &)>;
  void setResponder(Responder responder);

  std::vector<Request> requests() const;
  std::size_t requestCount() const;
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  void clearRequests();

  // A complete "200 OK" response with the given body.
  static std::string ok(const std::string &body, const std::string &contentType = "text/xml; charset=utf-8");
  // A complete response with any status.
  static std::string status(int code, const std::string &reason, const std::string &body,
                            const std::string &contentType = "text/xml; charset=utf-8");
  // A SOAP 1.1 envelope around the given body content.
  static std::string envelope11(const std::string &bodyContent, const std::string &headerContent = "");
  // A SOAP 1.2 envelope around the given body content.
  static std::string envelope12(const std::string &bodyContent);

 private:
  void serve(int fd);

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::string fixed_;
  std::deque<std::string> queued_;
  Responder responder_;
  std::vector<Request> requests_;
  Peers::LoopbackServer server_;
};
