/*
 * Keeps the playback clock and hands it to the sessions. Callers queue commands; one clock thread
 * executes them in order, then publishes state, time and rate to the registered sessions, gives a
 * pending seek to the thumbnail session and steps the clock tasks. Between publications the time
 * is worked out from a base time, an anchor on the monotonic clock and a rate, so nothing has to
 * tick. Separate mutexes guard time, commands, sessions, tasks and wake-up, and sessions are torn
 * down with none of them held.
 */
#include "engine/streaming/playback/PlaybackPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/streaming/common/FileFinder.h"
#include "engine/streaming/playback/LocalPBSession.h"
#include "engine/streaming/playback/MetadataPBSession.h"
#include "engine/streaming/playback/PBSession.h"
#include "engine/streaming/playback/PlaybackSettings.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Platform.h"
#include "sysutils/Clock.h"

namespace Streaming {

IPBPlayer* CreatePlaybackPlayer() { return new PlaybackPlayer(false); }
IPBPlayer* CreateLocalPlaybackPlayer() { return new PlaybackPlayer(true); }

// Accepts a null argument or an already released player, and nulls the caller's pointer so a
// second call does nothing.
void ReleasePlayer(IPBPlayer** player) {
  if (!player || !*player) return;
  delete *player;
  *player = nullptr;
}

PlaybackPlayer::PlaybackPlayer(bool localMode)
    : localMode_(localMode),
      store_(localMode ? new LocalRecordingStore(&SysUtils::ExtBufMgrAllocator::instance()) : nullptr),
      jumpInterval_(playbackSettings().jumpInterval) {
  // The anchor must be set before the thread starts, since its first pass computes the time from
  // it.
  anchor_ = SysUtils::monotonicMicros();
  clock_.start(&PlaybackPlayer::ClockEntry, this);
}

// Sessions go first, while the clock thread still runs; emptying the registry under the lock
// beforehand means that thread can no longer reach them. After that the thread is told to stop,
// woken and joined.
PlaybackPlayer::~PlaybackPlayer() {
  std::vector<Session*> doomed;
  Session* thumbnail = nullptr;
  {
    std::lock_guard<std::mutex> lock(registryLock_);
    main_ = nullptr;
    doomed.assign(registry_.begin(), registry_.end());
    registry_.clear();
    thumbnail = thumbnail_;
    thumbnail_ = nullptr;
  }
  // Outside the lock: a session's teardown joins its threads, which may be
  // calling back into the player (a frame step moving the clock).
  for (Session* s : doomed) delete s;
  if (thumbnail) {
    thumbnail->Disconnect();
    delete thumbnail;
  }
  clock_.stop();
  {
    std::lock_guard<std::mutex> lock(wakeLock_);
    // Set under wakeLock_, so the clock thread cannot test it, miss the change and then sleep
    // through the notification.
    stopping_ = true;
  }
  wakeCond_.notify_all();
  clock_.join();
}

void PlaybackPlayer::ClockEntry(const std::atomic<bool>* stop, void* self) {
  static_cast<PlaybackPlayer*>(self)->RunClock(stop);
}

// Clock units per microsecond, signed: speed 2 gives twice clockUnitsPerMicro, negated in reverse,
// and 0 while not running. The caller holds timeLock_, which guards reverse_.
double PlaybackPlayer::Rate() const {
  if (!running_.load()) return 0.0;
  const double rate = static_cast<double>(speed_.load()) * static_cast<double>(playbackSettings().clockUnitsPerMicro);
  return reverse_ ? -rate : rate;
}

time64_t PlaybackPlayer::ClockAt(int64_t now) const { return ClockAfter(time_, Rate(), now - anchor_); }

// Makes `now` the new base, so elapsed time starts again at 0. Without this step before a change
// of speed or direction, the new rate would be applied to time that passed under the old one.
void PlaybackPlayer::Fold(int64_t now) {
  time_ = ClockAt(now);
  anchor_ = now;
}

time64_t PlaybackPlayer::GetTime() {
  std::lock_guard<std::mutex> lock(timeLock_);
  return ClockAt(SysUtils::monotonicMicros());
}

// The flag outlasts the notification: a wake during a pass makes the next wait return at once.
// Several wakes before that wait merge into one pass.
void PlaybackPlayer::Wake() {
  {
    std::lock_guard<std::mutex> lock(wakeLock_);
    wakeRequested_ = true;
  }
  wakeCond_.notify_one();
}

// Returns a ticket. Once publishedThrough_ has reached it, the commands queued before this call
// have been handled and a status published after them.
uint64_t PlaybackPlayer::RequestPublication() {
  uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(commandLock_);
    ticket = ++queued_;
  }
  Wake();
  return ticket;
}

// The clock moves by itself (sessions work it out from the monotonic clock),
// so this thread sleeps until a command, a thumbnail seek or a frame step
// changes something, or until the next round in which sessions measure their
// frame and bit rates.
void PlaybackPlayer::RunClock(const std::atomic<bool>* stop) {
  while (!stop->load()) {
    {
      std::unique_lock<std::mutex> lock(wakeLock_);
      // Clock tasks are stepped on every pass, at the task period while any is there.
      const int64_t period =
          taskCount_.load() > 0 ? playbackSettings().clockTaskMicros : playbackSettings().statisticsTickMicros;
      // A configured period of 0 or less becomes 1 microsecond.
      const int64_t tick = std::max<int64_t>(1, period);
      SysUtils::Clock::waitFor(lock, wakeCond_, tick, [&] { return wakeRequested_ || stopping_; });
      wakeRequested_ = false;
      if (stopping_) break;
    }

    uint64_t ticket;
    {
      std::lock_guard<std::mutex> lock(commandLock_);
      // Read before the queue is drained. If it reads 7, whatever was counted up to 7 is handled
      // in this pass; a command arriving during the drain may run too, but is credited to a later
      // pass.
      ticket = queued_;
    }
    for (;;) {
      Pending command;
      {
        std::lock_guard<std::mutex> lock(commandLock_);
        if (commands_.empty()) break;
        // Commands are taken one at a time and executed without commandLock_, so callers can go on
        // queueing meanwhile.
        command = commands_.front();
        commands_.pop_front();
      }
      Execute(command);
    }

    PlayerStatus status;
    {
      std::lock_guard<std::mutex> lock(timeLock_);
      // The snapshot is taken at one instant under timeLock_, so time, anchor and rate belong
      // together; sessions extrapolate from them until the next publication.
      const int64_t now = SysUtils::monotonicMicros();
      status.state = state_.load();
      status.time = ClockAt(now);
      status.speed = speed_.load();
      status.seekTarget = seekTarget_.load();
      status.anchorMicros = now;
      status.rate = Rate();
    }
    {
      std::lock_guard<std::mutex> lock(registryLock_);
      // Holding registryLock_ keeps RemoveSession from deleting a session while it is being
      // updated.
      for (Session* session : registry_) session->UpdatePlayerStatus(status);
      // A target of 0 means no seek is pending. A seek posted before a thumbnail session exists
      // stays pending until there is one. The thumbnail gets its own seeking status, independent
      // of the main clock's state.
      if (thumbnail_ && thumbnailTarget_.load() != 0) {
        PlayerStatus t;
        t.state = PLAYER_SEEKING;
        t.time = thumbnailTime_.load();
        t.speed = 1.0f;
        t.seekTarget = thumbnailTarget_.load();
        t.anchorMicros = status.anchorMicros;
        thumbnail_->UpdatePlayerStatus(t);
        thumbnailTarget_.store(0);
      }
    }
    StepTasks();
    // Cleared only when nothing newer was posted meanwhile.
    time64_t posted = status.seekTarget;
    seekTarget_.compare_exchange_strong(posted, 0);
    publications_.fetch_add(1);
    // Stored last, after the sessions have the status and the tasks have been stepped, so a
    // waiting ticket is not honoured early.
    publishedThrough_.store(ticket);
  }
}

// A step reports to its caller, whose callback may add, remove or release
// tasks: the pass walks a copy and steps with no lock held, skipping a task
// removed meanwhile.
void PlaybackPlayer::StepTasks() {
  std::vector<IClockTask*> pass;
  {
    std::lock_guard<std::mutex> lock(taskLock_);
    // Lets RemoveClockTask recognise a call made from within a step.
    clockThread_ = std::this_thread::get_id();
    pass = tasks_;
  }
  for (IClockTask* task : pass) {
    {
      std::lock_guard<std::mutex> lock(taskLock_);
      if (std::find(tasks_.begin(), tasks_.end(), task) == tasks_.end()) continue;
      // Set in the same locked section as the search: a remover either erases the task first, and
      // it is skipped, or sees it in stepping_ and waits.
      stepping_ = task;
    }
    task->ClockStep();
    {
      std::lock_guard<std::mutex> lock(taskLock_);
      stepping_ = nullptr;
    }
    taskStepped_.notify_all();
  }
}

// The wake makes the thread leave a wait begun with the longer statistics period and take up the
// clock task period.
void PlaybackPlayer::AddClockTask(IClockTask* task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(taskLock_);
    tasks_.push_back(task);
    taskCount_.store(tasks_.size());
  }
  Wake();
}

// After this returns on another thread, the task is not being stepped and will not be again, so
// its owner may delete it.
void PlaybackPlayer::RemoveClockTask(IClockTask* task) {
  std::unique_lock<std::mutex> lock(taskLock_);
  const auto it = std::find(tasks_.begin(), tasks_.end(), task);
  if (it != tasks_.end()) tasks_.erase(it);
  taskCount_.store(tasks_.size());
  // On the clock thread, waiting for the current step would mean waiting for itself, so a task
  // removing itself from its own step returns at once.
  if (std::this_thread::get_id() == clockThread_) return;
  taskStepped_.wait(lock, [&] { return stepping_ != task; });
}

void PlaybackPlayer::Execute(const Pending& c) {
  const PlaybackSettings& s = playbackSettings();
  std::lock_guard<std::mutex> lock(timeLock_);
  // Drops a command overtaken by PauseAt after leaving the queue. If a jump queued in epoch 4 is
  // taken out and PauseAt then moves to epoch 5, the jump is ignored and the paused time stands.
  if (c.epoch != pausedEpoch_.load()) return;
  // Whatever the command changes, it changes from now on.
  Fold(SysUtils::monotonicMicros());
  switch (c.code) {
    case kCmdPlay:
      running_.store(true);
      reverse_ = false;
      state_.store(PLAYER_PLAYING);
      break;
    case kCmdReversePlay:
      running_.store(true);
      reverse_ = true;
      state_.store(PLAYER_REVERSEPLAYING);
      break;
    case kCmdStop:
      running_.store(false);
      state_.store(PLAYER_STOPPED);
      break;
    case kCmdPauseAt:
      running_.store(false);
      reverse_ = false;
      // PauseAt has already set time_, and folding a stopped clock adds nothing, so this posts the
      // requested time as the seek target.
      seekTarget_.store(time_);
      state_.store(PLAYER_SEEKING);
      break;
    case kCmdStepForward:
      running_.store(false);
      // Each step moves the stopped clock by stepUnits, so two queued steps move it by twice that.
      time_ += s.stepUnits;
      state_.store(PLAYER_STEPFORWARDING);
      break;
    case kCmdStepBackward:
      running_.store(false);
      time_ -= s.stepUnits;
      state_.store(PLAYER_STEPBACKWARDING);
      break;
    case kCmdJumpForward:
    case kCmdJumpBackward: {
      // With time 1000 and interval 300, a forward jump gives 1300 and a backward one 700,
      // whatever the play direction.
      time_ += c.code == kCmdJumpForward ? jumpInterval_.load() : -jumpInterval_.load();
      seekTarget_.store(time_);
      const int32_t state = state_.load();
      // A running clock keeps its playing state and goes on from the new place; otherwise the
      // state turns to seeking, so the picture at the target is asked for.
      if (state != PLAYER_PLAYING && state != PLAYER_REVERSEPLAYING) state_.store(PLAYER_SEEKING);
      break;
    }
    case kCmdSetSpeed:
      speed_.store(c.speed);
      break;
    case kCmdSetJumpInterval:
      jumpInterval_.store(c.datum);
      break;
    // time_ is not advanced here: the session's step count tells how far to go, and the clock
    // follows through SetClockTime.
    case kCmdNextFrame:
      running_.store(false);
      state_.store(PLAYER_NEXTFRAME);
      break;
    case kCmdPrevFrame:
      running_.store(false);
      state_.store(PLAYER_PREVFRAME);
      break;
    default:
      break;
  }
}

// Counting and appending happen under one lock, so tickets match the queue. The command carries
// the current pause epoch, which Execute checks.
void PlaybackPlayer::Queue(int32_t code, int64_t datum, float speed) {
  {
    std::lock_guard<std::mutex> lock(commandLock_);
    ++queued_;
    commands_.push_back(Pending{code, datum, speed, pausedEpoch_.load()});
  }
  Wake();
}

// Replaces what is still queued, so a play waiting there cannot start the clock after the stop.
void PlaybackPlayer::Stop() {
  {
    std::lock_guard<std::mutex> lock(commandLock_);
    // A pause still waiting in the queue has moved the clock already, but
    // only its command posts the seek there: dropped, the sessions would go
    // on from wherever they stood (a recording opened and played at once
    // would start late, or past its end). The stop keeps it.
    const uint64_t epoch = pausedEpoch_.load();
    const bool pausePending = std::any_of(commands_.begin(), commands_.end(),
                                          [&](const Pending& c) { return c.code == kCmdPauseAt && c.epoch == epoch; });
    commands_.clear();
    ++queued_;
    // The pause goes in ahead of the stop: Execute posts its seek target first, and the stop then
    // changes the state but leaves that target to be published.
    if (pausePending) commands_.push_back(Pending{kCmdPauseAt, 0, 0.0f, epoch});
    commands_.push_back(Pending{kCmdStop, 0, 0.0f, epoch});
  }
  Wake();
}

// Takes effect on the clock before the command runs, so GetTime reads the new time as soon as this
// returns.
void PlaybackPlayer::PauseAt(time64_t time) {
  {
    // The clock stands at the time from here on (its command stops it
    // anyway), so it reads as that time until a later command moves it.
    std::lock_guard<std::mutex> lock(timeLock_);
    time_ = time;
    anchor_ = SysUtils::monotonicMicros();
    running_.store(false);
    // Raised under timeLock_, the lock Execute holds when it compares epochs, so an older command
    // runs either wholly before the new time is set or not at all.
    pausedEpoch_.fetch_add(1);
  }
  {
    std::lock_guard<std::mutex> lock(commandLock_);
    // Entries queued before the pause carry an older epoch and would be ignored anyway. timeLock_
    // is already released here, so the two locks are not nested.
    commands_.clear();
    ++queued_;
    commands_.push_back(Pending{kCmdPauseAt, 0, 0.0f, pausedEpoch_.load()});
  }
  Wake();
}

// Moves the base and leaves speed, direction and running state alone, so a running clock goes on
// from the new time.
void PlaybackPlayer::SetClockTime(time64_t time) {
  {
    std::lock_guard<std::mutex> lock(timeLock_);
    time_ = time;
    anchor_ = SysUtils::monotonicMicros();
  }
  Wake();
}

void PlaybackPlayer::NextFrame(Session* session) {
  std::lock_guard<std::mutex> lock(registryLock_);
  if (session && Registered(session)) {
    // The count is added before the command is queued, so it is there when the next-frame state
    // reaches the session. registryLock_ stays held so the session cannot be removed in between.
    session->AddStepCount(1);
    Queue(kCmdNextFrame, 0);
  } else {
    Queue(kCmdStepForward, 0);
  }
}

void PlaybackPlayer::PreviousFrame(Session* session) {
  std::lock_guard<std::mutex> lock(registryLock_);
  if (session && Registered(session)) {
    session->AddStepCount(-1);
    Queue(kCmdPrevFrame, 0);
  } else {
    Queue(kCmdStepBackward, 0);
  }
}

// The sign is dropped, as direction comes from the play commands: -2 sets speed 2.
void PlaybackPlayer::SetSpeed(float speed) {
  speed = std::fabs(speed);
  // When stopped, the speed is set directly and GetSpeed shows it at once. Otherwise it is queued,
  // to take effect in order with the commands before it.
  if (state_.load() == PLAYER_STOPPED) {
    {
      std::lock_guard<std::mutex> lock(timeLock_);
      Fold(SysUtils::monotonicMicros());
      speed_.store(speed);
    }
    Wake();
  } else {
    Queue(kCmdSetSpeed, 0, speed);
  }
}

void PlaybackPlayer::SetSessionFactory(SessionFactory factory, void* user) {
  factory_ = factory;
  factoryUser_ = user;
}

// An installed factory takes precedence over both modes, and local mode over the stream kind.
// `info` must not be null; the callers check it.
BaseSession* PlaybackPlayer::Create(const SConnectInfo* info, const PlaybackCallbacks& callbacks) {
  if (factory_) return factory_(this, info, callbacks, factoryUser_);
  if (localMode_) return new LocalPBSession(this, store_.get(), info, callbacks);
  if (info->streamKind == kStreamKindCamera) return new PBSession(this, info, callbacks);
  if (info->streamKind == kStreamKindMetadata) return new MetadataPBSession(this, info, callbacks);
  return nullptr;
}

// Returns false for a null record or, in remote mode, one without a host; local sessions read from
// the store and need none. True does not promise a session, so callers must also check *out.
bool PlaybackPlayer::AddSession(Session** out, const SConnectInfo* info, VideoCallback video, void* videoUser,
                                AudioCallback audio, void* audioUser, StatusCallback status, void* statusUser) {
  if (!info || (!localMode_ && info->host[0] == '\0')) return false;
  PlaybackCallbacks callbacks;
  callbacks.video = video;
  callbacks.videoUser = videoUser;
  callbacks.audio = audio;
  callbacks.audioUser = audioUser;
  callbacks.status = status;
  callbacks.statusUser = statusUser;
  BaseSession* session = Create(info, callbacks);
  // A kind without a session type: nothing is created, and the caller gets a
  // null handle rather than whatever its variable held.
  if (out) *out = session;
  if (!session) return true;
  // Started and connected before it is registered, so the clock thread does not publish to a
  // session still being set up, and registryLock_ is not held during the connection.
  session->Start();
  session->Connect();
  {
    std::lock_guard<std::mutex> lock(registryLock_);
    registry_.insert(session);
  }
  // The new session gets the clock at once.
  Wake();
  return true;
}

// Replaces the current thumbnail session. The old one is detached and destroyed before the record
// is checked, so a call that returns false also leaves the player without one.
bool PlaybackPlayer::AddThumbnailSession(Session** out, const SConnectInfo* info, VideoCallback video, void* videoUser,
                                         StatusCallback status, void* statusUser) {
  Session* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(registryLock_);
    previous = thumbnail_;
    thumbnail_ = nullptr;
  }
  if (previous) {
    previous->Disconnect();
    delete previous;
  }
  if (!info || (!localMode_ && info->host[0] == '\0')) return false;
  PlaybackCallbacks callbacks;
  callbacks.video = video;
  callbacks.videoUser = videoUser;
  callbacks.status = status;
  callbacks.statusUser = statusUser;
  BaseSession* session = Create(info, callbacks);
  if (out) *out = session;
  if (!session) return true;
  // Set before Start, so the session's threads begin in thumbnail mode. It is kept out of
  // registry_ and therefore gets no regular status.
  session->SetThumbnail(true);
  session->Start();
  session->Connect();
  std::lock_guard<std::mutex> lock(registryLock_);
  thumbnail_ = session;
  return true;
}

// The pointer is compared, not followed, until it is found, so an already removed session just
// gives false and leaves *ref unchanged. On success the session is deleted and *ref is null.
bool PlaybackPlayer::RemoveSession(Session** ref) {
  if (!ref || !*ref) return false;
  Session* s = *ref;
  {
    std::lock_guard<std::mutex> lock(registryLock_);
    // Otherwise SetMainSession would later switch off the audio of a deleted session.
    if (main_ == s) main_ = nullptr;
    if (Registered(s)) {
      registry_.erase(s);
    } else if (thumbnail_ == s) {
      thumbnail_ = nullptr;
    } else {
      return false;
    }
    *ref = nullptr;
  }
  // Outside the registry lock, so the clock keeps publishing to the others
  // while this one's threads and connection are torn down.
  s->Disconnect();
  delete s;
  return true;
}

// Gives 0 for a null, unknown or thumbnail session; the lookup and the call share one lock, so the
// session cannot be deleted between them.
float PlaybackPlayer::GetSessionFrameRate(Session* session) {
  std::lock_guard<std::mutex> lock(registryLock_);
  return session && Registered(session) ? session->GetFrameRate() : 0.0f;
}

float PlaybackPlayer::GetSessionBitRate(Session* session) {
  std::lock_guard<std::mutex> lock(registryLock_);
  return session && Registered(session) ? session->GetBitRate() : 0.0f;
}

// Unlike the rates, this also answers for the thumbnail session. For an unknown session `out` is
// left untouched, so callers should initialise it.
void PlaybackPlayer::GetSessionCodecName(Session* session, char* out) {
  if (!session || !out) return;
  std::lock_guard<std::mutex> lock(registryLock_);
  if (Registered(session) || session == thumbnail_) session->GetCodecName(out);
}

// At most one session has audio. An unregistered session counts as null and mutes the current one;
// the result is false when there was no main session and none is set.
bool PlaybackPlayer::SetMainSession(Session* session) {
  std::lock_guard<std::mutex> lock(registryLock_);
  if (session && !Registered(session)) session = nullptr;
  const bool any = main_ != nullptr || session != nullptr;
  if (main_) main_->SetAudioEnabled(false);
  main_ = session;
  if (main_) main_->SetAudioEnabled(true);
  return any;
}

bool PlaybackPlayer::IsMainSession(Session* session) {
  std::lock_guard<std::mutex> lock(registryLock_);
  return session && main_ == session;
}

void PlaybackPlayer::SeekThumbnail(time64_t time) {
  // The time is stored before the target, because a nonzero target is what makes the clock thread
  // read the time.
  thumbnailTime_.store(time);
  thumbnailTarget_.store(time);
  Wake();
}

void PlaybackPlayer::ScanLocalFolder(const wchar_t* path) {
  if (!path) return;
  const std::string folder = Utf8FromWide(path, kFindPathBytes);
  FindData entry;
  FindHandle* search = FindFirstEntry(folder.c_str(), &entry);
  if (!search) return;
  while (FindNextEntry(search, &entry) == 1) {
  }
  CloseFind(search);
}

void PlaybackPlayer::AddLocalFile(const wchar_t* path, int64_t datum) {
  // A remote-mode player has no store, so the call does nothing there.
  if (!path || !store_) return;
  LocalFileRecord record;
  // One byte of record.path is held back from the copied text, leaving room for a terminating
  // zero.
  const std::string text = Utf8FromWide(path, sizeof record.path - 1);
  std::memcpy(record.path, text.data(), text.size());
  store_->AddFile(record, 1, datum);
}

bool PlaybackPlayer::IsRegistered(Session* session) {
  std::lock_guard<std::mutex> lock(registryLock_);
  return Registered(session);
}

// Counts registered sessions; the thumbnail session is not among them.
int PlaybackPlayer::SessionCount() {
  std::lock_guard<std::mutex> lock(registryLock_);
  return static_cast<int>(registry_.size());
}

}  // namespace Streaming
