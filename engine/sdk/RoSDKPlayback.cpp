// Recording queries, the playback context and its streams and controls.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>

#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/HandleTable.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/RoSDKSiteStreams.h"
#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/rosdk.h"
#include "engine/textprotocols/player/H264Player.h"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/ropp/ROPPLogs.h"
#include "sysutils/CallbackRegistry.h"

namespace rosdk {

namespace {

// The recorders' playback paths: the session's recording queries and its
// playback contexts' players. The sites reach theirs through the bridge.
constexpr ServedTypes kRecordTypes = kServesRopp;
constexpr ServedTypes kPlayerTypes = kServesRoppPlayback;

// --- The clients' records and the interface's (same fields, other types) ---

::ST_Rp_DataTime ToClient(const ST_Rp_DataTime& in) {
  return ::ST_Rp_DataTime{in.year, in.month, in.day, in.hour, in.minute, in.second, in.millisecond};
}

ST_Rp_DataTime FromClient(const ::ST_Rp_DataTime& in) {
  return ST_Rp_DataTime{in.year, in.month, in.day, in.hour, in.minute, in.second, in.millisecond};
}

ST_Rp_ScheduleLog FromClient(const ::ST_Rp_ScheduleLog& in) {
  return ST_Rp_ScheduleLog{ST_Rp_ID{in.ID.centralID, in.ID.localID}, FromClient(in.start), FromClient(in.end), in.type};
}

ST_Rp_RecordLogExt FromClient(const ::ST_Rp_RecordLogExt& in) {
  return ST_Rp_RecordLogExt{ST_Rp_ID_Ext{in.ID.centralID, in.ID.localID}, FromClient(in.start), FromClient(in.end)};
}

// A client's list copied into a new array of the interface (null items when
// empty); a negative count holds nothing.
template <typename Out, typename In>
Out* CopyItems(const In* items, int32_t count, int32_t* size) {
  *size = 0;
  if (!items || count <= 0) return nullptr;
  Out* out = new Out[static_cast<size_t>(count)];
  for (int32_t i = 0; i < count; ++i) out[i] = FromClient(items[i]);
  *size = count;
  return out;
}

void CopyList(const ::ST_Rp_ScheduleLogList& in, ST_Rp_ScheduleLogList* out) {
  out->items = CopyItems<ST_Rp_ScheduleLog>(in.items, in.count, &out->size);
}

void CopyList(const ::ST_Rp_RecordLogListExt& in, ST_Rp_RecordLogListExt* out) {
  out->items = CopyItems<ST_Rp_RecordLogExt>(in.items, in.count, &out->size);
}

template <typename OutLists, typename InLists>
void CopyLists(const InLists& in, OutLists* out) {
  using OutList = typename std::remove_pointer<decltype(out->logListList)>::type;
  out->size = 0;
  out->logListList = nullptr;
  if (!in.logListList || in.size <= 0) return;
  out->logListList = new OutList[static_cast<size_t>(in.size)]();
  for (int32_t i = 0; i < in.size; ++i) CopyList(in.logListList[i], &out->logListList[i]);
  out->size = in.size;
}

// The session handle's ROPP client after the checks: the result code when
// the handle is refused or holds no client.
template <typename Record>
int32_t CheckClient(RoSDKHandle* handle, const Record* out, CROPPClient** client) {
  if (const int32_t refused = CheckHandle(handle, out, kRecordTypes)) return refused;
  *client = static_cast<CROPPClient*>(handle->object);
  return *client ? RoSDK_OK : RoSDK_EFAIL;
}

// A recording query: the client fills its own record, which is copied into
// the caller's (whatever the client answered) and released.
template <typename ClientRecord, typename Out>
int32_t QueryClient(RoSDKHandle* handle, ST_Rp_DataTime day, Out* out,
                    int (CROPPClient::*query)(const ::ST_Rp_DataTime&, ClientRecord*),
                    void (*copy)(const ClientRecord&, Out*), int (*release)(ClientRecord*)) {
  CROPPClient* client = nullptr;
  if (const int32_t refused = CheckClient(handle, out, &client)) return refused;
  ClientRecord record;
  const int32_t result = (client->*query)(ToClient(day), &record);
  copy(record, out);
  release(&record);
  return result;
}

// The day's first list; the others are not asked for.
void CopyFirstList(const ::ST_Rp_ScheduleLogListList& in, ST_Rp_ScheduleLogList* out) {
  CopyList(in.logListList && in.size > 0 ? in.logListList[0] : ::ST_Rp_ScheduleLogList(), out);
}

// --- The player of a type-2 playback context ---

// The interface's picture and sound callbacks take the interface's time
// record and list the sound's rate before its sample width; the player's
// take its own. Each channel's pair goes through a relay that lives as long
// as the player, so no call can reach a relay that is gone.
std::atomic<size_t> g_players{0};

class ContextPlayer : public CH264Player {
 public:
  explicit ContextPlayer(const RoServerInfoW& info) : CH264Player(info) { ++g_players; }
  // The thread calls into the relays: it ends before they go.
  ~ContextPlayer() override {
    Stop();
    --g_players;
  }

  void SetStreamCallbacks(uint32_t channel, RoSDK_FrameCallback onFrame, void* frameUser, RoSDK_AudioCallback onAudio,
                          void* audioUser, RoSDK_StatusCallback onStatus, void* statusUser) {
    if (channel >= kChannels) return;
    // The player calls a channel's callbacks under its own lock; clearing
    // them first waits out a call that runs now, and the relay may then
    // change unseen.
    SetChannelCallbacks(channel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Relay& relay = m_relays[channel];
    relay = Relay{onFrame, frameUser, onAudio, audioUser, onStatus, statusUser};
    SetChannelCallbacks(channel, onFrame ? RelayFrame : nullptr, &relay, onAudio ? RelayAudio : nullptr, &relay,
                        onStatus ? RelayStatus : nullptr, &relay);
  }

  // No callback starts after it returns; one running on another thread has
  // returned (the player calls under the lock this takes).
  void Silence() {
    for (uint32_t channel = 0; channel < kChannels; ++channel)
      SetChannelCallbacks(channel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // The stream handles this context handed out and the player still holds:
  // a handle the caller gives back is looked at only when it is one of them.
  void HandOut(PlayerChannelRequest* request) {
    std::lock_guard<std::mutex> locker(m_streamsLock);
    m_streams.insert(request);
  }
  bool HandedOut(const void* stream) {
    std::lock_guard<std::mutex> locker(m_streamsLock);
    return m_streams.count(static_cast<const PlayerChannelRequest*>(stream)) != 0;
  }
  // True when the stream was this context's; it is not any more.
  bool TakeBack(const void* stream) {
    std::lock_guard<std::mutex> locker(m_streamsLock);
    return m_streams.erase(static_cast<const PlayerChannelRequest*>(stream)) != 0;
  }

 private:
  struct Relay {
    RoSDK_FrameCallback onFrame = nullptr;
    void* frameUser = nullptr;
    RoSDK_AudioCallback onAudio = nullptr;
    void* audioUser = nullptr;
    RoSDK_StatusCallback onStatus = nullptr;
    void* statusUser = nullptr;
  };

  // Every call is marked as a delivery: a close or logout from inside ends
  // the player's thread from another thread.

  static void RelayFrame(::ST_Rp_DataTime time, uint8_t* picture, int32_t length, int32_t width, int32_t height,
                         void* user) {
    const Relay* relay = static_cast<const Relay*>(user);
    const SysUtils::CallbackDelivery marking(relay);
    relay->onFrame(FromClient(time), picture, length, width, height, relay->frameUser);
  }

  static void RelayAudio(::ST_Rp_DataTime time, uint8_t* pcm, int32_t size, int32_t bitsPerSample, int32_t sampleRate,
                         int32_t channels, void* user) {
    const Relay* relay = static_cast<const Relay*>(user);
    const SysUtils::CallbackDelivery marking(relay);
    relay->onAudio(FromClient(time), pcm, size, sampleRate, bitsPerSample, channels, relay->audioUser);
  }

  static void RelayStatus(int code, void* user) {
    const Relay* relay = static_cast<const Relay*>(user);
    const SysUtils::CallbackDelivery marking(relay);
    relay->onStatus(code, relay->statusUser);
  }

  std::array<Relay, kChannels> m_relays;
  std::mutex m_streamsLock;
  std::set<const PlayerChannelRequest*> m_streams;
};

// A control function's player: 0 for a context without one (nothing is
// done), 9 once the remote session has ended, else the player to command.
int32_t CheckPlayer(RoSDKHandle* context, ContextPlayer** player) {
  *player = nullptr;
  if (const int32_t refused = CheckHandle(context, kPlayerTypes)) return refused;
  auto* held = static_cast<ContextPlayer*>(context->object);
  if (!held) return RoSDK_OK;
  if (!held->IsConnected()) return RoSDK_ENOTLOGGEDIN;
  *player = held;
  return RoSDK_OK;
}

// Runs `command` on the context's player when there is one to command.
template <typename Command>
int32_t ControlPlayer(RoSDKHandle* context, Command command) {
  ContextPlayer* player = nullptr;
  const int32_t result = CheckPlayer(context, &player);
  if (player) command(*player);
  return result;
}

// As ControlPlayer, for the functions that fill a value: a null one is refused.
template <typename Value, typename Command>
int32_t Read(RoSDKHandle* context, Value* value, Command command) {
  if (context && !value) return RoSDK_ENULL;
  return ControlPlayer(context, [&](ContextPlayer& player) { command(player, value); });
}

// The player's channel for a stream's key. The camera list names each
// camera by its id pair, and a recorder puts its camera number in either
// field (or none): the key of a listed camera stands for the channel the
// recorder plays that camera on, the one its record logs name it by. Any
// other key is the channel number itself. A key the player cannot serve
// would otherwise be registered and never play.
bool PlayerChannelOf(ContextPlayer& player, uint64_t cameraKey, uint32_t* channel) {
  const CROPPClient* client = player.GetClient();
  const int listed = client ? client->ChannelOfCamera(UnpackRpId(cameraKey)) : -1;
  const uint64_t wanted = listed >= 0 ? static_cast<uint64_t>(listed) : cameraKey;
  if (wanted >= CH264Player::kChannels) return false;
  *channel = static_cast<uint32_t>(wanted);
  return true;
}

int32_t AddStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t cameraKey, int32_t pictureFormat,
                  int32_t channelOption, RoSDK_FrameCallback onFrame, void* frameUser, RoSDK_AudioCallback onAudio,
                  void* audioUser, RoSDK_StatusCallback onStatus, void* statusUser) {
  if (const int32_t refused = CheckHandle(context, stream, kPlayerTypes)) return refused;
  auto* player = static_cast<ContextPlayer*>(context->object);
  if (!player) return RoSDK_EFAIL;
  if (!player->IsConnected()) return RoSDK_ENOTLOGGEDIN;
  uint32_t channel = 0;
  if (!PlayerChannelOf(*player, cameraKey, &channel)) return RoSDK_EFAIL;
  // The stream handle holds the key; the player owns it from here on and
  // releases it when the stream is removed or the player goes.
  auto* request = new PlayerChannelRequest;
  request->channel = channel;
  player->HandOut(request);
  *stream = request;
  const uint64_t recordIndex = channelOption > 0 ? static_cast<uint64_t>(channelOption) : 0;
  player->AddChannel(request, &recordIndex);
  player->SetStreamCallbacks(channel, onFrame, frameUser, onAudio, audioUser, onStatus, statusUser);
  player->SetChannelTransformOption(channel, pictureFormat);
  return RoSDK_OK;
}

int32_t RemoveStream(RoSDKHandle* context, RoSDKStream stream) {
  if (const int32_t refused = CheckHandle(context, stream, kPlayerTypes)) return refused;
  auto* player = static_cast<ContextPlayer*>(context->object);
  if (!player) return RoSDK_OK;
  // A player whose session ended keeps the handle; it goes with the player.
  if (!player->IsConnected()) return RoSDK_ENOTLOGGEDIN;
  // A stream this context did not hand out (or no longer holds) is left alone.
  if (!player->TakeBack(stream)) return RoSDK_EFAIL;
  auto* request = static_cast<PlayerChannelRequest*>(stream);
  // The player still reports on a channel whose stream is gone (a read that
  // fails, the file's end): the caller's contexts may be gone too.
  player->SetStreamCallbacks(request->channel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  player->RemoveChannel(request);
  return RoSDK_OK;
}

}  // namespace

// --- Recording queries ---

int32_t RoSDK_QueryRecordDays(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_ScheduleLogList* logs) {
  const SessionCall call(handle);
  return QueryClient(handle, day, logs, &CROPPClient::GetRecordDays, CopyFirstList, FreeRecordLogBuffers);
}

int32_t RoSDK_QueryRecordLogs(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_ScheduleLogListList* logs) {
  const SessionCall call(handle);
  return QueryClient(handle, day, logs, &CROPPClient::GetRecordDays, CopyLists, FreeRecordLogBuffers);
}

int32_t RoSDK_FreeRecordDays(RoSDKHandle* handle, ST_Rp_ScheduleLogList* logs) {
  const SessionCall call(handle);
  return ReleaseChecked(handle, logs, kServesRopp, ReleaseScheduleLogList);
}

int32_t RoSDK_FreeRecordLogs(RoSDKHandle* handle, ST_Rp_ScheduleLogListList* logs) {
  const SessionCall call(handle);
  if (!handle || !logs) return RoSDK_ENULL;
  if (const int32_t refused = CheckKind(handle, handle->type, kServesRopp, true)) return refused;
  // A session that ended still releases what it gave out.
  if (!handle->object && HandleTable::Instance().Find(handle).state != HandleState::kEnded) return RoSDK_EFAIL;
  ReleaseScheduleLogListList(logs);
  return RoSDK_OK;
}

int32_t RoSDK_QueryRecordDates(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListExt* logs) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteQueryRecordDates(handle, day, logs);
  return QueryClient(handle, day, logs, &CROPPClient::GetDayRecordLogs, CopyList, FreeRecordDayList);
}

int32_t RoSDK_QueryRecordDatesEx(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListExt* logs,
                                 int32_t* unanswered) {
  const SessionCall call(handle);
  if (handle && !unanswered) return RoSDK_ENULL;
  if (handle && IsSiteType(handle->type)) return SiteQueryRecordDates(handle, day, logs, unanswered);
  const int32_t result = QueryClient(handle, day, logs, &CROPPClient::GetDayRecordLogs, CopyList, FreeRecordDayList);
  // One recorder answered for itself.
  if (result == RoSDK_OK) *unanswered = 0;
  return result;
}

int32_t RoSDK_QueryRecordFiles(RoSDKHandle* handle, ST_Rp_DataTime day, ST_Rp_RecordLogListListExt* logs) {
  const SessionCall call(handle);
  if (handle && IsSiteType(handle->type)) return SiteQueryRecordFiles(handle, day, logs);
  return QueryClient(handle, day, logs, &CROPPClient::GetDayRecordLogsExt, CopyLists, FreeRecordLogList);
}

int32_t RoSDK_FreeRecordDates(RoSDKHandle* handle, ST_Rp_RecordLogListExt* logs) {
  const SessionCall call(handle);
  return ReleaseChecked(handle, logs, kServesRopp | kServesSites, ReleaseRecordLogList);
}

int32_t RoSDK_FreeRecordFiles(RoSDKHandle* handle, ST_Rp_RecordLogListListExt* logs) {
  const SessionCall call(handle);
  return ReleaseChecked(handle, logs, kServesRopp | kServesSites, ReleaseRecordLogListList);
}

// --- The playback context ---

size_t PlaybackContextCount() { return g_players; }

void SilencePlaybackContext(void* player) {
  if (player) static_cast<ContextPlayer*>(player)->Silence();
}

void EndPlaybackContext(CROPPClient* client, void* context) {
  auto* player = static_cast<ContextPlayer*>(context);
  if (!player) return;
  if (client && client->GetPlayer() == player) client->SetPlayer(nullptr);
  player->Stop();
  delete player;
}

int32_t RoSDK_OpenPlayback(RoSDKHandle* session, RoSDKHandle** context) {
  const SessionCall call(session);
  if (session && IsSiteType(session->type)) return SiteOpenPlayback(session, context);
  CROPPClient* client = nullptr;
  if (const int32_t refused = CheckClient(session, context, &client)) return refused;
  auto player = std::make_unique<ContextPlayer>(client->GetServerInfo());
  player->SetClient(client);
  player->SetConnected(1);
  if (!player->Start()) return RoSDK_EFAIL;
  // The client stops and deletes the player should the session be logged
  // out first; otherwise the context's close takes it back.
  client->SetPlayer(player.get());
  RoSDKHandle* made = HandleTable::Instance().NewContext(HandleKind::kPlayback, RoSDK_TYPE_ROPP, player.get(), session);
  if (!made) {
    // Logged out on another thread meanwhile; the client lasts until this
    // call has returned.
    EndPlaybackContext(client, player.release());
    return RoSDK_ENOTLOGGEDIN;
  }
  (void)player.release();
  *context = made;
  return RoSDK_OK;
}

int32_t RoSDK_ClosePlayback(RoSDKHandle* context) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SiteClosePlayback(context);
  if (const int32_t refused = CheckHandle(context, kPlayerTypes)) return refused;
  auto* player = static_cast<ContextPlayer*>(context->object);
  // The player's end may still use the session's client: a logout waits
  // for it.
  auto hold = std::make_shared<SessionHold>(context);
  // Ended by a logout on another thread meanwhile, which releases it.
  if (!ReleaseHandle(context)) return RoSDK_ENOTLOGGEDIN;
  if (!player) return RoSDK_OK;
  CROPPClient* client = player->GetClient();
  if (client && client->GetPlayer() == player) client->SetPlayer(nullptr);
  // From inside a callback the player's thread, the caller's own, ends on
  // another thread; its callbacks end here.
  if (SysUtils::CallbackDelivery::Running()) player->Silence();
  SessionTeardowns().Run([context, player, hold] {
    // The calls on the context that other threads began before its close
    // still use the player; none begins after it.
    HandleTable::Instance().WaitForCalls(context);
    player->Stop();
    delete player;
  });
  return RoSDK_OK;
}

// --- Playback streams ---

int32_t RoSDK_AddPlaybackStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t cameraKey, int32_t pictureFormat,
                                RoSDK_FrameCallback onFrame, void* frameUser, RoSDK_AudioCallback onAudio,
                                void* audioUser, RoSDK_StatusCallback onStatus, void* statusUser) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type))
    return SiteAddPlaybackStream(context, stream, cameraKey, pictureFormat, onFrame, frameUser, onAudio, audioUser,
                                 onStatus, statusUser);
  return AddStream(context, stream, cameraKey, pictureFormat, 0, onFrame, frameUser, onAudio, audioUser, onStatus,
                   statusUser);
}

int32_t RoSDK_AddPlaybackStreamEx(RoSDKHandle* context, RoSDKStream* stream, uint64_t cameraKey, int32_t pictureFormat,
                                  int32_t channelOption, RoSDK_FrameCallback onFrame, void* frameUser,
                                  RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                  void* statusUser) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type))
    return SiteAddPlaybackStream(context, stream, cameraKey, pictureFormat, onFrame, frameUser, onAudio, audioUser,
                                 onStatus, statusUser);
  return AddStream(context, stream, cameraKey, pictureFormat, channelOption, onFrame, frameUser, onAudio, audioUser,
                   onStatus, statusUser);
}

int32_t RoSDK_AddPlaybackStreamById(RoSDKHandle* context, RoSDKStream* stream, uint64_t id0, uint64_t id1,
                                    int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                                    RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                    void* statusUser) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type))
    return SiteAddPlaybackStreamById(context, stream, id0, id1, pictureFormat, onFrame, frameUser, onAudio, audioUser,
                                     onStatus, statusUser);
  return AddStream(context, stream, JoinedKey(id0, id1), pictureFormat, 0, onFrame, frameUser, onAudio, audioUser,
                   onStatus, statusUser);
}

int32_t RoSDK_AddPlaybackStreamByIdEx(RoSDKHandle* context, RoSDKStream* stream, uint64_t id0, uint64_t id1,
                                      int32_t pictureFormat, int32_t channelOption, RoSDK_FrameCallback onFrame,
                                      void* frameUser, RoSDK_AudioCallback onAudio, void* audioUser,
                                      RoSDK_StatusCallback onStatus, void* statusUser) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type))
    return SiteAddPlaybackStreamById(context, stream, id0, id1, pictureFormat, onFrame, frameUser, onAudio, audioUser,
                                     onStatus, statusUser);
  return AddStream(context, stream, JoinedKey(id0, id1), pictureFormat, channelOption, onFrame, frameUser, onAudio,
                   audioUser, onStatus, statusUser);
}

int32_t RoSDK_RemovePlaybackStream(RoSDKHandle* context, RoSDKStream stream) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SiteRemovePlaybackStream(context, stream, false);
  return RemoveStream(context, stream);
}

int32_t RoSDK_RemovePlaybackStream2(RoSDKHandle* context, RoSDKStream stream) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SiteRemovePlaybackStream(context, stream, true);
  return RemoveStream(context, stream);
}

// The recorders' player plays every channel's sound as it comes.
int32_t RoSDK_SetPlaybackAudio(RoSDKHandle* context, RoSDKStream stream) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SiteSetPlaybackAudio(context, stream);
  return CheckHandle(context, kServesNone);
}

// --- Playback control ---

int32_t RoSDK_PlaybackOpenRecord(RoSDKHandle* context, ST_Rp_DataTime start, ST_Rp_DataTime end) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SitePlaybackOpenRecord(context, start, end);
  return ControlPlayer(context, [&](ContextPlayer& player) {
    PlayerOpenRequest request;
    request.start = ToClient(start);
    request.end = ToClient(end);
    player.ResetChannel(-1);
    player.OpenFileInfo(&request);
  });
}

int32_t RoSDK_PlaybackSeek(RoSDKHandle* context, ST_Rp_DataTime time) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SitePlaybackSeek(context, time);
  return ControlPlayer(context, [&](ContextPlayer& player) { player.Seek(ToClient(time)); });
}

int32_t RoSDK_PlaybackPlay(RoSDKHandle* context) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SitePlaybackPlay(context);
  return ControlPlayer(context, [](ContextPlayer& player) { player.Play(-1, true); });
}

int32_t RoSDK_PlaybackReversePlay(RoSDKHandle* context) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SitePlaybackReversePlay(context);
  return ControlPlayer(context, [](ContextPlayer& player) { player.ReversePlay(); });
}

int32_t RoSDK_PlaybackPause(RoSDKHandle* context) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SitePlaybackPause(context);
  return ControlPlayer(context, [](ContextPlayer& player) { player.Pause(-1); });
}

int32_t RoSDK_PlaybackNextFrame(RoSDKHandle* context) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SitePlaybackNextFrame(context);
  return ControlPlayer(context, [](ContextPlayer& player) { player.NextFrame(); });
}

int32_t RoSDK_PlaybackPreviousFrame(RoSDKHandle* context) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SitePlaybackPreviousFrame(context);
  return ControlPlayer(context, [](ContextPlayer& player) { player.PreviousFrame(); });
}

int32_t RoSDK_PlaybackSetSpeed(RoSDKHandle* context, float speed) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SitePlaybackSetSpeed(context, speed);
  return ControlPlayer(context, [&](ContextPlayer& player) { player.SetSpeed(speed); });
}

int32_t RoSDK_PlaybackGetSpeed(RoSDKHandle* context, float* speed) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SitePlaybackGetSpeed(context, speed);
  return Read(context, speed, [](ContextPlayer& player, float* out) { *out = player.GetSpeed(); });
}

int32_t RoSDK_PlaybackGetTime(RoSDKHandle* context, ST_Rp_DataTime* time) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SitePlaybackGetTime(context, time);
  return Read(context, time, [](ContextPlayer& player, ST_Rp_DataTime* out) {
    ::ST_Rp_DataTime now;
    player.GetTime(&now);
    *out = FromClient(now);
  });
}

int32_t RoSDK_PlaybackGetState(RoSDKHandle* context, int32_t* state) {
  const SessionCall call(context);
  return Read(context, state, [](ContextPlayer& player, int32_t* out) {
    int now = 0;
    player.GetState(&now);
    *out = now;
  });
}

int32_t PlaybackStreamColour(RoSDKHandle* context, RoSDKStream stream, int32_t* range, int32_t* matrix) {
  if (const int32_t refused = CheckHandle(context, stream, kPlayerTypes)) return refused;
  if (!range || !matrix) return RoSDK_ENULL;
  int32_t result = RoSDK_OK;
  // A context without a player has had no picture: the undeclared colour.
  rodex::PictureColour colour;
  const int32_t checked = ControlPlayer(context, [&](ContextPlayer& player) {
    if (!player.HandedOut(stream))
      result = RoSDK_EFAIL;
    else
      colour = player.ChannelColour(static_cast<const PlayerChannelRequest*>(stream)->channel);
  });
  if (checked != RoSDK_OK) return checked;
  if (result != RoSDK_OK) return result;
  *range = colour.range;
  *matrix = colour.matrix;
  return RoSDK_OK;
}

int32_t RoSDK_PlaybackGetCurrentFrame(RoSDKHandle* context, RoSDKStream stream, ST_Rp_Frame* frame) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SitePlaybackGetCurrentFrame(context, stream, frame);
  if (context && (!stream || !frame)) return RoSDK_ENULL;
  int32_t result = RoSDK_OK;
  const int32_t checked = ControlPlayer(context, [&](ContextPlayer& player) {
    // A new buffer each time: one the record already holds is the caller's.
    if (!player.HandedOut(stream)) {
      result = RoSDK_EFAIL;
      return;
    }
    ::ST_Rp_Frame current;
    result = player.GetCurrentFrame(static_cast<const PlayerChannelRequest*>(stream)->channel, &current);
    *frame = ST_Rp_Frame{FromClient(current.time), current.data, current.length, current.width, current.height};
  });
  return checked != RoSDK_OK ? checked : result;
}

void RoSDK_FreeFrameData(ST_Rp_Frame* frame) {
  if (!frame) return;
  delete[] frame->data;
  *frame = ST_Rp_Frame();
}

}  // namespace rosdk
