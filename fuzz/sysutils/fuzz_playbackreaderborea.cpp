// Feeds the first-generation playback reader arbitrary bytes in pieces chosen
// by the first byte.
#include <cstddef>
#include <cstdint>

#include "FuzzProtocol.h"
#include "sysutils/PlaybackReaderBorea.h"
#include "sysutils/Settings.h"
#include "sysutils/XmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    // Small pieces and bodies keep the fuzzer's memory flat.
    SysUtils::settings().readerBodyLimitBytes = 1 << 20;
    SysUtils::settings().playbackPieceBytes = 4096;
    SysUtils::settings().chunkedBodyLimit = 1 << 20;
    return true;
  }();
  (void)configured;
  if (size < 1) return 0;
  const size_t step = data[0] ? data[0] : size;
  ++data;
  --size;
  FuzzSupport::TouchingProtocol protocol(SysUtils::kPlaybackFrame, SysUtils::kXmlItem, SysUtils::kPlaybackFileName);
  SysUtils::PlaybackReaderBorea reader(&protocol);
  reader.addSubReader(new SysUtils::XmlReader(&protocol));
  for (size_t i = 0; i < size; i += step) {
    const size_t n = size - i < step ? size - i : step;
    reader.feed(reinterpret_cast<const char*>(data + i), n);
  }
  return 0;
}
