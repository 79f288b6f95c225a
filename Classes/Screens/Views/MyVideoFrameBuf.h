// Decoded frames as the screens keep them: one I420 frame in a single buffer,
// or the same frame as three separate planes.
#pragma once

#include <cstdint>
#include <vector>

#include "Classes/Utility/VideoColour.h"

namespace sb {

// One I420 frame: the luma plane, then the U and V planes at the offsets of
// I420Layout, width * height * 3 / 2 bytes in all.
struct MyVideoFrameBuf {
  uint64_t width = 0;
  uint64_t height = 0;
  std::vector<uint8_t> data;
  VideoColour colour;
};

// One frame as three tightly packed planes.
struct MyVideoFrame {
  uint64_t width = 0;
  uint64_t height = 0;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chromaB;
  std::vector<uint8_t> chromaR;
};

}  // namespace sb
