// The zoom fields the event playback screens keep from pinch-and-slide
// reports: level steps within 0..11, the offset a pinch or a slide leaves,
// the 1.1-per-level picture size and its truncations.
#include <gtest/gtest.h>

#include <cmath>

#include "Classes/Rules/PictureZoomSteps.h"

namespace sb {
namespace {

PictureZoomState state(float level, QPointF offset, QSizeF size = QSizeF(640, 480)) {
  PictureZoomState s;
  s.zoomLevel = level;
  s.offsetPos = offset;
  s.imgSize = size;
  return s;
}

TEST(PictureZoomSteps, ScaledSizeTruncatesEachAxis) {
  const struct {
    QSizeF size;
    float level;
    QSizeF scaled;
  } rows[] = {
      // Whole numbers stay; 774.4 x 580.8, 285.3 x 94.2 and 738.4 x 553.8
      // are cut down; a level left fractional by a pinch scales too.
      {{640, 480}, 0, {640, 480}}, {{640, 480}, 1, {704, 528}},    {{640, 480}, 2, {774, 580}},
      {{100, 33}, 11, {285, 94}},  {{640, 480}, 1.5f, {738, 553}}, {{0, 0}, 5, {0, 0}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.level);
    EXPECT_EQ(PictureZoomSteps::scaledSize(row.size, row.level), row.scaled);
  }
}

// A pinch step with its centre: the level moves by one within 0..11 and the
// offset becomes the centre, also when the level is at an end.
TEST(PictureZoomSteps, PinchWithCentreStepsTheLevelAndTakesTheCentre) {
  const struct {
    const char *name;
    float level;
    bool zoomOut;
    float level2;
  } rows[] = {
      {"spread from the set-up level", 1, false, 2},
      {"spread to the top", 10, false, 11},
      {"spread at the top stays", 11, false, 11},
      {"close to the bottom", 1, true, 0},
      {"close at the bottom stays", 0, true, 0},
      {"a pinch scale of the video view steps by one", 2.5f, true, 1.5f},
      {"a fraction just below the top stays", 10.5f, false, 10.5f},
      {"a fraction just above the bottom stays", 0.5f, true, 0.5f},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    PictureZoomState s = state(row.level, QPointF(7, 9));
    PictureZoomSteps::zoomAt(s, row.zoomOut, QPointF(120.5, 80.25));
    EXPECT_FLOAT_EQ(s.zoomLevel, row.level2);
    EXPECT_EQ(s.offsetPos, QPointF(120.5, 80.25));
    EXPECT_EQ(s.imgSize, QSizeF(640, 480));
  }
}

// A pinch step without a centre moves the offset by half the change of the
// truncated picture size; no step, no move.
TEST(PictureZoomSteps, PinchWithoutCentreMovesByHalfTheSizeChange) {
  const struct {
    const char *name;
    float level;
    bool zoomOut;
    QPointF offset;
  } rows[] = {
      {"0 to 1: 640x480 to 704x528", 0, false, {10 + 32, 20 + 24}},
      {"1 to 2: to 774x580", 1, false, {10 + 35, 20 + 26}},
      {"2 to 1: back", 2, true, {10 - 35, 20 - 26}},
      {"1 to 0", 1, true, {10 - 32, 20 - 24}},
      {"at the top", 11, false, {10, 20}},
      {"at the bottom", 0, true, {10, 20}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    PictureZoomState s = state(row.level, QPointF(10, 20));
    PictureZoomSteps::zoom(s, row.zoomOut);
    EXPECT_EQ(s.offsetPos, row.offset);
  }
  // An odd change leaves a half.
  PictureZoomState odd = state(0, QPointF(0, 0), QSizeF(15, 25));  // to 16x27
  PictureZoomSteps::zoom(odd, false);
  EXPECT_EQ(odd.offsetPos, QPointF(0.5, 1.0));
}

// A slide: x loses dx scaled by picture width over view width, y gains dy
// scaled likewise; each result is truncated toward zero.
TEST(PictureZoomSteps, SlideScalesByPictureOverViewAndTruncates) {
  const struct {
    const char *name;
    QPointF start, slide;
    QSizeF picture, view;
    QPointF end;
  } rows[] = {
      {"right and down", {0, 0}, {30, 20}, {640, 480}, {320, 240}, {-60, 40}},
      {"left and up", {0, 0}, {-30, -20}, {640, 480}, {320, 240}, {60, -40}},
      {"fractions truncate toward zero", {0, 0}, {25, 0}, {100, 100}, {300, 300}, {-8, 0}},  // -8.33
      {"negative fractions too", {0, 0}, {0, -25}, {100, 100}, {300, 300}, {0, -8}},         // -8.33
      {"from a fractional centre", {120.5, 80.25}, {0, 0}, {640, 480}, {320, 240}, {120, 80}},
      {"no picture size: no move", {5, 6}, {40, 40}, {0, 0}, {320, 240}, {5, 6}},
      {"a view without extent leaves the offset", {5, 6}, {40, 40}, {640, 480}, {0, 0}, {5, 6}},
      {"only its empty axis", {5, 6}, {40, 40}, {640, 480}, {320, 0}, {-75, 6}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    PictureZoomState s = state(3, row.start, row.picture);
    PictureZoomSteps::slide(s, row.slide, row.view);
    EXPECT_EQ(s.offsetPos, row.end);
    EXPECT_TRUE(std::isfinite(s.offsetPos.x()) && std::isfinite(s.offsetPos.y()));
    EXPECT_FLOAT_EQ(s.zoomLevel, 3.0f);
  }
}

TEST(PictureZoomSteps, StartsAtLevelOneWithNoOffsetAndNoPictureSize) {
  const PictureZoomState fresh;
  EXPECT_FLOAT_EQ(fresh.zoomLevel, 1.0f);
  EXPECT_EQ(fresh.offsetPos, QPointF(0, 0));
  EXPECT_EQ(fresh.imgSize, QSizeF(0, 0));
  // With no picture size a slide leaves the offset where it is.
  PictureZoomState s = fresh;
  PictureZoomSteps::slide(s, QPointF(25, 25), QSizeF(320, 240));
  EXPECT_EQ(s.offsetPos, QPointF(0, 0));
}

TEST(PictureZoomSteps, DoubleTapGoesToLevelZeroAtTheOrigin) {
  PictureZoomState s = state(7, QPointF(-40, 12));
  PictureZoomSteps::reset(s);
  EXPECT_FLOAT_EQ(s.zoomLevel, 0.0f);
  EXPECT_EQ(s.offsetPos, QPointF(0, 0));
  EXPECT_EQ(s.imgSize, QSizeF(640, 480));
}

}  // namespace
}  // namespace sb
