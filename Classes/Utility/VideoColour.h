// How a decoded picture's YUV values map to RGB: the range of its levels
// (limited: luma 16-235, chroma 16-240; full: 0-255) and the matrix of its
// colour space. A picture that declares neither is limited-range BT.601, as
// the cameras' streams are.
#pragma once

namespace sb {

enum class VideoColourRange { Limited, Full };
enum class VideoColourMatrix { BT601, BT709 };

struct VideoColour {
  VideoColourRange range = VideoColourRange::Limited;
  VideoColourMatrix matrix = VideoColourMatrix::BT601;
  bool operator==(const VideoColour &other) const { return range == other.range && matrix == other.matrix; }
  bool operator!=(const VideoColour &other) const { return !(*this == other); }
};

}  // namespace sb
