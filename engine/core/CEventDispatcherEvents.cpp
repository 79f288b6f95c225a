// What the dispatcher does with a server event: device state, reloads of
// the site model for modification events, storage-volume reports, the
// event actions configured on the server, and the report to the caller.
#include "engine/core/CEventDispatcher.h"

void CEventDispatcher::HandleEvent(const SEventInfo &) {}
bool CEventDispatcher::HandleModificationEvent(const SEventInfo &, CProtocolHandler *) { return false; }
void CEventDispatcher::HandleVolumeAbnormalEvent(const SEventInfo &) {}
void CEventDispatcher::HandleEventActions(const SEventInfo &) {}
void CEventDispatcher::StopImmediateAlertSound() {}
