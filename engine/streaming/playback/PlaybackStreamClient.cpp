/*
 * Connects Qt receivers to the sessions of a playback player. A client's first receiver starts it:
 * Start adds a session with static callbacks and the client as user pointer, and the callbacks
 * hand pictures, samples and status codes on as deliveries and signals. session_ links a client to
 * the player, and Stop takes it out before removing the session. The video client also remembers
 * its last picture for receivers that join later. The dual client holds two video clients and is
 * itself a receiver of the active one, so a second stream can be started with BeginSwitch and
 * exchanged in CompleteSwitch while the outer receivers stay connected.
 */
#include "engine/streaming/playback/PlaybackStreamClient.h"

#include <cstring>

#include "engine/streaming/live/IStreamAgent.h"
#include "engine/streaming/playback/PlaybackTypes.h"
#include "sysutils/EngineLog.h"

namespace {

constexpr char kStatisticsFormat[] = "[Playback] name:%s, server:%llu, sensor:%llu, receive:%d, callback:%d\n";
// The leading 1 is the code Qt's SLOT macro puts before a slot signature. Qt looks these strings
// up at run time, so a slot whose parameters change without the text being changed still compiles
// but is no longer connected.
const char kDualFrameSlot[] =
    "1OnFrameGot(time64_t,SysUtils::RefcntPointer,int,int,IPBPlayer::frameInfo,IStreamClient*)";
const char kDualAudioSlot[] = "1OnAudioGot(char*,int,int,int,int,IStreamClient*)";
const char kDualErrorSlot[] = "1OnErrorOccurred(IStreamClient::ErrorType,IStreamClient*)";

}  // namespace

// ---- Common base --------------------------------------------------------------

CPlaybackStreamClient::CPlaybackStreamClient(IPBPlayer* player, Streaming::IStreamAgent* agent,
                                             const SConnectInfo* info)
    : CStreamClient(info), player_(player), profile_(info ? info->profile : 0), agent_(agent) {}

// Ends no session. Each subclass that opens one calls Stop in its own destructor, while the
// members and OnStatus override its callbacks reach still exist.
CPlaybackStreamClient::~CPlaybackStreamClient() = default;

void CPlaybackStreamClient::GetConnectInfo(SConnectInfo* out) {
  if (out) *out = info_;
}

QString CPlaybackStreamClient::GetHost() { return agent_ ? agent_->GetHost() : QString(); }
int CPlaybackStreamClient::GetPort() { return agent_ ? agent_->GetPort() : 0; }
uint64_t CPlaybackStreamClient::GetServerId() { return agent_ ? agent_->GetServerId() : 0; }
uint64_t CPlaybackStreamClient::GetSecondaryId() { return agent_ ? agent_->GetSecondaryId() : 0; }
uint64_t CPlaybackStreamClient::GetDeviceId() { return agent_ ? agent_->GetDeviceId() : 0; }

// The session is loaded once, so the null test and the call see the same pointer even if Stop
// clears session_ in between. Without a player or a session the rate is 0.
float CPlaybackStreamClient::GetFrameRate() {
  IPBPlayer::Session* s = session_.load();
  return player_ && s ? player_->GetSessionFrameRate(s) : 0.0f;
}

float CPlaybackStreamClient::GetBitRate() {
  IPBPlayer::Session* s = session_.load();
  return player_ && s ? player_->GetSessionBitRate(s) : 0.0f;
}

// Prints the counts gathered since the previous call and starts them again from zero. Nothing is
// printed when both are zero; 3 parts received with 0 callbacks still gives a line, which shows a
// stream that gets data but delivers none.
void CPlaybackStreamClient::LogStatistics() {
  const uint32_t received = receiveCount_.load();
  const uint32_t delivered = callbackCount_.load();
  if (received || delivered) {
    const QByteArray name = agent_ ? agent_->GetName().toUtf8() : QByteArray();
    SysUtils::engineConsoleF(
        SysUtils::kEngineStderr, kStatisticsFormat, name.constData(), static_cast<unsigned long long>(GetServerId()),
        static_cast<unsigned long long>(GetDeviceId()), static_cast<int>(received), static_cast<int>(delivered));
  }
  receiveCount_.store(0);
  callbackCount_.store(0);
}

void CPlaybackStreamClient::EnableAudio(bool on) {
  // The player keeps a single main session. Switching off passes null, which names no session at
  // all, so it does not depend on this client having one.
  if (player_) player_->SetMainSession(on ? session_.load() : nullptr);
}

bool CPlaybackStreamClient::IsAudioEnabled() {
  IPBPlayer::Session* s = session_.load();
  return player_ && s && player_->IsMainSession(s);
}

void CPlaybackStreamClient::Stop() {
  if (!player_) return;
  // The exchange lets one caller take the session: a second Stop, such as the destructor's after
  // an explicit one, finds null and removes nothing. From here on the rate and codec queries see
  // no session either.
  IPBPlayer::Session* s = session_.exchange(nullptr);
  if (s) player_->RemoveSession(&s);
}

void CPlaybackStreamClient::StatusCallback(int32_t code, void* user) {
  static_cast<CPlaybackStreamClient*>(user)->OnStatus(code);
}

// Codes handled for every client that passes its status on to here. An override that does not call
// this one loses the count of received parts and the refusal signal.
void CPlaybackStreamClient::OnStatus(int32_t code) {
  if (code == Streaming::kPlaybackPartTaken) receiveCount_.fetch_add(1);
  if (code == Streaming::kPlaybackError1002) emit ErrorOccurred(ErrorServerRefused, this);
}

// ---- Camera video ----------------------------------------------------------------

CPlaybackVideoStreamClient::CPlaybackVideoStreamClient(IPBPlayer* player, Streaming::IStreamAgent* agent,
                                                       const SConnectInfo* info)
    : CPlaybackStreamClient(player, agent, info) {}

CPlaybackVideoStreamClient::~CPlaybackVideoStreamClient() { Stop(); }

void CPlaybackVideoStreamClient::Start() {
  if (!agent_ || !player_) return;
  // AddSession fills a local pointer, and session_ is set only on success, so a failed start
  // leaves the client without a session and a later Stop has nothing to remove.
  IPBPlayer::Session* s = nullptr;
  const bool added = player_->AddSession(&s, &info_, &VideoCallback, this, &AudioCallback, this, &StatusCallback, this);
  SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                           "target serverID : %llu original serverID : %llu Host IP : %s Port : %d",
                           static_cast<unsigned long long>(info_.targetServerId),
                           static_cast<unsigned long long>(info_.originalServerId), info_.host, info_.port);
  if (added) session_.store(s);
}

void CPlaybackVideoStreamClient::Stop() {
  // The session's threads have ended when this returns: no picture comes
  // after the one forgotten below.
  CPlaybackStreamClient::Stop();
  // The last receiver has gone and the session with it. The next receiver
  // starts a session of its own, at the position it asks for (a new
  // playback, a seek): the picture of where this one stood would reach it
  // first, out of its place in the recording.
  if (HasReceivers()) return;
  // Picture and info are dropped under the lock RedeliverLastFrame copies them with, so a receiver
  // joining now gets either the whole old pair or nothing.
  std::lock_guard<std::mutex> lock(frameLock_);
  lastFrame_ = SysUtils::RefcntPointer();
  lastInfo_ = IPBPlayer::frameInfo();
}

void CPlaybackVideoStreamClient::AddReceiver(QObject* receiver, const char* frameSlot, const char* audioSlot,
                                             const char* errorSlot) {
  if (!receiver) return;
  // A receiver connected twice would hear every frame twice; one listed
  // before with no slots (the stream a switch prepares) gets them now.
  bool first = false;
  ListReceiver(receiver, &first);
  // Direct connections run the receiver's slots on the thread that delivers, which for live
  // pictures is the session's callback thread. The receiver's slots have to cope with that.
  ConnectReceiver(receiver, frameSlot, audioSlot, errorSlot,
                  static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
  // Comes before Start so that a remembered picture reaches the receiver ahead of anything a new
  // session delivers. Receivers already connected to this client may see that picture again.
  RedeliverLastFrame();
  if (first) Start();
}

void CPlaybackVideoStreamClient::RedeliverLastFrame() {
  // Delivered with no lock held: a receiver may add itself again from
  // inside a delivery of this client, which lands here on the same thread.
  SysUtils::RefcntPointer frame;
  IPBPlayer::frameInfo info;
  int w = 0;
  int h = 0;
  {
    // Size, picture and info are copied in one locked step because VideoCallback replaces them
    // together; read separately, a new size could be paired with an old picture.
    std::lock_guard<std::mutex> lock(frameLock_);
    w = GetWidth();
    h = GetHeight();
    frame = lastFrame_;
    info = lastInfo_;
  }
  // A redelivered picture carries time 0, not its place in the recording. Nothing goes out before
  // the first picture has set a size, or after Stop has cleared the buffer.
  if (w != 0 && h != 0 && frame.buffer()) DeliverFrame(0, frame, w, h, info);
}

void CPlaybackVideoStreamClient::VideoCallback(time64_t time, SysUtils::RefcntPointer* data, int32_t, int32_t width,
                                               int32_t height, const IPBPlayer::frameInfo* info, void* user) {
  CPlaybackVideoStreamClient* c = static_cast<CPlaybackVideoStreamClient*>(user);
  // Emitted before SetSize, so a slot must use the width and height it is passed: GetWidth still
  // gives the old value. Going from 1280x720 to 1920x1080 signals once, as the next picture of
  // 1920x1080 finds the size already stored.
  if (width != c->GetWidth() || height != c->GetHeight()) emit c->FrameResolutionChanged(width, height, c);
  SysUtils::RefcntPointer frame;
  IPBPlayer::frameInfo shown;
  {
    std::lock_guard<std::mutex> lock(c->frameLock_);
    c->SetSize(width, height);
    // A picture without info keeps the info of the one before it and is delivered with that. A
    // call without data, by contrast, clears the remembered picture.
    if (info) c->lastInfo_ = *info;
    c->lastFrame_ = data ? *data : SysUtils::RefcntPointer();
    frame = c->lastFrame_;
    shown = c->lastInfo_;
  }
  // Delivered from the local copies after the lock is released. A receiver that adds itself again
  // from its slot comes back through RedeliverLastFrame, which takes frameLock_, and that mutex is
  // not recursive.
  c->DeliverFrame(time, frame, width, height, shown);
}

void CPlaybackVideoStreamClient::AudioCallback(time64_t, SysUtils::RefcntPointer* data, int32_t size,
                                               int32_t bitsPerSample, int32_t samplesPerSecond, int32_t channels,
                                               void* user) {
  CPlaybackVideoStreamClient* c = static_cast<CPlaybackVideoStreamClient*>(user);
  // Held only for the delivery: nothing reads the samples afterwards.
  const SysUtils::RefcntPointer samples = data ? *data : SysUtils::RefcntPointer();
  c->DeliverAudio(static_cast<char*>(samples.buffer()), size, bitsPerSample, samplesPerSecond, channels);
}

void CPlaybackVideoStreamClient::OnStatus(int32_t code) {
  if (code == Streaming::kPlaybackCodecBuilt) {
    // Zero-filled, so with no session stored the codec is announced as an empty string.
    char name[8] = {};
    IPBPlayer::Session* s = session_.load();
    if (player_ && s) player_->GetSessionCodecName(s, name);
    SetCodecName(QString::fromLatin1(name));
    emit CodecChanged(GetCodecName(), this);
    return;
  }
  // A connection that failed or dropped is told as a live stream tells it;
  // the session connects again by itself.
  if (code == Streaming::kPlaybackConnectionFailed) emit ErrorOccurred(ErrorConnectionLost, this);
  // The failed connection falls through to the base as well, which ignores that code but counts
  // parts and reports a refusal. Only the codec case above returns early.
  CPlaybackStreamClient::OnStatus(code);
}

// ---- Metadata ---------------------------------------------------------------------

CPlaybackMetadataStreamClient::CPlaybackMetadataStreamClient(IPBPlayer* player, Streaming::IStreamAgent* agent,
                                                             const SConnectInfo* info)
    : CPlaybackStreamClient(player, agent, info) {}

CPlaybackMetadataStreamClient::~CPlaybackMetadataStreamClient() { Stop(); }

// The audio slot is dropped, since Start gives the player no audio callback for a metadata
// session.
void CPlaybackMetadataStreamClient::AddReceiver(QObject* receiver, const char* frameSlot, const char*,
                                                const char* errorSlot) {
  CStreamClient::AddReceiver(receiver, frameSlot, nullptr, errorSlot);
}

void CPlaybackMetadataStreamClient::Start() {
  if (!agent_ || !player_) return;
  IPBPlayer::Session* s = nullptr;
  if (player_->AddSession(&s, &info_, &MetadataCallback, this, nullptr, nullptr, &StatusCallback, this))
    session_.store(s);
}

void CPlaybackMetadataStreamClient::MetadataCallback(time64_t time, SysUtils::RefcntPointer* data, int32_t size,
                                                     int32_t, int32_t, const IPBPlayer::frameInfo* info, void* user) {
  CPlaybackMetadataStreamClient* c = static_cast<CPlaybackMetadataStreamClient*>(user);
  // Metadata has no picture size, so the byte count travels in the width argument and the height
  // is 0: a block of 512 bytes arrives as 512 by 0.
  c->DeliverFrame(time, data ? *data : SysUtils::RefcntPointer(), size, 0, info ? *info : IPBPlayer::frameInfo());
}

// ---- Thumbnail --------------------------------------------------------------------

CPlaybackThumbnailStreamClient::CPlaybackThumbnailStreamClient(IPBPlayer* player, Streaming::IStreamAgent* agent,
                                                               const SConnectInfo* info)
    : CPlaybackStreamClient(player, agent, info) {}

CPlaybackThumbnailStreamClient::~CPlaybackThumbnailStreamClient() { Stop(); }

void CPlaybackThumbnailStreamClient::AddReceiver(QObject* receiver, const char* frameSlot, const char*,
                                                 const char* errorSlot) {
  CStreamClient::AddReceiver(receiver, frameSlot, nullptr, errorSlot);
}

void CPlaybackThumbnailStreamClient::Start() {
  if (!agent_ || !player_) return;
  // The output size is written into the client's own record before the session is added, so it
  // replaces whatever size the caller's record asked for.
  info_.outputWidth = kThumbnailWidth;
  info_.outputHeight = kThumbnailHeight;
  info_.outputConversion = 1;
  IPBPlayer::Session* s = nullptr;
  if (player_->AddThumbnailSession(&s, &info_, &FrameCallback, this, &StatusCallback, this)) session_.store(s);
}

void CPlaybackThumbnailStreamClient::FrameCallback(time64_t time, SysUtils::RefcntPointer* data, int32_t, int32_t width,
                                                   int32_t height, const IPBPlayer::frameInfo* info, void* user) {
  CPlaybackThumbnailStreamClient* c = static_cast<CPlaybackThumbnailStreamClient*>(user);
  c->DeliverFrame(time, data ? *data : SysUtils::RefcntPointer(), width, height, info ? *info : IPBPlayer::frameInfo());
}

// Does not call the base version, so parts taken are not counted for thumbnails and the refusal
// needs its own case here. Three different failures are reported as the same stream error, while
// the end of the data stays distinct.
void CPlaybackThumbnailStreamClient::OnStatus(int32_t code) {
  switch (code) {
    case Streaming::kPlaybackConnectionFailed:
    case Streaming::kPlaybackError1004:
    case Streaming::kPlaybackError1044:
      emit ErrorOccurred(ErrorStreamFailed, this);
      break;
    case Streaming::kPlaybackEndOfData:
      emit ErrorOccurred(ErrorEndOfData, this);
      break;
    case Streaming::kPlaybackError1002:
      emit ErrorOccurred(ErrorServerRefused, this);
      break;
    default:
      break;
  }
}

// ---- Dual -----------------------------------------------------------------------

CDualStreamClient::CDualStreamClient(IPBPlayer* player, Streaming::IStreamAgent* agent, const SConnectInfo* info)
    : CPlaybackStreamClient(player, agent, info),
      first_(std::make_unique<CPlaybackVideoStreamClient>(player, agent, info)),
      second_(std::make_unique<CPlaybackVideoStreamClient>(player, agent, info)) {}

// The inner clients go first, in this order, before the outer client's own state.
CDualStreamClient::~CDualStreamClient() {
  // Each inner destructor removes its session, whose callbacks reach this object through direct
  // connections. They have to end while the relay slots and locks are still alive.
  first_.reset();
  second_.reset();
}

// The lock covers reading active_ only. The pointer may be used after it is released because both
// inner clients live until the destructor, though a switch can make it the inactive one meanwhile.
CPlaybackVideoStreamClient* CDualStreamClient::Active() {
  std::lock_guard<std::mutex> lock(selectionLock_);
  return active_ == 1 ? first_.get() : second_.get();
}

CPlaybackVideoStreamClient* CDualStreamClient::Inactive() {
  std::lock_guard<std::mutex> lock(selectionLock_);
  return active_ == 1 ? second_.get() : first_.get();
}

int CDualStreamClient::ActiveIndex() {
  std::lock_guard<std::mutex> lock(selectionLock_);
  return active_;
}

// The relay's own deliveries are blocked too: a removal waits for those, and
// the active stream's block alone lets a picture that passed it reach the
// receiver being removed.
void CDualStreamClient::BlockDelivery() {
  CPlaybackStreamClient::BlockDelivery();
  Active()->BlockDelivery();
}

void CDualStreamClient::UnblockDelivery() {
  // The reverse order of BlockDelivery: the inner stream is released first, the relay's own
  // deliveries last.
  Active()->UnblockDelivery();
  CPlaybackStreamClient::UnblockDelivery();
}
// Asks the active inner stream, whose receiver is this relay. AddReceiver and RemoveReceiver below
// need the outer list instead and therefore call CStreamClient::HasReceivers explicitly.
bool CDualStreamClient::HasReceivers() { return Active()->HasReceivers(); }
int CDualStreamClient::GetWidth() { return Active()->GetWidth(); }
int CDualStreamClient::GetHeight() { return Active()->GetHeight(); }
QString CDualStreamClient::GetCodecName() { return Active()->GetCodecName(); }
void CDualStreamClient::EnableAudio(bool on) { Active()->EnableAudio(on); }
bool CDualStreamClient::IsAudioEnabled() { return Active()->IsAudioEnabled(); }
QString CDualStreamClient::GetHost() { return Active()->GetHost(); }
int CDualStreamClient::GetPort() { return Active()->GetPort(); }
uint64_t CDualStreamClient::GetServerId() { return Active()->GetServerId(); }
uint64_t CDualStreamClient::GetSecondaryId() { return Active()->GetSecondaryId(); }
uint64_t CDualStreamClient::GetDeviceId() { return Active()->GetDeviceId(); }
int CDualStreamClient::GetProfile() { return Active()->GetProfile(); }
Streaming::IStreamAgent* CDualStreamClient::GetAgent() { return Active()->GetAgent(); }
float CDualStreamClient::GetFrameRate() { return Active()->GetFrameRate(); }
float CDualStreamClient::GetBitRate() { return Active()->GetBitRate(); }
void CDualStreamClient::LogStatistics() { Active()->LogStatistics(); }
IPBPlayer::Session* CDualStreamClient::GetSession() { return Active()->GetSession(); }

// Changes the outer record only. A running inner stream keeps its own copy until Start or Restart
// hands this one over.
void CDualStreamClient::SetConnectInfo(const SConnectInfo* info) {
  std::lock_guard<std::mutex> lock(recordLock_);
  CStreamClient::SetConnectInfo(info);
}

void CDualStreamClient::GetConnectInfo(SConnectInfo* out) {
  std::lock_guard<std::mutex> lock(recordLock_);
  if (out) *out = info_;
}

// Connected before the inner stream starts, never while its delivery thread
// may already be emitting; only the active stream's changes go on.
void CDualStreamClient::Watch(CPlaybackVideoStreamClient* client) {
  // Unique because a stream is watched twice in a switch, by BeginSwitch and again through Relay
  // in CompleteSwitch; without it each change would be relayed twice.
  const auto unique = static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection);
  connect(client, &IStreamClient::FrameResolutionChanged, this, &CDualStreamClient::RelayResolution, unique);
  connect(client, &IStreamClient::CodecChanged, this, &CDualStreamClient::RelayCodec, unique);
}

void CDualStreamClient::RelayResolution(int width, int height, IStreamClient* from) {
  // The stream being prepared is watched too, and its changes are dropped here until it becomes
  // active. CompleteSwitch announces its size and codec afterwards to make up for that.
  if (from == Active()) OnFrameResolutionChanged(width, height, from);
}

void CDualStreamClient::RelayCodec(QString codec, IStreamClient* from) {
  if (from == Active()) OnCodecChanged(codec, from);
}

void CDualStreamClient::Relay(CPlaybackVideoStreamClient* client) {
  // Must precede AddReceiver, which may start the session, whose first picture can already signal
  // a new size.
  Watch(client);
  client->AddReceiver(this, kDualFrameSlot, kDualAudioSlot, kDualErrorSlot);
}

void CDualStreamClient::Start() {
  CPlaybackVideoStreamClient* active = Active();
  {
    std::lock_guard<std::mutex> lock(recordLock_);
    // The record has to be in place before Relay, because the inner Start reads it when it adds
    // the session.
    active->SetConnectInfo(&info_);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(receiverLock_);
    Relay(active);
  }
  emit FrameResolutionChanged(GetWidth(), GetHeight(), this);
  emit CodecChanged(GetCodecName(), this);
}

void CDualStreamClient::AddReceiver(QObject* receiver, const char* frameSlot, const char* audioSlot,
                                    const char* errorSlot) {
  if (!receiver) return;
  // Taken before the receiver is listed; afterwards the list would not be empty and the first
  // receiver could not be told from a later one.
  const bool first = !CStreamClient::HasReceivers();
  // Listed and connected; the first receiver also starts the active stream.
  CStreamClient::AddReceiver(receiver, frameSlot, audioSlot, errorSlot);
  // The remembered picture is kept by the inner stream, so a later receiver has to get it from
  // there. For the first receiver, Relay already causes this redelivery.
  if (!first) Active()->RedeliverLastFrame();
}

bool CDualStreamClient::RemoveReceiver(QObject* receiver, bool wait) {
  if (!receiver) return true;
  std::lock_guard<std::recursive_mutex> lock(receiverLock_);
  const bool idle = CStreamClient::RemoveReceiver(receiver, wait);
  if (!CStreamClient::HasReceivers()) {
    CPlaybackVideoStreamClient* active = Active();
    CPlaybackVideoStreamClient* other = Inactive();
    active->RemoveReceiver(this, wait);
    // The other stream may have been started by BeginSwitch with this relay as its receiver; left
    // listed there, the relay would still count as one when nobody is listening. The result
    // returned is that of the outer removal alone.
    other->RemoveReceiver(this, wait);
  }
  return idle;
}

void CDualStreamClient::Restart() {
  CPlaybackVideoStreamClient* active = Active();
  {
    std::lock_guard<std::mutex> lock(recordLock_);
    active->SetConnectInfo(&info_);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(receiverLock_);
    // A stream without receivers is not restarted, but it keeps the new record for its next start.
    // The switch state below is cleared in either case.
    if (active->HasReceivers()) active->Restart();
  }
  switching_.store(false);
  pendingTarget_.store(0);
}

void CDualStreamClient::BeginSwitch(const SConnectInfo* record) {
  if (!record) return;
  CPlaybackVideoStreamClient* inactive = Inactive();
  // Set before AddReceiver, which starts the session from it. The outer record is left as it was.
  inactive->SetConnectInfo(record);
  Watch(inactive);
  // Listing the relay with no slots starts the stream without delivering its pictures here, so it
  // can run beside the active one until CompleteSwitch connects the slots.
  inactive->AddReceiver(this, nullptr, nullptr, nullptr);
  switching_.store(true);
  pendingTarget_.store(record->targetServerId);
}

void CDualStreamClient::CompleteSwitch() {
  CPlaybackVideoStreamClient* before;
  CPlaybackVideoStreamClient* after;
  {
    std::lock_guard<std::mutex> lock(selectionLock_);
    before = active_ == 1 ? first_.get() : second_.get();
    // With active_ at 1, before is the first client, active_ becomes 2 and after is the second.
    // The lock ends with this block because the relay slots call Active(), which takes it again,
    // and the removal below waits for deliveries.
    active_ = active_ == 1 ? 2 : 1;
    after = active_ == 1 ? first_.get() : second_.get();
  }
  // Read before the removal, since a client whose session has gone reports its audio as off.
  const bool audio = before->IsAudioEnabled();
  {
    std::lock_guard<std::recursive_mutex> lock(receiverLock_);
    before->RemoveReceiver(this, true);
    // Removes every connection from the old stream to this object, including those made by Watch.
    // The next BeginSwitch watches it anew.
    disconnect(before, nullptr, this, nullptr);
    // Gives the listed relay its slots, and the picture the stream last remembered is delivered at
    // once. Had no switch been prepared, the relay would be the first receiver here and would
    // start the stream.
    Relay(after);
  }
  emit FrameResolutionChanged(after->GetWidth(), after->GetHeight(), this);
  emit CodecChanged(after->GetCodecName(), this);
  // Left until the new stream is connected, because audio is enabled by naming its session to the
  // player.
  if (audio) after->EnableAudio(true);
  switching_.store(false);
  pendingTarget_.store(0);
}

// After BeginSwitch for server 7 this is true for 7 and false for 8; once CompleteSwitch or
// Restart has finished, it is false for both.
bool CDualStreamClient::IsSwitchingTo(uint64_t targetServerId) {
  return switching_.load() && pendingTarget_.load() == targetServerId;
}
