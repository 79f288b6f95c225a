/*
 * Plays recorded channels against one millisecond clock, forwards or backwards, on a worker
 * thread. Most public calls only post a message; each cycle the worker moves the clock, reads sets
 * from the recorder into the queues of each slot, hands out due sound and pictures and then
 * carries out the messages. Slots, sources and decoders belong to the worker while it runs.
 * Callbacks and the channel mask are shared under m_callbackLock, the record's start under
 * m_timeLock. A fatal read empties every slot, so code that has just read must test its slot
 * again.
 */
#include "engine/textprotocols/player/H264Player.h"

#include <apr_time.h>

#include <algorithm>
#include <cstring>

#include "engine/textprotocols/FrameFormat.h"
#include "engine/textprotocols/FrameUtils.h"
#include "engine/textprotocols/TypeCodes.h"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "sysutils/Platform.h"
#include "sysutils/Clock.h"

namespace {

const float kMinSpeed = 1.0f / 16;
const float kMaxSpeed = 64.0f;
// Tested in byte 6 of a set header. When it is set, ReadFrame rebuilds the decoder chain and asks
// for the picture size again.
const uint8_t kHeaderChangedBit = 0x01;

// Carries a speed through the integer argument of a message bit for bit; a plain conversion would
// turn 0.5 into 0. BitsFloat is the inverse.
uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

float BitsFloat(uint32_t bits) {
  float value = 0;
  memcpy(&value, &bits, sizeof value);
  return value;
}

CDateTimeSpan Milliseconds(int64_t ms) { return CDateTimeSpan(0, 0, 0, 0, ms, 0, 0); }

bool MaskBit(const uint64_t mask[2], uint32_t channel) {
  // Two 64-bit words hold 128 channels: channel 70 is bit 6 of word 1. Higher channels read as not
  // set.
  return channel < 128 && (mask[channel / 64] >> (channel % 64)) & 1u;
}

void SetMaskBit(uint64_t mask[2], uint32_t channel, bool on) {
  if (channel >= 128) return;
  const uint64_t bit = uint64_t{1} << (channel % 64);
  if (on)
    mask[channel / 64] |= bit;
  else
    mask[channel / 64] &= ~bit;
}

}  // namespace

void CRoMsgQueue::Post(uint32_t code, int32_t value, uint64_t argument, bool replace) {
  std::lock_guard<std::mutex> locker(m_lock);
  // Replacing blanks the earlier messages of the same code instead of erasing them. Of three seeks
  // posted between two cycles, only the last still carries the seek code and moves the player.
  if (replace) {
    for (RO_THREAD_MESSAGE& queued : *this) {
      if (queued.code == code) queued.code = 0;
    }
  }
  RO_THREAD_MESSAGE message;
  message.code = code;
  message.value = value;
  message.argument = argument;
  push_back(std::move(message));
}

// For messages that own a request: moving them in hands the ownership to the queue.
void CRoMsgQueue::Post(RO_THREAD_MESSAGE message) {
  std::lock_guard<std::mutex> locker(m_lock);
  push_back(std::move(message));
}

bool CRoMsgQueue::Take(RO_THREAD_MESSAGE* message) {
  std::lock_guard<std::mutex> locker(m_lock);
  // An empty queue leaves the caller's message untouched.
  if (empty()) return false;
  *message = std::move(front());
  pop_front();
  return true;
}

CH264Player::CH264Player(const RoServerInfoW& info) : m_info(info) {
  m_start.Clear();
  m_end.Clear();
  const color_space_transformer model(kTransformYUV420);
  m_transformers.reserve(kChannels);
  // Each channel gets a transformer of its own, copied from a model that holds no picture yet.
  for (int i = 0; i < kChannels; ++i) m_transformers.emplace_back(new color_space_transformer(model));
}

CH264Player::~CH264Player() {
  // The thread has to end first, because it uses the slots and transformers that are cleared
  // below.
  Stop();
  ResetSlots(-1);
  m_connected = 0;
  for (const std::unique_ptr<PlayerChannelRequest>& request : m_channelRequests) {
    if (request->channel >= 1 && request->channel < kChannels) m_transformers[request->channel]->Reset();
  }
  m_channelRequests.clear();
}

bool CH264Player::Start() { return CRpThread::Start(); }

void CH264Player::Stop() {
  if (IsRunning()) {
    SendMessage(0);
  }
  CRpThread::Stop(TextProtocols::settings().workerStopTimeoutMs);
  // Cleared after the thread was told to end; while it still ran, its next cycle could fill the
  // queues again.
  for (ChannelSlot& slot : m_slots) slot.media.queues.ClearAll();
}

uint32_t CH264Player::Now() {
  if (m_clock) return m_clock();
  // The 32-bit count wraps after about 49.7 days. UpdateClock subtracts unsigned values, so a step
  // across the wrap stays right: from 4294967290 to 5 is 11 ms.
  return static_cast<uint32_t>(SysUtils::monotonicMicros() / 1000);
}

// --- Posting operations ---

void CH264Player::Play(int channel, bool forward) {
  // While playing is set to backward, a plain play request goes on backward; only one with forward
  // set turns the direction round.
  if (m_reverse.load() && !forward)
    m_queue.Post(kMsgReversePlay, channel, 0, false);
  else
    m_queue.Post(kMsgPlay, channel, 0, false);
}

void CH264Player::ReversePlay() { m_queue.Post(kMsgReversePlay, 0, 0, false); }

void CH264Player::Pause(int channel) { m_queue.Post(kMsgPause, channel, 0, false); }

// Posted with replace, so several steps requested within one cycle are carried out as a single
// one.
void CH264Player::NextFrame() { m_queue.Post(kMsgNextFrame, 0, 0, true); }

void CH264Player::PreviousFrame() { m_queue.Post(kMsgPreviousFrame, 0, 0, true); }

void CH264Player::SetSpeed(float speed) {
  // Written as a negated range test so that a NaN is refused too. The comparison uses the speed in
  // force, not one still waiting in the queue.
  if (!(speed >= kMinSpeed && speed <= kMaxSpeed) || speed == m_speed.load()) return;
  m_queue.Post(kMsgSpeed, 1, FloatBits(speed), false);
}

void CH264Player::Seek(const ST_Rp_DataTime& time) {
  CDateTime target;
  target.SetDateTime(time.year, time.month, time.day, time.hour, time.minute, time.second, time.millisecond, 0);
  int64_t offset = 0;
  {
    std::lock_guard<std::mutex> locker(m_timeLock);
    // The clock counts from the record's start: with a start of 10:00:00, a seek to 10:01:30
    // becomes 90000.
    offset = (target - m_start).GetTotalMilliseconds();
  }
  // A time before the record's start goes to its start rather than wrapping
  // to a huge offset that would end every channel.
  if (offset < 0) offset = 0;
  // The position is a 32-bit count, so a later time is cut to the largest value instead of
  // wrapping to an early one.
  if (offset > UINT32_MAX) offset = UINT32_MAX;
  m_queue.Post(kMsgSeek, 1, static_cast<uint64_t>(offset), true);
}

int CH264Player::OpenFileInfo(const PlayerOpenRequest* request) {
  if (!request) return 0;
  RO_THREAD_MESSAGE message;
  message.code = kMsgOpen;
  message.open = std::make_unique<PlayerOpenRequest>(*request);
  {
    SysUtils::MutexLocker locker(m_callbackLock);
    // The mask is a snapshot of the channels added so far and overwrites the one in the request. A
    // channel added after this call is not part of this opening.
    message.open->channelMask[0] = m_addedChannels[0];
    message.open->channelMask[1] = m_addedChannels[1];
  }
  m_queue.Post(std::move(message));
  // 1 only says that the request was queued; whether the record opened is reported through the
  // status callbacks.
  return 1;
}

void CH264Player::ResetChannel(int slot) { m_queue.Post(kMsgReset, slot, 0, false); }

void CH264Player::PostExport(RmtExportRequest* request) {
  if (!request) return;
  RO_THREAD_MESSAGE message;
  message.code = kMsgExport;
  // The message owns the request from here on, so it is freed even if the thread ends before
  // reaching it.
  message.exportRequest.reset(request);
  m_queue.Post(std::move(message));
}

// --- Direct operations ---

void CH264Player::GetTime(ST_Rp_DataTime* out) {
  if (!out) return;
  CDateTime start;
  {
    std::lock_guard<std::mutex> locker(m_timeLock);
    start = m_start;
  }
  // Without an open record there is no start to count from, and every field reads 0xFFFF.
  if (!start.IsValid()) {
    out->year = out->month = out->day = out->hour = out->minute = out->second = out->millisecond = 0xFFFF;
    return;
  }
  (start + Milliseconds(m_position.load())).ToDataTime(out);
}

void CH264Player::SetChannelCallbacks(uint32_t channel, PlayerVideoCallback video, void* videoUser,
                                      PlayerAudioCallback audio, void* audioUser, PlayerStatusCallback status,
                                      void* statusUser) {
  if (channel >= kChannels) return;
  // SendStatus, DeliverAudio and DeliverPicture make their calls under this lock. Once this
  // returns to another thread, none of them is still using the old functions or user pointers.
  SysUtils::MutexLocker locker(m_callbackLock);
  Callbacks& c = m_callbacks[channel];
  c.video = video;
  c.videoUser = videoUser;
  c.audio = audio;
  c.audioUser = audioUser;
  c.status = status;
  c.statusUser = statusUser;
}

void CH264Player::SetChannelTransformOption(uint32_t channel, int option) {
  if (channel >= kChannels) return;
  m_transformers[channel]->SetOption(option);
}

void CH264Player::AddChannel(PlayerChannelRequest* added, const uint64_t* recordIndex) {
  // Takes ownership at once. Even a request with a channel out of range is kept, until
  // RemoveChannel or the destructor frees it.
  std::unique_ptr<PlayerChannelRequest> request(added);
  if (!request) return;
  if (request->channel < kChannels) {
    SysUtils::MutexLocker locker(m_callbackLock);
    m_recordIndex[request->channel] = recordIndex ? *recordIndex : 0;
    SetMaskBit(m_addedChannels, request->channel, true);
  }
  SysUtils::MutexLocker locker(m_callbackLock);
  m_channelRequests.push_back(std::move(request));
}

void CH264Player::RemoveChannel(PlayerChannelRequest* request) {
  if (!request) return;
  SysUtils::MutexLocker locker(m_callbackLock);
  if (request->channel < kChannels) {
    // DeliverAudio and DeliverPicture test this bit under the same lock, so no picture or sound of
    // the channel is delivered after it is cleared. The transformer's own lock is taken inside
    // m_callbackLock here, in the same order as in DeliverPicture; the opposite order could
    // deadlock.
    SetMaskBit(m_addedChannels, request->channel, false);
    if (request->channel >= 1) m_transformers[request->channel]->Reset();
  }
  auto it = std::find_if(m_channelRequests.begin(), m_channelRequests.end(),
                         [&](const std::unique_ptr<PlayerChannelRequest>& held) { return held.get() == request; });
  if (it != m_channelRequests.end()) {
    m_channelRequests.erase(it);
    return;
  }
  // Handed over though never added: still the player's to free.
  const std::unique_ptr<PlayerChannelRequest> dropped(request);
}

rodex::PictureColour CH264Player::ChannelColour(uint32_t channel) const {
  if (channel >= kChannels) return rodex::PictureColour();
  // Range and matrix share one atomic value, so a reader never mixes the parts of two pictures.
  // Range 1 with matrix 6 is stored as 6 * 256 + 1 = 1537.
  const uint32_t packed = m_colours[channel].load(std::memory_order_acquire);
  return rodex::PictureColour{static_cast<int32_t>(packed & 0xFF), static_cast<int32_t>(packed >> 8)};
}

int CH264Player::GetCurrentFrame(uint32_t channel, ST_Rp_Frame* frame) {
  // 1 means a channel out of range, which differs from the 6 that CopyCurrent returns when there
  // is no picture.
  if (channel >= kChannels) return 1;
  return m_transformers[channel]->CopyCurrent(frame);
}

// --- The thread ---

int CH264Player::Run() {
  int64_t nextCycle = SysUtils::monotonicMicros();
  for (;;) {
    int message = -1;
    if (PeekMessage(&message) && message == 0) break;
    // The clock moves first, so reading and delivery in this cycle work with one fresh position.
    UpdateClock();
    FillChannels();
    DeliverAudio();
    DeliverVideo();
    // Cleared before the messages are handled: a seek among them sets it again, and DeliverAudio
    // has to see that in the next cycle.
    m_clockTouched = 0;
    RO_THREAD_MESSAGE taken;
    while (m_queue.Take(&taken)) Handle(taken);
    // Cycles start a period apart: neither the work of a cycle nor a sleep
    // that overran stretches the pace, so a channel at a high speed still
    // gets its picture every period. A thread held up for longer than a
    // period starts again from now instead of running cycles back to back.
    const int64_t period = static_cast<int64_t>(m_cycleSleep.load()) * 1000;
    const int64_t now = SysUtils::monotonicMicros();
    nextCycle += period;
    // With a period of 10 ms and a cycle due at 110 ms, a thread that is ready at 103 sleeps 7 ms.
    // One that is ready only at 125 is more than a period late and goes on at 135. The upper bound
    // does the same when a sleep ended early.
    if (nextCycle < now - period || nextCycle > now + period) nextCycle = now + period;
    if (nextCycle > now) SysUtils::Clock::nap(nextCycle - now);
  }
  ReplyMessage(0);
  return 0;
}

void CH264Player::UpdateClock() {
  const uint32_t now = Now();
  if (m_state.load() == kPlayerPlaying) {
    // A last tick of 0 means the clock has not run yet, so there is no elapsed time to add and the
    // position starts at 0.
    if (m_lastTick == 0) {
      m_lastTick = now;
      m_position = 0;
    } else {
      // At speed 2, a cycle of 40 ms moves the position by 80 ms. The fraction is cut off: 33 ms
      // at speed 0.5 gives 16.
      const uint32_t delta = static_cast<uint32_t>(m_speed.load() * static_cast<float>(now - m_lastTick));
      const uint32_t position = m_position.load();
      if (m_reverse.load())
        // Backward play stops at the start instead of wrapping around.
        m_position = position > delta ? position - delta : 0;
      else
        m_position = position + delta;
      m_lastTick = now;
    }
    m_clockTouched = 1;
  } else {
    // The tick follows the time while nothing plays, so that playing again does not add the length
    // of the pause to the position.
    m_lastTick = now;
  }
}

void CH264Player::Handle(RO_THREAD_MESSAGE& message) {
  switch (message.code) {
    case kMsgPlay:
      HandlePlay(message.value);
      break;
    case kMsgPause:
      HandlePause(message.value);
      break;
    case kMsgStop:
      StopPlayback(message.value);
      break;
    case kMsgReversePlay:
      HandleReversePlay();
      break;
    case kMsgNextFrame:
      HandleNextFrame(message.argument);
      break;
    case kMsgPreviousFrame:
      HandlePreviousFrame(message.argument);
      break;
    case kMsgSeek:
      SeekAll(static_cast<uint32_t>(message.argument), message.value != 0);
      break;
    case kMsgReset:
      ResetSlots(message.value);
      break;
    case kMsgOpen:
      OpenRecord(std::move(message.open));
      break;
    case kMsgExport:
      HandleExport(std::move(message.exportRequest));
      break;
    case kMsgSpeed:
      if (message.value == 1) HandleSpeed(BitsFloat(static_cast<uint32_t>(message.argument)));
      break;
    case kMsgDropAudio:
      HandleDropAudio(message.value, static_cast<int64_t>(message.argument));
      break;
    case kMsgExactPrevious:
      HandleExactPrevious(message.argument);
      break;
    case kMsgExactNext:
      HandleExactNext(message.argument);
      break;
    default:
      break;
  }
}

void CH264Player::SendStatus(uint64_t channel, int32_t code) {
  if (channel >= kChannels) return;
  // The user's function runs under the lock, on the thread that reports the status; a slow one
  // holds up playback.
  SysUtils::MutexLocker locker(m_callbackLock);
  const Callbacks& c = m_callbacks[channel];
  if (c.status) c.status(code, c.statusUser);
}

bool CH264Player::RebuildChain(ChannelSlot& slot) {
  // A slot without a source has no codec to ask for, so the chain is rebuilt for the codec its
  // decoder had last.
  const uint32_t codec = slot.active() ? slot.current().source->GetCodec() : slot.media.videoDecoder.fourCC;
  return RebuildVideoChain(slot.media, codec, slot.direct);
}

void CH264Player::ReturnToNormalSpeed() {
  const float speed = m_speed.load();
  // Drop mode 2 is left only when the speed was above 1; at 1 or below it stays, since leaving it
  // would trigger a seek.
  if (m_dropMode != 2 || speed > 1) SetDropMode(1);
  const uint32_t state = m_state.load();
  // After fast play the channels are read again up to the position. m_speed is set only at the
  // end, because the steps before it depend on the old speed.
  if (speed > 1 && (state == kPlayerPaused || state == kPlayerPlaying)) SeekAll(m_position.load(), true);
  m_cycleSleep = TextProtocols::settings().playerCycleSleepMs;
  m_speed = 1.0f;
}

void CH264Player::SetDropMode(uint32_t mode) {
  if (mode == m_dropMode) return;
  const uint32_t previous = m_dropMode.load();
  for (ChannelSlot& slot : m_slots) {
    if (!slot.active()) continue;
    slot.current().source->DropFrame(static_cast<int>(mode));
    // In mode 2 the source may have run to its end ahead of the clock. The seek below reads again,
    // so that end no longer counts.
    if (previous == 2) slot.current().endOfFile = 0;
  }
  // Stored before the seek, so that CatchUp saves and restores the new mode and not mode 2.
  m_dropMode = mode;
  if (previous == 2) SeekAll(m_position.load(), true);
}

void CH264Player::HandleSpeed(float speed) {
  const float current = m_speed.load();
  // Mode 2 survives a speed-up but not a slow-down. Going from 4 to 0.5 ends in mode 0 with the
  // slow cycle sleep; going from 4 to 2 ends in mode 1 with the normal one.
  if (m_dropMode != 2 || speed < current) SetDropMode(speed >= 1 ? 1 : 0);
  const uint32_t state = m_state.load();
  // Slowing down reads every channel again from the position, because what was queued was read for
  // the faster pace.
  if (speed < current && (state == kPlayerPaused || state == kPlayerPlaying)) SeekAll(m_position.load(), true);
  const TextProtocols::Settings& config = TextProtocols::settings();
  m_cycleSleep = speed < 1 ? config.playerSlowCycleSleepMs : config.playerCycleSleepMs;
  m_speed = speed;
}

void CH264Player::SeekAll(uint32_t target, bool catchUp) {
  const uint32_t before = m_position.exchange(target);
  // Marks the clock as moved even when it is paused; without the mark DeliverAudio would skip the
  // next cycle.
  m_clockTouched = 1;
  // During backward play nothing is read here. With the queues empty and the backward marks
  // forgotten, FillChannels fetches the right picture in its next pass.
  if (m_reverse.load() && m_state.load() == kPlayerPlaying) {
    // Backward play goes on from the new time; what it read for the old
    // one, decoded or still in the decoder, is no longer due.
    if (target != before) {
      for (ChannelSlot& slot : m_slots) {
        if (!slot.active()) continue;
        RebuildChain(slot);
        slot.media.queues.ClearVideo();
        ForgetBackward(slot, -1);
      }
    }
    return;
  }
  for (int i = 0; i < kSlots; ++i) {
    ChannelSlot& slot = m_slots[i];
    if (!slot.active()) continue;
    // The chain is rebuilt before the queues are emptied, because the old decoder may still hold
    // pictures of the old place.
    RebuildChain(slot);
    slot.media.queues.ClearAll();
    SeekChannel(i, target, catchUp ? kCatchUp : kReadOne);
    if (slot.active()) slot.current().endOfFile = 0;
  }
  m_reverse = 0;
}

void CH264Player::SeekChannel(int index, int64_t target, SeekMode mode) {
  // A target outside the record is ignored without a status, and the slot stays where it was.
  if (index < 0 || index >= kSlots || target < 0 || target > static_cast<int64_t>(m_duration.load())) return;
  ChannelSlot& slot = m_slots[index];
  if (!slot.active()) return;
  // The seek gets the address of this field, and FetchBackward reads back from it where the
  // recorder landed.
  slot.seekTarget = target;
  if (!slot.current().source->Seek(&slot.seekTarget)) return;
  // The recorder reads from the new place: an end reached earlier (reading
  // runs ahead of the clock) no longer holds, and the catch-up must read.
  slot.current().endOfFile = 0;
  switch (mode) {
    case kReadOne:
      ReadFrame(index, false, false, false);
      break;
    case kCatchUp:
      CatchUp(index, target, true, true);
      break;
    case kCatchUpKeepMode:
      CatchUp(index, target, false, true);
      break;
    case kCatchUpWithAudio:
      CatchUp(index, target, true, false);
      break;
  }
}

// Reads from the place a seek landed on up to the target, since pictures after a key picture need
// the ones between to be decoded. With a target of 5000 and sets at 4000, 4400, 4800 and 5200, all
// four are read and the last one ends the loop.
void CH264Player::CatchUp(int index, int64_t target, bool changeMode, bool skipAudio) {
  if (target < 0 || target > static_cast<int64_t>(m_duration.load())) return;
  const uint32_t old = m_dropMode.load();
  // Mode 2 is not left here: SetDropMode would answer with SeekAll and so start another catch-up
  // from inside this one.
  if (old != 2 && changeMode) SetDropMode(1);
  ChannelSlot& slot = m_slots[index];
  int failures = 0;
  while (slot.active() && !slot.current().endOfFile && IsConnected()) {
    int64_t setTime = 0;
    if (!ReadFrame(index, false, false, skipAudio, &setTime)) {
      // Failures add up over the whole catch-up and are not reset by a good read, so a poor
      // connection cannot keep the loop going for ever.
      if (++failures > TextProtocols::settings().playerReadFailureLimit) break;
      continue;
    }
    if (!slot.active() || slot.current().endOfFile) break;
    if (setTime >= target) break;
  }
  if (changeMode) SetDropMode(old);
}

bool CH264Player::ReadFrame(int index, bool skipKey, bool skipNonKey, bool skipAudio, int64_t* setTime,
                            bool* headerChanged) {
  // Reads one set and passes its parts to the decoder, the sound queue or, for raw channels,
  // straight to the picture queue. True also covers the end of the file, so callers have to test
  // endOfFile before they use setTime, which is written only when a set arrived.
  ChannelSlot& slot = m_slots[index];
  if (!slot.active()) return false;
  ChannelRecord& record = slot.current();
  const uint64_t channel = record.channel;
  CRmtFileDataSource& source = *record.source;
  uint8_t setHeader[RoppWire::kFrameSetHeaderBytes] = {};
  std::vector<uint32_t> values;
  const int result = source.NextFrame(setHeader, &values);
  // Fatal for the whole player, not just for this channel: every slot is emptied, and references
  // to its source are no longer usable.
  if (result == 2) {
    SendStatus(channel, kPlayerReadFailed);
    ResetSlots(-1);
    m_connected = 0;
    return false;
  }
  if (result == 1) {
    record.endOfFile = 1;
    SendStatus(channel, kPlayerEndOfFile);
    return true;
  }
  // Read as a signed value from bytes 8 to 11 of the set header, lowest byte first.
  if (setTime) *setTime = static_cast<int32_t>(ReadLE32(setHeader + 8));
  if (headerChanged) *headerChanged = (setHeader[6] & kHeaderChangedBit) != 0;
  if (setHeader[6] & kHeaderChangedBit) {
    RebuildVideoChain(slot.media, source.GetCodec(), slot.direct);
    try {
      const RmtPictureSize size = source.GetPictureSize();
      record.width = size.width;
      record.height = size.height;
    } catch (const exceptionFindNothing&) {
      SendStatus(channel, kPlayerUnknownCodec);
      // Without a known picture size the channel cannot go on, so it is marked as ended and is not
      // read again until a seek clears the mark.
      record.endOfFile = 1;
      return false;
    }
  }
  // The set header's length is the recorder's word; never read past what arrived.
  const uint32_t length = std::min(ReadLE32(setHeader), source.FrameLength());
  const uint32_t codec = source.GetCodec();
  std::vector<const uint8_t*> data;
  std::vector<ROSPSubFrameHeader> headers;
  // The parts are not copied: data points into the source's own buffer, so each part has to be
  // used before the next set is read.
  SplitSubFramesInPlace(codec, source.GetFrameBuffer(), static_cast<int>(std::min<uint32_t>(length, INT32_MAX)), &data,
                        &headers);
  // All parts of a set share its first time value; a set without values counts as time 0.
  const int64_t time = values.empty() ? 0 : static_cast<int32_t>(values[0]);
  for (size_t i = 0; i < headers.size(); ++i) {
    const uint16_t type = headers[i].frameType;
    const uint32_t size = headers[i].length;
    if (!IsAudioType(type)) {
      const bool key = IsVideoKeyType(type);
      if (channel < kChannels && m_raw[channel]) {
        if (key) {
          // The size comes packed with the width in the upper 32 bits and the height in the lower,
          // so 1920 x 1080 is 1920 * 2^32 + 1080. A result of 0 keeps the size known so far.
          const uint64_t probed = ProbePictureSize(codec, data[i], size);
          if (probed) {
            record.height = static_cast<int32_t>(probed & 0xFFFFFFFFu);
            record.width = static_cast<int32_t>(probed >> 32);
          }
        }
        // The queue outlives the source's buffer, so a raw frame needs memory of its own. When
        // none can be had, only this frame is dropped.
        SysUtils::RefcntPointer copy = CopyToSharedBuffer(data[i], size);
        if (!copy.buffer()) continue;
        auto frame = std::make_unique<rodex::FrameAttributes>();
        frame->size = static_cast<int32_t>(size);
        frame->data = copy;
        frame->compressed = true;
        frame->keyFrame = key;
        frame->auxValue = FourCCToCodecKind(codec);
        frame->width = record.width;
        frame->height = record.height;
        frame->time = time;
        slot.media.queues.AppendPicture(std::move(frame));
        continue;
      }
      // HandleExactPrevious sets both flags to walk through the set times without passing pictures
      // to the decoder.
      if ((key && skipKey) || (!key && skipNonKey)) continue;
      PushVideo(slot.media, data[i], size, time, key);
    } else if (!skipAudio) {
      PushAudio(slot.media, AudioCodecIdForType(type), data[i], size, time);
    }
  }
  return true;
}

void CH264Player::FillChannels() {
  const TextProtocols::Settings& config = TextProtocols::settings();
  const float speed = m_speed.load();
  for (int i = 0; i < kSlots; ++i) {
    ChannelSlot& slot = m_slots[i];
    if (!slot.active()) continue;
    if (!m_reverse.load()) {
      // Pictures still being decoded count as waiting: on a slow machine
      // reading would otherwise run far ahead of the clock.
      const size_t waiting = slot.media.queues.VideoCount() + static_cast<size_t>(PendingVideo(slot.media));
      if (slot.current().endOfFile || waiting >= config.playerVideoQueueLimit) continue;
      // Sets to read in one cycle: 2 at speed 1, 1 at speed 0.5 and 5 at speed 4. In drop mode 2
      // from speed 9 on, it is half the speed, so 8 at speed 16.
      const int n = m_dropMode == 2 && static_cast<int>(speed) >= 9 ? static_cast<int>(speed * 0.5f)
                                                                    : static_cast<int>(speed) + 1;
      for (int k = 0; k < n; ++k) {
        // Unlike CatchUp, which puts up with a number of failures, a single failed read here
        // empties all slots and marks the player as disconnected.
        if (!ReadFrame(i, false, false, false)) {
          ResetSlots(-1);
          m_connected = 0;
          return;
        }
        if (!slot.active() || slot.current().endOfFile) break;
        // The bound on waiting pictures holds within the cycle too: at
        // high speeds a cycle would otherwise block on dozens of
        // requests while the clock runs far past what they bring.
        if (slot.media.queues.VideoCount() + static_cast<size_t>(PendingVideo(slot.media)) >=
            config.playerVideoQueueLimit)
          break;
      }
    } else {
      // A picture still in the decoder is one already asked for.
      if (slot.current().endOfFile || slot.media.queues.VideoCount() > 0 || PendingVideo(slot.media) > 0) continue;
      if (m_state.load() == kPlayerPlaying) FetchBackward(i);
    }
  }
}

// For both times -1 means none. Passing the time of the picture on screen keeps that picture from
// being fetched again; passing -1 lets the next fetch start at the position itself.
void CH264Player::ForgetBackward(ChannelSlot& slot, int64_t shown) {
  slot.backShown = shown;
  slot.backFetched = -1;
  slot.backDone = false;
}

// Reads the key picture before the one shown last (or at the position, once
// the clock has passed that one), unless it was read already: the recorder
// lands every seek on a key picture, so asking again for the same group
// would only bring the same picture back.
void CH264Player::FetchBackward(int index) {
  ChannelSlot& slot = m_slots[index];
  if (slot.backDone || !slot.active()) return;
  int64_t target = m_position.load();
  // With 5000 shown and the clock still at 5200, the target becomes 4999. If the recorder lands on
  // 4000, that picture waits until the clock reaches 5000; once it is shown, the next target is
  // 3999 at most.
  if (slot.backShown >= 0 && target >= slot.backShown) target = slot.backShown - 1;
  if (target < 0 || target > static_cast<int64_t>(m_duration.load())) return;
  // The group that holds this target was already fetched, so there is nothing to ask for until the
  // clock or the shown picture moves further back.
  if (slot.backFetched >= 0 && target >= slot.backFetched) return;
  // Strictly before both the last fetched and the last shown picture. An equal time would bring
  // back the same picture.
  const auto older = [&slot](int64_t t) {
    return (slot.backFetched < 0 || t < slot.backFetched) && (slot.backShown < 0 || t < slot.backShown);
  };
  slot.seekTarget = target;
  if (!slot.current().source->Seek(&slot.seekTarget)) {
    // Asked again every cycle, a refusal would flood the recorder.
    slot.backDone = true;
    return;
  }
  slot.current().endOfFile = 0;
  // Nothing before the start: the recorder lands on its first picture.
  if (!older(slot.seekTarget)) {
    slot.backDone = true;
    return;
  }
  // Backward play is silent: sound read here would wait in the queue and
  // come out all at once when forward play reaches its time.
  int64_t setTime = -1;
  if (!ReadFrame(index, false, false, true, &setTime) || !slot.active() || slot.current().endOfFile) return;
  // The set that arrived is checked as well as the landing place; if it is no older, going back
  // has come to its end and later cycles stop asking.
  if (!older(setTime)) slot.backDone = true;
  slot.backFetched = setTime;
}

void CH264Player::DeliverAudio() {
  if (m_state.load() == kPlayerStopped || m_reverse.load() || !m_clockTouched) return;
  // Sound is handed out at speeds from 1 to just under 2. At other speeds due packets are still
  // taken out and discarded, so they neither pile up nor play late.
  const bool deliver = static_cast<int>(m_speed.load()) == 1;
  const int64_t position = m_position.load();
  for (ChannelSlot& slot : m_slots) {
    if (!slot.active()) continue;
    const uint64_t channel = slot.current().channel;
    for (;;) {
      const ChannelFrameQueues::Packet packet =
          slot.media.queues.PopAudioIf([&](const AudioPacket& p) { return p.time <= position; });
      if (!packet) break;
      if (deliver && channel < kChannels) {
        SysUtils::MutexLocker locker(m_callbackLock);
        const Callbacks& c = m_callbacks[channel];
        if (MaskBit(m_addedChannels, static_cast<uint32_t>(channel)) && c.audio) {
          CDateTime start;
          {
            // m_timeLock is taken inside m_callbackLock here, so no code may take the two in the
            // opposite order.
            std::lock_guard<std::mutex> timeLocker(m_timeLock);
            start = m_start;
          }
          ST_Rp_DataTime when;
          (start + Milliseconds(packet->time)).ToDataTime(&when);
          c.audio(when, static_cast<uint8_t*>(packet->data.buffer()), static_cast<int32_t>(packet->size),
                  packet->bitsPerSample, packet->sampleRate, packet->channels, c.audioUser);
        }
      }
    }
  }
}

void CH264Player::DeliverVideo() {
  const uint32_t state = m_state.load();
  if (state == kPlayerStopped) return;
  const TextProtocols::Settings& config = TextProtocols::settings();
  // The clock is shared by all slots, so it may jump over a gap only when a single channel is
  // active; otherwise the others would lose what lies between.
  int activeCount = 0;
  for (ChannelSlot& slot : m_slots) activeCount += slot.active() ? 1 : 0;
  bool unfinished = false;
  for (ChannelSlot& slot : m_slots) {
    if (!slot.active()) continue;
    ChannelRecord& record = slot.current();
    ChannelFrameQueues::Picture taken;
    bool ended = false;
    {
      ChannelFrameQueues& queues = slot.media.queues;
      const uint32_t duration = m_duration.load();
      // Held only while a picture is chosen. Conversion and the user's callback come after it is
      // released, so new pictures can be queued meanwhile.
      SysUtils::MutexLocker locker(queues.VideoLock());
      std::list<ChannelFrameQueues::Picture>& video = queues.Video();
      if (!m_reverse.load()) {
        while (!video.empty()) {
          const int64_t position = m_position.load();
          const rodex::FrameAttributes* head = video.front().get();
          // Once the position or the next picture lies past the record's end, the rest of the
          // queue is dropped and the channel counts as ended.
          if (position > static_cast<int64_t>(duration) || head->time > static_cast<int64_t>(duration)) {
            queues.ClearVideo();
            record.endOfFile = 1;
            ended = true;
            break;
          }
          // Each due picture replaces the one taken before, so only the newest due one is shown.
          // With 1000, 1040 and 1080 waiting and the clock at 1060, 1000 is dropped, 1040 is shown
          // and 1080 stays.
          if (head->time <= position) {
            taken = std::move(video.front());
            video.pop_front();
            continue;
          }
          const float speed = m_speed.load();
          // Above speed 1 the limit is scaled by an eighth of the speed: a setting of 2000 ms
          // becomes 1000 ms at speed 4 and 2000 ms at speed 8.
          const int64_t limit =
              speed > 1 ? static_cast<uint32_t>(speed * config.playerGapJumpMs * 0.125) : config.playerGapJumpMs;
          if (head->time - position > limit && activeCount == 1) {
            // Moves the clock to the next picture across a gap in the record, so that picture is
            // due in the next cycle.
            m_position = static_cast<uint32_t>(head->time);
            m_clockTouched = 1;
            // Keeps the lag tests below from taking the jump for a slow machine and raising the
            // drop mode.
            m_positionJumped = 1;
          }
          break;
        }
      } else {
        const int64_t position = m_position.load();
        const bool playing = state == kPlayerPlaying;
        const int64_t shown = slot.backShown;
        // A picture decoded for a position the clock has since fallen
        // below is never due again, and one at or (while playing) after
        // the picture shown last was shown already; kept, either would
        // stop the refill (which waits for an empty queue) and freeze
        // backward play.
        while (!video.empty() && (video.back()->time >= position || video.back()->time == shown ||
                                  (playing && shown >= 0 && video.back()->time > shown)))
          video.pop_back();
        // The newest remaining picture is due once the clock has left the
        // one shown before it. A frame step back shows the newest picture
        // before its position as its catch-up decodes them, each nearer
        // than the one before.
        if (!video.empty() && (shown < 0 || position <= shown || video.back()->time > shown)) {
          taken = std::move(video.back());
          video.pop_back();
          slot.backShown = taken->time;
          // Only playing goes on to the older pictures.
          if (!playing) queues.ClearVideo();
        }
      }
      // After an open the player is paused at 0 and the first picture may lie later, at 40 for
      // example, so it would never become due. This takes the first one at or after the position
      // and discards those before it.
      if (!taken && slot.stillFrame && state == kPlayerPaused) {
        while (!video.empty()) {
          ChannelFrameQueues::Picture head = std::move(video.front());
          video.pop_front();
          if (head->time >= static_cast<int64_t>(m_position.load())) {
            taken = std::move(head);
            break;
          }
        }
        if (taken) slot.stillFrame = 0;
      }
      // Pictures still in the decoder are not shown yet: the channel
      // has not finished while any are.
      if (!(record.endOfFile && video.empty() && PendingVideo(slot.media) == 0)) unfinished = true;
    }
    // Sent only now, when the queue lock is free, because the status calls the user's code.
    if (ended) SendStatus(record.channel, kPlayerEndOfFile);
    if (!taken) continue;
    // One still picture after an open, whichever way it was found.
    slot.stillFrame = 0;
    DeliverPicture(slot, taken.get());
    slot.lastDelivered = taken->time;
    // The clock has run too far past the picture just shown, so the drop mode goes up one step,
    // from 0 to 1 or from 1 to 2. With a lag of 500 ms allowed, a picture of 10000 shown at 10600
    // counts.
    if (!m_positionJumped && state == kPlayerPlaying &&
        static_cast<int64_t>(m_position.load()) > slot.lastDelivered + config.playerLagMs) {
      if (m_dropMode == 1)
        SetDropMode(2);
      else if (m_dropMode == 0)
        SetDropMode(1);
    }
    m_positionJumped = 0;
  }
  // Playback stops by itself once every active channel has ended, its queue is empty and its
  // decoder holds nothing more.
  if (!unfinished && m_state.load() == kPlayerPlaying) StopPlayback(-1);
  // Mode 2 was not enough to keep up, so the channels seek straight to the clock and read one set
  // each, without a catch-up that would cost more time. The lag is measured on the first slot.
  if (!m_positionJumped && m_state.load() == kPlayerPlaying && m_dropMode == 2 &&
      static_cast<int64_t>(m_position.load()) > m_slots[0].lastDelivered + config.playerDropSeekLagMs)
    SeekAll(m_position.load(), false);
}

void CH264Player::DeliverPicture(ChannelSlot& slot, rodex::FrameAttributes* picture) {
  ChannelRecord& record = slot.current();
  const uint64_t channel = record.channel;
  if (channel >= kChannels || !picture->data.buffer() || picture->size <= 0) return;
  CDateTime start;
  {
    std::lock_guard<std::mutex> locker(m_timeLock);
    start = m_start;
  }
  const CDateTime when = start + Milliseconds(picture->time);
  const CDateTimeSpan t = Milliseconds(picture->time);
  color_space_transformer& transformer = *m_transformers[channel];
  // A removed channel keeps no picture: the check and the conversion are
  // one step against a removal, which clears the bit under this lock.
  SysUtils::MutexLocker locker(m_callbackLock);
  if (!MaskBit(m_addedChannels, static_cast<uint32_t>(channel))) return;
  // Without a current picture there is nothing to compare with, so the masks for this time are
  // fetched. Later they change only when the new picture lies in another file than the last one;
  // if that cannot be told, the old masks stay.
  if (transformer.GetLength() <= 0) {
    transformer.SetMasks(record.source->MasksAt(t));
  } else {
    bool ok = false;
    const bool same = record.source->SameFile(t, transformer.GetPictureTime() - start, &ok);
    if (ok && !same) transformer.SetMasks(record.source->MasksAt(t));
  }
  const int32_t length =
      transformer.Convert(static_cast<uint8_t*>(picture->data.buffer()), static_cast<uint32_t>(picture->size),
                          picture->width, picture->height, when, picture->colour);
  if (length <= 0) return;
  // Stored before the callback runs, so that a call to ChannelColour from inside it gets the
  // colour of this picture.
  m_colours[channel].store(
      (static_cast<uint32_t>(picture->colour.range) & 0xFF) | (static_cast<uint32_t>(picture->colour.matrix) << 8),
      std::memory_order_release);
  const Callbacks& c = m_callbacks[channel];
  if (!c.video) return;
  ST_Rp_DataTime time;
  when.ToDataTime(&time);
  const int32_t width = transformer.GetWidth();
  const int32_t height = transformer.GetHeight();
  // The callback gets the transformer's own buffer, not a copy. The next conversion overwrites it,
  // so the data must not be used after the callback returns.
  transformer.ReadPicture([&](const uint8_t* data, int32_t size) {
    c.video(time, const_cast<uint8_t*>(data), size, width, height, c.videoUser);
  });
}

void CH264Player::RestartSlot(int index, int64_t target, SeekMode mode) {
  ChannelSlot& slot = m_slots[index];
  RebuildChain(slot);
  if (slot.active()) slot.current().endOfFile = 0;
  // Has to come before the seek, whose catch-up already puts new pictures into these queues.
  slot.media.queues.ClearAll();
  SeekChannel(index, target, mode);
}

void CH264Player::HandlePlay(int value) {
  // Turning round during backward play keeps the state and the speed; each channel is read again
  // up to the position, and the direction changes last.
  if (m_reverse.load() && m_state.load() == kPlayerPlaying) {
    for (int i = 0; i < kSlots; ++i) {
      if (!m_slots[i].active()) continue;
      RebuildChain(m_slots[i]);
      // Forward play starts with the pictures and sound of its position.
      m_slots[i].media.queues.ClearAll();
      SeekChannel(i, m_position.load(), kCatchUp);
    }
    m_reverse = 0;
    return;
  }
  // Older pictures a frame step back decoded are not shown going forward.
  if (m_reverse.load()) {
    for (ChannelSlot& slot : m_slots)
      if (slot.active()) slot.media.queues.ClearVideo();
  }
  for (int i = 0; i < kSlots; ++i) {
    // A negative value means every slot, any other value a single one.
    if ((value < 0 || value == i) && m_slots[i].active()) m_slots[i].current().endOfFile = 0;
  }
  ReturnToNormalSpeed();
  // Normal play starts in mode 0; DeliverVideo raises it again if the channel lags.
  SetDropMode(0);
  m_reverse = 0;
  m_state = kPlayerPlaying;
}

void CH264Player::HandlePause(int value) {
  if (m_state.load() == kPlayerPaused) return;
  ReturnToNormalSpeed();
  // With a slot number the request only brings the speed back to normal; the shared clock stops
  // only for a negative value.
  if (value < 0) m_state = kPlayerPaused;
}

void CH264Player::HandleReversePlay() {
  // Everything decoded for forward play is thrown away. With 5000 shown last and the clock at
  // 5020, the first fetch asks for 4999; a last picture that lies after the position says nothing
  // about what is on screen, so the fetch starts at the position.
  for (ChannelSlot& slot : m_slots) {
    if (!slot.active()) continue;
    RebuildChain(slot);
    slot.media.queues.ClearAll();
    // An end reached going forward says nothing about going back; left
    // set, it would stop the backward refill and end playback at once.
    slot.current().endOfFile = 0;
    // The picture on screen is not read again.
    ForgetBackward(slot, slot.lastDelivered <= static_cast<int64_t>(m_position.load()) ? slot.lastDelivered : -1);
  }
  m_reverse = 1;
  m_state = kPlayerPlaying;
}

void CH264Player::StopPlayback(int value) {
  if (m_state.load() == kPlayerStopped) return;
  if (value < 0) m_state = kPlayerStopped;
  // Rewinds the shared clock even when only one slot is meant. The restarted slots are read from
  // 0, so a later play begins there without a seek.
  m_position = 0;
  m_clockTouched = 1;
  for (int i = 0; i < kSlots; ++i) {
    if ((value < 0 || value == i) && m_slots[i].active()) RestartSlot(i, 0, kCatchUp);
  }
}

void CH264Player::HandleNextFrame(uint64_t step) {
  const uint32_t duration = m_duration.load();
  if (step != 0) {
    // A step is a jump in milliseconds. From 9000, a step of 2000 in a record of 10000 would reach
    // 11000, past the end, so playback stops instead.
    const int64_t target = static_cast<int64_t>(m_position.load()) + static_cast<int64_t>(step);
    if (target <= static_cast<int64_t>(duration))
      SeekAll(static_cast<uint32_t>(target), true);
    else
      StopPlayback(-1);
    return;
  }
  if (m_state.load() != kPlayerPaused) {
    ReturnToNormalSpeed();
    m_state = kPlayerPaused;
  }
  // Without a step, the clock moves on by the set frame step, at most to the end. DeliverVideo
  // then shows the newest picture that has become due.
  m_position = std::min<uint32_t>(m_position.load() + TextProtocols::settings().playerFrameStepMs, duration);
  m_clockTouched = 1;
  // After a step back the queue holds older pictures, so the channels are read again for the
  // forward direction.
  if (m_reverse.load()) {
    m_reverse = 0;
    for (int i = 0; i < kSlots; ++i) {
      if (m_slots[i].active()) RestartSlot(i, m_position.load(), kCatchUp);
    }
  }
}

void CH264Player::HandlePreviousFrame(uint64_t step) {
  if (step != 0) {
    const uint32_t position = m_position.load();
    // A step longer than the position goes to 0, because the unsigned subtraction would wrap.
    SeekAll(position > step ? static_cast<uint32_t>(position - step) : 0, true);
    m_clockTouched = 1;
    return;
  }
  if (m_state.load() != kPlayerPaused) {
    ReturnToNormalSpeed();
    m_state = kPlayerPaused;
  }
  const uint32_t stepMs = TextProtocols::settings().playerFrameStepMs;
  const uint32_t position = m_position.load();
  m_position = position > stepMs ? position - stepMs : 0;
  // Set although the player is paused: DeliverVideo then picks the newest picture before the
  // position instead of waiting for one to become due.
  m_reverse = 1;
  m_clockTouched = 1;
  for (int i = 0; i < kSlots; ++i) {
    if (!m_slots[i].active()) continue;
    RebuildChain(m_slots[i]);
    m_slots[i].media.queues.ClearAll();
    ForgetBackward(m_slots[i], -1);
    // From 5000 with a frame step of 40, the target is 4960; the catch-up decodes up to it, and
    // the newest picture before 4960 is shown. The drop mode is left as it is.
    SeekChannel(i, m_position.load(), kCatchUpKeepMode);
  }
}

void CH264Player::HandleDropAudio(int value, int64_t slotValue) {
  for (int i = 0; i < kSlots; ++i) {
    // A negative slot value applies to all slots.
    if (slotValue >= 0 && slotValue != i) continue;
    if (m_slots[i].active()) m_slots[i].current().source->DropAudio(value == 1 ? 1 : 0);
  }
}

void CH264Player::HandleExactPrevious(uint64_t channel) {
  SendStatus(channel, kPlayerExactPreviousStarted);
  if (m_state.load() != kPlayerPaused) {
    ReturnToNormalSpeed();
    m_state = kPlayerPaused;
  }
  int64_t t = m_position.load();
  for (int i = 0; i < kSlots; ++i) {
    ChannelSlot& slot = m_slots[i];
    // Only the named channel is searched for the time; the others follow to the same position
    // further down.
    if (!slot.active() || slot.current().channel != channel) continue;
    RebuildChain(slot);
    slot.media.queues.ClearAll();
    slot.seekTarget = m_position.load();
    if (slot.current().source->Seek(&slot.seekTarget)) {
      slot.current().endOfFile = 0;
      int64_t found = 0;
      int failures = 0;
      bool normal = true;
      for (;;) {
        if (!slot.active() || slot.current().endOfFile) break;
        if (!IsConnected()) {
          normal = false;
          break;
        }
        int64_t setTime = 0;
        if (!ReadFrame(i, true, true, true, &setTime)) {
          if (++failures > TextProtocols::settings().playerReadFailureLimit) {
            normal = false;
            break;
          }
          continue;
        }
        if (!slot.active() || slot.current().endOfFile) break;
        if (setTime > static_cast<int64_t>(m_position.load())) break;
        // Holds the last set time that is not after the position when the loop ends.
        found = setTime;
      }
      // Going 2 ms below the found time makes the set before it the one to show. With the clock at
      // 5000 and sets at 4940, 4980 and 5020, found is 4980 and t is 4978, so 4980 is no longer
      // eligible and 4940 is shown. Times under 3 go to 0, and an interrupted search leaves the
      // position alone.
      if (normal) t = found < 3 ? 0 : found - 2;
    }
    break;
  }
  m_position = static_cast<uint32_t>(t);
  m_clockTouched = 1;
  // All channels move to the new time, not only the searched one, so that they stay in step with
  // the shared clock.
  for (int i = 0; i < kSlots; ++i) {
    if (!m_slots[i].active()) continue;
    ForgetBackward(m_slots[i], -1);
    RestartSlot(i, t, kCatchUp);
  }
  m_reverse = 1;
  SendStatus(channel, kPlayerExactPreviousDone);
}

void CH264Player::HandleExactNext(uint64_t channel) {
  SendStatus(channel, kPlayerExactNextStarted);
  const uint32_t b = m_position.load();
  if (m_state.load() != kPlayerPaused) {
    ReturnToNormalSpeed();
    m_state = kPlayerPaused;
  }
  for (int i = 0; i < kSlots; ++i) {
    ChannelSlot& slot = m_slots[i];
    if (!slot.active()) continue;
    RebuildChain(slot);
    slot.current().endOfFile = 0;
    slot.media.queues.ClearAll();
    // The other channels are only read up to the old position; the clock moves by what the named
    // channel finds.
    if (slot.current().channel != channel) {
      SeekChannel(i, b, kCatchUp);
      continue;
    }
    slot.seekTarget = b;
    if (!slot.current().source->Seek(&slot.seekTarget)) {
      SendStatus(channel, kPlayerExactNextFailed);
      continue;
    }
    slot.current().endOfFile = 0;
    int failures = 0;
    for (;;) {
      // A fatal read inside the loop empties the slot, so this is tested before each further read.
      if (!slot.active() || !IsConnected()) {
        SendStatus(channel, kPlayerExactNextFailed);
        break;
      }
      int64_t setTime = 0;
      if (!ReadFrame(i, false, false, false, &setTime)) {
        if (++failures > TextProtocols::settings().playerReadFailureLimit) {
          SendStatus(channel, kPlayerExactNextFailed);
          break;
        }
        continue;
      }
      // At the end of the file the position stays where it was. ReadFrame has already reported the
      // end, so neither found nor failed is sent.
      if (!slot.active() || slot.current().endOfFile) break;
      // The first set after the old position gives the new one. From 5000, with sets at 4980 and
      // 5020, the clock goes to exactly 5020, which makes that picture due in the next cycle.
      if (setTime > static_cast<int64_t>(b)) {
        m_position = static_cast<uint32_t>(std::min<int64_t>(setTime, m_duration.load()));
        m_clockTouched = 1;
        ReadFrame(i, false, false, false);
        SendStatus(channel, kPlayerExactNextFound);
        break;
      }
    }
  }
  m_reverse = 0;
}

void CH264Player::ResetSlot(ChannelSlot& slot) {
  if (!slot.active()) return;
  ChannelRecord& record = slot.current();
  record.channel = 0;
  record.endOfFile = 0;
  record.width = 0;
  record.height = 0;
  record.source.reset();
  slot.media.videoDecoder.release();
  slot.media.queues.ClearAll();
}

void CH264Player::ResetSlots(int value) {
  if (value < 0) {
    for (ChannelSlot& slot : m_slots) ResetSlot(slot);
    // Emptying all slots also forgets the record itself: GetTime then has no valid start, and the
    // duration is 0. Resetting a single slot leaves both, because the other channels still use
    // them.
    std::lock_guard<std::mutex> locker(m_timeLock);
    m_start.Clear();
    m_end.Clear();
    m_duration = 0;
  } else if (value < kSlots) {
    ResetSlot(m_slots[value]);
  }
}

void CH264Player::OpenRecord(std::unique_ptr<PlayerOpenRequest> posted) {
  if (!posted) return;
  m_openRequest = *posted;
  const PlayerOpenRequest& request = m_openRequest;
  CDateTime start, end;
  start.FromDataTime(request.start);
  end.FromDataTime(request.end);
  {
    std::lock_guard<std::mutex> locker(m_timeLock);
    m_start = start;
    m_end = end;
  }
  std::vector<uint32_t> channels;
  // Slots are filled in ascending channel order until none is left: channels 3 and 7 take slots 0
  // and 1.
  for (uint32_t n = 0; n < kChannels && channels.size() < kSlots; ++n) {
    if (MaskBit(request.channelMask, n)) channels.push_back(n);
  }
  uint64_t recordIndex[kChannels];
  {
    SysUtils::MutexLocker locker(m_callbackLock);
    // Copied out under the lock, so that the slow requests to the recorder below do not hold up
    // callers that add or remove channels.
    memcpy(recordIndex, m_recordIndex, sizeof recordIndex);
  }
  for (size_t j = 0; j < channels.size(); ++j) {
    ChannelSlot& slot = m_slots[j];
    const uint32_t channel = channels[j];
    ResetSlot(slot);
    // Only 0 and 1 are taken over; with any other value the slot keeps the index it had.
    if (recordIndex[channel] < 2) slot.recordIndex = recordIndex[channel];
    ChannelRecord& record = slot.current();
    record.source.reset();
    record.source.reset(new CRmtFileDataSource(m_info));
    CRmtFileDataSource& source = *record.source;
    source.Client().Info().SetSessionNo(m_info.GetSessionNo());
    source.Client().SetPort(m_info.GetPort());
    source.Client().SetSelectTimeSeq(static_cast<int>(channel), static_cast<uint32_t>(request.selectFirst[channel]),
                                     static_cast<uint32_t>(request.selectLast[channel]),
                                     static_cast<uint32_t>(request.selectEnabled[channel]));
    source.Files().clear();
    source.SetCurrentFile(0);
    // A refused request gives up the whole opening and empties all slots, while an empty file
    // list, handled next, costs only that one channel.
    if (!source.Client().SetupFileInfo(request.start, request.end, channel, slot.recordIndex, &source.StreamHeader(),
                                       &source.Files())) {
      ResetSlots(-1);
      m_connected = 0;
      SendStatus(channel, kPlayerOpenFailed);
      return;
    }
    if (source.Files().empty()) {
      record.source.reset();
      SendStatus(channel, kPlayerOpenFailed);
      continue;
    }
    slot.direct = false;
    BuildVideoChain(slot.media, source.GetCodec(), false);
    // An unknown size is not an error yet: ReadFrame asks again when a set header reports a
    // change.
    try {
      const RmtPictureSize size = source.GetPictureSize();
      record.width = size.width;
      record.height = size.height;
    } catch (const exceptionFindNothing&) {
    }
    record.channel = channel;
  }
  // A range longer than the millisecond clock can count is cut to its end.
  const int64_t seconds = std::max<int64_t>(0, (end - start).GetTotalSeconds());
  // Counts whole seconds, so 90.5 seconds give 90000. At most 4294967 seconds are used, because
  // 4294967000 ms is the largest such value that fits into 32 bits.
  m_duration = static_cast<uint32_t>(std::min<int64_t>(seconds, UINT32_MAX / 1000) * 1000);
  m_position = 0;
  m_clockTouched = 1;
  m_speed = 1.0f;
  m_reverse = 0;
  bool any = false;
  for (size_t j = 0; j < channels.size(); ++j) any = any || m_slots[j].active();
  if (any) m_state = kPlayerPaused;
  // A second pass, since SeekChannel checks its target against the duration, which is known only
  // now.
  for (size_t j = 0; j < channels.size(); ++j) {
    ChannelSlot& slot = m_slots[j];
    if (!slot.active()) continue;
    // Lets DeliverVideo show one picture although the player is paused.
    slot.stillFrame = 1;
    slot.lastDelivered = 0;
    slot.seekTarget = 0;
    ForgetBackward(slot, -1);
    slot.media.queues.ClearAll();
    SeekChannel(static_cast<int>(j), 0, kCatchUp);
    // The catch-up may have hit a fatal read and emptied the slots, so only a channel that is
    // still active is reported as open.
    if (slot.active()) SendStatus(slot.current().channel, kPlayerOpened);
  }
}
