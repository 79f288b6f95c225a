#include "engine/sdk/StreamCallbackManager.h"

#include <algorithm>
#include <limits>

#include "sysutils/ExtBufMgr.h"
#include "sysutils/Holder.h"

namespace rosdk {

namespace {

// The interface's callbacks carry a time the screens ignore.
constexpr ST_Rp_DataTime kNoTime = {};

// A picture size the converted buffer can hold in an i32 length; decoders
// hand out no larger pictures, a broken one must not overflow the sums.
bool PlausibleSize(int width, int height) {
  return width > 0 && height > 0 && static_cast<int64_t>(width) * height * 3 <= std::numeric_limits<int32_t>::max();
}

}  // namespace

StreamCallbackManager::StreamCallbackManager() { IStreamClient::RegisterMetaTypes(); }

StreamCallbackManager::~StreamCallbackManager() {
  std::lock_guard<std::mutex> attach(m_attachLock);
  {
    // Deliveries from here on find no request; the requests themselves
    // stay the interface's.
    std::lock_guard<std::mutex> list(m_listLock);
    m_requests.clear();
  }
  while (!m_attached.empty()) Detach(m_attached.back());
}

bool StreamCallbackManager::IsServed(const IStreamClient* client) const {
  return std::any_of(m_requests.begin(), m_requests.end(),
                     [client](const RoSDKStreamRequest* r) { return r->streamClient == client; });
}

void StreamCallbackManager::Attach(IStreamClient* client) {
  m_attached.push_back(client);
  // Errors come straight from the client's session threads: this object
  // lives on a caller's thread that may run no event loop, where a queued
  // error would never arrive. The receiver's removal cuts this connection
  // with the others.
  connect(client, &IStreamClient::ErrorOccurred, this, &StreamCallbackManager::ErrorCallback, Qt::DirectConnection);
  client->AddReceiver(
      this, SLOT(FrameCallback(time64_t, SysUtils::RefcntPointer, int, int, IPBPlayer::frameInfo, IStreamClient*)),
      SLOT(AudioCallback(char*, int, int, int, int, IStreamClient*)), nullptr);
}

void StreamCallbackManager::Detach(IStreamClient* client) {
  m_attached.erase(std::remove(m_attached.begin(), m_attached.end(), client), m_attached.end());
  // Waits for deliveries in flight; m_listLock is not held here, so a
  // delivery waiting for it finishes.
  client->RemoveReceiver(this, true);
}

bool StreamCallbackManager::AddStream(RoSDKStreamRequest* request) {
  if (!request || !request->streamClient) return false;
  std::lock_guard<std::mutex> attach(m_attachLock);
  bool served;
  {
    std::lock_guard<std::mutex> list(m_listLock);
    served = IsServed(request->streamClient);
    m_requests.push_back(request);
  }
  if (!served) Attach(request->streamClient);
  return true;
}

bool StreamCallbackManager::RemoveStream(RoSDKStreamRequest* request) {
  if (!request) return false;
  std::lock_guard<std::mutex> attach(m_attachLock);
  bool listed;
  bool served;
  {
    std::lock_guard<std::mutex> list(m_listLock);
    const auto it = std::find(m_requests.begin(), m_requests.end(), request);
    listed = it != m_requests.end();
    if (listed) m_requests.erase(it);
    served = IsServed(request->streamClient);
  }
  // A request that never entered the list (a refused start) must not take
  // the client away from the requests that use it, nor stop it.
  if (listed && !served) Detach(request->streamClient);
  return true;
}

void StreamCallbackManager::RemoveStreamsOfKind(int32_t kind) {
  std::lock_guard<std::mutex> attach(m_attachLock);
  std::vector<IStreamClient*> leaving;
  {
    std::lock_guard<std::mutex> list(m_listLock);
    std::vector<RoSDKStreamRequest*> kept;
    for (RoSDKStreamRequest* r : m_requests) {
      if (r->kind == kind) {
        if (std::find(leaving.begin(), leaving.end(), r->streamClient) == leaving.end())
          leaving.push_back(r->streamClient);
      } else {
        kept.push_back(r);
      }
    }
    m_requests.swap(kept);
    // A client shared with a request of another kind stays attached.
    leaving.erase(std::remove_if(leaving.begin(), leaving.end(), [this](IStreamClient* c) { return IsServed(c); }),
                  leaving.end());
  }
  for (IStreamClient* c : leaving) Detach(c);
}

bool StreamCallbackManager::EnableStreamAudio(RoSDKStreamRequest* request) {
  if (!request || !request->streamClient) return false;
  // The attach lock keeps the client attached while it is told; the list
  // lock is not held, the client's audio switch takes the player's lock.
  std::lock_guard<std::mutex> attach(m_attachLock);
  {
    std::lock_guard<std::mutex> list(m_listLock);
    if (std::find(m_requests.begin(), m_requests.end(), request) == m_requests.end()) return false;
  }
  request->streamClient->EnableAudio(true);
  return true;
}

bool StreamCallbackManager::DisableAllStreamAudio() {
  std::lock_guard<std::mutex> attach(m_attachLock);
  std::vector<IStreamClient*> clients;
  {
    std::lock_guard<std::mutex> list(m_listLock);
    for (const RoSDKStreamRequest* r : m_requests)
      if (std::find(clients.begin(), clients.end(), r->streamClient) == clients.end())
        clients.push_back(r->streamClient);
  }
  for (IStreamClient* c : clients) c->EnableAudio(false);
  return true;
}

bool StreamCallbackManager::GetLastPicture(RoSDKStreamRequest* request, SysUtils::RefcntPointer* picture,
                                           int32_t* width, int32_t* height, int32_t* size) {
  if (!request || !picture || !width || !height || !size) return false;
  std::lock_guard<std::mutex> list(m_listLock);
  if (std::find(m_requests.begin(), m_requests.end(), request) == m_requests.end()) return false;
  if (!request->frame.buffer() || request->length <= 0) return false;
  *picture = request->frame;
  *width = request->width;
  *height = request->height;
  *size = request->length;
  return true;
}

void StreamCallbackManager::FrameCallback(time64_t, SysUtils::RefcntPointer buf, int width, int height,
                                          IPBPlayer::frameInfo, IStreamClient* client) {
  const auto* source = static_cast<const uint8_t*>(buf.buffer());
  if (!source || !PlausibleSize(width, height)) return;
  const int32_t full = width * height * 3;
  const int32_t planar = full / 2;
  std::lock_guard<std::mutex> list(m_listLock);
  for (RoSDKStreamRequest* r : m_requests) {
    if (r->streamClient != client) continue;
    if (r->pictureFormat == RoSDK_PICTURE_I420) {
      if (r->frameCallback) r->frameCallback(kNoTime, source, planar, width, height, r->frameContext);
      r->frame = buf;
      r->length = planar;
    } else if (r->pictureFormat == RoSDK_PICTURE_RGB24 || r->pictureFormat == RoSDK_PICTURE_BGR24) {
      SysUtils::ExtBufMgrAllocator& pool = SysUtils::ExtBufMgrAllocator::instance();
      auto* packed = static_cast<uint8_t*>(pool.alloc(static_cast<uint32_t>(full)));
      if (!packed) continue;
      // Held from here on, so the buffer goes back to its pool on every path.
      SysUtils::RefcntPointer held(SysUtils::Holder::create(packed, &pool));
      const int format = r->pictureFormat == RoSDK_PICTURE_RGB24 ? kPictureRGB24 : kPictureBGR24;
      if (!m_converter.Convert(packed, width, height, width * 3, format, source, width, height, width, kPictureYUV420P,
                               false))
        continue;
      if (r->frameCallback) r->frameCallback(kNoTime, packed, full, width, height, r->frameContext);
      r->frame = held;
      r->length = full;
    } else {
      continue;
    }
    r->width = width;
    r->height = height;
  }
}

void StreamCallbackManager::AudioCallback(char* buf, int len, int bitsPerSample, int samplesPerSec, int channels,
                                          IStreamClient* client) {
  if (!buf || len <= 0) return;
  std::lock_guard<std::mutex> list(m_listLock);
  // Only the requests of the emitting client hear the block, as with
  // pictures: another camera's request must not play this camera's sound.
  for (RoSDKStreamRequest* r : m_requests)
    if (r->streamClient == client && r->audioCallback)
      r->audioCallback(kNoTime, reinterpret_cast<const uint8_t*>(buf), len, samplesPerSec, bitsPerSample, channels,
                       r->audioContext);
}

void StreamCallbackManager::ErrorCallback(IStreamClient::ErrorType type, IStreamClient* client) {
  if (type != IStreamClient::ErrorConnectionLost && type != IStreamClient::ErrorServerRefused) return;
  // Safe to wait for: no one holds the list lock while detaching a client.
  std::lock_guard<std::mutex> list(m_listLock);
  for (RoSDKStreamRequest* r : m_requests) {
    if (r->streamClient != client || !r->statusCallback) continue;
    if (r->kind == kLiveStream)
      r->statusCallback(RoSDK_STREAM_LIVE_LOST, r->statusContext);
    else if (r->kind == kPlaybackStream)
      r->statusCallback(RoSDK_STREAM_PLAYBACK_LOST, r->statusContext);
  }
}

}  // namespace rosdk
