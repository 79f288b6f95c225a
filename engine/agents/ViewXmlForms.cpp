/*
 * Reading parses text into schema objects made in a local SOAP context and converts them to
 * site-model objects before that context goes out of scope; writing converts a model object to a
 * schema object and serializes it. For layouts, a table of opening tags decides whether the text
 * is one item or a whole view, and a single item is put into a fresh view so that both cases end
 * in the same conversion. No state is kept between calls.
 */
#include "engine/agents/ViewXmlForms.h"

#include <memory>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/agents/ManagementConversions.h"
#include "engine/devices/support/ViewTree.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/management/support/ViewElementXml.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"

namespace ViewXmlForms {

namespace mgmt = OrvoBoreaManagementService;

namespace {

using SoapBindings::ParseXmlObject;
using SoapBindings::WriteXmlObject;

// Item kinds told apart by their root element, in the order they are tried.
struct SItemKind {
  // The leading bracket keeps "<ViewItem " from matching inside "<PanoViewItem "; the trailing
  // space is part of the match, so a tag closed right after its name is not found.
  const char* start;
  mgmt::ViewItem* (*make)(SoapContextWrapper&);
};

// Gives the generated factories one common signature returning the base class, so that a single
// table can hold them.
template <auto Factory>
mgmt::ViewItem* MakeItem(SoapContextWrapper& context) {
  return context.New(Factory);
}

const SItemKind kItemKinds[] = {
    {"<SingleStreamViewItem ", MakeItem<mgmt::soap_new_SingleStreamViewItem>},
    {"<PanoViewItem ", MakeItem<mgmt::soap_new_PanoViewItem>},
    {"<EMapViewItem ", MakeItem<mgmt::soap_new_EMapViewItem>},
    {"<IOViewItem ", MakeItem<mgmt::soap_new_IOViewItem>},
    {"<MetadataNodeViewItem ", MakeItem<mgmt::soap_new_MetadataNodeViewItem>},
    {"<ViewItem ", MakeItem<mgmt::soap_new_ViewItem>},
};

}  // namespace

bool CanConvertXml() { return true; }

CLayoutWrapper* ConvertXmlToLayoutWrapper(const std::string& text, bool* parsed) {
  SoapContextWrapper context;
  mgmt::View* view = context.New(mgmt::soap_new_View);
  bool read = false;
  if (view) {
    const SItemKind* kind = nullptr;
    for (const SItemKind& k : kItemKinds) {
      // The tag may stand anywhere in the text, and the first table entry found wins, not the tag
      // that comes earliest.
      if (text.find(k.start) != std::string::npos) {
        kind = &k;
        break;
      }
    }
    if (kind) {
      mgmt::ViewItem* item = kind->make(context);
      if (item) {
        read = ParseXmlObject(context, text, *item, std::string());
        // Added even when parsing failed, so that what was read before the fault still reaches the
        // layout.
        view->viewItemList.item.push_back(item);
      }
    } else {
      read = ParseXmlObject(context, text, *view, std::string());
    }
  }
  if (parsed) *parsed = read;
  return view ? ManagementConversions::ConvertView(*view) : new CLayoutWrapper();
}

void ConvertLayoutWrapperToXml(const ILayoutWrapper* layout, int index, std::string& text) {
  text.clear();
  if (!layout) return;
  auto* view = new mgmt::View();
  ManagementConversions::ConvertViewToSoap(*layout, *view);
  const std::vector<mgmt::ViewItem*>& items = view->viewItemList.item;
  // With three items, index 1 writes the second item, while -1 or 3 writes the whole view, as does
  // a null entry.
  if (index >= 0 && static_cast<std::size_t>(index) < items.size() && items[index])
    WriteXmlObject(*items[index], text, std::string());
  else
    WriteXmlObject(*view, text, std::string());
  // `items` refers into the view, so the release has to come after the last write.
  ReleaseView(view);
}

CViewCarouselInfo* ConvertXmlToViewCarouselInfo(const std::string& text, bool* parsed) {
  SoapContextWrapper context;
  mgmt::ViewCarousel* carousel = context.New(mgmt::soap_new_ViewCarousel);
  const bool read = carousel && ParseXmlObject(context, text, *carousel, std::string());
  if (parsed) *parsed = read;
  return carousel ? ManagementConversions::ConvertViewCarousel(*carousel) : new CViewCarouselInfo();
}

void ConvertViewCarouselInfoToXml(const IViewCarouselInfo* carousel, std::string& text) {
  text.clear();
  if (!carousel) return;
  mgmt::ViewCarousel soapCarousel;
  ManagementConversions::ConvertViewCarouselToSoap(*carousel, soapCarousel);
  WriteXmlObject(soapCarousel, text, std::string());
}

std::vector<int32_t> GetSupportedTypeList() { return {0, 1, 2, 3, 4, 5, 6}; }

}  // namespace ViewXmlForms
