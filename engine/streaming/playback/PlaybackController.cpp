/*
 * Runs one playback view: transport commands go to the player, which holds the clock, while a
 * registry keyed by server, device and profile owns the view's stream clients. GetStreamClient
 * fills the registry and CloseAll empties it; the thumbnail client is kept beside it and released
 * on its own. Failover comes in two steps: PrepareFailover starts a switch to another server,
 * ApplyFailover completes it or restarts the client. registryLock_ guards the registry,
 * callbackLock_ the site callbacks, and registryLock_ is taken first where both are held. The base
 * class starts without a player; the remote and local subclasses create theirs.
 */
#include "engine/streaming/playback/PlaybackController.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/streaming/common/FileFinder.h"
#include "engine/streaming/live/IStreamAgent.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "engine/streaming/playback/PlaybackStreamClient.h"
#include "sysutils/EngineLog.h"

namespace {

constexpr char kKeyFormat[] = "%1_%2_%3";
constexpr char kPrepareOff[] = "Prepare failover off. ";
constexpr char kPrepareOn[] = "Prepare failover on. ";
constexpr char kFailoverOffDifferent[] = "Failover off (Failover different recording server). ";
constexpr char kFailoverOn[] = "Failover on. ";
constexpr char kFailoverOff[] = "Failover off. ";

void PrintMove(const char* what, uint64_t from, uint64_t to, uint64_t device) {
  // The casts are needed because uint64_t is unsigned long on some platforms, while %llu reads an
  // unsigned long long.
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s%llu -> %llu, sourceID:%llu", what,
                           static_cast<unsigned long long>(from), static_cast<unsigned long long>(to),
                           static_cast<unsigned long long>(device));
}

// The key of the first entry (in key order) whose value is `value`; 0: none.
uint64_t KeyFor(const QMap<qulonglong, qulonglong>& map, uint64_t value) {
  for (auto it = map.constBegin(); it != map.constEnd(); ++it)
    if (it.value() == value) return it.key();
  return 0;
}

}  // namespace

CPlaybackController::CPlaybackController() = default;

// The thumbnail client goes first because CloseAll handles the registry alone, and both need the
// player alive to take their sessions back. The player is deleted last.
CPlaybackController::~CPlaybackController() {
  ReleaseThumbnailClient();
  if (player_) {
    CloseAll();
    Streaming::ReleasePlayer(&player_);
  }
}

// The four values change under one lock, so a reader never pairs a new function with an old user
// pointer.
void CPlaybackController::SetCallbacks(ServerAddressLookup lookup, void* lookupUser, FailoverSegmentQuery query,
                                       void* queryUser) {
  std::lock_guard<std::mutex> lock(callbackLock_);
  lookup_ = lookup;
  lookupUser_ = lookupUser;
  query_ = query;
  queryUser_ = queryUser;
}

// ResolveAddress calls the lookup with callbackLock_ held, so this waits for a lookup in progress,
// and later ones find no function to call.
void CPlaybackController::ClearCallbacks() { SetCallbacks(nullptr, nullptr, nullptr, nullptr); }

void CPlaybackController::LogStatistics() {
  std::lock_guard<std::mutex> lock(registryLock_);
  for (auto& entry : registry_) entry.second->LogStatistics();
}

// Returns the existing client for the same server, device and profile, or makes one. The registry
// keeps ownership: the pointer ends with CloseAll, so callers must not delete it or keep it beyond
// that.
IPlaybackStreamClient* CPlaybackController::GetStreamClient(Streaming::IStreamAgent* agent, int profile) {
  if (!agent) return nullptr;
  // Server 3, device 7 and profile 1 give "3_7_1". The map orders these as text, so "10_7_1" comes
  // before "3_7_1".
  const QString key = QString::fromLatin1(kKeyFormat)
                          .arg(static_cast<qulonglong>(agent->GetServerId()))
                          .arg(static_cast<qulonglong>(agent->GetDeviceId()))
                          .arg(profile);
  // Held from the lookup to the insertion, so two threads asking for the same key cannot both
  // create a client.
  std::lock_guard<std::mutex> lock(registryLock_);
  auto it = registry_.find(key);
  if (it != registry_.end()) return it->second.get();
  SConnectInfo record;
  agent->FillConnectInfo(&record);
  std::unique_ptr<CPlaybackStreamClient> client;
  if (agent->IsMetadataSource()) {
    record.streamKind = Streaming::kStreamKindMetadata;
    record.profile = 1;
    client = std::make_unique<CPlaybackMetadataStreamClient>(player_, agent, &record);
  } else {
    record.streamKind = Streaming::kStreamKindCamera;
    record.profile = profile;
    client = std::make_unique<CDualStreamClient>(player_, agent, &record);
  }
  // Taken before the move below, which leaves `client` empty.
  CPlaybackStreamClient* const made = client.get();
  registry_[key] = std::move(client);
  return made;
}

void CPlaybackController::RefreshServerAddresses() {
  // Changed clients are restarted outside the registry lock; the lock only
  // keeps CloseAll from deleting a client while it is looked at.
  std::vector<CPlaybackStreamClient*> changed;
  std::lock_guard<std::mutex> lock(registryLock_);
  for (auto& entry : registry_) {
    CPlaybackStreamClient* client = entry.second.get();
    Streaming::IStreamAgent* agent = client->GetAgent();
    if (!agent) continue;
    SConnectInfo record;
    client->GetConnectInfo(&record);
    const QString host = agent->GetHost();
    // The record holds UTF-8 text, so it is decoded before the comparison. A client whose host and
    // port are unchanged keeps its connection and is not restarted.
    if (host != QString::fromUtf8(record.host) || agent->GetPort() != record.port) {
      Streaming::CopyConnectText(record.host, host.toUtf8().constData());
      record.port = agent->GetPort();
      client->SetConnectInfo(&record);
      changed.push_back(client);
    }
  }
  for (CPlaybackStreamClient* client : changed) client->Restart();
}

// reverse_ mirrors the direction for GetPlaybackPosition, which can then report it without asking
// the player. Stop leaves it alone, so a stopped view still reports its last direction.
void CPlaybackController::Play() {
  player_->Play();
  reverse_ = false;
}

void CPlaybackController::ReversePlay() {
  player_->ReversePlay();
  reverse_ = true;
}

void CPlaybackController::Stop() { player_->Stop(); }

// The player's pause command also turns its direction to forward, hence the reset of reverse_
// here.
void CPlaybackController::PauseAt(time64_t t) {
  player_->PauseAt(t);
  reverse_ = false;
}

// With a session the step follows that session's frames; without one the player moves its clock by
// a fixed step instead.
void CPlaybackController::NextFrame(IPBPlayer::Session* session) {
  if (session)
    player_->NextFrame(session);
  else
    player_->StepForward();
}

void CPlaybackController::PreviousFrame(IPBPlayer::Session* session) {
  if (session)
    player_->PreviousFrame(session);
  else
    player_->StepBackward();
}

void CPlaybackController::JumpForward() { player_->JumpForward(); }
void CPlaybackController::JumpBackward() { player_->JumpBackward(); }
void CPlaybackController::SetJumpInterval(time64_t interval) { player_->SetJumpInterval(interval); }
void CPlaybackController::SetSpeed(double speed) { player_->SetSpeed(static_cast<float>(speed)); }
// Without a player the speed reads as 1.0 and the time as 0, the same values a fresh
// PlaybackPosition has.
double CPlaybackController::GetSpeed() { return player_ ? static_cast<double>(player_->GetSpeed()) : 1.0; }
time64_t CPlaybackController::GetTime() { return player_ ? player_->GetTime() : 0; }

// The range is kept here and not passed on to the player, so setting it does not stop or move the
// clock.
void CPlaybackController::SetTimeRange(bool enabled, time64_t start, time64_t end) {
  rangeEnabled_ = enabled;
  rangeStart_ = start;
  rangeEnd_ = end;
}

void CPlaybackController::GetTimeRange(bool* enabled, time64_t* start, time64_t* end) {
  if (enabled) *enabled = rangeEnabled_;
  if (start) *start = rangeStart_;
  if (end) *end = rangeEnd_;
}

bool CPlaybackController::IsWithinTimeRange() { return !rangeEnabled_ || GetTime() <= rangeEnd_; }

bool CPlaybackController::RemoveSession(IPBPlayer::Session** session) {
  return player_ ? player_->RemoveSession(session) : false;
}

// Stops the clock, then tears down the registered clients. Pointers handed out by GetStreamClient
// are invalid afterwards; the thumbnail client is not touched.
void CPlaybackController::CloseAll() {
  if (player_) player_->Stop();
  std::map<QString, std::unique_ptr<CPlaybackStreamClient>> doomed;
  {
    std::lock_guard<std::mutex> lock(registryLock_);
    // Moving the entries out lets the slow teardown below run without registryLock_, and a
    // GetStreamClient call meanwhile starts from an empty registry.
    doomed.swap(registry_);
  }
  for (auto& entry : doomed) {
    IPBPlayer::Session* s = entry.second->GetSession();
    // The session goes before its client: the player's RemoveSession ends the session's threads,
    // so none is running when the client is destroyed. It nulls the local copy `s`, not the
    // client's own pointer.
    if (s && player_) player_->RemoveSession(&s);
    entry.second.reset();
  }
}

IPlaybackStreamClient* CPlaybackController::CreateThumbnailClient(Streaming::IStreamAgent* agent) {
  if (!agent) return nullptr;
  // There is at most one thumbnail client per controller; a pointer from an earlier call ends
  // here.
  ReleaseThumbnailClient();
  SConnectInfo record;
  agent->FillConnectInfo(&record);
  record.streamKind = Streaming::kStreamKindCamera;
  record.profile = 0;
  thumbnail_ = std::make_unique<CPlaybackThumbnailStreamClient>(player_, agent, &record);
  return thumbnail_.get();
}

void CPlaybackController::ReleaseThumbnailClient() {
  if (!thumbnail_) return;
  IPBPlayer::Session* s = thumbnail_->GetSession();
  if (player_ && s) player_->RemoveSession(&s);
  thumbnail_.reset();
}

// Needs a valid record and must be called without callbackLock_. The lookup runs with that lock
// held, so it must not call SetCallbacks; during failover registryLock_ is held as well, so it
// must not ask for clients either.
void CPlaybackController::ResolveAddress(uint64_t serverId, SConnectInfo* record) {
  std::lock_guard<std::mutex> lock(callbackLock_);
  if (!lookup_) return;
  QString host;
  // Starts from the record's port, so a lookup that leaves the port alone keeps the present one.
  int port = record->port;
  lookup_(serverId, &host, &port, lookupUser_);
  Streaming::CopyConnectText(record->host, host.toUtf8().constData());
  record->port = port;
}

void CPlaybackController::SeekThumbnail(time64_t t) {
  if (!thumbnail_) return;
  FailoverSegmentQuery query;
  void* user;
  {
    // The callback is copied out and called without the lock. ResolveAddress further down takes
    // the same non-recursive mutex and would block if it were still held here.
    std::lock_guard<std::mutex> lock(callbackLock_);
    query = query_;
    user = queryUser_;
  }
  Streaming::IStreamAgent* agent = thumbnail_->GetAgent();
  if (query && agent) {
    QList<FailoverSegment> segments;
    // Asks about the shortest span starting at t, since just the server holding that instant
    // matters; the first segment decides.
    query(&segments, agent->GetServerId(), agent->GetDeviceId(), t, t + 1, user);
    if (!segments.isEmpty()) {
      SConnectInfo record;
      thumbnail_->GetConnectInfo(&record);
      // Reconnecting is limited to a change of server. Dragging along a stretch held by server 3
      // keeps the one connection; reaching a piece held by failover server 9 sets target 9,
      // resolves its address and restarts.
      if (record.targetServerId != segments.first().servingServerId) {
        record.targetServerId = segments.first().servingServerId;
        ResolveAddress(record.targetServerId, &record);
        thumbnail_->SetConnectInfo(&record);
        thumbnail_->Restart();
      }
    }
  }
  // Read after a possible restart. With no session there is nothing to seek, so the client is told
  // of a failed connection instead.
  if (thumbnail_->GetSession())
    player_->SeekThumbnail(t);
  else
    thumbnail_->OnStatus(Streaming::kPlaybackConnectionFailed);
}

void CPlaybackController::GetPlaybackPosition(PlaybackPosition* out) {
  if (!out) return;
  out->time = GetTime();
  out->speed = GetSpeed();
  out->reverse = reverse_;
}

// Starts switches ahead of ApplyFailover. With the map {9: 3}, a client on its own server 3 finds
// key 9 and begins switching to 9, while a client now on 9 begins switching to 3. A client on some
// other failover server, absent from the map, is left alone.
void CPlaybackController::PrepareFailover(const QMap<qulonglong, qulonglong>& map) {
  std::lock_guard<std::mutex> lock(registryLock_);
  for (auto& entry : registry_) {
    // Failover applies to CDualStreamClient entries; others in the registry fail the cast and are
    // skipped.
    CDualStreamClient* client = dynamic_cast<CDualStreamClient*>(entry.second.get());
    if (!client) continue;
    SConnectInfo record;
    client->GetConnectInfo(&record);
    const uint64_t t = record.targetServerId;
    const uint64_t o = record.originalServerId;
    uint64_t n;
    if (map.contains(t)) {
      n = map.value(t);
      PrintMove(kPrepareOff, t, n, client->GetDeviceId());
    } else if (t == o) {
      n = KeyFor(map, t);
      if (n == 0) continue;
      PrintMove(kPrepareOn, t, n, client->GetDeviceId());
    } else {
      continue;
    }
    // Server id 0 stands for none. The second test keeps a repeated call with the same map from
    // starting the same switch again.
    if (n == 0 || client->IsSwitchingTo(n)) continue;
    record.targetServerId = n;
    ResolveAddress(n, &record);
    // The new record goes to BeginSwitch alone; SetConnectInfo is left to ApplyFailover.
    client->BeginSwitch(&record);
  }
}

// Brings clients in line with the map of active failovers. With {9: 3}, a client of server 3 still
// on 3 moves to 9, and one already on 9 stays. Once the map no longer has 9, target 9 differs from
// original 3 and the client returns to 3.
void CPlaybackController::ApplyFailover(const QMap<qulonglong, qulonglong>& map) {
  std::lock_guard<std::mutex> lock(registryLock_);
  for (auto& entry : registry_) {
    CDualStreamClient* client = dynamic_cast<CDualStreamClient*>(entry.second.get());
    if (!client) continue;
    SConnectInfo record;
    client->GetConnectInfo(&record);
    const uint64_t t = record.targetServerId;
    const uint64_t o = record.originalServerId;
    uint64_t n;
    if (map.contains(t)) {
      // The failover server still stands in for this client's own recording server, so nothing
      // changes. With {9: 4} and original server 3 it now serves another one, and the client goes
      // back to 3.
      if (map.value(t) == o) continue;
      PrintMove(kFailoverOffDifferent, t, o, client->GetDeviceId());
      n = o;
    } else if (t == o) {
      n = KeyFor(map, o);
      if (n == 0) continue;
      PrintMove(kFailoverOn, t, n, client->GetDeviceId());
    } else {
      PrintMove(kFailoverOff, t, o, client->GetDeviceId());
      n = o;
    }
    if (n == 0) continue;
    record.targetServerId = n;
    ResolveAddress(n, &record);
    // The record must name the new server before either branch below, so the client reconnects or
    // completes the switch with matching connection data.
    client->SetConnectInfo(&record);
    // A switch prepared for this same server is finished; without one, or with one aimed
    // elsewhere, the client starts over.
    if (client->IsSwitchingTo(n))
      client->CompleteSwitch();
    else
      client->Restart();
  }
}

QList<QString> CPlaybackController::ClientKeys() {
  QList<QString> keys;
  std::lock_guard<std::mutex> lock(registryLock_);
  for (auto& entry : registry_) keys.append(entry.first);
  return keys;
}

CRemotePlaybackController::CRemotePlaybackController() { player_ = Streaming::CreatePlaybackPlayer(); }

// Results are keyed by device, so when a device has several clients, such as "3_7_0" and "3_7_1",
// the last in key order gives the rate for device 7.
bool CRemotePlaybackController::GetBitRates(std::map<uint64_t, float>& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(registryLock_);
  for (auto& entry : registry_) out[entry.second->GetDeviceId()] = entry.second->GetBitRate();
  return true;
}

// ---- Local mode -----------------------------------------------------------------

namespace {

constexpr int kLocalFlagCount = 1440;  // one per minute of the day
constexpr int64_t kUnitsFrom1601To1970 = 116444736000000000LL;

// Milliseconds become units of 100 ns counted from 1601: one second after the 1970 epoch is 1000 *
// 10000 + 116444736000000000 = 116444736010000000.
time64_t Time64FromLocal(const QDateTime& t) {
  return static_cast<time64_t>(t.toMSecsSinceEpoch()) * 10000 + kUnitsFrom1601To1970;
}

std::wstring WidePath(const QString& path) { return path.toStdWString(); }

// Gives null for a null player, for another player class and for a remote-mode player, which has
// no store; callers test for it.
Streaming::LocalRecordingStore* LocalStoreOf(IPBPlayer* player) {
  auto* local = dynamic_cast<Streaming::PlaybackPlayer*>(player);
  return local ? local->LocalStore() : nullptr;
}

}  // namespace

CLocalPlaybackController::CLocalPlaybackController() { player_ = Streaming::CreateLocalPlaybackPlayer(); }

void CLocalPlaybackController::OpenFolder(const QString& folder, uint64_t archiveId) {
  if (Streaming::LocalRecordingStore* store = LocalStoreOf(player_))
    store->OpenFolder(folder.toUtf8().toStdString(), archiveId);
}

// With 3 channels and a buffer, *count = 10 gives 3 records, 2 gives 2, and a negative count gives
// 0. Callers usually ask for the total first, then allocate.
void CLocalPlaybackController::ListChannels(LocalChannelRecord* buffer, int32_t* count) {
  if (!count) return;
  Streaming::LocalRecordingStore* store = LocalStoreOf(player_);
  const std::vector<Streaming::LocalChannel> channels =
      store ? store->Channels() : std::vector<Streaming::LocalChannel>();
  const int32_t total = static_cast<int32_t>(std::min<size_t>(channels.size(), INT32_MAX));
  if (!buffer) {
    *count = total;
    return;
  }
  const int32_t filled = std::max(0, std::min(*count, total));
  for (int32_t i = 0; i < filled; ++i) {
    const Streaming::LocalChannel& c = channels[static_cast<size_t>(i)];
    LocalChannelRecord& r = buffer[i];
    // Clearing the record supplies the terminating zero: the name is cut to 259 bytes and copied
    // without one.
    r = LocalChannelRecord();
    r.archiveId = c.archiveId;
    r.channelId = c.channelId;
    const std::string name = Streaming::CutUtf8(c.deviceName + "\n" + c.channelName, sizeof r.name - 1);
    std::memcpy(r.name, name.data(), name.size());
  }
  *count = filled;
}

void CLocalPlaybackController::AddLocalFile(const QString& path, int64_t datum) {
  if (!player_) return;
  // The wide string needs a name of its own because c_str() points into it during the call.
  const std::wstring wide = WidePath(path);
  player_->AddLocalFile(wide.c_str(), datum);
}

void CLocalPlaybackController::ScanLocalFolder(const QString& path, int64_t) {
  if (!player_) return;
  const std::wstring wide = WidePath(path);
  player_->ScanLocalFolder(wide.c_str());
}

void CLocalPlaybackController::LocalCommand(LocalCommandRecord, int64_t, int64_t, int64_t, int64_t) {
  if (player_) player_->LocalCommand();
}

int CLocalPlaybackController::LocalQuery(int64_t, int64_t) { return player_ ? player_->LocalQuery() : 0; }

// Appends to `out` without clearing it and returns the player's own result, or 0 without a player.
int CLocalPlaybackController::GetLocalRecordFlags(const QDate& day, int offset, std::string& out) {
  if (!player_) return 0;
  const QDateTime start = QDateTime(day, QTime(0, 0), Qt::LocalTime).addSecs(-60LL * offset);
  const QDateTime end = QDateTime(day.addDays(1), QTime(0, 0), Qt::LocalTime).addSecs(-60LL * offset);
  std::vector<uint8_t> flags(kLocalFlagCount, 0);
  const int got =
      player_->LocalRecordFlags(Time64FromLocal(start), Time64FromLocal(end), flags.data(), kLocalFlagCount);
  // Both bounds are needed: a negative result appends nothing, and one above 1440 cannot read past
  // the array.
  for (int i = 0; i < got && i < kLocalFlagCount; ++i) out += flags[static_cast<size_t>(i)] ? '1' : '0';
  return got;
}

void CLocalPlaybackController::QueryLocalVideoLog(const LocalVideoLogRequest&, int32_t, int32_t, int32_t,
                                                  LocalVideoLogResult&) {}

// The opening range and direction settings of the controller survive, but the new player has its
// own recording store, so folders must be opened again. Pointers from GetPlayer and earlier
// clients are no longer valid.
void CLocalPlaybackController::ResetPlayer() {
  ReleaseThumbnailClient();
  if (player_) {
    CloseAll();
    Streaming::ReleasePlayer(&player_);
  }
  player_ = Streaming::CreateLocalPlaybackPlayer();
}
