// Playback stream clients: one playback session of a controller's player
// turned into an IStreamClient. The first receiver opens the session, the
// last one closes it. The dual client pairs two camera clients so that a
// controller can move a camera's stream to another server (failover)
// without its receivers noticing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/streaming/live/FrameInfo.h"
#include "engine/streaming/live/StreamClient.h"
#include "sysutils/Time64.h"

namespace Streaming {
class IStreamAgent;
}

// What a playback controller needs of every playback client besides the
// stream-client interface (which it reaches through AsStreamClient).
class IPlaybackStreamClient {
 public:
  virtual ~IPlaybackStreamClient() = default;
  // Null while closed.
  virtual IPBPlayer::Session* GetSession() = 0;
  virtual IStreamClient* AsStreamClient() = 0;
};

class CPlaybackStreamClient : public CStreamClient, public IPlaybackStreamClient {
  Q_OBJECT

 public:
  // The record is copied; nothing starts.
  CPlaybackStreamClient(IPBPlayer* player, Streaming::IStreamAgent* agent, const SConnectInfo* info);
  ~CPlaybackStreamClient() override;

  virtual void GetConnectInfo(SConnectInfo* out);
  QString GetHost() override;
  int GetPort() override;
  uint64_t GetServerId() override;
  uint64_t GetSecondaryId() override;
  uint64_t GetDeviceId() override;
  int GetProfile() override { return profile_; }
  Streaming::IStreamAgent* GetAgent() override { return agent_; }
  float GetFrameRate() override;
  float GetBitRate() override;
  void LogStatistics() override;
  void EnableAudio(bool on) override;
  bool IsAudioEnabled() override;
  IPBPlayer::Session* GetSession() override { return session_.load(); }
  IStreamClient* AsStreamClient() override { return this; }

  // Reaction to a playback status code (the session's status callback; the
  // controller also calls it).
  virtual void OnStatus(int32_t code);

 protected:
  void Stop() override;
  static void StatusCallback(int32_t code, void* user);

  IPBPlayer* player_;
  int32_t profile_;
  Streaming::IStreamAgent* agent_;
  std::atomic<IPBPlayer::Session*> session_{nullptr};
};

class CPlaybackVideoStreamClient : public CPlaybackStreamClient {
  Q_OBJECT

 public:
  CPlaybackVideoStreamClient(IPBPlayer* player, Streaming::IStreamAgent* agent, const SConnectInfo* info);
  ~CPlaybackVideoStreamClient() override;

  // Lists a receiver once and connects each slot given once (a second call
  // adds only slots it did not have), and hands it the current picture at
  // once (time 0); the first receiver starts the stream.
  void AddReceiver(QObject* receiver, const char* frameSlot, const char* audioSlot, const char* errorSlot) override;
  void RedeliverLastFrame();
  void OnStatus(int32_t code) override;

 protected:
  void Start() override;
  // Stopped for want of receivers, the client also forgets its last picture
  // (a restart, which keeps them, keeps it too).
  void Stop() override;

 private:
  static void VideoCallback(time64_t time, SysUtils::RefcntPointer* data, int32_t size, int32_t width, int32_t height,
                            const IPBPlayer::frameInfo* info, void* user);
  static void AudioCallback(time64_t time, SysUtils::RefcntPointer* data, int32_t size, int32_t bitsPerSample,
                            int32_t samplesPerSecond, int32_t channels, void* user);

  std::mutex frameLock_;
  IPBPlayer::frameInfo lastInfo_;
  SysUtils::RefcntPointer lastFrame_;
};

class CPlaybackMetadataStreamClient : public CPlaybackStreamClient {
  Q_OBJECT

 public:
  CPlaybackMetadataStreamClient(IPBPlayer* player, Streaming::IStreamAgent* agent, const SConnectInfo* info);
  ~CPlaybackMetadataStreamClient() override;
  void AddReceiver(QObject* receiver, const char* frameSlot, const char* audioSlot, const char* errorSlot) override;
  int GetProfile() override { return 1; }

 protected:
  void Start() override;

 private:
  static void MetadataCallback(time64_t time, SysUtils::RefcntPointer* data, int32_t size, int32_t width,
                               int32_t height, const IPBPlayer::frameInfo* info, void* user);
};

class CPlaybackThumbnailStreamClient : public CPlaybackStreamClient {
  Q_OBJECT

 public:
  CPlaybackThumbnailStreamClient(IPBPlayer* player, Streaming::IStreamAgent* agent, const SConnectInfo* info);
  ~CPlaybackThumbnailStreamClient() override;
  void AddReceiver(QObject* receiver, const char* frameSlot, const char* audioSlot, const char* errorSlot) override;
  void OnStatus(int32_t code) override;

  static constexpr uint32_t kThumbnailWidth = 320;
  static constexpr uint32_t kThumbnailHeight = 240;

 protected:
  void Start() override;

 private:
  static void FrameCallback(time64_t time, SysUtils::RefcntPointer* data, int32_t size, int32_t width, int32_t height,
                            const IPBPlayer::frameInfo* info, void* user);
};

class CDualStreamClient : public CPlaybackStreamClient {
  Q_OBJECT

 public:
  CDualStreamClient(IPBPlayer* player, Streaming::IStreamAgent* agent, const SConnectInfo* info);
  ~CDualStreamClient() override;

  void AddReceiver(QObject* receiver, const char* frameSlot, const char* audioSlot, const char* errorSlot) override;
  bool RemoveReceiver(QObject* receiver, bool wait) override;
  void Restart() override;
  void SetConnectInfo(const SConnectInfo* info) override;
  void GetConnectInfo(SConnectInfo* out) override;

  void BlockDelivery() override;
  void UnblockDelivery() override;
  bool HasReceivers() override;
  int GetWidth() override;
  int GetHeight() override;
  QString GetCodecName() override;
  void EnableAudio(bool on) override;
  // The active inner client's answer.
  bool IsAudioEnabled() override;
  QString GetHost() override;
  int GetPort() override;
  uint64_t GetServerId() override;
  uint64_t GetSecondaryId() override;
  uint64_t GetDeviceId() override;
  int GetProfile() override;
  Streaming::IStreamAgent* GetAgent() override;
  float GetFrameRate() override;
  float GetBitRate() override;
  void LogStatistics() override;
  IPBPlayer::Session* GetSession() override;

  // The inactive client connects with `record` in advance, relayed to nobody.
  void BeginSwitch(const SConnectInfo* record);
  // The prepared client takes over (audio follows); the old one stops.
  void CompleteSwitch();
  bool IsSwitchingTo(uint64_t targetServerId);

  // For checks: 1 or 2.
  int ActiveIndex();
  CPlaybackVideoStreamClient* Inner(int index) { return index == 1 ? first_.get() : second_.get(); }

 protected:
  void Start() override;
  void Stop() override {}

 private:
  CPlaybackVideoStreamClient* Active();
  CPlaybackVideoStreamClient* Inactive();
  void Relay(CPlaybackVideoStreamClient* client);
  void Watch(CPlaybackVideoStreamClient* client);
  void RelayResolution(int width, int height, IStreamClient* from);
  void RelayCodec(QString codec, IStreamClient* from);

  std::unique_ptr<CPlaybackVideoStreamClient> first_;
  std::unique_ptr<CPlaybackVideoStreamClient> second_;
  int active_ = 1;
  // Recursive: the inner streams are called under it (RemoveReceiver,
  // Restart, Relay), and their directly connected signals run under it, so a
  // receiver's slot may come back in.
  std::recursive_mutex receiverLock_;
  std::mutex selectionLock_;
  std::mutex recordLock_;
  std::atomic<bool> switching_{false};
  std::atomic<uint64_t> pendingTarget_{0};
};
