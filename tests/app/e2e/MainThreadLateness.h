// How late the main thread runs a short repeating timer: the window answers
// when no tick comes much later than it was due. A test judges windows of
// ticks (the count of ticks, not a clock, ends one) while a stall it made
// lasts. On a loaded machine a window may catch a moment the process was not
// run at all, so a few windows are judged, each only if the stall still
// lasts at its end: a main thread that waits on the stall is late in every
// window until the stall ends, and then no window counts.
//
//   sb::test::MainThreadLateness probe;
//   ... a request the recorder holds is made ...
//   EXPECT_LT(probe.bestWindowMs([&] { return held.waiting() > 0; }),
//             sb::test::MainThreadLateness::kAnswerMs);
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <limits>

#include "tests/uikit/support/WidgetTestApp.h"

namespace sb::test {

class MainThreadLateness {
 public:
  static constexpr int kPeriodMs = 20;
  // The longest a window may leave the user waiting.
  static constexpr qint64 kAnswerMs = 250;

  MainThreadLateness() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kPeriodMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    restart();
    timer_.start();
  }

  // Forgets what was seen so far.
  void restart() {
    clock_.start();
    last_ = -1;
    worst_ = 0;
    ticks_ = 0;
  }
  // Pumps the main thread until `count` ticks more have come.
  bool waitForTicks(int count, int timeoutMs = 60000) {
    const int until = ticks_ + count;
    return pumpUntil([&] { return ticks_ >= until; }, timeoutMs);
  }
  // The worst lateness of the best of up to `windows` windows of `ticks`
  // ticks that ended with `lasts()` true; the largest value when none did.
  qint64 bestWindowMs(const std::function<bool()> &lasts, int ticks = 25, int windows = 4) {
    qint64 best = std::numeric_limits<qint64>::max();
    for (int w = 0; w < windows && best >= kAnswerMs; ++w) {
      restart();
      if (!waitForTicks(ticks)) break;
      if (!lasts()) break;
      best = std::min(best, worstMs());
    }
    return best;
  }
  qint64 worstMs() const {
    return std::max(worst_, last_ < 0 ? clock_.elapsed() : clock_.elapsed() - last_ - kPeriodMs);
  }
  int ticks() const { return ticks_; }

 private:
  void tick() {
    const qint64 now = clock_.elapsed();
    worst_ = std::max(worst_, now - (last_ < 0 ? 0 : last_) - kPeriodMs);
    last_ = now;
    ++ticks_;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  qint64 worst_ = 0;
  int ticks_ = 0;
};

}  // namespace sb::test
