// One recorded stream (a camera's video with its audio) played for a
// playback player: turns the player's clock into seek and next requests on
// a persistent playback connection, keeps the received media a little ahead
// of the clock, and hands the parts to its delivery handlers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/streaming/live/FrameQueue.h"
#include "engine/streaming/playback/PBHandlers.h"
#include "engine/streaming/playback/PBProtocol.h"
#include "engine/streaming/playback/PlaybackTypes.h"
#include "sysutils/AprCond.h"
#include "sysutils/AprThread.h"
#include "sysutils/RoStateMachine.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/Time64.h"

namespace Streaming {

class PlaybackPlayer;

// Session states (single bits).
enum SessionState : int {
  SESSION_DISCONNECTED = 1,
  SESSION_CONNECTING = 2,
  SESSION_CONNECTED = 4,
  SESSION_SEEK_PENDING = 8,
  SESSION_NEXT_PENDING = 16,
  SESSION_PREV_PENDING = 32,
  SESSION_SEEK_SENT = 64,
  SESSION_NEXT_SENT = 128,
  SESSION_PREV_SENT = 256,
  SESSION_RESPONSE_DONE = 512,
};

// What "playback.ini" sets.
struct PlaybackConfig {
  bool decode = true;
  bool receiveKeyFramesOnly = false;
};
// Pairs of words ("decode=" "true", "recvIOnly=" "true"); a missing file keeps the defaults.
void ReadPlaybackConfig(const char* path, PlaybackConfig* config);

class PBSession : public BaseSession, public IPBProtocolOwner {
 public:
  PBSession(PlaybackPlayer* player, const SConnectInfo* info, const PlaybackCallbacks& callbacks);
  // Stops the thread, then the protocol (no reply arrives after), then the handlers.
  ~PBSession() override;
  PBSession(const PBSession&) = delete;
  PBSession& operator=(const PBSession&) = delete;

  void UpdatePlayerStatus(const PlayerStatus& status) override;
  void Start() override;
  bool Connect() override;
  bool Disconnect() override;
  float GetFrameRate() override { return frameRate_.load(); }
  float GetBitRate() override { return bitRate_.load(); }
  void SetAudioEnabled(bool on) override { audioEnabled_.store(on); }
  void AddStepCount(int n) override;
  bool GetCodecName(char* out) override;
  void SetThumbnail(bool on) override { thumbnail_.store(on); }

  // The session thread's requests (a local session answers them itself).
  virtual bool Seek(uint32_t fileSeqNo, time64_t time, bool instant);
  virtual bool Next(bool skipBPFrame, bool excludeAudio, bool excludeVideo);

  // IPBProtocolOwner, on the connection's thread.
  void responseConnect(int error, uint32_t playbackSessionId) override;
  void responseDisconnect(int error) override;
  void responseSourceFrameGot(int flag, const SysUtils::SourceFrame* part) override;
  void responseDone(int notPicture) override;
  void ReportStatus(int code) override;
  void Wake() override;
  void Retrying() override {
    linkFailureTold_.store(false);
    tryFailureTold_.store(false);
  }

  // For checks.
  int State() const { return machine_.state(); }
  uint32_t PlaybackSessionId() const { return playbackSessionId_.load(); }
  bool IsAudioEnabled() const { return audioEnabled_.load(); }
  bool IsForcedToDisplay() const { return forceDisplay_.load(); }
  // The player state the session acts on.
  int32_t PlayState() const { return status_.state.load(); }
  const SConnectInfo& ConnectInfo() const { return info_; }
  const PlaybackConfig& Config() const { return config_; }
  // Parts and frames held: the session's queue and its video handler's two.
  int32_t QueuedCount() { return source_.Count() + (video_ ? video_->SourceCount() + video_->OutputCount() : 0); }

 protected:
  // The connection's protocol, by the record's generation. Called once by Start.
  virtual IPBProtocol* CreateProtocol();
  // In SESSION_DISCONNECTED, on the session thread: connects again once the
  // back-off since the last attempt has passed, or at once when the
  // connection has come up since.
  void Reconnect(int64_t now);
  // Where a session goes once its connect is answered: the clock.
  virtual time64_t ConnectTarget(time64_t clock) { return clock; }
  // Stops and joins the session thread, drops the protocol and the decoding
  // handlers, after which nothing calls into the session. A subclass whose
  // overrides those threads call runs it first in its own destructor; running
  // it again does nothing.
  void Shutdown();

 private:
  friend class LocalPBSession;
  friend class MetadataPBSession;
  static void RunEntry(const std::atomic<bool>* stop, void* self);
  static void HandlerStatus(int32_t code, void* self);
  void Run(const std::atomic<bool>* stop);
  void Reset(int64_t stamp);
  // ReportStatus once it has decided whether a failure was told already.
  void Report(int code, bool told);
  int64_t NextStamp();
  // A request is being made: stamps it on the engine's clock (its parts are
  // told from those of requests before a reset by it) and on the wall clock.
  void StampRequest();
  void Dispatch();
  void SeekTo(time64_t target, bool withReset, bool* forced);
  void Fetch(time64_t clock);
  // Backwards: the window sought last has come whole (or as far as the
  // clock leaves its pictures worth showing).
  void WindowArrived();
  // Backwards: the window being fetched is complete once it has reached its
  // end, or pictures too far past the clock to be shown still.
  bool WindowComplete(time64_t clock) const;

  PlaybackPlayer* player_;
  SConnectInfo info_;
  PlaybackCallbacks callbacks_;
  PlaybackConfig config_;

  std::atomic<int32_t> requestedState_{PLAYER_SEEKING};
  std::atomic<time64_t> requestedTime_{0};
  std::atomic<float> requestedSpeed_{1.0f};
  std::atomic<time64_t> postedSeek_{0};
  SessionStatus status_;

  SysUtils::RoStateMachine machine_;
  std::atomic<int64_t> lastRequest_{0};
  // The same moment on the operating system's clock, which no test steps:
  // what a key frame's latency is measured from.
  std::atomic<int64_t> lastRequestWall_{0};
  std::atomic<time64_t> pendingTarget_{0};
  std::atomic<float> frameRate_{0.0f};
  std::atomic<float> bitRate_{0.0f};
  time64_t statisticsMark_ = -1;  // clock thread only

  std::unique_ptr<IPBProtocol> protocol_;
  std::atomic<uint32_t> playbackSessionId_{0};
  std::atomic<bool> audioEnabled_{false};
  std::atomic<bool> thumbnail_{false};
  std::atomic<time64_t> lastReceived_{0};

  SysUtils::AprThread thread_;
  std::atomic<bool> ending_{false};  // set by Shutdown before it wakes the thread
  SysUtils::AprCond event_;
  FrameQueue<SysUtils::SourceFrame> source_{-1};
  std::unique_ptr<PBVideoHandler> video_;
  std::unique_ptr<PBAudioHandler> audio_;  // session thread only

  std::atomic<bool> resetRequest_{false};
  std::atomic<bool> timeJump_{false};
  // Target of the last seek sent since the last reset (0: none).
  std::atomic<time64_t> lastSeekTarget_{0};
  // A part whose time ran backwards was dropped without a seek: so are the
  // parts after it, up to the next key frame.
  std::atomic<bool> awaitingKeyFrame_{false};
  std::atomic<bool> sameKeyFrame_{false};
  std::atomic<bool> endOfData_{false};
  // The end of the data or of a reverse window came since the session thread
  // last looked: the decoder is drained once the parts before it are
  // dispatched.
  std::atomic<bool> drainRequest_{false};
  std::atomic<time64_t> windowStart_{0};
  std::atomic<time64_t> windowEnd_{0};
  // The window was sought with none before it, so its end may fall inside a
  // group of pictures; while extending, it takes parts past its end until
  // the decoder has handed out the picture of its last place.
  std::atomic<bool> windowOpenEnded_{false};
  std::atomic<bool> extending_{false};
  std::atomic<int32_t> partsPastEnd_{0};
  // A server a round trip away sends a window one picture per round trip,
  // and the clock moves on meanwhile: how far it moved while the last window
  // arrived (its lead) and how much media that window spanned. The next
  // window is sought that much earlier, and no bigger than can arrive before
  // the clock needs it. Both 0 until a window has arrived since the reset.
  std::atomic<time64_t> windowSoughtClock_{0};  // 0: the window sought has arrived
  std::atomic<time64_t> windowLead_{0};
  std::atomic<time64_t> windowSpan_{0};
  std::atomic<time64_t> lastKeyFrame_{0};
  std::atomic<time64_t> keyLatency_{0};
  std::atomic<bool> forceDisplay_{false};
  // A forward fetch waits for the decoder to make room in its queue.
  std::atomic<bool> awaitingRoom_{false};
  std::atomic<time64_t> lag_{0};
  std::atomic<bool> lagStable_{true};
  // A server that refuses the session is asked again only this often: the
  // time of the next attempt (0: at once).
  std::atomic<int64_t> retryAt_{0};
  // A failure is reported once per try: from the request that reached the
  // connection, or the connection's own reconnect, to the next. The
  // connection's own failure (told by its reader and by its state) stays
  // told until it tries anew; a refused request, until the next one leaves.
  std::atomic<bool> linkFailureTold_{false};
  std::atomic<bool> tryFailureTold_{false};
  std::atomic<int64_t> resetTime_{0};
  // Held by a reset while it forgets where play was, and by a part while
  // the session takes in where it lies.
  std::mutex partLock_;
  std::atomic<int64_t> stamp_{0};  // the last of NextStamp
  std::mutex requestLock_;
};

}  // namespace Streaming
