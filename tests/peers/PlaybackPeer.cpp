/*
 * Plays a recorded-video playback server to a client under test. Each connection's thread cuts
 * HTTP requests out of the byte stream, logs them, and answers from the recording, the
 * transactions or the canned log replies the test has set. Apart from refusals and the
 * multi-source log, answers are parts of a single multipart reply that begins with the first
 * answer and stays open. The request's body decides between two dialects, SOAP envelopes (first
 * generation) and bare XML. Settings and the request log share one mutex, and one condition
 * variable wakes both waiting tests and held answers.
 */
#include "peers/PlaybackPeer.h"

#include <strings.h>

#include <cstring>
#include <thread>

namespace Peers {

namespace {

constexpr char kPlaybackPath[] = "/api/playback";
constexpr char kExportPath[] = "/api/export";
constexpr char kPlaybackRpNamespace[] = "urn:example:borea-rp";

// Matches a bare opening tag, so an element with attributes isn't found. The first match wins and
// a missing element gives "", which the numeric callers turn into 0. For "<time>5</time>" the tags
// sit at 0 and 7 and the result is one character from position 6.
std::string elementText(const std::string& body, const std::string& name) {
  const std::string open = "<" + name + ">";
  const size_t b = body.find(open);
  if (b == std::string::npos) return std::string();
  const size_t e = body.find("</" + name + ">", b);
  if (e == std::string::npos) return std::string();
  return body.substr(b + open.size(), e - b - open.size());
}

}  // namespace

// Filled in on the accepting thread; after that the counters are touched by the connection's own
// thread, so they need no lock.
struct PlaybackPeer::Connection {
  std::shared_ptr<LoopbackConnection> link;
  int index = 0;
  // Frames, audio included, and transactions sent so far; this is what dropAfter is compared with.
  int media = 0;
  // Negative means no drop. The test comes after a send, so 0 acts like 1.
  int dropAfter = -1;
  int nexts = 0;
  size_t transactionFirst = 0;  // first transaction of the window sent
};

PlaybackPeer::PlaybackPeer() {
  server_.start([this](const std::shared_ptr<LoopbackConnection>& link) { return accept(link); });
}

// The holds must go first: stop() waits for the connection threads but doesn't signal changed_, so
// a thread parked on a held answer would keep it waiting. The server stops while the members those
// threads use still exist.
PlaybackPeer::~PlaybackPeer() {
  holdSeeks(false);
  holdEmptyTransactionAnswers(false);
  server_.stop();
}

// Frame times count ten ticks to the microsecond, and timeBase must be in those ticks: base 1000
// with an offset of 40000 microseconds gives 401000.
std::vector<PlaybackPeer::Frame> PlaybackPeer::FromTrack(const std::vector<StreamPart>& parts, int64_t timeBase) {
  std::vector<Frame> out;
  for (const StreamPart& p : parts) {
    Frame f;
    f.contentType = p.contentType;
    f.body = p.body;
    f.keyFrame = p.keyFrame;
    f.time = timeBase + p.offsetMicros * 10;
    out.push_back(std::move(f));
  }
  return out;
}

// Swaps a pointer under the lock, so an answer in progress finishes with the recording it took. A
// connection's cursor isn't reset and then indexes the new recording.
void PlaybackPeer::setRecording(std::vector<Frame> frames) {
  auto held = std::make_shared<const std::vector<Frame>>(std::move(frames));
  std::lock_guard<std::mutex> lock(mutex_);
  frames_ = std::move(held);
}

// Read at each request, so it also reaches connections already open, provided their multipart
// reply hasn't begun. Status 0 switches refusals off.
void PlaybackPeer::setRefusal(int status, int fromConnection) {
  std::lock_guard<std::mutex> lock(mutex_);
  refusalStatus_ = status;
  refusalFrom_ = fromConnection;
}

// Read once, when the connection is accepted, so it must be set before connection `index` arrives.
void PlaybackPeer::dropAfterParts(int index, int parts) {
  std::lock_guard<std::mutex> lock(mutex_);
  dropAfter_[index] = parts;
}

std::vector<PlaybackPeer::Request> PlaybackPeer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<PlaybackPeer::Request> PlaybackPeer::requests(const std::string& op) const {
  std::vector<Request> out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Request& r : requests_)
    if (r.op == op) out.push_back(r);
  return out;
}

// Counts over the whole log, so n is a total since the peer started, not the number of new
// requests; it returns at once if that many are already there.
bool PlaybackPeer::waitForRequests(const std::string& op, int n, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    int k = 0;
    for (const Request& r : requests_) k += r.op == op;
    return k >= n;
  });
}

// A held seek is already in the log, so a test can wait for the request, act, and then release the
// answer.
void PlaybackPeer::holdSeeks(bool on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seeksHeld_ = on;
  }
  changed_.notify_all();
}

// Holds just the answers whose transaction window came out empty; those with items go out at once.
void PlaybackPeer::holdEmptyTransactionAnswers(bool on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    emptyTransactionsHeld_ = on;
  }
  changed_.notify_all();
}

// The predicate runs without the lock, so it may call this peer's own locking methods. It runs at
// least once, even with a zero limit.
bool PlaybackPeer::waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& pred) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    lock.unlock();
    const bool done = pred();
    lock.lock();
    if (done) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Short slices, because a change between the unlocked check and this wait would be missed, and
    // the predicate may depend on something that signals nothing here.
    changed_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

// Every connection accepted so far, closed ones included; it is also the index the next one gets.
int PlaybackPeer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(connections_.size());
}

// Runs on the accepting thread, so indices follow accept order. The returned work keeps the
// connection alive while it is served.
LoopbackServer::Work PlaybackPeer::accept(const std::shared_ptr<LoopbackConnection>& link) {
  auto c = std::make_shared<Connection>();
  c->link = link;
  std::lock_guard<std::mutex> lock(mutex_);
  c->index = static_cast<int>(connections_.size());
  // count() comes first because operator[] alone would insert a 0 for this index, and 0 means drop
  // after the first part.
  if (dropAfter_.count(c->index)) c->dropAfter = dropAfter_[c->index];
  connections_.push_back(c);
  changed_.notify_all();
  return [this, c] { serve(c); };
}

// The leading line break ends the previous part's body, so bodies carry none of their own. Time 0
// means no Time or IsKeyFrame headers, which is how XML parts are sent.
bool PlaybackPeer::sendPart(const std::shared_ptr<Connection>& c, const std::string& type, const std::string& body,
                            int64_t time, bool key) {
  std::string bytes = "\r\n--" + std::string(StreamingPeer::kBoundary) + "\r\nContent-Type: " + type +
                      "\r\nContent-Length: " + std::to_string(body.size());
  if (time) bytes += "\r\nTime: " + std::to_string(time) + "\r\nIsKeyFrame: " + (key ? "true" : "false");
  bytes += "\r\n\r\n" + body;
  // Header and body go in one send, which the connection serialises, so a part can't be split by
  // another sender.
  return c->link->send(bytes);
}

// The envelope declares the rp prefix for the first generation. Otherwise `inner` is the whole
// document, and the caller must declare the prefix itself, hence the `ns` in those answers.
bool PlaybackPeer::sendXml(const std::shared_ptr<Connection>& c, bool firstGeneration, const std::string& inner) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (firstGeneration)
    doc += "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:rp=\"" +
           std::string(kPlaybackRpNamespace) + "\"><SOAP-ENV:Body>" + inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  else
    doc += inner;
  return sendPart(c, "text/xml", doc, 0, false);
}

// *cursor is the index after the last item sent: a frame for the frame requests, a transaction for
// the transaction requests. *dropped tells serve() that this side ended the connection on purpose.
// An operation not named here gets no answer.
void PlaybackPeer::answer(const std::shared_ptr<Connection>& c, Request& req, size_t* cursor, bool* dropped) {
  const bool g1 = req.firstGeneration;
  const std::string ns = " xmlns:rp=\"" + std::string(kPlaybackRpNamespace) + "\"";
  // The recording as it stands (a later setRecording replaces it whole), not
  // copied: a long recording would otherwise cost a copy per request.
  std::shared_ptr<const std::vector<Frame>> held;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held = frames_;
  }
  const std::vector<Frame>& frames = *held;
  // False means a failed send or a deliberate drop; in both cases the caller must send nothing
  // more.
  auto sendMedia = [&](const Frame& f) {
    if (!sendPart(c, f.contentType, f.body, f.time, f.keyFrame)) return false;
    mediaSent_.fetch_add(1);
    ++c->media;
    {
      // Passing through the mutex before signalling keeps a waiter that checks and sleeps under it
      // from missing the wake.
      std::lock_guard<std::mutex> lock(mutex_);
      changed_.notify_all();
    }
    // With dropAfter 3 the third part goes out whole and then the connection closes, without the
    // closing answer.
    if (c->dropAfter >= 0 && c->media >= c->dropAfter) {
      c->link->close();
      *dropped = true;
      return false;
    }
    return true;
  };
  auto endOfData = [&](const char* response) {
    if (g1)
      sendXml(c, true,
              "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>end</faultstring><detail><code>"
              "5002</code></detail></SOAP-ENV:Fault>");
    else
      sendXml(c, false, std::string("<rp:") + response + ns + "><errorCode>1011</errorCode></rp:" + response + ">");
  };

  // Slept without the lock, so other connections and the test carry on meanwhile.
  const int64_t delay = answerDelay_.load();
  if (delay > 0 && (req.op == "seekFrame" || req.op == "gotoFrame" || req.op == "nextFrame"))
    std::this_thread::sleep_for(std::chrono::microseconds(delay));

  if (req.op == "playbackConnect" || req.op == "connect") {
    // The error reaches the second generation only; a first-generation connect is answered with
    // the session id regardless.
    const int error = connectError_.load();
    if (g1)
      sendXml(
          c, true,
          "<rp:connectResponse><sessionId>" + std::to_string(sessionId_.load()) + "</sessionId></rp:connectResponse>");
    else
      sendXml(c, false,
              "<rp:playbackConnectResponse" + ns + "><playbackSessionId>" + std::to_string(sessionId_.load()) +
                  "</playbackSessionId><errorCode>" + std::to_string(error) +
                  "</errorCode></rp:playbackConnectResponse>");
  } else if (req.op == "playbackDisconnect" || req.op == "disconnect") {
    if (g1)
      sendXml(c, true, "<rp:disconnectResponse><result>true</result></rp:disconnectResponse>");
    else
      sendXml(c, false,
              "<rp:playbackDisconnectResponse" + ns + "><errorCode>1000</errorCode></rp:playbackDisconnectResponse>");
  } else if (req.op == "seekFrame" || req.op == "gotoFrame") {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !seeksHeld_ || server_.stopping(); });
    }
    // Read after the hold, so a test can still choose the error while the seek is parked.
    const int error = seekError_.load();
    if (error) {
      if (g1)
        sendXml(c, true,
                "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>x</faultstring><detail>"
                "<code>" +
                    std::to_string(error) + "</code></detail></SOAP-ENV:Fault>");
      else
        sendXml(c, false,
                "<rp:seekFrameResponse" + ns + "><errorCode>" + std::to_string(error) +
                    "</errorCode></rp:seekFrameResponse>");
      return;
    }
    // The last key frame at or before the time (the first one when the time
    // lies before the recording).
    size_t found = frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].audio() || !frames[i].keyFrame) continue;
      // Relies on frames in time order. With key frames at 100, 200 and 300, a seek to 250 settles
      // on 200 and stops at 300; a seek to 50 takes 100 because nothing was found before it.
      if (frames[i].time <= req.time || found == frames.size()) found = i;
      if (frames[i].time > req.time) break;
    }
    // No video key frame at all; the cursor stays where it was.
    if (found == frames.size()) {
      endOfData("seekFrameResponse");
      return;
    }
    *cursor = found + 1;
    // The cursor has already passed the key frame, so the next nextFrame continues with what
    // follows it.
    if (sendMedia(frames[found]) && closingAnswers_.load())
      sendXml(c, g1,
              g1 ? "<rp:gotoFrameResponse/>"
                 : "<rp:seekFrameResponse" + ns + "><errorCode>1000</errorCode></rp:seekFrameResponse>");
  } else if (req.op == "seekTransaction" || req.op == "nextTransaction" || req.op == "prevTransaction") {
    std::vector<Transaction> all;
    size_t batch;
    {
      // Copied so that neither the sending nor the hold below works on a list the test may be
      // replacing.
      std::lock_guard<std::mutex> lock(mutex_);
      all = transactions_;
      batch = transactionBatch_;
    }
    // The connection's window of sent transactions: [first, *cursor).
    size_t& first = c->transactionFirst;
    size_t from;
    size_t to;
    if (req.op == "seekTransaction") {
      // Stops at the first transaction starting at or after the requested time; if there is none,
      // the window is empty.
      from = 0;
      while (from < all.size() && all[from].start < req.time) ++from;
      to = std::min(all.size(), from + batch);
      first = from;
    } else if (req.op == "nextTransaction") {
      // Clamped because the cursor can lie beyond a list that was replaced by a shorter one.
      from = std::min(*cursor, all.size());
      to = std::min(all.size(), from + batch);
    } else {
      to = std::min(first, all.size());
      // Compared before subtracting, as the indices are unsigned: with one transaction left and a
      // batch of 2, it starts at 0 and sends that one.
      from = to > batch ? to - batch : 0;
      first = from;
    }
    if (req.op != "prevTransaction") *cursor = to;
    if (to == from) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !emptyTransactionsHeld_ || server_.stopping(); });
    }
    std::string items;
    for (size_t i = from; i < to; ++i) items += all[i].item;
    if (!sendXml(c, false,
                 "<rp:" + req.op + "Response" + ns + "><transactionList>" + items + "</transactionList></rp:" + req.op +
                     "Response>"))
      return;
    // A batch goes out whole before the drop is considered: with dropAfter 3 and batches of 2, the
    // connection closes after the fourth transaction.
    c->media += static_cast<int>(to - from);
    if (to > from && c->dropAfter >= 0 && c->media >= c->dropAfter) {
      c->link->close();
      *dropped = true;
    }
  } else if (req.op == "nextFrame") {
    const int bareEvery = bareEvery_.load();
    // With bareEvery 3, the third, sixth and ninth counted requests get a success answer without a
    // frame. The cursor doesn't move, so the following request gets the frame that was due.
    if (!g1 && bareEvery > 0 && ++c->nexts % bareEvery == 0) {
      if (sendXml(c, false, "<rp:nextFrameResponse" + ns + "><errorCode>1000</errorCode></rp:nextFrameResponse>"))
        bareSent_.fetch_add(1);
      return;
    }
    size_t i = *cursor;
    if (req.skipBPFrame)
      while (i < frames.size() && !frames[i].audio() && !frames[i].keyFrame) ++i;
    // One request sends the audio up to the next video frame, then that frame. From cursor 1 in
    // video, audio, audio, video, it sends items 1, 2 and 3 and leaves the cursor at 4.
    for (; i < frames.size(); ++i) {
      if (frames[i].audio()) {
        if (!req.excludeAudio && !sendMedia(frames[i])) return;
        continue;
      }
      // Audio lying between the skipped frames is still sent.
      if (req.skipBPFrame && !frames[i].keyFrame) continue;
      *cursor = i + 1;
      if (sendMedia(frames[i]) && closingAnswers_.load())
        sendXml(c, g1,
                g1 ? "<rp:nextFrameResponse/>"
                   : "<rp:nextFrameResponse" + ns + "><errorCode>1000</errorCode></rp:nextFrameResponse>");
      return;
    }
    *cursor = frames.size();
    // Audio after the last video frame has gone out by now; further requests get this same answer.
    endOfData("nextFrameResponse");
  }
}

void PlaybackPeer::setTransactions(std::vector<Transaction> transactions, size_t batch) {
  std::lock_guard<std::mutex> lock(mutex_);
  transactions_ = std::move(transactions);
  // A batch of 0 would make every window empty and nextTransaction would never advance.
  transactionBatch_ = batch ? batch : 1;
}

// Each string is the ready-made XML content of one transactionList and is sent as a part of its
// own.
void PlaybackPeer::setMetadataPages(std::vector<std::string> pages) {
  std::lock_guard<std::mutex> lock(mutex_);
  metadataPages_ = std::move(pages);
}

std::string PlaybackPeer::MetadataItem(uint64_t server, uint64_t device, int64_t start, int64_t end,
                                       const std::string& content, const std::vector<int64_t>& lineTimes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (size_t i = 0; i < content.size(); i += 3) {
    // Base64: three bytes make 24 bits, read as four groups of six, with "=" for each missing
    // byte, so "AB" becomes "QUI=". The casts keep bytes from 0x80 up from being sign-extended
    // into their neighbours.
    const uint32_t n = (static_cast<uint8_t>(content[i]) << 16) |
                       (i + 1 < content.size() ? static_cast<uint8_t>(content[i + 1]) << 8 : 0) |
                       (i + 2 < content.size() ? static_cast<uint8_t>(content[i + 2]) : 0);
    b64 += kAlphabet[(n >> 18) & 63];
    b64 += kAlphabet[(n >> 12) & 63];
    b64 += i + 1 < content.size() ? kAlphabet[(n >> 6) & 63] : '=';
    b64 += i + 2 < content.size() ? kAlphabet[n & 63] : '=';
  }
  std::string item = "<item><sourceNodeId><server>" + std::to_string(server) + "</server><device>" +
                     std::to_string(device) + "</device></sourceNodeId><startTime>" + std::to_string(start) +
                     "</startTime><endTime>" + std::to_string(end) + "</endTime><content>" + b64 + "</content>";
  if (!lineTimes.empty()) {
    item += "<lineInfoList>";
    // Positions assume four-character lines with one character between them: 0 to 4, 5 to 9, 10 to
    // 14. They aren't checked against the content.
    int pos = 0;
    for (int64_t t : lineTimes) {
      item += "<item><time>" + std::to_string(t) + "</time><startPos>" + std::to_string(pos) + "</startPos><endPos>" +
              std::to_string(pos + 4) + "</endPos></item>";
      pos += 5;
    }
    item += "</lineInfoList>";
  }
  return item + "</item>";
}

// Answers with an error, with metadata pages for a search, or with the recording's frames in the
// requested range. It runs on the connection's thread, so no further request is read until it
// returns.
void PlaybackPeer::answerExport(const std::shared_ptr<Connection>& c, const Request& req, bool* dropped) {
  const bool g1 = req.firstGeneration;
  const std::string ns = " xmlns:rp=\"" + std::string(kPlaybackRpNamespace) + "\"";
  const int error = exportError_.load();
  // A configured error takes precedence over a search.
  if (!error && req.body.find("<usedForSearch>") != std::string::npos) {
    std::vector<std::string> pages;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pages = metadataPages_;
    }
    // Without pages the client still gets one empty transactionList before the closing answer.
    if (pages.empty()) pages.emplace_back();
    for (const std::string& items : pages) {
      // Read again for each page, so a test can change the pace during the export.
      const int64_t pause = exportPause_.load();
      if (pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
      if (!sendXml(c, false,
                   "<rp:exportResponse" + ns + "><transactionList>" + items + "</transactionList></rp:exportResponse>"))
        return;
    }
    sendXml(c, false, "<rp:exportResponse" + ns + "><errorCode>1000</errorCode></rp:exportResponse>");
    return;
  }
  if (error) {
    if (g1)
      sendXml(c, true,
              "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>x</faultstring><detail>"
              "<code>" +
                  std::to_string(error) + "</code></detail></SOAP-ENV:Fault>");
    else
      sendXml(c, false,
              "<rp:exportResponse" + ns + "><errorCode>" + std::to_string(error) + "</errorCode></rp:exportResponse>");
    return;
  }
  std::shared_ptr<const std::vector<Frame>> held;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held = frames_;
  }
  int64_t from = req.startTime;
  // Moves the start back to the last key frame at or before it: with key frames at 100 and 200, a
  // start of 250 becomes 200. If there is none, the requested start stands.
  if (exportFromKeyFrame_.load())
    for (const Frame& f : *held)
      if (!f.audio() && f.keyFrame && f.time <= req.startTime) from = f.time;
  for (const Frame& f : *held) {
    // Both ends are inclusive.
    if (f.time < from || f.time > req.endTime) continue;
    if (f.audio() && req.excludeAudio) continue;
    const int64_t pause = exportPause_.load();
    if (pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
    // The send fails once the connection is closed or the server stops, which is what ends a long
    // export early.
    if (!sendPart(c, f.contentType, f.body, f.time, f.keyFrame)) return;
    mediaSent_.fetch_add(1);
    ++c->media;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      changed_.notify_all();
    }
    if (c->dropAfter >= 0 && c->media >= c->dropAfter) {
      c->link->close();
      *dropped = true;
      return;
    }
  }
  if (g1) {
    // The closing boundary ends the multipart body and is the first generation's only sign of
    // completion; the second gets a success answer instead.
    const std::string end = "\r\n--" + std::string(StreamingPeer::kBoundary) + "--\r\n";
    (void)!c->link->send(end);
  } else {
    sendXml(c, false, "<rp:exportResponse" + ns + "><errorCode>1000</errorCode></rp:exportResponse>");
  }
}

void PlaybackPeer::setVideoLogAnswer(const std::string& children, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  videoLogAnswer_ = children;
  videoLogStatus_ = status;
}

// Takes precedence over the fixed answer for getVideoLog alone; an empty function brings the fixed
// answer back.
void PlaybackPeer::setVideoLogAnswers(std::function<VideoLogAnswer(const Request&)> choose) {
  std::lock_guard<std::mutex> lock(mutex_);
  chooseVideoLog_ = std::move(choose);
}

void PlaybackPeer::setMultiSourceLogAnswer(const std::string& children, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  multiSourceLogAnswer_ = children;
  multiSourceLogStatus_ = status;
}

// True means the request was dealt with here, even if a send failed; false leaves it to answer().
// *replying is set once the multipart head is out.
bool PlaybackPeer::answerVideoLog(const std::shared_ptr<Connection>& c, const Request& req, bool* replying) {
  std::string children;
  int status;
  std::function<VideoLogAnswer(const Request&)> choose;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    children = req.firstGeneration ? multiSourceLogAnswer_ : videoLogAnswer_;
    status = req.firstGeneration ? multiSourceLogStatus_ : videoLogStatus_;
    if (!req.firstGeneration && req.op == "getVideoLog") choose = chooseVideoLog_;
  }
  if (choose) {
    // Called without the lock, on a copy, so the chooser may use the peer's own methods.
    const VideoLogAnswer chosen = choose(req);
    children = chosen.children;
    status = chosen.status;
  }
  auto sendRaw = [&](const std::string& bytes) { return c->link->send(bytes); };
  const std::string ns = " xmlns:rp=\"" + std::string(kPlaybackRpNamespace) + "\"";
  // A complete HTTP reply with its own length, so it leaves *replying alone.
  if (req.op == "getMultiSourceLog") {
    if (status != 200) {
      sendRaw("HTTP/1.1 " + std::to_string(status) + " Refused\r\nContent-Length: 0\r\n\r\n");
      return true;
    }
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\"" +
        ns + "><SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body><rp:getMultiSourceLogResponse>" + children +
        "</rp:getMultiSourceLogResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    sendRaw("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
            std::to_string(doc.size()) + "\r\n\r\n" + doc);
    return true;
  }
  if (req.op != "getVideoLog" && req.op != "stopGetVideoLog") return false;
  // The status counts only before the multipart head is out; after that there is no status line
  // left to carry it.
  if (!*replying) {
    if (status != 200) {
      sendRaw("HTTP/1.1 " + std::to_string(status) + " Refused\r\nContent-Length: 0\r\n\r\n");
      return true;
    }
    if (!sendRaw("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" +
                 std::string(StreamingPeer::kBoundary) + "\r\nConnection: Keep-Alive\r\n\r\n"))
      return true;
    *replying = true;
  }
  if (req.op == "stopGetVideoLog")
    sendXml(c, false, "<rp:stopGetVideoLogResponse" + ns + "><errorCode>1000</errorCode></rp:stopGetVideoLogResponse>");
  else
    sendXml(c, false, "<rp:getVideoLogResponse" + ns + ">" + children + "</rp:getVideoLogResponse>");
  return true;
}

// Reads and answers one request at a time. The cursor and the reply state live here, so they last
// exactly as long as the connection.
void PlaybackPeer::serve(const std::shared_ptr<Connection>& c) {
  std::string in;
  bool replying = false;
  size_t cursor = 0;
  bool dropped = false;
  while (!server_.stopping() && !c->link->closed() && !dropped) {
    // The short wait lets the loop notice a stop or a close while the client is silent.
    const long n = c->link->receive(in, std::chrono::milliseconds(50), 4096);
    if (n < 0) break;
    if (n == 0) continue;
    if (in.size() > kMaxRequestBytes) break;
    // One read may bring several requests or part of one; whatever is incomplete stays in `in` for
    // the next read.
    for (;;) {
      const size_t headEnd = in.find("\r\n\r\n");
      if (headEnd == std::string::npos) break;
      // Keeps the line break that ends the last header field.
      const std::string head = in.substr(0, headEnd + 2);
      // Without a Content-Length the value is "", which converts to 0, so the request has no body.
      const size_t length = static_cast<size_t>(strtoul(headerValue(head, "Content-Length").c_str(), nullptr, 10));
      if (in.size() < headEnd + 4 + length) break;
      Request req;
      req.connection = c->index;
      req.head = head;
      req.body = in.substr(headEnd + 4, length);
      in.erase(0, headEnd + 4 + length);
      req.firstGeneration = req.body.find("SOAP-ENV:Envelope") != std::string::npos;
      // The operation is the name of the first rp element: in "<rp:export>" the name runs from
      // position 4 to the ">" at 10, six characters. Without such an element it stays empty.
      const size_t op = req.body.find("<rp:");
      if (op != std::string::npos) {
        const size_t end = req.body.find_first_of(" >", op);
        req.op = req.body.substr(op + 4, end == std::string::npos ? std::string::npos : end - op - 4);
      }
      req.time = strtoll(elementText(req.body, "time").c_str(), nullptr, 10);
      req.skipBPFrame = elementText(req.body, "skipBPFrame") == "true";
      req.excludeAudio = elementText(req.body, "excludeAudio") == "true";
      req.startTime = strtoll(elementText(req.body, "startTime").c_str(), nullptr, 10);
      req.endTime = strtoll(elementText(req.body, "endTime").c_str(), nullptr, 10);
      int refusal = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged before any refusal, path check or answer, so tests also see requests that are
        // refused, ignored or held.
        requests_.push_back(req);
        if (c->index >= refusalFrom_) refusal = refusalStatus_;
        changed_.notify_all();
      }
      // Once the multipart reply has begun, a refusal no longer applies, since its status line
      // would land inside the body.
      if (refusal != 0 && !replying) {
        (void)!c->link->send("HTTP/1.1 " + std::to_string(refusal) + " Refused\r\nContent-Length: 0\r\n\r\n");
        c->link->close();
        break;
      }
      const bool exportPath = head.find(kExportPath) != std::string::npos;
      // Other paths are logged but get no answer.
      if (head.find(kPlaybackPath) == std::string::npos && !exportPath) continue;
      // Comes before the multipart head below, because a log request may need a status line or a
      // complete reply of its own.
      if (!exportPath && answerVideoLog(c, req, &replying)) continue;
      if (!replying) {
        const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" +
                                  std::string(StreamingPeer::kBoundary) + "\r\nConnection: Keep-Alive\r\n\r\n";
        if (!c->link->send(start)) break;
        replying = true;
      }
      // stopExport gets no answer: an export runs to its end on this thread, so by the time the
      // stop is read there is nothing left to end.
      if (req.op == "export")
        answerExport(c, req, &dropped);
      else if (req.op != "stopExport")
        answer(c, req, &cursor, &dropped);
      if (dropped) break;
    }
  }
  // Noted before the signal, so a test woken by it already sees the connection as closed.
  c->link->markClosed();
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

}  // namespace Peers
