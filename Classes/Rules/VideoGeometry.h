// Where the planes of one I420 frame lie, and how the video quad is fitted
// into a drawable: the arithmetic of the full-size video view, kept apart from
// GL so that it is checked without a display.
#pragma once

#include <cstddef>

namespace sb {

// One I420 frame in a single buffer: the luma plane (width * height bytes),
// then the U plane ((width / 2) * (height / 2) bytes) at width * height and the
// V plane (same size) at width * height * 5 / 4. An odd width or height drops
// the last chroma column or row; the buffer is width * height * 3 / 2 bytes.
struct I420Layout {
  size_t yOffset = 0;
  size_t uOffset = 0;
  size_t vOffset = 0;
  int chromaWidth = 0;
  int chromaHeight = 0;
  size_t totalBytes = 0;

  // The layout of a width x height frame; all zero for a size that is not
  // positive or whose bytes would not fit in memory.
  static I420Layout of(int width, int height);
};

// Content modes of the video view; only aspect-fit changes the fitting.
enum class VideoContentMode { ScaleToFill = 0, ScaleAspectFit = 1 };

// Half extents of the picture quad in normalised device coordinates: the
// corners are (-x, -y), (x, -y), (-x, y), (x, y).
struct QuadExtents {
  float x = 1.0f;
  float y = 1.0f;
};

// Fits a frame of frameWidth x frameHeight into a drawable of
// backingWidth x backingHeight pixels: aspect-fit keeps the frame's shape and
// leaves bars, any other mode stretches over the whole drawable. Without a
// frame size or a drawable yet, the quad covers the drawable.
QuadExtents fitVideoQuad(int frameWidth, int frameHeight, int backingWidth, int backingHeight, VideoContentMode mode);

}  // namespace sb
