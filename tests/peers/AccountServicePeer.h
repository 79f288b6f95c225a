// A loopback stand-in for the maker's account web service (plain HTTP/1.1
// on 127.0.0.1): every request is recorded whole (method, target, headers
// and the raw body, for byte checks) and answered by the reply set for its
// file ("login.php", "download.php", …): a status and body, a connection
// closed without an answer, or no answer at all (the client's time-out).
// Files without a reply get 404.
//
//   Peers::AccountServicePeer service;
//   service.setReply("login.php", Peers::AccountServicePeer::json(R"({"error":false})"));
//   ... base URL "http://127.0.0.1:<service.port()>" ...
//   service.requests()[0].body
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "peers/LoopbackServer.h"

namespace Peers {

class AccountServicePeer {
 public:
  struct Reply {
    enum Kind { Answer, Close, Silent };
    Kind kind = Answer;
    int status = 200;
    std::string contentType = "text/html";
    std::string body;
  };
  struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;    // without the query
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;
    // The value of a header (names compared without case), or "".
    std::string header(const std::string &name) const;
  };

  AccountServicePeer();
  ~AccountServicePeer();
  AccountServicePeer(const AccountServicePeer &) = delete;
  AccountServicePeer &operator=(const AccountServicePeer &) = delete;

  uint16_t port() const { return server_.port(); }
  std::string baseUrl() const;

  static Reply json(std::string body, int status = 200) {
    return {Reply::Answer, status, "application/json", std::move(body)};
  }
  static Reply text(std::string body, int status = 200) {
    return {Reply::Answer, status, "text/html", std::move(body)};
  }
  static Reply closed() { return {Reply::Close, 0, "", ""}; }
  static Reply silent() { return {Reply::Silent, 0, "", ""}; }

  // The reply to requests of a file of "/UserAccount/orvo/".
  void setReply(const std::string &file, Reply reply);
  std::vector<Request> requests() const;

 private:
  void serve(const std::shared_ptr<LoopbackConnection> &link);

  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<Request> requests_;
  LoopbackServer server_;
};

}  // namespace Peers
