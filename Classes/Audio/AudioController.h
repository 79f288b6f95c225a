// The talk capture of an opened site: records the microphone in exactly the
// format the server accepted, gathers the bytes in a ring of two packets and
// hands the receiver at most one packet of the server's size every 10 ms.
// A capture thread polls the source every 5 ms and appends what it gives in
// pieces of 5 ms, as hardware buffers; a piece that does not fit into the
// ring is dropped whole, so talk lags by two packets at most. The packets
// leave from a timer on the main thread.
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
  // The timer's action: at most one packet to the receiver.
  void checkAndSendAudioPacket();

  bool isStop() const { return isStop_.load(); }
  int32_t packetByteSize() const;
  int32_t ringByteSize() const;
  int32_t heldBytes() const;
  int32_t channels() const { return m_channels; }
  int32_t bitsPerSample() const { return m_bitsPerSample; }
  int32_t sampleRate() const { return m_sampleRate; }
  int32_t sampleRequest() const { return m_sampleRequest; }
  // Whether the source delivers (false: no device, or not started).
  bool isCapturing() const { return captureThread_ != nullptr; }

 private:
  void stopCaptureThread();

  std::unique_ptr<CaptureSource> source_;
  bool sourceOpen_ = false;
  int32_t m_channels = 1;
  int32_t m_bitsPerSample = 32;
  int32_t m_sampleRate = 44100;
  int32_t m_sampleRequest = 1;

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
};

}  // namespace sb
