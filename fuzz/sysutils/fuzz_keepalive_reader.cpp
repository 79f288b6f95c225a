// Feeds the keep-alive reader arbitrary bytes in pieces chosen by the first byte.
#include <cstddef>
#include <cstdint>

#include "FuzzProtocol.h"
#include "sysutils/KeepAliveClientReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = data[0] ? data[0] : size;
  ++data;
  --size;
  FuzzSupport::TouchingProtocol protocol(0x7FFF, 0x7FFF, 0x7FFF);
  SysUtils::KeepAliveClientReader reader(&protocol);
  for (size_t i = 0; i < size; i += step) {
    const size_t n = size - i < step ? size - i : step;
    reader.feed(reinterpret_cast<const char*>(data + i), static_cast<int>(n));
  }
  return 0;
}
