#include "engine/streaming/playback/PBSession.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/media/MimeCodecTable.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "engine/streaming/playback/PlaybackSettings.h"
#include "sysutils/CallbackWatchdog.h"
#include "sysutils/EngineLog.h"
#include "sysutils/Log.h"
#include "sysutils/Platform.h"
#include "sysutils/Settings.h"

namespace Streaming {

namespace {

constexpr char kErrorCallbackTag[] = "PBSession error callback";
constexpr char kSessionIdFormat[] = "m_playback_session_id is set to %d\n";
constexpr char kReceiveTag[] = "responseSourceFrameGot";
const wchar_t kPastFormat[] = L"[%s] frame time jumps to the past : %" PRId64 L" -> %" PRId64 L"\n";
const wchar_t kForceFormat[] = L"[%s] ForceToDisplay turns %s : frame size %d bytes takes %" PRId64 L" ms\n";
constexpr char kConfigDecode[] = "decode=";
constexpr char kConfigKeyOnly[] = "recvIOnly=";
constexpr char kConfigTrue[] = "true";

struct StateMask {
  int state;
  uint32_t from;
};
const StateMask kStateMasks[] = {
    {SESSION_DISCONNECTED, 1022}, {SESSION_CONNECTING, 1},      {SESSION_CONNECTED, 1018}, {SESSION_SEEK_PENDING, 516},
    {SESSION_NEXT_PENDING, 512},  {SESSION_PREV_PENDING, 512},  {SESSION_SEEK_SENT, 8},    {SESSION_NEXT_SENT, 16},
    {SESSION_PREV_SENT, 32},      {SESSION_RESPONSE_DONE, 504},
};

}  // namespace

void ReadPlaybackConfig(const char* path, PlaybackConfig* config) {
  if (!path || !config) return;
  FILE* f = std::fopen(path, "r");
  if (!f) return;
  char key[80];
  char value[80];
  while (std::fscanf(f, "%79s %79s\n", key, value) == 2) {
    if (std::strcmp(key, kConfigDecode) == 0) config->decode = std::strcmp(value, kConfigTrue) == 0;
    if (std::strcmp(key, kConfigKeyOnly) == 0) config->receiveKeyFramesOnly = std::strcmp(value, kConfigTrue) == 0;
  }
  std::fclose(f);
}

PBSession::PBSession(PlaybackPlayer* player, const SConnectInfo* info, const PlaybackCallbacks& callbacks)
    : player_(player), info_(*info), callbacks_(callbacks), machine_(SESSION_DISCONNECTED) {
  for (const StateMask& m : kStateMasks) machine_.setAllowed(static_cast<uint32_t>(m.state), m.from);
  const time64_t now = player_ ? player_->GetTime() : 0;
  requestedTime_.store(now);
  status_.SetClock(now, SysUtils::monotonicMicros(), 0.0);
  ReadPlaybackConfig(playbackSettings().configFile.c_str(), &config_);
}

PBSession::~PBSession() { Shutdown(); }

void PBSession::Shutdown() {
  ending_.store(true);
  thread_.stop();
  event_.signal();
  thread_.join();
  // From here on no reply reaches this session, and no handler reports.
  protocol_.reset();
  audio_.reset();
  video_.reset();
  source_.Stop();
}

void PBSession::RunEntry(const std::atomic<bool>* stop, void* self) { static_cast<PBSession*>(self)->Run(stop); }

void PBSession::HandlerStatus(int32_t code, void* self) {
  auto* session = static_cast<PBSession*>(self);
  // The session's own business: an extended window may close now.
  if (code == PBVideoHandler::kReleaseDecoded) {
    session->event_.signal();
    return;
  }
  session->ReportStatus(code);
}

void PBSession::Start() {
  protocol_.reset(CreateProtocol());
  PBVideoHandler::ScaleOption option;
  option.width = info_.outputWidth;
  option.height = info_.outputHeight;
  option.mode = 2;
  option.convert = info_.outputConversion;
  video_.reset(new PBVideoHandler(&status_, callbacks_, player_, option, &PBSession::HandlerStatus, this));
  video_->SetDecode(config_.decode);
  thread_.start(&PBSession::RunEntry, this);
  event_.signal();
}

IPBProtocol* PBSession::CreateProtocol() {
  if (info_.protocolGeneration == kGenerationFirst)
    return new PBProtocolBorea(this, info_.userName, info_.password, false);
  return new PBProtocol(this, info_.userName, info_.password, false);
}

void PBSession::AddStepCount(int n) {
  if (video_) video_->AddStepCount(n);
}

bool PBSession::GetCodecName(char* out) {
  if (!video_) return false;
  video_->CopyCodecName(out);
  return true;
}

void PBSession::UpdatePlayerStatus(const PlayerStatus& status) {
  const PlaybackSettings& s = playbackSettings();
  // Held before the handlers' copy of the clock names the sought time, and
  // before the session thread can take the seek (whose reset ends the hold).
  if (status.seekTarget != 0 && video_) video_->HoldForSeek();
  requestedState_.store(status.state);
  requestedTime_.store(status.time);
  status_.SetClock(status.time, status.anchorMicros, status.rate);
  requestedSpeed_.store(status.speed);
  if (status.seekTarget != 0) postedSeek_.store(status.seekTarget);
  if (status.state != status_.state.load() || status.speed != status_.speed.load() || status.seekTarget != 0)
    event_.signal();
  if (!video_) return;
  // The clock moved or changed its pace: a frame may have fallen due.
  video_->WakeDelivery();
  const time64_t clock = status.time;
  if (status.state == PLAYER_PLAYING) {
    if (clock - statisticsMark_ > s.statisticsPeriod && statisticsMark_ != -1) {
      const double seconds = static_cast<double>(clock - statisticsMark_) / 10000000.0;
      frameRate_.store(static_cast<float>(video_->TakeFrameCount() / seconds));
      bitRate_.store(static_cast<float>(video_->TakeBitCount() / seconds));
      statisticsMark_ = clock;
    } else if (clock < statisticsMark_ || statisticsMark_ == -1) {
      statisticsMark_ = clock;
    }
  } else if (status.state == PLAYER_REVERSEPLAYING && statisticsMark_ != -1) {
    if (statisticsMark_ - clock > s.statisticsPeriod) {
      const double seconds = static_cast<double>(statisticsMark_ - clock) / 10000000.0;
      frameRate_.store(static_cast<float>(video_->TakeFrameCount() / seconds));
      bitRate_.store(static_cast<float>(video_->TakeBitCount() / seconds));
      statisticsMark_ = clock;
    }
  } else {
    frameRate_.store(0.0f);
    bitRate_.store(0.0f);
    statisticsMark_ = clock;
  }
}

// ---- Requests ---------------------------------------------------------------

bool PBSession::Connect() {
  std::lock_guard<std::mutex> lock(requestLock_);
  // Only a disconnected session asks for a session: the player's first
  // Connect and the session thread's would otherwise both go out.
  if (!protocol_ || machine_.state() != SESSION_DISCONNECTED) return false;
  // Connecting before the request leaves: its answer may arrive on the
  // connection's thread before this one goes on, and an answer met in the
  // disconnected state would be refused, leaving the session connecting for
  // good (no seek ever sent).
  machine_.transitTo(SESSION_CONNECTING);
  protocol_->Open(info_.host, info_.port);
  // A new try before the request leaves: its refusal, and the close after
  // it, may reach the session before the call below returns, and must meet
  // this try, not the one before (told twice, or not at all). The failure
  // of the connection itself stays told until it tries anew: a dead
  // connection may tell it again while this request fails to go over it.
  tryFailureTold_.store(false);
  if (!protocol_->Connect(info_.sessionId, static_cast<uint32_t>(info_.streamKind), info_.targetServerId,
                          info_.originalServerId, info_.deviceId)) {
    machine_.transitTo(SESSION_DISCONNECTED);
    // The connection may have come up (and woken the session thread) while
    // this request failed to go over it: that thread, which saw the session
    // still connecting, looks again now instead of after its whole wait.
    event_.signal();
    return false;
  }
  return true;
}

void PBSession::Reconnect(int64_t now) {
  const int64_t retry = retryAt_.load();
  if (retry != 0 && now < retry) return;
  {
    std::lock_guard<std::mutex> lock(requestLock_);
    // The player's Connect may have gone out since this thread saw the
    // session disconnected. Pulled back to disconnected, the session would
    // ask a second time; both answers are met, and each seeks to the clock
    // again, bringing back what the first seek brought.
    if (machine_.state() != SESSION_DISCONNECTED) return;
    // A request that cannot be sent (the connection is still down) is tried
    // again when the connection comes up; one refused by the server, after
    // the back-off.
    retryAt_.store(now + SysUtils::settings().reconnectBackoffMicros);
    pendingTarget_.store(0);
    resetRequest_.store(true);
  }
  Connect();
}

bool PBSession::Disconnect() {
  std::lock_guard<std::mutex> lock(requestLock_);
  if (!protocol_) return false;
  protocol_->Open(info_.host, info_.port);
  if (!protocol_->Disconnect(info_.sessionId, info_.targetServerId, info_.deviceId, playbackSessionId_.load()))
    return false;
  machine_.transitTo(SESSION_DISCONNECTED);
  return true;
}

bool PBSession::Seek(uint32_t fileSeqNo, time64_t time, bool instant) {
  std::lock_guard<std::mutex> lock(requestLock_);
  if (!protocol_) return false;
  const int before = machine_.state();
  if (!machine_.transitTo(SESSION_SEEK_PENDING)) return false;
  StampRequest();
  protocol_->Open(info_.host, info_.port);
  if (protocol_->Seek(info_.sessionId, static_cast<uint32_t>(info_.streamKind), info_.targetServerId, info_.deviceId,
                      playbackSessionId_.load(), fileSeqNo, time, instant)) {
    machine_.transitTo(SESSION_SEEK_SENT);
    return true;
  }
  machine_.transitTo(before);
  return false;
}

bool PBSession::Next(bool skipBPFrame, bool excludeAudio, bool excludeVideo) {
  std::lock_guard<std::mutex> lock(requestLock_);
  if (!protocol_) return false;
  const int before = machine_.state();
  if (!machine_.transitTo(SESSION_NEXT_PENDING)) return false;
  StampRequest();
  protocol_->Open(info_.host, info_.port);
  if (protocol_->Next(info_.sessionId, static_cast<uint32_t>(info_.streamKind), info_.targetServerId, info_.deviceId,
                      playbackSessionId_.load(), skipBPFrame || config_.receiveKeyFramesOnly, excludeAudio,
                      excludeVideo)) {
    machine_.transitTo(SESSION_NEXT_SENT);
    return true;
  }
  machine_.transitTo(before);
  return false;
}

// ---- Replies ----------------------------------------------------------------

void PBSession::responseConnect(int error, uint32_t playbackSessionId) {
  if (error != 0) {
    machine_.transitTo(SESSION_DISCONNECTED);
    // Refused over a connection that stays up: the next request over it is
    // a new try, told again when refused.
    const bool linkTold = linkFailureTold_.load();
    Report(kPlaybackConnectionFailed, tryFailureTold_.exchange(true) || linkTold);
    return;
  }
  playbackSessionId_.store(playbackSessionId);
  linkFailureTold_.store(false);
  tryFailureTold_.store(false);
  SysUtils::logMsg(kSessionIdFormat, static_cast<int>(playbackSessionId));
  machine_.transitTo(SESSION_CONNECTED);
  const time64_t clock = status_.Clock();
  if (clock >= 1) pendingTarget_.store(ConnectTarget(clock));
  event_.signal();
  ReportStatus(kPlaybackConnected);
}

void PBSession::responseDisconnect(int error) {
  playbackSessionId_.store(0);
  ReportStatus(error ? kPlaybackDisconnectFailed : kPlaybackDisconnected);
  machine_.transitTo(SESSION_DISCONNECTED);
}

void PBSession::responseDone(int notPicture) {
  if (notPicture) return;
  machine_.transitTo(SESSION_RESPONSE_DONE);
  event_.signal();
}

void PBSession::Wake() {
  retryAt_.store(0);
  event_.signal();
}

void PBSession::ReportStatus(int code) {
  // The connection and the reader may both tell of one failure, and the
  // connection tells again when it tries anew: the client hears it once.
  bool told = false;
  if (code == kPlaybackConnectionFailed) {
    const bool linkTold = linkFailureTold_.exchange(true);
    told = tryFailureTold_.exchange(true) || linkTold;
  }
  Report(code, told);
}

void PBSession::Report(int code, bool told) {
  if (code == kPlaybackConnectionFailed || code == kPlaybackError1004) {
    machine_.transitTo(SESSION_DISCONNECTED);
  } else if (code == kPlaybackEndOfData) {
    endOfData_.store(true);
    // Nothing more comes past a window's end: the drain brings out what is left.
    extending_.store(false);
    // Backwards, the window being fetched ends where the recording does.
    const time64_t last = lastReceived_.load();
    if (IsReverseMode(status_.state.load()) && last != 0 && last < windowEnd_.load()) {
      windowEnd_.store(last);
      WindowArrived();
    }
    drainRequest_.store(true);
    machine_.transitTo(SESSION_CONNECTED);
  }
  if ((code == kPlaybackConnectionFailed || code == kPlaybackError1004 || code == kPlaybackEndOfData) && video_)
    video_->SetReverseRelease(lastReceived_.load());
  if (code == kPlaybackConnectionFailed || code == kPlaybackEndOfData) event_.signal();
  if (code == kPlaybackPartTaken && awaitingRoom_.exchange(false)) event_.signal();
  if (callbacks_.status && !told) {
    SysUtils::CallbackWatchdog watchdog(kErrorCallbackTag, this);
    callbacks_.status(code, callbacks_.statusUser);
  }
}

void PBSession::responseSourceFrameGot(int flag, const SysUtils::SourceFrame* part) {
  if (flag != 0 || !part || part->time == 0) return;
  // The answer to a request made before the last reset: its parts are
  // dropped when dispatched, and where they lie says nothing of the position
  // sought since. Taken into account, such a key frame would make the
  // answer to the seek after the reset read as the same key frame again,
  // and the pictures up to the sought one would never be asked for. The
  // session asks anew only once an answer has ended, so the newest request
  // is the one this part answers; held against the reset, the part is taken
  // either wholly before it (and then forgotten by it) or not at all.
  std::lock_guard<std::mutex> hold(partLock_);
  if (lastRequest_.load() <= resetTime_.load()) return;
  const PlaybackSettings& s = playbackSettings();
  const int32_t state = status_.state.load();
  const time64_t clock = status_.Clock();
  const int session = machine_.state();
  bool windowEnds = false;
  if (part->kind != SysUtils::SourceFrame::kAudio) {
    // 1. How far the received media trails the clock.
    if (state == PLAYER_PLAYING && clock - part->time >= 1) {
      const time64_t lag = clock - part->time;
      const time64_t previous = lag_.load();
      lagStable_.store(previous == 0 || lag - previous < s.lagStableStep);
      lag_.store(lag);
    } else {
      lagStable_.store(true);
      lag_.store(0);
    }
    // 2. Parts that do not belong after what was already received.
    if (session == SESSION_NEXT_PENDING || session == SESSION_NEXT_SENT) {
      const time64_t last = lastReceived_.load();
      if (part->time < last) {
        SysUtils::engineLogWide(kPastFormat, kReceiveTag, last, part->time);
        // While the clock stands where the last seek went (paused, or between
        // frame steps), a seek there again would bring back the same parts
        // up to this one, over and over, and re-arm the pause each time: the
        // part is dropped instead. A running clock takes the next seek
        // elsewhere, even one that has not moved yet since it was sought.
        if (status_.Rate() == 0.0 && lastSeekTarget_.load() == clock) {
          awaitingKeyFrame_.store(true);
          return;
        }
        pendingTarget_.store(clock);
        timeJump_.store(true);
        return;
      }
    } else if (session == SESSION_SEEK_PENDING || session == SESSION_SEEK_SENT) {
      if (IsForwardMode(state) && part->time == lastKeyFrame_.load()) {
        sameKeyFrame_.store(true);
        event_.signal();
        return;
      }
    }
    // The parts after a dropped one may refer to it: up to the next key frame they would only decode wrongly.
    if (!part->keyFrame && awaitingKeyFrame_.load()) return;
    // 3. Key frames measure how long the server takes to answer.
    if (part->keyFrame) {
      awaitingKeyFrame_.store(false);
      lastKeyFrame_.store(part->time);
      bool force = false;
      if (state == PLAYER_PLAYING || state == PLAYER_REVERSEPLAYING) {
        // On the wall clock: the engine's clock may be one a test steps with
        // the media, and a request made before a step would read as late
        // however soon the server answered.
        const time64_t latency = (SysUtils::systemMonotonicMicros() - lastRequestWall_.load()) * 10;
        keyLatency_.store(latency);
        force = latency > s.forceDisplayLatency;
      }
      if (forceDisplay_.exchange(force) != force)
        SysUtils::engineLogWide(kForceFormat, kReceiveTag, force ? "ON" : "OFF", part->size,
                                static_cast<int64_t>(keyLatency_.load() / 10000));
    }
    // 4. Backwards: the window grows down, and ends at its first request's end.
    if (IsReverseMode(state)) {
      if (part->time < windowStart_.load()) windowStart_.store(part->time);
      const time64_t end = windowEnd_.load();
      // An end inside a group of pictures: a server may stamp parts in the
      // order they are decoded, and the picture of the window's last place
      // may come out of the decoder only after parts stamped past the end.
      // Those parts are decoded too, and what they show is not.
      if (end != 0 && part->time >= end) WindowArrived();
      if (end != 0 && part->time >= end && !part->keyFrame && video_ && windowOpenEnded_.load() &&
          partsPastEnd_.load() < s.reverseReorderParts) {
        if (!extending_.exchange(true)) {
          video_->SetReverseRelease(lastReceived_.load());
          video_->ShowNothingFrom(end);
        }
        partsPastEnd_.fetch_add(1);
        auto copy = std::make_unique<SysUtils::SourceFrame>(*part);
        copy->receiveStamp = static_cast<uint64_t>(lastRequest_.load());
        lastReceived_.store(part->time);
        source_.Push(std::move(copy));
        return;
      }
      if (end != 0 && part->time >= end) {
        extending_.store(false);
        // The window is complete: its newest pictures, which a reordering
        // decoder still holds, are the first it shows.
        drainRequest_.store(true);
        event_.signal();
        if (video_) video_->SetReverseRelease(lastReceived_.load());
        lastReceived_.store(part->time);
        return;
      }
      // The clock went down past parts of the window while it came (a server
      // a round trip away): those it passed by less than what is still
      // shown come all the same, late; the window ends where the rest would
      // be too late to show. On a near server the clock has not moved.
      if (part->time >= clock + s.reverseAheadLimit) {
        if (video_) video_->SetReverseRelease(part->time);
        WindowArrived();
        windowEnds = true;
      }
    }
  }
  auto copy = std::make_unique<SysUtils::SourceFrame>(*part);
  copy->receiveStamp = static_cast<uint64_t>(lastRequest_.load());
  lastReceived_.store(part->time);
  source_.Push(std::move(copy));
  // The window's last part reached the clock: its newest pictures, which a
  // reordering decoder still holds, are the first the window shows. Asked
  // for after the part is queued, so the drain comes after its decode.
  if (windowEnds) {
    drainRequest_.store(true);
    event_.signal();
  }
}

// ---- Session thread ---------------------------------------------------------

// The monotonic time, made strictly increasing: parts are told from those of
// requests made before a reset by these stamps, and on a clock that stands
// still between steps a reset and the request after it would share one.
int64_t PBSession::NextStamp() {
  const int64_t now = SysUtils::monotonicMicros();
  int64_t last = stamp_.load();
  int64_t next;
  do {
    next = now > last ? now : last + 1;
  } while (!stamp_.compare_exchange_weak(last, next));
  return next;
}

void PBSession::StampRequest() {
  lastRequestWall_.store(SysUtils::systemMonotonicMicros());
  lastRequest_.store(NextStamp());
}

void PBSession::Reset(int64_t stamp) {
  source_.Clear();
  if (video_) video_->Restart();
  {
    std::lock_guard<std::mutex> hold(partLock_);
    resetTime_.store(stamp);
    lastReceived_.store(0);
    resetRequest_.store(false);
    lastSeekTarget_.store(0);
    awaitingKeyFrame_.store(false);
    // An end of the data met before the reset belongs to where play was: kept,
    // it would make the session seek to the clock as soon as the clock reached
    // what the new position brought, passing over the parts up to the next
    // key frame.
    endOfData_.store(false);
    lag_.store(0);
    windowStart_.store(0);
    windowEnd_.store(0);
    windowOpenEnded_.store(false);
    extending_.store(false);
    partsPastEnd_.store(0);
    windowSoughtClock_.store(0);
    windowLead_.store(0);
    windowSpan_.store(0);
    lastKeyFrame_.store(0);
    sameKeyFrame_.store(false);
    lagStable_.store(true);
    drainRequest_.store(false);
  }
  if (audio_) audio_->Restart();
}

void PBSession::Dispatch() {
  const int64_t resetTime = resetTime_.load();
  for (;;) {
    std::unique_ptr<SysUtils::SourceFrame> part = source_.Pop();
    if (!part) break;
    if (static_cast<int64_t>(part->receiveStamp) <= resetTime) continue;
    if (part->kind == SysUtils::SourceFrame::kAudio) {
      if (audioEnabled_.load()) {
        if (!audio_) {
          audio_.reset(new PBAudioHandler(&status_, callbacks_));
          audio_->SetDecode(config_.decode);
        }
        audio_->PushSourceFrame(std::move(part));
      } else {
        audio_.reset();
      }
    } else if (video_) {
      video_->SetForceDisplay(forceDisplay_.load() || thumbnail_.load());
      video_->PushSourceFrame(std::move(part));
    }
  }
}

void PBSession::SeekTo(time64_t target, bool withReset, bool* forced) {
  if (withReset) Reset(NextStamp());
  const int32_t state = status_.state.load();
  if (state == PLAYER_SEEKING && video_) video_->SetPauseTarget(target);
  // Backwards the window is set before the request goes out: its first
  // part may arrive before Seek returns, and must meet the window's end.
  const bool reverse = IsReverseMode(state);
  const time64_t start = windowStart_.load();
  const time64_t end = windowEnd_.load();
  if (reverse) {
    windowStart_.store(target);
    const time64_t oldest = video_ ? video_->OldestOutputTime() : 0;
    // With nothing of the window before left to show, this one ends where
    // that one began, not at the clock: the clock may have passed that start
    // while the window before still took parts past its end, and a picture
    // between the two is still due. Parts that come too late for the clock
    // end the window at their arrival.
    time64_t newEnd = oldest ? oldest : (start != 0 ? start : status_.Clock());
    // The window before holds everything from its start up: parts of it may
    // not be decoded yet (a key picture of a new size takes longer), and then
    // no picture of it waits. Its parts brought again would be shown twice,
    // and its own newest picture would release this window while it is still
    // being decoded from its oldest.
    if (start != 0 && start < newEnd) newEnd = start;
    windowOpenEnded_.store(start == 0);
    extending_.store(false);
    partsPastEnd_.store(0);
    windowEnd_.store(newEnd);
    windowSoughtClock_.store(status_.Clock());
    if (video_) video_->HoldReverseWindow(newEnd);
  }
  if (Seek(0, target, true)) {
    lastSeekTarget_.store(target);
    *forced = false;
  } else {
    if (reverse) {
      windowStart_.store(start);
      windowEnd_.store(end);
    }
    pendingTarget_.store(target);
    *forced = false;
  }
}

void PBSession::Fetch(time64_t clock) {
  const PlaybackSettings& s = playbackSettings();
  const int32_t state = status_.state.load();
  bool fetch;
  if (IsReverseMode(state) && extending_.load()) {
    // Past the window's end, one part at a time until the decoder has
    // handed out the picture of the window's last place; then the drain
    // brings out the rest, and nothing more is fetched for this window.
    fetch = !video_->ReleaseDecoded() && partsPastEnd_.load() < s.reverseReorderParts;
    if (!fetch && extending_.exchange(false)) {
      drainRequest_.store(true);
      event_.signal();
    }
  } else if (IsReverseMode(state)) {
    fetch = !WindowComplete(clock);
    // The clock came down after the window's last part did, and what is past
    // that part would now come too late: the window ends at it.
    if (!fetch && windowSoughtClock_.load() != 0) {
      if (video_) video_->SetReverseRelease(lastReceived_.load());
      WindowArrived();
      drainRequest_.store(true);
      event_.signal();
    }
  } else {
    // Set before the queue is looked at, so a part the decoder takes from
    // here on wakes this thread: without it a full queue would hold the next
    // request until the session's wait ran out, however soon it drained.
    awaitingRoom_.store(true);
    fetch = !video_ || (video_->SourceSpan() <= s.aheadSpan && video_->SourceCount() < s.aheadParts);
    if (fetch) awaitingRoom_.store(false);
  }
  if (!fetch || thumbnail_.load()) return;
  if (forceDisplay_.load()) {
    Next(true, true, false);
  } else {
    const bool excludeAudio = state == PLAYER_PLAYING ? status_.speed.load() != 1.0f : state != PLAYER_SEEKING;
    // Waiting for a key frame, the pictures before it would only be dropped.
    Next(awaitingKeyFrame_.load(), excludeAudio, false);
  }
}

void PBSession::WindowArrived() {
  const time64_t sought = windowSoughtClock_.exchange(0);
  if (sought == 0) return;
  const time64_t clock = status_.Clock();
  const time64_t end = windowEnd_.load();
  const time64_t start = windowStart_.load();
  windowLead_.store(sought > clock ? sought - clock : 0);
  windowSpan_.store(end > start && start != 0 ? end - start : 0);
}

bool PBSession::WindowComplete(time64_t clock) const {
  const time64_t last = lastReceived_.load();
  const time64_t end = windowEnd_.load();
  return (end != 0 && last >= end) || last >= clock + playbackSettings().reverseAheadLimit;
}

void PBSession::Run(const std::atomic<bool>* stop) {
  const PlaybackSettings& s = playbackSettings();
  bool forced = false;
  while (!stop->load()) {
    event_.timedWait(static_cast<uint64_t>(s.sessionWaitMicros));
    if (stop->load()) break;
    const int64_t now = SysUtils::monotonicMicros();

    // The seek target first: the clock thread stores the state before it, so
    // a target taken here always comes with its own state.
    const time64_t posted = postedSeek_.exchange(0);
    // Reset on a change of direction, on request, or on a step out of fast play.
    const int32_t requested = requestedState_.load();
    const int32_t current = status_.state.load();
    // A posted seek drops what was fetched and decoded for where play was
    // before the new state reaches the handlers: in the state the seek brings
    // (paused at a target, or playing from it) a picture from before the
    // seek would be shown first. The seek itself may wait for the reply in
    // flight; the parts of that reply are dropped by the reset's stamp.
    bool resetDone = false;
    if (posted != 0 || IsReverseMode(requested) != IsReverseMode(current) || resetRequest_.load() ||
        (current == PLAYER_PLAYING && status_.speed.load() > 1.0f && requested == PLAYER_STEPFORWARDING)) {
      Reset(NextStamp());
      resetDone = true;
      if (posted == 0 && pendingTarget_.load() == 0) {
        pendingTarget_.store(status_.Clock());
        forced = true;
      }
    }
    const float speed = requestedSpeed_.load();
    const bool stateChanged = status_.state.exchange(requested) != requested;
    const bool speedChanged = status_.speed.exchange(speed) != speed;
    if (stateChanged || speedChanged) {
      if (video_) video_->WakeDelivery();
      if (audio_) audio_->WakeDelivery();
    }
    if (posted != 0) {
      pendingTarget_.store(posted);
      forced = true;
    }

    // Taken before the queue is emptied: the parts received before the end
    // of the data are then sure to reach the decoder ahead of the drain.
    const bool drain = drainRequest_.exchange(false);
    Dispatch();
    if (drain && video_) video_->DrainAtEnd();
    if (!audioEnabled_.load() && audio_) audio_.reset();

    const int state = machine_.state();
    if (state == SESSION_DISCONNECTED) {
      Reconnect(now);
      continue;
    }
    if (state != SESSION_CONNECTED && state != SESSION_RESPONSE_DONE) continue;
    if (sameKeyFrame_.exchange(false)) {
      Next(true, false, false);
      continue;
    }

    const time64_t clock = status_.Clock();
    const int32_t playState = status_.state.load();
    if (!forced) {
      time64_t target = 0;
      if (IsReverseMode(playState)) {
        const time64_t start = windowStart_.load();
        // Sought as much earlier as the clock moved while the last window
        // came, from where the clock will be by then: on a near server
        // (lead 0) the window lies where the clock alone puts it. Forced to
        // display, pictures do not wait for the clock, and the window's
        // place already allows for the server's latency.
        const bool forcedDisplay = forceDisplay_.load();
        const time64_t lead = forcedDisplay ? 0 : windowLead_.load();
        if (start == 0 || clock - start < s.reverseRefetch + lead) {
          target = clock - lead - (forcedDisplay ? keyLatency_.load() + s.reverseForcedWindow : s.reverseWindow);
          // Sought late (the window before took long to come), a window of
          // the usual size would come only after the clock had passed much
          // of it: no bigger than the last window's pace brings before the
          // clock reaches its end (the group before the start at least).
          const time64_t span = windowSpan_.load();
          if (start != 0 && lead > 0 && span > 0) {
            const time64_t left = clock > start ? clock - start : 0;
            const double pace = static_cast<double>(span) / static_cast<double>(lead);
            const time64_t reach = static_cast<time64_t>(std::min(static_cast<double>(left) * pace, 1e15));
            if (start - target > reach) target = start - (reach > 0 ? reach : 1);
          }
        }
      } else if (playState == PLAYER_PLAYING) {
        const time64_t behind = clock - lastReceived_.load();
        if (behind > s.behindLimit || (behind > s.unstableBehindLimit && !lagStable_.load()))
          target = clock + (forceDisplay_.load() ? keyLatency_.load() : s.unstableBehindLimit);
        // After the end of the data, seek again at the clock (the recording
        // may have grown) once the clock has reached what was received:
        // before that, the seek would only fetch again, and decode again,
        // what the session holds.
        else if (endOfData_.load() && clock >= lastReceived_.load() && endOfData_.exchange(false))
          target = clock;
      } else if (resetTime_.load() > lastRequest_.load()) {
        target = clock;
      }
      if (target != 0) pendingTarget_.store(target);
    }

    const time64_t pending = pendingTarget_.load();
    if (pending != 0) {
      if (forced) {
        pendingTarget_.store(0);
        SeekTo(pending, !resetDone, &forced);
        continue;
      }
      bool seek = false;
      if (state == SESSION_RESPONSE_DONE || state == SESSION_CONNECTED) {
        seek = true;
        if (timeJump_.exchange(false)) {
        } else if (IsReverseMode(playState)) {
          // Not while the window being fetched is still coming.
          if (lastReceived_.load() != 0 && !WindowComplete(clock)) seek = false;
          // A window still taking parts past its end is not done with:
          // the next one waits until it is drained.
          if (extending_.load()) seek = false;
        }
      }
      if (seek) {
        pendingTarget_.store(0);
        SeekTo(pending, false, &forced);
        continue;
      }
    }

    if (state == SESSION_RESPONSE_DONE && !timeJump_.load()) Fetch(clock);
  }
  audio_.reset();
}

}  // namespace Streaming
