/*
 * Builds XML text by plain string appending: one function escapes values, the other writes the
 * opening SOAP envelope tag and escapes the caller's namespace through the first. The envelope is
 * left open, so the caller has to append the closing tag.
 */
#include "sysutils/XmlText.h"

namespace SysUtils {

std::string EscapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // XML 1.0 forbids the other control characters, so they are dropped. The unsigned cast
        // keeps UTF-8 bytes, which are negative where char is signed.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
        break;
    }
  }
  return out;
}

const char kSoapEnvelopeNs[] = "http://www.w3.org/2003/05/soap-envelope";
const char kSoapEncodingNs[] = "http://www.w3.org/2003/05/soap-encoding";
const char kXsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";
const char kXsdNs[] = "http://www.w3.org/2001/XMLSchema";

std::string SoapEnvelopeStart(const std::string& rpNamespace) {
  std::string out = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"";
  out += kSoapEnvelopeNs;
  out += "\" xmlns:SOAP-ENC=\"";
  out += kSoapEncodingNs;
  out += "\" xmlns:xsi=\"";
  out += kXsiNs;
  out += "\" xmlns:xsd=\"";
  out += kXsdNs;
  out += "\" xmlns:rp=\"";
  out += EscapeXml(rpNamespace);
  out += "\">";
  return out;
}

}  // namespace SysUtils
