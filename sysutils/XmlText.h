// Text placed into the XML documents the engine writes.
#pragma once

#include <string>

namespace SysUtils {

// The text with the five markup characters written as entities, fit for an
// element's content or a quoted attribute value. Control characters that an
// XML 1.0 document cannot hold (all below 0x20 except tab, line feed and
// carriage return) are left out: a document carrying one is refused whole.
std::string EscapeXml(const std::string& text);

}  // namespace SysUtils
