// Views, single view items and view carousels as text: the management
// schema's own XML for the object (root element named after its class, no
// envelope, UTF-8), written and read with the management binding's runtime
// and turned into or out of the site model by ManagementConversions. Used
// where a view or one of its cells travels as text (drag and drop, matrix
// monitors); nothing here touches an agent, a connection or a cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CLayoutWrapper;
class CViewCarouselInfo;
class ILayoutWrapper;
class IViewCarouselInfo;

namespace ViewXmlForms {

bool CanConvertXml();

// A new layout the caller owns: one cell for the text of a single view item,
// the view's cells for the text of a whole view. Text that does not parse
// still gives a layout, made of what was read before the fault (none for
// empty text); `parsed`, when given, tells whether the text read cleanly.
CLayoutWrapper* ConvertXmlToLayoutWrapper(const std::string& text, bool* parsed = nullptr);
// The text of the view item at `index` of the converted view (cells that
// views do not carry are not counted), or of the whole view when `index` is
// outside the items. A null layout gives empty text.
void ConvertLayoutWrapperToXml(const ILayoutWrapper* layout, int index, std::string& text);
// As ConvertXmlToLayoutWrapper, for a carousel.
CViewCarouselInfo* ConvertXmlToViewCarouselInfo(const std::string& text, bool* parsed = nullptr);
void ConvertViewCarouselInfoToXml(const IViewCarouselInfo* carousel, std::string& text);
// The cell kinds a text may carry: 0 to 6.
std::vector<int32_t> GetSupportedTypeList();

}  // namespace ViewXmlForms
