// What a recorder answers to an export, in both generations: session-stream
// bytes (media parts, exportResponse documents, SOAP faults) fed through the
// second generation's reader into both export protocols. Nothing may crash.
#include <cstddef>
#include <cstdint>

#include "engine/streaming/export/EPProtocol.h"
#include "sysutils/BaseProtocol.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/PlaybackReaderBorea.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/XmlReader.h"

namespace {

struct CountingSession : Streaming::IEPProtocolOwner {
  uint64_t calls = 0;
  void onStatus(int32_t code) override { calls += static_cast<uint64_t>(code); }
  void pushSourceFrame(int32_t flag, const SysUtils::SourceFrame* frame) override {
    calls += 1 + static_cast<uint64_t>(flag) + (frame ? static_cast<uint64_t>(frame->size) : 0);
  }
  void onEnd(int32_t code) override { calls += static_cast<uint64_t>(code + 2); }
};

// Built once (each holds a never-connected task of the shared reactor) and
// destroyed at exit before the runtime's own teardown.
struct Protocols {
  CountingSession session;
  Streaming::EPProtocol second{&session, "u", "p", false};
  Streaming::EPProtocolBorea first{&session, "u", "p", false};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Protocols protocols;
  {
    SysUtils::RoStreamReader reader(&protocols.second);
    reader.addSubReader(new SysUtils::XmlReader(&protocols.second));
    reader.feed(reinterpret_cast<const char*>(data), size);
  }
  {
    SysUtils::PlaybackReaderBorea reader(&protocols.first);
    reader.addSubReader(new SysUtils::XmlReader(&protocols.first));
    reader.feed(reinterpret_cast<const char*>(data), size);
  }
  return 0;
}
