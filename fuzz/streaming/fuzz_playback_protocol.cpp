// Session-stream bytes from a recording server, read by the playback
// protocols of both generations: media parts, connect, seek and next
// replies, transaction lists and SOAP faults must never crash the protocol
// or the session it reports to.
#include <cstddef>
#include <cstdint>

#include "engine/streaming/playback/PBProtocol.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/XmlReader.h"

namespace {

struct CountingSession : Streaming::IPBProtocolOwner {
  uint64_t calls = 0;
  uint64_t bytes = 0;
  void responseConnect(int error, uint32_t id) override { calls += 1 + static_cast<uint64_t>(error) + id; }
  void responseDisconnect(int error) override { calls += 1 + static_cast<uint64_t>(error); }
  void responseSourceFrameGot(int, const SysUtils::SourceFrame* part) override {
    ++calls;
    if (part && part->size > 0 && part->bytes()) bytes += part->bytes()[part->size - 1];
  }
  void responseDone(int notPicture) override { calls += 1 + static_cast<uint64_t>(notPicture); }
  void ReportStatus(int code) override { calls += static_cast<uint64_t>(code); }
};

void feed(SysUtils::BaseProtocol* protocol, const uint8_t* data, size_t size) {
  SysUtils::RoStreamReader reader(protocol);
  reader.addSubReader(new SysUtils::XmlReader(protocol));
  reader.feed(reinterpret_cast<const char*>(data), size);
}

// Built once (each holds a never-connected task of the shared reactor) and
// destroyed at exit before the runtime's own teardown.
struct Protocols {
  CountingSession session;
  Streaming::PBProtocol second{&session, "u", "p", false};
  Streaming::PBProtocolBorea first{&session, "u", "p", false};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Protocols protocols;
  feed(&protocols.second, data, size);
  feed(&protocols.first, data, size);
  return 0;
}
