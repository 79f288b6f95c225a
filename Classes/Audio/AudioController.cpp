#include "Classes/Audio/AudioController.h"

#include <QtGlobal>
#include <cstring>

#include "Classes/Audio/CaptureSource.h"
#include "Classes/Bridge/Listeners.h"

namespace sb {

namespace {
// Formats a server may ask for: rates up to 192 kHz, one or two channels.
constexpr int32_t kMaxSampleRate = 192000;
constexpr int32_t kMaxChannels = 2;
}  // namespace

AudioController::AudioController(std::unique_ptr<CaptureSource> source) : source_(std::move(source)) {}

AudioController::~AudioController() {
  isStop_ = true;
  stopCaptureThread();
  sendAudioTimer.reset();
  if (source_) source_->close();
}

void AudioController::resetupAudioChain(const rosdk::ST_Rp_TalkAudioFormat &format) {
  isStop_ = true;
  stopCaptureThread();
  m_channels = format.channels;
  m_bitsPerSample = format.bitsPerSample;
  m_sampleRate = format.sampleRate;
  m_sampleRequest = format.samplesPerPacket;
  setupAudioChain();
}

void AudioController::setupAudioChain() {
  // Anything else than 16 bits is captured as 32-bit floats.
  const int32_t sampleBytes = m_bitsPerSample == 16 ? 2 : 4;
  const bool usable = m_channels > 0 && m_channels <= kMaxChannels && m_sampleRate > 0 &&
                      m_sampleRate <= kMaxSampleRate && m_sampleRequest > 0 &&
                      m_sampleRequest <= kMaxPacketBytes / (sampleBytes * m_channels);
  {
    std::lock_guard<std::mutex> lock(audioBufferCondition);
    audioPacketByteSize = usable ? m_sampleRequest * (m_bitsPerSample / 8) * m_channels : 0;
    audioByteBufferSize = 2 * audioPacketByteSize;
    audioByteBuffer.assign(static_cast<size_t>(audioByteBufferSize), 0);
    audioDataLength = 0;
  }
  if (!usable)
    qWarning("talk: the server's format (%d channels, %d bits, %d Hz, %d samples a packet) cannot be captured",
             m_channels, m_bitsPerSample, m_sampleRate, m_sampleRequest);
  sourceOpen_ = usable && source_ && source_->open(m_sampleRate, m_channels, m_bitsPerSample);

  sendAudioTimer = std::make_unique<MainThreadTick>(kSendTickMs, [this] { checkAndSendAudioPacket(); });
}

void AudioController::setAudioHandleDelegate(AudioControllerHandleDelegate *delegate) {
  if (delegate)
    delegates_.Replace(delegate, delegate);
  else
    delegates_.Clear();
}

void AudioController::startIOUnit() {
  isStop_ = false;
  if (captureThread_) return;
  if (!sourceOpen_ || !source_->start()) {
    qWarning("couldn't start AURemoteIO: %d", -1);
    return;
  }
  const int32_t frameBytes = (m_bitsPerSample == 16 ? 2 : 4) * m_channels;
  const int32_t bufferFrames = std::max<int32_t>(1, static_cast<int32_t>(m_sampleRate * kPollMicros / 1000000));
  CaptureSource *source = source_.get();
  captureThread_ = Thread::create([this, source, frameBytes, bufferFrames](Thread &self) {
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferFrames * frameBytes));
    while (self.sleepFor(kPollMicros)) {
      for (int32_t frames; !self.isCancelled() && (frames = source->read(buffer.data(), bufferFrames)) > 0;)
        processBuffer(buffer.data(), frames * frameBytes);
    }
  });
  captureThread_->start();
}

void AudioController::stopIOUnit() {
  isStop_ = true;
  stopCaptureThread();
}

void AudioController::stopCaptureThread() {
  if (!captureThread_) return;
  captureThread_->cancelAndJoin();
  captureThread_.reset();
  if (source_) source_->stop();
}

void AudioController::processBuffer(const uint8_t *bytes, int32_t size) {
  if (isStop_ || !bytes || size <= 0) return;
  std::lock_guard<std::mutex> lock(audioBufferCondition);
  if (audioDataLength + size >= audioByteBufferSize) return;  // the ring never holds two full packets
  std::memcpy(audioByteBuffer.data() + audioDataLength, bytes, static_cast<size_t>(size));
  audioDataLength += size;
}

void AudioController::checkAndSendAudioPacket() {
  if (isStop_) return;
  std::vector<uint8_t> packet;
  {
    std::lock_guard<std::mutex> lock(audioBufferCondition);
    if (audioPacketByteSize <= 0 || audioDataLength < audioPacketByteSize) return;
    packet.assign(audioByteBuffer.begin(), audioByteBuffer.begin() + audioPacketByteSize);
    std::memmove(audioByteBuffer.data(), audioByteBuffer.data() + audioPacketByteSize,
                 static_cast<size_t>(audioDataLength - audioPacketByteSize));
    audioDataLength -= audioPacketByteSize;
  }
  delegates_.ForEach([&](AudioControllerHandleDelegate *delegate) {
    delegate->audioControllerHandleCallback(*this, packet.data(), static_cast<int32_t>(packet.size()));
  });
}

int32_t AudioController::packetByteSize() const {
  std::lock_guard<std::mutex> lock(audioBufferCondition);
  return audioPacketByteSize;
}

int32_t AudioController::ringByteSize() const {
  std::lock_guard<std::mutex> lock(audioBufferCondition);
  return audioByteBufferSize;
}

int32_t AudioController::heldBytes() const {
  std::lock_guard<std::mutex> lock(audioBufferCondition);
  return audioDataLength;
}

}  // namespace sb
