/*
 * Serves timed multipart streams over loopback HTTP, with failures a test can switch on. accept
 * gives a new connection the next index and returns the work that runs serve, which reads
 * requests, answers live ones and then sends the track's parts as they fall due. Settings and
 * records are shared between the test's thread and the workers under mutex_, and changed_ wakes
 * the wait functions when something is recorded. Track, drop and stall settings are copied once
 * when serve begins, so they must be set before the client connects, while refusals, credentials
 * and the restart switch are read afresh for each request.
 */
#include "peers/StreamingPeer.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace Peers {

// Parts are introduced by CR LF, two dashes and this text. No closing boundary is ever sent: a
// stream ends only when its connection closes.
const char StreamingPeer::kBoundary[] = "myboundary";

namespace {

constexpr char kLivePath[] = "/api/live";

std::string reasonFor(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Error";
  }
}

std::string errorDocument(int code) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rp:errorResponse xmlns:rp=\"urn:example:borea-rp\">"
         "<errorCode>" +
         std::to_string(code) + "</errorCode></rp:errorResponse>";
}

}  // namespace

// Shared by connections_ and the worker that runs serve, so a test can still ask for its count
// after the worker has ended. parts is atomic because partsSent reads it without holding mutex_.
struct StreamingPeer::Connection {
  std::shared_ptr<LoopbackConnection> link;
  int index = 0;
  std::atomic<int> parts{0};
  std::chrono::steady_clock::time_point start;
};

// start_ is the zero point for the Time values of all connections. The server is started in the
// body, once the members its callback uses have been constructed.
StreamingPeer::StreamingPeer() : start_(std::chrono::steady_clock::now()) {
  server_.start([this](const std::shared_ptr<LoopbackConnection>& link) { return accept(link); });
}

// Stopped here, while the mutex, the condition and the lists that the workers use still exist.
StreamingPeer::~StreamingPeer() { server_.stop(); }

void StreamingPeer::setTrack(std::vector<StreamPart> parts, int64_t periodMicros, bool loop) {
  std::lock_guard<std::mutex> lock(mutex_);
  track_ = std::move(parts);
  period_ = periodMicros;
  loop_ = loop;
}

// Keeps the finished header value, which serve compares as a whole string. Only an empty
// expectedAuth_ turns the check off; an empty user and password still give "Basic Og==" and so
// still demand a header.
void StreamingPeer::setCredentials(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  expectedAuth_ = BasicAuthorization(user, password);
}

void StreamingPeer::restartOnRequest(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  restartOnRequest_ = on;
}

void StreamingPeer::refuse(int status, int errorCode, bool closeAfter) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuseStatus_ = status;
  refuseCode_ = errorCode;
  refuseClose_ = closeAfter;
}

void StreamingPeer::dropAfterParts(int index, int parts) {
  std::lock_guard<std::mutex> lock(mutex_);
  dropAfter_[index] = parts;
}

void StreamingPeer::stallAfterParts(int index, int parts) {
  std::lock_guard<std::mutex> lock(mutex_);
  stallAfter_[index] = parts;
}

// Runs on the caller's thread, and at has released mutex_ before the send. The part isn't added to
// the connection's count, so it doesn't bring a drop or stall limit nearer.
bool StreamingPeer::pushErrorResponse(int index, int errorCode) {
  auto c = at(index);
  if (!c || c->link->closed()) return false;
  const std::string doc = errorDocument(errorCode);
  std::string part = "\r\n--" + std::string(kBoundary) +
                     "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(doc.size()) + "\r\n\r\n" + doc;
  return sendAll(c, part);
}

// Closed connections stay in connections_, so their indexes remain valid and connections() still
// counts them.
void StreamingPeer::dropAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : connections_) c->link->close();
  changed_.notify_all();
}

int StreamingPeer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(connections_.size());
}

template <class Pred>
bool StreamingPeer::waitUntil(std::chrono::milliseconds limit, Pred pred) const {
  // The predicate runs with mutex_ held, so it must not call at, partsSent or another member that
  // locks it: the mutex isn't recursive and the thread would block on itself. That is why
  // waitForParts looks into connections_ directly.
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, pred);
}

bool StreamingPeer::waitForConnections(int n, std::chrono::milliseconds limit) const {
  return waitUntil(limit, [&] { return static_cast<int>(connections_.size()) >= n; });
}

std::vector<StreamingPeer::Request> StreamingPeer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool StreamingPeer::waitForRequests(int n, std::chrono::milliseconds limit) const {
  return waitUntil(limit, [&] { return static_cast<int>(requests_.size()) >= n; });
}

int StreamingPeer::partsSent(int index) const {
  // An index that hasn't been accepted yet counts as zero parts rather than as an error.
  auto c = at(index);
  return c ? c->parts.load() : 0;
}

bool StreamingPeer::waitForParts(int index, int n, std::chrono::milliseconds limit) const {
  return waitUntil(
      limit, [&] { return index < static_cast<int>(connections_.size()) && connections_[index]->parts.load() >= n; });
}

std::shared_ptr<StreamingPeer::Connection> StreamingPeer::at(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(connections_.size())) return nullptr;
  return connections_[index];
}

bool StreamingPeer::sendAll(const std::shared_ptr<Connection>& c, const std::string& bytes) {
  return c->link->send(bytes);
}

LoopbackServer::Work StreamingPeer::accept(const std::shared_ptr<LoopbackConnection>& link) {
  auto c = std::make_shared<Connection>();
  c->link = link;
  c->start = std::chrono::steady_clock::now();
  // Index and insertion share one lock, so an index equals the position in connections_ and
  // follows accept order. The entry exists before the work is returned, so waiters can see a
  // connection that has sent no request yet.
  std::lock_guard<std::mutex> lock(mutex_);
  c->index = static_cast<int>(connections_.size());
  connections_.push_back(c);
  changed_.notify_all();
  return [this, c] { serve(c); };
}

void StreamingPeer::serve(const std::shared_ptr<Connection>& c) {
  std::string in;
  bool streaming = false;
  size_t next = 0;
  int64_t loopBase = 0;
  int64_t connectionTime = 0;
  std::vector<StreamPart> track;
  int64_t period = 0;
  bool loop = false;
  int dropAfter = -1;
  int stallAfter = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A private copy lets the worker send without holding mutex_, and a later setTrack can't
    // change the parts under it.
    track = track_;
    period = period_;
    loop = loop_;
    // count is asked first because operator[] would insert a 0 for an index without a setting. The
    // -1 left in place means no limit.
    if (dropAfter_.count(c->index)) dropAfter = dropAfter_[c->index];
    if (stallAfter_.count(c->index)) stallAfter = stallAfter_[c->index];
  }

  auto finish = [&] {
    c->link->close();
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  };

  while (!server_.stopping() && !c->link->closed()) {
    // Time until the next part is due; with none due only a request or the
    // socket's shutdown (a drop, the peer's end) can change anything, and
    // both end the poll at once.
    int waitMs = 1000;
    // A stalled connection skips the sending branch but still reads and records requests. With a
    // limit of 0 it gets the reply's head and no part at all.
    const bool stalled = stallAfter >= 0 && c->parts.load() >= stallAfter;
    if (streaming && !stalled && !track.empty() && (next < track.size() || loop)) {
      // Each pass moves the base on by the period, not by the last part's offset. With a period of
      // 1000000, the part at offset 40000 is due at 40000, then 1040000, then 2040000.
      if (next >= track.size()) {
        next = 0;
        loopBase += period;
      }
      // Due times count from the live request, not from the previous send, so a late part doesn't
      // delay those after it: overdue parts go out one after another until the track has caught
      // up.
      const int64_t due = loopBase + track[next].offsetMicros;
      const int64_t now =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - c->start).count();
      if (due <= now) {
        const StreamPart& p = track[next];
        // Microseconds become 100-ns units. A stream begun 2000000 us after the peer's start
        // stamps its part due at 40000 with the time base plus 20400000. The due time is used, not
        // the actual send time, which is what lets dueTime turn a stamp back into a moment.
        const int64_t time = timeBase_.load() + (connectionTime + due) * 10;
        std::string bytes = "\r\n--" + std::string(kBoundary) + "\r\nContent-Type: " + p.contentType +
                            "\r\nContent-Length: " + std::to_string(p.body.size()) +
                            "\r\nTime: " + std::to_string(time) + "\r\nIsKeyFrame: " + (p.keyFrame ? "true" : "false");
        for (const auto& h : p.extraHeaders) bytes += "\r\n" + h.first + ": " + h.second;
        bytes += "\r\n\r\n";
        bytes += p.body;
        if (!sendAll(c, bytes)) break;
        ++next;
        c->parts.fetch_add(1);
        {
          // The count changes outside mutex_, so the lock is taken before notifying. Otherwise the
          // wake-up could fall between a waiter's check of the count and its sleep, and be lost.
          std::lock_guard<std::mutex> lock(mutex_);
          changed_.notify_all();
        }
        if (dropAfter >= 0 && c->parts.load() >= dropAfter) {
          finish();
          break;
        }
        continue;
      }
      // Rounded up so that the wait doesn't end just short of the due time and spin: 1200 us left
      // gives 2 ms. The cap of 50 ms brings the loop back to its stop check during long gaps.
      waitMs = static_cast<int>(std::min<int64_t>(50, (due - now + 999) / 1000));
    }

    const long n = c->link->receive(in, std::chrono::milliseconds(waitMs), 4096);
    if (n < 0) break;
    if (n == 0) continue;
    // Bounds what a request that never completes can pile up; going over it ends the connection.
    if (in.size() > kMaxRequestBytes) break;

    // Whole requests: head, then Content-Length bytes of body.
    for (;;) {
      const size_t headEnd = in.find("\r\n\r\n");
      if (headEnd == std::string::npos) break;
      // The extra two bytes keep the CR LF of the last header line, so that every line in the head
      // is terminated.
      const std::string head = in.substr(0, headEnd + 2);
      const size_t length = static_cast<size_t>(strtoul(headerValue(head, "Content-Length").c_str(), nullptr, 10));
      // An incomplete body stays in the buffer until more bytes arrive. With the head's end found
      // at 100 and a length of 20, the request needs 124 bytes; any beyond those belong to the
      // next request and are handled by the next round of this loop.
      if (in.size() < headEnd + 4 + length) break;
      Request req;
      req.connection = c->index;
      req.head = head;
      req.body = in.substr(headEnd + 4, length);
      in.erase(0, headEnd + 4 + length);
      const size_t sp1 = head.find(' ');
      const size_t sp2 = head.find(' ', sp1 + 1);
      // Without two spaces the method and target stay empty. The request is still recorded, but it
      // can't match the live path.
      if (sp1 != std::string::npos && sp2 != std::string::npos) {
        req.method = head.substr(0, sp1);
        req.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
      }
      int status;
      int code;
      bool closeAfter;
      bool restart;
      std::string auth;
      {
        // The request is recorded and the answer's settings are read under one lock, so a test
        // that has seen the request in requests() can change the settings for the next one without
        // altering this answer.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
        changed_.notify_all();
        status = refuseStatus_;
        code = refuseCode_;
        closeAfter = refuseClose_;
        restart = restartOnRequest_;
        auth = expectedAuth_;
      }
      const bool isLive = req.target.compare(0, strlen(kLivePath), kLivePath) == 0 &&
                          (req.body.find("live") != std::string::npos || req.method == "GET");
      // Such requests are recorded but get no reply. On a streaming connection a reply would land
      // in the middle of the multipart body.
      if (!isLive || (streaming && !restart)) continue;
      // A refusal set by the test wins over the credentials check. Failed credentials give a 401
      // without a document and close the connection.
      if (status == 0 && !auth.empty() && headerValue(head, "Authorization") != auth) {
        status = 401;
        code = 0;
        closeAfter = true;
      }
      if (status != 0) {
        std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reasonFor(status) + "\r\n";
        if (code) {
          const std::string doc = errorDocument(code);
          reply += "Content-Type: text/xml\r\nContent-Length: " + std::to_string(doc.size()) + "\r\n\r\n" + doc;
        } else {
          reply += "Content-Length: 0\r\n\r\n";
        }
        sendAll(c, reply);
        if (closeAfter) {
          finish();
          // Leaves only the request loop; the outer loop then ends because the link is closed.
          break;
        }
        continue;
      }
      // A repeated request starts the track over inside the reply already under way.
      if (!streaming)
        sendAll(c, "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" + std::string(kBoundary) +
                       "\r\nConnection: Keep-Alive\r\n\r\n");
      streaming = true;
      next = 0;
      loopBase = 0;
      // The part schedule restarts at zero while connectionTime carries the distance from the
      // peer's start, so Time values go on rising across restarts and reconnects.
      c->start = std::chrono::steady_clock::now();
      connectionTime = std::chrono::duration_cast<std::chrono::microseconds>(c->start - start_).count();
    }
  }
  // Whatever ended the connection, this side ends too, as a server's would:
  // a front relaying it waits for that end.
  c->link->close();
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

// Cuts at start codes, then gathers units until a new picture begins. SPS, PPS, IDR slice, slice,
// slice, with each slice opening a picture, gives three parts: the first holds the parameter sets
// and the IDR slice and is the key frame. Bytes before the first start code are left out.
std::vector<StreamPart> StreamingPeer::H264Track(const std::string& annexB, double fps, const std::string& mime) {
  std::vector<StreamPart> parts;
  // NAL unit starts (after 00 00 01 / 00 00 00 01).
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= annexB.size(); ++i) {
    if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
      size_t s = i;
      // Takes in the extra zero of a four-byte start code, so it goes with the unit it introduces
      // and not with the end of the one before. For 00 00 00 01 the match is at 1 and the start
      // becomes 0.
      if (s > 0 && annexB[s - 1] == 0) --s;
      starts.push_back(s);
      i += 2;
    }
  }
  std::string unit;
  bool key = false;
  bool hasSlice = false;  // the unit holds a slice of its picture
  // fps must be above zero. 25 gives 40000 us, so the fourth picture is at 120000; 30 gives 33333,
  // the fraction being cut off.
  const int64_t interval = static_cast<int64_t>(1000000.0 / fps);
  auto endPicture = [&] {
    StreamPart p;
    p.contentType = mime;
    p.body.swap(unit);
    p.keyFrame = key;
    p.offsetMicros = static_cast<int64_t>(parts.size()) * interval;
    parts.push_back(std::move(p));
    unit.clear();
    key = false;
    hasSlice = false;
  };
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t begin = starts[k];
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : annexB.size();
    size_t header = begin;
    while (header < end && annexB[header] == 0) ++header;
    // The header byte follows the 01 of the start code, and its low five bits are the unit's type:
    // 0x65 gives 5, an IDR slice, and 0x41 gives 1, a non-IDR slice. A start code with nothing
    // after it counts as type 0.
    const int type = header + 1 < end ? (static_cast<uint8_t>(annexB[header + 1]) & 0x1F) : 0;
    const bool slice = type == 1 || type == 5;
    // A picture cut into slices ends where the next one begins: at a slice
    // whose first macroblock is the picture's first (first_mb_in_slice, the
    // slice header's first Exp-Golomb value, is 0 when its first bit is 1),
    // or at a header unit that follows its slices (SPS, PPS, SEI, delimiter).
    const bool firstSlice = slice && header + 2 < end && (static_cast<uint8_t>(annexB[header + 2]) & 0x80) != 0;
    if (hasSlice && (firstSlice || !slice)) endPicture();
    unit.append(annexB, begin, end - begin);
    if (type == 5) key = true;
    if (slice) hasSlice = true;
  }
  // Header units left over after the last picture have no slice and make no part.
  if (hasSlice) endPicture();
  return parts;
}

std::vector<StreamPart> StreamingPeer::AudioTrack(const std::string& data, size_t chunkBytes, int64_t chunkMicros,
                                                  const std::string& mime) {
  std::vector<StreamPart> parts;
  // A zero step would never move the offset, and the loop wouldn't end.
  if (chunkBytes == 0) return parts;
  // Only full chunks are sent: 1000 bytes in chunks of 320 give three parts, and the last 40 bytes
  // are dropped.
  for (size_t off = 0; off + chunkBytes <= data.size(); off += chunkBytes) {
    StreamPart p;
    p.contentType = mime;
    p.body = data.substr(off, chunkBytes);
    p.keyFrame = true;
    p.offsetMicros = static_cast<int64_t>(parts.size()) * chunkMicros;
    parts.push_back(std::move(p));
  }
  return parts;
}

std::vector<StreamPart> StreamingPeer::Merge(const std::vector<StreamPart>& a, const std::vector<StreamPart>& b) {
  std::vector<StreamPart> all(a);
  all.insert(all.end(), b.begin(), b.end());
  // serve looks only at the next part's due time, so offsets must not go backwards. The stable
  // sort puts parts of a before parts of b at equal offsets.
  std::stable_sort(all.begin(), all.end(),
                   [](const StreamPart& x, const StreamPart& y) { return x.offsetMicros < y.offsetMicros; });
  return all;
}

std::string StreamingPeer::BasicAuthorization(const std::string& user, const std::string& password) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = user + ":" + password;
  std::string out = "Basic ";
  size_t i = 0;
  // Three bytes make four characters of six bits each: "a:b" becomes "YTpi". The casts to unsigned
  // keep bytes above 0x7F from spreading their sign bit over the others.
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t v =
        (static_cast<uint8_t>(in[i]) << 16) | (static_cast<uint8_t>(in[i + 1]) << 8) | static_cast<uint8_t>(in[i + 2]);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  // One byte left over gives two characters and two pads: a final "c" becomes "Yw==".
  if (i + 1 == in.size()) {
    const uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    // Two bytes left over give three characters and one pad: "a:" becomes "YTo=".
    const uint32_t v = (static_cast<uint8_t>(in[i]) << 16) | (static_cast<uint8_t>(in[i + 1]) << 8);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace Peers
