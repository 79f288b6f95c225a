// Session-stream bytes from a server, read by the live protocols of both
// generations: media parts, HTTP status lines, errorResponse documents and
// SOAP faults must never crash the protocol or its owner.
#include <cstddef>
#include <cstdint>

#include "engine/streaming/live/LVProtocol.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/XmlReader.h"

namespace {

struct CountingOwner : Streaming::ILVProtocolOwner {
  uint64_t parts = 0;
  uint64_t bytes = 0;
  uint64_t statuses = 0;
  void ReceiveSourceFrame(const SysUtils::SourceFrame& part) override {
    ++parts;
    bytes += static_cast<uint64_t>(part.size);
    // Touch the body as the session's copy does.
    if (part.size > 0 && part.bytes()) bytes += part.bytes()[part.size - 1];
  }
  void ReportStatus(int) override { ++statuses; }
};

void feed(SysUtils::BaseProtocol* protocol, const uint8_t* data, size_t size) {
  SysUtils::RoStreamReader reader(protocol);
  reader.addSubReader(new SysUtils::XmlReader(protocol));
  reader.feed(reinterpret_cast<const char*>(data), size);
}

// Built once: each protocol holds a connection task of the shared reactor
// (never connected here). Destroyed at exit before the runtime's own
// teardown, which was set up earlier and so runs later, while the reactor's
// threads can still be stopped cleanly.
struct Protocols {
  CountingOwner owner;
  Streaming::LVProtocol second{&owner, "u", "p"};
  Streaming::LVProtocolBorea first{&owner, "u", "p"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Protocols protocols;
  feed(&protocols.second, data, size);
  feed(&protocols.first, data, size);
  return 0;
}
