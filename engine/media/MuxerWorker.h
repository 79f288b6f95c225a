// Runs every request of one export's muxer on a thread of its own; callers
// post a request and wait until the worker has carried it out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "engine/media/Muxer.h"
#include "sysutils/AprThread.h"

namespace rodex {

// Format of the worker that writes MP4 files through the MOV muxer.
constexpr int kMuxerFormatMp4 = 4;

class CMuxerWorker {
 public:
  // Format 4 gets the MOV muxer; any other a worker whose requests fail.
  explicit CMuxerWorker(int format);
  ~CMuxerWorker();
  CMuxerWorker(const CMuxerWorker&) = delete;
  CMuxerWorker& operator=(const CMuxerWorker&) = delete;

  // `path` is UTF-8. MUXER_OK on success.
  int32_t Open(const char* path, int32_t width, int32_t height, uint64_t value, uint8_t flag, uint8_t withAudio,
               const AudioFormatRecord* audio, float framesPerSecond, int32_t fourCC);
  int32_t Close();
  int32_t WriteVideo(const uint8_t* data, int32_t width, int32_t height, int32_t timeMs, int64_t* written,
                     int32_t size);
  int32_t WriteAudio(const uint8_t* data, int32_t size, int32_t timeMs, int64_t* written, uint8_t flag);
  void SetValue(int32_t value);
  void SetAudioFormat(int32_t channels, int32_t bitsPerSample, int32_t sampleRate);
  bool isOpen();

 private:
  enum RequestType { kOpen = 0, kClose = 1, kWriteVideo = 2, kWriteAudio = 3, kSetValue = 4, kSetAudioFormat = 5 };
  struct Request;

  int32_t Post(int type, void* record);
  void Carry(Request& request);
  static void ThreadBody(const std::atomic<bool>* stopFlag, void* self);

  std::list<Request*> requests_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable done_;
  std::unique_ptr<IMuxer> muxer_;
  SysUtils::AprThread thread_;
  bool stopped_ = false;
};

}  // namespace rodex
