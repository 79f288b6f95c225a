// Decoded frames as the screens keep them: one I420 frame in a single buffer,
// or the same frame as three separate planes.
#pragma once

#include <cstdint>
#include <vector>

namespace sb {

// How a decoded picture's YUV values map to RGB: the range of its levels
// (limited: luma 16-235, chroma 16-240; full: 0-255) and the matrix of its
// colour space. A picture that declares neither is limited-range BT.601, as
// the cameras' streams are.
enum class VideoColourRange { Limited, Full };
enum class VideoColourMatrix { BT601, BT709 };

struct VideoColour {
  VideoColourRange range = VideoColourRange::Limited;
  VideoColourMatrix matrix = VideoColourMatrix::BT601;
  bool operator==(const VideoColour &other) const { return range == other.range && matrix == other.matrix; }
  bool operator!=(const VideoColour &other) const { return !(*this == other); }
};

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
