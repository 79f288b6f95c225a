/*
 * Builds the filter chains of one player channel, feeds them and queues what they hand back. Input
 * goes through PushVideo or PushAudio, which copy it into a padded shared buffer and push that
 * into a chain; the output callbacks then append a picture or an audio packet to
 * ChannelFrameQueues, from where the pop methods take the oldest first. A video chain has to be
 * built before the first push, while audio chains are built by the push that needs them. Audio and
 * video queues have separate locks, and the AAC chain has a further one of its own.
 */
#include "engine/textprotocols/player/PlayerFilters.h"

#include <cstring>
#include <memory>

#include "engine/media/BaseFilter.h"
#include "engine/media/FilterChain.h"
#include "engine/media/MimeCodecTable.h"
#include "engine/media/ThreadControl.h"
#include "engine/textprotocols/FrameUtils.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Holder.h"

namespace {

const double kTrimAudioSeconds = 3.0;
// Extra zeroed bytes behind every pushed part: decoders may read ahead.
const uint32_t kPushPadding = 64;

}  // namespace

// The derived part is already gone when this body runs, so the call reaches filter::release() and
// not an override such as video_decoder's.
filter::~filter() { release(); }

void filter::release() {
  rodex::ReleaseFilterManager(chain);
  chain = nullptr;
}

void ChannelFrameQueues::AppendAudio(Packet packet) {
  std::lock_guard<std::mutex> locker(m_audioLock);
  m_audio.push_back(std::move(packet));
}

void ChannelFrameQueues::AppendPicture(Picture picture) {
  SysUtils::MutexLocker locker(m_videoLock);
  m_video.push_back(std::move(picture));
}

void ChannelFrameQueues::ClearVideo() {
  SysUtils::MutexLocker locker(m_videoLock);
  m_video.clear();
}

void ChannelFrameQueues::ClearAll() {
  // The video lock is given up again before the audio lock is taken, so the two are not nested
  // here and the lists are not emptied as one step.
  ClearVideo();
  std::lock_guard<std::mutex> locker(m_audioLock);
  m_audio.clear();
}

// Adds up playing time from the oldest packet on. The packet that reaches three seconds stays, and
// the newer ones behind it are dropped: with packets of one second each, the first three remain.
void ChannelFrameQueues::TrimAudio() {
  std::lock_guard<std::mutex> locker(m_audioLock);
  double seconds = 0;
  for (auto it = m_audio.begin(); it != m_audio.end(); ++it) {
    const AudioPacket* p = it->get();
    // Bytes per second of PCM: 16 bits, 8000 Hz and one channel give 16 * 0.125 * 8000 = 16000, so
    // a packet of 8000 bytes counts as half a second.
    const double rate = p->bitsPerSample * 0.125 * p->sampleRate * p->channels;
    // A packet without a complete format has rate 0; it adds no time and must not become a
    // divisor.
    if (rate > 0) seconds += p->size / rate;
    if (seconds >= kTrimAudioSeconds) {
      while (m_audio.size() > 0 && std::prev(m_audio.end()) != it) m_audio.pop_back();
      return;
    }
  }
}

size_t ChannelFrameQueues::AudioCount() {
  std::lock_guard<std::mutex> locker(m_audioLock);
  return m_audio.size();
}

size_t ChannelFrameQueues::VideoCount() {
  SysUtils::MutexLocker locker(m_videoLock);
  return m_video.size();
}

ChannelFrameQueues::Picture ChannelFrameQueues::PopPicture() {
  SysUtils::MutexLocker locker(m_videoLock);
  if (m_video.empty()) return nullptr;
  Picture p = std::move(m_video.front());
  m_video.pop_front();
  return p;
}

ChannelFrameQueues::Packet ChannelFrameQueues::PopAudio() {
  std::lock_guard<std::mutex> locker(m_audioLock);
  if (m_audio.empty()) return nullptr;
  Packet p = std::move(m_audio.front());
  m_audio.pop_front();
  return p;
}

// The outputs are written only when a packet is queued; on false they keep what the caller put
// there.
bool ChannelFrameQueues::FrontAudioFormat(int32_t* bitsPerSample, int32_t* sampleRate, int32_t* channels) {
  std::lock_guard<std::mutex> locker(m_audioLock);
  if (m_audio.empty()) return false;
  *bitsPerSample = m_audio.front()->bitsPerSample;
  *sampleRate = m_audio.front()->sampleRate;
  *channels = m_audio.front()->channels;
  return true;
}

void video_decoder::release() {
  // `thread` points at a filter inside the chain, so it has to be cleared along with it; left set,
  // PendingVideo would call into a released filter.
  thread = nullptr;
  filter::release();
}

// A chain built direct has no thread filter, and so reports nothing pending.
int PendingVideo(ChannelMedia& media) {
  return media.videoDecoder.thread ? media.videoDecoder.thread->pendingCount() : 0;
}

// Drops the chain whichever way the switch goes; when turned on, the next PushAudio builds a new
// one. The lock keeps this from happening in the middle of a push.
void audio_encoderAAC::Enable(bool on) {
  std::lock_guard<std::mutex> locker(lock);
  release();
  enabled = on ? 1 : 0;
}

void audio_encoderAAC::Flush() {
  std::lock_guard<std::mutex> locker(lock);
  if (chain && chain->first()) chain->first()->flush();
}

bool audio_encoderAAC::IsEnabled() {
  std::lock_guard<std::mutex> locker(lock);
  return enabled != 0;
}

// The padding is allocated and zeroed but not part of the length callers pass on: 100 bytes give a
// block of 164 with bytes 100 to 163 zero. When the allocation fails the returned pointer has no
// buffer, which callers test before use.
SysUtils::RefcntPointer CopyToSharedBuffer(const uint8_t* data, uint32_t length) {
  SysUtils::ExtBufMgrAllocator& allocator = SysUtils::ExtBufMgrAllocator::instance();
  uint8_t* block = static_cast<uint8_t*>(allocator.alloc(length + kPushPadding));
  if (!block) return SysUtils::RefcntPointer();
  if (length) memcpy(block, data, length);
  memset(block + length, 0, kPushPadding);
  return SysUtils::RefcntPointer(SysUtils::Holder::create(block, &allocator));
}

// `user` is the ChannelFrameQueues given by BuildVideoChain, unlike in the audio callback. The
// return value is 0 for a dropped frame too.
int64_t VideoOutputCallback(int32_t error, rodex::FrameBuffer* frame, void* user) {
  if (error != 0 || !frame || !user) return 0;
  auto picture = std::make_unique<rodex::FrameAttributes>();
  frame->getAttributes(picture.get());
  static_cast<ChannelFrameQueues*>(user)->AppendPicture(std::move(picture));
  return 0;
}

// Serves both the AAC and the PCM chain; `user` is the encoder object in both cases, because it
// holds the pointer to the queues. It must not take the encoder's lock: PushAudio and Flush hold
// that lock while they drive the chain, and the mutex is not recursive.
int64_t AudioOutputCallback(int32_t error, rodex::FrameBuffer* frame, void* user) {
  if (error != 0 || !frame || !user) return 0;
  audio_encoderAAC* encoder = static_cast<audio_encoderAAC*>(user);
  rodex::FrameAttributes attributes;
  frame->getAttributes(&attributes);
  if (attributes.time == 0 || !encoder->queues || attributes.size <= 0) return 0;
  const uint32_t size = static_cast<uint32_t>(attributes.size);
  // The packet gets its own copy of the bytes, so it can wait in the queue after this callback has
  // returned the frame.
  SysUtils::RefcntPointer copy = CopyToSharedBuffer(static_cast<const uint8_t*>(attributes.data.buffer()), size);
  if (!copy.buffer()) return 0;
  auto packet = std::make_unique<AudioPacket>();
  packet->time = attributes.time;
  packet->sampleOffset = attributes.compressed ? attributes.auxValue : 0;
  packet->data = copy;
  packet->size = size;
  packet->bitsPerSample = attributes.bitsPerSample;
  packet->sampleRate = attributes.sampleRate;
  packet->channels = attributes.channels;
  encoder->queues->AppendAudio(std::move(packet));
  return 0;
}

bool BuildVideoChain(ChannelMedia& media, uint32_t fourCC, bool direct) {
  video_decoder& video = media.videoDecoder;
  // Set before the build, so it names the requested codec even when the build fails.
  video.fourCC = fourCC;
  // The old chain goes before the new one is built. After a failed build there is therefore no
  // chain at all: PushVideo and RebuildVideoChain return false until BuildVideoChain succeeds.
  video.release();
  rodex::ChainRequest request = VideoChainRequest(FourCCToCodecKind(fourCC), VideoOutputCallback, &media.queues,
                                                  &SysUtils::ExtBufMgrAllocator::instance());
  request.ownThread = !direct;
  rodex::FilterManager* manager = rodex::BuildFilterChain(request);
  if (!manager) return false;
  // The cast relies on the thread filter being first in a chain requested with ownThread, so both
  // must follow the same `direct` flag.
  if (!direct) video.thread = static_cast<rodex::ThreadControl*>(manager->first());
  video.chain = manager;
  return true;
}

bool RebuildVideoChain(ChannelMedia& media, uint32_t currentFourCC, bool direct) {
  if (!media.videoDecoder.chain) return false;
  return BuildVideoChain(media, currentFourCC, direct);
}

// False stands for a missing chain, a failed allocation and a part the chain did not take alike.
bool PushVideo(ChannelMedia& media, const uint8_t* data, uint32_t length, int64_t timeMs, bool keyFrame) {
  rodex::FilterManager* chain = media.videoDecoder.chain;
  if (!chain) return false;
  SysUtils::RefcntPointer buffer = CopyToSharedBuffer(data, length);
  if (!buffer.buffer()) return false;
  return chain->push(buffer, static_cast<int32_t>(length), timeMs, 0, keyFrame, nullptr) == rodex::FILTER_TAKEN;
}

// Sends the part to the AAC chain while export is enabled and to the PCM chain otherwise. Both
// deliver into the same audio queue.
bool PushAudio(ChannelMedia& media, int codecId, const uint8_t* data, uint32_t length, int64_t timeMs) {
  SysUtils::IAllocator* allocator = &SysUtils::ExtBufMgrAllocator::instance();
  SysUtils::RefcntPointer buffer = CopyToSharedBuffer(data, length);
  if (!buffer.buffer()) return false;
  const uint64_t audioCode = rodex::makeMediaCode(rodex::MEDIA_KIND_AUDIO, static_cast<uint32_t>(codecId));
  audio_encoderAAC& aac = media.aacEncoder;
  {
    // Held over the test, the build and the push, so that Enable cannot release the chain between
    // them. `enabled` is read directly because IsEnabled would lock the same mutex again.
    std::lock_guard<std::mutex> locker(aac.lock);
    if (aac.enabled) {
      if (!aac.chain) {
        rodex::ChainRequest request(audioCode, rodex::ChainOutput::kAac, AudioOutputCallback, &aac, allocator);
        request.aacBitRate = kAacExportBitRate;
        aac.chain = rodex::BuildFilterChain(request);
        if (!aac.chain) return false;
      }
      return aac.chain->push(buffer, static_cast<int32_t>(length), timeMs, 0, true, nullptr) == rodex::FILTER_TAKEN;
    }
  }
  audio_decoder& plain = media.audioDecoder;
  // A PCM chain is tied to the codec it was built for. A push with another codec id releases it,
  // and the block below builds the next one.
  if (plain.codecId != 0 && plain.codecId != codecId) plain.release();
  if (!plain.chain) {
    plain.chain = rodex::BuildFilterChain(
        rodex::ChainRequest(audioCode, rodex::ChainOutput::kPcm, AudioOutputCallback, &aac, allocator));
    if (!plain.chain) return false;
    plain.codecId = codecId;
  }
  return plain.chain->push(buffer, static_cast<int32_t>(length), timeMs, 0, true, nullptr) == rodex::FILTER_TAKEN;
}
