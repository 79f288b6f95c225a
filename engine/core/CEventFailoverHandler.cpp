#include "engine/core/CEventFailoverHandler.h"

#include <QDateTime>

namespace {

// 1601-01-01 to 1970-01-01 in 100-ns ticks.
constexpr time64_t kUnixEpochTicks = 116444736000000000LL;

}  // namespace

void CEventFailoverHandler::SetCallback(FailoverActiveCallback callback, CEventDispatcher *dispatcher) {
  std::lock_guard<std::mutex> lock(callbackLock);
  this->callback = callback;
  this->dispatcher = dispatcher;
}

void CEventFailoverHandler::GetPlaybackPosition(PlaybackPosition *out) {
  if (!out) return;
  // Live events happen now: look a minute ahead of the present.
  out->time = QDateTime::currentMSecsSinceEpoch() * 10000 + kUnixEpochTicks;
  out->speed = 1.0;
  out->reverse = false;
}

void CEventFailoverHandler::PrepareFailover(const QMap<qulonglong, qulonglong> &) {}

void CEventFailoverHandler::ApplyFailover(const QMap<qulonglong, qulonglong> &map) {
  FailoverActiveCallback call;
  CEventDispatcher *target;
  {
    std::lock_guard<std::mutex> lock(callbackLock);
    call = callback;
    target = dispatcher;
  }
  if (call) call(map, target);
}
