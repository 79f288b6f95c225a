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
#include "Classes/Utility/RgbImage.h"
#include "engine/sdk/rosdk.h"
#include "engine/sdk/rosdk.hpp"

namespace sb {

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

  std::shared_ptr<ServerInfo> serverInfo() const;
  void setServerInfo(std::shared_ptr<ServerInfo> serverInfo);
  void setCtrlHelperDelegate(CameraHelperDelegate *delegate);
  // -1 none chosen, 0 grid tile, 1 or 3 full-resolution view.
  int32_t eProfileType() const;
  void setEProfileType(int32_t profileType);
  // 3 when the camera offers its original profile, else 2.
  int32_t eMaxProfile() const;
  void setEMaxProfile(int32_t maxProfile);
  int32_t cameraIndex() const;
  void setCameraIndex(int32_t index);
  // The record file (0 or 1) a recorder console's playback uses.
  int32_t eRecordFile() const;
  void setERecordFile(int32_t recordFile);
  // The server's live-view and playback contexts (not owned).
  void setLvPlayer(rosdk::RoSDKHandle *player);
  void setPbPlayer(rosdk::RoSDKHandle *player);

  // The camera as the live and playback calls need it: deep copies of the
  // device record, and the sensor's id pair on multi-site servers.
  void setRpDevice(const rosdk::ST_Rp_Device &device);
  rosdk::ST_Rp_Device getRpDevice() const;
  void setPbRpDevice(const rosdk::ST_Rp_Device &device);
  rosdk::ST_Rp_Device getPbRpDevice() const;
  void setRpDeviceExt(const rosdk::ST_Rp_SubDevice_Ext &device);
  rosdk::ST_Rp_SubDevice_Ext getRpDeviceExt() const;
  void setPbRpDeviceExt(const rosdk::ST_Rp_SubDevice_Ext &device);
  rosdk::ST_Rp_SubDevice_Ext getPbRpDeviceExt() const;

  // Wants the live stream / no longer wants it.
  void liveViewConnect();
  void liveViewDisconnect();
  // Wants the playback stream / no longer wants it.
  void playbackConnect();
  void playbackDisconnect();

  bool isLiveViewConnectionCreated() const;
  bool isPlaybackConnectionCreated() const;
  // The profile the open live stream was started with.
  int32_t getConnectProfile() const;
  bool getLiveViewAudioStatus() const;
  // The playback stream is open and its recording too.
  bool isPbOpenRecordSuccess() const;
  void setPbOpenRecordSuccess();

  // Turns the live stream's audio on or off; the interface's result.
  int32_t setLiveviewAudioState(bool on);

  // One reconciliation step of the live / playback stream with its wanted flag.
  int32_t checkLiveViewConnection();
  int32_t checkPlaybackConnection();
  // Closes the open live / playback stream, if any.
  int32_t liveViewStopConnection();
  int32_t playbackStopConnection();
  // The playback stream's current frame.
  int32_t playbackGetCurrentFrame(rosdk::ST_Rp_Frame *frame);

  // Hand-over of pictures, audio and status codes to the delegate.
  void readStreamingDataResponse(const RgbImage &image);
  void readStreamingDataResponse(const QByteArray &bytes, int32_t Length, int32_t Width, int32_t Hieght);
  void readAudioStreamingDataResponse(const AudioData *audio);
  void errorHandleResponse(int32_t code);

  // The plain callbacks given to the interface; the user context is the helper.
  static void onLiveViewPicture(rosdk::ST_Rp_DataTime time, const uint8_t *data, int32_t length, int32_t width,
                                int32_t height, void *user);
  static void onLiveViewFrame(rosdk::ST_Rp_DataTime time, const uint8_t *data, int32_t length, int32_t width,
                              int32_t height, void *user);
  static void onPlaybackFrame(rosdk::ST_Rp_DataTime time, const uint8_t *data, int32_t length, int32_t width,
                              int32_t height, void *user);
  static void onLiveViewAudio(rosdk::ST_Rp_DataTime time, const uint8_t *data, int32_t length, int32_t sampleRate,
                              int32_t bitsPerSample, int32_t channels, void *user);
  static void onPlaybackAudio(rosdk::ST_Rp_DataTime time, const uint8_t *data, int32_t length, int32_t sampleRate,
                              int32_t bitsPerSample, int32_t channels, void *user);
  static void onLiveViewStatus(int32_t code, void *user);
  static void onPlaybackStatus(int32_t code, void *user);

 private:
  std::shared_ptr<ServerInfo> serverInfo_;
  ListenerHolder<CameraHelperDelegate> ctrlHelperDelegate_;
  // Written by the screens, read by the watchdog and the engine threads.
  std::atomic<int32_t> eProfileType_{-1};
  std::atomic<int32_t> eMaxProfile_{3};
  int32_t cameraIndex_ = 0;
  rosdk::RoSDKHandle *m_lvPlayer = nullptr;
  rosdk::RoSDKStream m_lvSession = nullptr;
  rosdk::ST_Rp_Device m_lvDevice;
  rosdk::ST_Rp_SubDevice_Ext m_lvDeviceExt{};
  std::atomic<bool> m_lvConnect{false};
  int32_t connectProfileType = 0;
  rosdk::RoSDKHandle *m_pbPlayer = nullptr;
  rosdk::RoSDKStream m_pbSession = nullptr;
  rosdk::ST_Rp_Device m_pbDevice;
  rosdk::ST_Rp_SubDevice_Ext m_pbDeviceExt{};
  std::atomic<bool> m_pbConnect{false};
  std::atomic<int32_t> eRecordFile_{0};
  std::atomic<bool> isPbConnectSuccess{false};
  std::atomic<bool> bLiveviewAudio{false};
  // Set while the live stream is being closed or switched: its pictures,
  // audio and session-lost codes are ignored meanwhile.
  std::atomic<bool> bIsDetachLiveView{false};
};

}  // namespace sb
