// Turns the frames, audio and errors of the engine's stream clients into the
// frame, audio and status callbacks of a site's stream requests.
//
// Two locks, always taken in this order: m_attachLock serialises the
// decisions to attach to and detach from stream clients (no delivery thread
// ever takes it), m_listLock guards the request list and is held by the
// deliveries while they call the caller's callbacks. A stream client is
// detached only after m_listLock is released, because detaching waits for
// deliveries in flight, and those may be waiting for m_listLock.
#pragma once

#include <QObject>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/sdk/BridgeRecords.h"
#include "engine/streaming/live/IStreamClient.h"
#include "engine/textprotocols/player/PictureConverter.h"

namespace rosdk {

class StreamCallbackManager : public QObject {
  Q_OBJECT

 public:
  StreamCallbackManager();
  ~StreamCallbackManager() override;

  // False for a null request or one without stream client.
  bool AddStream(RoSDKStreamRequest* request);
  bool RemoveStream(RoSDKStreamRequest* request);
  void RemoveStreamsOfKind(int32_t kind);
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
  void Attach(IStreamClient* client);
  void Detach(IStreamClient* client);
  // Whether a listed request still uses the client; m_listLock held.
  bool IsServed(const IStreamClient* client) const;

  std::mutex m_attachLock;
  // The clients this manager is a receiver of; under m_attachLock.
  std::vector<IStreamClient*> m_attached;
  std::mutex m_listLock;
  std::vector<RoSDKStreamRequest*> m_requests;
  // Used by the frame deliveries only, under m_listLock.
  CPictureConverter m_converter;
};

}  // namespace rosdk
