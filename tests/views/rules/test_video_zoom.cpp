// Digital zoom and pan of the video view, and the drag directions that steer
// a PTZ camera.
#include <gtest/gtest.h>

#include "Classes/Rules/PtzSwipe.h"
#include "Classes/Rules/VideoZoom.h"

namespace sb {
namespace {

// Performs one complete pinch. The Ended call is needed, because only it fixes the scale and opens
// the pan limits that the tests use.
VideoZoom zoomedTo(double scale) {
  VideoZoom zoom;
  zoom.pinch(scale, GesturePhase::Changed);
  zoom.pinch(scale, GesturePhase::Ended);
  return zoom;
}

TEST(VideoZoom, PinchEndFixesZoomAndLimits) {
  VideoZoom zoom;
  // Set while the picture is unzoomed and its limits are 0; the values stay as given until the
  // pinch ends and brings them back to 0.5 and -0.5.
  zoom.setOffsets(0.8f, -0.8f);
  EXPECT_FLOAT_EQ(zoom.pinch(2.0, GesturePhase::Changed), 2.0f);
  EXPECT_FLOAT_EQ(zoom.scaleFactor(), 2.0f);
  EXPECT_FLOAT_EQ(zoom.fixedScale(), 1.0f) << "fixed only when the gesture ends";
  EXPECT_FLOAT_EQ(zoom.rightBoundary(), 0.0f);
  zoom.pinch(2.0, GesturePhase::Ended);
  EXPECT_FLOAT_EQ(zoom.fixedScale(), 2.0f);
  // At scale 2 an offset of 0.5 puts the picture's left edge, p = -1, at 2 * (-1 + 0.5) = -1,
  // exactly the edge of the view. Going further would uncover the background.
  EXPECT_FLOAT_EQ(zoom.leftBoundary(), 0.5f);
  EXPECT_FLOAT_EQ(zoom.rightBoundary(), 0.5f);
  EXPECT_FLOAT_EQ(zoom.upBoundary(), 0.5f);
  EXPECT_FLOAT_EQ(zoom.downBoundary(), 0.5f);
  EXPECT_FLOAT_EQ(zoom.offsetX(), 0.5f);
  EXPECT_FLOAT_EQ(zoom.offsetY(), -0.5f);
  // The next pinch multiplies the fixed zoom.
  EXPECT_FLOAT_EQ(zoom.pinch(1.5, GesturePhase::Changed), 3.0f);
}

struct PinchCase {
  const char *name;
  double first, second;
  // asked is the plain product that pinch() returns; scale and fixed are what the zoom really
  // holds afterwards.
  float asked, scale, fixed;
};

TEST(VideoZoom, PinchLimits) {
  const PinchCase cases[] = {
      // 2 * 3 would reach the maximum: the zoom stays at 2.
      {"six or more is refused", 2.0, 3.0, 6.0f, 2.0f, 2.0f},
      {"just under six", 2.0, 2.9, 5.8f, 5.8f, 5.8f},
      {"back to one resets", 2.0, 0.5, 1.0f, 1.0f, 1.0f},
      {"below one resets", 3.0, 0.2, 0.6f, 1.0f, 1.0f},
  };
  for (const PinchCase &c : cases) {
    SCOPED_TRACE(c.name);
    VideoZoom zoom = zoomedTo(c.first);
    zoom.setOffsets(0.1f, 0.1f);
    // The return value is not limited: 2 * 3 returns 6 while the scale stays 2, and 3 * 0.2
    // returns 0.6 while the scale goes to 1.
    EXPECT_NEAR(zoom.pinch(c.second, GesturePhase::Ended), c.asked, 1e-5);
    EXPECT_NEAR(zoom.scaleFactor(), c.scale, 1e-5);
    EXPECT_NEAR(zoom.fixedScale(), c.fixed, 1e-5);
    // Back at scale 1 there is no room to pan, so offsets and limits must be exactly 0; the 0.1
    // set above would otherwise leave the picture shifted.
    if (c.scale == 1.0f) {
      EXPECT_EQ(zoom.offsetX(), 0.0f);
      EXPECT_EQ(zoom.offsetY(), 0.0f);
      EXPECT_EQ(zoom.leftBoundary(), 0.0f);
    }
  }
}

TEST(VideoZoom, PanStepsFollowTheFingerWithinTheLimits) {
  VideoZoom zoom = zoomedTo(2.0);
  // The larger part picks the axis and the other part is ignored. Positive dy moves up here,
  // unlike the screen coordinates in the swipe test.
  zoom.panStep(30, 5);  // right: one step whatever the distance
  EXPECT_FLOAT_EQ(zoom.offsetX(), 0.01f);
  EXPECT_FLOAT_EQ(zoom.offsetY(), 0.0f);
  zoom.panStep(2, -9);  // mostly down
  EXPECT_FLOAT_EQ(zoom.offsetY(), -0.01f);
  zoom.panStep(0, 0);  // no movement, no step
  EXPECT_FLOAT_EQ(zoom.offsetY(), -0.01f);
  // 200 steps of 0.01 from 0.01 would reach -1.99, so the limit of 0.5 is what stops the pan.
  for (int i = 0; i < 200; ++i) zoom.panStep(-5, 0);
  EXPECT_FLOAT_EQ(zoom.offsetX(), -0.5f) << "held at the left limit";
  for (int i = 0; i < 200; ++i) zoom.panStep(0, 5);
  EXPECT_FLOAT_EQ(zoom.offsetY(), 0.5f) << "held at the upper limit";

  VideoZoom unzoomed;
  unzoomed.panStep(10, 0);
  unzoomed.panStep(0, -10);
  EXPECT_EQ(unzoomed.offsetX(), 0.0f) << "without zoom the picture stays";
  EXPECT_EQ(unzoomed.offsetY(), 0.0f);
}

TEST(VideoZoom, MatrixScalesAfterTheOffset) {
  VideoZoom zoom = zoomedTo(2.0);
  zoom.setOffsets(0.25f, -0.5f);
  // m[12] and m[13] hold the offset already scaled: 2 * 0.25 = 0.5 and 2 * -0.5 = -1. For x this
  // gives 2 * 1 + 0.5 = 2.5, the same as 2 * 1.25.
  const auto m = zoom.matrix();
  // A vertex p lands at scale * (p + offset).
  const float px = 1.0f, py = 1.0f;
  EXPECT_FLOAT_EQ(m[0] * px + m[12], 2.0f * (px + 0.25f));
  EXPECT_FLOAT_EQ(m[5] * py + m[13], 2.0f * (py - 0.5f));
  EXPECT_FLOAT_EQ(m[10], 1.0f);
  EXPECT_FLOAT_EQ(m[15], 1.0f);
}

struct SwipeCase {
  const char *name;
  double dx, dy;  // on screen: y downwards
  PtzSwipe::Direction direction;
};

TEST(PtzSwipe, DirectionsOfJudgedMoves) {
  // With y pointing down, a negative dy is an upward drag. The length is again |dx| + |dy|, so
  // (10, -10) makes exactly 20 and is not judged.
  const SwipeCase cases[] = {
      {"45 degrees right and up", 20, -20, PtzSwipe::RightUp},
      {"right and down", 20, 20, PtzSwipe::RightDown},
      {"left and up", -20, -20, PtzSwipe::LeftUp},
      {"left and down", -20, 20, PtzSwipe::LeftDown},
      {"9.5 degrees is right", 30, -5, PtzSwipe::Right},
      {"left", -30, 2, PtzSwipe::Left},
      {"down", 0, 30, PtzSwipe::Down},
      {"up", 3, -30, PtzSwipe::Up},
      {"exactly 20 is too short", 10, -10, PtzSwipe::None},
  };
  for (const SwipeCase &c : cases) {
    SCOPED_TRACE(c.name);
    PtzSwipe swipe;
    swipe.begin(100, 100);
    EXPECT_EQ(swipe.move(100 + c.dx, 100 + c.dy), c.direction);
  }
}

TEST(PtzSwipe, ShortMovesAddUpUntilJudged) {
  PtzSwipe swipe;
  swipe.begin(0, 0);
  // Each position is measured from the start at 0, not from the previous call. If a short move
  // shifted the start, a slow drag in steps of 5 would never get past 20.
  for (int x = 5; x <= 20; x += 5) EXPECT_EQ(swipe.move(x, 0), PtzSwipe::None) << x;
  EXPECT_EQ(swipe.move(25, 0), PtzSwipe::Right);
  // The judged point is the new start: 5 more points are not enough.
  EXPECT_EQ(swipe.move(30, 0), PtzSwipe::None);
}

}  // namespace
}  // namespace sb
