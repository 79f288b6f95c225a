// The owning first-in first-out queue of received parts that every streaming
// session keeps between its reader and its worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "sysutils/AprCond.h"
#include "sysutils/SourceFrame.h"

namespace Streaming {

class SourceFrameQueue {
 public:
  // A capacity of 1 or more bounds the queue (Push then waits for room);
  // 0 or less leaves it unbounded.
  explicit SourceFrameQueue(int32_t capacity = 0);
  // Aborts (waking a producer blocked in Push), then destroys every record.
  ~SourceFrameQueue();
  SourceFrameQueue(const SourceFrameQueue&) = delete;
  SourceFrameQueue& operator=(const SourceFrameQueue&) = delete;

  // Waits (once) while a bounded queue is full. False when the queue is
  // aborted (the record is then destroyed) or the record is null.
  bool Push(std::unique_ptr<SysUtils::SourceFrame> frame);
  // Oldest / newest record; null when the queue is empty or aborted. Never
  // blocks.
  std::unique_ptr<SysUtils::SourceFrame> PopFront();
  std::unique_ptr<SysUtils::SourceFrame> PopBack();
  // Destroys every record and re-opens an aborted queue.
  void Clear();
  // Makes Push refuse, the pops return null, and wakes a blocked producer.
  void Abort();
  // Oldest record without removing it (still owned by the queue), or null.
  SysUtils::SourceFrame* Front();
  // The oldest record's time, read under the queue's lock (a consumer on
  // another thread may free the record Front returned at any moment).
  bool FrontTime(int64_t* time);
  bool IsEmpty();
  int32_t Count();
  int32_t Capacity() const { return capacity_; }
  bool IsAborted() const { return aborted_.load(); }

 private:
  std::unique_ptr<SysUtils::SourceFrame> pop(bool front);

  int32_t count_ = 0;
  const int32_t capacity_;
  std::list<std::unique_ptr<SysUtils::SourceFrame>> list_;
  SysUtils::AprCond room_;  // manual reset
  std::mutex lock_;
  std::atomic<bool> aborted_{false};
};

}  // namespace Streaming
