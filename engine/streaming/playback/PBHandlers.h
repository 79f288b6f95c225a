// Delivery handlers of a playback session: each decodes the parts of its
// kind on a decode thread and delivers the decoded frames on a delivery
// thread when the player's clock reaches them, forward or backward.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/BaseFilter.h"
#include "engine/media/FrameBuffer.h"
#include "engine/streaming/live/FrameQueue.h"
#include "engine/streaming/playback/PlaybackTypes.h"
#include "sysutils/AprCond.h"
#include "sysutils/AprThread.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/Time64.h"

namespace rodex {
class FilterManager;
}

namespace Streaming {

class PlaybackPlayer;

// Codec name of a video MIME type ("Unknown" for any other).
const char* PlaybackCodecName(const std::string& mime);

class BaseHandler {
 public:
  BaseHandler();
  // Stops both threads; deletes the chain and the queued parts and frames.
  virtual ~BaseHandler();
  BaseHandler(const BaseHandler&) = delete;
  BaseHandler& operator=(const BaseHandler&) = delete;

  // Stops both threads, empties both queues, starts the threads again. The
  // filter chain survives.
  virtual void Restart();
  virtual void PushSourceFrame(std::unique_ptr<SysUtils::SourceFrame> part);

  void SetDecode(bool on) { decode_.store(on); }
  // The clock or the state changed: the delivery thread looks again at once.
  void WakeDelivery() { deliveryEvent_.signal(); }
  int32_t SourceCount() { return source_.Count(); }
  int32_t OutputCount() { return output_.Count(); }

 protected:
  virtual void DoDecode(const std::atomic<bool>* stop) = 0;
  virtual void DeliverLoop(const std::atomic<bool>* stop) = 0;
  virtual void OnFilterOutput(int32_t error, rodex::FrameBuffer* frame) = 0;

  // Derived constructors start the threads once they are complete.
  void StartThreads();
  void StopThreads();
  static int64_t FilterOutput(int32_t error, rodex::FrameBuffer* frame, void* self);
  // Microseconds until a frame `units` of clock time away falls due at
  // `rate` units per microsecond (at least 1, at most `idle`; `idle` when
  // the clock stands).
  static int64_t DueIn(time64_t units, double rate, int64_t idle);

  std::atomic<bool> decode_{true};
  uint32_t codec_ = 0;
  rodex::FilterManager* chain_ = nullptr;
  FrameQueue<SysUtils::SourceFrame> source_{-1};
  FrameQueue<rodex::FrameAttributes> output_{1};
  SysUtils::AprCond decodeEvent_;
  SysUtils::AprCond deliveryEvent_;

 private:
  static void DecodeEntry(const std::atomic<bool>* stop, void* self);
  static void DeliverEntry(const std::atomic<bool>* stop, void* self);

  SysUtils::AprThread decodeThread_;
  SysUtils::AprThread deliveryThread_;
  bool threadsRunning_ = false;
};

class PBVideoHandler : public BaseHandler {
 public:
  struct ScaleOption {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mode = 2;  // fit inside, keeping the aspect
    uint32_t convert = 0;
  };
  using StatusFn = void (*)(int32_t code, void* user);

  PBVideoHandler(SessionStatus* status, const PlaybackCallbacks& callbacks, PlaybackPlayer* player,
                 const ScaleOption& option, StatusFn statusFn, void* statusUser);
  ~PBVideoHandler() override;

  void Restart() override;
  void PushSourceFrame(std::unique_ptr<SysUtils::SourceFrame> part) override;

  void SetForceDisplay(bool on);
  void SetPauseTarget(time64_t t);
  // A seek was posted: nothing decoded for where play was is shown from now
  // until the restart that drops it (any thread; the clock thread calls it
  // before the session's copy of the clock moves to the sought time).
  void HoldForSeek() { seekHold_.store(true); }
  void AddStepCount(int n);
  void SetReverseRelease(time64_t t);
  // The data or a reverse window ended: once the parts pushed so far are
  // decoded, the decoder hands on the pictures it holds back for reordering.
  // Session thread, as PushSourceFrame.
  void DrainAtEnd();
  // A new reverse window below `end` is being fetched: its pictures are held
  // until the session releases it and it is decoded up to the release time.
  // Pictures at or after `end` (the window before, still being shown) are not.
  void HoldReverseWindow(time64_t end);
  // The window being fetched ends inside a group of pictures: the parts
  // past its end are decoded only so that the decoder hands out the
  // pictures before it, and no picture at or after `end` is shown from now
  // until the next restart.
  void ShowNothingFrom(time64_t end);
  // Whether a picture at or after the release time has been decoded since
  // the release was set.
  bool ReleaseDecoded() const { return releaseDecoded_.load(); }
  // Told to the session alone when ReleaseDecoded() becomes true.
  static constexpr int32_t kReleaseDecoded = -1;
  uint32_t TakeFrameCount() { return frames_.exchange(0); }
  uint32_t TakeBitCount() { return bits_.exchange(0); }
  // Time of the oldest decoded frame waiting (0: none).
  time64_t OldestOutputTime();
  // |newest - oldest| of the waiting parts when at least two wait, else 0.
  time64_t SourceSpan();
  // At least 8 bytes.
  void CopyCodecName(char* out);
  int32_t StepCount() const { return stepCount_.load(); }

 protected:
  void DoDecode(const std::atomic<bool>* stop) override;
  void DeliverLoop(const std::atomic<bool>* stop) override;
  void OnFilterOutput(int32_t error, rodex::FrameBuffer* frame) override;

 private:
  // One look at the output queue: delivers or drops at most one frame and
  // returns 0, or returns how long to wait before the next look.
  int64_t DeliverPass();
  void BuildChain(const std::string& mime, uint32_t codec);
  void Deliver(rodex::FrameAttributes& a, const char* tag);
  void InsertOutput(std::unique_ptr<rodex::FrameAttributes> record);
  void FlushToKeyFrame();
  // The part's time waits for the picture that shows at it.
  void AwaitPicture(const SysUtils::SourceFrame& part);
  // The earliest waiting time, taken by the picture the decoder hands out
  // (0: none waits, the picture keeps its own).
  time64_t TakeDisplayTime(const rodex::FrameAttributes& picture);

  static constexpr time64_t kHoldAll = INT64_MAX;

  SessionStatus* status_;
  PlaybackCallbacks callbacks_;
  PlaybackPlayer* player_;
  ScaleOption option_;
  StatusFn statusFn_;
  void* statusUser_;
  std::atomic<uint32_t> frames_{0};
  std::atomic<uint32_t> bits_{0};
  std::atomic<int32_t> stepCount_{0};
  std::mutex codecNameLock_;
  std::string codecName_;
  std::atomic<time64_t> pauseTarget_{0};
  std::atomic<bool> targetReplaced_{false};
  std::atomic<bool> seekHold_{false};
  std::atomic<bool> forceDisplay_{false};
  std::atomic<bool> waitForKey_{true};
  std::atomic<bool> reverseHold_{true};
  // While held, pictures earlier than this wait (after a restart: all).
  std::atomic<time64_t> reverseHoldBelow_{kHoldAll};
  std::atomic<time64_t> reverseRelease_{0};
  // The release of the window before a new one, for its pictures (at or
  // after reverseHoldBelow_) still waiting to be decoded up to it.
  std::atomic<time64_t> earlierRelease_{0};
  std::atomic<time64_t> lastBackward_{0};  // 0: none delivered backwards yet
  std::atomic<bool> releaseDecoded_{false};
  std::atomic<time64_t> showNothingFrom_{kHoldAll};
  // Forward: the newest picture delivered since the last restart. A seek the
  // session makes without a restart (following a recording past its end,
  // catching up after a lag) brings back the pictures from the key frame
  // before the clock; those already shown are not shown again.
  std::atomic<time64_t> lastForward_{0};
  // Time of the newest part pushed since the last restart (session thread).
  time64_t lastPushed_ = 0;
  // The decoder hands pictures out in display order, which is not the order
  // of their parts' times: forward, the output queue then takes as many as
  // it may hand out ahead of an earlier one (decode thread only).
  bool reordering_ = false;
  // Times of the parts whose pictures a reordering decoder still holds, one
  // group per key frame, each group in time order: a server may stamp parts
  // evenly in the order they are decoded, so a picture takes the earliest
  // time still waiting, not its own part's. The decoder hands out every
  // picture before a key frame ahead of those after it (decode thread, or
  // the restarting thread while it is stopped).
  std::deque<std::vector<time64_t>> displayTimes_;
  std::mutex takeLock_;
};

class PBAudioHandler : public BaseHandler {
 public:
  PBAudioHandler(SessionStatus* status, const PlaybackCallbacks& callbacks);
  ~PBAudioHandler() override;

 protected:
  void DoDecode(const std::atomic<bool>* stop) override;
  void DeliverLoop(const std::atomic<bool>* stop) override;
  void OnFilterOutput(int32_t error, rodex::FrameBuffer* frame) override;

 private:
  SessionStatus* status_;
  PlaybackCallbacks callbacks_;
};

}  // namespace Streaming
