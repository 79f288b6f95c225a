/*
 * Converts views, view items and view carousels to and from standalone XML through the binding's
 * generated serializers. The public overloads forward to two templates, Write and Parse, which
 * share the class-name table as a gate on the accepted types. Write runs in a private context and
 * hands back text only after the whole send succeeded. Parse borrows the caller's context, points
 * it at the text for one read and then puts its stream, input mode and version back.
 */
#include "engine/soap/management/support/ViewElementXml.h"

#include <stdsoap2.h>

#include <memory>
#include <sstream>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextPolicy.h"
#include "engine/soap/envelope/SoapContextWrapper.h"

namespace SoapBindings {

namespace mgmt = OrvoBoreaManagementService;

namespace {

// The class name of a schema object, which names the root element.
const char* ClassName(long soapType) {
  // soap_type() is virtual in generated classes, so a PanoViewItem passed as a ViewItem is looked
  // up as PanoViewItem. A type not listed gives null, which makes both Write and Parse fail.
  switch (soapType) {
    case SOAP_TYPE_OrvoBoreaManagementService_View:
      return "View";
    case SOAP_TYPE_OrvoBoreaManagementService_ViewCarousel:
      return "ViewCarousel";
    case SOAP_TYPE_OrvoBoreaManagementService_ViewItem:
      return "ViewItem";
    case SOAP_TYPE_OrvoBoreaManagementService_SingleStreamViewItem:
      return "SingleStreamViewItem";
    case SOAP_TYPE_OrvoBoreaManagementService_MetadataNodeViewItem:
      return "MetadataNodeViewItem";
    case SOAP_TYPE_OrvoBoreaManagementService_CarouselViewItem:
      return "CarouselViewItem";
    case SOAP_TYPE_OrvoBoreaManagementService_PanoViewItem:
      return "PanoViewItem";
    case SOAP_TYPE_OrvoBoreaManagementService_EMapViewItem:
      return "EMapViewItem";
    case SOAP_TYPE_OrvoBoreaManagementService_IOViewItem:
      return "IOViewItem";
    default:
      return nullptr;
  }
}

struct SoapFree {
  void operator()(struct soap* soap) const {
    // Managed objects and temporary data are released first, while the context that tracks them
    // still exists.
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
};

template <typename T>
bool Write(const T& object, std::string& text, const std::string& tag) {
  // Cleared before the first check, so every failing path returns empty text.
  text.clear();
  const char* className = ClassName(object.soap_type());
  if (!className) return false;
  // A context of its own: any thread may write at any time.
  std::unique_ptr<struct soap, SoapFree> soap(soap_new());
  if (!soap) return false;
  SoapContextPolicy::apply(soap.get());
  std::ostringstream out;
  soap->os = &out;
  // A plain tree, written SOAP-encoded (as the reader below expects): the
  // float arrays of a stream item carry their encoding attributes.
  soap_set_omode(soap.get(), SOAP_XML_TREE | SOAP_C_UTFSTRING);
  soap->version = 1;
  int rc = soap_begin_send(soap.get());
  if (rc == SOAP_OK) {
    object.soap_serialize(soap.get());
    rc = object.soap_put(soap.get(), tag.empty() ? className : tag.c_str(), nullptr);
  }
  // Output may still be buffered until soap_end_send, so the stream is complete only after it
  // succeeds.
  if (rc == SOAP_OK) rc = soap_end_send(soap.get());
  // `out` was declared after `soap` and dies first, so the context must not keep its address.
  soap->os = nullptr;
  if (rc != SOAP_OK) return false;
  text = out.str();
  return true;
}

template <typename T>
bool Parse(SoapContextWrapper& context, const std::string& text, T& object, const std::string& tag) {
  struct soap* soap = context.GetSoap();
  const char* className = ClassName(object.soap_type());
  // The class name only gates the type here; the element name is matched against `tag`.
  if (!soap || !className || text.empty()) return false;
  std::istringstream in(text);
  std::istream* const savedStream = soap->is;
  const soap_mode savedMode = soap->imode;
  const short savedVersion = soap->version;
  soap->is = &in;
  // No references: an object reached twice would be read as two.
  soap_set_imode(soap, SOAP_XML_TREE | SOAP_C_UTFSTRING);
  bool read = false;
  if (soap_begin_recv(soap) == SOAP_OK) {
    soap->version = 1;
    read =
        object.soap_in(soap, tag.empty() ? nullptr : tag.c_str(), nullptr) != nullptr && soap_end_recv(soap) == SOAP_OK;
  }
  // Restored on success and failure alike: the context is the caller's, and `in` is local, so a
  // stream pointer left behind would dangle.
  soap->version = savedVersion;
  soap->imode = savedMode;
  soap->is = savedStream;
  return read;
}

}  // namespace

bool ParseXmlObject(SoapContextWrapper& context, const std::string& text, mgmt::ViewItem& object,
                    const std::string& tag) {
  return Parse(context, text, object, tag);
}

bool ParseXmlObject(SoapContextWrapper& context, const std::string& text, mgmt::View& object, const std::string& tag) {
  return Parse(context, text, object, tag);
}

bool ParseXmlObject(SoapContextWrapper& context, const std::string& text, mgmt::ViewCarousel& object,
                    const std::string& tag) {
  return Parse(context, text, object, tag);
}

bool WriteXmlObject(const mgmt::ViewItem& object, std::string& text, const std::string& tag) {
  return Write(object, text, tag);
}

bool WriteXmlObject(const mgmt::View& object, std::string& text, const std::string& tag) {
  return Write(object, text, tag);
}

bool WriteXmlObject(const mgmt::ViewCarousel& object, std::string& text, const std::string& tag) {
  return Write(object, text, tag);
}

}  // namespace SoapBindings
