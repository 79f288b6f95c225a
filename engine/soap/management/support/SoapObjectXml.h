#pragma once

// One schema object of the management binding as XML text and back: the
// form in which fetched server data is kept between sessions. The text is
// the object's element under the root "SOAP", naming its type, with an
// object reached twice written once and referred to (graph form), UTF-8.

#include <string>

class SoapContextWrapper;

// Writes `object`, of the generated SOAP type `type`, into `out`. A type the
// binding cannot write leaves `out` empty.
void SoapObjectToXml(int type, const void *object, std::string &out);

// Reads `text` into a new object allocated in `context` (normally that of a
// default-constructed SoapContextWrapper); it lives until the context's
// objects are released. `*out` is null when the text holds no object of
// `type`, is cut off or malformed, lies beyond the context's depth and size
// limits, or reaches any object twice (callers walk the object recursively).
void SoapObjectFromXml(SoapContextWrapper &context, int type, void **out, const std::string &text);
