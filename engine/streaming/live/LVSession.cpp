/*
 * Carries one live stream from the protocol to the caller's callbacks. ReceiveSourceFrame queues
 * copies of incoming parts; the dispatcher thread takes them out, holds them for the delivery
 * delay and pushes them through a filter chain, whose output lands in the video or audio queue.
 * Two delivery threads empty those queues against the session clock. The first part starts the
 * clock, and a time jump or a dropped backlog sets it anew. Times are in units of 100 ns, and
 * timeLock_ guards the jump and drop state shared by receiver and dispatcher.
 */
#include "engine/streaming/live/LVSession.h"

#include <apr_time.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "engine/media/BaseFilter.h"
#include "engine/media/CodecTable.h"
#include "engine/media/FilterChain.h"
#include "engine/media/FilterManager.h"
#include "engine/media/MimeCodecTable.h"
#include "engine/streaming/common/SourceFrameMedia.h"
#include "engine/streaming/live/LVProtocol.h"
#include "engine/streaming/live/LiveSettings.h"
#include "engine/streaming/live/LiveviewConfig.h"
#include "sysutils/CallbackWatchdog.h"
#include "sysutils/EngineLog.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Platform.h"
#include "sysutils/Clock.h"

namespace Streaming {

namespace {

constexpr char kMetadataMime[] = "application/octet-stream";
constexpr char kVideoCallbackTag[] = "LVSession video callback";
constexpr char kAudioCallbackTag[] = "LVSession audio callback";
constexpr char kErrorCallbackTag[] = "LVSession error callback";
constexpr char kReceiveTag[] = "ReceiveSourceFrame";
const wchar_t kTimeJumpFormat[] = L"[%s] time jumps from %" PRId64 L" -> %" PRId64 L" / diff = %" PRId64 L"\n";
const wchar_t kQueueFullFormat[] = L"[%s] drop frame because the queue is full / size = %d\n";

// An element to fill: the kept one, if any, else a new one.
template <class T>
std::unique_ptr<T> TakeSpare(std::atomic<T*>& slot) {
  // The exchange empties the slot in one step, so two threads cannot get the same element. A
  // reused element still carries its old values, and the caller must overwrite them.
  std::unique_ptr<T> e(slot.exchange(nullptr, std::memory_order_acq_rel));
  return e ? std::move(e) : std::make_unique<T>();
}
// Keeps `e` (its buffers already let go) for the next TakeSpare.
template <class T>
void KeepSpare(std::atomic<T*>& slot, std::unique_ptr<T> e) {
  // The slot keeps one element; one that was already there is deleted on return.
  std::unique_ptr<T> previous(slot.exchange(e.release(), std::memory_order_acq_rel));
}

time64_t MonotonicUnits() { return static_cast<time64_t>(SysUtils::monotonicMicros()) * 10; }

// Packs the SDK id into the upper and the setting into the lower 32 bits. The casts through
// uint32_t stop a negative setting from spilling into the id: id 2 with setting -1 gives
// 0x00000002FFFFFFFF.
uint64_t ImmervisionWord(const rodex::StreamInfo& s) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(s.immervisionSdkId)) << 32) |
         static_cast<uint32_t>(s.immervisionSetting);
}

}  // namespace

const char* CodecNameForMime(const std::string& mime) { return rodex::codecDisplayName(mime.c_str()); }

LVSession::LVSession(LiveCallbacks* callbacks, const SConnectInfo* info, SysUtils::IAllocator* allocator)
    : info_(*info),
      callbacks_(callbacks),
      allocator_(allocator ? allocator : &SysUtils::ExtBufMgrAllocator::instance()) {
  if (info_.protocolGeneration == kGenerationSecond)
    protocol_.reset(new LVProtocol(this, info_.userName, info_.password));
  else if (info_.protocolGeneration == kGenerationFirst)
    protocol_.reset(new LVProtocolBorea(this, info_.userName, info_.password));
  else
    protocol_.reset(new LVProtocolRTSP(this));

  LiveviewConfig config;
  ReadLiveviewConfig(liveSettings().configFile.c_str(), &config);
  decode_.store(config.decode);
  delay_.store(config.deliveryDelay);

  // Started last, because the new thread uses the members set above. The protocol is only created
  // here; it connects in Start.
  dispatcher_.start(&LVSession::DispatcherEntry, this);
}

// The stops come before the join so that a dispatcher waiting on a queue wakes up; on its way out
// it also ends the delivery threads. The protocol goes next, since its handlers fill the source
// queue and use the spare part. Only then are the spares and the filter chains released.
LVSession::~LVSession() {
  dispatcher_.stop();
  source_.Stop();
  videoQueue_.Stop();
  audioQueue_.Stop();
  dispatcher_.join();
  // From here on no part or status reaches this session.
  protocol_.reset();
  delete spareSource_.exchange(nullptr);
  delete spareVideo_.exchange(nullptr);
  rodex::ReleaseFilterManager(videoChain_);
  videoChain_ = nullptr;
  rodex::ReleaseFilterManager(audioChain_);
  audioChain_ = nullptr;
  callbacks_.reset();
}

float LVSession::GetFrameRate() { return frameRate_.load(); }
float LVSession::GetBitRate() { return bitRate_.load(); }

void LVSession::GetIds(uint64_t* targetServerId, uint64_t* originalServerId, uint64_t* deviceId) {
  if (targetServerId) *targetServerId = info_.targetServerId;
  if (originalServerId) *originalServerId = info_.originalServerId;
  if (deviceId) *deviceId = info_.deviceId;
}

void LVSession::GetCodecName(char* out) {
  if (!out) return;
  std::lock_guard<std::mutex> lock(codecLock_);
  const char* name = CodecNameForMime(codecMime_);
  // The caller's buffer must hold kCodecNameBytes. strncpy leaves a name that is too long without
  // a terminator, hence the next line.
  strncpy(out, name, kCodecNameBytes - 1);
  out[kCodecNameBytes - 1] = '\0';
}

void LVSession::SetCodecMime(const std::string& mime) {
  std::lock_guard<std::mutex> lock(codecLock_);
  codecMime_ = mime;
}

void LVSession::SetDecodeEnabled(bool enabled) { decodeEnabled_.store(enabled); }

// Milliseconds to 100 ns units: 200 becomes 2,000,000. The cast comes first so that a large delay
// does not overflow 32 bits.
void LVSession::SetDeliverDelay(uint32_t millis) { delay_.store(static_cast<time64_t>(millis) * 10000); }

void LVSession::Start() {
  protocol_->Connect(info_.host, static_cast<uint16_t>(info_.port));
  // May run before the connection is up; the protocol then keeps the request and sends it on
  // connecting.
  protocol_->RequestLive(info_.sessionId, info_.streamKind, info_.targetServerId, info_.originalServerId,
                         info_.deviceId, info_.profile);
}

// Changes the meaning of clock_ from a time to an offset without converting its value, so it
// belongs before the first part. Until the next SetClock the clock reads 0.
void LVSession::UseRealTimeClock() { realTime_.store(true); }

time64_t LVSession::Clock() const {
  if (!realTime_.load()) return clock_.load();
  if (!clockSet_.load()) return 0;
  // With real time, clock_ is the distance between stream time and monotonic time. Setting the
  // clock to 5000 at monotonic 2000 stores 3000, and at monotonic 2600 the clock reads 5600.
  return clock_.load() + MonotonicUnits();
}

bool LVSession::ClockStarted() const { return realTime_.load() ? clockSet_.load() : clock_.load() != 0; }

void LVSession::SetClock(time64_t t) {
  if (!realTime_.load()) {
    clock_.store(t);
    return;
  }
  clock_.store(t - MonotonicUnits());
  // Raised after the offset is stored, so a reader that sees the flag does not compute with an old
  // offset.
  clockSet_.store(true);
}

void LVSession::Tick(time64_t elapsed) {
  if (!realTime_.load()) {
    time64_t c = clock_.load();
    // A clock at 0 has not started and is left for the first part to set. If SetClock gets in
    // between, the exchange fails and the newly set time wins over this tick.
    if (c >= 1) clock_.compare_exchange_strong(c, c + elapsed);
  }
  const time64_t total = elapsedTotal_.fetch_add(elapsed) + elapsed;
  const time64_t mark = statisticsMark_.load();
  if (total - mark >= liveSettings().statisticsPeriod) {
    // Units to seconds: a span of 20,000,000 is 2 s, so 50 frames in it make a rate of 25.
    const float d = static_cast<float>(total - mark) / 1e7f;
    frameRate_.store(static_cast<float>(frames_.exchange(0)) / d);
    bitRate_.store(static_cast<float>(bits_.exchange(0)) / d);
    statisticsMark_.store(total);
  }
}

// Called by the protocol with its owner lock held. Decides under timeLock_ whether the part is
// queued, marks a time jump or is dropped, and does the logging and copying after that lock is
// released.
void LVSession::ReceiveSourceFrame(const SysUtils::SourceFrame& part) {
  const LiveSettings& s = liveSettings();
  time64_t t = part.time;
  // A part without a time takes the session clock, or the monotonic time if the clock has not
  // started.
  if (t == 0) {
    t = Clock();
    if (t == 0) t = MonotonicUnits();
  }
  time64_t jumpedFrom = 0;
  bool full = false;
  {
    std::lock_guard<std::mutex> locker(timeLock_);
    if (time_.dropping) {
      // After a drop, parts are refused up to the next key frame, since the ones between build on
      // lost data. The key frame then restarts the clock and an empty queue.
      if (!part.keyFrame) return;
      SetClock(t);
      source_.Clear();
      time_.dropping = false;
      // The part a pending resync waited for is gone with the queue: resync
      // on this one instead.
      if (time_.resyncTime != 0) time_.resyncTime = t;
    }
    if (!ClockStarted()) SetClock(t);

    const time64_t last = time_.lastReceived;
    // A jump is a step backwards or a lead over the clock beyond the limit. It is only noted here;
    // the dispatcher acts on it when it reaches the part with this time.
    if (last != 0 && (t < last || t - Clock() > s.timeJumpLimit)) {
      jumpedFrom = last;
      time_.resyncTime = t;
    }
    time_.lastReceived = t;

    // While a resync is pending the distance to the oldest part may be the jump itself and says
    // nothing about backlog, so only the count is checked then.
    if (time_.resyncTime == 0) {
      time64_t oldest = 0;
      const bool any = source_.PeekFront([&](const SysUtils::SourceFrame& f) { oldest = f.time; });
      full = any && t - oldest > delay_.load() + s.queueSpanLimit;
    }
    if (!full) full = s.sourceQueueLimit > 0 && source_.Count() >= s.sourceQueueLimit;
    // The part that finds the queue full is dropped as well, even if it is a key frame.
    if (full) time_.dropping = true;
  }
  if (jumpedFrom != 0) SysUtils::engineLogWide(kTimeJumpFormat, kReceiveTag, jumpedFrom, t, t - jumpedFrom);
  if (full) {
    SysUtils::engineLogWide(kQueueFullFormat, kReceiveTag, static_cast<int>(source_.Count()));
    return;
  }

  std::unique_ptr<SysUtils::SourceFrame> copy = TakeSpare(spareSource_);
  *copy = part;
  // The time worked out above replaces the part's own, so that the dispatcher can match it with
  // the resync time.
  copy->time = t;
  source_.Push(std::move(copy));
}

// Runs the callback on the calling thread: the protocol's handler thread for connection states,
// the dispatcher for codec and part codes.
void LVSession::ReportStatus(int code) {
  if (!callbacks_ || !callbacks_->status) return;
  SysUtils::CallbackWatchdog watchdog(kErrorCallbackTag, this);
  callbacks_->status(code, callbacks_->statusUser);
}

void LVSession::Sleep() { SysUtils::Clock::nap(liveSettings().pollSleepMicros); }

int64_t LVSession::NapMicros(time64_t units) const {
  const LiveSettings& s = liveSettings();
  // Rounded up: a nap that ended a fraction of a microsecond early would
  // find the part not yet due and nap again.
  const int64_t due = (units + 9) / 10;
  // A clock running with real time reaches the part when the nap ends; one
  // moved by hand is looked at again at most every poll period.
  const int64_t shortest = realTime_.load() ? 1 : s.pollSleepMicros;
  // With real time, 25 units give a nap of 3 microseconds; otherwise the poll period is the least.
  // The idle wait caps both, and a negative wait becomes the shortest nap.
  return std::min(std::max(due, shortest), s.idleWaitMicros);
}

namespace {
// The session whose dispatcher or delivery thread this is, if any.
thread_local const LVSession* tOwnSession = nullptr;
}  // namespace

// Lets a caller find out that it runs inside one of this session's callbacks, where destroying the
// session would make a thread join itself.
bool LVSession::IsOwnThread(const LVSession* session) { return session && tOwnSession == session; }

void LVSession::DispatcherEntry(const std::atomic<bool>* stop, void* self) {
  tOwnSession = static_cast<LVSession*>(self);
  static_cast<LVSession*>(self)->Dispatch(stop);
}
void LVSession::VideoEntry(const std::atomic<bool>* stop, void* self) {
  tOwnSession = static_cast<LVSession*>(self);
  static_cast<LVSession*>(self)->DeliverVideo(stop);
}
void LVSession::AudioEntry(const std::atomic<bool>* stop, void* self) {
  tOwnSession = static_cast<LVSession*>(self);
  static_cast<LVSession*>(self)->DeliverAudio(stop);
}

void LVSession::StartDeliveryThreads() {
  videoThread_.start(&LVSession::VideoEntry, this);
  audioThread_.start(&LVSession::AudioEntry, this);
}

// Both flags are raised before either join, so the threads wind down together. The queues are
// woken but not stopped, which lets StartDeliveryThreads use them again.
void LVSession::StopDeliveryThreads() {
  videoThread_.stop();
  audioThread_.stop();
  videoQueue_.Wake();
  audioQueue_.Wake();
  videoThread_.join();
  audioThread_.join();
}

void LVSession::Dispatch(const std::atomic<bool>* stop) {
  StartDeliveryThreads();
  while (!stop->load()) {
    dispatchPasses_.fetch_add(1);
    const time64_t delay = delay_.load();
    if (delay != 0) {
      bool hold = false;
      const time64_t clock = Clock();
      time64_t wait = 0;
      source_.PeekFront([&](const SysUtils::SourceFrame& f) {
        const uint32_t kind = rodex::mediaKindOf(rodex::GetCodecByMime(f.mimeType.c_str()));
        // Metadata is not held back. With a delay of 2,000,000 and the clock at 10,000,000, a
        // video part of time 9,000,000 is 1,000,000 old and waits another 100 ms.
        hold = clock - f.time < delay && (kind == rodex::MEDIA_KIND_AUDIO || kind == rodex::MEDIA_KIND_VIDEO);
        wait = f.time + delay - clock;
      });
      if (hold) {
        // Until the part's delay has passed (a new part or a stop ends it early).
        source_.Nap(NapMicros(wait));
        continue;
      }
    }
    std::unique_ptr<SysUtils::SourceFrame> part = source_.Pop();
    if (!part) {
      source_.WaitNotEmpty(liveSettings().emptyWaitMicros, stop);
      continue;
    }
    bool resync;
    {
      std::lock_guard<std::mutex> locker(timeLock_);
      // Compared by time, so parts queued before the jump are still decoded on the old clock.
      resync = time_.resyncTime != 0 && part->time == time_.resyncTime;
    }
    if (resync) {
      // The delivery threads must be at rest while the queues are emptied and the clock moves;
      // otherwise a frame from before the jump could be judged against the new time.
      StopDeliveryThreads();
      videoQueue_.Clear();
      audioQueue_.Clear();
      {
        std::lock_guard<std::mutex> locker(timeLock_);
        SetClock(part->time);
        // A jump seen meanwhile waits for its own part.
        if (time_.resyncTime == part->time) time_.resyncTime = 0;
      }
      // A session being torn down keeps its queues stopped.
      if (stop->load()) {
        videoQueue_.Stop();
        audioQueue_.Stop();
      }
      StartDeliveryThreads();
    }
    Decode(part.get());
    // The buffers are let go before the part is kept, or the spare would hold their memory until
    // its next use.
    part->data.reset();
    part->lineInfo.reset();
    KeepSpare(spareSource_, std::move(part));
  }
  StopDeliveryThreads();
}

void LVSession::BuildVideoChain(const std::string& mime, uint32_t mode) {
  rodex::ChainRequest request(rodex::makeMediaCode(rodex::MEDIA_KIND_VIDEO, mode), rodex::ChainOutput::kScaledPictures,
                              &LVSession::VideoOutput, this, allocator_);
  request.scale.width = info_.outputWidth;
  request.scale.height = info_.outputHeight;
  request.scale.convertToRgb = info_.outputConversion;
  videoChain_ = rodex::BuildFilterChain(request);
  // After a failed build videoMode_ stays as it was and the chain stays null, so the next video
  // part tries again.
  if (!videoChain_) return;
  SetCodecMime(mime);
  videoMode_ = mode;
  ReportStatus(kLiveCodecBuilt);
}

void LVSession::Decode(SysUtils::SourceFrame* part) {
  const uint64_t code = rodex::GetCodecByMime(part->mimeType.c_str());
  const uint32_t kind = rodex::mediaKindOf(code);
  const uint32_t mode = rodex::codecIdOf(code);
  // Reported before the decode switches are looked at, so the owner hears of parts even while
  // decoding is off.
  if (kind == rodex::MEDIA_KIND_VIDEO || kind == rodex::MEDIA_KIND_DATA) ReportStatus(kLivePartTaken);
  if (!decode_.load() || !decodeEnabled_.load()) return;

  switch (kind) {
    case rodex::MEDIA_KIND_VIDEO:
      // A chain serves one codec. When the stream changes codec the old chain is released and a
      // new one is built from this part on.
      if (mode != videoMode_ && videoChain_) {
        rodex::ReleaseFilterManager(videoChain_);
        videoChain_ = nullptr;
      }
      if (!videoChain_) BuildVideoChain(part->mimeType, mode);
      PushSourceFrame(videoChain_, *part);
      break;
    case rodex::MEDIA_KIND_AUDIO:
      if (!audioEnabled_.load()) break;
      if (mode != audioCodec_ && audioChain_) {
        rodex::ReleaseFilterManager(audioChain_);
        audioChain_ = nullptr;
      }
      if (!audioChain_) {
        audioChain_ = rodex::BuildFilterChain(
            rodex::ChainRequest(code, rodex::ChainOutput::kPcm, &LVSession::AudioOutput, this, allocator_));
        if (!audioChain_) break;
        audioCodec_ = mode;
      }
      PushSourceFrame(audioChain_, *part);
      break;
    case rodex::MEDIA_KIND_DATA:
      // Data parts use the video chain and the video queue, so they reach the receiver through the
      // video callback.
      if (!videoChain_) {
        videoChain_ = rodex::BuildFilterChain(
            rodex::ChainRequest(code, rodex::ChainOutput::kParts, &LVSession::VideoOutput, this, allocator_));
        if (!videoChain_) break;
      }
      PushSourceFrame(videoChain_, *part);
      break;
    default:
      break;
  }
}

// Called by the filter chain with the session as self. Failed or empty output is ignored, and the
// frame's attributes go to the delivery thread through the queue.
int64_t LVSession::VideoOutput(int32_t error, rodex::FrameBuffer* frame, void* self) {
  if (error != 0 || !frame) return 0;
  LVSession* session = static_cast<LVSession*>(self);
  std::unique_ptr<rodex::FrameAttributes> a = TakeSpare(session->spareVideo_);
  frame->getAttributes(a.get());
  session->videoQueue_.Push(std::move(a));
  return 0;
}

int64_t LVSession::AudioOutput(int32_t error, rodex::FrameBuffer* frame, void* self) {
  if (error != 0 || !frame) return 0;
  auto a = std::make_unique<rodex::FrameAttributes>();
  frame->getAttributes(a.get());
  static_cast<LVSession*>(self)->audioQueue_.Push(std::move(a));
  return 0;
}

void LVSession::DeliverVideo(const std::atomic<bool>* stop) {
  const LiveSettings& s = liveSettings();
  while (!stop->load()) {
    bool metadata = false;
    time64_t time = 0;
    if (!videoQueue_.PeekFront([&](const rodex::FrameAttributes& a) {
          metadata = a.streamInfo.mimeType == kMetadataMime;
          time = a.time;
        })) {
      videoQueue_.WaitNotEmpty(s.emptyWaitMicros, stop);
      continue;
    }
    // Metadata goes out as soon as it is queued, without waiting for the clock and without being
    // dropped as late.
    if (!metadata) {
      const time64_t clock = Clock();
      if (clock < time) {
        // Sleep until the frame is due (at most the idle wait so a stop is seen).
        videoQueue_.Nap(NapMicros(time - clock));
        continue;
      }
    }
    std::unique_ptr<rodex::FrameAttributes> a = videoQueue_.Pop();
    if (!a) continue;
    // Parts were already held for the delay before decoding, so the delay is added to the allowed
    // lateness. A frame dropped here does not count in the statistics.
    if (!metadata && Clock() - a->time >= delay_.load() + s.lateLimit) {
      Sleep();
      continue;
    }
    if (callbacks_ && callbacks_->video) {
      SysUtils::CallbackWatchdog watchdog(kVideoCallbackTag, this);
      callbacks_->video(a->time, &a->data, static_cast<uint32_t>(a->size), a->width, a->height,
                        ImmervisionWord(a->streamInfo), a->streamInfo.flip, a->colour, callbacks_->videoUser);
    }
    frames_.fetch_add(1);
    // Counts the received size in bits, not the decoded picture: 25,000 bytes add 200,000.
    bits_.fetch_add(8u * static_cast<uint32_t>(a->streamInfo.receivedSize));
    a->data.reset();
    KeepSpare(spareVideo_, std::move(a));
  }
}

void LVSession::DeliverAudio(const std::atomic<bool>* stop) {
  const LiveSettings& s = liveSettings();
  while (!stop->load()) {
    time64_t time = 0;
    const time64_t clock = Clock();
    const time64_t delay = delay_.load();
    if (!audioQueue_.PeekFront([&](const rodex::FrameAttributes& a) { time = a.time; })) {
      audioQueue_.WaitNotEmpty(s.emptyWaitMicros, stop);
      continue;
    }
    // Audio may go out ahead of the clock. With the clock at 1000, a delay of 200 and an ahead
    // limit of 50, time 1250 goes now and 1251 waits.
    if (time <= clock + delay + s.audioAheadLimit) {
      std::unique_ptr<rodex::FrameAttributes> a = audioQueue_.Pop();
      if (a) {
        if (clock - a->time < delay + s.lateLimit) {
          if (callbacks_ && callbacks_->audio) {
            SysUtils::CallbackWatchdog watchdog(kAudioCallbackTag, this);
            callbacks_->audio(a->time, &a->data, static_cast<uint32_t>(a->size), a->bitsPerSample, a->sampleRate,
                              a->channels, callbacks_->audioUser);
          }
          // No sleep after a delivery, so audio that is already due goes out in one run. Audio
          // that is too late falls through to the sleep and is dropped.
          continue;
        }
      }
      Sleep();
      continue;
    }
    // Too far ahead: sleep until it may go (a new element or a stop ends it early).
    audioQueue_.Nap(NapMicros(time - (clock + delay + s.audioAheadLimit)));
  }
}

}  // namespace Streaming
