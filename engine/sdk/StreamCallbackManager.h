// Turns the frames, audio and errors of the engine's stream clients into the
// frame, audio and status callbacks of a site's stream requests.
#pragma once

#include <QObject>
#include <cstdint>

#include "engine/sdk/BridgeRecords.h"

namespace rosdk {

class StreamCallbackManager : public QObject {
  Q_OBJECT

 public:
  StreamCallbackManager();
  ~StreamCallbackManager() override;

  bool AddStream(RoSDKStreamRequest* request);
  bool RemoveStream(RoSDKStreamRequest* request);
  void RemoveStreamsOfKind(int32_t kind);
  bool EnableStreamAudio(RoSDKStreamRequest* request);
  bool DisableAllStreamAudio();
  // A reference to the newest picture of a listed request, with its size.
  bool GetLastPicture(RoSDKStreamRequest* request, SysUtils::RefcntPointer* picture, int32_t* width, int32_t* height,
                      int32_t* size);
};

}  // namespace rosdk
