#include "engine/soap/envelope/SoapLiteralXml.h"

#include <expat.h>
#include <stdsoap2.h>

#include <cctype>
#include <cstring>

static_assert(SoapBindings::kSoapLiteralXmlMalformed == SOAP_SYNTAX_ERROR, "the runtime's syntax error code");

namespace {

// Content is well formed exactly when it parses as the whole content of one
// element; the wrapper's name cannot clash with anything inside, since
// nothing inside can close it without being an error itself.
constexpr char kOpen[] = "<literal>";
constexpr char kClose[] = "</literal>";
constexpr char kDeclaration[] = "<?xml";

bool feed(XML_Parser parser, const char *bytes, std::size_t length, bool last) {
  // Expat takes int lengths; longer texts go in slices.
  constexpr std::size_t kSlice = 1u << 30;
  do {
    const std::size_t n = length < kSlice ? length : kSlice;
    length -= n;
    if (XML_Parse(parser, bytes, static_cast<int>(n), last && length == 0) != XML_STATUS_OK) return false;
    bytes += n;
  } while (length > 0);
  return true;
}

// A document type declaration has no place inside an element; in a literal
// that is a whole document it could still declare entities, whose expansion
// the check would then pay for: either way the literal is refused.
void refuseDoctype(void *parser, const XML_Char *, const XML_Char *, const XML_Char *, int) {
  XML_StopParser(static_cast<XML_Parser>(parser), XML_FALSE);
}

}  // namespace

namespace SoapBindings {

bool SoapLiteralXml::isWellFormed(const char *text) {
  if (!text || !*text) return true;
  const std::size_t length = std::strlen(text);
  const bool document = std::strncmp(text, kDeclaration, sizeof kDeclaration - 1) == 0 &&
                        std::isspace(static_cast<unsigned char>(text[sizeof kDeclaration - 1]));
  // No namespace processing: the prefixes a literal uses are declared by the
  // envelope around it, which this parse does not see.
  // The bytes go out inside a UTF-8 envelope, whatever a declaration says.
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser) return false;
  XML_SetUserData(parser, parser);
  XML_SetStartDoctypeDeclHandler(parser, refuseDoctype);
  const bool ok = document ? feed(parser, text, length, true)
                           : feed(parser, kOpen, sizeof kOpen - 1, false) && feed(parser, text, length, false) &&
                                 feed(parser, kClose, sizeof kClose - 1, true);
  XML_ParserFree(parser);
  return ok;
}

}  // namespace SoapBindings

extern "C" int sentrova_soap_literal_well_formed(const char *text) {
  return SoapBindings::SoapLiteralXml::isWellFormed(text) ? 1 : 0;
}
