#include "engine/agents/CManagementServerAgentOneX.h"

// ---- Skeleton: data sets by request code ----

int CManagementServerAgentOneX::GetRemoteInfo(int requestCode) {
  return CManagementServerAgent::GetRemoteInfo(requestCode);
}
bool CManagementServerAgentOneX::HasAccessRight(int, int, qulonglong, qulonglong) { return false; }
bool CManagementServerAgentOneX::HasAccessRightOnAnyDevice(int, int) { return false; }
bool CManagementServerAgentOneX::HasEventActionPair(int, qulonglong, qulonglong) { return false; }
