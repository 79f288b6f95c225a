// Hands the XML reader one arbitrary body, as its owner does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzProtocol.h"
#include "sysutils/XmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> body(data, data + size);
  FuzzSupport::TouchingProtocol protocol(0x7FFF, SysUtils::kXmlItem, 0x7FFF);
  SysUtils::XmlReader reader(&protocol);
  reader.setInput(body.empty() ? nullptr : body.data(), static_cast<int>(body.size()));
  reader.setPosition(0);
  reader.onData();
  return 0;
}
