// One camera of one server: owns the camera's live and playback streams on
// the flat interface, receives their pictures, audio and status on engine
// threads and hands them to its session. The screens only say which streams
// they want (the wanted flags and the profile); the session's watchdogs
// call checkLiveViewConnection and checkPlaybackConnection to make the
// streams follow.
#pragma once

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <memory>

#include "Classes/Bridge/Listeners.h"
#include "Classes/Platform/ListenerHolder.h"
#include "Classes/Records/AudioData.h"
#include "Classes/Records/ServerInfo.h"
#include "Classes/Utility/PicturePool.h"
#include "Classes/Utility/RgbImage.h"
#include "engine/sdk/rosdk.h"
#include "engine/sdk/rosdk.hpp"

namespace sb {

// The interface packs a camera's id pair into one word: central id in the
// low half, local id in the high half.
inline uint64_t cameraKey(const rosdk::ST_Rp_ID &id) {
  return static_cast<uint64_t>(static_cast<uint32_t>(id.centralID)) |
         (static_cast<uint64_t>(static_cast<uint32_t>(id.localID)) << 32);
}

class CameraHelper {
 public:
  // No profile chosen, the full profile range assumed, no stream, nothing wanted.
  CameraHelper();
  // Clears the delegate: no report reaches the session afterwards.
  ~CameraHelper();
  CameraHelper(const CameraHelper &) = delete;
  CameraHelper &operator=(const CameraHelper &) = delete;

  // Called before a screen asks for the camera anew; keeps everything as it is.
  void initValue();

  // The server's site record; its type picks the id-based calls.
  std::shared_ptr<ServerInfo> serverInfo() const;
  // The server's site record.
  void setServerInfo(std::shared_ptr<ServerInfo> serverInfo);
  // The session that receives the camera's reports (not owned).
  void setCtrlHelperDelegate(CameraHelperDelegate *delegate);
  // -1 none chosen, 0 grid tile, 1 or 3 full-resolution view.
  int32_t eProfileType() const;
  // The profile the screens want.
  void setEProfileType(int32_t profileType);
  // 3 when the camera offers its original profile, else 2.
  int32_t eMaxProfile() const;
  // The highest profile the camera offers.
  void setEMaxProfile(int32_t maxProfile);
  // The profile kinds the camera offers, one bit per RoSDK_PROFILE_* value;
  // 0 when they are not known.
  uint32_t profileKinds() const;
  // The profile kinds the camera offers; a live open asks for the closest
  // of them when the kind it wants is missing.
  void setProfileKinds(uint32_t kinds);
  // The camera's position in its server's camera list.
  int32_t cameraIndex() const;
  // The camera's position in its server's camera list.
  void setCameraIndex(int32_t index);
  // The record file (0 or 1) a recorder console's playback uses.
  int32_t eRecordFile() const;
  // The record file the next playback connection uses.
  void setERecordFile(int32_t recordFile);
  // The server's live-view context (not owned).
  void setLvPlayer(rosdk::RoSDKHandle *player);
  // The server's playback context (not owned).
  void setPbPlayer(rosdk::RoSDKHandle *player);

  // The camera as the live and playback calls need it: deep copies of the
  // device record, and the sensor's id pair on multi-site servers.
  void setRpDevice(const rosdk::ST_Rp_Device &device);
  // The live camera record.
  rosdk::ST_Rp_Device getRpDevice() const;
  // The playback camera record.
  void setPbRpDevice(const rosdk::ST_Rp_Device &device);
  // The playback camera record.
  rosdk::ST_Rp_Device getPbRpDevice() const;
  // The live sensor's ids on a multi-site server.
  void setRpDeviceExt(const rosdk::ST_Rp_SubDevice_Ext &device);
  // The live sensor's ids on a multi-site server.
  rosdk::ST_Rp_SubDevice_Ext getRpDeviceExt() const;
  // The playback sensor's ids on a multi-site server.
  void setPbRpDeviceExt(const rosdk::ST_Rp_SubDevice_Ext &device);
  // The playback sensor's ids on a multi-site server.
  rosdk::ST_Rp_SubDevice_Ext getPbRpDeviceExt() const;

  // Wants the live stream.
  void liveViewConnect();
  // No longer wants the live stream.
  void liveViewDisconnect();
  // Wants the playback stream.
  void playbackConnect();
  // No longer wants the playback stream.
  void playbackDisconnect();

  // Whether a live stream is open.
  bool isLiveViewConnectionCreated() const;
  // Whether a playback stream is open.
  bool isPlaybackConnectionCreated() const;
  // The profile the open live stream was started with.
  int32_t getConnectProfile() const;
  // Whether live audio is on.
  bool getLiveViewAudioStatus() const;
  // The playback stream is open and its recording too.
  bool isPbOpenRecordSuccess() const;
  // The playback's recording has opened.
  void setPbOpenRecordSuccess();

  // Turns the live stream's audio on or off; the interface's result.
  int32_t setLiveviewAudioState(bool on);

  // One reconciliation step of the live stream with its wanted flag.
  int32_t checkLiveViewConnection();
  // One reconciliation step of the playback stream.
  int32_t checkPlaybackConnection();
  // Closes the open live stream, if any.
  int32_t liveViewStopConnection();
  // Closes the open playback stream, if any.
  int32_t playbackStopConnection();
  // The playback stream's current frame.
  int32_t playbackGetCurrentFrame(rosdk::ST_Rp_Frame *frame);

  // An RGB picture, on to the session.
  void readStreamingDataResponse(const RgbImage &image);
  // An I420 frame, on to the session.
  void readStreamingDataResponse(const QByteArray &bytes, int32_t Length, int32_t Width, int32_t Hieght,
                                 VideoColour colour);
  // An audio block, on to the session.
  void readAudioStreamingDataResponse(const AudioData *audio);
  // A stream's status code, on to the session.
  void errorHandleResponse(int32_t code);

  // The plain callbacks given to the interface; the user context is the
  // helper. Live RGB pictures.
  static void onLiveViewPicture(rosdk::ST_Rp_DataTime time, const uint8_t *data, int32_t length, int32_t width,
                                int32_t height, void *user);
  // Live I420 frames.
  static void onLiveViewFrame(rosdk::ST_Rp_DataTime time, const uint8_t *data, int32_t length, int32_t width,
                              int32_t height, void *user);
  // Playback I420 frames.
  static void onPlaybackFrame(rosdk::ST_Rp_DataTime time, const uint8_t *data, int32_t length, int32_t width,
                              int32_t height, void *user);
  // Live audio blocks.
  static void onLiveViewAudio(rosdk::ST_Rp_DataTime time, const uint8_t *data, int32_t length, int32_t sampleRate,
                              int32_t bitsPerSample, int32_t channels, void *user);
  // Playback audio blocks.
  static void onPlaybackAudio(rosdk::ST_Rp_DataTime time, const uint8_t *data, int32_t length, int32_t sampleRate,
                              int32_t bitsPerSample, int32_t channels, void *user);
  // Live stream status codes.
  static void onLiveViewStatus(int32_t code, void *user);
  // Playback stream status codes.
  static void onPlaybackStatus(int32_t code, void *user);

 private:
  std::shared_ptr<ServerInfo> serverInfo_;
  ListenerHolder<CameraHelperDelegate> ctrlHelperDelegate_;
  // Written by the screens, read by the watchdog and the engine threads.
  std::atomic<int32_t> eProfileType_{-1};
  std::atomic<int32_t> eMaxProfile_{3};
  std::atomic<uint32_t> profileKinds_{0};
  // The profile code of a live open for `profileType`: the kind it wants, or
  // the closest kind the camera offers (the smaller of two equally close).
  int32_t liveProfileCode(int32_t profileType) const;
  // Opens the live stream; a handle the interface hands out on failure is stopped.
  int32_t startLiveStream();
  // Stops the open live stream and forgets its handle.
  int32_t stopLiveStream();
  // The colour of the picture the live (playback) stream's frame callback is
  // receiving, asked of the interface from inside that callback.
  VideoColour liveStreamColour() const;
  VideoColour playbackStreamColour() const;

  std::atomic<int32_t> cameraIndex_{0};
  rosdk::RoSDKHandle *m_lvPlayer = nullptr;
  // Written by the watchdog, read by the screens.
  std::atomic<rosdk::RoSDKStream> m_lvSession{nullptr};
  rosdk::ST_Rp_Device m_lvDevice;
  rosdk::ST_Rp_SubDevice_Ext m_lvDeviceExt{};
  std::atomic<bool> m_lvConnect{false};
  std::atomic<int32_t> connectProfileType{0};
  rosdk::RoSDKHandle *m_pbPlayer = nullptr;
  std::atomic<rosdk::RoSDKStream> m_pbSession{nullptr};
  rosdk::ST_Rp_Device m_pbDevice;
  rosdk::ST_Rp_SubDevice_Ext m_pbDeviceExt{};
  std::atomic<bool> m_pbConnect{false};
  std::atomic<int32_t> eRecordFile_{0};
  std::atomic<bool> isPbConnectSuccess{false};
  std::atomic<bool> bLiveviewAudio{false};
  // Set while the live stream is being closed or switched: its pictures,
  // audio and session-lost codes are ignored meanwhile.
  std::atomic<bool> bIsDetachLiveView{false};
  // The buffers of the live RGB pictures handed to the session.
  PicturePool livePictures_;
};

}  // namespace sb
