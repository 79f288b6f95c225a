// Live view: the live-view context of a session and the streams inside it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/HandleTable.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/RoSDKSiteStreams.h"
#include "engine/sdk/rosdk.h"
#include "engine/textprotocols/live/LiveStream.h"
#include "engine/textprotocols/live/LiveViewGroup.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "sysutils/CallbackRegistry.h"

namespace rosdk {

namespace {

// The caller's three callbacks of one stream. The stream calls back with the
// clients' own records and in the clients' argument order (bits before rate),
// so every call passes through here on the stream's threads, marked as a
// delivery: a stop or logout from inside then ends the stream's threads
// from another thread.
struct LiveCallbacks {
  RoSDK_FrameCallback onFrame;
  void* frameUser;
  RoSDK_AudioCallback onAudio;
  void* audioUser;
  RoSDK_StatusCallback onStatus;
  void* statusUser;
  // Set by the stop: the stream's threads may run on a little after it.
  std::atomic<bool> stopped{false};
  // The context's flag, set when the whole live view goes quiet.
  const std::atomic<bool>* silenced = nullptr;

  bool Quiet() const { return stopped || (silenced && *silenced); }

  static ST_Rp_DataTime Time(const ::ST_Rp_DataTime& t) {
    return ST_Rp_DataTime{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
  }
  static void Picture(::ST_Rp_DataTime time, const uint8_t* data, int32_t length, int32_t width, int32_t height,
                      void* context) {
    const auto* self = static_cast<const LiveCallbacks*>(context);
    const SysUtils::CallbackDelivery marking(self);
    if (self->onFrame && !self->Quiet()) self->onFrame(Time(time), data, length, width, height, self->frameUser);
  }
  static void Audio(::ST_Rp_DataTime time, const uint8_t* data, int32_t length, int32_t bitsPerSample,
                    int32_t sampleRate, int32_t channels, void* context) {
    const auto* self = static_cast<const LiveCallbacks*>(context);
    const SysUtils::CallbackDelivery marking(self);
    if (self->onAudio && !self->Quiet())
      self->onAudio(Time(time), data, length, sampleRate, bitsPerSample, channels, self->audioUser);
  }
  static void Status(int code, void* context) {
    const auto* self = static_cast<const LiveCallbacks*>(context);
    const SysUtils::CallbackDelivery marking(self);
    if (self->onStatus && !self->Quiet()) self->onStatus(code, self->statusUser);
  }
};

// A ROSP client's live-view group that also owns the streams started through
// the interface, so that a stream handle the caller gives back is checked
// against what this context handed out before it is destroyed, and so that
// closing the context releases streams the caller never stopped.
std::atomic<size_t> g_liveViews{0};

class LiveViewContext : public CLiveViewGroup {
 public:
  explicit LiveViewContext(CROSPClient* client) : CLiveViewGroup(client) { ++g_liveViews; }
  ~LiveViewContext() override {
    --g_liveViews;
    m_teardowns.Wait();
    // The group lets go of the streams before they are destroyed: its
    // reconnect worker walks them until then.
    DisconnectAll();
    // The streams go outside the lock: their ends take the streams' locks,
    // under which their callbacks may take this one.
    std::vector<Entry> ending;
    {
      std::lock_guard<std::mutex> locker(m_entriesLock);
      ending.swap(m_entries);
    }
  }
  LiveViewContext(const LiveViewContext&) = delete;
  LiveViewContext& operator=(const LiveViewContext&) = delete;

  // The stream is handed out in *out before it connects: its first status
  // comes on this thread, and a callback that stops it must know it. A
  // callback that closes the context meanwhile leaves its end waiting for
  // this call to return.
  void Start(uint64_t key, int32_t profile, int32_t pictureFormat, const LiveCallbacks& callbacks, RoSDKStream* out) {
    const CallInProgress call(this);
    Entry entry;
    entry.callbacks.reset(new LiveCallbacks{callbacks.onFrame, callbacks.frameUser, callbacks.onAudio,
                                            callbacks.audioUser, callbacks.onStatus, callbacks.statusUser});
    entry.callbacks->silenced = &m_silenced;
    LiveCallbacks* relay = entry.callbacks.get();
    entry.stream.reset(new CLiveStream(this, key, static_cast<uint32_t>(profile), pictureFormat,
                                       &LiveCallbacks::Picture, relay, &LiveCallbacks::Audio, relay,
                                       &LiveCallbacks::Status, relay));
    CLiveStream* stream = entry.stream.get();
    // Without the recorder's masks the stream shows the picture unmasked.
    PrivacyMaskMap masks;
    if (GetClient()->GetPrivacyMaskInfo(&masks) == kRpOk) stream->SetPrivacyMask(masks);
    {
      std::lock_guard<std::mutex> locker(m_entriesLock);
      m_entries.push_back(std::move(entry));
    }
    *out = stream;
    // A failed connection shows through the status callback, and the
    // reconnect worker retries it.
    AddStream(stream);
  }

  // RoSDK_EFAIL for a stream this context did not hand out (left alone).
  int32_t Stop(CLiveStream* stream) {
    auto entry = std::make_shared<Entry>();
    {
      std::lock_guard<std::mutex> locker(m_entriesLock);
      auto it = Find(stream);
      if (it == m_entries.end()) return RoSDK_EFAIL;
      *entry = std::move(*it);
      m_entries.erase(it);
    }
    entry->callbacks->stopped = true;
    // Ending the stream joins its threads, one of which may be calling.
    if (!SysUtils::CallbackDelivery::Running()) return RemoveStream(entry->stream.get());
    m_teardowns.Start([this, entry] { RemoveStream(entry->stream.get()); });
    return RoSDK_OK;
  }

  // The colour of a stream this context handed out; false for any other.
  // The entries' lock is never held while a stream calls back.
  bool ColourOf(const CLiveStream* stream, rodex::PictureColour* colour) {
    std::lock_guard<std::mutex> locker(m_entriesLock);
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [stream](const Entry& entry) { return entry.stream.get() == stream; });
    if (it == m_entries.end()) return false;
    *colour = it->stream->PictureColour();
    return true;
  }

  // No callback of any stream starts after it returns.
  // Takes no lock: it is called from inside callbacks, under the streams'
  // own locks.
  void Silence() { m_silenced = true; }

  // Called by the context's end, never from inside one of its calls.
  void WaitForCalls() {
    std::unique_lock<std::mutex> locker(m_callsLock);
    m_callsDone.wait(locker, [this] { return m_calls == 0; });
  }

 private:
  class CallInProgress {
   public:
    explicit CallInProgress(LiveViewContext* live) : m_live(live) {
      std::lock_guard<std::mutex> locker(m_live->m_callsLock);
      ++m_live->m_calls;
    }
    ~CallInProgress() {
      // Told under the lock: the waiter destroys the context as soon as it
      // sees the count at zero.
      std::lock_guard<std::mutex> locker(m_live->m_callsLock);
      if (--m_live->m_calls == 0) m_live->m_callsDone.notify_all();
    }
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;

   private:
    LiveViewContext* m_live;
  };

  struct Entry {
    // Declared first, destroyed last: the stream's threads call through it.
    std::unique_ptr<LiveCallbacks> callbacks;
    std::unique_ptr<CLiveStream> stream;
  };

  std::vector<Entry>::iterator Find(CLiveStream* stream) {
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [stream](const Entry& entry) { return entry.stream.get() == stream; });
  }

  std::atomic<bool> m_silenced{false};
  std::mutex m_callsLock;
  std::condition_variable m_callsDone;
  int m_calls = 0;
  std::mutex m_entriesLock;
  std::vector<Entry> m_entries;
  SysUtils::DeferredWork m_teardowns;
};

LiveViewContext* ContextOf(const RoSDKHandle* context) { return static_cast<LiveViewContext*>(context->object); }

// The live-audio switches' handles: a ROSP live view, or anything of a ROPP session.
constexpr ServedTypes kLiveAudioHandles = kServesRospLiveView | kServesRopp | kServesRoppPlayback;

bool SessionAlive(const LiveViewContext* live) { return live->GetClient() && live->GetClient()->IsConnected(); }

int32_t StartRecorderStream(RoSDKHandle* context, RoSDKStream* out, uint64_t key, int32_t profile,
                            int32_t pictureFormat, const LiveCallbacks& callbacks) {
  if (const int32_t refused = CheckHandle(context, out, kServesRospLiveView)) return refused;
  LiveViewContext* live = ContextOf(context);
  if (!live || !SessionAlive(live)) return RoSDK_ENOTLOGGEDIN;
  live->Start(key, profile, pictureFormat, callbacks, out);
  return RoSDK_OK;
}

int32_t StopRecorderStream(RoSDKHandle* context, RoSDKStream stream) {
  if (const int32_t refused = CheckHandle(context, stream, kServesRospLiveView)) return refused;
  LiveViewContext* live = ContextOf(context);
  if (!live) return RoSDK_ENOTLOGGEDIN;
  const bool alive = SessionAlive(live);
  const int32_t result = live->Stop(static_cast<CLiveStream*>(stream));
  if (result == RoSDK_EFAIL) return result;
  return alive ? result : RoSDK_ENOTLOGGEDIN;
}

}  // namespace

size_t LiveViewContextCount() { return g_liveViews; }

void SilenceLiveViewContext(void* context) {
  if (context) static_cast<LiveViewContext*>(context)->Silence();
}

void EndLiveViewContext(CROSPClient* client, void* context) {
  auto* live = static_cast<LiveViewContext*>(context);
  if (!live) return;
  // A start whose own callback closed the context is still under way.
  live->WaitForCalls();
  // The recorder's pushed masks may be on their way into this group on the
  // push session's thread: the client lets go of it only once they are in.
  if (client) client->ReleaseLiveViewGroup(live);
  delete live;
}

int32_t RoSDK_OpenLiveView(RoSDKHandle* session, RoSDKHandle** context) {
  const SessionCall call(session);
  if (session && IsSiteType(session->type)) return SiteOpenLiveView(session, context);
  if (const int32_t refused = CheckSession(session, context, kServesRosp)) return refused;
  auto* client = static_cast<CROSPClient*>(session->object);
  // A group the client still holds from an earlier context stays that
  // context's; the client only forgets it.
  auto* live = new LiveViewContext(client);
  client->SetLiveViewGroup(live);
  RoSDKHandle* made = HandleTable::Instance().NewContext(HandleKind::kLiveView, RoSDK_TYPE_ROSP, live, session);
  if (!made) {
    // Logged out on another thread meanwhile; the client lasts until this
    // call has returned.
    EndLiveViewContext(client, live);
    return RoSDK_ENOTLOGGEDIN;
  }
  *context = made;
  return RoSDK_OK;
}

int32_t RoSDK_CloseLiveView(RoSDKHandle* context) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SiteCloseLiveView(context);
  if (const int32_t refused = CheckHandle(context, kServesRospLiveView)) return refused;
  LiveViewContext* live = ContextOf(context);
  if (!live) return RoSDK_ENOTLOGGEDIN;
  CROSPClient* client = live->GetClient();
  // The context's end (and its reconnect worker until then) uses the
  // session's client: a logout waits for it, also when it is deferred.
  auto hold = std::make_shared<SessionHold>(context);
  // Ended by a logout on another thread meanwhile, which releases it.
  if (!ReleaseHandle(context)) return RoSDK_ENOTLOGGEDIN;
  // From inside a callback the streams end on another thread: ending them
  // joins the thread the callback runs on. The client forgets the group at
  // once, so that a logout no longer takes it along.
  if (SysUtils::CallbackDelivery::Running()) {
    live->Silence();
    if (client && client->GetLiveViewGroup() == live) client->SetLiveViewGroup(nullptr);
  }
  SessionTeardowns().Run([context, live, client, hold] {
    // The calls on the context that other threads began before its close
    // still use the group; none begins after it.
    HandleTable::Instance().WaitForCalls(context);
    // The recorder's pushed masks may be on their way into this group on
    // the push session's thread: the client lets go of it only once they
    // are in.
    EndLiveViewContext(client, live);
  });
  return RoSDK_OK;
}

int32_t RoSDK_StartLiveStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t cameraKey, int32_t profile,
                              int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                              RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                              void* statusUser) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type))
    return SiteStartLiveStream(context, stream, cameraKey, profile, pictureFormat, onFrame, frameUser, onAudio,
                               audioUser, onStatus, statusUser);
  return StartRecorderStream(context, stream, cameraKey, profile, pictureFormat,
                             LiveCallbacks{onFrame, frameUser, onAudio, audioUser, onStatus, statusUser});
}

int32_t RoSDK_StartLiveStreamById(RoSDKHandle* context, RoSDKStream* stream, uint64_t id0, uint64_t id1,
                                  int32_t profile, int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                                  RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                  void* statusUser) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type))
    return SiteStartLiveStreamById(context, stream, id0, id1, profile, pictureFormat, onFrame, frameUser, onAudio,
                                   audioUser, onStatus, statusUser);
  return StartRecorderStream(context, stream, JoinedKey(id0, id1), profile, pictureFormat,
                             LiveCallbacks{onFrame, frameUser, onAudio, audioUser, onStatus, statusUser});
}

int32_t RoSDK_StopLiveStream(RoSDKHandle* context, RoSDKStream stream) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SiteStopLiveStream(context, stream);
  return StopRecorderStream(context, stream);
}

int32_t RoSDK_StopLiveStream2(RoSDKHandle* context, RoSDKStream stream) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SiteStopLiveStream(context, stream);
  return StopRecorderStream(context, stream);
}

// Playback sessions have no live audio: their handles (the session's and
// its playback contexts) are accepted and nothing is done.
int32_t RoSDK_EnableLiveAudio(RoSDKHandle* context, RoSDKStream stream) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SiteEnableLiveAudio(context, stream);
  if (const int32_t refused = CheckHandle(context, kLiveAudioHandles)) return refused;
  if (context->type == RoSDK_TYPE_ROPP) return RoSDK_OK;
  LiveViewContext* live = ContextOf(context);
  // Nothing goes to a recorder that has ended the session.
  if (!live || !SessionAlive(live)) return RoSDK_ENOTLOGGEDIN;
  // The group answers 8 for a stream it does not hold, before touching it.
  return live->SelectAudioStream(static_cast<CLiveStream*>(stream));
}

int32_t RoSDK_GetStreamColour(RoSDKHandle* context, RoSDKStream stream, int32_t* range, int32_t* matrix) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SiteGetStreamColour(context, stream, range, matrix);
  if (context && context->type == RoSDK_TYPE_ROPP) return PlaybackStreamColour(context, stream, range, matrix);
  if (const int32_t refused = CheckHandle(context, stream, kServesRospLiveView)) return refused;
  if (!range || !matrix) return RoSDK_ENULL;
  LiveViewContext* live = ContextOf(context);
  if (!live) return RoSDK_ENOTLOGGEDIN;
  rodex::PictureColour colour;
  if (!live->ColourOf(static_cast<const CLiveStream*>(stream), &colour)) return RoSDK_EFAIL;
  *range = colour.range;
  *matrix = colour.matrix;
  return RoSDK_OK;
}

int32_t RoSDK_DisableLiveAudio(RoSDKHandle* context) {
  const SessionCall call(context);
  if (context && IsSiteType(context->type)) return SiteDisableLiveAudio(context);
  if (const int32_t refused = CheckHandle(context, kLiveAudioHandles)) return refused;
  if (context->type == RoSDK_TYPE_ROPP) return RoSDK_OK;
  LiveViewContext* live = ContextOf(context);
  if (!live || !SessionAlive(live)) return RoSDK_ENOTLOGGEDIN;
  return live->DisableAudio();
}

}  // namespace rosdk
