// The failover log after a failover event, the server-setting update of a
// new login session, the role check and the failover switch of the
// recording servers.
#include "engine/core/CEventDispatcher.h"

void CEventDispatcher::DoFailoverLog(const SEventInfo &, CProtocolHandler *) {}
void CEventDispatcher::DoServerSettingUpdate(int32_t, uint32_t) {}
bool CEventDispatcher::IsRoleChanged() { return true; }
void CEventDispatcher::OnFailover(QMap<qulonglong, qulonglong>) {}
void CEventDispatcher::FailoverActiveCallback(QMap<qulonglong, qulonglong>, CEventDispatcher *) {}
