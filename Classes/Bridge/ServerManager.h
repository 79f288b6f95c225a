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
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/Bridge/BridgeServices.h"
#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/Listeners.h"
#include "Classes/Bridge/TalkLine.h"
#include "Classes/Platform/ListenerHolder.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/WorkerGate.h"
#include "Classes/Records/Eventinfo.h"
#include "Classes/Records/MyViewInfo.h"
#include "Classes/Records/ServerInfo.h"
#include "engine/sdk/rosdk.h"

namespace sb {

// The login, logout, live, PTZ, playback and digital I/O requests are virtual
// so that the screens' tests can put a scripted manager in its place.
class ServerManager : public ControlHelperLoginDelegate {
 public:
  // ---- Servers, channels, login and watcher

  // Empty counters and lists; makes (does not start) the watcher, the talk
  // capture and the audio output, and starts following the background notice.
  explicit ServerManager(BridgeServices services = {});
  // A session the screens share with their workers: whichever thread lets go
  // of it last, it ends on the main thread (its destructor undoes the Qt
  // connection and timers made there), queued there when another thread let
  // go.
  static std::shared_ptr<ServerManager> create(BridgeServices services = {});
  // Ends the watcher.
  ~ServerManager() override;
  ServerManager(const ServerManager &) = delete;
  ServerManager &operator=(const ServerManager &) = delete;

  // One session per site.
  void setAllServer(const std::vector<std::shared_ptr<ServerInfo>> &servers);
  // One session per server entry of the My View.
  void setAllServer(const std::vector<std::shared_ptr<MyViewServerInfo>> &servers);
  // Starts every session's login.
  virtual void loginAllServer();
  // One session that logs in for the push event over the matching sites.
  virtual void loginAllServerByEvent(const std::vector<std::shared_ptr<ServerInfo>> &servers,
                                     std::shared_ptr<Eventinfo> event);
  // Releases the sessions and the per-server lists.
  void deleteAllServer();
  // A session logged in with this many cameras.
  void loginSuccessByIndex(int32_t index, int32_t CameraCount);
  // A session failed its login.
  void loginFailedByIndex(int32_t index);
  // Every session has answered: reconcile a My View and tell the site list.
  void loginFinished();
  // Logs every session out and releases the audio devices. The talk capture
  // ends and goes on a thread of its own: the caller never waits on a server.
  virtual void logoutAllServer();
  // Leaves the running logins to report to nobody, and ends them without
  // waiting for them.
  void abortLoginAllServer();
  // Logs every session out in the background.
  void EnterBackground();
  // Logs out and asks the application to open the same My View anew.
  void reLoginMyView();
  // Puts the server on the watcher's list and marks its session disconnected.
  void insertDisconnectedServer(const std::shared_ptr<ControlHelper> &helper, bool enableAlert);
  // The watcher's body. It reaches `manager` only while it holds `gate`,
  // which the destructor closes: a probe's login that waits on a server
  // that is down keeps no one waiting.
  static void watchDisconnectedServers(ServerManager *manager, Thread &self, const std::shared_ptr<WorkerGate> &gate,
                                       const BridgeSettings &settings);
  // One pass over the servers that are down, with the gate held (let go
  // only around each probe's login): false when the watcher is to end.
  bool probeDisconnectedServers(Thread &self, WorkerGate::Hold &hold);
  // Shows a message of this object's own (main thread).
  void showManagerAlert(const QString &message);
  // Shows the message from the main thread's queue; nothing when this
  // manager is gone by then.
  void postManagerAlert(const QString &message);
  // Closes the messages this object shows.
  void dismissAllAlert();
  // The number of channels of the whole set.
  int32_t getCameraTotalNum();
  // The My View's name, or the first server's display name.
  QString getServerManagerTitle();
  // The grid layout last used for the My View or the site.
  int32_t getLayoutType();
  // Keeps the grid layout in the My View or the site record.
  void setLayoutType(int32_t layoutType);
  // The stored server type of the session at a server index.
  int32_t getServerTypeBySrvIndex(int32_t index);
  // The stored server type of the channel's session.
  int32_t getServerTypeByChIndex(int32_t chIndex);
  // Whether every server is reached by server ID.
  bool isConnectionWithP2PServer();
  // Whether every session's cameras all have a low-resolution profile.
  bool isAllSupportSecondStream();
  // Whether any session has begun logging out.
  virtual bool isServerLogouting();
  // Whether the channel's session logs out; true for a channel that maps nowhere.
  bool isServerLogoutingByIndex(int32_t chIndex);
  // Moves the delivery of pictures from the event screen to the live view.
  void goLiveViewFromEventView(ServerManagerDisplayDelegate *display);
  // Hands the loading listener to every session outside a My View.
  void setLoadingDelegate(ControlHelperLoadingDelegate *delegate);
  // Channel maps; -1 where nothing maps. Channel to server index.
  int32_t getIndexOfServerByChannel(int32_t chIndex);
  // Channel to camera index within its server.
  int32_t getIndexOfCameraByChannel(int32_t chIndex);
  // Session and camera index to channel.
  int32_t getIndexOfChannelByServer(const ControlHelper *helper, int32_t index);
  // Global digital-output index to server index.
  int32_t getIndexOfServerByDoIndex(int32_t doIndex);
  // Global digital-output index to output index within its server.
  int32_t getIndexOfDoDeviceByIndex(int32_t doIndex);
  // Global digital-input index to server index.
  int32_t getIndexOfServerByDiIndex(int32_t diIndex);
  // Global digital-input index to input index within its server.
  int32_t getIndexOfDiDeviceByIndex(int32_t diIndex);

  // The four listeners (not owned).
  // The site list.
  void setSiteDelegate(ServerManagerSiteDelegate *delegate) { siteDelegate.set(delegate); }
  // The live-view pager or the recording-server list.
  void setDisplayDelegate(ServerManagerDisplayDelegate *delegate) { displayDelegate.set(delegate); }
  // Forgets `delegate` only while it is the one set.
  void clearDisplayDelegate(ServerManagerDisplayDelegate *delegate) { displayDelegate.clearIf(delegate); }
  // The playback screens.
  void setPlaybackDelegate(ServerManagerPlaybackDelegate *delegate) { playbackDelegate.set(delegate); }
  // The event screens.
  void setEventDelegate(ServerManagerEventDelegate *delegate) { eventDelegate.set(delegate); }

  // ---- Live, control and playback requests, by channel

  // Opens the channel's camera in a grid tile.
  virtual void connectToCam(int32_t chIndex, int32_t layout);
  // Opens the channel's camera at full resolution.
  virtual void connectToCamWithHighResolution(int32_t chIndex);
  // Refreshes the camera's audio and PTZ data before the single-camera screen.
  void updateAudioAndPtzDeviceByChIndex(int32_t chIndex);
  // Every session stops its watchdogs and streams, keeping its login.
  virtual void stopconnectToCam();
  // No camera of any session wants live view any more.
  virtual void disconnectAllCam();
  // No camera of any session wants playback any more.
  virtual void disconnectAllPlaybackConnection();
  // Every compact recorder reads its device lists again.
  void reloadAllDevices();
  // Whether the camera has its helper; true while its server is not running.
  virtual bool isCamStreaming(int32_t chIndex);
  // Whether the camera's live stream is open.
  virtual bool getLiveViewConnection(int32_t chIndex);
  // Whether the camera's playback stream is open.
  virtual bool getPlaybackConnection(int32_t chIndex);
  // Whether the camera has a low-resolution profile.
  bool isSupportSecondProfile(int32_t chIndex);
  // The same question as isSupportSecondProfile.
  bool isSupportSecondStreamByChIndex(int32_t chIndex);
  // The profile the camera's open live stream was started with.
  virtual int32_t getConnectProfileTypeWithChIndex(int32_t chIndex);
  // The profile the screens want for the camera.
  virtual void setConnectProfileTypeWithChIndex(int32_t chIndex, int32_t profiletype);
  // State of the camera's output.
  virtual bool getDOState(int32_t doIndex, int32_t chIndex);
  // State of the camera's input.
  virtual bool getDIState(int32_t diIndex, int32_t chIndex);
  // Switches the camera's output.
  virtual void setDOState(int32_t doIndex, int32_t chIndex, bool state);
  // Whether the user may switch the camera's output.
  virtual bool getDOPrivilege(int32_t doIndex, int32_t chIndex);
  // Whether the camera can be moved.
  virtual bool isSupportPTZ(int32_t chIndex);
  // Starts reading the camera's presets.
  virtual void getPresetByChIndex(int32_t chIndex);
  // Whether the last preset reading of the server has finished.
  bool isGetPresetByChIndex(int32_t chIndex);
  // The preset names read last; empty while reading.
  QStringList getPresetNameArrayByChIndex(int32_t chIndex);
  // Moves, stops or homes the camera by a direction text.
  virtual void setPTZByChIndex(int32_t chIndex, const QString &withDirection);
  // Sends the camera to a preset of the list read last.
  virtual void gotoPTZPresetByChIndex(int32_t chIndex, int32_t withIdx);
  // The listener of the server's preset readings.
  void setPresetDelegateByChIndex(int32_t chIndex, ControlHelperPresetDelegate *delegate);
  // Takes `delegate` out of every session it was set on, also of one this
  // manager no longer lists: a preset reading still under way reports to
  // that session's listener after its logout began.
  void forgetPresetDelegate(ControlHelperPresetDelegate *delegate);
  // Whether the camera has live audio.
  virtual bool isSupportAudio(int32_t chIndex);
  // Whether the camera's live audio is on.
  virtual bool getLiveViewAudioStateByChIndex(int32_t chIndex);
  // Switches the camera's live audio, then empties the audio output.
  virtual void setLiveviewAudioStateByChIndex(int32_t chIndex, bool state);
  // Whether the server's playback audio is on.
  virtual bool getPlaybackAudioStateByChIndex(int32_t chIndex);
  // Switches the server's playback audio, then empties the audio output.
  virtual void setPlaybackAudioStateByChIndex(int32_t chIndex, bool state);
  // Whether the camera offers talk.
  virtual bool isSupportTalk(int32_t chIndex);
  // Whether talk is on (one state for the whole set).
  virtual bool getTalkStateByChIndex(int32_t chIndex);
  // Whether the channel's site wants pushes.
  bool getPushNotificationEnableByChIndex(int32_t chIndex);
  // Whether the server offers playback.
  bool isSupportPlayback(int32_t chIndex);
  // Whether the server holds a playback login.
  virtual bool isPlaybackStreaming(int32_t chIndex);
  // Starts the camera's playback for a period.
  virtual bool playbackStartFromDate(int32_t chIndex, const QDateTime &startdate, const QDateTime &enddate);
  // Starts the camera's playback of one record file for a period.
  virtual bool playbackStartFromDate(int32_t chIndex, int32_t recordfile, const QDateTime &startdate,
                                     const QDateTime &enddate);
  // Starts the camera's playback around a push event.
  virtual bool playbackStartFromDateByEvent(int32_t chIndex, const QDateTime &startdate, const QDateTime &enddate);
  // Opens a period on the server's player.
  virtual bool playbackOpenRecord(int32_t chIndex, rosdk::ST_Rp_DataTime startdate, rosdk::ST_Rp_DataTime enddate);
  // Moves the camera's playback to another record file and seeks.
  virtual bool playbackChangeRecordFile(int32_t chIndex, int32_t recordfile, rosdk::ST_Rp_DataTime startdate,
                                        rosdk::ST_Rp_DataTime enddate, rosdk::ST_Rp_DataTime seektime);
  // Whether the moment lies in a recording of the record file.
  virtual bool checkPlaybackLogTime(int32_t chIndex, int32_t recordfile, const rosdk::ST_Rp_DataTime *datetime);
  // Ends the camera's playback and returns it to live view.
  virtual void playbackStop(int32_t chIndex);
  // Ends the camera's event playback.
  virtual void playbackStopByEvent(int32_t chIndex);
  // Steps the camera's playback one frame back.
  virtual void playbackPreviousFrame(int32_t chIndex);
  // Steps the camera's playback one frame on.
  virtual void playbackNextFrame(int32_t chIndex);
  // Plays forward.
  virtual void playbackPlay(int32_t chIndex);
  // Plays backward.
  virtual void playbackReversePlay(int32_t chIndex);
  // Pauses, then empties the audio output.
  virtual void playbackPause(int32_t chIndex);
  // Seeks the server's player.
  virtual void playbackSeek(int32_t chIndex, rosdk::ST_Rp_DataTime seektime);
  // Sets the server player's speed.
  virtual void playbackSetSpeed(int32_t chIndex, float speed);
  // The server player's speed.
  virtual float playbackGetSpeed(int32_t chIndex);
  // The server player's current time.
  virtual rosdk::ST_Rp_DataTime playbackGetTime(int32_t chIndex);
  // The server player's state.
  virtual int32_t playbackGetState(int32_t chIndex);
  // Closes the live view of every camera outside the visible page.
  virtual void disconnectAllCamExceptFrom(int32_t from, int32_t To);
  // The camera's name; empty where the channel maps nowhere.
  QString getDeviceNameByChIndex(int32_t chIndex);
  // The camera's 32-bit central id; -1 on a multi-site server.
  int32_t getDeviceCidByChIndex(int32_t chIndex);
  // The camera's 32-bit local id; -1 on a multi-site server.
  int32_t getDeviceLidByChIndex(int32_t chIndex);
  // The camera's 64-bit central id on a multi-site server; 0 elsewhere.
  uint64_t getExtDeviceCidByChIndex(int32_t chIndex);
  // The camera's 64-bit local id on a multi-site server; 0 elsewhere.
  uint64_t getExtDeviceLidByChIndex(int32_t chIndex);
  // Names of all digital outputs / inputs of all servers; later global
  // indexes refer to this list.
  virtual QStringList getDODeviceNameList();
  // Names of all digital inputs of all servers.
  virtual QStringList getDIDeviceNameList();
  // Names of one camera's outputs / inputs.
  virtual QStringList getDODeviceNameByChIndex(int32_t chIndex);
  // Names of one camera's inputs.
  virtual QStringList getDIDeviceNameByChIndex(int32_t chIndex);
  // By global output / input index of the last list built.
  virtual bool getDOState(int32_t doIndex);
  // State of an input by global index.
  virtual bool getDIState(int32_t diIndex);
  // Switches an output by global index.
  virtual void setDOState(int32_t doIndex, bool state);
  // Whether the user may switch an output, by global index.
  virtual bool getDOPrivilege(int32_t doIndex);
  // Switches talk on the channel's camera, waiting for the server: a
  // worker's call. A switch asked for in an epoch that has passed (talkEpoch()
  // read when the user asked) is dropped.
  virtual void setTalkStateByChIndex(int32_t chIndex, bool state, uint64_t epoch);
  // The same in the epoch of now.
  void setTalkStateByChIndex(int32_t chIndex, bool state) { setTalkStateByChIndex(chIndex, state, talkEpoch()); }
  // The epoch a talk switch asked for now belongs to; every end of talk for
  // the whole set begins a new one.
  uint64_t talkEpoch() const { return talk_->epoch(); }
  // Ends talk on every server. Ending talk waits for a packet being sent
  // and for the recorder's answer to the stop, so it runs on a thread of
  // its own, after a switch under way; a switch still queued is dropped.
  static void disableTalkFuncInBackground(const std::shared_ptr<ServerManager> &manager);
  // The talk capture and its switches (see TalkLine).
  const std::shared_ptr<TalkLine> &talkLine() const { return talk_; }
  // Drops queued audio and stops the output.
  void stopOpenAL();
  // The first server's identification, to filter incoming pushes.
  QString getFilterPushNotificationServerID();
  // The first server's user name, to filter incoming pushes.
  QString getFilterPushNotificationUserName();
  // Registers or unregisters this device for the site's pushes.
  void setPushNotificationEnableByChIndex(int32_t chIndex, bool enable);
  // The recording servers of a multi-site server.
  std::vector<rosdk::ST_Rp_Server> getRecordingServerByMSIndex(int32_t index);
  // Makes one recording server's cameras the server's channels.
  bool getCameraListFromByMSIndex(int32_t index, rosdk::ST_Rp_ID_Ext rsID);
  // Loads one recording server's cameras into the multi-site server's
  // session; blocks until the server has answered.
  virtual bool loadRecordingServerCameras(ControlHelper &helper, rosdk::ST_Rp_ID_Ext rsID);

  // ---- Answers to the sessions and My View editing

  // A session logged in.
  void controlHelperConnectToServer(ControlHelper &helper, int32_t cameraCount) override;
  // A session failed its login.
  void controlHelperCantConnectToServer(ControlHelper &helper) override;
  // A recorder or Borea server event.
  void controlHelperEventHandleFromServer(ControlHelper &helper, rosdk::ST_Rp_Event event) override;
  // A multi-site server event.
  void controlHelperEventHandleFromServer(ControlHelper &helper, rosdk::ST_Rp_Event_Ext event_ext) override;
  // A camera's picture, to the channel's listeners.
  void controlHelperDidRefreshImages(ControlHelper &helper, int32_t camIndex, const RgbImage &camImg) override;
  // A camera's I420 frame, to the channel's listeners.
  void controlHelperDidRefreshImagesBuf(ControlHelper &helper, int32_t camIndex, const QByteArray &img,
                                        int32_t imgWidth, int32_t imgHeight, VideoColour colour) override;
  // A camera's stream was lost, to the display listener.
  void controlHelperDidCameraSessionLost(ControlHelper &helper, int32_t camIndex) override;
  // A session closed its playback.
  void controlHelperDidPlaybackDisconnection(ControlHelper &helper) override;
  // A playback reported a format it cannot decode.
  void controlHelperDidUnsupportedFormat() override;
  // A frame step finished.
  void controlHelperDidPbNextPreviosFrameSuccess(ControlHelper &helper) override;
  // No usable recording for the requested period.
  void controlHelperAlertPlaybackEvent(ControlHelper &helper, int32_t camIndex, int32_t event) override;
  // The fitted playback period.
  void controlHelperRefreshPlaybackTime(ControlHelper &helper, rosdk::ST_Rp_DataTime *starttime,
                                        rosdk::ST_Rp_DataTime *endtime) override;
  // The fitted playback period of a record file.
  void controlHelperRefreshPlaybackTime(ControlHelper &helper, int32_t recordfile, rosdk::ST_Rp_DataTime *startTime,
                                        rosdk::ST_Rp_DataTime *endTime) override;
  // Both record files hold recordings for the period.
  void controlHelperSupportDualRecordPlayback(ControlHelper &helper, int32_t camIndex) override;
  // The event playback moved to another record file.
  void controlHelperChangePlaybackRecordFile(ControlHelper &helper, int32_t camIndex, int32_t recordFile) override;
  // The site record wants storing.
  void controlHelperSave(ControlHelper &helper) override;
  // A decoded audio block, to the audio output.
  void controlHelperDidRefreshAudio(ControlHelper &helper, int32_t camIndex, AudioData WithAudio) override;
  // An event login finished.
  void controlHelperStartEventViewByIndex(ControlHelper &helper, int32_t index) override;
  // Another user holds talk: talk ends here.
  void controlHelperDidTalkReserved(ControlHelper &helper, const QString &srv, const QString &usr) override;
  // Sending talk audio failed: talk ends here.
  void controlHelperDidTalkSessionError(ControlHelper &helper) override;
  // The server ended a session on a quota time-out: log out and go back to the first screen.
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
  std::unique_ptr<AudioOutput> audioplayer;

 private:
  // The session at a server index, or null.
  std::shared_ptr<ControlHelper> sessionAt(int32_t index);
  // The session and camera index of a channel; false where either is -1.
  bool cameraOf(int32_t chIndex, std::shared_ptr<ControlHelper> &session, int32_t &camIndex);
  // fn(session, camera index) where the channel maps to a camera, else
  // nothing (or the fallback).
  template <class F>
  void onCamera(int32_t chIndex, F &&fn) {
    std::shared_ptr<ControlHelper> session;
    int32_t camera;
    if (cameraOf(chIndex, session, camera)) fn(*session, camera);
  }
  template <class R, class F>
  R onCamera(int32_t chIndex, R fallback, F &&fn) {
    std::shared_ptr<ControlHelper> session;
    int32_t camera;
    return cameraOf(chIndex, session, camera) ? R(fn(*session, camera)) : fallback;
  }
  // The channel's session where it passes the live check, or null.
  std::shared_ptr<ControlHelper> liveSessionOf(int32_t chIndex, int32_t &camIndex);
  // The sessions as they are now, for work that calls into them unlocked.
  std::vector<std::shared_ptr<ControlHelper>> sessions();
  int32_t serverIndexOf(const ControlHelper *helper);
  // The camera's identifiers on a recorder or Borea server / on a
  // multi-site server; false where the channel or server type does not fit.
  bool deviceIdOf(int32_t chIndex, rosdk::ST_Rp_ID &id);
  bool extDeviceIdOf(int32_t chIndex, rosdk::ST_Rp_ID_Ext &id);
  // New session list; counts 0 and no probes.
  void replaceSessions(std::vector<std::shared_ptr<ControlHelper>> made);
  // The all-servers output or input lists.
  void rebuildIoList(QStringList (ControlHelper::*namesOf)(), std::vector<int32_t> &countList, QStringList &nameList);
  // The output or input lists of one camera.
  void rebuildCameraIoList(int32_t chIndex, QStringList (ControlHelper::*namesOnCam)(int32_t),
                           std::vector<int32_t> &countList, QStringList &nameList);
  // A server event that takes the set down or changes the server's settings.
  // Runs on the main thread; the event threads hand it over.
  void serverDownOrChanged(ControlHelper &helper, int32_t eventID);
  void postServerDownOrChanged(ControlHelper &helper, int32_t eventID);
  void startWatcher();
  void stopWatcher();
  void stopFollowingBackground();

  BridgeServices services_;
  // The one owner of the talk capture (m_AudioController): the switches, the
  // ends of talk and the logout reach it only through here, and the threads
  // that end talk share it, so the capture outlives whoever may use it.
  const std::shared_ptr<TalkLine> talk_;
  // Guards the session and count lists: frame threads map channels while
  // the main thread replaces the lists.
  std::mutex sessionsMutex_;
  // Guards the probe list, which the watcher walks while the main thread
  // and engine event threads append to it.
  std::mutex failedMutex_;
  // Guards the digital output and input lists the polling threads rebuild.
  std::mutex ioMutex_;
  // Guards the watcher reference and the background job.
  std::mutex watcherMutex_;
  // The sessions each preset listener was set on.
  std::mutex presetMutex_;
  std::vector<std::pair<ControlHelperPresetDelegate *, std::weak_ptr<ControlHelper>>> presetListeners_;
  // A cancelled watcher is kept until this object goes, which closes the
  // watchers' gate and hands them to the reaper.
  std::vector<std::shared_ptr<Thread>> retiredWatchers_;
  const std::shared_ptr<WorkerGate> watcherGate_ = WorkerGate::create();
  std::shared_ptr<Thread> backgroundJob_;
  QMetaObject::Connection backgroundConnection_;
  std::atomic<bool> enteredBackground_{false};
  // Held while the manager lives; alerts queued for the main thread look
  // at it before they touch the manager.
  std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

}  // namespace sb
