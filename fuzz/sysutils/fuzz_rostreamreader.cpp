// Feeds the session stream reader arbitrary bytes, cut into pieces whose size
// the first input byte chooses, with an optional piece limit from the second.
#include <cstddef>
#include <cstdint>

#include "FuzzProtocol.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/Settings.h"
#include "sysutils/XmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    // Announced lengths drive allocations; keep them small for the fuzzer.
    SysUtils::settings().readerBodyLimitBytes = 1 << 20;
    return true;
  }();
  (void)configured;
  if (size < 2) return 0;
  const size_t step = data[0] ? data[0] : size;
  const int pieceLimit = data[1] & 0x80 ? (data[1] & 0x7F) * 16 : 0;
  data += 2;
  size -= 2;

  FuzzSupport::TouchingProtocol protocol(SysUtils::kStreamFrame, SysUtils::kXmlItem, SysUtils::kStreamFileName);
  SysUtils::RoStreamReader reader(&protocol);
  reader.addSubReader(new SysUtils::XmlReader(&protocol));
  reader.setPieceSize(pieceLimit);
  for (size_t i = 0; i < size; i += step) {
    const size_t n = size - i < step ? size - i : step;
    reader.feed(reinterpret_cast<const char*>(data + i), n);
  }
  return 0;
}
