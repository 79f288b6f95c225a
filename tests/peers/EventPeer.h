// Loopback server of the event channels, beside StreamingPeer and built the
// same way: "/api/event_session" (second generation: a multipart reply that
// carries login answers, events and kickouts), "/api/event" (first
// generation: SOAP events on the same kind of reply) and "/api/keepAlive"
// (the bare reply line, then decimal keep-alive messages).
//
//   Peers::EventPeer peer(/*listening*/ false);  // connects are refused...
//   peer.startListening();                      // ...until now
//   peer.setLoginAnswer("<result>true</result><sessionId>7</sessionId>");
//   peer.pushDocument(0, Peers::EventPeer::Kickout("password changed"));
//   peer.setSilent(true);                       // new connections never answer
//   peer.setKeepAliveEvery(10ms);               // keep-alive messages while open
//   peer.setKeepAliveStatus(401);               // keep-alive logins refused
//
// Every request is recorded with its connection and path. The reply's head
// goes out once per connection, on its first request.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/LoopbackServer.h"

namespace Peers {

class EventPeer {
 public:
  struct Request {
    int connection = 0;
    std::string path;
    std::string head;
    std::string body;
  };

  explicit EventPeer(bool listening = true);
  ~EventPeer();
  EventPeer(const EventPeer&) = delete;
  EventPeer& operator=(const EventPeer&) = delete;

  uint16_t port() const { return server_.port(); }
  // Accept connections on the port / refuse them (the port stays reserved).
  void startListening();
  void stopListening();

  // The children of every loginResponse and reLoginResponse sent in answer to
  // a login or re-login; empty: logins get no answer (the reply head still goes).
  void setLoginAnswer(const std::string& children);
  // New connections send nothing at all (no reply head, no answers).
  void setSilent(bool silent);
  // Status of the reply head of new connections (200 unless set). A status
  // other than 200 is the whole reply, after which the connection closes,
  // or (closeAfter false) stays open and silent.
  void setStatus(int status, bool closeAfter = true);
  // The same for "/api/keepAlive", whose reply head is otherwise the bare
  // 200 line: the server checks the credentials on both channels.
  void setKeepAliveStatus(int status, bool closeAfter = true);
  // Keep-alive connections send one message this often (0: never).
  void setKeepAliveEvery(std::chrono::milliseconds period);

  // Documents sent, each as one part, in answer to every request whose root
  // element is rp:<element> ("queryEvent", "stopQuery", ...) on any path;
  // an empty list removes the answer.
  void setAnswer(const std::string& element, const std::vector<std::string>& documents);

  // The whole HTTP answer (head and body) to a request on any path but the
  // event channels' ("/api/RPC" reaching the event server), after which the
  // connection closes; empty (the default) treats them as the channels.
  void setOtherPathsAnswer(const std::string& rawHttp);

  // Sends an XML document as one part on connection `index`.
  bool pushDocument(int index, const std::string& document);
  // Sends one keep-alive message on connection `index`.
  bool pushKeepAlive(int index, int value = 1);
  bool pushRaw(int index, const std::string& bytes);
  void drop(int index);
  void dropAll();

  int connections() const;
  bool waitForConnections(int n, std::chrono::milliseconds limit) const;
  std::vector<Request> requests() const;
  // Requests on `path` whose body contains `text` (any connection when -1).
  int count(const std::string& path, const std::string& text, int connection = -1) const;
  bool waitForCount(const std::string& path, const std::string& text, int n, std::chrono::milliseconds limit,
                    int connection = -1) const;
  // Index of the connection that carried the first request on `path`, -1 when none.
  int connectionOf(const std::string& path) const;
  // Index of the newest connection still open that carried a request on
  // `path` (a client that logged in again), -1 when none.
  int latestOpenConnectionOf(const std::string& path) const;
  bool waitClosed(int index, std::chrono::milliseconds limit) const;

  // Documents the servers push.
  static std::string Document(const std::string& root, const std::string& children);
  static std::string Kickout(const std::string& reason);
  static std::string FirstGenEvent(int eventId, const std::string& children = std::string());

 private:
  struct Connection;
  LoopbackServer::Work accept(const std::shared_ptr<LoopbackConnection>& link);
  void serve(const std::shared_ptr<Connection>& c);
  bool sendAll(const std::shared_ptr<Connection>& c, const std::string& bytes);
  std::shared_ptr<Connection> at(int index) const;
  template <class Pred>
  bool waitUntil(std::chrono::milliseconds limit, Pred pred) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string loginAnswer_ = "<result>true</result>";
  std::string otherPathsAnswer_;
  bool silent_ = false;
  int status_ = 200;
  bool closeAfterStatus_ = true;
  int keepAliveStatus_ = 200;
  bool closeAfterKeepAliveStatus_ = true;
  std::chrono::milliseconds keepAliveEvery_{0};
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<Request> requests_;
  std::map<std::string, std::vector<std::string>> answers_;
  LoopbackServer server_;
};

}  // namespace Peers
