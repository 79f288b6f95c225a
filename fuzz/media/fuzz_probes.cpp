// The elementary-stream header probes and the recorded-part scans of the
// export muxer on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/media/BitReader.h"
#include "engine/media/HeaderProbes.h"
#include "engine/media/RecordedFrameScan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so any read past the end is caught.
  const std::vector<uint8_t> copy(data, data + size);
  // Empty input reaches the probes as a null pointer with length 0.
  const uint8_t* p = copy.empty() ? nullptr : copy.data();
  const int n = static_cast<int>(size);
  int w = 0, h = 0;
  // A probe that reports success must have found a positive width and height.
  if (Streaming::GetH264SpsResolution(p, n, &w, &h) && (w <= 0 || h <= 0)) __builtin_trap();
  if (Streaming::GetMpeg4VolResolution(p, n, &w, &h) && (w <= 0 || h <= 0)) __builtin_trap();
  if (Streaming::GetJpegResolution(p, n, &w, &h) && (w <= 0 || h <= 0)) __builtin_trap();
  Streaming::GetMpeg4VopType(p, n);
  Streaming::GetH264FrameType(p, n);
  Streaming::GetMxpegFrameType(p, n);
  size_t covered = 0;
  for (const auto& unit : rodex::AnnexBUnits(p, size)) {
    // Units must lie inside the buffer, in order and without overlap. covered is the offset just
    // past the previous unit: one at offset 4 with 10 bytes makes it 14, and the next may not
    // start before that.
    if (unit.first < p || unit.first + unit.second > p + size || unit.first < p + covered) __builtin_trap();
    covered = static_cast<size_t>(unit.first - p) + unit.second;
  }
  // The text may outgrow the input by no more than a third plus 4: 300 bytes allow 404.
  if (rodex::H264ParameterSets(p, size).size() > size + size / 3 + 4) __builtin_trap();
  rodex::IsH264KeyPicture(p, size);
  rodex::IsMpeg4IntraPicture(p, size);
  Streaming::CMemInputSource source(p, n);
  Streaming::BitReader reader(&source);
  try {
    // Only HeaderReadError ends this loop, so the reader has to throw it once the bits run out;
    // any other exception escapes and counts as a crash.
    for (;;) {
      reader.ReadUE();
      reader.ReadSE();
      reader.ReadBits(7);
    }
  } catch (const Streaming::HeaderReadError&) {
  }
  return 0;
}
