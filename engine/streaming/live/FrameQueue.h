// Blocking first-in first-out queue of owned elements between a session's
// producer and consumer threads: an element goes in and comes out as a
// std::unique_ptr, so who owns it is never in doubt. With a positive capacity a full
// queue makes Push wait; Pop never blocks.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "sysutils/AprCond.h"
#include "sysutils/Clock.h"

namespace Streaming {

namespace QueueDetail {

// A word that consumers sleep on without the queue's lock, and that every
// wake-up changes. A consumer reads it under the lock when it finds nothing
// to do; a wake-up after that changes it, so the sleep ends at once or does
// not begin. Unlike a condition variable it hands no lock back to the woken
// thread: a woken consumer takes the queue's lock afresh, uncontended, where
// a condition variable's wait returns with the lock marked contended and the
// unlock that follows costs one more system call per wake-up.
class WakeWord {
 public:
  uint32_t Read() const { return word_.load(std::memory_order_acquire); }
  // Sleeps while the word still reads `seen`: `micros` at most; it may also
  // end early without a cause (callers look again).
  void Wait(uint32_t seen, int64_t micros) {
    if (SysUtils::Clock::manual()) {
      // On a manual clock the period is clock time, which moves only in
      // steps; each step changes the word while this wait is listed, and
      // one taken before it was listed shows in the clock's reading.
      const int64_t deadline = SysUtils::Clock::manualDeadline(micros);
      SysUtils::Clock::StepWake listed(&WakeWord::StepWake, this);
      while (Read() == seen && SysUtils::Clock::manual() && SysUtils::Clock::nowMicros() < deadline)
        ::syscall(SYS_futex, Address(), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
      SysUtils::Clock::markSeen();
      return;
    }
    timespec period;
    period.tv_sec = static_cast<time_t>(micros / 1000000);
    period.tv_nsec = static_cast<long>(micros % 1000000) * 1000;
    ::syscall(SYS_futex, Address(), FUTEX_WAIT_PRIVATE, seen, &period, nullptr, 0);
  }
  void WakeAll() {
    word_.fetch_add(1, std::memory_order_release);
    ::syscall(SYS_futex, Address(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }

 private:
  static void StepWake(void* self) { static_cast<WakeWord*>(self)->WakeAll(); }
  uint32_t* Address() { return reinterpret_cast<uint32_t*>(&word_); }
  std::atomic<uint32_t> word_{0};
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
                "the wake word is used as a plain 32-bit word by the kernel");
};

}  // namespace QueueDetail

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

  // False (element destroyed) when the queue is stopped.
  bool Push(std::unique_ptr<T> element) {
    for (;;) {
      if (stopped_.load()) return false;
      bool wake = false;
      bool placed = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (capacity_ <= 0 || count_ < capacity_) {
          Place(list_.end(), std::move(element));
          ++count_;
          if (capacity_ > 0 && count_ >= capacity_) notFull_.reset();
          // Only a new front changes what a waiting consumer waits for: one
          // waiting for the front's time keeps waiting for the same element.
          wake = count_ == 1 && waiters_.load(std::memory_order_relaxed) > 0;
          placed = true;
        }
      }
      if (placed) {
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

  // Oldest element, or null when empty or stopped.
  std::unique_ptr<T> Pop() {
    if (stopped_.load()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ <= 0) return nullptr;
    std::unique_ptr<T> e = std::move(list_.front());
    Retire(list_.begin());
    --count_;
    if (capacity_ > 0 && count_ < capacity_) notFull_.signal();
    return e;
  }

  // Newest element, or null when empty or stopped.
  std::unique_ptr<T> PopBack() {
    if (stopped_.load()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ <= 0) return nullptr;
    std::unique_ptr<T> e = std::move(list_.back());
    Retire(std::prev(list_.end()));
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
  bool InsertByTime(std::unique_ptr<T> element, int32_t capacity) {
    for (;;) {
      if (stopped_.load()) return false;
      bool wake = false;
      bool placed = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (capacity <= 0 || count_ < capacity) {
          auto it = list_.begin();
          while (it != list_.end() && (*it)->time < element->time) ++it;
          if (it != list_.end() && (*it)->time == element->time) return false;
          const bool front = it == list_.begin();
          Place(it, std::move(element));
          ++count_;
          if (capacity > 0 && count_ >= capacity) notFull_.reset();
          wake = front && waiters_.load(std::memory_order_relaxed) > 0;
          placed = true;
        } else {
          notFull_.reset();
        }
      }
      if (placed) {
        NotifyWaiters(wake);
        return true;
      }
      // A Stop whose signal came before the reset above was undone by it,
      // and on an engine clock that stands the wait would never end: its
      // flag, set before that signal, is seen here.
      if (stopped_.load()) return false;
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
    const uint32_t seen = wakeWord_.Read();
    if (count_ > 0 || stopped_.load() || micros <= 0) return;
    WaitUnlocking(lock, seen, micros);
  }
  // The same for a consumer thread whose own stop flag is set before the
  // queue is woken (Wake or Stop): the flag is read under the queue's lock,
  // so the wake-up cannot be missed and the wait may be long.
  void WaitNotEmpty(int64_t micros, const std::atomic<bool>* stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint32_t seen = wakeWord_.Read();
    if (count_ > 0 || stopped_.load() || stop->load() || micros <= 0) return;
    WaitUnlocking(lock, seen, micros);
  }

  // Sleeps up to `micros`, ended early by Wake, Stop or a new front element
  // (one pushed into an empty queue, or inserted before all others).
  void Nap(int64_t micros) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint32_t seen = wakeWord_.Read();
    if (stopped_.load() || micros <= 0) return;
    WaitUnlocking(lock, seen, micros);
  }

  // Releases consumers waiting in WaitNotEmpty or Nap (they re-check their own state).
  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeWord_.WakeAll();
  }

  int32_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  int32_t Capacity() const { return capacity_; }
  bool IsStopped() const { return stopped_.load(); }

 private:
  static constexpr uint64_t kFullWaitMicros = 50000;

  // Waits for a wake-up after `seen` (the wake word as read under the
  // queue's lock before the caller looked at the state it waits on; the lock
  // held on entry, released on return), counted so that a producer knows
  // whether anyone is there to wake. A wake-up that came after the read ends
  // the wait at once, even one whose cause (a stop flag) was set just after
  // the caller looked.
  void WaitUnlocking(std::unique_lock<std::mutex>& lock, uint32_t seen, int64_t micros) {
    waiters_.fetch_add(1, std::memory_order_relaxed);
    lock.unlock();
    wakeWord_.Wait(seen, micros);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
  }
  // After an element went in. Outside the queue's lock, so that a woken
  // consumer does not at once block on the lock its producer still holds.
  // No wake-up is lost: a consumer counted itself and read the wake word
  // under the lock before it released it, so a producer that took the lock
  // after it sees the count, and the word it then changes no longer matches
  // what the consumer read; one that was not yet counted sees the element
  // when it looks under the lock.
  void NotifyWaiters(bool wake) {
    if (wake) wakeWord_.WakeAll();
  }

  using List = std::list<std::unique_ptr<T>>;

  // Puts `element` before `at`, in a node kept from an earlier removal when
  // there is one. Under the queue's lock.
  void Place(typename List::iterator at, std::unique_ptr<T> element) {
    if (spare_.empty()) {
      list_.emplace(at, std::move(element));
      return;
    }
    const auto node = spare_.begin();
    list_.splice(at, spare_, node);
    *node = std::move(element);
  }
  // Takes the emptied node at `at` out of the queue and keeps a few for the
  // next elements: a queue between two threads would otherwise allocate
  // each node on the producer's thread and free it on the consumer's,
  // which the heap makes slow (the block goes back to another thread's
  // arena under that arena's lock). Under the queue's lock.
  void Retire(typename List::iterator at) {
    if (spare_.size() < kSpareNodes)
      spare_.splice(spare_.begin(), list_, at);
    else
      list_.erase(at);
  }

  static constexpr size_t kSpareNodes = 4;

  int32_t count_ = 0;
  // Threads in WaitUnlocking: raised under mutex_, lowered after the sleep.
  std::atomic<int32_t> waiters_{0};
  const int32_t capacity_;
  List list_;
  // Emptied nodes (each holding null) for the next elements.
  List spare_;
  SysUtils::AprCond notFull_;  // manual reset
  // A plain mutex: nothing calls back into the queue under its lock.
  std::mutex mutex_;
  QueueDetail::WakeWord wakeWord_;
  std::atomic<bool> stopped_{false};
};

}  // namespace Streaming
