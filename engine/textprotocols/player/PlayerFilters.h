// Media side of one player channel: the decoder chains built from the media
// pipeline's filters, and the queues decoded pictures and PCM arrive in.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "engine/media/FilterManager.h"
#include "engine/media/FrameBuffer.h"
#include "sysutils/RecursiveMutex.h"
#include "sysutils/RefcntPointer.h"

class filter {
 public:
  filter() = default;
  filter(const filter&) = delete;
  filter& operator=(const filter&) = delete;
  virtual ~filter();
  virtual void release();

  rodex::FilterManager* chain = nullptr;
};

struct AudioPacket {
  int64_t time = 0;  // ms from the record's start
  // AAC: where the frame's first sample lies from `time`, in samples (the
  // encoder's delay puts the first frame before it).
  int64_t sampleOffset = 0;
  SysUtils::RefcntPointer data;
  uint32_t size = 0;
  int32_t bitsPerSample = 0;
  int32_t sampleRate = 0;
  int32_t channels = 0;
};

class ChannelFrameQueues {
 public:
  using Picture = std::unique_ptr<rodex::FrameAttributes>;
  using Packet = std::unique_ptr<AudioPacket>;

  void AppendAudio(Packet packet);
  void AppendPicture(Picture picture);
  void ClearAll();
  void ClearVideo();
  // Keeps the oldest three seconds of audio (or a little more).
  void TrimAudio();
  size_t AudioCount();
  size_t VideoCount();
  // Oldest picture; null when none.
  Picture PopPicture();
  Packet PopAudio();
  // The oldest packet when `due` accepts it; else null.
  template <typename Due>
  Packet PopAudioIf(Due due) {
    std::lock_guard<std::mutex> locker(m_audioLock);
    if (m_audio.empty() || !due(*m_audio.front())) return nullptr;
    Packet p = std::move(m_audio.front());
    m_audio.pop_front();
    return p;
  }
  // Oldest audio packet's format; false when none is queued.
  bool FrontAudioFormat(int32_t* bitsPerSample, int32_t* sampleRate, int32_t* channels);
  // The picture list, for walks that hold VideoLock().
  SysUtils::RecursiveMutex& VideoLock() { return m_videoLock; }
  std::list<Picture>& Video() { return m_video; }
  std::mutex& AudioLock() { return m_audioLock; }
  std::list<Packet>& Audio() { return m_audio; }

 private:
  std::mutex m_audioLock;
  std::list<Packet> m_audio;
  // Recursive: the player's walk under VideoLock() calls ClearVideo() at the
  // end of the record.
  SysUtils::RecursiveMutex m_videoLock;
  std::list<Picture> m_video;
};

class audio_decoder : public filter {
 public:
  int32_t codecId = 0;
};

class audio_encoderAAC : public filter {
 public:
  void Enable(bool enabled);
  // Hands out the AAC frames the encoder still holds (into the queues).
  void Flush();
  bool IsEnabled();

  std::mutex lock;
  uint8_t enabled = 0;
  ChannelFrameQueues* queues = nullptr;
};

namespace rodex {
class ThreadControl;
}

class video_decoder : public filter {
 public:
  void release() override;

  uint32_t fourCC = 0;
  rodex::ThreadControl* thread = nullptr;  // the chain's thread filter, null when built direct
};

// The media fields of one channel slot, in the slot's order.
struct ChannelMedia {
  ChannelMedia() { aacEncoder.queues = &queues; }
  ChannelMedia(const ChannelMedia&) = delete;
  ChannelMedia& operator=(const ChannelMedia&) = delete;

  audio_decoder audioDecoder;
  audio_encoderAAC aacEncoder;
  ChannelFrameQueues queues;
  video_decoder videoDecoder;
};

enum : int32_t { kAacExportBitRate = 32000 };

bool BuildVideoChain(ChannelMedia& media, uint32_t fourCC, bool direct);
// Rebuilds with the codec the channel's source reports now, when a chain exists.
bool RebuildVideoChain(ChannelMedia& media, uint32_t currentFourCC, bool direct);
// Video parts pushed into the chain that have not come out of its decoder yet.
int PendingVideo(ChannelMedia& media);
bool PushVideo(ChannelMedia& media, const uint8_t* data, uint32_t length, int64_t timeMs, bool keyFrame);
bool PushAudio(ChannelMedia& media, int codecId, const uint8_t* data, uint32_t length, int64_t timeMs);

int64_t VideoOutputCallback(int32_t error, rodex::FrameBuffer* frame, void* user);
int64_t AudioOutputCallback(int32_t error, rodex::FrameBuffer* frame, void* user);

// A shared buffer from the size-class allocator holding a copy of the bytes.
SysUtils::RefcntPointer CopyToSharedBuffer(const uint8_t* data, uint32_t length);
