/*
 * Captured bytes cross three threads: the capture thread appends them through processBuffer, the
 * main-thread tick cuts packets of fixed size off the front into SendQueue, and the sender thread
 * delivers these. buildChain sizes the byte buffer and opens the source, so it has to run before
 * startIOUnit can capture. Each stage checks isStop_ before it passes data on. controlLock_ orders
 * the control methods, while the byte buffer and the send queue have locks of their own that are
 * never held together.
 */
#include "Classes/Audio/AudioController.h"

#include <QtGlobal>
#include <cstring>
#include <deque>

#include "Classes/Audio/CaptureSource.h"
#include "Classes/Bridge/Listeners.h"
#include "Classes/Platform/Condition.h"
#include "sysutils/Clock.h"

namespace sb {

namespace {
// Formats a server may ask for: rates up to 192 kHz, one or two channels.
constexpr int32_t kMaxSampleRate = 192000;
constexpr int32_t kMaxChannels = 2;
}  // namespace

// The packets between the main thread's tick and the sender thread.
struct AudioController::SendQueue {
  Condition condition;  // guards the two below
  std::deque<std::vector<uint8_t>> packets;
  int32_t handing = 0;  // 1 while the sender hands a packet over
};

AudioController::AudioController(std::unique_ptr<CaptureSource> source)
    : source_(std::move(source)), sendQueue_(std::make_shared<SendQueue>()) {}

AudioController::~AudioController() {
  // Set first, so that ticks and captured pieces come to nothing while the rest is taken down.
  isStop_ = true;
  // A packet being handed over is let finish: its receiver may be going too.
  delegates_.Clear();
  std::shared_ptr<Thread> sender;
  {
    std::lock_guard<std::mutex> lock(controlLock_);
    stopCaptureThread();
    sendAudioTimer.reset();
    // Moved out under the lock but joined after it, so the wait for the sender holds up no other
    // user of controlLock_.
    sender = std::move(senderThread_);
  }
  // With no receiver listed the sender calls nobody: it only waits.
  if (sender) sender->cancelAndJoin();
  if (source_) source_->close();
}

void AudioController::resetupAudioChain(const rosdk::ST_Rp_TalkAudioFormat &format) {
  std::lock_guard<std::mutex> lock(controlLock_);
  // Reconfiguring leaves the talk stopped: pieces read from now on are discarded until startIOUnit
  // clears the flag.
  isStop_ = true;
  stopCaptureThread();
  m_channels = format.channels;
  m_bitsPerSample = format.bitsPerSample;
  m_sampleRate = format.sampleRate;
  m_sampleRequest = format.samplesPerPacket;
  buildChain();
}

void AudioController::setupAudioChain() {
  std::lock_guard<std::mutex> lock(controlLock_);
  buildChain();
}

void AudioController::buildChain() {
  const int32_t channels = m_channels, bits = m_bitsPerSample, rate = m_sampleRate, request = m_sampleRequest;
  // Anything else than 16 bits is captured as 32-bit floats.
  const int32_t sampleBytes = bits == 16 ? 2 : 4;
  // Dividing the limit avoids an overflow in the product: 16-bit stereo allows 65536 / 4 = 16384
  // samples a packet. The channel check comes before it and rules out a zero divisor.
  const bool usable = channels > 0 && channels <= kMaxChannels && rate > 0 && rate <= kMaxSampleRate && request > 0 &&
                      request <= kMaxPacketBytes / (sampleBytes * channels);
  {
    std::lock_guard<std::mutex> lock(audioBufferCondition);
    // 320 samples of 16-bit mono make a packet of 640 bytes and a ring of 1280. An unusable format
    // sets both to 0, and then processBuffer drops every piece and the tick finds no packet.
    audioPacketByteSize = usable ? request * (bits / 8) * channels : 0;
    audioByteBufferSize = 2 * audioPacketByteSize;
    audioByteBuffer.assign(static_cast<size_t>(audioByteBufferSize), 0);
    audioDataLength = 0;
  }
  // Packets cut in the earlier format must not reach the receiver after the change.
  dropUnsent();
  if (!usable)
    qWarning("talk: the server's format (%d channels, %d bits, %d Hz, %d samples a packet) cannot be captured",
             channels, bits, rate, request);
  sourceOpen_ = usable && source_ && source_->open(rate, channels, bits);

  // The timer runs even while the talk is stopped; its ticks then return at once. Replacing it
  // waits for a running tick with controlLock_ held, so the action must never take that lock.
  sendAudioTimer = std::make_unique<MainThreadTick>(kSendTickMs, [this] { checkAndSendAudioPacket(); });
}

void AudioController::setAudioHandleDelegate(AudioControllerHandleDelegate *delegate) {
  if (delegate)
    delegates_.Replace(delegate, delegate);
  else
    delegates_.Clear();
}

void AudioController::startIOUnit() {
  std::lock_guard<std::mutex> lock(controlLock_);
  // Cleared before the capture thread exists, since processBuffer throws away what arrives while
  // it is set.
  isStop_ = false;
  startSender();
  if (captureThread_) return;
  if (!sourceOpen_ || !source_->start()) {
    qWarning("couldn't start AURemoteIO: %d", -1);
    return;
  }
  const int32_t frameBytes = (m_bitsPerSample == 16 ? 2 : 4) * m_channels;
  // Frames in one 5 ms piece: 8000 Hz gives 40, 44100 Hz gives 220 after rounding down. Rates
  // below 200 Hz would give 0, hence the minimum of one.
  const int32_t bufferFrames = std::max<int32_t>(1, static_cast<int32_t>(m_sampleRate * kPollMicros / 1000000));
  // The plain pointer stays good because source_ is never reassigned and the thread is joined
  // before the source goes.
  CaptureSource *source = source_.get();
  captureThread_ = Thread::create([this, source, frameBytes, bufferFrames](Thread &self) {
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferFrames * frameBytes));
    while (self.sleepFor(kPollMicros)) {
      // Reads until the source is empty, so a late wake-up catches up on everything that gathered
      // meanwhile.
      for (int32_t frames; !self.isCancelled() && (frames = source->read(buffer.data(), bufferFrames)) > 0;)
        processBuffer(buffer.data(), frames * frameBytes);
    }
  });
  captureThread_->start();
}

// Neither waits for the sender nor ends it, so a receiver may call this from inside its callback;
// the next startIOUnit uses the same sender thread.
void AudioController::stopIOUnit() {
  std::lock_guard<std::mutex> lock(controlLock_);
  isStop_ = true;
  stopCaptureThread();
  dropUnsent();
}

bool AudioController::isCapturing() const {
  std::lock_guard<std::mutex> lock(controlLock_);
  return captureThread_ != nullptr;
}

void AudioController::stopCaptureThread() {
  if (!captureThread_) return;
  // Joined before the source stops, so no read is under way during stop().
  captureThread_->cancelAndJoin();
  captureThread_.reset();
  if (source_) source_->stop();
}

void AudioController::startSender() {
  if (senderThread_) return;
  const std::shared_ptr<SendQueue> queue = sendQueue_;
  // The controller waits for this thread as it goes, so `this` outlives it.
  senderThread_ = Thread::create([this, queue](Thread &self) {
    for (;;) {
      std::vector<uint8_t> packet;
      {
        std::unique_lock<Condition> lock(queue->condition);
        if (!self.waitFor(queue->condition, lock, SysUtils::Clock::kForever, [&] { return !queue->packets.empty(); }))
          return;
        packet = std::move(queue->packets.front());
        queue->packets.pop_front();
        // Set under the same lock as the pop, so unsentPackets() never misses the packet between
        // queue and receiver.
        queue->handing = 1;
      }
      // Checked again because a stop may have come after the packet left the queue, where
      // dropUnsent no longer reaches it.
      if (!isStop_)
        delegates_.ForEach([&](AudioControllerHandleDelegate *delegate) {
          delegate->audioControllerHandleCallback(*this, packet.data(), static_cast<int32_t>(packet.size()));
        });
      std::lock_guard<Condition> lock(queue->condition);
      queue->handing = 0;
      queue->condition.notifyAll();
    }
  });
  senderThread_->start();
}

void AudioController::dropUnsent() {
  std::lock_guard<Condition> lock(sendQueue_->condition);
  sendQueue_->packets.clear();
}

void AudioController::processBuffer(const uint8_t *bytes, int32_t size) {
  if (isStop_ || !bytes || size <= 0) return;
  std::lock_guard<std::mutex> lock(audioBufferCondition);
  // With a ring of 1280 bytes and 640 held, a piece of 639 fits and one of 640 is dropped.
  if (audioDataLength + size >= audioByteBufferSize) return;  // the ring never holds two full packets
  std::memcpy(audioByteBuffer.data() + audioDataLength, bytes, static_cast<size_t>(size));
  audioDataLength += size;
}

void AudioController::checkAndSendAudioPacket() {
  if (isStop_) return;
  {
    // A sender held up by the network leaves the packets in the ring, where
    // the capture drops what does not fit.
    std::lock_guard<Condition> lock(sendQueue_->condition);
    // Only this method adds packets, so while its calls do not overlap the queue can only shrink
    // between this check and the push.
    if (static_cast<int32_t>(sendQueue_->packets.size()) >= kMaxQueuedPackets) return;
  }
  std::vector<uint8_t> packet;
  {
    std::lock_guard<std::mutex> lock(audioBufferCondition);
    if (audioPacketByteSize <= 0 || audioDataLength < audioPacketByteSize) return;
    packet.assign(audioByteBuffer.begin(), audioByteBuffer.begin() + audioPacketByteSize);
    // The rest moves to the front, so that each packet starts at offset 0: of 900 bytes held, a
    // 640-byte packet leaves 260.
    std::memmove(audioByteBuffer.data(), audioByteBuffer.data() + audioPacketByteSize,
                 static_cast<size_t>(audioDataLength - audioPacketByteSize));
    audioDataLength -= audioPacketByteSize;
  }
  std::lock_guard<Condition> lock(sendQueue_->condition);
  sendQueue_->packets.push_back(std::move(packet));
  sendQueue_->condition.notifyAll();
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

int32_t AudioController::unsentPackets() const {
  std::lock_guard<Condition> lock(sendQueue_->condition);
  return static_cast<int32_t>(sendQueue_->packets.size()) + sendQueue_->handing;
}

}  // namespace sb
