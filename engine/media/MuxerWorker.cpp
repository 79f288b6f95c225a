/*
 * Serialises the calls on a muxer onto one worker thread. A public request method packs its
 * arguments into a record on its own stack and passes it to Post, which queues a pointer and
 * blocks. ThreadBody takes the oldest request, Carry unpacks the record according to its type and
 * calls the muxer, and the result travels back through the same request. One mutex guards the
 * queue, the stop mark and the muxer calls; posted_ wakes the worker and done_ wakes the callers.
 */
#include "engine/media/MuxerWorker.h"

#include <chrono>
#include <string>

#include "engine/media/MovMuxer.h"
#include "sysutils/Clock.h"

namespace rodex {
namespace {

// Longest file name handed to the muxer, in characters.
constexpr size_t kMaxNameChars = 2047;
// The worker looks at its thread's stop flag at least this often while idle.
constexpr int64_t kIdleWaitMicros = 200000;

// UTF-8 to UTF-32 of our own: the process's locale is neither changed nor
// relied on. A byte that starts no valid sequence becomes U+FFFD.
std::wstring WideFromUtf8(const char* text) {
  std::wstring out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p && out.size() < kMaxNameChars) {
    // The lead byte sets the count of continuation bytes and the smallest code that length may
    // carry. C3 A9 gives extra 1 and c 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t c = *p;
    int extra = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, c &= 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, c &= 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, c &= 0x07, min = 0x10000;
    } else {
      out += L'\xFFFD';
      ++p;
      continue;
    }
    int i = 1;
    for (; i <= extra; ++i) {
      // The terminating zero is no continuation byte either, so a sequence cut short by the end of
      // the text stops here without reading past it.
      if ((p[i] & 0xC0) != 0x80) break;
      c = (c << 6) | (p[i] & 0x3F);
    }
    // Also refuses overlong forms, surrogates and codes beyond Unicode: C0 80 decodes to 0, below
    // its minimum of 0x80, and becomes one U+FFFD.
    if (i <= extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += L'\xFFFD';
      // Skips only the bytes that were accepted; a byte that broke the sequence is looked at again
      // as a possible start.
      p += i;
      continue;
    }
    out += static_cast<wchar_t>(c);
    p += extra + 1;
  }
  return out;
}

struct OpenRecord {
  const char* path;
  int32_t width, height;
  float framesPerSecond;
  uint64_t value;
  uint8_t flag, withAudio;
  const AudioFormatRecord* audio;
  int32_t fourCC;
};
struct VideoRecord {
  const uint8_t* data;
  int32_t width, height, timeMs;
  int64_t* written;
  int32_t size;
};
struct AudioRecord {
  const uint8_t* data;
  int32_t size, timeMs;
  int64_t* written;
  uint8_t flag;
};
struct AudioFormatValues {
  int32_t channels, bitsPerSample, sampleRate;
};

}  // namespace

// Lives on the stack of the caller blocked in Post. The result starts as a failure, so a type
// Carry does not know reports one.
struct CMuxerWorker::Request {
  int type;
  void* record;
  int32_t result = MUXER_FAILED;
  bool done = false;
};

CMuxerWorker::CMuxerWorker(int format) : thread_(-1, -1) {
  if (format == kMuxerFormatMp4) muxer_.reset(new CMovMuxer());
  // Started last, once the muxer is in place, because the thread may begin running requests at
  // once.
  thread_.start(&CMuxerWorker::ThreadBody, this, -1, -1);
}

CMuxerWorker::~CMuxerWorker() {
  thread_.stop();
  {
    // Set under the mutex so the worker cannot miss it between testing its condition and going to
    // sleep, and so Post queues nothing afterwards.
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  posted_.notify_all();
  thread_.join();
  // Only after the join, since the worker may be inside a muxer call until then.
  muxer_.reset();
  // A caller still waiting is answered with a failure rather than left
  // waiting for ever.
  std::lock_guard<std::mutex> lock(mutex_);
  for (Request* request : requests_) {
    request->result = MUXER_FAILED;
    request->done = true;
  }
  requests_.clear();
  done_.notify_all();
}

void CMuxerWorker::ThreadBody(const std::atomic<bool>* stopFlag, void* self) {
  CMuxerWorker* worker = static_cast<CMuxerWorker*>(self);
  // Held for the whole loop and given up only inside the wait, so Post and isOpen block while a
  // request is being carried out.
  std::unique_lock<std::mutex> lock(worker->mutex_);
  while (!stopFlag->load() && !worker->stopped_) {
    if (worker->requests_.empty()) {
      // Woken by a posted request or by the destructor; the time-out only
      // bounds a missed stop flag.
      SysUtils::Clock::waitFor(lock, worker->posted_, kIdleWaitMicros,
                               [&] { return !worker->requests_.empty() || worker->stopped_; });
      continue;
    }
    Request* request = worker->requests_.front();
    worker->requests_.pop_front();
    // Carried out under the mutex: one request at a time, in posting order.
    worker->Carry(*request);
    request->done = true;
    // Callers share one condition, so all are woken and each tests its own request's flag.
    worker->done_.notify_all();
  }
}

void CMuxerWorker::Carry(Request& request) {
  if (!muxer_) {
    request.result = MUXER_FAILED;
    return;
  }
  switch (request.type) {
    case kOpen: {
      const OpenRecord& r = *static_cast<OpenRecord*>(request.record);
      const std::wstring name = WideFromUtf8(r.path ? r.path : "");
      request.result = muxer_->open(0, name.c_str(), r.width, r.height, r.value, r.flag, r.withAudio, r.framesPerSecond,
                                    r.audio, r.fourCC);
      break;
    }
    case kClose:
      request.result = muxer_->close();
      break;
    case kWriteVideo: {
      const VideoRecord& r = *static_cast<VideoRecord*>(request.record);
      request.result = muxer_->writeVideo(r.data, r.width, r.height, r.timeMs, r.written, r.size);
      break;
    }
    case kWriteAudio: {
      const AudioRecord& r = *static_cast<AudioRecord*>(request.record);
      request.result = muxer_->writeAudio(r.data, r.size, r.timeMs, r.written, r.flag);
      break;
    }
    case kSetValue:
      muxer_->setValue(*static_cast<int32_t*>(request.record));
      request.result = MUXER_OK;
      break;
    case kSetAudioFormat: {
      const AudioFormatValues& r = *static_cast<AudioFormatValues*>(request.record);
      muxer_->setAudioFormat(r.channels, r.bitsPerSample, r.sampleRate);
      request.result = MUXER_OK;
      break;
    }
    default:
      break;
  }
}

int32_t CMuxerWorker::Post(int type, void* record) {
  Request request;
  request.type = type;
  request.record = record;
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_) return MUXER_FAILED;
  requests_.push_back(&request);
  posted_.notify_all();
  // The request and its record stay valid for the worker because this call does not return before
  // done is set.
  done_.wait(lock, [&] { return request.done; });
  return request.result;
}

int32_t CMuxerWorker::Open(const char* path, int32_t width, int32_t height, uint64_t value, uint8_t flag,
                           uint8_t withAudio, const AudioFormatRecord* audio, float framesPerSecond, int32_t fourCC) {
  // Values follow the field order of OpenRecord, not that of the parameters: framesPerSecond comes
  // before value.
  OpenRecord record{path, width, height, framesPerSecond, value, flag, withAudio, audio, fourCC};
  return Post(kOpen, &record);
}

int32_t CMuxerWorker::Close() { return Post(kClose, nullptr); }

int32_t CMuxerWorker::WriteVideo(const uint8_t* data, int32_t width, int32_t height, int32_t timeMs, int64_t* written,
                                 int32_t size) {
  VideoRecord record{data, width, height, timeMs, written, size};
  return Post(kWriteVideo, &record);
}

int32_t CMuxerWorker::WriteAudio(const uint8_t* data, int32_t size, int32_t timeMs, int64_t* written, uint8_t flag) {
  AudioRecord record{data, size, timeMs, written, flag};
  return Post(kWriteAudio, &record);
}

void CMuxerWorker::SetValue(int32_t value) { Post(kSetValue, &value); }

void CMuxerWorker::SetAudioFormat(int32_t channels, int32_t bitsPerSample, int32_t sampleRate) {
  AudioFormatValues record{channels, bitsPerSample, sampleRate};
  Post(kSetAudioFormat, &record);
}

bool CMuxerWorker::isOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return muxer_ && muxer_->isOpen();
}

}  // namespace rodex
