// Requests of the fake recorder held back by command word, as a recorder
// that stalls them: the peer calls its handler outside its own lock, so a
// handler that waits stalls exactly the request it was given, on the
// connection that brought it. Once let go (or after kBoundMs, so that a
// client that waits on its main thread ends the test instead of hanging it)
// the request gets the peer's ordinary answer.
//
//   sb::test::HeldRequests held(recorder);
//   held.hold("QUERYPINSTATE");
//   ... until held.waiting() > 0 ...
//   held.release();
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "peers/FakeRecorder.h"

namespace sb::test {

class HeldRequests {
 public:
  static constexpr int kBoundMs = 10000;

  explicit HeldRequests(Peers::FakeRecorder &recorder) : state_(std::make_shared<State>()) {
    // The handler may still run after this object has gone: it owns what it uses.
    recorder.setHandler([state = state_](const Peers::RecorderRequest &request, Peers::RecorderReply *) {
      std::unique_lock<std::mutex> lock(state->mutex);
      if (!state->held.count(request.command)) return false;
      const auto waiting = state->waiting.insert(request.command);
      state->changed.notify_all();
      state->changed.wait_for(lock, std::chrono::milliseconds(kBoundMs),
                              [&] { return !state->held.count(request.command); });
      state->waiting.erase(waiting);
      return false;
    });
  }
  ~HeldRequests() { release(); }
  HeldRequests(const HeldRequests &) = delete;
  HeldRequests &operator=(const HeldRequests &) = delete;

  void hold(const std::string &command) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->held.insert(command);
  }
  // Lets every held request go on.
  void release() {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->held.clear();
    }
    state_->changed.notify_all();
  }
  // Lets the requests of `command` go on.
  void release(const std::string &command) {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->held.erase(command);
    }
    state_->changed.notify_all();
  }
  // The requests waiting now, of any command or of `command`.
  int waiting() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<int>(state_->waiting.size());
  }
  bool waitingFor(const std::string &command) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->waiting.count(command) > 0;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> held;
    std::multiset<std::string> waiting;
  };
  std::shared_ptr<State> state_;
};

}  // namespace sb::test
