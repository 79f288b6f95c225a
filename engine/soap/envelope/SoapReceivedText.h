#pragma once

#include <string>

struct soap;

namespace SoapBindings {

// The bytes a context receives, kept as they arrive, so that the text of an
// answer can be stored as the server sent it instead of being written again
// from the objects read out of it (for large lists the writing costs about
// as much as the reading).
class SoapReceivedText {
 public:
  // From now on every byte the context receives is kept (anything kept
  // before is forgotten). Keeping ends with the context's next soap_done
  // (SoapContextWrapper::Reset).
  static void keep(struct soap *soap);

  // The XML document of the answer kept: the HTTP body, de-chunked. False
  // when nothing is kept, or when the answer is not a plain one: another
  // status than 200, a compressed or multipart body, or framing that does
  // not add up.
  static bool document(const struct soap *soap, std::string *out);

  // The same for the bytes of one whole HTTP answer.
  static bool documentOf(const std::string &received, std::string *out);
};

}  // namespace SoapBindings
