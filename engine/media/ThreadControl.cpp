/*
 * Hands frames from the pushing thread to a thread of its own through a bounded queue. process
 * takes a reference and queues the frame, takeFront moves that reference to the worker, and
 * threadBody drops it after the downstream filters have run. The mutex guards the queue and
 * accepting_, while running_ counts frames that have left the queue but are not finished.
 */
#include "engine/media/ThreadControl.h"

#include "engine/media/MediaSettings.h"

namespace rodex {

ThreadControl::ThreadControl(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator, int policy,
                             int priority)
    : BaseFilter(callback, userData, allocator),
      thread_(policy, priority),
      wake_(false),
      queueLimit_(settings().threadFilterQueueLimit),
      pollMicros_(settings().threadFilterPollMicros) {
  thread_.start(&ThreadControl::threadBody, this, policy, priority);
}

ThreadControl::~ThreadControl() {
  // The flag goes up before the signal, so the woken thread sees it and leaves; the queue is
  // emptied only once the thread has ended.
  thread_.stop();
  wake_.signal();
  thread_.join();
  clear();
}

int ThreadControl::process(FrameBuffer* frame) {
  if (!frame) return FILTER_REFUSED;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<int>(queue_.size()) >= queueLimit_) {
      // With a limit of 3, a fourth frame is refused and shuts the queue; after one is taken, a
      // non-key frame is still refused and the next key frame reopens it.
      accepting_ = false;
      return FILTER_REFUSED;
    }
    // After an overflow the decoder behind us has lost references: restart
    // it at a key frame.
    if (!accepting_) {
      if (!frame->isKeyFrame()) return FILTER_REFUSED;
      accepting_ = true;
    }
    frame->addRef();
    queue_.push_back(frame);
  }
  wake_.signal();
  return FILTER_TAKEN;
}

int ThreadControl::queuedCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(queue_.size());
}

bool ThreadControl::isFull() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(queue_.size()) == queueLimit_;
}

void ThreadControl::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (FrameBuffer* frame : queue_) frame->release();
  queue_.clear();
}

int ThreadControl::pendingCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(queue_.size()) + running_.load();
}

FrameBuffer* ThreadControl::takeFront() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return nullptr;
  FrameBuffer* frame = queue_.front();
  queue_.pop_front();
  // Counted before the lock goes, so pendingCount never sees the frame in
  // neither place.
  running_.fetch_add(1);
  return frame;
}

void ThreadControl::threadBody(const std::atomic<bool>* stopFlag, void* self) {
  ThreadControl* filter = static_cast<ThreadControl*>(self);
  while (!stopFlag->load()) {
    FrameBuffer* frame = filter->takeFront();
    if (!frame) {
      filter->wake_.timedWait(static_cast<uint64_t>(filter->pollMicros_));
      continue;
    }
    // Outside the mutex: a slow decoder must not block the caller's push.
    for (BaseFilter* next : filter->downstream_) next->process(frame);
    frame->release();
    // Counted down last, so pendingCount reaches zero only after the frame has passed through the
    // filters behind.
    filter->running_.fetch_sub(1);
  }
}

}  // namespace rodex
