// One live stream of one camera or metadata source: drives a live protocol,
// queues the received parts, holds them back by the configured delay,
// decodes them and delivers video, audio and status to C callbacks when the
// session clock (running with real time once its player starts it, or moved
// by hand) reaches each part's time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/media/FrameBuffer.h"
#include "engine/streaming/live/ConnectInfo.h"
#include "engine/streaming/live/FrameQueue.h"
#include "engine/streaming/live/ILVProtocol.h"
#include "engine/streaming/live/LiveCallbacks.h"
#include "sysutils/AprThread.h"
#include "sysutils/IAllocator.h"
#include "sysutils/SourceFrame.h"

namespace rodex {
class FilterManager;
}

namespace Streaming {

constexpr size_t kCodecNameBytes = 8;

// Codec name shown for a codec MIME type ("Unknown" for anything else).
const char* CodecNameForMime(const std::string& mime);

class LVSession : public ILVProtocolOwner {
 public:
  // Takes over `callbacks`; copies the record whole. A null allocator means
  // the shared buffer-pool allocator.
  LVSession(LiveCallbacks* callbacks, const SConnectInfo* info, SysUtils::IAllocator* allocator);
  // Stops the threads, then the protocol (no part or status arrives after),
  // then frees chains, callbacks and queues.
  ~LVSession() override;
  LVSession(const LVSession&) = delete;
  LVSession& operator=(const LVSession&) = delete;

  virtual float GetFrameRate();
  virtual float GetBitRate();
  virtual void GetIds(uint64_t* targetServerId, uint64_t* originalServerId, uint64_t* deviceId);
  // At least kCodecNameBytes bytes.
  virtual void GetCodecName(char* out);
  virtual void SetCodecMime(const std::string& mime);
  virtual void SetDecodeEnabled(bool enabled);
  virtual void SetDeliverDelay(uint32_t millis);

  // Connects and sends the live request.
  void Start();
  // Reactor thread, under the protocol's owner lock.
  void ReceiveSourceFrame(const SysUtils::SourceFrame& part) override;
  void ReportStatus(int code) override;
  // Called by a player before Start: the clock then follows the monotonic
  // clock from the moment it is set, and nothing has to advance it. Without
  // it the clock moves only by Tick (sessions driven by hand).
  void UseRealTimeClock();
  // Advances a hand-driven clock by `elapsed`; in both modes it counts the
  // time over which frame and bit rates are measured.
  void Tick(time64_t elapsed);
  // True on the session's dispatcher and delivery threads, where its
  // callbacks run: the session cannot be destroyed from there (it joins them).
  static bool IsOwnThread(const LVSession* session);

  void SetAudioEnabled(bool enabled) { audioEnabled_.store(enabled); }
  bool IsAudioEnabled() const { return audioEnabled_.load(); }

  // For checks and statistics.
  time64_t Clock() const;
  bool IsDecoding() const { return decode_.load(); }
  time64_t DeliveryDelay() const { return delay_.load(); }
  bool IsDropping() const {
    std::lock_guard<std::mutex> locker(timeLock_);
    return time_.dropping;
  }
  int32_t SourceQueueCount() { return source_.Count(); }
  int32_t VideoQueueCount() { return videoQueue_.Count(); }
  int32_t AudioQueueCount() { return audioQueue_.Count(); }
  // Passes the dispatcher has begun. A pass that begins after another has
  // ended has seen what was queued before that other one began.
  uint64_t DispatchPasses() const { return dispatchPasses_.load(); }
  ILVProtocol* Protocol() { return protocol_.get(); }
  const SConnectInfo& ConnectInfo() const { return info_; }

 private:
  static void DispatcherEntry(const std::atomic<bool>* stop, void* self);
  static void VideoEntry(const std::atomic<bool>* stop, void* self);
  static void AudioEntry(const std::atomic<bool>* stop, void* self);
  static int64_t VideoOutput(int32_t error, rodex::FrameBuffer* frame, void* self);
  static int64_t AudioOutput(int32_t error, rodex::FrameBuffer* frame, void* self);

  void Dispatch(const std::atomic<bool>* stop);
  void Decode(SysUtils::SourceFrame* part);
  void BuildVideoChain(const std::string& mime, uint32_t mode);
  void DeliverVideo(const std::atomic<bool>* stop);
  void DeliverAudio(const std::atomic<bool>* stop);
  void StartDeliveryThreads();
  void StopDeliveryThreads();
  void Sleep();
  // How long a session thread naps for a part `units` (100 ns) ahead of the clock.
  int64_t NapMicros(time64_t units) const;
  bool ClockStarted() const;
  void SetClock(time64_t t);

  std::unique_ptr<ILVProtocol> protocol_;
  SConnectInfo info_;
  std::unique_ptr<LiveCallbacks> callbacks_;
  rodex::FilterManager* videoChain_ = nullptr;
  rodex::FilterManager* audioChain_ = nullptr;
  uint32_t videoMode_ = 0;
  uint32_t audioCodec_ = 0;
  std::atomic<bool> audioEnabled_{false};
  std::atomic<bool> decode_{true};
  std::atomic<bool> decodeEnabled_{true};
  // Only covers the codec's name.
  std::mutex codecLock_;
  std::string codecMime_;
  SysUtils::IAllocator* allocator_;
  // The time itself, or with a real-time clock the time minus the monotonic
  // units at which it was set (one load and an addition per reading).
  std::atomic<time64_t> clock_{0};
  std::atomic<bool> realTime_{false};
  std::atomic<bool> clockSet_{false};
  std::atomic<time64_t> elapsedTotal_{0};
  std::atomic<time64_t> statisticsMark_{0};
  // What the receiving side and the dispatcher hand over about time jumps,
  // read and changed together: a jump seen while the dispatcher resyncs on
  // an earlier one is kept for its own part.
  struct TimeState {
    time64_t lastReceived = 0;
    time64_t resyncTime = 0;  // the part to resync on; 0 for none
    bool dropping = false;    // up to the next key frame
  };
  mutable std::mutex timeLock_;
  TimeState time_;
  std::atomic<time64_t> delay_{0};
  std::atomic<uint32_t> frames_{0};
  std::atomic<uint32_t> bits_{0};
  std::atomic<float> frameRate_{0};
  std::atomic<float> bitRate_{0};
  std::atomic<uint64_t> dispatchPasses_{0};
  SysUtils::AprThread dispatcher_;
  SysUtils::AprThread videoThread_;
  SysUtils::AprThread audioThread_;
  // One emptied element of each hand-off, kept for the next part so that a
  // steady stream allocates none: parts are made on the reactor's thread and
  // freed on the dispatcher's, decoded frames made on the dispatcher's and
  // freed on the delivery thread's, and the heap is slow with blocks freed
  // on another thread than the one that took them.
  std::atomic<SysUtils::SourceFrame*> spareSource_{nullptr};
  std::atomic<rodex::FrameAttributes*> spareVideo_{nullptr};
  FrameQueue<SysUtils::SourceFrame> source_{0};
  FrameQueue<rodex::FrameAttributes> videoQueue_{1};
  FrameQueue<rodex::FrameAttributes> audioQueue_{1};
};

}  // namespace Streaming
