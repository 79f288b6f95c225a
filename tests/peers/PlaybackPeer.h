// Recording server for the playback tests: a loopback HTTP server that
// answers playback requests posted to "/api/playback" in both generations'
// forms (rp:playbackConnect / rp:seekFrame / rp:nextFrame / rp:playbackDisconnect,
// and the first generation's SOAP connect / gotoFrame / nextFrame / disconnect)
// on one long-lived reply per connection, whose body is a sequence of parts.
//
//   Peers::PlaybackPeer peer;
//   peer.setRecording(Peers::PlaybackPeer::FromTrack(StreamingPeer::H264Track(annexB, 25), timeBase));
//   ... a playback session connects to 127.0.0.1:peer.port() ...
//
// Exports ("rp:export" posted to "/api/export", or the first generation's
// SOAP export to "/api/playback") are answered with every part of the
// recording inside [startTime, endTime] (audio left out on request), then
// the end: an exportResponse with 1000, or the first generation's
// multipart terminator.
//
// A seek answers with the key frame at or before the asked time; every next
// request with the audio parts up to the next picture (unless audio is
// excluded) and that picture (the next key frame with skipBPFrame); past the
// end, an end-of-data error. Requests are recorded.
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
#include "peers/StreamingPeer.h"

namespace Peers {

class PlaybackPeer {
 public:
  struct Frame {
    std::string contentType;
    std::string body;
    bool keyFrame = false;
    int64_t time = 0;  // 100-ns units
    bool audio() const { return contentType.compare(0, 6, "audio/") == 0; }
  };
  struct Request {
    int connection = 0;
    std::string op;  // element name without prefix: "playbackConnect", "seekFrame", "gotoFrame", ...
    bool firstGeneration = false;
    std::string head;
    std::string body;
    int64_t time = 0;  // seek time
    bool skipBPFrame = false;
    bool excludeAudio = false;
    int64_t startTime = 0;  // export span
    int64_t endTime = 0;
  };

  PlaybackPeer();
  ~PlaybackPeer();
  PlaybackPeer(const PlaybackPeer&) = delete;
  PlaybackPeer& operator=(const PlaybackPeer&) = delete;

  uint16_t port() const { return server_.port(); }

  // Parts of a streaming track placed at timeBase + offset, served in the
  // track's order: a stream with B-frames goes out in the order it is
  // decoded, each part stamped evenly in that order, as recorders that stamp
  // what the camera sends as it arrives serve it.
  static std::vector<Frame> FromTrack(const std::vector<StreamPart>& parts, int64_t timeBase);
  // Served as given (in any time order: a recording's times may repeat or run backwards).
  void setRecording(std::vector<Frame> frames);
  void setPlaybackSessionId(uint32_t id) { sessionId_.store(id); }
  // Error code of the connect replies (1000: success).
  void setConnectError(int code) { connectError_.store(code); }
  // Non-zero: seeks are answered with this error code (a fault number in the first generation).
  void setSeekError(int code) { seekError_.store(code); }
  // While held, seeks are listed as they come and answered only once the
  // hold is released (a server that takes its time over a seek).
  void holdSeeks(bool on);
  // While held, a transaction request with nothing to send is listed as it
  // comes and answered only once the hold is released (a recorder slow to
  // find that it has nothing more).
  void holdEmptyTransactionAnswers(bool on);
  // When set, the media of each seek and next answer is followed by a
  // seekFrameResponse or nextFrameResponse with error code 1000, as
  // recorders close their answers.
  void setClosingAnswers(bool on) { closingAnswers_.store(on); }
  // Non-zero: every n-th next request of a connection is answered with a
  // nextFrameResponse of 1000 alone, and the one after it brings the picture
  // it would have brought (a recorder that has nothing on its disks yet for
  // the place asked).
  void setBareNextAnswers(int every) { bareEvery_.store(every); }
  int bareAnswersSent() const { return bareSent_.load(); }
  // Each seek and next request is answered only this long after it came
  // (0: at once), as a recorder that reads its disks answers.
  void setAnswerDelay(std::chrono::microseconds delay) { answerDelay_.store(delay.count()); }
  // Non-zero: connections from index `fromConnection` on answer their first
  // request with this HTTP status alone and close (a wrong password: 401).
  void setRefusal(int status, int fromConnection = 0);
  // Video-log answers: the children of the getVideoLogResponse (second
  // generation, a part of the session stream) or of the
  // getMultiSourceLogResponse (first generation, a plain HTTP answer in a
  // SOAP envelope whose Header comes first); status other than 200: the
  // answer is that status alone.
  void setVideoLogAnswer(const std::string& children, int status = 200);
  // Second generation: each getVideoLog request is answered as `choose`
  // says (called on the connection's thread, with no lock of the peer held,
  // so it may wait), in place of setVideoLogAnswer's one answer.
  struct VideoLogAnswer {
    std::string children;
    int status = 200;
  };
  void setVideoLogAnswers(std::function<VideoLogAnswer(const Request&)> choose);
  void setMultiSourceLogAnswer(const std::string& children, int status = 200);
  // Non-zero: exports are answered with this code alone (an exportResponse
  // code in the second generation, a fault's detail code in the first).
  void setExportError(int code) { exportError_.store(code); }
  // Metadata exports and searches (an export whose body has "usedForSearch")
  // are answered with these transactionList items in one exportResponse,
  // then an exportResponse with 1000. Item(...) writes one item.
  void setMetadataItems(const std::string& items) { setMetadataPages({items}); }
  // The same over several exportResponses, one per page, in order (the
  // export's pause, when set, comes before each page).
  void setMetadataPages(std::vector<std::string> pages);
  static std::string MetadataItem(uint64_t server, uint64_t device, int64_t start, int64_t end,
                                  const std::string& content, const std::vector<int64_t>& lineTimes);
  // Playback of a metadata source: transactions (items as MetadataItem
  // writes them, in time order with their start times) served by
  // "seekTransaction" (from the first item at or after the time),
  // "nextTransaction" (the batch after the last one) and "prevTransaction"
  // (the batch before the first one sent), `batch` at a time; a request past
  // either end gets an empty transactionList.
  struct Transaction {
    int64_t start;
    std::string item;
  };
  void setTransactions(std::vector<Transaction> transactions, size_t batch);
  // Pause before each exported part (0: none).
  void setExportPartPause(std::chrono::microseconds pause) { exportPause_.store(pause.count()); }
  // Exports begin at the key frame at or before the asked start (pictures
  // and audio from its time on), as recorders that cannot cut a group of
  // pictures answer.
  void setExportFromKeyFrame(bool on) { exportFromKeyFrame_.store(on); }
  // Connection `index` is closed after it sent n media parts (transactions
  // count one each; the answer that reaches n is sent whole first).
  void dropAfterParts(int index, int parts);

  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& op) const;
  bool waitForRequests(const std::string& op, int n, std::chrono::milliseconds limit) const;
  int connections() const;
  int mediaPartsSent() const { return mediaSent_.load(); }
  // Media parts of the recording sent at least once, by index.
  bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& pred) const;

 private:
  struct Connection;
  LoopbackServer::Work accept(const std::shared_ptr<LoopbackConnection>& link);
  void serve(const std::shared_ptr<Connection>& c);
  void answer(const std::shared_ptr<Connection>& c, Request& req, size_t* cursor, bool* dropped);
  bool sendPart(const std::shared_ptr<Connection>& c, const std::string& type, const std::string& body, int64_t time,
                bool key);
  bool sendXml(const std::shared_ptr<Connection>& c, bool firstGeneration, const std::string& inner);
  void answerExport(const std::shared_ptr<Connection>& c, const Request& req, bool* dropped);
  // Answers a video-log request; false for any other request.
  bool answerVideoLog(const std::shared_ptr<Connection>& c, const Request& req, bool* replying);

  std::atomic<uint32_t> sessionId_{7};
  std::atomic<int> connectError_{1000};
  std::atomic<int> seekError_{0};
  bool seeksHeld_ = false;              // under mutex_
  bool emptyTransactionsHeld_ = false;  // under mutex_
  int refusalStatus_ = 0;               // under mutex_
  int refusalFrom_ = 0;
  std::atomic<int> exportError_{0};
  std::atomic<int64_t> exportPause_{0};
  std::atomic<int64_t> answerDelay_{0};
  std::atomic<bool> closingAnswers_{false};
  std::atomic<int> bareEvery_{0};
  std::atomic<int> bareSent_{0};
  std::atomic<bool> exportFromKeyFrame_{false};
  std::atomic<int> mediaSent_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::shared_ptr<const std::vector<Frame>> frames_ = std::make_shared<const std::vector<Frame>>();
  std::map<int, int> dropAfter_;
  std::vector<std::string> metadataPages_;
  std::vector<Transaction> transactions_;
  size_t transactionBatch_ = 1;
  std::string videoLogAnswer_;
  std::function<VideoLogAnswer(const Request&)> chooseVideoLog_;
  int videoLogStatus_ = 200;
  std::string multiSourceLogAnswer_;
  int multiSourceLogStatus_ = 200;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<Request> requests_;
  LoopbackServer server_;
};

}  // namespace Peers
