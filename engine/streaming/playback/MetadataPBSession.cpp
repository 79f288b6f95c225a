#include "engine/streaming/playback/MetadataPBSession.h"

#include <memory>

#include "engine/media/FilterChain.h"
#include "engine/media/FilterManager.h"
#include "engine/media/MimeCodecTable.h"
#include "engine/streaming/common/SourceFrameMedia.h"
#include "engine/streaming/playback/PBProtocol.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "engine/streaming/playback/PlaybackSettings.h"
#include "sysutils/CallbackWatchdog.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Platform.h"

namespace Streaming {

const char kMetadataCallbackTag[] = "MetadataPBSession data callback";

namespace {

// The step rule: a step against the counter's sign first resets it.
void AddStep(std::atomic<int32_t>& counter, int n) {
  const int32_t c = counter.load();
  if ((n > 0 && c < 0) || (n < 0 && c > 0)) counter.store(0);
  counter.fetch_add(n);
}

constexpr int64_t kDecodeIdleMicros = 1000;

}  // namespace

// ---- Handler ----------------------------------------------------------------

PBMetadataHandler::PBMetadataHandler(SessionStatus* status, const PlaybackCallbacks& callbacks, PlaybackPlayer* player,
                                     StatusFn statusFn, void* statusUser)
    : status_(status), callbacks_(callbacks), player_(player), statusFn_(statusFn), statusUser_(statusUser) {
  StartThreads();
}

PBMetadataHandler::~PBMetadataHandler() { StopThreads(); }

void PBMetadataHandler::AddStepCount(int n) { AddStep(stepCount_, n); }

void PBMetadataHandler::DoDecode(const std::atomic<bool>* stop) {
  while (!stop->load()) {
    std::unique_ptr<SysUtils::SourceFrame> item = source_.Pop();
    if (!item) {
      decodeEvent_.timedWait(kDecodeIdleMicros);
      continue;
    }
    if (item->time < 1) continue;
    const uint64_t code = rodex::GetCodecByMime(item->mimeType.c_str());
    if (rodex::mediaKindOf(code) != rodex::MEDIA_KIND_DATA) continue;
    if (statusFn_) statusFn_(kPlaybackPartTaken, statusUser_);
    if (!decode_.load()) continue;
    if (!chain_) {
      chain_ = rodex::BuildFilterChain(rodex::ChainRequest(code, rodex::ChainOutput::kParts, &BaseHandler::FilterOutput,
                                                           this, &SysUtils::ExtBufMgrAllocator::instance()));
      if (!chain_) continue;
    }
    if (Streaming::PushSourceFrame(chain_, *item) != rodex::FILTER_TAKEN) decodeEvent_.signal();
  }
}

void PBMetadataHandler::OnFilterOutput(int32_t error, rodex::FrameBuffer* frame) {
  if (error != 0 || !frame) return;
  auto record = std::make_unique<rodex::FrameAttributes>();
  frame->getAttributes(record.get());
  output_.InsertByTime(std::move(record), 1);
  deliveryEvent_.signal();
  if (source_.Count() > 0) decodeEvent_.signal();
}

void PBMetadataHandler::DeliverLoop(const std::atomic<bool>* stop) {
  const int64_t idle = playbackSettings().handlerIdleMicros;
  while (!stop->load()) {
    std::unique_ptr<rodex::FrameAttributes> record = output_.Pop();
    if (!record) {
      deliveryEvent_.timedWait(static_cast<uint64_t>(idle));
      continue;
    }
    // A frame step moves the clock to the record it shows.
    const int32_t state = status_->state.load();
    if (stepCount_.load() < 0 && state == PLAYER_PREVFRAME) {
      if (player_) player_->SetClockTime(record->time);
      stepCount_.fetch_add(1);
    } else if (stepCount_.load() > 0 && state == PLAYER_NEXTFRAME) {
      if (player_) player_->SetClockTime(record->time);
      stepCount_.fetch_sub(1);
    }
    if (callbacks_.video) {
      IPBPlayer::frameInfo info;
      info.immervisionSetting = record->streamInfo.immervisionSetting;
      info.immervisionSdkId = record->streamInfo.immervisionSdkId;
      if (record->streamInfo.lineInfoCount >= 1) {
        info.lineInfoCount = record->streamInfo.lineInfoCount;
        info.lineInfo = record->streamInfo.lineInfo;
      }
      SysUtils::CallbackWatchdog watchdog(kMetadataCallbackTag, this);
      callbacks_.video(record->time, &record->data, record->size, record->width, record->height, &info,
                       callbacks_.videoUser);
    }
  }
}

// ---- Session ----------------------------------------------------------------

MetadataPBSession::MetadataPBSession(PlaybackPlayer* player, const SConnectInfo* info,
                                     const PlaybackCallbacks& callbacks)
    : PBSession(player, info, callbacks) {}

MetadataPBSession::~MetadataPBSession() {
  // The session thread and the connection's replies reach the handler: both stop first.
  Shutdown();
  meta_.reset();
}

IPBProtocol* MetadataPBSession::CreateProtocol() { return new PBProtocol(this, info_.userName, info_.password, false); }

void MetadataPBSession::MetaRunEntry(const std::atomic<bool>* stop, void* self) {
  static_cast<MetadataPBSession*>(self)->MetaRun(stop);
}

void MetadataPBSession::MetaStatus(int32_t code, void* self) {
  static_cast<MetadataPBSession*>(self)->ReportStatus(code);
}

void MetadataPBSession::Start() {
  protocol_.reset(CreateProtocol());
  meta_.reset(new PBMetadataHandler(&status_, callbacks_, player_, &MetadataPBSession::MetaStatus, this));
  meta_->SetDecode(config_.decode);
  thread_.start(&MetadataPBSession::MetaRunEntry, this);
  event_.signal();
}

void MetadataPBSession::AddStepCount(int n) {
  AddStep(steps_, n);
  if (meta_) meta_->AddStepCount(n);
}

bool MetadataPBSession::SendPrev() {
  std::lock_guard<std::mutex> lock(requestLock_);
  if (!protocol_) return false;
  const int before = machine_.state();
  protocol_->Open(info_.host, info_.port);
  if (!machine_.transitTo(SESSION_PREV_PENDING)) return false;
  StampRequest();
  if (protocol_->Prev(info_.sessionId, static_cast<uint32_t>(info_.streamKind), info_.targetServerId, info_.deviceId,
                      playbackSessionId_.load())) {
    machine_.transitTo(SESSION_PREV_SENT);
    return true;
  }
  machine_.transitTo(before);
  return false;
}

void MetadataPBSession::responseSourceFrameGot(int flag, const SysUtils::SourceFrame* item) {
  if (!item) {
    emptyResult_.store(true);
    return;
  }
  if (flag != 0 || item->time < 1) return;
  const int32_t state = status_.state.load();
  // A step's own request follows its seek: what the seek brings is not shown.
  // The answer may come before the seek's sender has marked it sent.
  const int session = machine_.state();
  const bool seeking = session == SESSION_SEEK_PENDING || session == SESSION_SEEK_SENT;
  if (seeking && (state == PLAYER_NEXTFRAME || state == PLAYER_PREVFRAME)) return;
  source_.Push(std::make_unique<SysUtils::SourceFrame>(*item));
  const bool forward = IsForwardMode(state);
  lastReceived_.store(item->time + (forward ? item->duration : 0));
  if (forward) resumeAt_.store(item->time + item->duration);
}

time64_t MetadataPBSession::ConnectTarget(time64_t clock) {
  // The transactions received before the connection was lost are handed on
  // all the same: a seek to a clock that stands, or has not reached them,
  // would hand them on a second time.
  const time64_t resume = resumeAt_.load();
  if (IsReverseMode(status_.state.load()) || resume <= clock) return clock;
  return resume;
}

void MetadataPBSession::responseDone(int notPicture) {
  if (notPicture) return;
  const int before = machine_.state();
  machine_.transitTo(SESSION_RESPONSE_DONE);
  const int32_t state = status_.state.load();
  const bool afterSeek = before == SESSION_SEEK_PENDING || before == SESSION_SEEK_SENT;
  const bool afterPrev = before == SESSION_PREV_PENDING || before == SESSION_PREV_SENT;
  const bool afterNext = before == SESSION_NEXT_PENDING || before == SESSION_NEXT_SENT;
  if (afterSeek && (state == PLAYER_PREVFRAME || state == PLAYER_NEXTFRAME)) {
    (state == PLAYER_PREVFRAME ? prevRequested_ : nextRequested_).store(true);
    event_.signal();
    return;
  }
  if (afterPrev && state == PLAYER_SEEKING) {
    nextRequested_.store(true);
    event_.signal();
    return;
  }
  if (emptyResult_.exchange(false)) {
    if (afterSeek) prevRequested_.store(true);
    // An empty answer to a next or previous request: the thread asks again
    // only after its wait runs out, unless the player moved meanwhile (the
    // thread took that move while this request was out, and waits for
    // this answer to act on it).
    if ((afterNext || afterPrev) && !playerMoved_.load()) {
      event_.reset();
      // A move the player posted before the thread took it, or the
      // session's end, signalled the thread already: the reset has just
      // undone that signal, and on an engine clock that stands nothing else
      // would wake the thread (the end would wait for it for ever). Each is
      // stored before its signal, so one whose signal came before the reset
      // is seen here, and signalled again.
      if (requestedState_.load() != status_.state.load() || requestedSpeed_.load() != status_.speed.load() ||
          postedSeek_.load() != 0 || ending_.load())
        event_.signal();
      return;
    }
  }
  event_.signal();
}

void MetadataPBSession::MetaRun(const std::atomic<bool>* stop) {
  const PlaybackSettings& s = playbackSettings();
  bool held = false;
  while (!stop->load()) {
    event_.timedWait(static_cast<uint64_t>(s.sessionWaitMicros));
    if (stop->load()) break;
    // 2. What arrived goes to the handler.
    while (std::unique_ptr<SysUtils::SourceFrame> item = source_.Pop()) meta_->PushSourceFrame(std::move(item));
    // 3. The player's requests.
    const int32_t requested = requestedState_.load();
    if (IsReverseMode(requested) != IsReverseMode(status_.state.load())) {
      lastReceived_.store(0);
      resumeAt_.store(0);
    }
    if (requested != status_.state.load()) playerMoved_.store(true);
    status_.state.store(requested);
    status_.speed.store(requestedSpeed_.load());
    const time64_t posted = postedSeek_.exchange(0);
    if (posted != 0) {
      pendingTarget_.store(posted);
      // The player moved: what was received belongs to where it was.
      resumeAt_.store(posted);
      playerMoved_.store(true);
    }
    const int32_t state = requested;
    // Read after the move is marked: an answer that comes in between sees the mark.
    const int session = machine_.state();
    // 4. A lost connection (reported by the connection, once per try).
    if (session == SESSION_DISCONNECTED) {
      Reconnect(SysUtils::monotonicMicros());
      continue;
    }
    if (session != SESSION_RESPONSE_DONE && session != SESSION_CONNECTED) continue;
    // Whatever the player asked for is acted on from here.
    playerMoved_.store(false);
    // 6. Requests a reply asked for.
    if (prevRequested_.exchange(false)) {
      SendPrev();
      continue;
    }
    if (nextRequested_.exchange(false)) {
      Next(false, false, false);
      continue;
    }
    // 7. How far the received transactions run ahead of the clock.
    const time64_t clock = status_.Clock();
    const time64_t last = lastReceived_.load();
    const bool reverse = IsReverseMode(state);
    const time64_t ahead = reverse ? clock - last : last - clock;
    // 8. A frame step seeks to the clock.
    if (steps_.load() != 0) {
      if (state == PLAYER_PREVFRAME) {
        steps_.fetch_add(1);
        pendingTarget_.store(clock);
      } else if (state == PLAYER_NEXTFRAME) {
        steps_.fetch_sub(1);
        pendingTarget_.store(clock);
      }
    }
    // 9. Holding while far enough ahead.
    if (held) {
      if (ahead <= s.metadataResume) {
        pendingTarget_.store(last ? last : clock);
        held = false;
      }
    } else if (ahead > s.metadataHoldAhead) {
      held = true;
    }
    // 10. Playing off the clock: seek ahead of it.
    if (state == PLAYER_REVERSEPLAYING) {
      if (last == 0 || last - clock > s.metadataBehindLimit) pendingTarget_.store(clock - s.metadataRefetch);
    } else if (state == PLAYER_PLAYING) {
      if (clock - last > s.metadataBehindLimit) pendingTarget_.store(clock + s.metadataRefetch);
    }
    // 11. A pending target, once the session is ready for it.
    const time64_t target = pendingTarget_.load();
    const bool ready = !(reverse && last != 0 && last < clock);
    if (target != 0 && ready) {
      pendingTarget_.store(0);
      if (state == PLAYER_SEEKING) lastReceived_.store(0);
      // Before the request leaves: its answer may come before Seek returns,
      // and what that answer asks for (a step's own request) then stands;
      // the requests of earlier answers give way to the seek.
      if (!reverse) resumeAt_.store(target);
      const bool prev = prevRequested_.exchange(false);
      const bool next = nextRequested_.exchange(false);
      if (Seek(0, target, true)) continue;
      if (prev) prevRequested_.store(true);
      if (next) nextRequested_.store(true);
      pendingTarget_.store(target);
    }
    // 12. More, unless held.
    if (held) continue;
    if (reverse)
      SendPrev();
    else
      Next(false, false, false);
  }
}

}  // namespace Streaming
