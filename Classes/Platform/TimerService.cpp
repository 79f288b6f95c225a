/*
 * Starts timers whose waits are multiplied by one process-wide factor. The factor is applied when
 * a timer is armed, so a single shot posted from another thread takes the scale in force once the
 * main thread runs it.
 */
#include "Classes/Platform/TimerService.h"

#include <QCoreApplication>
#include <QPointer>
#include <cmath>
#include <limits>

#include "Classes/Platform/MainThread.h"

namespace sb {

std::atomic<double> TimerService::scale_{1.0};

ServiceTimer::ServiceTimer(QObject *parent) : QObject(parent) {
  connect(&timer_, &QTimer::timeout, this, &ServiceTimer::timeout);
}

void ServiceTimer::start(int ms, bool repeating) {
  period_ = ms;
  timer_.setSingleShot(!repeating);
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.start(TimerService::scaled(ms));
}

void ServiceTimer::stop() { timer_.stop(); }

bool TimerService::setScale(double scale) {
  // Negated so that NaN, for which the comparison is false, is refused along with 0 and negatives.
  if (!(scale > 0.0) || !std::isfinite(scale)) return false;
  scale_.store(scale);
  return true;
}

double TimerService::scale() { return scale_.load(); }

int TimerService::scaled(int ms) {
  if (ms <= 0) return 0;
  const double value = std::round(ms * scale_.load());
  // Casting a double beyond int's range is undefined, so 2000000000 ms at scale 2 stops at the
  // maximum here.
  if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

void TimerService::singleShot(int ms, QObject *context, std::function<void()> fn) {
  // The guard is read on the main thread only, where the context is deleted.
  QPointer<QObject> guard(context);
  auto arm = [ms, guard, fn = std::move(fn)] {
    // A context deleted before the main thread gets here ends the call; one deleted during the
    // wait cancels it through QTimer.
    if (!guard) return;
    QTimer::singleShot(TimerService::scaled(ms), Qt::PreciseTimer, guard.data(), fn);
  };
  if (MainThread::isCurrent())
    arm();
  else
    MainThread::post(std::move(arm));
}

ServiceTimer *TimerService::repeating(int ms, QObject *context, std::function<void()> fn) {
  auto *timer = new ServiceTimer(context);
  QObject::connect(timer, &ServiceTimer::timeout, context, std::move(fn));
  timer->start(ms, true);
  return timer;
}

}  // namespace sb
