/*
 * Hands owned parts from a producer to consumers through a list and a count that share one mutex,
 * with an atomic abort flag and a manual-reset condition for room. A push that fills a bounded
 * queue resets the condition, and a pop from a full queue signals it. Abort signals it too, so a
 * waiting producer wakes and sees the flag; Clear lowers the flag again.
 */
#include "engine/streaming/common/SourceFrameQueue.h"

#include <utility>

namespace Streaming {

SourceFrameQueue::SourceFrameQueue(int32_t capacity) : capacity_(capacity), room_(true) {}

SourceFrameQueue::~SourceFrameQueue() {
  aborted_.store(true);
  room_.signal();
  Clear();
}

bool SourceFrameQueue::Push(std::unique_ptr<SysUtils::SourceFrame> frame) {
  if (capacity_ >= 1 && !aborted_.load()) {
    bool full;
    {
      std::lock_guard<std::mutex> lock(lock_);
      full = count_ >= capacity_;
    }
    // Outside the lock, so the consumer can pop and signal room. One wait
    // only: the bound holds for a single producer.
    if (full && !aborted_.load()) room_.wait();
  }
  // Reads the flag again because the wait may have ended through Abort rather than through a pop.
  if (aborted_.load() || !frame) return false;
  std::lock_guard<std::mutex> lock(lock_);
  list_.push_back(std::move(frame));
  ++count_;
  // Done under the lock so that it cannot cross with the signal in pop. With capacity 2, the
  // second push resets and the next pop signals.
  if (capacity_ >= 1 && count_ >= capacity_) room_.reset();
  return true;
}

std::unique_ptr<SysUtils::SourceFrame> SourceFrameQueue::pop(bool front) {
  if (aborted_.load()) return nullptr;
  std::lock_guard<std::mutex> lock(lock_);
  if (count_ == 0) return nullptr;
  if (capacity_ >= 1 && count_ == capacity_) room_.signal();
  std::unique_ptr<SysUtils::SourceFrame> frame;
  if (front) {
    frame = std::move(list_.front());
    list_.pop_front();
  } else {
    frame = std::move(list_.back());
    list_.pop_back();
  }
  --count_;
  return frame;
}

std::unique_ptr<SysUtils::SourceFrame> SourceFrameQueue::PopFront() { return pop(true); }

std::unique_ptr<SysUtils::SourceFrame> SourceFrameQueue::PopBack() { return pop(false); }

void SourceFrameQueue::Clear() {
  std::lock_guard<std::mutex> lock(lock_);
  list_.clear();
  // The count is kept by hand beside the list, so both must change under the same lock.
  count_ = 0;
  aborted_.store(false);
  room_.signal();
}

void SourceFrameQueue::Abort() {
  aborted_.store(true);
  room_.signal();
}

SysUtils::SourceFrame* SourceFrameQueue::Front() {
  std::lock_guard<std::mutex> lock(lock_);
  return list_.empty() ? nullptr : list_.front().get();
}

bool SourceFrameQueue::FrontTime(int64_t* time) {
  std::lock_guard<std::mutex> lock(lock_);
  if (list_.empty() || !time) return false;
  *time = list_.front()->time;
  return true;
}

bool SourceFrameQueue::IsEmpty() {
  std::lock_guard<std::mutex> lock(lock_);
  return list_.empty();
}

int32_t SourceFrameQueue::Count() {
  std::lock_guard<std::mutex> lock(lock_);
  return count_;
}

}  // namespace Streaming
