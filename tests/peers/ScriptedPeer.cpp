/*
 * Runs one loopback connection's conversation from a prepared list of steps while recording what
 * the client sends. Accepting a connection gives it a script, starts a reader thread that fills
 * its record, and hands back the work that plays the steps on another thread. Reader, script and
 * test meet through mutex_ and changed_: whoever changes the record, a flag or the connection list
 * notifies, and waiters test their condition again. Sends are serialized by a mutex per
 * connection, taken before mutex_ when both are needed. Scripts must be queued before the
 * connections meant to run them arrive. The Wire functions build the texts to send.
 */
#include "peers/ScriptedPeer.h"

#include <algorithm>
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

// The count is of the whole connection's record, not of bytes arriving after this step starts:
// with 30 bytes already recorded, awaitBytes(40) needs 10 more.
Script& Script::awaitBytes(std::size_t n, std::chrono::milliseconds limit) {
  steps_.push_back(Step{Step::AwaitBytes, {}, n, limit});
  return *this;
}

Script& Script::awaitTest(std::function<bool()> ready, std::chrono::milliseconds limit) {
  // The step keeps the check's index, so it is taken before the push: the first awaitTest stores
  // 0, the second 1. Swapping these two lines would make every step point one past its check.
  steps_.push_back(Step{Step::AwaitTest, {}, checks_.size(), limit});
  checks_.push_back(std::move(ready));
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

// Holds for the whole script, including sends added before this call, because the sizes are read
// only when the script runs. A later call replaces both values.
Script& Script::writeChunk(std::size_t n, std::chrono::milliseconds gap) {
  chunk_ = n;
  gap_ = gap;
  return *this;
}

// ---------------------------------------------------------------- ScriptedPeer

struct ScriptedPeer::Connection {
  // Held by the peer's list and by both threads of the connection, so an index stays valid for
  // tests after the connection has ended.
  std::shared_ptr<LoopbackConnection> link;
  std::mutex writeMutex;       // one writer at a time: the script or push()
  std::string received;        // guarded by the peer's mutex
  bool closed = false;         // guarded by the peer's mutex
  bool readingPaused = false;  // guarded by the peer's mutex
  // Limit copied from the peer on accept; changing the peer's limit later leaves this connection
  // as it was.
  std::size_t maxRecorded = 0;
};

ScriptedPeer::ScriptedPeer() {
  if (!server_.start([this](const std::shared_ptr<LoopbackConnection>& link) { return accept(link); }))
    std::perror("ScriptedPeer listen");
}

ScriptedPeer::~ScriptedPeer() {
  {
    // Set under the lock so that a thread between testing its condition and going to sleep can't
    // miss the notification that follows.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Unblocks sends stuck on a client that stopped reading, and blocked polls.
  server_.stop();
}

uint16_t ScriptedPeer::refusedPort() { return LoopbackServer::refusedPort(); }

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

// The predicate runs with mutex_ held, so it must read connections_ directly; calling received()
// or connections() from it would lock the same mutex twice. Returns the predicate's last value,
// false when the limit passes first.
template <class Pred>
bool ScriptedPeer::waitUntil(std::chrono::milliseconds limit, Pred pred) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return pred(); });
}

bool ScriptedPeer::waitForConnections(int n, std::chrono::milliseconds limit) const {
  return waitUntil(limit, [&] { return static_cast<int>(connections_.size()) >= n; });
}

// Returns a shared pointer so the caller can use the connection after mutex_ is released, which
// push() needs because a send may block.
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

// The whole record is searched again after each arrival, so text split over two reads is still
// found. A connection not yet accepted counts as not there yet and the wait goes on.
bool ScriptedPeer::waitForReceived(int index, const std::string& text, std::chrono::milliseconds limit) const {
  return waitUntil(limit, [&] {
    return index < static_cast<int>(connections_.size()) &&
           connections_[index]->received.find(text) != std::string::npos;
  });
}

// Counts recorded bytes, so an n above the connection's recording limit is not reached however
// much the client sends.
bool ScriptedPeer::waitForBytes(int index, std::size_t n, std::chrono::milliseconds limit) const {
  return waitUntil(limit, [&] {
    return index < static_cast<int>(connections_.size()) && connections_[index]->received.size() >= n;
  });
}

// A close by the client is noticed by the reader thread, so while a script has reading stopped it
// shows up only after reading resumes.
bool ScriptedPeer::waitForClosed(int index, std::chrono::milliseconds limit) const {
  return waitUntil(limit, [&] { return index < static_cast<int>(connections_.size()) && connections_[index]->closed; });
}

bool ScriptedPeer::push(int index, const std::string& bytes) {
  auto c = connectionAt(index);
  if (!c) return false;
  // A Send step holds this mutex through all its pieces and gaps, so pushed bytes land before or
  // after a step's bytes and not between them, and push() may wait that long.
  std::lock_guard<std::mutex> w(c->writeMutex);
  return sendAll(c, bytes.data(), bytes.size());
}

void ScriptedPeer::dropAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_) {
      c->link->close();
      c->closed = true;
    }
  }
  changed_.notify_all();
}

LoopbackServer::Work ScriptedPeer::accept(const std::shared_ptr<LoopbackConnection>& link) {
  // Held until the return, so the reader started below, which first locks mutex_, can't run before
  // the connection is fully set up. Entries are not removed from connections_, so closed
  // connections count towards the limit too, and a connection turned away uses up no script.
  std::lock_guard<std::mutex> lock(mutex_);
  // Beyond the limit the connection is let go at once, which closes it.
  if (stopping_ || static_cast<int>(connections_.size()) >= kDefaultMaxConnections) return nullptr;
  auto c = std::make_shared<Connection>();
  c->link = link;
  c->maxRecorded = maxRecorded_;
  connections_.push_back(c);
  Script script;
  if (!queued_.empty()) {
    script = std::move(queued_.front());
    queued_.erase(queued_.begin());
  } else {
    script = default_;
  }
  server_.spawn([this, c] { readLoop(c); });
  changed_.notify_all();
  // Scripts may carry megabytes: moved, never copied, into their thread.
  return [this, c, s = std::move(script)]() mutable { runConnection(c, std::move(s)); };
}

void ScriptedPeer::readLoop(const std::shared_ptr<Connection>& c) {
  std::string buf;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Sleeps while the script has reading stopped; closing or stopping must wake it as well, or
      // the thread would wait for a resume that may not come.
      changed_.wait(lock, [&] { return stopping_ || c->closed || !c->readingPaused; });
      if (stopping_ || c->closed) return;
    }
    buf.clear();
    // The short limit brings the loop back to the flags above. Reading that is stopped during this
    // call can therefore still take in one more batch.
    const long n = c->link->receive(buf, std::chrono::milliseconds(50));
    if (n == 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (n < 0) {
      c->closed = true;
      changed_.notify_all();
      return;
    }
    // Bytes beyond the limit are read and thrown away, so the client is not held up by a full
    // record. With a limit of 100 and 90 recorded, 20 new bytes add 10; at 100 the room is 0.
    const std::size_t room = c->maxRecorded > c->received.size() ? c->maxRecorded - c->received.size() : 0;
    c->received.append(buf, 0, std::min(room, buf.size()));
    changed_.notify_all();
  }
}

bool ScriptedPeer::sendAll(const std::shared_ptr<Connection>& c, const char* data, std::size_t n) {
  return c->link->send(data, n);
}

void ScriptedPeer::runConnection(const std::shared_ptr<Connection>& c, Script script) {
  auto stoppedOrClosed = [&] { return stopping_ || c->closed; };
  for (const Script::Step& step : script.steps()) {
    switch (step.kind) {
      case Script::Step::Send: {
        std::lock_guard<std::mutex> w(c->writeMutex);
        // Without a chunk size the whole text is one piece. 10 bytes with a chunk of 4 go out as
        // 4, 4 and 2. An empty text makes the step 0, but the loop body then never runs.
        const std::size_t chunk = script.chunk() ? script.chunk() : step.bytes.size();
        for (std::size_t off = 0; off < step.bytes.size(); off += chunk) {
          if (!sendAll(c, step.bytes.data() + off, std::min(chunk, step.bytes.size() - off))) return;
          if (script.gap().count() > 0 || script.chunk()) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Only stopping ends the gap early; other notifications, such as arriving bytes, leave
            // its length alone. The gap follows the last piece too.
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
        // A closed connection also ends the wait, as no more text can come. The script still goes
        // on to its next step.
        changed_.wait_for(lock, step.period,
                          [&] { return stoppedOrClosed() || c->received.find(step.bytes) != std::string::npos; });
        if (stopping_) return;
        break;
      }
      case Script::Step::AwaitBytes: {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, step.period, [&] { return stoppedOrClosed() || c->received.size() >= step.count; });
        if (stopping_) return;
        break;
      }
      case Script::Step::AwaitTest: {
        // The test's state has no link to this peer's condition, so it is
        // looked at every millisecond.
        const auto end = std::chrono::steady_clock::now() + step.period;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          // The check is the test's own code and may call this peer's methods, which lock mutex_,
          // so it must run unlocked. It is called at least once, even with a limit of zero.
          lock.unlock();
          const bool ready = script.checks()[step.count]();
          lock.lock();
          if (stopping_) return;
          if (ready || std::chrono::steady_clock::now() >= end) break;
          changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return stopping_; });
        }
        break;
      }
      case Script::Step::StopReading:
      case Script::Step::ResumeReading: {
        std::lock_guard<std::mutex> lock(mutex_);
        // The notification matters on resume, when the reader is asleep waiting for this flag.
        c->readingPaused = step.kind == Script::Step::StopReading;
        changed_.notify_all();
        break;
      }
      case Script::Step::Close: {
        std::lock_guard<std::mutex> lock(mutex_);
        c->link->close();
        c->closed = true;
        changed_.notify_all();
        // Steps after a Close are not run.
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

std::string httpReply(int status, const std::string& reason, Headers headers, const std::string& body, bool addLength) {
  // Names are compared without regard to case, so a test can give its own length, even one that
  // doesn't match the body, and have it sent unchanged.
  const bool hasLength = std::any_of(headers.begin(), headers.end(),
                                     [](const auto& h) { return strcasecmp(h.first.c_str(), "Content-Length") == 0; });
  if (addLength && !hasLength) headers.emplace_back("Content-Length", std::to_string(body.size()));
  return statusLine(status, reason) + headerBlock(headers) + body;
}

// Nothing follows the body, so the reader must find the next part by Content-Length alone.
std::string streamPart(const std::string& contentType, const std::string& body, const Headers& extra) {
  Headers headers{{"Content-Type", contentType}, {"Content-Length", std::to_string(body.size())}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  return headerBlock(headers) + body;
}

// Sizes are written in hexadecimal: a chunk of 16 bytes starts with "10". "abcde" in chunks of 2
// gives sizes 2, 2, 1 and then 0; empty data gives the final chunk alone. chunkSize must be above
// zero.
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

// Part headers go out exactly as given, with no length added. No parts gives just the closing
// delimiter.
std::string multipart(const std::vector<Part>& parts, const std::string& boundary) {
  std::string out;
  for (const auto& p : parts) out += "--" + boundary + "\r\n" + headerBlock(p.headers) + p.body + "\r\n";
  return out + "--" + boundary + "--\r\n";
}

// The root is used in both tags, so it must be a bare name without attributes, and inner is
// inserted without escaping.
std::string xmlDocument(const std::string& root, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + ">" + inner + "</" + root + ">";
}

}  // namespace Wire
}  // namespace Peers
