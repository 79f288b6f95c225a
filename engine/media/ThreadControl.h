// Thread filter: queues the frames it is given and runs the filters behind
// it on a thread of its own, so decoding does not run on the reading thread.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "engine/media/BaseFilter.h"
#include "sysutils/AprCond.h"
#include "sysutils/AprThread.h"

namespace rodex {

class ThreadControl : public BaseFilter {
 public:
  // Starts the thread at once with the given scheduling (-1/-1 inherits).
  ThreadControl(FilterCallback callback, void* userData, SysUtils::IAllocator* allocator,
                int policy = SysUtils::kPolicyInherit, int priority = SysUtils::kPriorityInherit);
  // Stops and joins the thread, then drops the frames still queued.
  ~ThreadControl() override;

  // FILTER_TAKEN when queued. A full queue drops the frame and every later
  // one until a key frame arrives while there is room again.
  int process(FrameBuffer* frame) override;

  virtual int queuedCount();
  // Frames queued or being run through the filters behind: zero once every
  // frame given so far has come out (or was dropped).
  int pendingCount();
  virtual bool isFull();
  // Releases every queued frame.
  virtual void clear();

 private:
  static void threadBody(const std::atomic<bool>* stopFlag, void* self);
  FrameBuffer* takeFront();

  SysUtils::AprThread thread_;
  std::mutex mutex_;
  std::deque<FrameBuffer*> queue_;
  bool accepting_ = true;
  std::atomic<int> running_{0};
  // Wakes the thread when a frame arrives; it also wakes every poll period
  // to look at its stop flag.
  SysUtils::AprCond wake_;
  const int queueLimit_;
  const int64_t pollMicros_;
};

}  // namespace rodex
