// The elementary-stream header probes on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/media/BitReader.h"
#include "engine/media/HeaderProbes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so any read past the end is caught.
  const std::vector<uint8_t> copy(data, data + size);
  const uint8_t* p = copy.empty() ? nullptr : copy.data();
  const int n = static_cast<int>(size);
  int w = 0, h = 0;
  if (Streaming::GetH264SpsResolution(p, n, &w, &h) && (w <= 0 || h <= 0)) __builtin_trap();
  if (Streaming::GetMpeg4VolResolution(p, n, &w, &h) && (w <= 0 || h <= 0)) __builtin_trap();
  if (Streaming::GetJpegResolution(p, n, &w, &h) && (w <= 0 || h <= 0)) __builtin_trap();
  Streaming::GetMpeg4VopType(p, n);
  Streaming::GetH264FrameType(p, n);
  Streaming::GetMxpegFrameType(p, n);
  Streaming::CMemInputSource source(p, n);
  Streaming::BitReader reader(&source);
  try {
    for (;;) {
      reader.ReadUE();
      reader.ReadSE();
      reader.ReadBits(7);
    }
  } catch (int) {
  }
  return 0;
}
