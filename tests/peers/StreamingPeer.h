// Second-generation streaming peer for the live sessions' tests: a loopback
// HTTP server that answers live requests ("POST /api/live" with an rp:live
// body, or the first generation's "GET /api/live?sensor=...") with one
// long-lived reply whose body is a sequence of parts, each a header block
// ("Content-Type", "Content-Length", "Time", "IsKeyFrame", ...) and its body,
// paced in real time.
//
//   Peers::StreamingPeer peer;
//   peer.setTrack(Peers::StreamingPeer::H264Track(annexB, 25.0), periodMicros, /*loop*/ true);
//   ... connect a live session to 127.0.0.1:peer.port() ...
//   peer.dropAfterParts(0, 30);   // connection 0 is closed after 30 parts
//   peer.refuse(401, 1002);       // later connections get 401 with an errorResponse
//
// Every connection streams the track from its start (so from a key frame),
// with times continuing from the peer's own clock: a client that reconnects
// sees no time jump. Requests are recorded byte for byte.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peers/LoopbackServer.h"

namespace Peers {

struct StreamPart {
  std::string contentType;
  std::string body;
  bool keyFrame = false;
  int64_t offsetMicros = 0;  // from the start of the track
  std::vector<std::pair<std::string, std::string>> extraHeaders;
};

class StreamingPeer {
 public:
  struct Request {
    int connection = 0;
    std::string method;
    std::string target;
    std::string head;
    std::string body;
  };

  StreamingPeer();
  ~StreamingPeer();
  StreamingPeer(const StreamingPeer&) = delete;
  StreamingPeer& operator=(const StreamingPeer&) = delete;

  uint16_t port() const { return server_.port(); }

  // The parts every connection streams; with loop, repeated every periodMicros.
  void setTrack(std::vector<StreamPart> parts, int64_t periodMicros, bool loop);
  // First time value of the peer's clock (100-ns units).
  void setTimeBase(int64_t time) { timeBase_.store(time); }
  int64_t timeBase() const { return timeBase_.load(); }
  // When a part's Time value was due to be sent: the peer's start plus
  // (time - timeBase) / 10 microseconds (benchmarks measure latency from it).
  std::chrono::steady_clock::time_point dueTime(int64_t time) const {
    return start_ + std::chrono::microseconds((time - timeBase_.load()) / 10);
  }
  // When set, a request without exactly these Basic credentials gets 401.
  void setCredentials(const std::string& user, const std::string& password);
  // Connections accepted from now on answer `status`; with a non-zero
  // errorCode the reply carries an errorResponse document. closeAfter closes
  // the connection after the reply. status 0 clears the refusal.
  void refuse(int status, int errorCode = 0, bool closeAfter = true);
  // With on, a live request on a connection that already streams starts the
  // track over from its first part, times going on from the peer's clock, as
  // servers do that serve every request they get. Off (the default), the
  // repeated request is recorded and changes nothing.
  void restartOnRequest(bool on);
  // Connection `index` is closed after it sent n parts.
  void dropAfterParts(int index, int parts);
  // Connection `index` stops sending after n parts but stays open.
  void stallAfterParts(int index, int parts);
  // Sends an errorResponse part with this code on connection `index` now.
  bool pushErrorResponse(int index, int errorCode);
  // Closes every open connection.
  void dropAll();

  int connections() const;
  bool waitForConnections(int n, std::chrono::milliseconds limit) const;
  std::vector<Request> requests() const;
  bool waitForRequests(int n, std::chrono::milliseconds limit) const;
  int partsSent(int index) const;
  bool waitForParts(int index, int n, std::chrono::milliseconds limit) const;

  // H.264 Annex B cut into access units (one per picture), each a part of
  // `mime` at 1/fps intervals; parts holding an IDR slice are key frames.
  static std::vector<StreamPart> H264Track(const std::string& annexB, double fps,
                                           const std::string& mime = "video/x-h264");
  // Raw audio cut into chunks of `chunkBytes`, one part per chunkMicros.
  static std::vector<StreamPart> AudioTrack(const std::string& data, size_t chunkBytes, int64_t chunkMicros,
                                            const std::string& mime);
  // Both tracks in offset order.
  static std::vector<StreamPart> Merge(const std::vector<StreamPart>& a, const std::vector<StreamPart>& b);
  // "Basic " + base64(user:password).
  static std::string BasicAuthorization(const std::string& user, const std::string& password);
  static const char kBoundary[];

 private:
  struct Connection;
  LoopbackServer::Work accept(const std::shared_ptr<LoopbackConnection>& link);
  void serve(const std::shared_ptr<Connection>& c);
  bool sendAll(const std::shared_ptr<Connection>& c, const std::string& bytes);
  std::shared_ptr<Connection> at(int index) const;
  template <class Pred>
  bool waitUntil(std::chrono::milliseconds limit, Pred pred) const;

  std::atomic<int64_t> timeBase_{132000000000000000LL};
  std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<StreamPart> track_;
  int64_t period_ = 0;
  bool loop_ = false;
  std::string expectedAuth_;
  int refuseStatus_ = 0;
  int refuseCode_ = 0;
  bool refuseClose_ = true;
  bool restartOnRequest_ = false;
  std::map<int, int> dropAfter_;
  std::map<int, int> stallAfter_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<Request> requests_;
  LoopbackServer server_;
};

}  // namespace Peers
