// Live view on a site: the session handle is its own live-view context and
// each stream is a request the bridge serves.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "engine/sdk/AurelinManager.h"
#include "engine/sdk/BridgeRecords.h"
#include "engine/sdk/HandleCheck.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/RoSDKSiteStreams.h"

namespace rosdk {

namespace {

// The requests each bridge has handed out and the caller still holds: a
// stream handle given back is looked at only when it is one of them, and a
// logout frees those the caller never stopped.
class HeldStreams {
 public:
  void Add(const AurelinManager* bridge, RoSDKStreamRequest* request) {
    std::lock_guard<std::mutex> locker(m_lock);
    m_held[bridge].insert(request);
  }
  // The request's kind, or -1 when the bridge did not hand it out.
  int32_t KindOf(const AurelinManager* bridge, const void* stream) {
    std::lock_guard<std::mutex> locker(m_lock);
    RoSDKStreamRequest* request = FindLocked(bridge, stream);
    return request ? request->kind : -1;
  }
  // True when the stream was the bridge's; it is not any more.
  bool Remove(const AurelinManager* bridge, const void* stream) {
    std::lock_guard<std::mutex> locker(m_lock);
    RoSDKStreamRequest* request = FindLocked(bridge, stream);
    if (!request) return false;
    m_held[bridge].erase(request);
    return true;
  }
  std::vector<RoSDKStreamRequest*> TakeAll(const AurelinManager* bridge) {
    std::lock_guard<std::mutex> locker(m_lock);
    auto it = m_held.find(bridge);
    if (it == m_held.end()) return {};
    std::vector<RoSDKStreamRequest*> taken(it->second.begin(), it->second.end());
    m_held.erase(it);
    return taken;
  }
  size_t Count() {
    std::lock_guard<std::mutex> locker(m_lock);
    size_t count = 0;
    for (const auto& held : m_held) count += held.second.size();
    return count;
  }

 private:
  RoSDKStreamRequest* FindLocked(const AurelinManager* bridge, const void* stream) {
    auto it = m_held.find(bridge);
    if (it == m_held.end()) return nullptr;
    auto request = it->second.find(static_cast<RoSDKStreamRequest*>(const_cast<void*>(stream)));
    return request == it->second.end() ? nullptr : *request;
  }

  std::mutex m_lock;
  std::map<const AurelinManager*, std::set<RoSDKStreamRequest*>> m_held;
};

// The requests allocated and not yet freed.
std::atomic<size_t> g_requests{0};

HeldStreams& Held() {
  // Never destroyed: teardowns still running at the program's end free
  // their streams through it.
  static HeldStreams* const held = new HeldStreams;
  return *held;
}

}  // namespace

int32_t SiteCheckStream(RoSDKHandle* context, RoSDKStream stream, int32_t kind) {
  const int32_t held = Held().KindOf(BridgeOf(context), stream);
  if (held < 0) return RoSDK_EFAIL;
  return kind == kAnyStream || held == kind ? RoSDK_OK : RoSDK_ETYPE;
}

std::vector<RoSDKStreamRequest*> TakeSiteStreams(const AurelinManager* bridge) { return Held().TakeAll(bridge); }

size_t HeldSiteStreamCount() { return Held().Count(); }

size_t SiteStreamRequestCount() { return g_requests; }

int32_t SiteStartStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t serverId, uint64_t deviceId,
                        int32_t profile, int32_t pictureFormat, int32_t kind, RoSDK_FrameCallback onFrame,
                        void* frameUser, RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                        void* statusUser) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  auto* request = new RoSDKStreamRequest;
  ++g_requests;
  request->id0 = serverId;
  request->id1 = deviceId;
  request->profile = profile;
  request->pictureFormat = pictureFormat;
  request->kind = kind;
  request->frameCallback = onFrame;
  request->frameContext = frameUser;
  request->audioCallback = onAudio;
  request->audioContext = audioUser;
  request->statusCallback = onStatus;
  request->statusContext = statusUser;
  // Handed out before the bridge sees it: a refused start still gives the
  // caller a stream to stop.
  Held().Add(BridgeOf(context), request);
  *stream = request;
  return BridgeOf(context)->StartStream(request);
}

int32_t SiteCameraKeyToIds(RoSDKHandle* context, uint64_t key, uint64_t ids[2], int32_t noBridge) {
  if (!BridgeOf(context)) return noBridge;
  return BridgeOf(context)->CameraKeyToIds(ids, key) == RoSDK_OK ? RoSDK_OK : RoSDK_EFAIL;
}

void FreeStreamRequest(RoSDKStreamRequest* request) {
  if (!request) return;
  // The last reference to a picture closes the decoder handle it came from.
  request->frame.reset();
  delete request;
  --g_requests;
}

int32_t SiteOpenLiveView(RoSDKHandle* session, RoSDKHandle** context) {
  if (const int32_t refused = CheckHandle(session, context, kServesSites)) return refused;
  *context = session;
  return RoSDK_OK;
}

int32_t SiteCloseLiveView(RoSDKHandle* context) {
  if (const int32_t refused = CheckHandle(context, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  const int32_t live = kLiveStream;
  return BridgeOf(context)->CloseLiveView(&live);
}

int32_t SiteStartLiveStream(RoSDKHandle* context, RoSDKStream* stream, uint64_t key, int32_t profile,
                            int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                            RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                            void* statusUser) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSite)) return refused;
  uint64_t ids[2] = {0, 0};
  if (const int32_t refused = SiteCameraKeyToIds(context, key, ids, RoSDK_ENOTLOGGEDIN)) return refused;
  return SiteStartLiveStreamById(context, stream, ids[0], ids[1], profile, pictureFormat, onFrame, frameUser, onAudio,
                                 audioUser, onStatus, statusUser);
}

int32_t SiteStartLiveStreamById(RoSDKHandle* context, RoSDKStream* stream, uint64_t serverId, uint64_t deviceId,
                                int32_t profile, int32_t pictureFormat, RoSDK_FrameCallback onFrame, void* frameUser,
                                RoSDK_AudioCallback onAudio, void* audioUser, RoSDK_StatusCallback onStatus,
                                void* statusUser) {
  return SiteStartStream(context, stream, serverId, deviceId, profile, pictureFormat, kLiveStream, onFrame, frameUser,
                         onAudio, audioUser, onStatus, statusUser);
}

int32_t SiteStopStream(RoSDKHandle* context, RoSDKStream stream, int32_t kind) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  if (const int32_t refused = SiteCheckStream(context, stream, kind)) return refused;
  // Taken back first: a stop of the same stream on another thread finds nothing.
  if (!Held().Remove(BridgeOf(context), stream)) return RoSDK_EFAIL;
  auto* request = static_cast<RoSDKStreamRequest*>(stream);
  const int32_t result = BridgeOf(context)->StopStream(request);
  FreeStreamRequest(request);
  return result;
}

int32_t SiteStopLiveStream(RoSDKHandle* context, RoSDKStream stream) {
  return SiteStopStream(context, stream, kLiveStream);
}

int32_t SiteEnableLiveAudio(RoSDKHandle* context, RoSDKStream stream) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  if (const int32_t refused = SiteCheckStream(context, stream, kLiveStream)) return refused;
  return BridgeOf(context)->EnableAudio(static_cast<RoSDKStreamRequest*>(stream));
}

int32_t SiteGetStreamColour(RoSDKHandle* context, RoSDKStream stream, int32_t* range, int32_t* matrix) {
  if (const int32_t refused = CheckHandle(context, stream, kServesSites)) return refused;
  if (!range || !matrix) return RoSDK_ENULL;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  // Held by the caller, so its colour cell stays while it is read.
  if (const int32_t refused = SiteCheckStream(context, stream, kAnyStream)) return refused;
  const int32_t packed = static_cast<RoSDKStreamRequest*>(stream)->colour->load(std::memory_order_acquire);
  *range = ColourRangeOf(packed);
  *matrix = ColourMatrixOf(packed);
  return RoSDK_OK;
}

int32_t SiteDisableLiveAudio(RoSDKHandle* context) {
  if (const int32_t refused = CheckHandle(context, kServesSites)) return refused;
  if (!BridgeOf(context)) return RoSDK_ENOTLOGGEDIN;
  return BridgeOf(context)->DisableAudio(nullptr);
}

}  // namespace rosdk
