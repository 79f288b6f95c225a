// One request at a time, on a worker of its own: the requests a screen (or
// the shell) makes of something that may be slow to answer (a recorder, a
// bus service) are run in turn off the caller's thread, and those not yet
// begun wait in a store that decides what is kept. LatestRequest keeps the
// newest only (the newest wins over those not yet begun); a store of its own
// (PtzCommandQueue: a move gives way to the next move, no stop is dropped)
// keeps what it must.
//
//   RequestLine<bool> line([](bool &held) { ... the bus call ... });
//   line.post(true);   // returns at once
//
// The worker is an sb::Thread started when a request comes to an idle line;
// it ends once the store is empty and is joined off the caller's thread
// (ThreadReaper). The line may go while requests still wait: they are still
// run, and `run`, with what it holds (a session), is let go on the main
// thread after the last of them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"

namespace sb {

// A store that keeps only the request given last.
template <class Request>
class LatestRequest {
 public:
  void push(Request request) { pending_ = std::move(request); }
  std::optional<Request> take() { return std::exchange(pending_, std::nullopt); }

 private:
  std::optional<Request> pending_;
};

template <class Request, class Store = LatestRequest<Request>>
class RequestLine {
 public:
  using Run = std::function<void(Request &)>;

  // `run` runs on the worker, one request at a time.
  explicit RequestLine(Run run) : state_(std::make_shared<State>()) { state_->run = std::move(run); }
  ~RequestLine() {
    Run idle;
    std::shared_ptr<Thread> worker;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->letGo = true;
      if (!state_->busy) idle = std::move(state_->run);
      worker = std::move(state_->worker);
    }
    // A worker still running goes on to the end of the store.
    ThreadReaper::reap(std::move(worker));
  }
  RequestLine(const RequestLine &) = delete;
  RequestLine &operator=(const RequestLine &) = delete;

  // Stores the request and returns at once; an idle line starts a worker.
  void post(Request request) {
    std::shared_ptr<Thread> finished;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->store.push(std::move(request));
      if (state_->busy) return;
      state_->busy = true;
      // The worker before this one has let go of `busy`: it is ending.
      finished = std::move(state_->worker);
      // Started before the lock goes: a line that goes meanwhile hands the
      // reaper a running worker, which a cancel does not stop.
      state_->worker = Thread::create([state = state_](Thread &) { drain(state); });
      state_->worker->start();
    }
    ThreadReaper::reap(std::move(finished));
  }

  // Whether requests are waiting or being run.
  bool isBusy() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->busy;
  }

 private:
  struct State {
    mutable std::mutex mutex;  // guards everything below
    Store store;
    // A worker takes the store; while it does, `run` is the worker's.
    bool busy = false;
    // The line has gone: the worker lets go of `run` as it ends.
    bool letGo = false;
    Run run;
    std::shared_ptr<Thread> worker;
  };

  static void drain(const std::shared_ptr<State> &state) {
    Run release;
    for (;;) {
      std::optional<Request> next;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        next = state->store.take();
        if (!next) {
          state->busy = false;
          if (state->letGo) release = std::move(state->run);
          break;
        }
      }
      state->run(*next);
    }
    // What `run` holds (a session) ends on the main thread, if this was its
    // last holder.
    if (release) MainThread::letGoOf(std::move(release));
  }

  std::shared_ptr<State> state_;
};

}  // namespace sb
