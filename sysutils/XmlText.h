// Text placed into the XML documents the engine writes.
#pragma once

#include <string>

namespace SysUtils {

// The text with the five markup characters written as entities, fit for an
// element's content or a quoted attribute value. Control characters that an
// XML 1.0 document cannot hold (all below 0x20 except tab, line feed and
// carriage return) are left out: a document carrying one is refused whole.
std::string EscapeXml(const std::string& text);

// The namespaces of the SOAP 1.2 envelopes the engine writes.
extern const char kSoapEnvelopeNs[];  // "http://www.w3.org/2003/05/soap-envelope"
extern const char kSoapEncodingNs[];  // "http://www.w3.org/2003/05/soap-encoding"
extern const char kXsiNs[];           // "http://www.w3.org/2001/XMLSchema-instance"
extern const char kXsdNs[];           // "http://www.w3.org/2001/XMLSchema"

// The envelope's start tag declaring SOAP-ENV, SOAP-ENC, xsi, xsd and rp (the
// given namespace, escaped), in that order.
std::string SoapEnvelopeStart(const std::string& rpNamespace);

}  // namespace SysUtils
