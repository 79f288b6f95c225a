#include "engine/agents/CManagementServerAgentOneX.h"

// ---- Skeleton: saving and the rest of the interface ----

void CManagementServerAgentOneX::GetPresentServerBasicStatus() {}
bool CManagementServerAgentOneX::GetDisconnectedServerList(QList<qulonglong> &) { return false; }
bool CManagementServerAgentOneX::IsSettingChanged() { return false; }
void CManagementServerAgentOneX::LoadLocalData() {}
bool CManagementServerAgentOneX::CanConvertXml() { return false; }
CLayoutWrapper *CManagementServerAgentOneX::ConvertXmlToLayoutWrapper(const std::string &) { return nullptr; }
void CManagementServerAgentOneX::ConvertLayoutWrapperToXml(const ILayoutWrapper *, int, std::string &text) {
  text.clear();
}
CViewCarouselInfo *CManagementServerAgentOneX::ConvertXmlToViewCarouselInfo(const std::string &) { return nullptr; }
void CManagementServerAgentOneX::ConvertViewCarouselInfoToXml(const IViewCarouselInfo *, std::string &text) {
  text.clear();
}
std::vector<int32_t> CManagementServerAgentOneX::GetSupportedTypeList() { return {}; }
void CManagementServerAgentOneX::SavePrivateViews(CViewFolderWrapper *) {}
void CManagementServerAgentOneX::SaveSharedViews(CViewFolderWrapper *) {}
bool CManagementServerAgentOneX::SaveEMaps(QList<CEMapWrapper *> &) { return false; }
bool CManagementServerAgentOneX::SavePanoramas(QList<CPanoramaWrapper *> &) { return false; }
