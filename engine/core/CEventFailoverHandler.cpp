/*
 * Represents live viewing to the failover detector: it reports the current UTC time at normal
 * forward speed and passes the active failovers, with the dispatcher, to a registered callback.
 */
#include "engine/core/CEventFailoverHandler.h"

#include <QDateTime>

#include "engine/devices/support/Time64.h"

void CEventFailoverHandler::SetCallback(FailoverActiveCallback callback, CEventDispatcher *dispatcher) {
  // Both members change under one lock, so a reader never pairs a new callback with an old
  // dispatcher.
  std::lock_guard<std::mutex> lock(callbackLock);
  this->callback = callback;
  this->dispatcher = dispatcher;
}

void CEventFailoverHandler::GetPlaybackPosition(PlaybackPosition *out) {
  if (!out) return;
  // Live events happen now: look a minute ahead of the present.
  out->time = QDateTimeToTime64(QDateTime::currentDateTimeUtc());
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
  // Called on copies with the lock released, so the callback may itself use SetCallback.
  if (call) call(map, target);
}
