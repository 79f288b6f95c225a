// A FakeRecorder whose requests of chosen commands wait until released,
// for tests of what a client does while a recorder does not answer. The
// main-thread pace that judges a window beside it is in
// StalledRecorderRig.h.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "peers/FakeRecorder.h"

namespace sb::test {

// Milliseconds on the steady clock, the one the stall and the main-thread
// pace report on.
inline qint64 steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Makes a FakeRecorder's requests of the named commands wait until released
// (it answers them as before then). The waiting state is shared with the
// recorder's handler, so the stall may go before the recorder.
class RequestStall {
 public:
  static constexpr int kGiveUpMs = 6000;
  // Stalls every request.
  static inline const std::string kEverything = "*";

  // `giveUpMs`: how long a request waits at most.
  explicit RequestStall(Peers::FakeRecorder &recorder, int giveUpMs = kGiveUpMs) : state_(std::make_shared<State>()) {
    state_->giveUpMs = giveUpMs;
    recorder.setHandler([state = state_](const Peers::RecorderRequest &request, Peers::RecorderReply *) {
      state->wait(request.command);
      // Falls through to the recorder's own answer.
      return false;
    });
  }
  ~RequestStall() { release(); }
  RequestStall(const RequestStall &) = delete;
  RequestStall &operator=(const RequestStall &) = delete;

  // From now on the requests of these commands wait (kEverything: all of them).
  void stall(std::set<std::string> commands) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->commands = std::move(commands);
    state_->stalledSince = -1;
  }
  // The waiting requests are answered, and the later ones at once.
  void release() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->commands.clear();
    ++state_->generation;
    state_->changed.notify_all();
  }
  // The waiting requests of `command` are answered, and its later ones at
  // once; the other commands stay stalled.
  void release(const std::string &command) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->commands.erase(command);
    ++state_->releases[command];
    state_->changed.notify_all();
  }
  // Requests waiting now.
  int waiting() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->waiting;
  }
  // Whether a request of `command` waits now.
  bool waitingFor(const std::string &command) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->waitingCommands.count(command) > 0;
  }
  // Requests stalled so far.
  int stalledCount() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->stalledCount;
  }
  // When the first request of the current stall began to wait (steadyMs()), or -1.
  qint64 stalledSince() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->stalledSince;
  }

 private:
  struct State {
    void wait(const std::string &command) {
      std::unique_lock<std::mutex> lock(mutex);
      if (!commands.count(kEverything) && !commands.count(command)) return;
      if (waiting++ == 0 && stalledSince < 0) stalledSince = steadyMs();
      ++stalledCount;
      const auto waitingHere = waitingCommands.insert(command);
      const uint64_t seen = generation;
      const uint64_t seenReleases = releases[command];
      changed.wait_for(lock, std::chrono::milliseconds(giveUpMs),
                       [&] { return generation != seen || releases[command] != seenReleases; });
      waitingCommands.erase(waitingHere);
      --waiting;
    }
    int giveUpMs = kGiveUpMs;
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> commands;
    uint64_t generation = 0;
    std::map<std::string, uint64_t> releases;  // release(command) calls per command
    std::multiset<std::string> waitingCommands;
    int waiting = 0;
    int stalledCount = 0;
    qint64 stalledSince = -1;
  };
  std::shared_ptr<State> state_;
};

// A started loopback recorder with its stall.
struct StalledRecorder {
  explicit StalledRecorder(const Peers::FakeRecorder::Config &config = {}) : recorder(config), stall(recorder) {
    started = recorder.start();
  }
  ~StalledRecorder() {
    stall.release();
    recorder.stop();
  }
  Peers::FakeRecorder recorder;
  RequestStall stall;
  bool started = false;
};

}  // namespace sb::test
