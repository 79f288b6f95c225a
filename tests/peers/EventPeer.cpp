/*
 * Plays the server end of long-lived event connections. For a new link, accept registers a
 * Connection and returns the work that runs serve until the link closes. serve cuts the incoming
 * bytes into requests, records them, sends the reply head once and then adds documents as
 * multipart parts, while other threads may push bytes on the same link. Settings, connections and
 * requests are shared under mutex_, and changed_ is notified when a connection or request is added
 * or a link closes. Status, silence and keep-alive period are read once as serve starts, but the
 * answers are read again for each request.
 */
#include "peers/EventPeer.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace Peers {

namespace {

constexpr char kEventBoundary[] = "eventboundary";
constexpr char kKeepAlivePath[] = "/api/keepAlive";
constexpr char kSessionPath[] = "/api/event_session";
constexpr char kFirstGenEventPath[] = "/api/event";
constexpr char kRpNamespace[] = "urn:example:borea-rp";

// The boundary goes in front of the document and no closing one follows, so the reply stays open
// for further parts. The length tells the reader where the document ends without waiting for the
// next boundary.
std::string part(const std::string& document) {
  return "\r\n--" + std::string(kEventBoundary) +
         "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(document.size()) + "\r\n\r\n" + document;
}

}  // namespace

// Shared by connections_ and the work that serves it. Entries aren't removed when a link closes,
// so an index keeps naming the same connection for the life of the peer.
struct EventPeer::Connection {
  std::shared_ptr<LoopbackConnection> link;
  int index = 0;
};

EventPeer::EventPeer(bool listening) {
  // serve occupies its thread for as long as the connection is open, so an event channel and a
  // keep-alive channel open together need a thread each.
  server_.start([this](const std::shared_ptr<LoopbackConnection>& link) { return accept(link); },
                LoopbackServer::Threads::PerConnection, listening);
}

// Ends the serving work before the members it uses through this are destroyed.
EventPeer::~EventPeer() { server_.stop(); }

void EventPeer::startListening() { server_.startListening(); }

void EventPeer::stopListening() { server_.stopListening(); }

void EventPeer::setLoginAnswer(const std::string& children) {
  std::lock_guard<std::mutex> lock(mutex_);
  loginAnswer_ = children;
}
void EventPeer::setOtherPathsAnswer(const std::string& rawHttp) {
  std::lock_guard<std::mutex> lock(mutex_);
  otherPathsAnswer_ = rawHttp;
}

void EventPeer::setSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_ = silent;
}
void EventPeer::setStatus(int status, bool closeAfter) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
  closeAfterStatus_ = closeAfter;
}
void EventPeer::setKeepAliveStatus(int status, bool closeAfter) {
  std::lock_guard<std::mutex> lock(mutex_);
  keepAliveStatus_ = status;
  closeAfterKeepAliveStatus_ = closeAfter;
}
void EventPeer::setKeepAliveEvery(std::chrono::milliseconds period) {
  std::lock_guard<std::mutex> lock(mutex_);
  keepAliveEvery_ = period;
}

// Replaces the element's earlier list. It also takes effect on connections already open, from
// their next request on.
void EventPeer::setAnswer(const std::string& element, const std::vector<std::string>& documents) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (documents.empty())
    answers_.erase(element);
  else
    answers_[element] = documents;
}

// The part only makes sense after the reply head, which serve sends in answer to the connection's
// first request; nothing here waits for that.
bool EventPeer::pushDocument(int index, const std::string& document) { return pushRaw(index, part(document)); }

bool EventPeer::pushKeepAlive(int index, int value) { return pushRaw(index, std::to_string(value) + "\r\n\r\n"); }

// The lock is held only while at() looks up the connection, not during the send. False means an
// unknown index or a failed send.
bool EventPeer::pushRaw(int index, const std::string& bytes) {
  auto c = at(index);
  return c && sendAll(c, bytes);
}

void EventPeer::drop(int index) {
  auto c = at(index);
  if (c) c->link->close();
  // Locking after the close means that a thread in waitClosed either sees the closed link or is
  // already asleep and gets the wake-up.
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

void EventPeer::dropAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : connections_) c->link->close();
  changed_.notify_all();
}

// Counts the connections accepted so far, closed ones included.
int EventPeer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(connections_.size());
}

// The predicate runs with mutex_ held, so it must read the members directly. Calling count() or
// connections() from it would lock the same mutex twice, which is why waitForCount has its own
// loop.
template <class Pred>
bool EventPeer::waitUntil(std::chrono::milliseconds limit, Pred pred) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, pred);
}

bool EventPeer::waitForConnections(int n, std::chrono::milliseconds limit) const {
  return waitUntil(limit, [&] { return static_cast<int>(connections_.size()) >= n; });
}

std::vector<EventPeer::Request> EventPeer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// The text may stand anywhere in the body, and an empty text matches each request on the path.
int EventPeer::count(const std::string& path, const std::string& text, int connection) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const Request& r : requests_)
    if (r.path == path && r.body.find(text) != std::string::npos && (connection < 0 || r.connection == connection)) ++n;
  return n;
}

bool EventPeer::waitForCount(const std::string& path, const std::string& text, int n, std::chrono::milliseconds limit,
                             int connection) const {
  return waitUntil(limit, [&] {
    int k = 0;
    for (const Request& r : requests_)
      if (r.path == path && r.body.find(text) != std::string::npos && (connection < 0 || r.connection == connection))
        ++k;
    return k >= n;
  });
}

int EventPeer::connectionOf(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Request& r : requests_)
    if (r.path == path) return r.connection;
  return -1;
}

// Goes backwards through the requests, so the latest request decides, not the highest index: if 0
// and 1 are both open and 0 sent the last request on the path, the result is 0.
int EventPeer::latestOpenConnectionOf(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto r = requests_.rbegin(); r != requests_.rend(); ++r)
    if (r->path == path && r->connection < static_cast<int>(connections_.size()) &&
        !connections_[static_cast<size_t>(r->connection)]->link->closed())
      return r->connection;
  return -1;
}

// An index not accepted yet counts as not closed, so this also waits for the connection to arrive.
// The index must not be negative.
bool EventPeer::waitClosed(int index, std::chrono::milliseconds limit) const {
  return waitUntil(
      limit, [&] { return index < static_cast<int>(connections_.size()) && connections_[index]->link->closed(); });
}

std::shared_ptr<EventPeer::Connection> EventPeer::at(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(connections_.size())) return nullptr;
  return connections_[index];
}

bool EventPeer::sendAll(const std::shared_ptr<Connection>& c, const std::string& bytes) { return c->link->send(bytes); }

LoopbackServer::Work EventPeer::accept(const std::shared_ptr<LoopbackConnection>& link) {
  auto c = std::make_shared<Connection>();
  c->link = link;
  std::lock_guard<std::mutex> lock(mutex_);
  // The index is taken and the entry added under one lock, so the two agree even if links arrive
  // at the same time. This happens before serve runs, so a connection can be seen before its first
  // request.
  c->index = static_cast<int>(connections_.size());
  connections_.push_back(c);
  changed_.notify_all();
  return [this, c] { serve(c); };
}

void EventPeer::serve(const std::shared_ptr<Connection>& c) {
  std::string in;
  bool headSent = false;
  bool keepAlive = false;
  bool silent;
  int status;
  bool closeAfterStatus;
  int keepAliveStatus;
  bool closeAfterKeepAliveStatus;
  std::chrono::milliseconds keepAliveEvery;
  {
    // Copies of the settings for the whole connection: later calls to these setters affect only
    // connections whose serve starts afterwards.
    std::lock_guard<std::mutex> lock(mutex_);
    silent = silent_;
    status = status_;
    closeAfterStatus = closeAfterStatus_;
    keepAliveStatus = keepAliveStatus_;
    closeAfterKeepAliveStatus = closeAfterKeepAliveStatus_;
    keepAliveEvery = keepAliveEvery_;
  }
  auto nextKeepAlive = std::chrono::steady_clock::now();

  while (!server_.stopping() && !c->link->closed()) {
    // Upper limit of one wait, so that stopping, a closed link and a due keep-alive message are
    // noticed soon even when the client sends nothing.
    int waitMs = 20;
    if (keepAlive && headSent && keepAliveEvery.count() > 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextKeepAlive) {
        if (!sendAll(c, "1\r\n\r\n")) break;
        nextKeepAlive = now + keepAliveEvery;
      }
      // Waits no longer than until the next message is due. With 7.4 ms left this is 7; with 0.4
      // ms left the division gives 0, which is raised to 1 so the loop doesn't spin.
      waitMs = static_cast<int>(
          std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(nextKeepAlive - now).count()));
      waitMs = std::min(waitMs, 20);
    }
    const long n = c->link->receive(in, std::chrono::milliseconds(waitMs), 4096);
    if (n < 0) break;
    if (n == 0) continue;
    if (in.size() > kMaxRequestBytes) break;

    // Takes each complete request out of the buffer, as one read may bring several. A break in
    // here leaves only this inner loop; the outer one then checks the link again.
    for (;;) {
      const size_t headEnd = in.find("\r\n\r\n");
      if (headEnd == std::string::npos) break;
      // The two extra characters keep the line break of the last header, so each header line in
      // the head ends with one.
      const std::string head = in.substr(0, headEnd + 2);
      const size_t length = static_cast<size_t>(strtoul(headerValue(head, "Content-Length").c_str(), nullptr, 10));
      // The body is still incomplete: the bytes stay in the buffer until a later read completes
      // them.
      if (in.size() < headEnd + 4 + length) break;
      Request req;
      req.connection = c->index;
      req.head = head;
      req.body = in.substr(headEnd + 4, length);
      in.erase(0, headEnd + 4 + length);
      const size_t sp1 = head.find(' ');
      const size_t sp2 = head.find(' ', sp1 + 1);
      if (sp1 != std::string::npos && sp2 != std::string::npos) {
        req.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        const size_t q = req.path.find('?');
        if (q != std::string::npos) req.path.erase(q);
      }
      std::string answer;
      std::string otherPathsAnswer;
      std::vector<std::string> documents;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
        answer = loginAnswer_;
        otherPathsAnswer = otherPathsAnswer_;
        const size_t rp = req.body.find("<rp:");
        if (rp != std::string::npos) {
          const size_t end = req.body.find_first_of(" >/", rp + 4);
          // In "<rp:stopQuery/>" the name starts at 4 and the slash is at 13, so 9 characters,
          // "stopQuery", are looked up. Only the first rp element of the body is considered.
          const auto it = answers_.find(req.body.substr(rp + 4, end == std::string::npos ? 0 : end - rp - 4));
          if (it != answers_.end()) documents = it->second;
        }
        // Wakes waiters before any answer is sent, so a caller back from waitForCount can't assume
        // that the client has its reply yet.
        changed_.notify_all();
      }
      // Silence only suppresses the answers; the request has been recorded above and the next one
      // is still read.
      if (silent) continue;
      if (!otherPathsAnswer.empty() && req.path != kSessionPath && req.path != kKeepAlivePath &&
          req.path != kFirstGenEventPath) {
        sendAll(c, otherPathsAnswer);
        c->link->close();
        break;
      }
      keepAlive = req.path == kKeepAlivePath;
      if (!headSent) {
        headSent = true;
        const int replyStatus = keepAlive ? keepAliveStatus : status;
        if (keepAlive && replyStatus == 200) {
          if (!sendAll(c, "HTTP/1.0 200 OK\r\n\r\n")) break;
          // The first message is due a full period after the head, not together with it.
          nextKeepAlive = std::chrono::steady_clock::now() + keepAliveEvery;
        } else if (replyStatus != 200) {
          sendAll(c, "HTTP/1.1 " + std::to_string(replyStatus) + " Refused\r\nContent-Length: 0\r\n\r\n");
          if (keepAlive ? closeAfterKeepAliveStatus : closeAfterStatus) {
            c->link->close();
            break;
          }
          // Changes only this connection's copy. Its later requests are recorded but get no
          // answer.
          silent = true;
          continue;
        } else if (!sendAll(c, "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" +
                                   std::string(kEventBoundary) + "\r\nConnection: Keep-Alive\r\n\r\n")) {
          break;
        }
      }
      // Documents set for the element go out before a login answer to the same request.
      for (const std::string& document : documents) sendAll(c, part(document));
      if (req.path == kSessionPath && !answer.empty()) {
        // The space after the name requires an attribute to follow, such as the namespace
        // declaration, and keeps longer names that begin with "login" from matching.
        if (req.body.find("<rp:login ") != std::string::npos)
          sendAll(c, part(Document("loginResponse", answer)));
        else if (req.body.find("<rp:reLogin ") != std::string::npos)
          sendAll(c, part(Document("reLoginResponse", answer)));
      }
    }
  }
  // Reached however the loop ended. The link is marked before the wake-up, so that waitClosed
  // finds it closed when it checks again.
  c->link->markClosed();
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

// The children are inserted without escaping, so they must already be well-formed XML; the rp
// prefix is declared here and can be used inside them.
std::string EventPeer::Document(const std::string& root, const std::string& children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rp:" + root + " xmlns:rp=\"" + kRpNamespace + "\">" + children +
         "</rp:" + root + ">";
}

std::string EventPeer::Kickout(const std::string& reason) {
  // An empty reason gives a kickout with no reason element at all.
  return Document("kickout", reason.empty() ? std::string() : "<reason>" + reason + "</reason>");
}

// The children follow eventId inside the event element, so further event fields can be passed as
// ready-made XML.
std::string EventPeer::FirstGenEvent(int eventId, const std::string& children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:rp=\"" +
         std::string(kRpNamespace) +
         "\"><SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body><rp:eventNotify><event><eventId>" +
         std::to_string(eventId) + "</eventId>" + children +
         "</event></rp:eventNotify></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

}  // namespace Peers
