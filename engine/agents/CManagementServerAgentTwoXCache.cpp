#include "engine/agents/CManagementServerAgentTwoX.h"

// ---- Skeleton: cached data sets ----

void CManagementServerAgentTwoX::LoadLocalData() {}
