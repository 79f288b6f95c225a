#include "engine/agents/CManagementServerAgentOneX.h"
#include "engine/devices/agents/DeviceStatusInfo.h"
#include "engine/soap/firstgen/Borea1XResults.h"

// ---- Skeleton: servers and devices into the site model ----

void CManagementServerAgentOneX::ConvertDeviceEntity(const Borea1X::BOREA_Entity &, int, SDeviceEntry &) const {}
void CManagementServerAgentOneX::ConvertDeviceCapabilities(const Borea1X::BOREA_Entity &, SDeviceStatusInfo &) const {}
