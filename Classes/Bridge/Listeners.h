// The listener interfaces of the session bridge. Every method has an empty
// default, so a listener overrides only what it handles; the bridge calls
// them on the thread the report arrives on (the main thread for login
// results, engine threads for frames, audio, status and server events), and
// a listener moves screen work to the main thread itself.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/Records/AudioData.h"
#include "Classes/Records/ServerInfo.h"
#include "Classes/Utility/RgbImage.h"
#include "Classes/Utility/VideoColour.h"
#include "engine/sdk/rosdk.h"

namespace sb {

class CameraHelper;
class ControlHelper;
class ServerManager;
class TalkCapture;

// A session's reports to its owner.
class ControlHelperLoginDelegate {
 public:
  virtual ~ControlHelperLoginDelegate() = default;
  // The login succeeded with this many cameras.
  virtual void controlHelperConnectToServer(ControlHelper &, int32_t /*cameraCount*/) {}
  // Every login routine failed.
  virtual void controlHelperCantConnectToServer(ControlHelper &) {}
  // A server event of a recorder or Borea server passed the session's filter.
  virtual void controlHelperEventHandleFromServer(ControlHelper &, rosdk::ST_Rp_Event /*event*/) {}
  // A server event of a multi-site server passed the session's filter.
  virtual void controlHelperEventHandleFromServer(ControlHelper &, rosdk::ST_Rp_Event_Ext /*event_ext*/) {}
  // A camera's new RGB picture.
  virtual void controlHelperDidRefreshImages(ControlHelper &, int32_t /*camIndex*/, const RgbImage & /*camImg*/) {}
  // A camera's new I420 frame, with the colour it declares.
  virtual void controlHelperDidRefreshImagesBuf(ControlHelper &, int32_t /*camIndex*/, const QByteArray & /*img*/,
                                                int32_t /*imgWidth*/, int32_t /*imgHeight*/, VideoColour /*colour*/) {}
  // A camera's live stream was lost, or its playback ended and live view resumed.
  virtual void controlHelperDidCameraSessionLost(ControlHelper &, int32_t /*camIndex*/) {}
  // The server dropped the playback; every playback stream was closed.
  virtual void controlHelperDidPlaybackDisconnection(ControlHelper &) {}
  // A stream reported a video format it cannot decode.
  virtual void controlHelperDidUnsupportedFormat() {}
  // A playback frame step finished.
  virtual void controlHelperDidPbNextPreviosFrameSuccess(ControlHelper &) {}
  // No recording fits the period (0) or the recordings were not available (1).
  virtual void controlHelperAlertPlaybackEvent(ControlHelper &, int32_t /*camIndex*/, int32_t /*event*/) {}
  // The playback period after fitting it to the recordings.
  virtual void controlHelperRefreshPlaybackTime(ControlHelper &, rosdk::ST_Rp_DataTime * /*starttime*/,
                                                rosdk::ST_Rp_DataTime * /*endtime*/) {}
  // The same for one record file of a recorder console.
  virtual void controlHelperRefreshPlaybackTime(ControlHelper &, int32_t /*recordfile*/,
                                                rosdk::ST_Rp_DataTime * /*startTime*/,
                                                rosdk::ST_Rp_DataTime * /*endTime*/) {}
  // Both record files hold recordings for the period.
  virtual void controlHelperSupportDualRecordPlayback(ControlHelper &, int32_t /*camIndex*/) {}
  // The event playback moved to another record file.
  virtual void controlHelperChangePlaybackRecordFile(ControlHelper &, int32_t /*camIndex*/, int32_t /*recordFile*/) {}
  // The site record changed and wants storing.
  virtual void controlHelperSave(ControlHelper &) {}
  // An event login finished; the event's camera index or -1.
  virtual void controlHelperStartEventViewByIndex(ControlHelper &, int32_t /*index*/) {}
  // A camera's decoded audio block.
  virtual void controlHelperDidRefreshAudio(ControlHelper &, int32_t /*camIndex*/, AudioData /*WithAudio*/) {}
  // Another user holds talk on the server.
  virtual void controlHelperDidTalkReserved(ControlHelper &, const QString & /*srv*/, const QString & /*usr*/) {}
  // A talk packet could not be sent.
  virtual void controlHelperDidTalkSessionError(ControlHelper &) {}
  // The server ended the session on a quota time-out.
  virtual void controlHelperQuotaTimeout(ControlHelper &) {}
};

// Loading progress of a session; the sessions never send it, the screens
// only set it.
class ControlHelperLoadingDelegate {
 public:
  virtual ~ControlHelperLoadingDelegate() = default;
  virtual void controlHelperSetLoadingProgressState(int32_t) {}
  virtual void controlHelperP2PConnectionFailed(int32_t) {}
};

// The preset list of a camera has been read.
class ControlHelperPresetDelegate {
 public:
  virtual ~ControlHelperPresetDelegate() = default;
  virtual void controlHelperDidGetPresetOnCamera(ControlHelper &, int32_t /*camera*/) {}
};

// A camera's pictures, audio and status on their way to its session.
class CameraHelperDelegate {
 public:
  virtual ~CameraHelperDelegate() = default;
  virtual void cameraHelperDidRefreshImage(int32_t /*index*/, const RgbImage & /*WithUIImage*/) {}
  virtual void cameraHelperDidRefreshImage(int32_t /*index*/, const QByteArray & /*WithRaw*/, int32_t /*Length*/,
                                           int32_t /*Width*/, int32_t /*Hieght*/, VideoColour /*colour*/) {}
  virtual void cameraHelperDidRefreshAudio(int32_t /*index*/, const AudioData & /*WithAudio*/) {}
  virtual void cameraHelperErrorHandle(int32_t /*index*/, int32_t /*error*/) {}
  virtual void cameraHelperPlaybackFeedbackHandle(int32_t /*index*/) {}
};

// Captured talk audio on its way to the server.
class AudioControllerHandleDelegate {
 public:
  virtual ~AudioControllerHandleDelegate() = default;
  virtual void audioControllerHandleCallback(TalkCapture &, const uint8_t * /*RawData*/, int32_t /*DataSize*/) {}
};

// The site list's part: login outcome of the whole set.
class ServerManagerLoginDelegate {
 public:
  virtual ~ServerManagerLoginDelegate() = default;
  // Login finished with this many channels.
  virtual void serverManagerDidGetCameraCount(ServerManager &, int32_t /*CameraCount*/) {}
  // Login finished on a multi-site server: offer its recording servers.
  virtual void serverManagerloginAurelinServer(ServerManager &) {}
  // No server logged in.
  virtual void serverManagerCantConnectToServer(ServerManager &) {}
  // Appends the stored sites of this server and user to the list.
  virtual void serverManagerGetServerlistByServerID(const QString & /*serverID*/, const QString & /*userName*/,
                                                    std::vector<std::shared_ptr<ServerInfo>> & /*serverlist*/) {}
};

// The site list's part: storing the records.
class ServerManagerSiteListDelegate {
 public:
  virtual ~ServerManagerSiteListDelegate() = default;
  virtual void serverManagerSaveInfo(ServerManager &) {}
};

// The site list plays both parts through one listener.
class ServerManagerSiteDelegate : public ServerManagerLoginDelegate, public ServerManagerSiteListDelegate {};

// The live-view pager or the recording-server list.
class ServerManagerDisplayDelegate {
 public:
  virtual ~ServerManagerDisplayDelegate() = default;
  virtual void serverManagerDidServerDown(ServerManager &, int32_t /*serverIndex*/, int32_t /*eventID*/) {}
  virtual void serverManagerDidPlaybackDisconnection(ServerManager &) {}
  virtual void serverManagerDidRefreshImages(ServerManager &, int32_t /*camIndex*/, const RgbImage & /*camImg*/) {}
  virtual void serverManagerDidRefreshImageBuf(ServerManager &, int32_t /*camIndex*/, const QByteArray & /*img*/,
                                               int32_t /*width*/, int32_t /*height*/, VideoColour /*colour*/) {}
  virtual void serverManagerDidCameraSessionLost(ServerManager &, int32_t /*camIndex*/) {}
  virtual void serverManagerDidPbNextPreviosFrameSuccess(ServerManager &) {}
  virtual void serverManagerDidSaveLayout(ServerManager &) {}
  virtual void serverManagerDidTalkReserved(ServerManager &, const QString & /*srv*/, const QString & /*usr*/) {}
  virtual void serverManagerDidTalkSessionError(ServerManager &) {}
  virtual void serverManagerShowDialog(ServerManager &, const QString & /*msg*/) {}
  virtual void serverManagerRecordingServerAvailable(ServerManager &, const QString & /*msg*/) {}
  virtual void serverManagerRefreshAllLayout(ServerManager &) {}
};

// The event playback screens.
class ServerManagerEventDelegate {
 public:
  virtual ~ServerManagerEventDelegate() = default;
  virtual void serverManagerStartEventViewByIndex(ServerManager &, int32_t /*camIndex*/) {}
  virtual void serverManagerEventDidRefreshImages(ServerManager &, int32_t /*camIndex*/, const RgbImage & /*camImg*/) {}
  virtual void serverManagerEventDidRefreshImageBuf(ServerManager &, int32_t /*camIndex*/, const QByteArray & /*img*/,
                                                    int32_t /*width*/, int32_t /*height*/, VideoColour /*colour*/) {}
  virtual void serverManagerDidServerDown(ServerManager &, int32_t /*eventID*/) {}
  virtual void serverManagerDidPlaybackDisconnection(ServerManager &) {}
  virtual void serverManagerEventLoginFailed(ServerManager &) {}
  virtual void serverManagerEventSupportDualRecordPlayback(ServerManager &) {}
  virtual void serverManagerEventChangePlaybackRecordFile(ServerManager &, int32_t /*recordFile*/) {}
  virtual void serverManagerDidPbNextPreviosFrameSuccess(ServerManager &) {}
};

// The playback screens: the single-camera screen and both event screens.
class ServerManagerPlaybackDelegate {
 public:
  virtual ~ServerManagerPlaybackDelegate() = default;
  virtual void serverManagerUnsupportedFormat() {}
  virtual void serverManagerAlertPlaybackEvent(ServerManager &, int32_t /*event*/) {}
  virtual void serverManagerRefreshPlaybackTime(ServerManager &, rosdk::ST_Rp_DataTime * /*startTime*/,
                                                rosdk::ST_Rp_DataTime * /*endTime*/) {}
  virtual void serverManagerRefreshPlaybackTime(ServerManager &, int32_t /*recordfile*/,
                                                rosdk::ST_Rp_DataTime * /*startTime*/,
                                                rosdk::ST_Rp_DataTime * /*endTime*/) {}
  virtual void serverManagerSupportDualRecordPlayback(ServerManager &) {}
};

}  // namespace sb
