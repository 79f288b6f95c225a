#include "Classes/Screens/Camera/PtzSender.h"

#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/ThreadReaper.h"

namespace sb {

struct PtzSender::State {
  std::mutex mutex;  // guards everything below
  PtzCommandQueue queue;
  // A worker takes the queue; while it does, `send` is the worker's.
  bool busy = false;
  // The sender has gone: the worker lets go of `send` as it ends.
  bool letGo = false;
  Send send;
  std::thread worker;
};

PtzSender::PtzSender(Send send) : state_(std::make_shared<State>()) { state_->send = std::move(send); }

PtzSender::~PtzSender() {
  Send idle;
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->letGo = true;
    if (!state_->busy) idle = std::move(state_->send);
    worker = std::move(state_->worker);
  }
  // A worker still sending goes on to the end of its queue.
  ThreadReaper::reap(std::move(worker));
}

void PtzSender::post(PtzCommandQueue::Command command) {
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->queue.push(std::move(command));
    if (state_->busy) return;
    state_->busy = true;
    // The worker before this one has let go of `busy`: it is ending.
    finished = std::move(state_->worker);
    state_->worker = std::thread([state = state_] { drain(state); });
  }
  ThreadReaper::reap(std::move(finished));
}

bool PtzSender::isBusy() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->busy;
}

void PtzSender::drain(const std::shared_ptr<State> &state) {
  Send release;
  for (;;) {
    PtzCommandQueue::Command next;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      std::optional<PtzCommandQueue::Command> taken = state->queue.take();
      if (!taken) {
        state->busy = false;
        if (state->letGo) release = std::move(state->send);
        break;
      }
      next = std::move(*taken);
    }
    state->send(next);
  }
  // The session the send function holds ends on the main thread, if this
  // was its last holder.
  if (release) MainThread::post([release = std::move(release)]() mutable { release = nullptr; });
}

}  // namespace sb
