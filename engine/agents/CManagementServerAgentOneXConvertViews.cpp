#include "engine/agents/CManagementServerAgentOneX.h"
#include "engine/soap/firstgen/Borea1XResults.h"

// ---- Skeleton: E-Maps, panoramas and views into the site model ----

void CManagementServerAgentOneX::ConvertEMapIndicator(const Borea1X::BOREA_Indicator &, SEMapIndicatorInfo &) const {}
CPanoramaWrapper *CManagementServerAgentOneX::ConvertPanorama(const Borea1X::BOREA_Panorama &, int) const {
  return nullptr;
}
CViewFolderWrapper *CManagementServerAgentOneX::ConvertViewFolder(const Borea1X::BOREA_ViewFolder *) const {
  return nullptr;
}
CLayoutWrapper *CManagementServerAgentOneX::ConvertView(const Borea1X::BOREA_View &) const { return nullptr; }
CViewCarouselInfo *CManagementServerAgentOneX::ConvertViewCarousel(const Borea1X::BOREA_ViewCarousel &) const {
  return nullptr;
}
