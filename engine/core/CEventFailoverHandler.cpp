#include "engine/core/CEventFailoverHandler.h"

// ---- Skeleton: the dispatcher's failover handler ----

void CEventFailoverHandler::SetCallback(FailoverActiveCallback callback, CEventDispatcher *dispatcher) {
  this->callback = callback;
  this->dispatcher = dispatcher;
}
void CEventFailoverHandler::GetPlaybackPosition(PlaybackPosition *) {}
void CEventFailoverHandler::PrepareFailover(const QMap<qulonglong, qulonglong> &) {}
void CEventFailoverHandler::ApplyFailover(const QMap<qulonglong, qulonglong> &) {}
