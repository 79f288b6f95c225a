// Live stream clients: one live session of the process-wide live-view player
// turned into an IStreamClient. The first receiver opens the session, the
// last one closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/media/FrameBuffer.h"
#include "engine/streaming/live/StreamClient.h"
#include "sysutils/Time64.h"

namespace Streaming {
class ILVPlayer;
class IStreamAgent;
class LVSession;
}  // namespace Streaming

class ILiveVideoStreamClient {
 public:
  virtual ~ILiveVideoStreamClient() = default;
  virtual bool GetLastFrame(SysUtils::RefcntPointer* frame, int* width, int* height) = 0;
};

class ILiveMetadataStreamClient {
 public:
  virtual ~ILiveMetadataStreamClient() = default;
};

class CLiveStreamClient : public CStreamClient {
  Q_OBJECT

 public:
  // A null agent keeps the record as given (the session is opened from it).
  CLiveStreamClient(Streaming::IStreamAgent* agent, const SConnectInfo* info);
  // Closes the session; the last live client of the process takes the player with it.
  ~CLiveStreamClient() override;

  QString GetHost() override;
  int GetPort() override;
  uint64_t GetServerId() override;
  uint64_t GetSecondaryId() override;
  uint64_t GetDeviceId() override;
  int GetProfile() override { return 0; }
  Streaming::IStreamAgent* GetAgent() override { return agent_; }
  float GetFrameRate() override;
  float GetBitRate() override;
  void LogStatistics() override;
  void EnableAudio(bool on) override;
  bool IsAudioEnabled() override;

  bool IsOpen() const { return session_.load() != nullptr; }
  // The process-wide player and live-session count (for checks).
  static Streaming::ILVPlayer* Player();
  static int SessionCount();

 protected:
  void Start() override;
  void Stop() override;
  virtual void OpenSession() = 0;

  static void StatusCallback(int32_t code, void* user);
  // Per-client reaction to a status code; the base maps the error codes.
  virtual void OnStatus(int32_t code);

  Streaming::IStreamAgent* agent_;
  std::atomic<Streaming::LVSession*> session_{nullptr};
  // Sessions closed from one of their own threads (a receiver that removes
  // itself from its slot) are torn down on a thread of their own; Stop on
  // any other thread and the destructor wait for those first, since the
  // session calls into this client until it is gone.
  void JoinReapers();
  std::mutex reapLock_;
  std::vector<std::thread> reapers_;

  // Guards creating and deleting the process-wide player against clients
  // starting and stopping on several threads at once. Session callbacks
  // never take it (Stop holds it while the session's threads are joined);
  // they read the pointer, which cannot go while their session exists.
  static std::mutex playerLock_;
  static std::atomic<Streaming::ILVPlayer*> player_;
  static std::atomic<int> sessionCount_;
};

class CLiveVideoStreamClient : public CLiveStreamClient, public ILiveVideoStreamClient {
  Q_OBJECT

 public:
  CLiveVideoStreamClient(Streaming::IStreamAgent* cameraAgent, const SConnectInfo* info, bool secondGeneration);
  ~CLiveVideoStreamClient() override;

  int GetProfile() override { return profile_; }
  bool GetLastFrame(SysUtils::RefcntPointer* frame, int* width, int* height) override;

 protected:
  void OpenSession() override;
  void OnStatus(int32_t code) override;

 private:
  static void VideoCallback(time64_t time, SysUtils::RefcntPointer* data, uint32_t length, int32_t width,
                            int32_t height, uint64_t immervision, bool flip, rodex::PictureColour colour, void* user);
  static void AudioCallback(time64_t time, SysUtils::RefcntPointer* data, uint32_t length, int32_t bitsPerSample,
                            int32_t samplesPerSecond, int32_t channels, void* user);

  std::mutex frameLock_;
  SysUtils::RefcntPointer lastFrame_;
  SysUtils::RefcntPointer lastAudio_;
  int lastWidth_ = 0;
  int lastHeight_ = 0;
  int32_t profile_;
  bool secondGeneration_;
};

class CLiveMetadataStreamClient : public CLiveStreamClient, public ILiveMetadataStreamClient {
  Q_OBJECT

 public:
  CLiveMetadataStreamClient(Streaming::IStreamAgent* metadataAgent, const SConnectInfo* info);
  ~CLiveMetadataStreamClient() override;

 protected:
  void OpenSession() override;

 private:
  static void MetadataCallback(time64_t time, SysUtils::RefcntPointer* data, uint32_t length, int32_t width,
                               int32_t height, uint64_t immervision, bool flip, rodex::PictureColour colour,
                               void* user);

  std::mutex bufferLock_;
  SysUtils::RefcntPointer lastMetadata_;
};
