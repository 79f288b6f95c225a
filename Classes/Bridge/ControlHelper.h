// The session of the screens with one server: it logs in on a thread of its
// own (trying the login routines of the three server families), keeps the
// flat interface's handles and the device lists that the screens address by
// camera index, one CameraHelper per camera, and carries the live, control,
// playback and push requests to the interface. It reports to its owner (the
// ServerManager) through ControlHelperLoginDelegate.
//
// The owner and the screens read the session's state directly, under the
// names below; the flags that several threads read are atomic. The device
// lists are one published value (DeviceLists), read through lists().
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Classes/Bridge/BridgeServices.h"
#include "Classes/Bridge/CameraHelper.h"
#include "Classes/Bridge/DeviceLists.h"
#include "Classes/Bridge/Listeners.h"
#include "Classes/Platform/Condition.h"
#include "Classes/Platform/ListenerHolder.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Records/Eventinfo.h"
#include "Classes/Records/MyViewInfo.h"
#include "Classes/Records/ServerInfo.h"
#include "engine/sdk/rosdk.h"
#include "engine/sdk/rosdk.hpp"

namespace sb {

class ControlHelper : public CameraHelperDelegate,
                      public AudioControllerHandleDelegate,
                      public std::enable_shared_from_this<ControlHelper> {
 public:
  // Not running, not logging out, both watchdogs made but not started.
  explicit ControlHelper(BridgeServices services = {});
  // Ends the watchdogs.
  ~ControlHelper() override;
  ControlHelper(const ControlHelper &) = delete;
  ControlHelper &operator=(const ControlHelper &) = delete;

  // ---- State, engine callbacks and login by server type

  // Starts the login on a thread of its own and returns at once.
  void login();
  // Marks the session as logging out and stops it on a thread of its own.
  void logout();
  // On the main thread, an owner lets go of `session`. Held last there with
  // its login still open (no logout ran), the session would log out in its
  // destructor, on the main thread: it is logged out on a thread of its own
  // instead, which then lets it go.
  static void letGo(std::shared_ptr<ControlHelper> session);
  // From any thread: lets go of `session` (or each of `sessions`) on the
  // main thread through letGo, then runs `then` there. A worker that may
  // hold a session last hands it over so; on the main thread (and without
  // an application) it happens at once.
  static void letGoOnMain(std::shared_ptr<ControlHelper> session, std::function<void()> then = nullptr);
  static void letGoOnMain(std::vector<std::shared_ptr<ControlHelper>> sessions);
  // On the main thread: runs its events until every session thread of every
  // session has ended and handed its session back, so that a logout whose
  // owner let go is over before the client ends (the engine the logout ends
  // needs the runtime the process tears down at its end). Without an
  // application it only waits.
  static void finishSessionThreads();
  // Whether a session thread has not yet handed its session back.
  static bool sessionThreadsRunning();
  // Ends a login under way without waiting for it: its thread stops at its
  // next step, a site login it waits on ends at once, and what it made is
  // released on that thread. Nothing more is sent for the session after
  // that; a login ended so reports a failure. From any thread, for good.
  void cancelLogin();
  bool isLoginCancelled() const { return loginCancelled_; }
  // Marks the session as logging out, for good.
  void setlogoutstatus();
  // The user name that identifies the session together with the server ID.
  QString getUserName() const;
  // Tries the login routines, the stored server type's first.
  bool loginByAllKindOfServer();
  // Login of a recorder console or compact recorder.
  bool loginKelvandor();
  // Login of a Borea server.
  bool loginBorea();
  // Login of an Aurelin multi-site server.
  bool loginAurelin();
  // The login thread's body.
  void loginThread();
  // Reports a successful login to the owner (main thread).
  void LoginSucs();
  // Reports a failed login to the owner (main thread).
  void LoginFail();
  // The event callbacks registered with the interface; user is the session.
  static void onServerEvent(const rosdk::ST_Rp_Event *event, void *user);
  // The same for multi-site servers.
  static void onServerEventExt(const rosdk::ST_Rp_Event_Ext *event, void *user);
  // Server types of the site record (ServerInfo::serverType).
  static constexpr int32_t kServerUnknown = 0;
  static constexpr int32_t kServerConsole = 1;
  static constexpr int32_t kServerCompact = 2;
  static constexpr int32_t kServerBorea = 3;
  static constexpr int32_t kServerCompactOther = 4;
  static constexpr int32_t kServerAurelin = 5;
  // Consoles and compact recorders, reached over the text protocols.
  static bool isRecorderType(int32_t type) {
    return type == kServerConsole || type == kServerCompact || type == kServerCompactOther;
  }
  // The login routines, in the order they are tried for a stored server type.
  enum class LoginRoutine { Kelvandor, Aurelin, Borea };
  static std::array<LoginRoutine, 3> loginRoutineOrder(int32_t storedType);

  // ---- Device lists, My View and event logins

  // Rebuilds the camera list of a recorder or Borea login.
  void update_CameraDeviceAndSensorProfileProfileInfo();
  // Rebuilds the I/O device, input and output lists of a recorder or Borea login.
  void update_IODeviceInfo();
  // Starts a My View login over the candidate sites and returns at once.
  void loginMyView(std::vector<std::shared_ptr<ServerInfo>> servers);
  // Starts an event login over the candidate sites and returns at once.
  void loginByEvent(std::vector<std::shared_ptr<ServerInfo>> servers);
  // The My View login thread's body.
  void loginMyViewThread(const std::vector<std::shared_ptr<ServerInfo>> &servers);
  // The event login thread's body.
  void loginByEventThread(const std::vector<std::shared_ptr<ServerInfo>> &servers);
  // Reports a finished event login to the owner (main thread).
  void LoginByEventSucs();
  // Refreshes one camera's audio and PTZ data from the server.
  void update_AudioAndPtzDeviceInfoOnCam(int32_t index);
  // A placeholder camera list from the My View entry, for a server that is not running.
  void create_FakeCameraList();
  // Rebuilds the camera list from the cameras of the My View entry.
  bool updateDeviceByMyView();
  // Synchronous login that lists the cameras, for the My View editors and the watcher.
  bool loginAndGetCameraList();
  // Synchronous multi-site login, for the My View editors.
  bool loginAndGetRecordingServerList();
  // A fresh list of the server's cameras.
  std::vector<rosdk::ST_Rp_Device> getAllCameraList();
  // Hands `read` the cameras of one recording server of a multi-site server,
  // in device-number order (none when asking failed); their pointers hold
  // only while it runs. Asks the management server: call it off the main
  // thread. `read` must not call back into this object.
  void getAllCameraListFromRecordingServer(
      rosdk::ST_Rp_ID_Ext serverId, const std::function<void(const std::vector<rosdk::ST_Rp_Device_Ext> &)> &read);
  // Makes one recording server's cameras the session's camera list.
  bool updateCameraListFromRecordingServer(rosdk::ST_Rp_ID_Ext serverId);
  // The name of a multi-site server's camera sensor.
  QString getCameraNameFromIDExt(rosdk::ST_Rp_ID_Ext sensorId);
  // The multi-site device in `lists` that owns the camera's sensor, or null;
  // it lives as long as the caller holds that value of the lists.
  static const rosdk::ST_Rp_Device_Ext *searchExtDeviceBySensorDeviceIndex(const DeviceLists &lists, int32_t index);

  // ---- Camera helpers and live connections

  // Opens the camera in a grid tile (the layout is not used).
  void connectToCam(int32_t index, int32_t eLayout);
  // Creates the camera helpers for an event login.
  void connectToAllCam();
  // Opens the camera at full resolution.
  void connectToCamWithHighResolution(int32_t index);
  // The profile the screens want for the camera.
  void setProfileTypeWithCam(int32_t index, int32_t profiletype);
  // The profile the screens want for the camera, read back.
  int32_t getProfileTypeWithCam(int32_t index);
  // The profile the camera's open live stream was started with.
  int32_t getConnectProfileTypeWithCam(int32_t index);
  // Whether the camera's live stream is open.
  bool getLiveViewConnection(int32_t index);
  // Whether the camera has a helper.
  bool isCamStreaming(int32_t index);
  // No camera wants its live stream any more.
  void disconnectAllCam();
  // Stops the watchdogs and closes every stream, keeping the login. Returns
  // at once: the watchdogs' last pass and the streams end on a session thread.
  void stopconnectToCam();
  // Ends the session: watchdogs, streams, contexts and logins.
  void stop();
  // No camera wants its live or playback stream any more.
  void stopStream();
  // The live watchdog's body.
  void checkConnection(Thread &self);
  // Reads the device lists of a compact recorder again.
  void reloadAllDevices();
  // Asks the owner to store the site record.
  void saveServerInfo();
  // A camera's picture, on to the owner.
  void cameraHelperDidRefreshImage(int32_t index, const RgbImage &image) override;
  // A camera's I420 frame, on to the owner.
  void cameraHelperDidRefreshImage(int32_t index, const QByteArray &raw, int32_t length, int32_t width, int32_t height,
                                   VideoColour colour) override;
  // A camera's audio block, on to the owner when its playback state lets it through.
  void cameraHelperDidRefreshAudio(int32_t index, const AudioData &audio) override;
  // A stream's status code: unsupported format, lost playback or lost live stream.
  void cameraHelperErrorHandle(int32_t index, int32_t error) override;
  // A playback frame step finished.
  void cameraHelperPlaybackFeedbackHandle(int32_t index) override;

  // ---- PTZ, presets, digital I/O, audio and talk

  bool getPTZCapOnCam(int32_t index);
  // Moves, stops or homes the camera by a direction text.
  void setPTZOnCamera(int32_t index, const QString &withDirection);
  // Sends the camera to the preset at this position of the list read last.
  void gotoPTZPreset(int32_t index, int32_t withIdx);
  // Starts reading the camera's presets on a thread of its own.
  void getPresetToCam(int32_t index);
  // The preset thread's body.
  void getPresetThread();
  // Tells the preset listener that the presets were read (main thread).
  void getPresetOK();
  // Whether the last preset reading has finished.
  void setPresentStatus(bool status);
  // Digital outputs and inputs by global index.
  void forceOutPut(int32_t index, bool state);
  // State of an output.
  bool queryDOState(int32_t index);
  // State of an input.
  bool queryDIState(int32_t index);
  // Whether the user may switch an output.
  bool getDOPrivilege(int32_t index);
  // Names of the server's outputs, in global order.
  QStringList getDODeviceNameList();
  // Names of the server's inputs, in global order.
  QStringList getDIDeviceNameList();
  // Digital outputs and inputs of one camera.
  void forceOutPutOnCam(int32_t index, int32_t doIndex, bool state);
  // State of the camera's output.
  bool queryDOStateOnCam(int32_t index, int32_t doIndex);
  // State of the camera's input.
  bool queryDIStateOnCam(int32_t index, int32_t diIndex);
  // Whether the user may switch the camera's output.
  bool getDOPrivilegeOnCam(int32_t index, int32_t doIndex);
  // Names of the camera's outputs.
  QStringList getDODeviceNameOnCam(int32_t index);
  // Names of the camera's inputs.
  QStringList getDIDeviceNameOnCam(int32_t index);
  // Live and playback audio.
  bool getLiveViewAudioCapOnCam(int32_t index);
  // Whether the camera's live audio is on.
  bool getLiveViewAudioStatusOnCam(int32_t index);
  // Switches the camera's live audio; the interface's result.
  int32_t setLiveviewAudioStateOnCam(int32_t index, bool state);
  // Whether playback audio is wanted.
  bool getPlaybackAudioStatus();
  // Wants playback audio or not.
  void setPlaybackAudioState(bool state);
  // Talk.
  bool getTalkCapOnCam(int32_t index);
  // Starts or stops talk; on start the server fills the audio format.
  bool setTalkStateOnCam(int32_t index, bool state, rosdk::ST_Rp_TalkAudioFormat *audioFormat);
  // Sends one captured talk packet.
  void audioControllerHandleCallback(TalkCapture &controller, const uint8_t *rawData, int32_t dataSize) override;
  // Tells the owner that another user holds talk.
  void handelReservedTalk(const rosdk::ST_Rp_Event &event);

  // ---- Playback

  // Starts the camera's playback for a period.
  bool playbackStartFromDate(int32_t index, const QDateTime &startdate, const QDateTime &enddate);
  // Starts the camera's playback of one record file for a period.
  bool playbackStartFromDate(int32_t index, int32_t recordfile, const QDateTime &startdate, const QDateTime &enddate);
  // Starts the camera's playback around a push event.
  bool playbackStartFromDateByEvent(int32_t index, const QDateTime &startdate, const QDateTime &enddate);
  // A new playback login and player for a recorder; the interface's result.
  int32_t resetPbConnection(int32_t index);
  // Fits the period to the camera's recordings, in place.
  bool checkPlaybackTime(int32_t index, rosdk::ST_Rp_DataTime *startdate, rosdk::ST_Rp_DataTime *enddate);
  // Fits the period to one record file's recordings, in place.
  bool checkPlaybackTime(int32_t index, int32_t recordfile, rosdk::ST_Rp_DataTime *startdate,
                         rosdk::ST_Rp_DataTime *enddate);
  // Whether the moment lies in a recording of the record file read last.
  bool checkPlaybackLogTime(int32_t index, int32_t recordfile, const rosdk::ST_Rp_DataTime *datetime);
  // Fits the period to the record file read last, in place.
  bool checkPlaybackLogTime(int32_t index, int32_t recordfile, rosdk::ST_Rp_DataTime *starttime,
                            rosdk::ST_Rp_DataTime *endtime);
  // Opens a period on the player.
  bool playbackOpenRecord(rosdk::ST_Rp_DataTime startdate, rosdk::ST_Rp_DataTime enddate);
  // Ends the playback and returns the camera to live view.
  void playbackStop(int32_t index);
  // Ends an event playback.
  void playbackStopByEvent(int32_t index);
  // Plays forward.
  void playbackPlay();
  // Plays backward.
  void playbackReversePlay();
  // Pauses.
  void playbackPause();
  // Steps one frame back.
  void playbackPreviousFrame(int32_t index);
  // Steps one frame on.
  void playbackNextFrame(int32_t index);
  // Seeks the player.
  void playbackSeek(rosdk::ST_Rp_DataTime time);
  // The player's speed; 1 while logging out. The getters and the speed
  // take no lock (see m_hPBPlayer): the player answers them itself, with no
  // round trip to the recorder.
  float playbackGetSpeed();
  // Sets the player's speed.
  void playbackSetSpeed(float speed);
  // The player's current time.
  rosdk::ST_Rp_DataTime playbackGetTime();
  // The player's state; 0 without a player.
  int32_t playbackGetState();
  // Moves the camera's playback to another record file and seeks.
  bool playbackChangeRecordFile(int32_t index, int32_t recordfile, rosdk::ST_Rp_DataTime startdate,
                                rosdk::ST_Rp_DataTime enddate, rosdk::ST_Rp_DataTime seektime);
  // Whether the camera's playback stream is open.
  bool getPlaybackConnection(int32_t index);
  // No camera wants its playback stream any more.
  void disconnectAllPlaybackConnection();
  // The playback watchdog's body.
  void checkPbConnection(Thread &self);

  // ---- Push registration

  // Registers this device for the recorder's pushes.
  bool pnRegisterToServer();
  // On a login's thread, before its report: registers a recorder with pushes
  // on, so that the report on the main thread does not wait for it.
  void pnRegisterBeforeLoginReport();
  // Unregisters this device on the logged-in recorder.
  bool pnUnregisterToServer();
  // Logs in, unregisters this device and logs out.
  bool pnUnregisterToServerWithoutLogin(std::shared_ptr<ServerInfo> server);
  // Asks the push relay to add or remove the server on this device's blacklist.
  bool pnAddToEzorvoBlackList(const std::shared_ptr<ServerInfo> &server, bool add);
  // The recorder's own identification; empty for Borea and Aurelin servers.
  QString getServerID();

  // ---- Device lists

  // The lists as published last; the value stays as it is for as long as
  // the caller holds it, whatever rebuilds meanwhile.
  std::shared_ptr<const DeviceLists> lists() const;
  // Publishes a changed copy of the lists. Changes are applied one at a time,
  // each to the value the one before published.
  void updateLists(const std::function<void(DeviceLists &)> &change);

  // ---- State

  std::shared_ptr<ServerInfo> serverInfo;
  std::shared_ptr<Eventinfo> eventInfo;
  std::shared_ptr<MyViewServerInfo> myViewServerInfo;
  std::atomic<int32_t> cameraCount{0};
  QStringList presetNameArray;
  std::vector<int32_t> presetIdArray;
  ListenerHolder<ControlHelperLoginDelegate> serverManagerDelegate;
  ListenerHolder<ControlHelperPresetDelegate> presetDelegate;
  ListenerHolder<ControlHelperLoadingDelegate> loadingDelegate;
  // Changed on the main thread (and by a logout's thread) through
  // setCameraHelpers; every reader goes through cameraHelpers() or
  // cameraHelperAt(), which copy under the lock the change takes. Only a
  // test that runs no other thread of the session touches it directly.
  std::vector<std::shared_ptr<CameraHelper>> cameraHelperArray;
  // The camera's helper (null when there is none), read under the lock a
  // logout's thread takes to replace the list: workers ask while it may.
  std::shared_ptr<CameraHelper> cameraHelperAt(int32_t index) const;
  // A copy of the list, taken under that lock: the helpers it holds stay
  // alive for as long as the caller keeps it, whatever replaces the list.
  std::vector<std::shared_ptr<CameraHelper>> cameraHelpers() const;
  std::atomic<bool> isLogouting{false};
  std::atomic<bool> isRunning{false};
  std::atomic<bool> isServerDisconnected{false};
  std::atomic<bool> isGetPresent{false};
  std::atomic<bool> bAllCamSupportSecondProfile{false};
  std::atomic<bool> playbackEnable{false};
  std::atomic<bool> playbackAudioEnable{false};
  std::shared_ptr<Thread> m_checkConnectionThread;
  std::shared_ptr<Thread> m_checkPlaybackConnectionThread;
  Condition m_Condition;
  rosdk::RoSDKHandle *m_hRoSDK = nullptr;
  rosdk::RoSDKHandle *m_hRoSDKPlayback = nullptr;
  rosdk::RoSDKHandle *m_hLVPlayer = nullptr;
  // Read by the player controls and getters without m_Condition: the
  // playback's start and switch hold that lock across round trips to the
  // recorder, and the screens press and read on the main thread meanwhile.
  // A handle closed under a reader is told as ended by the interface.
  std::atomic<rosdk::RoSDKHandle *> m_hPBPlayer{nullptr};
  rosdk::RoSDKCallbackHandle *m_hEventSession = nullptr;
  rosdk::ST_Rp_DeviceList m_pbDeviceList;
  std::vector<rosdk::ST_Rp_PTZPreset> m_stPTZPresetList;
  rosdk::ST_Rp_PTZPreset_CS_List m_stExtPTZPresetList{};
  rosdk::ST_Rp_ID m_idPreset{};
  rosdk::ST_Rp_ID_Ext m_idExtPreset{};
  rosdk::ST_Rp_Event m_event{};
  rosdk::ST_Rp_Event_Ext m_event_ext{};
  rosdk::ST_Rp_RecordLogListListExt m_recordLogListList{};
  rosdk::ST_Rp_ScheduleLogListList m_scheduleLogListList{};

 private:
  BridgeServices services_;

  // ---- PTZ, presets, digital I/O, audio and talk
  // The preset thread refills the lists while the screens may send the
  // camera to one of them.
  std::mutex presetMutex_;
  // The server type of the site, 0 without one.
  int32_t serverTypeNow() const;
  // Whether the camera index has a helper.
  bool hasCameraHelper(int32_t index) const;
  // Sends one PTZ command to the camera's first PTZ sub-device.
  void sendPTZCommand(int32_t index, const rosdk::ST_Rp_PTZCommand &command);
  // An input's or output's state, by global index or by camera and place;
  // NO while logging out.
  bool queryPinState(int32_t index, bool output);
  bool queryPinStateOnCam(int32_t index, int32_t pin, bool output);

  // ---- Push registration
  // Builds the recorder's record from this device and the push token.
  bool pushRecord(bool registering, std::wstring *deviceId, std::wstring *deviceName, std::wstring *info);

  // ---- login area
  // Runs body on a thread of its own that keeps the session alive until it
  // returns; the session joins it when it goes.
  void startSessionThread(std::function<void(ControlHelper &)> body);
  // Guards cameraHelperArray: the main thread, a logout's thread, the
  // watchdogs, the screens' workers and the engine's callbacks all reach it.
  mutable std::mutex m_cameraHelpersLock;
  // The helpers replaced go after the lock is let go: a helper's end stops
  // its streams, whose callbacks ask for the list.
  void setCameraHelpers(std::vector<std::shared_ptr<CameraHelper>> helpers);
  // The main login without its lists, unless one is held already.
  int32_t authenticate(uint8_t handleType);
  int32_t openLiveViewContext();
  // Unregisters the events and releases the contexts and logins held now.
  void releaseLogin();
  void unregisterEvents();
  // Registers the session's event callback on the main login anew.
  int32_t registerEvents(bool siteEvents);
  // The main login's device list read anew, then its events registered.
  int32_t listCamerasAndRegisterEvents();
  // A Borea or multi-site login's playback context, id and type.
  void finishSiteLogin(const char *idPrefix, int32_t serverType);
  // Writes the type a login learnt into the record, under m_eventLock: the
  // event callback reads it on the engine's thread while the login goes on.
  void learnServerType(int32_t serverType);
  // Protects the handles' life: the calls made on them off the session's
  // own thread (talk packets and switches, PTZ, presets, a camera's audio
  // and PTZ data, camera lists, output privileges, the push registration)
  // share it, and a logout holds it alone while it releases them, so that
  // none calls on a handle a logout has let go. Shared, so that no call
  // waits behind another one's round trip: a PTZ move goes out while a
  // talk packet waits for its answer.
  std::shared_mutex m_handleLock;
  // Frees the multi-site preset list on the main login and empties both
  // lists. Called before the login goes.
  void freePresetLists();
  std::mutex m_threadsLock;
  std::vector<std::shared_ptr<Thread>> m_sessionThreads;
  // Guards m_event and m_event_ext, and the record's server type while a
  // login learns it.
  std::mutex m_eventLock;
  std::atomic<bool> loginCancelled_{false};
  // The login's thread made the push registration before its report.
  std::atomic<bool> pushRegisteredAtLogin_{false};
  // A login that went on after a cancel: released, and reported failed.
  void endCancelledLogin();

  // ---- Device lists
  // Guards only the pointer to the published lists: a reader copies it and
  // lets go, so the lock is never held across a call.
  mutable std::mutex m_listsLock;
  std::shared_ptr<const DeviceLists> m_lists = std::make_shared<const DeviceLists>();
  // Serialises the changes, so that none is lost to another made meanwhile.
  std::mutex m_listsChangeLock;
  // The interface lists published values point into are held by those
  // values and freed with the last.
  // A server list of the main login that frees itself with its last holder.
  std::shared_ptr<rosdk::ST_Rp_ServerList> newServerList() const;
  // Publishes empty lists. Called with m_handleLock held alone, before the login goes.
  void releaseHeldLists();
  // Publishes a device list read anew, with the I/O lists built from it when asked.
  void publishDeviceList(rosdk::ST_Rp_DeviceList list, bool withIOLists);
  // Publishes a new camera list and the counts that go with it.
  void publishCameras(const std::function<void(DeviceLists &)> &change, int32_t count, bool allSecondProfile);
};

}  // namespace sb
