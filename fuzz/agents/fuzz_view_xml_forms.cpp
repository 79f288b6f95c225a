// Feeds arbitrary bytes to the readers of the XML text forms of views, view
// items and carousels, as a pasted or dropped text reaches them, and writes
// back whatever they made, so a half-read object is walked end to end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/agents/ViewXmlForms.h"
#include "fuzz/soap/SoapFuzzReply.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  LimitSoapFuzzInput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::string written;
  std::unique_ptr<CLayoutWrapper> layout(ViewXmlForms::ConvertXmlToLayoutWrapper(text));
  ViewXmlForms::ConvertLayoutWrapperToXml(layout.get(), -1, written);
  ViewXmlForms::ConvertLayoutWrapperToXml(layout.get(), 0, written);
  std::unique_ptr<CViewCarouselInfo> carousel(ViewXmlForms::ConvertXmlToViewCarouselInfo(text));
  ViewXmlForms::ConvertViewCarouselInfoToXml(carousel.get(), written);
  return 0;
}
