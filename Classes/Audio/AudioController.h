// The talk capture of an opened site: records the microphone in exactly the
// format the server accepted, gathers the bytes in a ring of two packets and
// hands the receiver at most one packet of the server's size every 10 ms.
// A capture thread polls the source every 5 ms and appends what it gives in
// pieces of 5 ms, as hardware buffers; a piece that does not fit into the
// ring is dropped whole. A timer on the main thread takes at most one packet
// out every 10 ms and queues it for a sender thread of the controller's own,
// which hands the packets to the receiver in order: a receiver that waits on
// the network holds up neither the main thread nor the capture. The queue
// holds at most kMaxQueuedPackets; while it is full the packets stay in the
// ring, so talk lags by a few packets at most and drops audio beyond that.
// Configuring, starting and stopping may be called from any thread.
//
//   AudioController capture(std::make_unique<OpenAlCaptureSource>());
//   capture.resetupAudioChain(format);   // the server's talk format
//   capture.setAudioHandleDelegate(session);
//   capture.startIOUnit();
#pragma once

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/Audio/MainThreadTick.h"
#include "Classes/Bridge/BridgeServices.h"
#include "Classes/Platform/Thread.h"
#include "sysutils/CallbackRegistry.h"

namespace sb {

class CaptureSource;

class AudioController : public TalkCapture {
 public:
  static constexpr int kSendTickMs = 10;
  static constexpr int64_t kPollMicros = 5000;  // one hardware buffer
  // The largest packet a server may ask for: 64 KiB.
  static constexpr int32_t kMaxPacketBytes = 1 << 16;
  // Packets taken from the ring and not yet handed to the receiver.
  static constexpr int32_t kMaxQueuedPackets = 2;

  // `source`: where the samples come from; null captures nothing.
  explicit AudioController(std::unique_ptr<CaptureSource> source);
  ~AudioController() override;
  AudioController(const AudioController &) = delete;
  AudioController &operator=(const AudioController &) = delete;

  // TalkCapture
  void resetupAudioChain(const rosdk::ST_Rp_TalkAudioFormat &format) override;
  void setAudioHandleDelegate(AudioControllerHandleDelegate *delegate) override;
  void startIOUnit() override;
  void stopIOUnit() override;

  // Sizes the ring for the format held, opens the source with it and
  // (re)starts the packet timer on the main thread.
  void setupAudioChain();
  // Appends one hardware buffer of captured bytes, or drops it whole.
  void processBuffer(const uint8_t *bytes, int32_t size);
  // The timer's action: at most one packet from the ring to the sender.
  void checkAndSendAudioPacket();

  bool isStop() const { return isStop_.load(); }
  int32_t packetByteSize() const;
  int32_t ringByteSize() const;
  int32_t heldBytes() const;
  // Packets queued for the sender or being handed over now.
  int32_t unsentPackets() const;
  int32_t channels() const { return m_channels.load(); }
  int32_t bitsPerSample() const { return m_bitsPerSample.load(); }
  int32_t sampleRate() const { return m_sampleRate.load(); }
  int32_t sampleRequest() const { return m_sampleRequest.load(); }
  // Whether the source delivers (false: no device, or not started).
  bool isCapturing() const override;

 private:
  struct SendQueue;
  // The three below run with controlLock_ held.
  void buildChain();
  void stopCaptureThread();
  void startSender();
  void dropUnsent();

  // Serialises configuring, starting and stopping, which the bridge calls
  // from its workers and engine threads; neither the capture thread nor the
  // sender takes it.
  mutable std::mutex controlLock_;
  std::unique_ptr<CaptureSource> source_;
  bool sourceOpen_ = false;
  std::atomic<int32_t> m_channels{1};
  std::atomic<int32_t> m_bitsPerSample{32};
  std::atomic<int32_t> m_sampleRate{44100};
  std::atomic<int32_t> m_sampleRequest{1};

  mutable std::mutex audioBufferCondition;  // guards the ring and its sizes
  std::vector<uint8_t> audioByteBuffer;
  int32_t audioDataLength = 0;
  int32_t audioPacketByteSize = 0;
  int32_t audioByteBufferSize = 0;

  // The receiver of the packets, called with no lock held: once a new one is
  // set the old one gets no more calls, and a receiver may stop the talk or
  // change the receiver from inside its call.
  SysUtils::CallbackRegistry<AudioControllerHandleDelegate *> delegates_{
      SysUtils::RemovalWait::kWaitUnlessDeliveringForThis};

  std::atomic<bool> isStop_{true};
  std::shared_ptr<Thread> captureThread_;
  std::unique_ptr<MainThreadTick> sendAudioTimer;
  std::shared_ptr<SendQueue> sendQueue_;
  std::shared_ptr<Thread> senderThread_;
};

}  // namespace sb
