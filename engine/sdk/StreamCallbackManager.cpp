#include "engine/sdk/StreamCallbackManager.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/sdk/SiteConversions.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Holder.h"

namespace rosdk {

namespace {

static_assert(int{RoSDK_COLOUR_RANGE_LIMITED} == int{rodex::COLOUR_RANGE_LIMITED} &&
                  int{RoSDK_COLOUR_RANGE_FULL} == int{rodex::COLOUR_RANGE_FULL} &&
                  int{RoSDK_COLOUR_MATRIX_BT601} == int{rodex::COLOUR_MATRIX_BT601} &&
                  int{RoSDK_COLOUR_MATRIX_BT709} == int{rodex::COLOUR_MATRIX_BT709},
              "the interface's colour numbers are the engine's");

// Audio blocks come without a time of their own.
constexpr ST_Rp_DataTime kNoTime = {};

// A picture size the converted buffer can hold in an i32 length; decoders
// hand out no larger pictures, a broken one must not overflow the sums.
bool PlausibleSize(int width, int height) {
  return width > 0 && height > 0 && static_cast<int64_t>(width) * height * 3 <= std::numeric_limits<int32_t>::max();
}

}  // namespace

// The deliveries kept on this thread while it holds a manager's attach lock.
// A named namespace: the attach lock holds one, and a class with external
// linkage must not hold a member of a type only this file can name.
namespace attach_lock_detail {
struct KeptDeliveries {
  const StreamCallbackManager* manager;
  std::vector<std::function<void()>> deliveries;
  KeptDeliveries* outer;
};
}  // namespace attach_lock_detail
using attach_lock_detail::KeptDeliveries;

namespace {
thread_local KeptDeliveries* tKept = nullptr;
}  // namespace

class StreamCallbackManager::AttachLock {
 public:
  explicit AttachLock(StreamCallbackManager* manager) : m_manager(manager), m_kept{manager, {}, tKept} {
    tKept = &m_kept;
    m_manager->m_attachLock.lock();
  }
  ~AttachLock() {
    m_manager->m_attachLock.unlock();
    tKept = m_kept.outer;
    if (m_kept.deliveries.empty()) return;
    // A thread delivering a callback is the library's own: the deliveries
    // go on from here. Any other holder is a caller inside the call that
    // started a stream, maybe holding a lock of its own that its callback
    // takes: they go to a thread of this manager, which it waits for
    // before it goes.
    if (SysUtils::CallbackDelivery::Running()) {
      for (const std::function<void()>& delivery : m_kept.deliveries) delivery();
      return;
    }
    m_manager->m_detaches.Start([deliveries = std::move(m_kept.deliveries)] {
      for (const std::function<void()>& delivery : deliveries) delivery();
    });
  }
  AttachLock(const AttachLock&) = delete;
  AttachLock& operator=(const AttachLock&) = delete;

 private:
  StreamCallbackManager* m_manager;
  KeptDeliveries m_kept;
};

bool StreamCallbackManager::KeptForAfterAttachLock(std::function<void()> delivery) {
  for (KeptDeliveries* kept = tKept; kept; kept = kept->outer) {
    if (kept->manager != this) continue;
    kept->deliveries.push_back(std::move(delivery));
    return true;
  }
  return false;
}

StreamCallbackManager::Served::Served(const RoSDKStreamRequest& r)
    : request(&r),
      client(r.streamClient),
      kind(r.kind),
      pictureFormat(r.pictureFormat),
      frameCallback(r.frameCallback),
      frameContext(r.frameContext),
      audioCallback(r.audioCallback),
      audioContext(r.audioContext),
      statusCallback(r.statusCallback),
      statusContext(r.statusContext),
      colour(r.colour) {}

StreamCallbackManager::StreamCallbackManager() { IStreamClient::RegisterMetaTypes(); }

StreamCallbackManager::~StreamCallbackManager() {
  RemoveAllStreams();
  m_detaches.Wait();
}

bool StreamCallbackManager::IsServed(const IStreamClient* client) {
  return m_requests.Any([client](const ServedPointer& s) { return s->client == client; });
}

StreamCallbackManager::ServedPointer StreamCallbackManager::Find(const RoSDKStreamRequest* request) {
  for (ServedPointer& s : m_requests.Entries())
    if (s->request == request) return std::move(s);
  return nullptr;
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
  // Waits for the client's deliveries on other threads; one on this
  // thread's stack (a callback stopping its own stream) is not waited for.
  client->RemoveReceiver(this, true);
}

void StreamCallbackManager::DetachUnserved(const std::vector<IStreamClient*>& clients) {
  for (IStreamClient* c : clients)
    if (std::find(m_attached.begin(), m_attached.end(), c) != m_attached.end() && !IsServed(c)) Detach(c);
}

bool StreamCallbackManager::AddStream(RoSDKStreamRequest* request) {
  if (!request || !request->streamClient) return false;
  IStreamClient* client = request->streamClient;
  m_requests.Add(request, std::make_shared<Served>(*request));
  // Decided by the attachment, not only by the other requests: a stop from a
  // callback leaves the client attached until its deferred detach, which
  // then finds it served again and keeps it. From inside a callback the
  // decision runs on a thread of its own, like the detaches: a detach
  // holding the attach lock may be waiting for this very delivery.
  m_detaches.Run([this, client] {
    const AttachLock attach(this);
    // A request stopped before this ran leaves nothing to attach for.
    if (std::find(m_attached.begin(), m_attached.end(), client) == m_attached.end() && IsServed(client)) Attach(client);
  });
  return true;
}

bool StreamCallbackManager::RemoveStream(RoSDKStreamRequest* request) {
  if (!request) return false;
  // Waits for deliveries with no lock of this manager held: a callback on
  // another thread may be stopping a stream of its own meanwhile.
  const ServedPointer served = Find(request);
  if (!served || !m_requests.Remove(request)) return true;
  // A request that never entered the list (a refused start) must not take
  // the client away from the requests that use it, nor stop it.
  DetachUnservedOutsideCallbacks({served->client});
  return true;
}

void StreamCallbackManager::RemoveStreamsOfKind(int32_t kind) {
  std::vector<IStreamClient*> leaving;
  for (const ServedPointer& s : m_requests.Entries()) {
    if (s->kind != kind || !m_requests.Remove(s->request)) continue;
    if (std::find(leaving.begin(), leaving.end(), s->client) == leaving.end()) leaving.push_back(s->client);
  }
  // A client shared with a request of another kind stays attached.
  DetachUnservedOutsideCallbacks(leaving);
}

void StreamCallbackManager::RemoveAllStreams() {
  // Deliveries from here on find no request; the requests themselves stay
  // the interface's.
  m_requests.Clear();
  // The attached clients are read by the detach itself: from inside a
  // callback, under the session's lock, this thread takes no lock of ours.
  m_detaches.Run([this] {
    const AttachLock attach(this);
    const std::vector<IStreamClient*> attached = m_attached;
    DetachUnserved(attached);
  });
}

void StreamCallbackManager::DetachUnservedOutsideCallbacks(const std::vector<IStreamClient*>& clients) {
  // A client's errors come on its session's threads, under the session's
  // own lock: a detach from there could end the session under the caller's
  // feet. From inside any callback the detach runs on a thread of its own,
  // which waits for the client's deliveries like any other.
  m_detaches.Run([this, clients] {
    const AttachLock attach(this);
    DetachUnserved(clients);
  });
}

bool StreamCallbackManager::EnableStreamAudio(RoSDKStreamRequest* request) {
  if (!request || !request->streamClient) return false;
  // The attach lock keeps the client attached while it is told; the
  // client's audio switch takes the player's lock.
  const AttachLock attach(this);
  if (!m_requests.Contains(request)) return false;
  request->streamClient->EnableAudio(true);
  return true;
}

bool StreamCallbackManager::DisableAllStreamAudio() {
  const AttachLock attach(this);
  std::vector<IStreamClient*> clients;
  for (const ServedPointer& s : m_requests.Entries())
    if (std::find(clients.begin(), clients.end(), s->client) == clients.end()) clients.push_back(s->client);
  for (IStreamClient* c : clients) c->EnableAudio(false);
  return true;
}

bool StreamCallbackManager::GetLastPicture(RoSDKStreamRequest* request, SysUtils::RefcntPointer* picture,
                                           int32_t* width, int32_t* height, int32_t* size) {
  if (!request || !picture || !width || !height || !size) return false;
  const ServedPointer served = Find(request);
  if (!served) return false;
  std::lock_guard<std::mutex> guard(served->pictureLock);
  if (!served->frame.buffer() || served->length <= 0) return false;
  *picture = served->frame;
  *width = served->width;
  *height = served->height;
  *size = served->length;
  return true;
}

// The newest picture and its size change together; pictureLock held.
void StreamCallbackManager::Keep(Served& s, const SysUtils::RefcntPointer& picture, int32_t length, int32_t width,
                                 int32_t height) {
  s.frame = picture;
  s.length = length;
  s.width = width;
  s.height = height;
}

void StreamCallbackManager::Deliver(Served& s, const SysUtils::RefcntPointer& buf, const uint8_t* source, int width,
                                    int height, const ST_Rp_DataTime& time, rodex::PictureColour colour) {
  const int32_t full = width * height * 3;
  SysUtils::RefcntPointer picture;
  int32_t length = 0;
  if (s.pictureFormat == RoSDK_PICTURE_I420) {
    picture = buf;
    length = full / 2;
    std::lock_guard<std::mutex> guard(s.pictureLock);
    Keep(s, picture, length, width, height);
  } else if (s.pictureFormat == RoSDK_PICTURE_RGB24 || s.pictureFormat == RoSDK_PICTURE_BGR24) {
    SysUtils::ExtBufMgrAllocator& pool = SysUtils::ExtBufMgrAllocator::instance();
    auto* packed = static_cast<uint8_t*>(pool.alloc(static_cast<uint32_t>(full)));
    if (!packed) return;
    // Held from here on, so the buffer goes back to its pool on every path.
    picture = SysUtils::RefcntPointer(SysUtils::Holder::create(packed, &pool));
    length = full;
    const int format = s.pictureFormat == RoSDK_PICTURE_RGB24 ? kPictureRGB24 : kPictureBGR24;
    std::lock_guard<std::mutex> guard(s.pictureLock);
    if (!s.converter.Convert(packed, width, height, width * 3, format, source, width, height, width, kPictureYUV420P,
                             false, colour))
      return;
    Keep(s, picture, length, width, height);
  } else {
    return;
  }
  // Told before the call, so that the callback reads its own picture's.
  if (s.colour) s.colour->store(PackColour(colour.range, colour.matrix), std::memory_order_release);
  // The local reference keeps the picture while the caller reads it, even
  // when the callback stops the stream.
  if (s.frameCallback)
    s.frameCallback(time, static_cast<const uint8_t*>(picture.buffer()), length, width, height, s.frameContext);
}

void StreamCallbackManager::FrameCallback(time64_t time, SysUtils::RefcntPointer buf, int width, int height,
                                          IPBPlayer::frameInfo info, IStreamClient* client) {
  const auto* source = static_cast<const uint8_t*>(buf.buffer());
  if (!source || !PlausibleSize(width, height)) return;
  // The picture is held by its reference until then.
  if (KeptForAfterAttachLock([=] { FrameCallback(time, buf, width, height, info, client); })) return;
  // The picture's own time, in local time as the playback's clock is told.
  const ST_Rp_DataTime shown = time > 0 ? Time64ToLocalDataTime(time) : kNoTime;
  const rodex::PictureColour colour{info.colourRange, info.colourMatrix};
  m_requests.ForEach([&](const ServedPointer& s) {
    if (s->client == client) Deliver(*s, buf, source, width, height, shown, colour);
  });
}

void StreamCallbackManager::AudioCallback(char* buf, int len, int bitsPerSample, int samplesPerSec, int channels,
                                          IStreamClient* client) {
  if (!buf || len <= 0) return;
  // The block is the client's only for the call: a copy waits.
  if (tKept) {
    auto block = std::make_shared<std::vector<char>>(buf, buf + len);
    if (KeptForAfterAttachLock([=] {
          AudioCallback(block->data(), static_cast<int>(block->size()), bitsPerSample, samplesPerSec, channels, client);
        }))
      return;
  }
  // Only the requests of the emitting client hear the block, as with
  // pictures: another camera's request must not play this camera's sound.
  m_requests.ForEach([&](const ServedPointer& s) {
    if (s->client == client && s->audioCallback)
      s->audioCallback(kNoTime, reinterpret_cast<const uint8_t*>(buf), len, samplesPerSec, bitsPerSample, channels,
                       s->audioContext);
  });
}

void StreamCallbackManager::ErrorCallback(IStreamClient::ErrorType type, IStreamClient* client) {
  if (type != IStreamClient::ErrorConnectionLost && type != IStreamClient::ErrorServerRefused) return;
  if (KeptForAfterAttachLock([=] { ErrorCallback(type, client); })) return;
  m_requests.ForEach([&](const ServedPointer& s) {
    if (s->client != client || !s->statusCallback) return;
    if (s->kind == kLiveStream)
      s->statusCallback(RoSDK_STREAM_LIVE_LOST, s->statusContext);
    else if (s->kind == kPlaybackStream)
      s->statusCallback(RoSDK_STREAM_PLAYBACK_LOST, s->statusContext);
  });
}

}  // namespace rosdk
