/*
 * Plays a recorder that talks in text-headed requests on loopback sockets. For each connection
 * serve() reads a request, records it, and tries the test's handler, then a canned reply, then the
 * built-in answers, and finally 404. A successful ROSP login turns the connection into a text
 * session and SETUP turns it into a frame stream; both last until the client leaves or stop() is
 * called. What the connections share with the test is kept under m_lock, and m_changed wakes the
 * waitFor methods. The static helpers at the end build and cut the byte streams the tests feed in.
 */
#include "FakeRecorder.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace Peers {

namespace {

// Bounds on what one request can make the fake hold. Beyond either, readRequest() fails and
// serve() drops the connection without an answer.
const size_t kMaxHead = 64 * 1024;
const size_t kMaxBody = 1024 * 1024;

// Finds the first place where the key's text occurs, case-sensitively, so callers pass the colon
// along. "CSeq: 5" gives "5" for "CSeq:". A missing header and an empty one both give an empty
// string.
std::string findValue(const std::string& head, const std::string& key) {
  size_t at = head.find(key);
  if (at == std::string::npos) return std::string();
  at += key.size();
  while (at < head.size() && head[at] == ' ') ++at;
  size_t end = head.find_first_of("\r\n", at);
  return head.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

// Accepts the name with or without its colon. The key must not be empty, as back() needs a last
// character.
std::string RecorderRequest::value(const std::string& key) const {
  return findValue(head, key.back() == ':' ? key : key + ":");
}

FakeRecorder::FakeRecorder() = default;

FakeRecorder::FakeRecorder(const Config& config) : m_config(config) {}

FakeRecorder::~FakeRecorder() { stop(); }

// The work holds the shared pointer, so the connection object lives as long as serve() uses its
// bare descriptor.
bool FakeRecorder::start() {
  return m_server.start([this](const std::shared_ptr<LoopbackConnection>& c) -> LoopbackServer::Work {
    return [this, c] { serve(c->fd()); };
  });
}

// Only the first call does anything, so the destructor may follow an explicit stop(). The flag is
// raised before the server is stopped, so loops waiting in their short polls see it and leave.
// start() does not lower it again, so a stopped recorder cannot serve anew.
void FakeRecorder::stop() {
  if (m_stop.exchange(true)) return;
  m_server.stop();
}

// serve() fetches the handler for each request, so a new one takes effect with the next request
// even on an open connection.
void FakeRecorder::setHandler(Handler handler) {
  std::lock_guard<std::mutex> locker(m_lock);
  m_handler = std::move(handler);
}

// The command is the first word of the request line. The reply is used for each such request that
// the handler does not take.
void FakeRecorder::setReply(const std::string& command, const RecorderReply& reply) {
  std::lock_guard<std::mutex> locker(m_lock);
  m_replies[command] = reply;
}

std::vector<RecorderRequest> FakeRecorder::requests() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_requests;
}

// Holds one entry per login that reached answerLogin(); logins answered by the handler or a canned
// reply leave none.
std::vector<bool> FakeRecorder::loginChecks() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_loginChecks;
}

std::vector<bool> FakeRecorder::handshakeChecks() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_handshakeChecks;
}

// Most callers here ignore the result: if the client is gone, the next read on the connection ends
// it.
bool FakeRecorder::sendAll(int fd, const void* data, size_t length) {
  return LoopbackConnection::sendAll(fd, data, length);
}

// Waits in short polls, so that stop() is noticed, until `fd` has bytes (or
// its end) to read: 1, or 0 once stopped, -1 after `timeoutMs`.
static int waitReadable(int fd, const std::atomic<bool>& stop, int timeoutMs = 10000) {
  int waited = 0;
  while (!stop.load()) {
    pollfd p{fd, POLLIN, 0};
    // An error or hang-up also counts as readable; the caller's recv() then reports it.
    if (::poll(&p, 1, 20) > 0) return 1;
    // Time is counted in empty polls, not by a clock: the default of 10000 ms is 500 polls of 20
    // ms.
    waited += 20;
    if (waited >= timeoutMs) return -1;
  }
  return 0;
}

// recv() may deliver less than asked for, so this goes on until all bytes are there. Each wait
// starts its timeout afresh, and a length of zero succeeds without touching the socket.
static bool readExact(int fd, const std::atomic<bool>& stop, uint8_t* out, size_t length) {
  while (length > 0) {
    if (waitReadable(fd, stop) != 1) return false;
    const ssize_t n = ::recv(fd, out, length, 0);
    if (n <= 0) return false;
    out += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Reads up to and including the empty line that ends a request's head, and
// nothing behind it: the bytes that arrived are looked at first and only
// the head's are taken. A request costs a few calls instead of two a byte,
// which at a player's pace of hundreds of requests a second would take much
// of each answer's time.
static bool readHead(int fd, const std::atomic<bool>& stop, std::string* head, size_t limit) {
  char buffer[4096];
  for (;;) {
    if (waitReadable(fd, stop) != 1) return false;
    // Peeking leaves the bytes in the socket. A body or the next request may have arrived together
    // with this head, and readRequest() reads the body with a call of its own.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_PEEK);
    if (n <= 0) return false;
    // The end mark can be split between two arrivals, for instance "\r\n\r" and then "\n", so the
    // search starts again three bytes before the end of what is held.
    const size_t from = head->size() < 3 ? 0 : head->size() - 3;
    const std::string seen = *head + std::string(buffer, static_cast<size_t>(n));
    const size_t end = seen.find("\r\n\r\n", from);
    // `end` counts from the start of the whole head, so the bytes already held are taken off: with
    // 10 held and the mark at 28, 28 + 4 - 10 = 22 are taken. That is at most `n`, so it fits the
    // buffer.
    const size_t take = end == std::string::npos ? static_cast<size_t>(n) : end + 4 - head->size();
    if (head->size() + take > limit) return false;
    if (!readExact(fd, stop, reinterpret_cast<uint8_t*>(buffer), take)) return false;
    head->append(buffer, take);
    if (end != std::string::npos) return true;
  }
}

// Splits the first line at its first two spaces into command, url and protocol; a missing part
// stays empty. False means the connection closed, timed out, was stopped or exceeded a limit, and
// serve() ends it.
bool FakeRecorder::readRequest(int fd, RecorderRequest* request) {
  std::string head;
  if (!readHead(fd, m_stop, &head, kMaxHead)) return false;
  request->head = head;
  size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  size_t a = line.find(' ');
  size_t b = a == std::string::npos ? std::string::npos : line.find(' ', a + 1);
  request->command = line.substr(0, a);
  if (a != std::string::npos) request->url = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (b != std::string::npos) request->protocol = line.substr(b + 1);
  std::string cseq = findValue(head, "CSeq:");
  // -1 stands for a missing CSeq and is echoed like a number in the built-in answers.
  request->cseq = cseq.empty() ? -1 : atoi(cseq.c_str());
  // Handshake and login give the size of their enciphered password in this header, so it is looked
  // for before the general one.
  std::string length = findValue(head, "Password-Length:");
  if (length.empty()) length = findValue(head, "Content-Length:");
  size_t bodyLength = length.empty() ? 0 : static_cast<size_t>(strtoul(length.c_str(), nullptr, 10));
  // Tested before the resize, so an oversized length never leads to an allocation.
  if (bodyLength > kMaxBody) return false;
  request->body.resize(bodyLength);
  return bodyLength == 0 || readExact(fd, m_stop, request->body.data(), bodyLength);
}

// Only the handler and canned replies can keep a connection for another request. Each built-in
// answer ends the loop once it, or the session it starts, is over.
void FakeRecorder::serve(int fd) {
  for (;;) {
    RecorderRequest request;
    if (!readRequest(fd, &request)) break;
    Handler handler;
    RecorderReply canned;
    bool hasCanned = false;
    {
      std::lock_guard<std::mutex> locker(m_lock);
      // Recorded before anything is answered, so a test that has received its answer finds the
      // request in requests().
      m_requests.push_back(request);
      // The handler is copied so that it runs without m_lock and may itself call methods such as
      // setReply() or requests().
      handler = m_handler;
      auto it = m_replies.find(request.command);
      if (it != m_replies.end()) {
        canned = it->second;
        hasCanned = true;
      }
    }
    m_changed.notify_all();
    RecorderReply reply;
    // A handler that returns false passes the request on; whatever it put into the reply is
    // dropped.
    if (handler && handler(request, &reply)) {
      sendAll(fd, reply.head.data(), reply.head.size());
      sendAll(fd, reply.tail.data(), reply.tail.size());
      if (reply.close) break;
      continue;
    }
    if (hasCanned) {
      sendAll(fd, canned.head.data(), canned.head.size());
      sendAll(fd, canned.tail.data(), canned.tail.size());
      if (canned.close) break;
      continue;
    }
    if (request.command == "GETLOGINHANDSHAKINGKEY") {
      answerHandshake(fd, request);
      break;
    }
    if (request.command == "USERLOGIN") {
      bool keep = answerLogin(fd, request);
      // The session uses the socket the login came in on and keeps this call busy until it ends.
      if (keep) runTextSession(fd);
      break;
    }
    if (answerRoppRequest(fd, request)) break;
    if (answerInventory(fd, request)) break;
    if (answerRospRequest(fd, request)) break;
    if (request.command == "SETUP") {
      std::string head = "ROSP/2.0 200 OK\r\nCSeq: " + std::to_string(request.cseq) + "\r\nSession: 77\r\n\r\n";
      sendAll(fd, head.data(), head.size());
      // The frames follow the answer's empty line directly on the same socket.
      runFrameStream(fd);
      break;
    }
    // A missing protocol compares unequal, so such a request is answered as ROSP.
    const bool ropp = request.protocol.compare(0, 4, "ROPP") == 0;
    std::string head = std::string(ropp ? "ROPP/1.0" : "ROSP/2.0") +
                       " 404 Not Found\r\nCSeq: " + std::to_string(request.cseq) + "\r\n\r\n";
    sendAll(fd, head.data(), head.size());
    break;
  }
}

// The password check is only recorded for handshakeChecks(); the answer does not depend on it. A
// refusal comes solely from refuseHandshake20 together with a request for version 2.0.
void FakeRecorder::answerHandshake(int fd, const RecorderRequest& request) {
  const bool ropp = request.protocol.compare(0, 4, "ROPP") == 0;
  const std::string token = ropp ? "ROPP/1.0" : "ROSP/2.0";
  const bool version2 = request.protocol.find("/2.0") != std::string::npos;
  std::vector<uint8_t> body = request.body;
  // RC4 is its own inverse, so the routine that enciphers also deciphers. It works in place, hence
  // the copy of the body.
  rc4(body.data(), body.size(), m_config.cipherKey);
  const bool ok = std::string(body.begin(), body.end()) == m_config.password &&
                  request.value("Password-Length") == std::to_string(m_config.password.size());
  std::string head;
  {
    std::lock_guard<std::mutex> locker(m_lock);
    m_handshakeChecks.push_back(ok);
    if (version2 && m_config.refuseHandshake20) {
      head = token + " 400 Bad Request\r\nCSeq: " + std::to_string(request.cseq) + "\r\n\r\n";
    } else {
      // Kept in a member because the handshake's connection closes and the login comes in on
      // another one. Zero means that no key was issued, and the header is then left out. A refused
      // handshake leaves the earlier key in place.
      m_lastIssuedKey = m_config.handshakeKey;
      head = token + " 200 OK\r\nCSeq: " + std::to_string(request.cseq) + "\r\n";
      if (m_config.handshakeKey != 0)
        head += "Login-HandShaking-Key: " + std::to_string(m_config.handshakeKey) + "\r\n";
      head += "\r\n";
    }
  }
  sendAll(fd, head.data(), head.size());
}

// Returns true only for an accepted ROSP login, whose connection goes on as a text session. An
// accepted ROPP login returns false too, so its connection closes after the answer.
bool FakeRecorder::answerLogin(int fd, const RecorderRequest& request) {
  const bool ropp = request.protocol.compare(0, 4, "ROPP") == 0;
  const std::string token = ropp ? "ROPP/1.0" : "ROSP/2.0";
  std::vector<uint8_t> body = request.body;
  rc4(body.data(), body.size(), m_config.cipherKey);
  std::string expected = m_config.password;
  bool keyOk;
  {
    std::lock_guard<std::mutex> locker(m_lock);
    // The key the last handshake issued must come back appended, and only then.
    const bool claimsKey = request.value("HasLoginHandShakingKey") == "1";
    // With the password "pw" and the issued key 42 the client must send "pw42" and announce a
    // length of 4.
    if (claimsKey) expected += std::to_string(m_lastIssuedKey);
    // Claiming a key when none was issued fails just like not mentioning one that was.
    keyOk = claimsKey == (m_lastIssuedKey != 0);
  }
  const bool passwordOk = keyOk && std::string(body.begin(), body.end()) == expected &&
                          request.value("Password-Length") == std::to_string(expected.size());
  const bool userOk = request.value("Username") == m_config.user;
  {
    std::lock_guard<std::mutex> locker(m_lock);
    // Noted before the status is chosen, so a forced status does not hide what the client really
    // sent.
    m_loginChecks.push_back(passwordOk && userOk);
  }
  // The first case that applies wins: the status set at run time, then the configured one, then
  // user, then password. A login wrong in both user and password thus gets the user's status,
  // which differs between the two protocols.
  int status = 200;
  const int refused = m_refusedLoginStatus.load();
  if (refused != 0)
    status = refused;
  else if (m_config.forcedLoginStatus != 0)
    status = m_config.forcedLoginStatus;
  else if (!userOk)
    status = ropp ? m_config.refusedUserStatusRopp : m_config.refusedUserStatus;
  else if (!passwordOk)
    status = m_config.wrongPasswordStatus;

  std::string head = token + " " + std::to_string(status) + (status == 200 ? " OK" : " Refused") +
                     "\r\nCSeq: " + std::to_string(request.cseq) + "\r\n";
  if (status != 200) {
    head += "\r\n";
    sendAll(fd, head.data(), head.size());
    return false;
  }
  if (ropp) {
    head += "User-Valid: 1\r\nUser-Session-No: " + std::to_string(m_config.sessionNo) +
            "\r\nServer-Type: " + m_config.roppServerType + "\r\nServer-Version: 3.2.1\r\n";
    // ROPP puts all cameras into three comma-separated lists that belong together by position, so
    // each loop pass adds exactly one entry to each of them.
    std::string numbers, names, ids;
    for (size_t i = 0; i < m_config.cameraNames.size(); ++i) {
      const char* sep = i ? "," : "";
      const int number =
          i < m_config.roppChannelNumbers.size() ? m_config.roppChannelNumbers[i] : static_cast<int>(i + 1);
      numbers += sep + std::to_string(number);
      // A camera without a name is sent as ":::" here, whereas the ROSP answer below sends the
      // empty name as it is.
      names += sep + (m_config.cameraNames[i].empty() ? std::string(":::") : m_config.cameraNames[i]);
      ids +=
          sep + std::to_string(i < m_config.roppCameraIds.size() ? m_config.roppCameraIds[i] : static_cast<int>(i + 1));
    }
    head += "Channel-Numbers: " + numbers + "\r\nCamera-Names: " + names + "\r\nCamera-ID: " + ids + "\r\n";
    // Added verbatim ahead of the closing empty line, so each extra header must bring its own line
    // end.
    head += m_config.extraLoginHeaders + "\r\n";
    sendAll(fd, head.data(), head.size());
    return false;
  }
  head += "Server-Type: " + m_config.rospServerType + "\r\nUser-Valid: 1\r\nModel-Type: KelvandorPro\r\n" +
          "User-Session-No: " + std::to_string(m_config.sessionNo) +
          "\r\nCamera-Count: " + std::to_string(m_config.cameraNames.size()) + "\r\nOEM-Name: Sentrova\r\n";
  // The header suffix counts from 0 but channel numbers and ids from 1: the first camera gets
  // "Channel-Numbers_0: 1". Only the first camera reports talk and only the second PTZ, so the
  // values can be told apart.
  for (size_t i = 0; i < m_config.cameraNames.size(); ++i) {
    const std::string n = std::to_string(i);
    head += "Channel-Numbers_" + n + ": " + std::to_string(i + 1) + "\r\n";
    head += "Camera-ID_" + n + ": " + std::to_string(i + 1) + "\r\n";
    head += "Camera-Names_" + n + ": " + m_config.cameraNames[i] + "\r\n";
    head += "Camera-Models_" + n + ": Model " + n + "\r\n";
    head += "Camera-Talk_" + n + ": " + (i == 0 ? "5" : "0") + "\r\n";
    head += "Camera-PTZs_" + n + ": " + (i == 1 ? "1" : "0") + "\r\n";
  }
  head += "TimeZoneInfoSize: " + std::to_string(m_config.timeZoneInfoSize) + "\r\n";
  head += "Allow-Channels: 65537\r\nEMap: 1\r\nAllowSmartGuard: 1\r\nAllowPOS: 0\r\nAllowCounting: 1\r\n";
  head += "Version: 3.2.1\r\nServer-Identification: " + m_config.serverIdentification + "\r\n";
  head += m_config.extraLoginHeaders + "\r\n";
  sendAll(fd, head.data(), head.size());
  // Raw bytes behind the head, exactly as many as TimeZoneInfoSize announced. A client must take
  // them off the socket before it reads session messages.
  std::vector<uint8_t> tz(m_config.timeZoneInfoSize, 0x5A);
  sendAll(fd, tz.data(), tz.size());
  return true;
}

// Returns false without sending anything for commands it does not know, so that serve() can go on
// trying. Some texts travel as extra headers and others as a body, depending on the command.
bool FakeRecorder::answerInventory(int fd, const RecorderRequest& request) {
  std::string headers, body;
  const std::string& c = request.command;
  if (c == "QUERYIODEV")
    headers = m_config.ioDevicesText;
  else if (c == "GETPROFILES")
    body = m_config.profilesText;
  else if (c == "PTZGETPTZINFO")
    headers = m_config.ptzInfoText;
  else if (c == "QUERYSUPPORTAUDIO")
    headers = m_config.supportAudioText;
  else if (c == "GETPRIVACYMASKINFO")
    body = m_config.privacyMaskText;
  else
    return false;
  std::string head = "ROSP/2.0 ";
  // Requests after the login carry its session number; any other is refused.
  if (request.value("User-Session-No") != std::to_string(m_config.sessionNo)) {
    head += "401 Unauthorized\r\nCSeq: " + std::to_string(request.cseq) + "\r\n\r\n";
    sendAll(fd, head.data(), head.size());
    return true;
  }
  head += "200 OK\r\nCSeq: " + std::to_string(request.cseq) + "\r\n" + headers;
  // The two commands answered by a body announce a length even when it is 0, so the client knows
  // not to wait for one.
  if (!body.empty() || c == "GETPROFILES" || c == "GETPRIVACYMASKINFO")
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += "\r\n";
  sendAll(fd, head.data(), head.size());
  sendAll(fd, body.data(), body.size());
  return true;
}

// Sends and receives by turns in one loop, so a pushed message may wait for a poll of up to 10 ms.
void FakeRecorder::runTextSession(int fd) {
  {
    std::lock_guard<std::mutex> locker(m_lock);
    m_sessionOpen = true;
    // Stays set after the session ends, which lets waitForTextSessionClosed() tell a closed
    // session from one that has not begun.
    m_sessionEverOpened = true;
  }
  m_changed.notify_all();
  std::string pending;
  bool open = true;
  while (open && !m_stop.load()) {
    std::deque<std::string> outbox;
    {
      std::lock_guard<std::mutex> locker(m_lock);
      // Swapping empties the queue in one step, and the sending happens without the lock. Messages
      // pushed before the session opened go out first.
      outbox.swap(m_sessionOutbox);
    }
    for (const std::string& bytes : outbox) sendAll(fd, bytes.data(), bytes.size());

    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    // One read may bring several messages or only part of one. Complete ones are handled in turn,
    // and a remainder waits in `pending` for more bytes.
    for (;;) {
      size_t end = pending.find("\r\n\r\n");
      if (end == std::string::npos) break;
      std::string head = pending.substr(0, end + 4);
      // Without the header the text is empty and strtoul() gives 0, a message without a body. With
      // the mark at 40 and a length of 9, 40 + 4 + 9 = 53 bytes must be there.
      size_t length = strtoul(findValue(head, "Content-Length:").c_str(), nullptr, 10);
      if (pending.size() < end + 4 + length) break;
      std::string body = pending.substr(end + 4, length);
      pending.erase(0, end + 4 + length);
      std::string firstLine = head.substr(0, head.find("\r\n"));
      bool keepAlive = firstLine.compare(0, 9, "KEEPALIVE") == 0;
      bool ack = false;
      {
        std::lock_guard<std::mutex> locker(m_lock);
        // Only the first line and the body are kept; the other headers are not recorded.
        m_sessionMessages.push_back(firstLine + "\n" + body);
        if (keepAlive) {
          ++m_keepAlives;
          ack = m_config.ackKeepAlives;
        }
      }
      m_changed.notify_all();
      if (ack) {
        // The length 9 is that of the word KEEPALIVE and has to change with it.
        const std::string reply = "ACK ROTEXTSESSION/1.0 200 OK\r\nContent-Length:9\r\n\r\nKEEPALIVE";
        sendAll(fd, reply.data(), reply.size());
      }
      // Ends the session only after the messages already complete in `pending` have been worked
      // through.
      if (firstLine.compare(0, 10, "USERLOGOUT") == 0) open = false;
    }
  }
  {
    std::lock_guard<std::mutex> locker(m_lock);
    m_sessionOpen = false;
  }
  m_changed.notify_all();
}

// Returns at once if a session is already open, and false if none opens in time.
bool FakeRecorder::waitForTextSession(int timeoutMs) {
  std::unique_lock<std::mutex> locker(m_lock);
  return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), [&] { return m_sessionOpen; });
}

bool FakeRecorder::textSessionOpen() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_sessionOpen;
}

// If no session ever opened, this waits out the full time and returns false.
bool FakeRecorder::waitForTextSessionClosed(int timeoutMs) {
  std::unique_lock<std::mutex> locker(m_lock);
  return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_sessionEverOpened && !m_sessionOpen; });
}

void FakeRecorder::pushMessage(const std::string& method, const std::string& body, const std::string& protocol) {
  pushRaw(method + " " + protocol + "\r\nContent-Length:" + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Queues the bytes exactly as given, so a test can also send broken or partial messages. It
// returns before they are sent and needs no wake-up, since the session loop looks at the queue on
// each turn.
void FakeRecorder::pushRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> locker(m_lock);
  m_sessionOutbox.push_back(bytes);
}

// Only sends the message; the session here stays open until the client closes it or logs out.
void FakeRecorder::kick(const std::string& protocol) { pushMessage("KICKBYSERVER", "", protocol); }

int FakeRecorder::keepAlives() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_keepAlives;
}

std::vector<std::string> FakeRecorder::sessionMessages() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_sessionMessages;
}

// `count` is the total since the recorder was created, keep-alives included, not the number of new
// messages.
bool FakeRecorder::waitForSessionMessages(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> locker(m_lock);
  return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_sessionMessages.size() >= count; });
}

// A stream copies these settings when it begins, so they must be set before the client sends
// SETUP; a later change reaches only the next stream.
void FakeRecorder::setFrameStream(const std::vector<std::vector<uint8_t>>& chunks, bool closeAfter) {
  std::lock_guard<std::mutex> locker(m_lock);
  m_frameChunks = chunks;
  m_frameCloseAfter = closeAfter;
}

void FakeRecorder::runFrameStream(int fd) {
  std::vector<std::vector<uint8_t>> chunks;
  bool closeAfter;
  {
    std::lock_guard<std::mutex> locker(m_lock);
    chunks = m_frameChunks;
    closeAfter = m_frameCloseAfter;
  }
  for (const std::vector<uint8_t>& chunk : chunks) {
    if (!sendAll(fd, chunk.data(), chunk.size())) return;
  }
  // Closes just the sending side: the client sees the end of the stream, while what it still sends
  // is collected below.
  if (closeAfter) {
    ::shutdown(fd, SHUT_WR);
  }
  while (!m_stop.load()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    uint8_t buffer[256];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> locker(m_lock);
      // Appended to what earlier streams received, so the count in waitForFrameStreamBytes() also
      // runs across streams.
      m_frameReceived.insert(m_frameReceived.end(), buffer, buffer + n);
    }
    m_changed.notify_all();
  }
}

std::vector<uint8_t> FakeRecorder::frameStreamReceived() {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_frameReceived;
}

bool FakeRecorder::waitForFrameStreamBytes(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> locker(m_lock);
  return m_changed.wait_for(locker, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_frameReceived.size() >= count; });
}

// Plain RC4. The state starts anew with each call, so a text has to be handled in one piece and
// not in portions.
void FakeRecorder::rc4(uint8_t* data, size_t length, const std::string& key) {
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  int j = 0;
  // The test for an empty key avoids a division by zero in the modulo below; the table then simply
  // stays in its initial order.
  for (int i = 0; i < 256 && !key.empty(); ++i) {
    j = (j + s[i] + static_cast<uint8_t>(key[static_cast<size_t>(i) % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  int a = 0;
  j = 0;
  for (size_t n = 0; n < length; ++n) {
    a = (a + 1) & 0xFF;
    j = (j + s[a]) & 0xFF;
    std::swap(s[a], s[j]);
    data[n] ^= s[(s[a] + s[j]) & 0xFF];
  }
}

// The length word does not count its own four bytes, so a header length of 24 returns 28 bytes.
// The fields lie at 0 (zero), 4 (payload length), 8 (ten filler bytes), 18 (kind) and 20 (a fixed
// number).
std::vector<uint8_t> FakeRecorder::buildRawFrameHeader(uint32_t headerLength, uint32_t payloadLength, uint16_t kind) {
  std::vector<uint8_t> out;
  putU32(out, headerLength);
  // A shorter length cuts the fields off: 10 returns 4 + 10 bytes, without the kind. For a longer
  // one only the first 24 bytes are written, and the caller adds the rest.
  std::vector<uint8_t> header(headerLength < 24 ? headerLength : 24, 0);
  std::vector<uint8_t> full;
  putU32(full, 0);
  putU32(full, payloadLength);
  for (int i = 0; i < 10; ++i) full.push_back(static_cast<uint8_t>(0xA0 + i));
  putU16(full, kind);
  putU32(full, 0x01020304);
  for (size_t i = 0; i < header.size(); ++i) header[i] = full[i];
  out.insert(out.end(), header.begin(), header.end());
  return out;
}

// Extra header bytes count towards the header length, not the payload length. With 8 of them and a
// payload of 100, the length word says 32 and the frame takes 4 + 32 + 100 = 136 bytes.
std::vector<uint8_t> FakeRecorder::buildFrame(uint16_t kind, const std::vector<uint8_t>& payload,
                                              uint32_t extraHeaderBytes) {
  std::vector<uint8_t> out = buildRawFrameHeader(24 + extraHeaderBytes, static_cast<uint32_t>(payload.size()), kind);
  out.insert(out.end(), extraHeaderBytes, 0xEE);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The header takes 2 + 2 + 4 + 4 = 12 bytes, and the size in it counts the data alone: 5 bytes of
// data make 17 in all.
std::vector<uint8_t> FakeRecorder::buildSubFrame(uint16_t type, uint32_t time, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  putU16(out, 0);
  putU16(out, type);
  putU32(out, time);
  putU32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Reads exactly four characters, so no terminator is needed, and fills up with zeros to 64 bytes.
std::vector<uint8_t> FakeRecorder::descriptionPayload(const char fourcc[4]) {
  std::vector<uint8_t> out(fourcc, fourcc + 4);
  out.resize(64, 0);
  return out;
}

std::vector<std::vector<uint8_t>> FakeRecorder::splitAccessUnits(const std::vector<uint8_t>& s) {
  // Start positions of every NAL unit (after its start code).
  std::vector<size_t> starts, codeStarts;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      // A start code may have three or four bytes. For 00 00 00 01 the match is at the second
      // zero, and stepping back one gives the first zero to the unit it introduces, not to the one
      // before.
      size_t codeStart = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
      codeStarts.push_back(codeStart);
      starts.push_back(i + 3);
      i += 2;
    }
  }
  std::vector<std::vector<uint8_t>> units;
  std::vector<uint8_t> current;
  bool currentHasPicture = false;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? codeStarts[k + 1] : s.size();
    // The low five bits of the first byte are the H.264 NAL unit type: 1 and 5 are picture slices,
    // 7 a sequence parameter set, 9 a delimiter. A start code at the very end has no such byte and
    // counts as 0.
    int type = starts[k] < s.size() ? (s[starts[k]] & 0x1F) : 0;
    bool picture = type == 1 || type == 5;
    // The types 7, 8, 5, 1, 7, 8, 5 are cut into 7 8 5, then 1, then 7 8 5. Each slice counts as a
    // whole picture, so the stream must have one slice per picture.
    bool beginsUnit = type == 9 || type == 7 || (picture && currentHasPicture);
    // Without a picture so far nothing is cut, which keeps parameter sets together with the
    // picture that follows them.
    if (beginsUnit && currentHasPicture) {
      units.push_back(current);
      current.clear();
      currentHasPicture = false;
    }
    // Copies the start code along, so the units joined together give back the stream from its
    // first start code on.
    current.insert(current.end(), s.begin() + static_cast<long>(codeStarts[k]), s.begin() + static_cast<long>(end));
    currentHasPicture = currentHasPicture || picture;
  }
  // The last unit has no successor to close it. A stream without start codes gives an empty list.
  if (!current.empty()) units.push_back(current);
  return units;
}

}  // namespace Peers
