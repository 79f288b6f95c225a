// One ROSP live channel: opens the camera's frame stream with DESCRIBE, SETUP
// and PLAY, queues what its receiver reads, and on its own thread splits,
// decodes, masks and converts the pictures (and audio when it is on) for the
// user interface's callbacks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "engine/media/FilterManager.h"
#include "engine/textprotocols/RpTypes.h"
#include "engine/textprotocols/live/ROSPReceiver.h"
#include "engine/textprotocols/player/ColorSpaceTransformer.h"
#include "engine/textprotocols/rosp/PrivacyMask.h"
#include "engine/textprotocols/transport/RpThread.h"
#include "sysutils/IAllocator.h"
#include "sysutils/RecursiveMutex.h"

class CLiveViewGroup;
class CNetHelper;

enum : int { kLiveStatusConnected = 1001 };
enum : uint32_t { kLiveDescriptionBytes = 100 };

typedef void (*LivePictureCallback)(ST_Rp_DataTime time, const uint8_t* picture, int32_t length, int32_t width,
                                    int32_t height, void* context);
typedef void (*LiveAudioCallback)(ST_Rp_DataTime time, const uint8_t* samples, int32_t length, int32_t bitsPerSample,
                                  int32_t sampleRate, int32_t channels, void* context);
typedef void (*LiveStatusCallback)(int code, void* context);

// One queued frame: a copy of its payload in a block of the size-class allocator.
class LivePacket {
 public:
  LivePacket() = default;
  LivePacket(const uint8_t* payload, uint64_t length, uint32_t kind);
  LivePacket(const LivePacket& other);
  LivePacket(LivePacket&& other) noexcept;
  LivePacket& operator=(const LivePacket&) = delete;
  LivePacket& operator=(LivePacket&&) = delete;
  ~LivePacket();

  uint8_t* data = nullptr;
  uint64_t length = 0;
  bool owns = false;
  uint32_t frameKind = 0;
  SysUtils::IAllocator* allocator = nullptr;
};

class CLiveStream : public CRpThread, public CROSPReceiverOwner {
 public:
  CLiveStream(CLiveViewGroup* group, uint64_t cameraId, uint32_t quality, int32_t outputOption,
              LivePictureCallback picture, void* pictureContext, LiveAudioCallback audio, void* audioContext,
              LiveStatusCallback status, void* statusContext);
  ~CLiveStream() override;

  int Connect();
  int Disconnect();
  int EnableAudio(bool on);
  void SetPrivacyMask(const PrivacyMaskMap& map);
  bool IsReceiverFailed();
  CDateTime GetReceiverFailureTime();
  int64_t GetReceiverFailureMicros();
  void ReportStatus(int code) override;

  uint64_t GetCameraId() const { return m_cameraId; }
  bool IsAudioOn() const { return m_audioOn.load(); }
  // The declared colour of the picture the picture callback is receiving (or
  // received last); limited-range BT.601 before the first.
  rodex::PictureColour PictureColour() const {
    const uint32_t packed = m_colour.load(std::memory_order_acquire);
    return rodex::PictureColour{static_cast<int32_t>(packed & 0xFF), static_cast<int32_t>(packed >> 8)};
  }
  size_t QueuedPackets();
  static const char* QualityName(uint32_t quality);

 protected:
  int Run() override;

 private:
  int Describe();
  int Setup();
  int Play();
  bool OpenRequest(CNetHelper& net);
  std::string ChannelUrl(const std::string& host) const;
  void StopStreamThread();
  void ClearQueue();
  static void OnFrame(const ROSPFrame* frame, int value, void* context);
  void EnqueueFrame(const ROSPFrame* frame);
  void SetDescription(const uint8_t* bytes, uint32_t length);
  void CreateVideoChain();
  void ReleaseVideoChain();
  void ReleaseAudioChain();
  void HandlePacket(LivePacket& packet);
  static int64_t OnPicture(int32_t error, rodex::FrameBuffer* frame, void* context);
  static int64_t OnAudio(int32_t error, rodex::FrameBuffer* frame, void* context);

  CLiveViewGroup* m_group;
  uint64_t m_cameraId;
  uint32_t m_quality;
  LivePictureCallback m_picture;
  void* m_pictureContext;
  LiveAudioCallback m_audio;
  void* m_audioContext;
  LiveStatusCallback m_status;
  void* m_statusContext;

  std::unique_ptr<CROSPReceiver> m_receiver;
  // Recursive: a receiver marked failed under it reports to the user's status
  // callback there; re-entry from that callback is allowed.
  SysUtils::RecursiveMutex m_receiverLock;
  uint8_t m_description[kLiveDescriptionBytes] = {};
  uint32_t m_descriptionLength = 0;
  std::atomic<uint32_t> m_fourCC{0};
  std::atomic<uint32_t> m_streamKind{0};
  std::atomic<bool> m_audioOn{false};
  // Range in the low byte, matrix above it: written before each picture
  // callback, read by whoever asks.
  std::atomic<uint32_t> m_colour{0};

  std::mutex m_queueLock;
  std::condition_variable m_queueChanged;
  std::deque<LivePacket> m_queue;
  bool m_stopping = false;

  // Recursive: rebuilding the video chain for a new description takes it
  // again inside the release and the creation.
  SysUtils::RecursiveMutex m_decoderLock;
  rodex::FilterManager* m_videoChain = nullptr;
  rodex::FilterManager* m_audioChain = nullptr;
  int32_t m_audioCodec = 0;

  // Only the transformer's reset runs under it.
  std::mutex m_transformerLock;
  color_space_transformer m_transformer;
};
