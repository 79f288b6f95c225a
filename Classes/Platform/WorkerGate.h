// How a screen's worker reaches its screen once the screen no longer waits
// for it. The worker holds the gate while it touches the screen and lets go
// of it around every call that may wait (the network, another thread); the
// screen closes the gate as it goes, which waits at most for a step already
// holding it. After the close the worker never reaches the screen again:
// what it still has to say is dropped, and the thread itself is reaped off
// the main thread (ThreadReaper).
//
//   auto gate = WorkerGate::create();
//   worker = Thread::create([gate, screen](Thread &) {
//     WorkerGate::Hold hold(gate);
//     if (!hold) return;
//     const Request r = screen->request();
//     bool ok = false;
//     if (!hold.outside([&] { ok = bridge->ask(r); })) return;  // the screen went meanwhile
//     screen->answered(ok);
//   });
//   ...
//   gate->close();  // in the screen's leaving or destructor
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace sb {

class WorkerGate {
 public:
  static std::shared_ptr<WorkerGate> create() { return std::make_shared<WorkerGate>(); }

  // The screen's side: from now on no hold is granted, and a hold in
  // progress has ended when this returns. Called on the screen's thread
  // (never from inside a hold of the same gate).
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  bool isClosed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

  // The worker's side: holds the gate for its lifetime while the screen is
  // there. Not to be shared between threads.
  class Hold {
   public:
    explicit Hold(std::shared_ptr<WorkerGate> gate) : gate_(std::move(gate)), lock_(gate_->mutex_) {
      if (gate_->closed_) lock_.unlock();
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

    // False once the screen has gone: nothing of it may be touched.
    bool held() const { return lock_.owns_lock(); }
    explicit operator bool() const { return held(); }

    // Runs `call` without the gate, then takes it again: false when the
    // screen went meanwhile (or before). `call` must not touch the screen.
    template <class F>
    bool outside(F &&call) {
      if (!held()) return false;
      lock_.unlock();
      std::forward<F>(call)();
      lock_.lock();
      if (!gate_->closed_) return true;
      lock_.unlock();
      return false;
    }

   private:
    std::shared_ptr<WorkerGate> gate_;
    std::unique_lock<std::mutex> lock_;
  };

 private:
  std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace sb
