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
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "tests/app/e2e/RequestStall.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace sb::test {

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
