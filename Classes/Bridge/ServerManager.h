// The object every screen talks to when it shows cameras: one per opened
// site, My View or push event. It owns one session (ControlHelper) per
// server, logs them in and out, numbers all their cameras with one channel
// index, forwards the screens' per-channel requests to the right session and
// camera, and reports to four listeners: the site list, the display (live
// view pager or recording-server list), the playback screens and the event
// screens. Servers of a My View that fail or drop out are probed by a
// watcher thread until they answer again.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/Bridge/BridgeServices.h"
#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/Listeners.h"
#include "Classes/Platform/ListenerHolder.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Records/Eventinfo.h"
#include "Classes/Records/MyViewInfo.h"
#include "Classes/Records/ServerInfo.h"
#include "engine/sdk/rosdk.h"

namespace sb {

class ServerManager : public ControlHelperLoginDelegate {
 public:
  // ---- Servers, channels, login and watcher

  // Empty counters and lists; makes (does not start) the watcher, the talk
  // capture and the audio output, and starts following the background notice.
  explicit ServerManager(BridgeServices services = {});
  ~ServerManager() override;
  ServerManager(const ServerManager &) = delete;
  ServerManager &operator=(const ServerManager &) = delete;

  // One session per site.
  void setAllServer(const std::vector<std::shared_ptr<ServerInfo>> &servers);
  // One session per server entry of the My View.
  void setAllServer(const std::vector<std::shared_ptr<MyViewServerInfo>> &servers);
  // Starts every session's login.
  void loginAllServer();
  // One session that logs in for the push event over the matching sites.
  void loginAllServerByEvent(const std::vector<std::shared_ptr<ServerInfo>> &servers, std::shared_ptr<Eventinfo> event);
  // Releases the sessions and the per-server lists.
  void deleteAllServer();
  // A session logged in with this many cameras.
  void loginSuccessByIndex(int32_t index, int32_t CameraCount);
  // A session failed its login.
  void loginFailedByIndex(int32_t index);
  // Every session has answered: reconcile a My View and tell the site list.
  void loginFinished();
  // Logs every session out and releases the audio devices.
  void logoutAllServer();
  // Leaves the running logins to report to nobody.
  void abortLoginAllServer();
  // Logs every session out in the background.
  void EnterBackground();
  // Logs out and asks the application to open the same My View anew.
  void reLoginMyView();
  // Puts the server on the watcher's list and marks its session disconnected.
  void insertDisconnectedServer(const std::shared_ptr<ControlHelper> &helper, bool enableAlert);
  // The watcher's body.
  void checkDisconnectedServer(Thread &self);
  // Shows a message of this object's own (main thread).
  void showManagerAlert(const QString &message);
  // Closes the messages this object shows.
  void dismissAllAlert();
  int32_t getCameraTotalNum();
  QString getServerManagerTitle();
  int32_t getLayoutType();
  void setLayoutType(int32_t layoutType);
  int32_t getServerTypeBySrvIndex(int32_t index);
  int32_t getServerTypeByChIndex(int32_t chIndex);
  // Whether every server is reached by server ID.
  bool isConnectionWithP2PServer();
  bool isAllSupportSecondStream();
  bool isServerLogouting();
  bool isServerLogoutingByIndex(int32_t chIndex);
  // Moves the delivery of pictures from the event screen to the live view.
  void goLiveViewFromEventView(ServerManagerDisplayDelegate *display);
  void setLoadingDelegate(ControlHelperLoadingDelegate *delegate);
  // Channel maps; -1 where nothing maps.
  int32_t getIndexOfServerByChannel(int32_t chIndex);
  int32_t getIndexOfCameraByChannel(int32_t chIndex);
  int32_t getIndexOfChannelByServer(const ControlHelper *helper, int32_t index);
  int32_t getIndexOfServerByDoIndex(int32_t doIndex);
  int32_t getIndexOfDoDeviceByIndex(int32_t doIndex);
  int32_t getIndexOfServerByDiIndex(int32_t diIndex);
  int32_t getIndexOfDiDeviceByIndex(int32_t diIndex);

  // The four listeners (not owned).
  void setSiteDelegate(ServerManagerSiteDelegate *delegate) { siteDelegate.set(delegate); }
  void setDisplayDelegate(ServerManagerDisplayDelegate *delegate) { displayDelegate.set(delegate); }
  void setPlaybackDelegate(ServerManagerPlaybackDelegate *delegate) { playbackDelegate.set(delegate); }
  void setEventDelegate(ServerManagerEventDelegate *delegate) { eventDelegate.set(delegate); }

  // ---- Live, control and playback requests, by channel

  void connectToCam(int32_t chIndex, int32_t layout);
  void connectToCamWithHighResolution(int32_t chIndex);
  void updateAudioAndPtzDeviceByChIndex(int32_t chIndex);
  void stopconnectToCam();
  void disconnectAllCam();
  void disconnectAllPlaybackConnection();
  void reloadAllDevices();
  bool isCamStreaming(int32_t chIndex);
  bool getLiveViewConnection(int32_t chIndex);
  bool getPlaybackConnection(int32_t chIndex);
  bool isSupportSecondProfile(int32_t chIndex);
  bool isSupportSecondStreamByChIndex(int32_t chIndex);
  int32_t getConnectProfileTypeWithChIndex(int32_t chIndex);
  void setConnectProfileTypeWithChIndex(int32_t chIndex, int32_t profiletype);
  bool getDOState(int32_t doIndex, int32_t chIndex);
  bool getDIState(int32_t diIndex, int32_t chIndex);
  void setDOState(int32_t doIndex, int32_t chIndex, bool state);
  bool getDOPrivilege(int32_t doIndex, int32_t chIndex);
  bool isSupportPTZ(int32_t chIndex);
  void getPresetByChIndex(int32_t chIndex);
  bool isGetPresetByChIndex(int32_t chIndex);
  QStringList getPresetNameArrayByChIndex(int32_t chIndex);
  void setPTZByChIndex(int32_t chIndex, const QString &withDirection);
  void gotoPTZPresetByChIndex(int32_t chIndex, int32_t withIdx);
  void setPresetDelegateByChIndex(int32_t chIndex, ControlHelperPresetDelegate *delegate);
  bool isSupportAudio(int32_t chIndex);
  bool getLiveViewAudioStateByChIndex(int32_t chIndex);
  void setLiveviewAudioStateByChIndex(int32_t chIndex, bool state);
  bool getPlaybackAudioStateByChIndex(int32_t chIndex);
  void setPlaybackAudioStateByChIndex(int32_t chIndex, bool state);
  bool isSupportTalk(int32_t chIndex);
  bool getTalkStateByChIndex(int32_t chIndex);
  bool getPushNotificationEnableByChIndex(int32_t chIndex);
  bool isSupportPlayback(int32_t chIndex);
  bool isPlaybackStreaming(int32_t chIndex);
  bool playbackStartFromDate(int32_t chIndex, const QDateTime &startdate, const QDateTime &enddate);
  bool playbackStartFromDate(int32_t chIndex, int32_t recordfile, const QDateTime &startdate, const QDateTime &enddate);
  bool playbackStartFromDateByEvent(int32_t chIndex, const QDateTime &startdate, const QDateTime &enddate);
  bool playbackOpenRecord(int32_t chIndex, rosdk::ST_Rp_DataTime startdate, rosdk::ST_Rp_DataTime enddate);
  bool playbackChangeRecordFile(int32_t chIndex, int32_t recordfile, rosdk::ST_Rp_DataTime startdate,
                                rosdk::ST_Rp_DataTime enddate, rosdk::ST_Rp_DataTime seektime);
  bool checkPlaybackLogTime(int32_t chIndex, int32_t recordfile, const rosdk::ST_Rp_DataTime *datetime);
  void playbackStop(int32_t chIndex);
  void playbackStopByEvent(int32_t chIndex);
  void playbackPreviousFrame(int32_t chIndex);
  void playbackNextFrame(int32_t chIndex);
  void playbackPlay(int32_t chIndex);
  void playbackReversePlay(int32_t chIndex);
  void playbackPause(int32_t chIndex);
  void playbackSeek(int32_t chIndex, rosdk::ST_Rp_DataTime seektime);
  void playbackSetSpeed(int32_t chIndex, float speed);
  float playbackGetSpeed(int32_t chIndex);
  rosdk::ST_Rp_DataTime playbackGetTime(int32_t chIndex);
  int32_t playbackGetState(int32_t chIndex);
  // Closes the live view of every camera outside the visible page.
  void disconnectAllCamExceptFrom(int32_t from, int32_t To);
  QString getDeviceNameByChIndex(int32_t chIndex);
  int32_t getDeviceCidByChIndex(int32_t chIndex);
  int32_t getDeviceLidByChIndex(int32_t chIndex);
  uint64_t getExtDeviceCidByChIndex(int32_t chIndex);
  uint64_t getExtDeviceLidByChIndex(int32_t chIndex);
  // Names of all digital outputs / inputs of all servers; later global
  // indexes refer to this list.
  QStringList getDODeviceNameList();
  QStringList getDIDeviceNameList();
  // Names of one camera's outputs / inputs.
  QStringList getDODeviceNameByChIndex(int32_t chIndex);
  QStringList getDIDeviceNameByChIndex(int32_t chIndex);
  // By global output / input index of the last list built.
  bool getDOState(int32_t doIndex);
  bool getDIState(int32_t diIndex);
  void setDOState(int32_t doIndex, bool state);
  bool getDOPrivilege(int32_t doIndex);
  void setTalkStateByChIndex(int32_t chIndex, bool state);
  // Ends talk on every server.
  void disableTalkFunc();
  // Drops queued audio and stops the output.
  void stopOpenAL();
  QString getFilterPushNotificationServerID();
  QString getFilterPushNotificationUserName();
  void setPushNotificationEnableByChIndex(int32_t chIndex, bool enable);
  // The recording servers of a multi-site server.
  std::vector<rosdk::ST_Rp_Server> getRecordingServerByMSIndex(int32_t index);
  // Makes one recording server's cameras the server's channels.
  bool getCameraListFromByMSIndex(int32_t index, rosdk::ST_Rp_ID_Ext rsID);

  // ---- Answers to the sessions and My View editing

  void controlHelperConnectToServer(ControlHelper &helper, int32_t cameraCount) override;
  void controlHelperCantConnectToServer(ControlHelper &helper) override;
  void controlHelperEventHandleFromServer(ControlHelper &helper, rosdk::ST_Rp_Event event) override;
  void controlHelperEventHandleFromServer(ControlHelper &helper, rosdk::ST_Rp_Event_Ext event_ext) override;
  void controlHelperDidRefreshImages(ControlHelper &helper, int32_t camIndex, const RgbImage &camImg) override;
  void controlHelperDidRefreshImagesBuf(ControlHelper &helper, int32_t camIndex, const QByteArray &img,
                                        int32_t imgWidth, int32_t imgHeight) override;
  void controlHelperDidCameraSessionLost(ControlHelper &helper, int32_t camIndex) override;
  void controlHelperDidPlaybackDisconnection(ControlHelper &helper) override;
  void controlHelperDidUnsupportedFormat() override;
  void controlHelperDidPbNextPreviosFrameSuccess(ControlHelper &helper) override;
  void controlHelperAlertPlaybackEvent(ControlHelper &helper, int32_t camIndex, int32_t event) override;
  void controlHelperRefreshPlaybackTime(ControlHelper &helper, rosdk::ST_Rp_DataTime *starttime,
                                        rosdk::ST_Rp_DataTime *endtime) override;
  void controlHelperRefreshPlaybackTime(ControlHelper &helper, int32_t recordfile, rosdk::ST_Rp_DataTime *startTime,
                                        rosdk::ST_Rp_DataTime *endTime) override;
  void controlHelperSupportDualRecordPlayback(ControlHelper &helper, int32_t camIndex) override;
  void controlHelperChangePlaybackRecordFile(ControlHelper &helper, int32_t camIndex, int32_t recordFile) override;
  void controlHelperSave(ControlHelper &helper) override;
  void controlHelperDidRefreshAudio(ControlHelper &helper, int32_t camIndex, AudioData WithAudio) override;
  void controlHelperStartEventViewByIndex(ControlHelper &helper, int32_t index) override;
  void controlHelperDidTalkReserved(ControlHelper &helper, const QString &srv, const QString &usr) override;
  void controlHelperDidTalkSessionError(ControlHelper &helper) override;
  void controlHelperQuotaTimeout(ControlHelper &helper) override;
  // Swaps the orders of two cameras of the working copy.
  void changeCameraOrderFrom(int32_t from, int32_t to);
  // The working copy becomes a deep copy of the stored My View.
  void backupMyViewLayout();
  // Writes the working copy back into the stored My View and reports it.
  void saveMyViewLayout();
  // Puts this object's sessions into the editor's list at their sites' positions.
  void matchServerHandler(std::vector<std::shared_ptr<ControlHelper>> &serverHandler,
                          const std::vector<std::shared_ptr<ServerInfo>> &refServerList);
  // Takes over the editor's sessions that the edited view still needs.
  void updateServerHandlerForNewView(std::shared_ptr<MyViewInfo> newView,
                                     std::vector<std::shared_ptr<ControlHelper>> &refServerHandler);
  // Takes this object's sessions out of the editor's list.
  void removeServerHandlerInCurrentView(std::vector<std::shared_ptr<ControlHelper>> &serverHandler);

  // ---- State

  int32_t m_ControlHelperLoginNum = 0;
  int32_t m_ControlHelperLoginFailedNum = 0;
  int32_t m_CameraTotalNum = 0;
  std::vector<std::shared_ptr<ControlHelper>> m_ControlHelperArray;
  std::vector<std::shared_ptr<ControlHelper>> m_ControlHelperLoginFailedArray;
  std::vector<int32_t> m_CameraCountArray;
  std::vector<int32_t> m_DigitalInputCountArray;
  QStringList m_DigitalInputDeviceNameArray;
  std::vector<int32_t> m_DigitalOutputCountArray;
  QStringList m_DigitalOutputDeviceNameArray;
  ListenerHolder<ServerManagerSiteDelegate> siteDelegate;
  ListenerHolder<ServerManagerDisplayDelegate> displayDelegate;
  ListenerHolder<ServerManagerPlaybackDelegate> playbackDelegate;
  ListenerHolder<ServerManagerEventDelegate> eventDelegate;
  bool isSingleCam = false;
  bool isMyViewMode = false;
  std::atomic<bool> isChangeMyViewLayout{false};
  std::atomic<bool> isUnsupportedFormat{false};
  std::shared_ptr<MyViewInfo> myViewInfo;
  std::shared_ptr<MyViewInfo> myViewBackupInfo;
  std::shared_ptr<Thread> m_checkServerConnectionThread;
  std::atomic<bool> talkEnable{false};
  std::unique_ptr<TalkCapture> m_AudioController;
  std::unique_ptr<AudioOutput> audioplayer;

 private:
  BridgeServices services_;
};

}  // namespace sb
