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
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (capacity_ <= 0 || count_ < capacity_) {
          list_.emplace_back(element);
          ++count_;
          if (capacity_ > 0 && count_ >= capacity_) notFull_.reset();
          wake = waiters_ > 0;
          element = nullptr;
        }
      }
      if (!element) {
        NotifyWaiters(wake);
        return true;
      }
      // Waiting outside the mutex. Every change that makes room (Pop,
      // PopBack, Clear, Stop) signals the event under the mutex, and the
      // event was reset under it when the queue filled, so the wait ends as
      // soon as there is room; the bound is only a safety net. (A wait of a
      // millisecond at a time woke a producer held back by a consumer that
      // sleeps until its frame is due once every millisecond.)
      notFull_.timedWait(kFullWaitMicros);
    }
  }

  // Oldest element (the caller owns it), or null when empty or stopped.
  T* Pop() {
    if (stopped_.load()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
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
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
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
          wake = waiters_ > 0;
          element = nullptr;
        } else {
          notFull_.reset();
        }
      }
      if (!element) {
        NotifyWaiters(wake);
        return true;
      }
      notFull_.timedWait(1000);
    }
  }

  // Calls f(const T&) on the newest element under the queue's mutex. False when empty.
  template <class F>
  bool PeekBack(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ <= 0) return false;
    f(static_cast<const T&>(*list_.back()));
    return true;
  }

  // Oldest element, still owned by the queue; only the consumer may use it,
  // and only while no other thread can Clear the queue.
  T* Front() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_ > 0 ? list_.front().get() : nullptr;
  }

  // Calls f(const T&) on the oldest element under the queue's mutex, so a
  // Clear on another thread cannot free it meanwhile. False when empty.
  template <class F>
  bool PeekFront(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ <= 0) return false;
    f(static_cast<const T&>(*list_.front()));
    return true;
  }

  // Destroys every element and re-opens a stopped queue.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::unique_lock<std::mutex> lock(mutex_);
    if (count_ > 0 || stopped_.load() || micros <= 0) return;
    WaitLocked(lock, micros);
  }
  // The same for a consumer thread whose own stop flag is set before the
  // queue is woken (Wake or Stop): the flag is read under the queue's lock,
  // so the wake-up cannot be missed and the wait may be long.
  void WaitNotEmpty(int64_t micros, const std::atomic<bool>* stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (count_ > 0 || stopped_.load() || stop->load() || micros <= 0) return;
    WaitLocked(lock, micros);
  }

  // Sleeps up to `micros`, ended early by Wake, Stop or a new element.
  void Nap(int64_t micros) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_.load() || micros <= 0) return;
    WaitLocked(lock, micros);
  }

  // Releases consumers waiting in WaitNotEmpty or Nap (they re-check their own state).
  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    notEmpty_.notify_all();
  }

  int32_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  int32_t Capacity() const { return capacity_; }
  bool IsStopped() const { return stopped_.load(); }

 private:
  static constexpr uint64_t kFullWaitMicros = 50000;

  // Waits on notEmpty_ (the queue's lock held on entry and on return),
  // counted so that a producer knows whether anyone is there to wake.
  void WaitLocked(std::unique_lock<std::mutex>& lock, int64_t micros) {
    ++waiters_;
    notEmpty_.wait_for(lock, std::chrono::microseconds(micros));
    --waiters_;
  }
  // After an element went in. Outside the queue's lock, so that a woken
  // consumer does not at once block on the lock its producer still holds
  // (two sleeps and wake-ups per element instead of one). No wake-up is
  // lost: a consumer counted itself under the lock before it released it
  // into the wait, and notify_all reaches every thread already waiting; one
  // that was not yet counted sees the element when it looks under the lock.
  void NotifyWaiters(bool wake) {
    if (wake) notEmpty_.notify_all();
  }

  int32_t count_ = 0;
  int32_t waiters_ = 0;  // threads in WaitLocked, under mutex_
  const int32_t capacity_;
  std::list<std::unique_ptr<T>> list_;
  SysUtils::AprCond notFull_;  // manual reset
  // A plain mutex and condition variable: nothing calls back into the queue
  // under its lock, and a wait and a wake-up then cost one futex call each
  // (a recursive mutex with condition_variable_any costs several).
  std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::atomic<bool> stopped_{false};
};

}  // namespace Streaming
