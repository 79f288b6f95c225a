// Scripted loopback TCP peer for tests of everything that talks to a server
// over a socket.
//
// How to use it:
//
//   Peers::ScriptedPeer peer;                        // listens on 127.0.0.1, ephemeral port
//   peer.addScript(Peers::Script()                  // the first connection runs this script
//                      .awaitReceived("\r\n\r\n")   // wait until the client's request head arrived
//                      .send(Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/xml"}}, body))
//                      .close());
//   client.connect("127.0.0.1", peer.port());
//   ASSERT_TRUE(peer.waitForReceived(0, "POST /api/live", 10s));
//   EXPECT_EQ(peer.received(0), expectedBytes);     // byte-exact record of connection 0
//
// Every accepted connection takes the next script added with addScript(); once
// they are used up, connections run the default script (setDefaultScript(),
// empty unless set). After its last step a connection stays open and keeps
// recording until the client closes it or the peer is destroyed.
//
// Writes can be cut into pieces (Script::writeChunk(1) sends one byte per
// write, with an optional pause between pieces), the peer can stall, stop
// reading (so the client's sends eventually block), close, or, with
// refusedPort(), not listen at all. push() sends bytes on a live connection
// from the test thread, dropAll() closes every connection at once.
//
// The peer is thread-safe, keeps at most maxRecordedBytes per connection and
// maxConnections connections (later ones are accepted and closed at once), and
// stops every thread of its own on destruction, even when a send is blocked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peers/LoopbackServer.h"

namespace Peers {

// One connection's behaviour: steps run in order on the connection's own thread.
class Script {
 public:
  struct Step {
    enum Kind { Send, Pause, AwaitReceived, AwaitBytes, AwaitTest, StopReading, ResumeReading, Close };
    Kind kind;
    std::string bytes;                    // Send: the bytes; AwaitReceived: the text to wait for
    std::size_t count = 0;                // AwaitBytes: how many bytes must have arrived in total;
                                          // AwaitTest: which of checks() it waits for
    std::chrono::milliseconds period{0};  // Pause: how long; Await*: how long at most
  };

  // Sends bytes (cut into writeChunk-sized writes when set).
  Script& send(std::string bytes);
  // Does nothing for a while.
  Script& pause(std::chrono::milliseconds period);
  // Waits until the bytes received on this connection contain text (at most `limit`;
  // the script goes on either way, the test checks what arrived).
  Script& awaitReceived(std::string text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until at least n bytes arrived on this connection.
  Script& awaitBytes(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until `ready` (a check of the client's side, made by the test)
  // holds, at most `limit`; the script goes on either way. For a peer that
  // must not send its next bytes before the client has dealt with the last.
  Script& awaitTest(std::function<bool()> ready, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Stops / resumes reading the socket: the client's sends fill the buffers and then block.
  Script& stopReading();
  Script& resumeReading();
  // Closes the connection in an orderly way (FIN).
  Script& close();

  // Cuts every send into writes of at most n bytes (0: whole), pausing gap between them.
  Script& writeChunk(std::size_t n, std::chrono::milliseconds gap = std::chrono::milliseconds(0));

  const std::vector<Step>& steps() const { return steps_; }
  const std::vector<std::function<bool()>>& checks() const { return checks_; }
  std::size_t chunk() const { return chunk_; }
  std::chrono::milliseconds gap() const { return gap_; }

 private:
  std::vector<Step> steps_;
  std::vector<std::function<bool()>> checks_;
  std::size_t chunk_ = 0;
  std::chrono::milliseconds gap_{0};
};

class ScriptedPeer {
 public:
  static constexpr std::size_t kDefaultMaxRecordedBytes = 64u << 20;
  static constexpr int kDefaultMaxConnections = 64;

  ScriptedPeer();
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // The listening port on 127.0.0.1.
  uint16_t port() const { return server_.port(); }
  // A loopback port on which nothing listens: connecting to it is refused.
  static uint16_t refusedPort();

  // Queues a script for the next connection not yet scripted.
  void addScript(Script script);
  // The script of every connection once the queued ones are used up.
  void setDefaultScript(Script script);

  // Limits (set before the connections they should apply to).
  void setMaxRecordedBytes(std::size_t n);

  // Number of connections accepted so far.
  int connections() const;
  bool waitForConnections(int n, std::chrono::milliseconds limit) const;

  // Bytes received on connection `index` (0 = the first accepted), byte for byte.
  std::string received(int index) const;
  // Waits until connection `index` exists and its bytes contain text.
  bool waitForReceived(int index, const std::string& text, std::chrono::milliseconds limit) const;
  // Waits until connection `index` has received at least n bytes.
  bool waitForBytes(int index, std::size_t n, std::chrono::milliseconds limit) const;
  // Waits until connection `index` has been closed by either side.
  bool waitForClosed(int index, std::chrono::milliseconds limit) const;

  // Sends bytes on connection `index` from the calling thread (whole; false if closed).
  bool push(int index, const std::string& bytes);
  // Closes every open connection now (FIN), whatever their scripts are doing.
  void dropAll();

 private:
  struct Connection;
  LoopbackServer::Work accept(const std::shared_ptr<LoopbackConnection>& link);
  void runConnection(const std::shared_ptr<Connection>& c, Script script);
  void readLoop(const std::shared_ptr<Connection>& c);
  bool sendAll(const std::shared_ptr<Connection>& c, const char* data, std::size_t n);
  std::shared_ptr<Connection> connectionAt(int index) const;
  template <class Pred>
  bool waitUntil(std::chrono::milliseconds limit, Pred pred) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<Script> queued_;
  Script default_;
  std::size_t maxRecorded_ = kDefaultMaxRecordedBytes;
  std::vector<std::shared_ptr<Connection>> connections_;
  LoopbackServer server_;
};

// Builders of the wire texts tests send.
namespace Wire {

using Headers = std::vector<std::pair<std::string, std::string>>;

// "HTTP/1.1 200 OK\r\n"
std::string statusLine(int status, const std::string& reason, const std::string& version = "HTTP/1.1");
// "Name: value\r\n" per header, then "\r\n".
std::string headerBlock(const Headers& headers);
// Status line, headers and body; Content-Length is added when absent and addLength is set.
std::string httpReply(int status, const std::string& reason, Headers headers, const std::string& body,
                      bool addLength = true);
// One part of a second-generation session stream: header block with
// Content-Type and Content-Length (plus extra headers) followed by the body.
std::string streamPart(const std::string& contentType, const std::string& body, const Headers& extra = {});
// A chunked body: the data cut into chunks of at most chunkSize bytes and the final zero chunk.
std::string chunked(const std::string& data, std::size_t chunkSize);
// A multipart body: "--boundary\r\n", part headers, blank line, body, "\r\n" per part, then "--boundary--\r\n".
struct Part {
  Headers headers;
  std::string body;
};
std::string multipart(const std::vector<Part>& parts, const std::string& boundary);
// "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" followed by <root>inner</root>.
std::string xmlDocument(const std::string& root, const std::string& inner);

}  // namespace Wire
}  // namespace Peers
