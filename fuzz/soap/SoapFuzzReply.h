// What the fuzz targets over the SOAP readers share: limits small enough to
// keep every run fast (the limits themselves are under test), and one fuzzed
// reply read in a fresh context.
#pragma once

#include <stdsoap2.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "engine/soap/envelope/SoapSettings.h"

inline void LimitSoapFuzzInput() {
  SoapBindings::settings().maxNestingLevel = 64;
  SoapBindings::settings().maxMessageSize = 1 << 20;
  SoapBindings::settings().maxStringLength = 1 << 16;
  SoapBindings::settings().maxOccurs = 1000;
}

// Reads the bytes after the first as a reply, through `read(soap, first
// byte)`, which picks the reader; every input ends in a result code, as a
// caller of the stub would take it.
template <typename Read>
void ReadFuzzedReply(const std::uint8_t *data, std::size_t size, Read read) {
  if (size == 0) return;
  SoapContextWrapper context;
  (void)context.ReadAnswer(std::string(reinterpret_cast<const char *>(data) + 1, size - 1), [&](struct soap *s) {
    read(s, data[0]);
    return SoapBindings::SoapRpcResult::code(s, s->error);
  });
}
