// Turns the frames, audio and errors of the engine's stream clients into the
// frame, audio and status callbacks of a site's stream requests.
//
// The requests are a callback registry: deliveries call the caller's
// callbacks with no lock held, so a callback may stop its own stream (or
// another) or end the session. Each request converts its pictures with its
// own converter under its own lock, so one camera's conversion never holds
// up another camera's frames. m_attachLock serialises the decisions to
// attach to and detach from stream clients; no delivery takes it, and a
// removal waits for deliveries before it takes it. A client may deliver to
// the thread that holds it (a playback client hands a new receiver its
// current picture, a client's first start may fail at once): such
// deliveries are kept and made once the lock is released, so no callback
// runs under it, and never on a caller's thread: a caller that is not
// delivering a callback has them made on a thread of the manager's.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/sdk/BridgeRecords.h"
#include "engine/streaming/live/IStreamClient.h"
#include "engine/textprotocols/player/PictureConverter.h"
#include "sysutils/CallbackRegistry.h"

namespace rosdk {

class StreamCallbackManager : public QObject {
  Q_OBJECT

 public:
  StreamCallbackManager();
  ~StreamCallbackManager() override;

  // False for a null request or one without stream client.
  bool AddStream(RoSDKStreamRequest* request);
  // After it returns no callback of the request runs any more, except one
  // on the calling thread's own stack, and the caller may free the request.
  bool RemoveStream(RoSDKStreamRequest* request);
  void RemoveStreamsOfKind(int32_t kind);
  // Unlists every request, as RemoveStream does, and lets go of the clients.
  void RemoveAllStreams();
  bool EnableStreamAudio(RoSDKStreamRequest* request);
  bool DisableAllStreamAudio();
  // A reference to the newest picture of a listed request, with its size.
  bool GetLastPicture(RoSDKStreamRequest* request, SysUtils::RefcntPointer* picture, int32_t* width, int32_t* height,
                      int32_t* size);

 public slots:
  void FrameCallback(time64_t ts, SysUtils::RefcntPointer buf, int width, int height, IPBPlayer::frameInfo info,
                     IStreamClient* client);
  void AudioCallback(char* buf, int len, int bitsPerSample, int samplesPerSec, int channels, IStreamClient* client);
  void ErrorCallback(IStreamClient::ErrorType type, IStreamClient* client);

 private:
  // What the deliveries need of one request, copied at its start: the
  // request itself is the caller's and may be freed from inside a callback.
  struct Served {
    explicit Served(const RoSDKStreamRequest& r);
    // The registration's key, never read through.
    const RoSDKStreamRequest* request;
    IStreamClient* client;
    int32_t kind;
    int32_t pictureFormat;
    RoSDK_FrameCallback frameCallback;
    void* frameContext;
    RoSDK_AudioCallback audioCallback;
    void* audioContext;
    RoSDK_StatusCallback statusCallback;
    void* statusContext;
    // The request's colour cell, written before each frame callback.
    std::shared_ptr<std::atomic<int32_t>> colour;
    // The converter and the newest picture.
    std::mutex pictureLock;
    CPictureConverter converter;
    SysUtils::RefcntPointer frame;
    int32_t width = 0;
    int32_t height = 0;
    int32_t length = 0;
  };
  using ServedPointer = std::shared_ptr<Served>;

  // m_attachLock, and the deliveries that come on this thread while it is
  // held, made after it is released.
  class AttachLock;
  // True when the delivery was kept for after the attach lock: this thread
  // holds it.
  bool KeptForAfterAttachLock(std::function<void()> delivery);

  void Attach(IStreamClient* client);
  void Detach(IStreamClient* client);
  // Detaches each of `clients` that no listed request uses; m_attachLock held.
  void DetachUnserved(const std::vector<IStreamClient*>& clients);
  // DetachUnserved, on another thread when asked from inside a callback.
  void DetachUnservedOutsideCallbacks(const std::vector<IStreamClient*>& clients);
  bool IsServed(const IStreamClient* client);
  ServedPointer Find(const RoSDKStreamRequest* request);
  static void Keep(Served& served, const SysUtils::RefcntPointer& picture, int32_t length, int32_t width,
                   int32_t height);
  void Deliver(Served& served, const SysUtils::RefcntPointer& buf, const uint8_t* source, int width, int height,
               const ST_Rp_DataTime& time, rodex::PictureColour colour);

  std::mutex m_attachLock;
  // The clients this manager is a receiver of; under m_attachLock.
  std::vector<IStreamClient*> m_attached;
  SysUtils::CallbackRegistry<ServedPointer> m_requests;
  SysUtils::DeferredWork m_detaches;
};

}  // namespace rosdk
