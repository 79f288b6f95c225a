#include "engine/agents/CManagementServerAgentTwoX.h"

// ---- Skeleton: role and rights ----

int CManagementServerAgentTwoX::GetCurrentRole() { return 1000; }
int CManagementServerAgentTwoX::GetAccessRightBitStreamTable() { return 1000; }
int CManagementServerAgentTwoX::GetUserList() { return 1000; }
bool CManagementServerAgentTwoX::HasAccessRight(int, int, qulonglong, qulonglong) { return false; }
bool CManagementServerAgentTwoX::HasAccessRightOnAnyDevice(int, int) { return false; }
bool CManagementServerAgentTwoX::HasEventActionPair(int, qulonglong, qulonglong) { return false; }
