// Timers on the main thread whose periods a test can shrink: every period
// handed to the service is multiplied by one process-wide scale (1 in the
// application), so a test that sets 0.001 sees a 10 s confirmation time out
// after 10 ms and a 1 s watcher tick every millisecond, in the same order.
//
//   TimerService::singleShot(10000, this, [this] { revertPendingChange(); });
//   auto *tick = TimerService::repeating(1000, this, [this] { checkStatus(); });
//   tick->stop();
//
// Timers belong to the main thread: made from another thread, a single shot
// is handed to the main thread first; a repeating timer must be made there.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

namespace sb {

// One timer of the service: a QTimer whose interval is given unscaled.
class ServiceTimer : public QObject {
  Q_OBJECT

 public:
  explicit ServiceTimer(QObject *parent = nullptr);

  // (Re)starts with the period `ms` (unscaled); `repeating` false fires once.
  void start(int ms, bool repeating);
  void stop();
  bool isActive() const { return timer_.isActive(); }
  // The unscaled period last started with.
  int period() const { return period_; }

 Q_SIGNALS:
  void timeout();

 private:
  QTimer timer_;
  int period_ = 0;
};

class TimerService {
 public:
  // The factor every period is multiplied by; must be above 0 (others are
  // refused and leave the scale as it is). Timers already running keep the
  // interval they started with.
  static bool setScale(double scale);
  static double scale();
  // `ms` as the timers will wait it: scaled, rounded, never below 0.
  static int scaled(int ms);

  // Calls fn once after `ms` on the main thread, unless `context` is gone by
  // then. Callable from any thread.
  static void singleShot(int ms, QObject *context, std::function<void()> fn);

  // A started repeating timer calling fn every `ms`, owned by `context` (which
  // lives in the main thread).
  static ServiceTimer *repeating(int ms, QObject *context, std::function<void()> fn);

 private:
  static std::atomic<double> scale_;
};

}  // namespace sb
