#include "engine/streaming/playback/PBHandlers.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>

#include "engine/media/CodecTable.h"
#include "engine/media/FilterChain.h"
#include "engine/media/FilterManager.h"
#include "engine/media/MimeCodecTable.h"
#include "engine/streaming/common/SourceFrameMedia.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "engine/streaming/playback/PlaybackSettings.h"
#include "sysutils/CallbackWatchdog.h"
#include "sysutils/EngineLog.h"
#include "sysutils/ExtBufMgr.h"

namespace Streaming {

namespace {

constexpr char kDecodeFailFormat[] = "[%s] Decode fails: codec %d / type %c / size %d / time %" PRId64 "\n";
constexpr char kDecodeTag[] = "DoDecode";
constexpr char kSeekingTag[] = "PBSession video callback (PLAYER_SEEKING)";
constexpr char kPlayingTag[] = "PBSession video callback (PLAYER_PLAYING/PLAYER_STEPFORWARDING/PLAYER_NEXTFRAME)";
constexpr char kReverseTag[] = "PBSession video callback (IsReverseMode)";
constexpr char kAudioTag[] = "PBSession audio callback";
// Longest a decode thread sleeps without a wake-up; only bounds how late it
// notices a stop (every event that matters wakes it at once).
constexpr uint64_t kIdleWaitMicros = 50000;
// Kind of the mark queued behind a recording's or a window's last part: the
// decoder is drained where it stands in the queue, never amid the parts of
// the window sought after it.
constexpr uint8_t kDrainMark = 0xFF;
// Forward, decoded pictures wait one at a time for the clock; a reordering
// decoder's may come up to a reference distance out of time order.
constexpr int32_t kForwardOutput = 1;
constexpr int32_t kForwardReorderedOutput = 17;

bool Reverse(const SessionStatus* s) { return IsReverseMode(s->state.load()); }

}  // namespace

const char* PlaybackCodecName(const std::string& mime) { return rodex::codecDisplayName(mime.c_str()); }

// ---- Base -------------------------------------------------------------------

BaseHandler::BaseHandler() = default;

BaseHandler::~BaseHandler() {
  // Derived destructors stop the threads before their members go; this one
  // only frees what is left.
  StopThreads();
  rodex::ReleaseFilterManager(chain_);
  chain_ = nullptr;
}

void BaseHandler::DecodeEntry(const std::atomic<bool>* stop, void* self) {
  static_cast<BaseHandler*>(self)->DoDecode(stop);
}

void BaseHandler::DeliverEntry(const std::atomic<bool>* stop, void* self) {
  static_cast<BaseHandler*>(self)->DeliverLoop(stop);
}

void BaseHandler::StartThreads() {
  decodeThread_.start(&BaseHandler::DecodeEntry, this);
  deliveryThread_.start(&BaseHandler::DeliverEntry, this);
  threadsRunning_ = true;
}

void BaseHandler::StopThreads() {
  if (!threadsRunning_) return;
  decodeThread_.stop();
  deliveryThread_.stop();
  source_.Stop();
  output_.Stop();
  decodeEvent_.signal();
  deliveryEvent_.signal();
  decodeThread_.join();
  deliveryThread_.join();
  threadsRunning_ = false;
}

void BaseHandler::Restart() {
  StopThreads();
  source_.Clear();
  output_.Clear();
  StartThreads();
}

void BaseHandler::PushSourceFrame(std::unique_ptr<SysUtils::SourceFrame> part) {
  source_.Push(std::move(part));
  decodeEvent_.signal();
}

int64_t BaseHandler::FilterOutput(int32_t error, rodex::FrameBuffer* frame, void* self) {
  static_cast<BaseHandler*>(self)->OnFilterOutput(error, frame);
  return 0;
}

int64_t BaseHandler::DueIn(time64_t units, double rate, int64_t idle) {
  if (rate <= 0.0) return idle;
  // One microsecond over, so the frame is due when the wait ends.
  const double micros = static_cast<double>(units) / rate + 1.0;
  return micros >= static_cast<double>(idle) ? idle : std::max<int64_t>(1, static_cast<int64_t>(micros));
}

// ---- Video ------------------------------------------------------------------

PBVideoHandler::PBVideoHandler(SessionStatus* status, const PlaybackCallbacks& callbacks, PlaybackPlayer* player,
                               const ScaleOption& option, StatusFn statusFn, void* statusUser)
    : status_(status),
      callbacks_(callbacks),
      player_(player),
      option_(option),
      statusFn_(statusFn),
      statusUser_(statusUser) {
  StartThreads();
}

PBVideoHandler::~PBVideoHandler() { StopThreads(); }

void PBVideoHandler::Restart() {
  lastPushed_ = 0;
  reverseHoldBelow_.store(kHoldAll);
  reverseHold_.store(true);
  reverseRelease_.store(0);
  earlierRelease_.store(0);
  releaseDecoded_.store(false);
  showNothingFrom_.store(kHoldAll);
  StopThreads();
  // A target set before the restart was for pictures that are dropped now:
  // kept, the first picture decoded for the next position would be shown as
  // if it had replaced that target, wherever it lies.
  pauseTarget_.store(0);
  targetReplaced_.store(false);
  // Pictures a reordering decoder still holds belong to where play was:
  // drained into the stopped output queue, they are dropped, and do not come
  // out amid those of the new position.
  if (chain_ && chain_->first()) chain_->first()->flush();
  // Cleared with the delivery thread stopped, so nothing from before the
  // seek is shown after the hold; a seek posted from here on holds again.
  seekHold_.store(false);
  // The decoder starts over: a picture that is not a key frame would be
  // decoded against references it no longer holds, and show what it held.
  waitForKey_.store(true);
  displayTimes_.clear();
  BaseHandler::Restart();
  lastBackward_.store(0);
  lastForward_.store(0);
}

// A second seek to the same target (the session's reconnect and the posted
// pause may both ask for it) replaces nothing: the frame at the target is
// still the one to show, not the key frame before it.
void PBVideoHandler::SetPauseTarget(time64_t t) {
  const time64_t previous = pauseTarget_.load();
  if (previous != 0 && previous != t) targetReplaced_.store(true);
  pauseTarget_.store(t);
  deliveryEvent_.signal();
}

void PBVideoHandler::AddStepCount(int n) {
  int32_t c = stepCount_.load();
  if (n > 0 && c < 0) c = 0;
  if (n < 0 && c > 0) c = 0;
  stepCount_.store(c + n);
  deliveryEvent_.signal();
}

void PBVideoHandler::SetForceDisplay(bool on) {
  if (forceDisplay_.exchange(on) != on) deliveryEvent_.signal();
}

void PBVideoHandler::SetReverseRelease(time64_t t) {
  // A time at or after the window's end belongs to the window before: this
  // one brought nothing, and stays held (with nothing to hold) until the next.
  if (t != 0 && reverseHold_.load() && t < reverseHoldBelow_.load()) {
    releaseDecoded_.store(false);
    // The release before the hold ends, so the delivery thread never sees
    // the hold gone without its release time.
    reverseRelease_.store(t);
    // The picture of the release time may be out already; looked for while
    // the hold still keeps the delivery from taking it.
    time64_t newest = 0;
    output_.PeekBack([&](const rodex::FrameAttributes& a) { newest = a.time; });
    if (newest >= t && newest < reverseHoldBelow_.load()) releaseDecoded_.store(true);
    reverseHold_.store(false);
    deliveryEvent_.signal();
  }
}

void PBVideoHandler::DrainAtEnd() {
  if (lastPushed_ == 0) return;
  auto mark = std::make_unique<SysUtils::SourceFrame>();
  mark->kind = kDrainMark;
  // The newest part's time, so the queue's span stays that of its parts.
  mark->time = lastPushed_;
  BaseHandler::PushSourceFrame(std::move(mark));
}

void PBVideoHandler::ShowNothingFrom(time64_t end) {
  time64_t from = showNothingFrom_.load();
  while (end < from && !showNothingFrom_.compare_exchange_weak(from, end)) {
  }
}

void PBVideoHandler::HoldReverseWindow(time64_t end) {
  // The window before may still be decoding up to its own release.
  earlierRelease_.store(reverseHold_.load() ? 0 : reverseRelease_.load());
  reverseRelease_.store(0);
  reverseHoldBelow_.store(end);
  reverseHold_.store(true);
  deliveryEvent_.signal();
}

time64_t PBVideoHandler::OldestOutputTime() {
  time64_t t = 0;
  output_.PeekFront([&](const rodex::FrameAttributes& a) { t = a.time; });
  return t;
}

time64_t PBVideoHandler::SourceSpan() {
  std::lock_guard<std::mutex> lock(takeLock_);
  if (source_.Count() < 2) return 0;
  time64_t oldest = 0;
  time64_t newest = 0;
  source_.PeekFront([&](const SysUtils::SourceFrame& f) { oldest = f.time; });
  source_.PeekBack([&](const SysUtils::SourceFrame& f) { newest = f.time; });
  return newest > oldest ? newest - oldest : oldest - newest;
}

void PBVideoHandler::CopyCodecName(char* out) {
  if (!out) return;
  std::lock_guard<std::mutex> lock(codecNameLock_);
  std::strncpy(out, codecName_.c_str(), 7);
  out[7] = '\0';
}

void PBVideoHandler::FlushToKeyFrame() {
  const bool reverse = Reverse(status_);
  waitForKey_.store(true);
  {
    std::lock_guard<std::mutex> lock(takeLock_);
    std::unique_ptr<SysUtils::SourceFrame> key;
    for (;;) {
      std::unique_ptr<SysUtils::SourceFrame> p = reverse ? source_.Pop() : source_.PopBack();
      if (!p) break;
      if (p->keyFrame) {
        key = std::move(p);
        break;
      }
    }
    source_.Clear();
    if (key) source_.Push(std::move(key));
  }
  std::unique_ptr<rodex::FrameAttributes> kept = reverse ? output_.Pop() : output_.PopBack();
  output_.Clear();
  if (kept) output_.InsertByTime(std::move(kept), -1);
}

void PBVideoHandler::PushSourceFrame(std::unique_ptr<SysUtils::SourceFrame> part) {
  if (SourceSpan() > playbackSettings().flushSpan) FlushToKeyFrame();
  if (!waitForKey_.load() || part->keyFrame) {
    waitForKey_.store(false);
    lastPushed_ = part->time;
    BaseHandler::PushSourceFrame(std::move(part));
  }
}

void PBVideoHandler::BuildChain(const std::string& mime, uint32_t codec) {
  {
    std::lock_guard<std::mutex> lock(codecNameLock_);
    codecName_ = PlaybackCodecName(mime);
  }
  rodex::ChainRequest request(rodex::makeMediaCode(rodex::MEDIA_KIND_VIDEO, codec), rodex::ChainOutput::kScaledPictures,
                              &BaseHandler::FilterOutput, this, &SysUtils::ExtBufMgrAllocator::instance());
  request.scale.width = option_.width;
  request.scale.height = option_.height;
  request.scale.mode = option_.mode;
  request.scale.convertToRgb = static_cast<uint8_t>(option_.convert);
  chain_ = rodex::BuildFilterChain(request);
  if (!chain_) return;
  codec_ = codec;
  if (statusFn_) statusFn_(kPlaybackCodecBuilt, statusUser_);
}

void PBVideoHandler::InsertOutput(std::unique_ptr<rodex::FrameAttributes> record) {
  output_.InsertByTime(std::move(record),
                       Reverse(status_) ? -1 : (reordering_ ? kForwardReorderedOutput : kForwardOutput));
  deliveryEvent_.signal();
}

void PBVideoHandler::DoDecode(const std::atomic<bool>* stop) {
  while (!stop->load()) {
    decodeEvent_.timedWait(kIdleWaitMicros);
    for (;;) {
      if (stop->load()) return;
      std::unique_ptr<SysUtils::SourceFrame> part;
      {
        std::lock_guard<std::mutex> lock(takeLock_);
        part = source_.Pop();
      }
      if (!part) break;
      if (part->kind == kDrainMark) {
        if (chain_ && chain_->first()) chain_->first()->flush();
        // Drained, the decoder holds no picture: a time still waiting is a
        // part's that gave none.
        displayTimes_.clear();
        continue;
      }
      if (part->time < 1) continue;
      const uint64_t code = rodex::GetCodecByMime(part->mimeType.c_str());
      if (rodex::mediaKindOf(code) != rodex::MEDIA_KIND_VIDEO) continue;
      const uint32_t codec = rodex::codecIdOf(code);
      if (statusFn_) statusFn_(kPlaybackPartTaken, statusUser_);
      bool decoded = false;
      if (decode_.load()) {
        if (chain_ && (option_.convert || codec != codec_)) {
          rodex::ReleaseFilterManager(chain_);
          chain_ = nullptr;
          // The pictures the decoder held went with it.
          displayTimes_.clear();
        }
        if (!chain_) BuildChain(part->mimeType, codec);
        if (chain_) {
          AwaitPicture(*part);
          decoded = Streaming::PushSourceFrame(chain_, *part) == rodex::FILTER_TAKEN;
          reordering_ = chain_->first() && chain_->first()->reorderDepth() > 0;
          // A decoder that keeps the parts' order shows each picture at its own part's time.
          if (!reordering_) displayTimes_.clear();
          // A reordering decoder shows this part's picture later, under its
          // time: an empty record now would take that time's place.
          if (!decoded && reordering_) continue;
          if (!decoded) {
            SysUtils::engineLog(kDecodeFailFormat, kDecodeTag, static_cast<int>(codec), part->keyFrame ? 'I' : 'P',
                                part->size, part->time);
            if (option_.convert) decoded = Streaming::PushSourceFrame(chain_, *part) == rodex::FILTER_TAKEN;
          }
        }
      }
      if (!decoded) {
        // An empty record keeps the part's place in time, so frame steps and
        // the clock still move past a part that shows nothing.
        auto empty = std::make_unique<rodex::FrameAttributes>();
        empty->time = part->time;
        empty->auxValue = part->duration;
        InsertOutput(std::move(empty));
      }
    }
  }
}

void PBVideoHandler::AwaitPicture(const SysUtils::SourceFrame& part) {
  if (part.keyFrame || displayTimes_.empty()) displayTimes_.emplace_back();
  std::vector<time64_t>& group = displayTimes_.back();
  group.insert(std::upper_bound(group.begin(), group.end(), part.time), part.time);
}

time64_t PBVideoHandler::TakeDisplayTime(const rodex::FrameAttributes& picture) {
  // A key picture opens its own part's group: groups before it whose
  // pictures never came out (a decoder that dropped them at the key frame)
  // would lend it an earlier time.
  if (picture.keyFrame && displayTimes_.size() > 1) {
    const auto holds = [&](const std::vector<time64_t>& g) {
      return std::binary_search(g.begin(), g.end(), picture.time);
    };
    if (std::any_of(displayTimes_.begin() + 1, displayTimes_.end(), holds))
      while (!holds(displayTimes_.front())) displayTimes_.pop_front();
  }
  while (!displayTimes_.empty() && displayTimes_.front().empty()) displayTimes_.pop_front();
  if (displayTimes_.empty()) return 0;
  std::vector<time64_t>& group = displayTimes_.front();
  const time64_t t = group.front();
  group.erase(group.begin());
  // The decoder holds no more pictures than its reorder depth: times beyond
  // that are of parts that gave no picture (damaged, or a second picture in
  // one part), and would put every later picture a place early.
  const int32_t depth = chain_ && chain_->first() ? std::max(0, chain_->first()->reorderDepth()) : 0;
  size_t waiting = 0;
  for (const auto& g : displayTimes_) waiting += g.size();
  while (waiting > static_cast<size_t>(depth) && !displayTimes_.empty()) {
    std::vector<time64_t>& oldest = displayTimes_.front();
    if (oldest.empty()) {
      displayTimes_.pop_front();
      continue;
    }
    oldest.erase(oldest.begin());
    --waiting;
  }
  return t;
}

void PBVideoHandler::OnFilterOutput(int32_t error, rodex::FrameBuffer* frame) {
  if (error == 0 && frame) {
    auto a = std::make_unique<rodex::FrameAttributes>();
    frame->getAttributes(a.get());
    const time64_t shown = TakeDisplayTime(*a);
    if (shown != 0) a->time = shown;
    const time64_t time = a->time;
    // Decoded past a window's end only to bring out the pictures before it.
    if (a->width != 0 && a->height != 0 && time < showNothingFrom_.load()) InsertOutput(std::move(a));
    // Read after the insert, as SetReverseRelease looks at the queue after
    // its store: one of the two sees the other.
    const time64_t release = reverseRelease_.load();
    if (release != 0 && time >= release && !releaseDecoded_.exchange(true) && statusFn_)
      statusFn_(kReleaseDecoded, statusUser_);
  }
  if (source_.Count() > 0) decodeEvent_.signal();
}

void PBVideoHandler::Deliver(rodex::FrameAttributes& a, const char* tag) {
  if (!callbacks_.video || a.size == 0) return;
  IPBPlayer::frameInfo info;
  info.immervisionSetting = a.streamInfo.immervisionSetting;
  info.immervisionSdkId = a.streamInfo.immervisionSdkId;
  info.colourRange = a.colour.range;
  info.colourMatrix = a.colour.matrix;
  {
    SysUtils::CallbackWatchdog watchdog(tag, this);
    callbacks_.video(a.time, &a.data, a.size, a.width, a.height, &info, callbacks_.videoUser);
  }
  frames_.fetch_add(1);
  bits_.fetch_add(8u * static_cast<uint32_t>(a.streamInfo.receivedSize));
}

void PBVideoHandler::DeliverLoop(const std::atomic<bool>* stop) {
  while (!stop->load()) {
    const int64_t wait = DeliverPass();
    if (stop->load()) break;
    if (wait > 0) deliveryEvent_.timedWait(static_cast<uint64_t>(wait));
  }
}

int64_t PBVideoHandler::DeliverPass() {
  const PlaybackSettings& s = playbackSettings();
  const int64_t idle = std::max<int64_t>(1, s.handlerIdleMicros);
  const int32_t state = status_->state.load();
  time64_t clock = status_->Clock();
  const double rate = status_->Rate();
  const float speed = status_->speed.load();
  const bool force = forceDisplay_.load();
  time64_t time = 0;
  time64_t duration = 0;
  auto look = [&](const rodex::FrameAttributes& a) {
    time = a.time;
    duration = a.auxValue;
  };

  // What waits belongs to where play was before a seek, and the clock
  // already names the sought time.
  if (seekHold_.load()) return idle;
  if (state == PLAYER_SEEKING) {
    lastBackward_.store(0);
    lastForward_.store(0);
    if (pauseTarget_.load() != 0 || targetReplaced_.load()) {
      const std::unique_ptr<rodex::FrameAttributes> a = output_.Pop();
      if (!a) return idle;
      const time64_t target = pauseTarget_.load();
      // A picture at the target shows it, also one whose part came without
      // a duration (it would otherwise end where it begins, before the target).
      const bool reaches = target < a->time + a->auxValue || a->time >= target;
      if (a->size != 0 && (reaches || force || targetReplaced_.load())) {
        Deliver(*a, kSeekingTag);
        pauseTarget_.store(0);
        targetReplaced_.store(false);
      }
      return 0;
    }
  } else if (state == PLAYER_PLAYING || state == PLAYER_STEPFORWARDING || state == PLAYER_NEXTFRAME) {
    if (output_.PeekFront(look)) {
      lastBackward_.store(0);
      if (state == PLAYER_NEXTFRAME && stepCount_.load() > 0) {
        if (time <= clock) {
          output_.Pop();
          return 0;
        }
        player_->SetClockTime(time);
        clock = time;
        stepCount_.fetch_sub(1);
      } else if (!force && time > clock) {
        return DueIn(time - clock, rate > 0.0 ? rate : 0.0, idle);
      }
      const std::unique_ptr<rodex::FrameAttributes> a = output_.Pop();
      if (!a) return 0;
      const time64_t late = clock - (a->time + a->auxValue);
      const time64_t shown = lastForward_.load();
      const bool alreadyShown = !force && shown != 0 && a->time <= shown;
      if (!alreadyShown &&
          (force || late < s.lateLimit || speed >= 16.0f || (late <= s.lateLimitSpeed8 && speed == 8.0f) ||
           (late <= s.lateLimitSpeed4 && speed == 4.0f))) {
        lastForward_.store(a->time);
        Deliver(*a, kPlayingTag);
      }
      return 0;
    }
  } else if (IsReverseMode(state)) {
    lastForward_.store(0);
    if (output_.PeekBack(look)) {
      // A window is held until the session released it and it is decoded up
      // to the release, forced to display or not: its first decoded pictures
      // are its oldest, and showing one of them would pass over the rest of
      // the window. Pictures of the window before (at or after the new one's
      // end) are still shown meanwhile.
      if (time < reverseHoldBelow_.load()) {
        if (reverseHold_.load()) return idle;
        time64_t release = reverseRelease_.load();
        if (time < release) return idle;
        if (release != 0) reverseRelease_.compare_exchange_strong(release, 0);
      } else {
        time64_t earlier = earlierRelease_.load();
        if (time < earlier) return idle;
        if (earlier != 0) earlierRelease_.compare_exchange_strong(earlier, 0);
      }
      if (state == PLAYER_PREVFRAME && stepCount_.load() < 0) {
        if (time + duration >= clock) {
          output_.PopBack();
          return 0;
        }
        player_->SetClockTime(time);
        clock = time;
        stepCount_.fetch_add(1);
      } else if (state == PLAYER_STEPBACKWARDING && !force) {
        // The clock stands where the step left it, inside the place of the
        // newest picture not later than it: that picture is the one to show,
        // whether or not its part told where it ends (a server's parts may
        // carry no duration, and the clock would never come down to a
        // picture's own time). Pictures after the clock were stepped over.
        if (time > clock) {
          output_.PopBack();
          return 0;
        }
        const time64_t shown = lastBackward_.load();
        if (shown != 0 && shown <= clock) return idle;
      } else if (!force && time + duration < clock) {
        return DueIn(clock - (time + duration), rate < 0.0 ? -rate : 0.0, idle);
      }
      const std::unique_ptr<rodex::FrameAttributes> a = output_.PopBack();
      if (!a) return 0;
      // Forced to display, a picture does not wait for the clock, but is
      // still shown only below the last one shown backwards.
      const time64_t last = lastBackward_.load();
      if ((force || speed >= 2.0f || a->time - clock <= s.reverseAheadLimit) && (last == 0 || a->time < last)) {
        lastBackward_.store(a->time);
        Deliver(*a, kReverseTag);
      }
      return 0;
    }
  }
  return idle;
}

// ---- Audio ------------------------------------------------------------------

PBAudioHandler::PBAudioHandler(SessionStatus* status, const PlaybackCallbacks& callbacks)
    : status_(status), callbacks_(callbacks) {
  StartThreads();
}

PBAudioHandler::~PBAudioHandler() { StopThreads(); }

void PBAudioHandler::DoDecode(const std::atomic<bool>* stop) {
  while (!stop->load()) {
    std::unique_ptr<SysUtils::SourceFrame> part = source_.Pop();
    if (!part) {
      decodeEvent_.timedWait(kIdleWaitMicros);
      continue;
    }
    if (part->time < 1 || !decode_.load()) continue;
    const uint64_t code = rodex::GetCodecByMime(part->mimeType.c_str());
    if (rodex::mediaKindOf(code) != rodex::MEDIA_KIND_AUDIO) continue;
    const uint32_t codec = rodex::codecIdOf(code);
    if (chain_ && codec != codec_) {
      rodex::ReleaseFilterManager(chain_);
      chain_ = nullptr;
    }
    if (!chain_) {
      chain_ = rodex::BuildFilterChain(rodex::ChainRequest(code, rodex::ChainOutput::kPcm, &BaseHandler::FilterOutput,
                                                           this, &SysUtils::ExtBufMgrAllocator::instance()));
      if (!chain_) continue;
      codec_ = codec;
    }
    if (Streaming::PushSourceFrame(chain_, *part) != rodex::FILTER_TAKEN) decodeEvent_.signal();
  }
}

void PBAudioHandler::OnFilterOutput(int32_t error, rodex::FrameBuffer* frame) {
  if (error == 0 && frame) {
    auto a = std::make_unique<rodex::FrameAttributes>();
    frame->getAttributes(a.get());
    if (a->time != 0) {
      output_.InsertByTime(std::move(a), 1);
      deliveryEvent_.signal();
    }
  }
  if (source_.Count() > 0) decodeEvent_.signal();
}

void PBAudioHandler::DeliverLoop(const std::atomic<bool>* stop) {
  const PlaybackSettings& s = playbackSettings();
  while (!stop->load()) {
    const int64_t idle = std::max<int64_t>(1, s.handlerIdleMicros);
    int64_t wait = idle;
    if (status_->state.load() == PLAYER_PLAYING) {
      const time64_t clock = status_->Clock();
      time64_t time = 0;
      if (output_.PeekFront([&](const rodex::FrameAttributes& a) { time = a.time; })) {
        if (time < clock + s.audioAhead) {
          const std::unique_ptr<rodex::FrameAttributes> a = output_.Pop();
          if (a && status_->speed.load() == 1.0f && clock - a->time <= s.audioLateLimit && callbacks_.audio) {
            SysUtils::CallbackWatchdog watchdog(kAudioTag, this);
            callbacks_.audio(a->time, &a->data, a->size, a->bitsPerSample, a->sampleRate, a->channels,
                             callbacks_.audioUser);
          }
          wait = 0;
        } else {
          const double rate = status_->Rate();
          wait = DueIn(time - (clock + s.audioAhead), rate > 0.0 ? rate : 0.0, idle);
        }
      }
    }
    if (stop->load()) break;
    if (wait > 0) deliveryEvent_.timedWait(static_cast<uint64_t>(wait));
  }
}

}  // namespace Streaming
