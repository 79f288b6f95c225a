/*
 * Passes the conversions between XML text and layout or carousel objects, and the list of
 * supported types, straight on to ViewXmlForms. Nothing is checked, kept or altered on the way, so
 * a change to the XML form or to the handling of bad text belongs there, not here.
 */
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/agents/ViewXmlForms.h"

bool CManagementServerAgentTwoX::CanConvertXml() { return ViewXmlForms::CanConvertXml(); }

CLayoutWrapper *CManagementServerAgentTwoX::ConvertXmlToLayoutWrapper(const std::string &text) {
  return ViewXmlForms::ConvertXmlToLayoutWrapper(text);
}

void CManagementServerAgentTwoX::ConvertLayoutWrapperToXml(const ILayoutWrapper *layout, int index, std::string &text) {
  ViewXmlForms::ConvertLayoutWrapperToXml(layout, index, text);
}

CViewCarouselInfo *CManagementServerAgentTwoX::ConvertXmlToViewCarouselInfo(const std::string &text) {
  return ViewXmlForms::ConvertXmlToViewCarouselInfo(text);
}

void CManagementServerAgentTwoX::ConvertViewCarouselInfoToXml(const IViewCarouselInfo *carousel, std::string &text) {
  ViewXmlForms::ConvertViewCarouselInfoToXml(carousel, text);
}

std::vector<int32_t> CManagementServerAgentTwoX::GetSupportedTypeList() { return ViewXmlForms::GetSupportedTypeList(); }
