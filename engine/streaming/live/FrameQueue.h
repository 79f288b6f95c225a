// Blocking first-in first-out queue of owned element pointers between a
// session's producer and consumer threads. With a positive capacity a full
// queue makes Push wait; Pop never blocks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "sysutils/AprCond.h"
#include "sysutils/RecursiveMutex.h"

namespace Streaming {

template <class T>
class FrameQueue {
 public:
  // 0 or less: unbounded.
  explicit FrameQueue(int32_t capacity) : capacity_(capacity), notFull_(true) { notFull_.signal(); }
  ~FrameQueue() {
    Stop();
    Clear();
    // Clear re-opens; a queue being destroyed stays stopped for late callers.
    stopped_.store(true);
  }
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Takes ownership. False (element destroyed) when the queue is stopped.
  bool Push(T* element) {
    for (;;) {
      if (stopped_.load()) {
        delete element;
        return false;
      }
      {
        SysUtils::MutexLocker lock(mutex_);
        if (capacity_ <= 0 || count_ < capacity_) {
          list_.emplace_back(element);
          ++count_;
          if (capacity_ > 0 && count_ >= capacity_) notFull_.reset();
          notEmpty_.notify_all();
          return true;
        }
      }
      // Waiting outside the mutex; a bounded wait so a missed signal costs a
      // millisecond, never a hang.
      notFull_.timedWait(1000);
    }
  }

  // Oldest element (the caller owns it), or null when empty or stopped.
  T* Pop() {
    if (stopped_.load()) return nullptr;
    SysUtils::MutexLocker lock(mutex_);
    if (count_ <= 0) return nullptr;
    T* e = list_.front().release();
    list_.pop_front();
    --count_;
    if (capacity_ > 0 && count_ < capacity_) notFull_.signal();
    return e;
  }

  // Newest element (the caller owns it), or null when empty or stopped.
  T* PopBack() {
    if (stopped_.load()) return nullptr;
    SysUtils::MutexLocker lock(mutex_);
    if (count_ <= 0) return nullptr;
    T* e = list_.back().release();
    list_.pop_back();
    --count_;
    if (capacity_ > 0 && count_ < capacity_) notFull_.signal();
    return e;
  }

  // Keeps the queue in ascending order of element time (T::time): the
  // element goes before the first later one. `capacity` (0 or less:
  // unbounded) replaces the queue's own for this call, so one queue can be
  // bounded in one direction of play and unbounded in the other. An element
  // whose time is already queued, or any element of a stopped queue, is
  // destroyed and false returned.
  bool InsertByTime(T* element, int32_t capacity) {
    for (;;) {
      if (stopped_.load()) {
        delete element;
        return false;
      }
      {
        SysUtils::MutexLocker lock(mutex_);
        if (capacity <= 0 || count_ < capacity) {
          auto it = list_.begin();
          while (it != list_.end() && (*it)->time < element->time) ++it;
          if (it != list_.end() && (*it)->time == element->time) {
            delete element;
            return false;
          }
          list_.emplace(it, element);
          ++count_;
          if (capacity > 0 && count_ >= capacity) notFull_.reset();
          notEmpty_.notify_all();
          return true;
        }
        notFull_.reset();
      }
      notFull_.timedWait(1000);
    }
  }

  // Calls f(const T&) on the newest element under the queue's mutex. False when empty.
  template <class F>
  bool PeekBack(F&& f) {
    SysUtils::MutexLocker lock(mutex_);
    if (count_ <= 0) return false;
    f(static_cast<const T&>(*list_.back()));
    return true;
  }

  // Oldest element, still owned by the queue; only the consumer may use it,
  // and only while no other thread can Clear the queue.
  T* Front() {
    SysUtils::MutexLocker lock(mutex_);
    return count_ > 0 ? list_.front().get() : nullptr;
  }

  // Calls f(const T&) on the oldest element under the queue's mutex, so a
  // Clear on another thread cannot free it meanwhile. False when empty.
  template <class F>
  bool PeekFront(F&& f) {
    SysUtils::MutexLocker lock(mutex_);
    if (count_ <= 0) return false;
    f(static_cast<const T&>(*list_.front()));
    return true;
  }

  // Destroys every element and re-opens a stopped queue.
  void Clear() {
    SysUtils::MutexLocker lock(mutex_);
    list_.clear();
    count_ = 0;
    stopped_.store(false);
    notFull_.signal();
  }

  // Makes Push refuse and Pop return null, and releases a waiting producer
  // and any consumer in WaitNotEmpty.
  void Stop() {
    stopped_.store(true);
    notFull_.signal();
    Wake();
  }

  // For a consumer with nothing to do: returns when an element arrives, the
  // queue is stopped or woken, or after `micros` at most. An idle consumer
  // then costs no wake-ups, and one that is waiting sees a new element at once.
  void WaitNotEmpty(int64_t micros) {
    std::unique_lock<SysUtils::RecursiveMutex> lock(mutex_);
    if (count_ > 0 || stopped_.load() || micros <= 0) return;
    notEmpty_.wait_for(lock, std::chrono::microseconds(micros));
  }
  // The same for a consumer thread whose own stop flag is set before the
  // queue is woken (Wake or Stop): the flag is read under the queue's lock,
  // so the wake-up cannot be missed and the wait may be long.
  void WaitNotEmpty(int64_t micros, const std::atomic<bool>* stop) {
    std::unique_lock<SysUtils::RecursiveMutex> lock(mutex_);
    if (count_ > 0 || stopped_.load() || stop->load() || micros <= 0) return;
    notEmpty_.wait_for(lock, std::chrono::microseconds(micros));
  }

  // Sleeps up to `micros`, ended early by Wake, Stop or a new element.
  void Nap(int64_t micros) {
    std::unique_lock<SysUtils::RecursiveMutex> lock(mutex_);
    if (stopped_.load() || micros <= 0) return;
    notEmpty_.wait_for(lock, std::chrono::microseconds(micros));
  }

  // Releases consumers waiting in WaitNotEmpty or Nap (they re-check their own state).
  void Wake() {
    SysUtils::MutexLocker lock(mutex_);
    notEmpty_.notify_all();
  }

  int32_t Count() {
    SysUtils::MutexLocker lock(mutex_);
    return count_;
  }
  int32_t Capacity() const { return capacity_; }
  bool IsStopped() const { return stopped_.load(); }

 private:
  int32_t count_ = 0;
  const int32_t capacity_;
  std::list<std::unique_ptr<T>> list_;
  SysUtils::AprCond notFull_;  // manual reset
  SysUtils::RecursiveMutex mutex_;
  std::condition_variable_any notEmpty_;
  std::atomic<bool> stopped_{false};
};

}  // namespace Streaming
