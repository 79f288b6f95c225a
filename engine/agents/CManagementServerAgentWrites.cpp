#include "engine/agents/CManagementServerAgent.h"

#include "OrvoBoreaManagementServiceH.h"

// ---- Skeleton: the queued writes ----

void CManagementServerAgent::SetPrivateViewTree(IViewFolderWrapper *) {}
void CManagementServerAgent::SetSharedViewTree(IViewFolderWrapper *) {}
void CManagementServerAgent::SetPrivateViewProfileTree(OrvoBoreaManagementService::ViewProfileFolder *) {}
void CManagementServerAgent::SetSharedViewProfileTree(OrvoBoreaManagementService::ViewProfileFolder *) {}
void CManagementServerAgent::UpdateEMapTreeList(QList<IEMapDataWrapper *> &, std::set<qulonglong> &) {}
void CManagementServerAgent::UpdatePanoramaList(QList<IPanoramaWrapper *> &, std::set<qulonglong> &) {}
void CManagementServerAgent::CompareUserMatrixPriority(unsigned int) {}
void CManagementServerAgent::MigrateServer(const std::vector<OrvoBoreaManagementService::MigrateItem> &) {}
void CManagementServerAgent::ProcessRequest(const SServerAgentRequest &request) {
  CServerAgent::ProcessRequest(request);
}
void CManagementServerAgent::DropRequest(const SServerAgentRequest &request) { CServerAgent::DropRequest(request); }
void CManagementServerAgent::SavePrivateProfiles(OrvoBoreaManagementService::ViewProfileFolder *) {}
void CManagementServerAgent::SaveSharedProfiles(OrvoBoreaManagementService::ViewProfileFolder *) {}
void CManagementServerAgent::ProcessCompareUserMatrixPriority(unsigned int) {}
void CManagementServerAgent::ProcessMigrateServer(std::vector<OrvoBoreaManagementService::MigrateItem> *items) {
  delete items;
}
