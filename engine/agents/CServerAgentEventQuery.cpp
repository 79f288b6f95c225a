// The event query of a server agent: event searches and event-log fetches,
// one query at a time over an event-query session.
#include "engine/agents/CServerAgent.h"

void CServerAgent::QueryEvent(const SQueryEventParam &) {}

void CServerAgent::StopQueryEvent() {}

void CServerAgent::GetEventLog(const SourcePairList &, time64_t, time64_t, int) {}

void CServerAgent::ProcessQueryEvent() {}

void CServerAgent::ReleaseEventQueries() {}
