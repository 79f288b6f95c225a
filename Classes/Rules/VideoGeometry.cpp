/*
 * Computes plane offsets and quad extents without any state; sizes that are not positive give the
 * default-built result.
 */
#include "Classes/Rules/VideoGeometry.h"

#include <algorithm>
#include <cstdint>

namespace sb {

I420Layout I420Layout::of(int width, int height) {
  I420Layout layout;
  if (width <= 0 || height <= 0) return layout;
  // Widened before multiplying, since the product of two large ints could overflow.
  const uint64_t luma = uint64_t(width) * uint64_t(height);
  if (luma > (uint64_t(1) << 31)) return layout;
  layout.uOffset = size_t(luma);
  layout.vOffset = size_t(luma * 5 / 4);
  layout.chromaWidth = width / 2;
  layout.chromaHeight = height / 2;
  layout.totalBytes = size_t(luma * 3 / 2);
  return layout;
}

QuadExtents fitVideoQuad(int frameWidth, int frameHeight, int backingWidth, int backingHeight, VideoContentMode mode) {
  QuadExtents quad;
  if (frameWidth <= 0 || frameHeight <= 0 || backingWidth <= 0 || backingHeight <= 0) return quad;
  const float fw = float(frameWidth);
  const float fh = float(frameHeight);
  const float bw = float(backingWidth);
  const float bh = float(backingHeight);
  float sx = bw / fw;
  float sy = bh / fh;
  // A 1920 x 1080 frame in a 1000 x 1000 drawable takes the smaller scale, about 0.52, giving x =
  // 1 and y = 0.5625.
  if (mode == VideoContentMode::ScaleAspectFit) sx = sy = std::min(sx, sy);
  quad.x = fw * sx / bw;
  quad.y = fh * sy / bh;
  return quad;
}

}  // namespace sb
