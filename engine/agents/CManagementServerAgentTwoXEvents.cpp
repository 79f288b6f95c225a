#include "engine/agents/CManagementServerAgentTwoX.h"

// ---- Skeleton: matrices, event-action items, event and metadata sets ----

int CManagementServerAgentTwoX::GetMatrixList(const QList<qulonglong> &) { return 1000; }
int CManagementServerAgentTwoX::GetAllEventActionItemLists() { return 1000; }
int CManagementServerAgentTwoX::GetEventActionItemList(qulonglong, const QList<qulonglong> &) { return 1000; }
int CManagementServerAgentTwoX::GetMetadataSourceNodeAdditionalParameter() { return 1000; }
int CManagementServerAgentTwoX::GetEventCouplesList() { return 1000; }
int CManagementServerAgentTwoX::GetSupportedEventActionList() { return 1000; }
int CManagementServerAgentTwoX::GetCustomEventList() { return 1000; }
int CManagementServerAgentTwoX::GetMetadataSourceNodeTag() { return 1000; }
int CManagementServerAgentTwoX::GetSupportMetadataPluginInfo() { return 1000; }
