#pragma once

// A view, one view item or a view carousel of the management schema as its
// own XML: no envelope and no wrapping root, the root element named after
// the object's class (or a given tag) with the namespace table's
// declarations, a plain tree (no references), UTF-8 throughout. The form in
// which a single view or cell travels as text.

#include <string>

class SoapContextWrapper;

namespace OrvoBoreaManagementService {
class View;
class ViewCarousel;
class ViewItem;
}  // namespace OrvoBoreaManagementService

namespace SoapBindings {

// Reads the first element of `text` into `object`, which lives in
// `context`; objects the reader makes (a view's items, by their xsi:type)
// live there too. An empty `tag` accepts any element name. False when the
// text is empty, malformed, cut off, beyond the context's limits or of
// another element: the object then keeps what was read before the fault.
bool ParseXmlObject(SoapContextWrapper &context, const std::string &text, OrvoBoreaManagementService::ViewItem &object,
                    const std::string &tag);
bool ParseXmlObject(SoapContextWrapper &context, const std::string &text, OrvoBoreaManagementService::View &object,
                    const std::string &tag);
bool ParseXmlObject(SoapContextWrapper &context, const std::string &text,
                    OrvoBoreaManagementService::ViewCarousel &object, const std::string &tag);

// Replaces `text` with the XML of `object` (empty, and false, if the writer
// fails), in a context of its own; an empty `tag` names the root after the
// object's class.
bool WriteXmlObject(const OrvoBoreaManagementService::ViewItem &object, std::string &text, const std::string &tag);
bool WriteXmlObject(const OrvoBoreaManagementService::View &object, std::string &text, const std::string &tag);
bool WriteXmlObject(const OrvoBoreaManagementService::ViewCarousel &object, std::string &text, const std::string &tag);

}  // namespace SoapBindings
