// A loopback recorder that stops answering on demand, and a watch on the
// main thread's pace, for tests that drive the shell with its real session
// bridge while a server does not answer: the window must go on handling
// events whatever the client waits for.
//
//   sb::test::StalledRecorder stalled;               // a started FakeRecorder
//   stalled.stall.stall({"QUERYPINSTATE"});          // these requests wait from now on
//   sb::test::MainThreadPace pace;                   // a 50 ms timer on the main thread
//   ... act; pumpUntil(stalled.stall.waiting) ...
//   EXPECT_LT(pace.worstLateMsSince(stalled.stall.stalledSince()), 250);
//   stalled.stall.release();                         // they are answered as before
//
// A stalled request waits at most kGiveUpMs and then gets its answer: a
// client that waits for it on the main thread is late by that much, and the
// test fails instead of hanging.
//
// A stall may also sit on a recorder the test started itself
// (RequestStall stall(recorder)), release one command of several
// (release("TALK")), and the pace may judge only the moments a stall lasts:
//
//   EXPECT_LT(pace.bestWindowLateMs([&] { return stall.waitingFor("TALK"); }),
//             sb::test::MainThreadPace::kAnswerMs);
#pragma once

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "peers/FakeRecorder.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace sb::test {

// Milliseconds on the steady clock, the one both classes below report on.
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

  explicit RequestStall(Peers::FakeRecorder &recorder) : state_(std::make_shared<State>()) {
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
      changed.wait_for(lock, std::chrono::milliseconds(kGiveUpMs),
                       [&] { return generation != seen || releases[command] != seenReleases; });
      waitingCommands.erase(waitingHere);
      --waiting;
    }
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

// A 50 ms timer on the main thread; each tick notes how late it came.
class MainThreadPace {
 public:
  static constexpr int kPeriodMs = 50;
  // The longest the window may leave the user waiting.
  static constexpr qint64 kAnswerMs = 250;

  MainThreadPace() {
    last_ = now();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kPeriodMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 at = now();
      ticks_.push_back({at, at - last_ - kPeriodMs});
      last_ = at;
    });
    timer_.start();
  }

  // The largest lateness of a tick that came at or after `since` (a time
  // of now()); a main thread held through `since` shows in the first tick
  // after it.
  qint64 worstLateMsSince(qint64 since) const {
    qint64 worst = 0;
    for (const auto &tick : ticks_)
      if (tick.first >= since) worst = std::max(worst, tick.second);
    return worst;
  }
  qint64 worstLateMs() const { return worstLateMsSince(0); }
  // Ticks that came at or after `since`.
  int ticksSince(qint64 since) const {
    return static_cast<int>(
        std::count_if(ticks_.begin(), ticks_.end(), [&](const auto &t) { return t.first >= since; }));
  }
  static qint64 now() { return steadyMs(); }

  // Pumps the main thread through up to `windows` windows of `ticks` ticks
  // and answers the worst lateness of the best window that ended with
  // `lasts()` still true (the largest value when none did). On a loaded
  // machine one window may catch a moment the process was not run at all;
  // a main thread that waits on a stall is late in every window until the
  // stall ends, and then no window counts. `from` (a time of now()), when
  // given, is where the first window begins.
  qint64 bestWindowLateMs(const std::function<bool()> &lasts, int ticks = 10, int windows = 4, qint64 from = -1) {
    qint64 best = std::numeric_limits<qint64>::max();
    for (int w = 0; w < windows && best >= kAnswerMs; ++w) {
      const qint64 since = w == 0 && from >= 0 ? from : now();
      if (!pumpUntil([&] { return ticksSince(since) >= ticks; }, 60000)) break;
      if (!lasts()) break;
      best = std::min(best, worstLateMsSince(since));
    }
    return best;
  }

 private:
  QTimer timer_;
  qint64 last_ = 0;
  std::vector<std::pair<qint64, qint64>> ticks_;
};

}  // namespace sb::test
