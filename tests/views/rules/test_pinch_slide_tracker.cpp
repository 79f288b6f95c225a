// The touch rules of the pinch-and-slide picture view: which reports a touch
// sequence gives, in which order.
#include <gtest/gtest.h>

#include <string>

#include "Classes/Rules/PinchSlideTracker.h"

namespace sb {
namespace {

// Reports as short texts: "begin", "end", "tap", "double", "slide 2 (25,0)",
// "zoom in (50,50)".
std::string text(const PinchSlideTracker::Reports &reports) {
  // Joins the reports in the order they were given, so one string comparison checks kind, order
  // and count. No reports give an empty text.
  std::string out;
  for (const PinchSlideReport &r : reports) {
    if (!out.empty()) out += ", ";
    switch (r.kind) {
      case PinchSlideReport::BeginTouch:
        out += "begin";
        break;
      case PinchSlideReport::EndTouch:
        out += "end";
        break;
      case PinchSlideReport::SingleTap:
        out += "tap";
        break;
      case PinchSlideReport::DoubleTap:
        out += "double";
        break;
      // int() cuts fractions off toward zero. The direction stays a number: 0 down, 1 up, 2 right,
      // 3 left, 4 down left, 5 down right, 6 up right, 7 up left, as the cases below show.
      case PinchSlideReport::Slide:
        out += "slide " + std::to_string(r.direction) + " (" + std::to_string(int(r.offset.x)) + "," +
               std::to_string(int(r.offset.y)) + ")";
        break;
      case PinchSlideReport::Zoom:
        out += std::string(r.zoomOut ? "zoom out" : "zoom in") + " (" + std::to_string(int(r.centre.x)) + "," +
               std::to_string(int(r.centre.y)) + ")";
        break;
    }
  }
  return out;
}

struct SlideCase {
  const char *name;
  // The move from the start point, with y growing downwards as on the screen.
  double dx, dy;
  const char *reports;
};

TEST(PinchSlideTracker, OneFingerSlides) {
  // Close to an axis the smaller part of the offset is dropped: (-30, 3) is about 5.7 degrees off
  // and is reported as (-30,0). Diagonal slides keep both parts.
  const SlideCase cases[] = {
      {"15 right is too short", 15, 0, ""},
      {"diagonal down right", 15, 15, "end, slide 5 (15,15)"},
      {"diagonal up right", 20, -20, "end, slide 6 (20,-20)"},
      {"diagonal down left", -20, 20, "end, slide 4 (-20,20)"},
      {"diagonal up left", -20, -20, "end, slide 7 (-20,-20)"},
      {"below 10 degrees is left", -30, 3, "end, slide 3 (-30,0)"},
      {"straight down", 0, 30, "end, slide 0 (0,30)"},
      {"straight up", 2, -30, "end, slide 1 (0,-30)"},
      {"right", 25, 1, "end, slide 2 (25,0)"},
  };
  for (const SlideCase &c : cases) {
    SCOPED_TRACE(c.name);
    PinchSlideTracker tracker;
    EXPECT_EQ(text(tracker.began({{100, 100}})), "begin");
    EXPECT_EQ(text(tracker.moved({{100 + c.dx, 100 + c.dy}})), c.reports);
    // Holds for the 15 point move as well: a movement too short to report already switches to
    // sliding.
    EXPECT_EQ(tracker.mode(), PinchSlideTracker::Sliding);
  }
}

TEST(PinchSlideTracker, EachSlideCountsFromTheLastReport) {
  PinchSlideTracker tracker;
  tracker.began({{10, 10}});
  // 15 points give no report and leave the reference at x = 10, so the next move to 35 counts as
  // 25. That report moves the reference to 35, and the same pattern repeats at 50 and 60.
  EXPECT_EQ(text(tracker.moved({{25, 10}})), "");
  EXPECT_EQ(text(tracker.moved({{35, 10}})), "end, slide 2 (25,0)");
  EXPECT_EQ(text(tracker.moved({{50, 10}})), "") << "15 since the report";
  EXPECT_EQ(text(tracker.moved({{60, 10}})), "end, slide 2 (25,0)");
  // The finger has slid, so the lift gives no "tap" although the tap count is 1.
  EXPECT_EQ(text(tracker.ended(1, 1)), "end");
  EXPECT_EQ(tracker.mode(), PinchSlideTracker::Idle);
}

TEST(PinchSlideTracker, PinchStepsCountFromTheLastStep) {
  PinchSlideTracker tracker;
  tracker.setReportsZoom(true);
  // The fingers start 20 apart. At 50 apart the change is 30 and gives a step; at 70 it is 20
  // since that step and gives nothing; at 80 it is 30 since the step at 50 and gives the next one.
  EXPECT_EQ(text(tracker.began({{40, 50}, {60, 50}})), "begin");
  EXPECT_EQ(tracker.mode(), PinchSlideTracker::Pinching);
  EXPECT_EQ(text(tracker.moved({{25, 50}, {75, 50}})), "zoom in (50,50)") << "spread by 30";
  EXPECT_EQ(text(tracker.moved({{15, 50}, {85, 50}})), "") << "20 more is between 8 and 24";
  EXPECT_EQ(text(tracker.moved({{10, 50}, {90, 50}})), "zoom in (50,50)") << "30 since the last step";
  // The distance drops from 80 to 76, a change of 4 and so below 8, which counts as holding still.
  EXPECT_EQ(text(tracker.moved({{12, 50}, {88, 50}})), "end") << "holding still";
  EXPECT_EQ(text(tracker.moved({{30, 50}, {70, 50}})), "zoom out (50,50)");
  EXPECT_EQ(text(tracker.ended(2, 1)), "end");
  EXPECT_EQ(tracker.mode(), PinchSlideTracker::Idle);
}

TEST(PinchSlideTracker, NoZoomStepsForAReceiverThatTakesNone) {
  // setReportsZoom is not called here. Going from 20 to 80 apart then leaves 20 as the reference,
  // so 76 still differs from it by 56. With zoom reports on, the same two positions gave "end" in
  // the pinch test.
  PinchSlideTracker tracker;
  tracker.began({{40, 50}, {60, 50}});
  EXPECT_EQ(text(tracker.moved({{10, 50}, {90, 50}})), "");
  // The start distance stays, so a small move back is not "still".
  EXPECT_EQ(text(tracker.moved({{12, 50}, {88, 50}})), "");
}

TEST(PinchSlideTracker, TapsAndDoubleTaps) {
  PinchSlideTracker tracker;
  tracker.began({{5, 5}});
  // The second argument is the tap count: 1 gives "tap" and 2 gives "double", each followed by
  // "end" when the finger has not moved.
  EXPECT_EQ(text(tracker.ended(1, 1)), "tap, end");
  tracker.began({{5, 5}});
  EXPECT_EQ(text(tracker.ended(1, 2)), "double, end");

  // A double tap whose finger moved stays in slide mode: the next lift only ends.
  tracker.began({{5, 5}});
  // One point is too short for a slide but enough to enter slide mode, which is why the lift below
  // leaves out "end".
  tracker.moved({{6, 5}});
  EXPECT_EQ(text(tracker.ended(1, 2)), "double");
  EXPECT_EQ(tracker.mode(), PinchSlideTracker::Sliding);
  // Slide mode is still on from the double tap, so this lift gives no "tap" and returns the
  // tracker to idle.
  tracker.began({{6, 5}});
  EXPECT_EQ(text(tracker.ended(1, 1)), "end");
  EXPECT_EQ(tracker.mode(), PinchSlideTracker::Idle);
}

TEST(PinchSlideTracker, ThreeFingersReportNothingUntilOneIsLeft) {
  PinchSlideTracker tracker;
  EXPECT_EQ(text(tracker.began({{1, 1}, {2, 2}, {3, 3}})), "");
  EXPECT_EQ(tracker.mode(), PinchSlideTracker::ManyFingers);
  EXPECT_EQ(text(tracker.moved({{40, 1}, {50, 2}, {60, 3}})), "");
  // "begin" is reported, yet no pinch starts: the tracker stays in the many-finger mode until a
  // lift with one finger ends it.
  EXPECT_EQ(text(tracker.began({{1, 1}, {2, 2}})), "begin") << "two fingers keep the mode";
  EXPECT_EQ(tracker.mode(), PinchSlideTracker::ManyFingers);
  EXPECT_EQ(text(tracker.ended(2, 1)), "");
  EXPECT_EQ(tracker.mode(), PinchSlideTracker::ManyFingers);
  EXPECT_EQ(text(tracker.ended(1, 1)), "");
  EXPECT_EQ(tracker.mode(), PinchSlideTracker::Idle);
}

TEST(PinchSlideTracker, CancelReturnsToIdleSilently) {
  PinchSlideTracker tracker;
  tracker.began({{40, 50}, {60, 50}});
  // Drops a pinch in progress straight to idle, with no ended() call needed.
  tracker.cancelled();
  EXPECT_EQ(tracker.mode(), PinchSlideTracker::Idle);
}

}  // namespace
}  // namespace sb
