#include "engine/agents/CManagementServerAgentTwoX.h"

// ---- Skeleton: saving ----

void CManagementServerAgentTwoX::SavePrivateViews(CViewFolderWrapper *) {}
void CManagementServerAgentTwoX::SaveSharedViews(CViewFolderWrapper *) {}
bool CManagementServerAgentTwoX::SaveEMaps(QList<CEMapWrapper *> &) { return false; }
bool CManagementServerAgentTwoX::SavePanoramas(QList<CPanoramaWrapper *> &) { return false; }
