// Plane offsets of I420 frames and the fitting of the picture quad.
#include <gtest/gtest.h>

#include "Classes/Rules/VideoGeometry.h"

namespace sb {
namespace {

struct LayoutCase {
  const char *name;
  int width, height;
  // Byte offsets of the two chroma planes and the size of the whole frame; the Y plane starts at
  // 0.
  size_t u, v, total;
  int chromaWidth, chromaHeight;
};

TEST(I420Layout, PlanesLieWhereTheFrameKeepsThem) {
  // With n = width * height, U starts at n, V at n * 5 / 4 and the frame ends at n * 3 / 2,
  // rounded down. For 175x121, n is 21175, so V starts at 26468 and the total is 31762. The chroma
  // sides are halved and rounded down, 87x60 = 5220 bytes, so V ends at 31688 and some bytes stay
  // unused.
  const LayoutCase cases[] = {
      {"cif", 352, 240, 84480, 105600, 126720, 176, 120},
      {"odd width", 353, 240, 84720, 105900, 127080, 176, 120},
      {"odd both", 175, 121, 21175, 26468, 31762, 87, 60},
      {"smallest", 2, 2, 4, 5, 6, 1, 1},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.name);
    const I420Layout layout = I420Layout::of(c.width, c.height);
    EXPECT_EQ(layout.yOffset, 0u);
    EXPECT_EQ(layout.uOffset, c.u);
    EXPECT_EQ(layout.vOffset, c.v);
    EXPECT_EQ(layout.totalBytes, c.total);
    EXPECT_EQ(layout.chromaWidth, c.chromaWidth);
    EXPECT_EQ(layout.chromaHeight, c.chromaHeight);
    // The V plane always ends inside the frame's bytes.
    EXPECT_LE(layout.vOffset + size_t(layout.chromaWidth) * size_t(layout.chromaHeight), layout.totalBytes);
  }
}

TEST(I420Layout, SizesThatHoldNoFrameGiveNothing) {
  // A total of 0 means that there is no frame. The last size has 2^40 pixels, more than a 32-bit
  // int can hold, and is refused like the zero and negative ones.
  for (const auto &size : {std::pair<int, int>{0, 240}, {352, 0}, {-2, 2}, {1 << 20, 1 << 20}}) {
    EXPECT_EQ(I420Layout::of(size.first, size.second).totalBytes, 0u) << size.first << "x" << size.second;
  }
}

struct QuadCase {
  const char *name;
  // Frame width and height, then those of the drawable.
  int fw, fh, bw, bh;
  VideoContentMode mode;
  // Half extents of the quad, where 1 reaches the edge of the drawable.
  float x, y;
};

TEST(FitVideoQuad, AspectFitLeavesBarsAndOtherModesStretch) {
  // The narrower side is the ratio of the two shapes: (4/3) / (16/9) = 0.75. 352x240 doubles
  // exactly to 704x480 and leaves no bars. A size of zero has no ratio, so the quad fills the
  // drawable.
  const QuadCase cases[] = {
      {"4:3 on 16:9 pillar-boxed", 640, 480, 1280, 720, VideoContentMode::ScaleAspectFit, 0.75f, 1.0f},
      {"16:9 on 4:3 letter-boxed", 1280, 720, 640, 480, VideoContentMode::ScaleAspectFit, 1.0f, 0.75f},
      {"same shape fills", 352, 240, 704, 480, VideoContentMode::ScaleAspectFit, 1.0f, 1.0f},
      {"stretched", 640, 480, 1280, 720, VideoContentMode::ScaleToFill, 1.0f, 1.0f},
      {"no frame size yet", 0, 0, 1280, 720, VideoContentMode::ScaleAspectFit, 1.0f, 1.0f},
      {"no drawable yet", 640, 480, 0, 0, VideoContentMode::ScaleAspectFit, 1.0f, 1.0f},
  };
  for (const QuadCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QuadExtents q = fitVideoQuad(c.fw, c.fh, c.bw, c.bh, c.mode);
    EXPECT_FLOAT_EQ(q.x, c.x);
    EXPECT_FLOAT_EQ(q.y, c.y);
  }
}

}  // namespace
}  // namespace sb
