#pragma once

struct soap;

namespace SoapBindings {

// The result of a call whose request holds a literal XML member that is not
// well formed: the runtime's syntax error code.
constexpr int kSoapLiteralXmlMalformed = 5;

// Literal XML members (inputXMLString, resultXMLString) go out exactly as
// held, without escaping: text that is not well-formed XML content would make
// the whole message unreadable to the peer, or close elements of the envelope
// early. Every generated writer of the bindings checks the text here first
// and refuses it (kSoapLiteralXmlMalformed) instead of writing it; the write
// that refuses it is the length count that comes before the connection, so
// nothing of such a request is sent.
class SoapLiteralXml {
 public:
  // Whether `text` may stand inside an element: well-formed content
  // (character data, elements, comments, CDATA sections, processing
  // instructions, references to characters and the predefined entities, in
  // UTF-8), or a whole document that opens with its XML declaration (the
  // fisheye calibration request is sent so, and servers read it so). A null
  // text (written as an empty element) and an empty one are.
  static bool isWellFormed(const char *text);
};

}  // namespace SoapBindings

// The check as the generated writers call it (1 when well formed).
extern "C" int sentrova_soap_literal_well_formed(const char *text);
