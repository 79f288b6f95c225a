/*
 * Accepted PCM blocks pass from updateAudioDataToQueue through AudioBufferList into buffers queued
 * on one OpenAL source. updataQueueBuffer drives the second half: it reads the source state, lets
 * getNextBuffer move one block, then either starts the source or reclaims what it has played.
 * ticketCondition covers the list with its format and rate and is never held while a Scope is
 * being taken, so a producer does not wait for OpenAL calls. initOpenAL has to run before anything
 * sounds, and cleanUpOpenALID before cleanUpOpenAL, since deleting the source needs a living
 * context.
 */
#include "Classes/Audio/ALplayer.h"

#include <QtGlobal>

namespace sb {

namespace {

// A block larger than this is no decoded stream audio (a second of 48 kHz
// 16-bit stereo is 192 000 bytes): it is refused rather than buffered.
constexpr int32_t kMaxBlockBytes = 1 << 20;

// AL_FORMAT_MONO8 + 1 for 16-bit samples + 2 for two channels.
ALenum formatOf(int32_t bitsPerSample, int32_t channels) {
  // Relies on the four format values being consecutive: 16-bit stereo gives 0x1100 + 1 + 2 =
  // 0x1103, which is AL_FORMAT_STEREO16.
  return AL_FORMAT_MONO8 + (bitsPerSample != 8 ? 1 : 0) + (channels != 1 ? 2 : 0);
}

bool playable(const AudioData &data) {
  if (!data.data || data.length <= 0 || data.length > kMaxBlockBytes || data.sampleRate <= 0) return false;
  if ((data.bitsPerSample != 8 && data.bitsPerSample != 16) || (data.channels != 1 && data.channels != 2)) return false;
  // Whole frames only: 16-bit stereo has frames of 4 bytes, so 4096 bytes pass and 4098 are
  // refused. The checks above keep the divisor at 1, 2 or 4.
  return data.length % (data.bitsPerSample / 8 * data.channels) == 0;
}

}  // namespace

ALplayer::ALplayer() : ALplayer(Options()) {}

ALplayer::ALplayer(Options options) : options_(std::move(options)) {}

ALplayer::~ALplayer() {
  // The timer goes first, so that no tick meets a source being deleted; the context goes last
  // because the source is deleted through it.
  tick_.reset();
  cleanUpOpenALID();
  cleanUpOpenAL();
}

void ALplayer::initOpenAL() {
  // Closing keeps the AlContext object, and so does a failed device, so neither leads to a second
  // attempt here.
  if (context_) return;
  ALCdevice *device = options_.openDevice ? options_.openDevice() : alcOpenDevice(nullptr);
  if (!device) qWarning("OpenAL: no output device; audio output disabled");
  context_ = std::make_unique<AlContext>(device, options_.contextAttributes);
  {
    AlContext::Scope scope(*context_);
    if (scope) {
      alGenSources(1, &outSourceID);
      if (!AlContext::check("making the source")) {
        outSourceID = 0;
      } else {
        alSpeedOfSound(1.0f);
        alDopplerVelocity(1.0f);
        alDopplerFactor(1.0f);
        alSourcef(outSourceID, AL_PITCH, 1.0f);
        alSourcef(outSourceID, AL_GAIN, 1.0f);
        alSourcei(outSourceID, AL_LOOPING, AL_FALSE);
        // OpenAL makes the source a streaming one with its first queued
        // buffer; the type itself cannot be set.
        AlContext::check("setting up the source");
      }
    }
  }
  if (!isEnabled() || !options_.tick) return;
  tick_ = std::make_unique<MainThreadTick>(kTickMs, [this] { updataQueueBuffer(); });
}

bool ALplayer::isEnabled() const { return context_ && context_->valid() && outSourceID != 0; }

void ALplayer::updateAudioDataToQueue(const AudioData &data) {
  if (!playable(data)) return;
  std::lock_guard<std::mutex> lock(ticketCondition);
  // The whole backlog goes, not just the oldest block: a block that finds 50 waiting ends up alone
  // in the queue.
  if (static_cast<int>(AudioBufferList.size()) >= kMaxWaitingBlocks) AudioBufferList.clear();
  if (data.sampleRate != ALSampleRate) {
    // One rate and one format are stored for the whole list, so blocks of the earlier kind would
    // be played at the wrong speed or misread.
    AudioBufferList.clear();
    ALSampleRate = data.sampleRate;
  }
  const ALenum format = formatOf(data.bitsPerSample, data.channels);
  if (format != ALFormat) {
    AudioBufferList.clear();
    ALFormat = format;
  }
  // QByteArray copies the bytes here, so the caller may reuse its memory after the call.
  AudioBufferList.emplace_back(data.data, data.length);
}

void ALplayer::getNextBuffer() {
  if (!context_) return;
  QByteArray block;
  ALenum format;
  int32_t rate;
  {
    // The block leaves together with the format and rate it was queued under; read later, they
    // could already describe newer audio.
    std::lock_guard<std::mutex> lock(ticketCondition);
    if (AudioBufferList.empty()) return;
    block = std::move(AudioBufferList.front());
    AudioBufferList.pop_front();
    format = ALFormat;
    rate = ALSampleRate;
  }
  AlContext::Scope scope(*context_);
  if (!scope || !outSourceID) return;
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  if (!AlContext::check("making a buffer")) return;
  alBufferData(buffer, format, block.constData(), block.size(), rate);
  if (AlContext::check("filling a buffer")) {
    // alBufferData has copied the samples, so `block` may go. A queued buffer stays with the
    // source until reclaimProcessed takes it back.
    alSourceQueueBuffers(outSourceID, 1, &buffer);
    if (AlContext::check("queueing a buffer")) return;
  }
  // Reached only when filling or queueing failed: the buffer is in no queue and can be deleted,
  // and its block is lost.
  alDeleteBuffers(1, &buffer);
}

bool ALplayer::updataQueueBuffer() {
  if (!context_) return false;
  {
    std::lock_guard<std::mutex> lock(ticketCondition);
    // With nothing waiting the source is left alone, so its played buffers stay queued until a
    // later tick finds a block.
    if (AudioBufferList.empty()) return false;
  }
  AlContext::Scope scope(*context_);
  if (!scope || !outSourceID) return false;
  ALint state = AL_INITIAL;
  alGetSourcei(outSourceID, AL_SOURCE_STATE, &state);
  if (!AlContext::check("reading the source state")) return false;
  // A source that is not playing starts again from the head of its queue:
  // what it played, or what a stop cut off, leaves the queue first so that
  // it is not heard a second time.
  if (state != AL_PLAYING) reclaimProcessed();
  getNextBuffer();
  // Playing a source that already plays would rewind it to the head of its queue, hence the start
  // only in this case.
  if (state != AL_PLAYING) {
    playSound();
    return false;
  }
  reclaimProcessed();
  return true;
}

void ALplayer::reclaimProcessed() {
  ALint processed = 0;
  alGetSourcei(outSourceID, AL_BUFFERS_PROCESSED, &processed);
  if (!AlContext::check("counting played buffers")) return;
  for (; processed > 0; --processed) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(outSourceID, 1, &buffer);
    // Without a valid name there is nothing to delete; the buffers left over are counted again at
    // the next call.
    if (!AlContext::check("unqueueing a buffer")) return;
    alDeleteBuffers(1, &buffer);
    AlContext::check("deleting a buffer");
  }
}

// Drops the waiting blocks and frees the played buffers; what is queued on the source but not yet
// played is still heard.
void ALplayer::cleanQueueBuffer() {
  {
    std::lock_guard<std::mutex> lock(ticketCondition);
    AudioBufferList.clear();
  }
  if (!context_) return;
  AlContext::Scope scope(*context_);
  if (!scope || !outSourceID) return;
  reclaimProcessed();
}

void ALplayer::playSound() {
  if (!context_) return;
  AlContext::Scope scope(*context_);
  if (!scope || !outSourceID) return;
  alSourcePlay(outSourceID);
  AlContext::check("starting the source");
}

void ALplayer::stopSound() {
  if (!context_) return;
  AlContext::Scope scope(*context_);
  if (!scope || !outSourceID) return;
  // This does not keep the player silent: the next updataQueueBuffer that finds a block waiting
  // starts the source again.
  alSourceStop(outSourceID);
  AlContext::check("stopping the source");
}

void ALplayer::cleanUpOpenALID() {
  if (!context_) return;
  AlContext::Scope scope(*context_);
  if (!scope || !outSourceID) return;
  // The buffers still queued go with the source: once stopped, all of them
  // count as played.
  alSourceStop(outSourceID);
  reclaimProcessed();
  alDeleteSources(1, &outSourceID);
  AlContext::check("deleting the source");
  // Zero turns a repeated call, such as the one from the destructor, into a no-op.
  outSourceID = 0;
}

void ALplayer::cleanUpOpenAL() {
  // Stopping the tick first keeps it from running against a closed context. Both steps may be
  // repeated.
  if (tick_) tick_->stop();
  if (context_) context_->close();
}

// Counts the list only, not the buffers already queued on the source.
int ALplayer::waitingBlocks() const {
  std::lock_guard<std::mutex> lock(ticketCondition);
  return static_cast<int>(AudioBufferList.size());
}

ALenum ALplayer::format() const {
  std::lock_guard<std::mutex> lock(ticketCondition);
  return ALFormat;
}

int32_t ALplayer::sampleRate() const {
  std::lock_guard<std::mutex> lock(ticketCondition);
  return ALSampleRate;
}

}  // namespace sb
