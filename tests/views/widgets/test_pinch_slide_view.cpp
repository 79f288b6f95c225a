// The pinch-and-slide picture view driven by real mouse and touch events:
// the reports its delegate hears, in order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTouchDevice>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "Classes/Screens/Views/PinchSlideImageView.h"
#include "ViewTestApp.h"

namespace sb {
namespace {

struct SlideRecordingDelegate : PinchSlideImageViewDelegate {
  // The view asks for this through answersZoomingCenter(). A test sets it to false to play a
  // receiver that wants no zoom steps.
  bool zoomSteps = true;
  std::vector<std::string> calls;
  void onPSImageViewDidBeginTouch(PinchSlideImageView *) override { calls.push_back("begin"); }
  void onPSImageViewDidEndTouch(PinchSlideImageView *) override { calls.push_back("end"); }
  void onPSImageViewSingleTap(PinchSlideImageView *) override { calls.push_back("tap"); }
  void onPSImageViewDoubleTap(PinchSlideImageView *) override { calls.push_back("double"); }
  void onPSImageViewSlideOnDirection(PinchSlideImageView *, int direction, QPointF offset) override {
    // The offset is cut to whole points, which keeps the expected strings short. The tests use
    // whole coordinates, so nothing is lost.
    calls.push_back("slide " + std::to_string(direction) + " (" + std::to_string(int(offset.x())) + "," +
                    std::to_string(int(offset.y())) + ")");
  }
  bool answersZoomingCenter() const override { return zoomSteps; }
  void onPSImageViewZoomingCenter(PinchSlideImageView *, bool zoomOut, QPointF centre) override {
    calls.push_back(std::string(zoomOut ? "zoom out" : "zoom in") + " (" + std::to_string(int(centre.x())) + "," +
                    std::to_string(int(centre.y())) + ")");
  }
};

using Calls = std::vector<std::string>;

using viewtest::mouse;

class PinchSlideView : public ::testing::Test {
 protected:
  void SetUp() override {
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(0, 128, 255));
    view = std::make_unique<PinchSlideImageView>(picture);
    view->setDelegate(&delegate);
    // The view gets the size of its picture, so the picture is shown unscaled and the event
    // coordinates are also picture coordinates.
    ASSERT_TRUE(viewtest::showAndWait(view.get(), QSize(320, 240)));
  }
  std::unique_ptr<PinchSlideImageView> view;
  SlideRecordingDelegate delegate;
};

TEST_F(PinchSlideView, ShowsItsPicture) {
  const QImage shot = view->grab().toImage();
  viewtest::saveScreenshot(shot, "pinch-slide-view");
  // The picture is one solid colour shown at its own size, so the match can be exact.
  EXPECT_EQ(viewtest::channelDistance(shot.pixel(160, 120), qRgb(0, 128, 255)), 0);
}

TEST_F(PinchSlideView, MouseDragSlidesInSteps) {
  mouse(view.get(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton);
  mouse(view.get(), QEvent::MouseMove, QPoint(65, 50), Qt::LeftButton);
  EXPECT_EQ(delegate.calls, Calls{"begin"}) << "15 points is not a slide yet";
  mouse(view.get(), QEvent::MouseMove, QPoint(75, 50), Qt::LeftButton);
  mouse(view.get(), QEvent::MouseMove, QPoint(90, 65), Qt::LeftButton);
  mouse(view.get(), QEvent::MouseMove, QPoint(90, 100), Qt::LeftButton);
  mouse(view.get(), QEvent::MouseButtonRelease, QPoint(90, 100), Qt::NoButton);
  // Each offset is measured from the point of the last report, not from the press: 50 to 75 gives
  // (25,0), then (75,50) to (90,65) gives (15,15), then (0,35). Direction 2 is right, 5 right and
  // down, 0 down. These numbers differ from the GL view's, where right is 3. An "end" comes before
  // each slide, and the release adds the last one.
  EXPECT_EQ(delegate.calls,
            (Calls{"begin", "end", "slide 2 (25,0)", "end", "slide 5 (15,15)", "end", "slide 0 (0,35)", "end"}));
}

TEST_F(PinchSlideView, MouseDoubleClickIsATapThenADoubleTap) {
  const QPoint at(100, 100);
  mouse(view.get(), QEvent::MouseButtonPress, at, Qt::LeftButton);
  mouse(view.get(), QEvent::MouseButtonRelease, at, Qt::NoButton);
  mouse(view.get(), QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  mouse(view.get(), QEvent::MouseButtonRelease, at, Qt::NoButton);
  // Both presses open with "begin" and both lifts close with "end". The tap is reported before its
  // "end", and the lift of the double click adds no second tap.
  EXPECT_EQ(delegate.calls, (Calls{"begin", "tap", "end", "begin", "double", "end"}));
}

TEST_F(PinchSlideView, TwoFingersPinchInZoomSteps) {
  QTouchDevice *device = QTest::createTouchDevice();
  QWidget *w = view.get();
  // The temporary touch sequence is sent when its statement ends, so the two fingers arrive in one
  // touch event. The points are in the coordinates of w.
  QTest::touchEvent(view.get(), device).press(0, QPoint(140, 100), w).press(1, QPoint(160, 100), w);
  QTest::touchEvent(view.get(), device).move(0, QPoint(125, 100), w).move(1, QPoint(175, 100), w);
  // The fingers go from 20 to 50 apart in the move before, which is a zoom step around their
  // middle (150,100). Here they reach 54, and 4 points more make no further step.
  QTest::touchEvent(view.get(), device).move(0, QPoint(124, 100), w).move(1, QPoint(178, 100), w);
  QTest::touchEvent(view.get(), device).release(0, QPoint(124, 100), w).release(1, QPoint(178, 100), w);
  EXPECT_EQ(delegate.calls, (Calls{"begin", "zoom in (150,100)", "end", "end"}));
  // With the fingers lifted the mode is back at 0, so the next touch starts afresh.
  EXPECT_EQ(view->mode(), 0);

  // A receiver that takes no zoom steps hears none.
  delegate.calls.clear();
  delegate.zoomSteps = false;
  QTest::touchEvent(view.get(), device).press(0, QPoint(140, 100), w).press(1, QPoint(160, 100), w);
  // The distance grows from 20 to 80, more than the step reported above, so the missing zoom
  // report comes from the delegate's answer and not from too short a move.
  QTest::touchEvent(view.get(), device).move(0, QPoint(110, 100), w).move(1, QPoint(190, 100), w);
  QTest::touchEvent(view.get(), device).release(0, QPoint(110, 100), w).release(1, QPoint(190, 100), w);
  EXPECT_EQ(delegate.calls, (Calls{"begin", "end"}));
}

TEST_F(PinchSlideView, ThreeFingersStaySilent) {
  QTouchDevice *device = QTest::createTouchDevice();
  QWidget *w = view.get();
  QTest::touchEvent(view.get(), device)
      .press(0, QPoint(10, 10), w)
      .press(1, QPoint(50, 10), w)
      .press(2, QPoint(90, 10), w);
  QTest::touchEvent(view.get(), device)
      .move(0, QPoint(60, 60), w)
      .move(1, QPoint(100, 60), w)
      .move(2, QPoint(140, 60), w);
  // The fingers have moved 50 points, far enough for a slide with one finger, but with three down
  // not even "begin" is reported.
  EXPECT_TRUE(delegate.calls.empty());
  EXPECT_EQ(view->mode(), 3);
  QTest::touchEvent(view.get(), device)
      .release(0, QPoint(60, 60), w)
      .release(1, QPoint(100, 60), w)
      .release(2, QPoint(140, 60), w);
  EXPECT_TRUE(delegate.calls.empty());
}

// The input a widget beneath the view is handed, in its own coordinates.
struct Beneath : QWidget {
  std::vector<std::string> seen;
  // Writes the position as the receiving widget sees it, so a missing or doubled shift between the
  // two views shows up in the text.
  void note(const char *what, QPoint at) {
    seen.push_back(std::string(what) + " (" + std::to_string(at.x()) + "," + std::to_string(at.y()) + ")");
  }
  // The handlers do not call QWidget's own versions, which would ignore the event and let it
  // travel on to the parent.
  void mousePressEvent(QMouseEvent *e) override { note("press", e->pos()); }
  void mouseMoveEvent(QMouseEvent *e) override { note("move", e->pos()); }
  void mouseReleaseEvent(QMouseEvent *e) override { note("release", e->pos()); }
  void mouseDoubleClickEvent(QMouseEvent *e) override { note("double", e->pos()); }
  void wheelEvent(QWheelEvent *e) override { note("wheel", e->position().toPoint()); }
};

// A gesture view over a view that records what reaches it.
struct OverAnother {
  // Declared first because the view's initializer takes its address. It becomes the parent of both
  // widgets and deletes them, so the plain pointers below own nothing.
  QWidget holder;
  Beneath *beneath = new Beneath;
  PinchSlideImageView *view = new PinchSlideImageView(&holder);
  SlideRecordingDelegate delegate;

  OverAnother() {
    beneath->setParent(&holder);
    beneath->setGeometry(0, 0, 400, 300);
    // The view became a child of holder first, so this widget would lie on top of it after
    // setParent. Lowering it puts the gesture view above, where touches sent through holder reach
    // it.
    beneath->lower();
    // The gesture view starts at (40,30), so a point handed on must arrive 40 further right and 30
    // further down.
    view->setGeometry(40, 30, 320, 240);
    view->setDelegate(&delegate);
    view->setPassThrough(beneath);
  }

  // A mouse drag, a double click and a Ctrl+wheel on the gesture view; what
  // the view beneath must see of them when they are handed on.
  void mouseAndWheel() {
    mouse(view, QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton);
    mouse(view, QEvent::MouseMove, QPoint(80, 50), Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, QPoint(80, 50), Qt::NoButton);
    // The double click follows the drag's release without a press of its own, so the delegate is
    // expected to hear "begin", "double" and "end" but no "tap".
    mouse(view, QEvent::MouseButtonDblClick, QPoint(80, 50), Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, QPoint(80, 50), Qt::NoButton);
    QWheelEvent wheel(QPointF(10, 20), QPointF(view->mapToGlobal(QPoint(10, 20))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
  }
  static Calls mouseAndWheelBeneath() {
    // These are the points sent above, shifted by (40,30): the press at (50,50) arrives at
    // (90,80), the move to (80,50) at (120,80) and the wheel at (10,20) at (50,50).
    return {"press (90,80)",   "move (120,80)",    "release (120,80)",
            "double (120,80)", "release (120,80)", "wheel (50,50)"};
  }
};

// Lying over another view, the gesture view reports and hands the same
// input on: the mouse and the wheel as they come, one finger as the mouse,
// and nothing of a second finger but the end of the first one's press.
TEST(PinchSlideViewOverAnother, HandsItsInputOnToTheViewBeneath) {
  OverAnother rig;
  QWidget &holder = rig.holder;
  Beneath *beneath = rig.beneath;
  PinchSlideImageView *view = rig.view;
  SlideRecordingDelegate &delegate = rig.delegate;
  ASSERT_TRUE(viewtest::showAndWait(&holder, QSize(400, 300)));

  rig.mouseAndWheel();
  // The 30 points to the right are reported as one slide. The Ctrl+wheel adds no report here,
  // though it is handed on.
  EXPECT_EQ(delegate.calls, (Calls{"begin", "end", "slide 2 (30,0)", "end", "begin", "double", "end"}));
  EXPECT_EQ(beneath->seen, OverAnother::mouseAndWheelBeneath());

  // One finger is the mouse; a second one ends its press and goes no further.
  beneath->seen.clear();
  QTouchDevice *device = QTest::createTouchDevice();
  // The event goes to holder, but the point is given in the view's coordinates: (10,10) is (50,40)
  // for the widget beneath.
  QTest::touchEvent(&holder, device).press(0, QPoint(10, 10), view);
  QTest::touchEvent(&holder, device).move(0, QPoint(40, 10), view);
  // The first finger stays where it is while the second comes down. The release beneath is
  // therefore at the first finger's last point, (40,10) shifted to (80,40), and the moves that
  // follow are not handed on.
  QTest::touchEvent(&holder, device).stationary(0).press(1, QPoint(100, 10), view);
  QTest::touchEvent(&holder, device).move(0, QPoint(30, 10), view).move(1, QPoint(150, 10), view);
  QTest::touchEvent(&holder, device).release(0, QPoint(30, 10), view).release(1, QPoint(150, 10), view);
  EXPECT_EQ(beneath->seen, (Calls{"press (50,40)", "move (80,40)", "release (80,40)"}));

  // Without a view beneath nothing goes on.
  view->setPassThrough(nullptr);
  beneath->seen.clear();
  mouse(view, QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, QPoint(50, 50), Qt::NoButton);
  EXPECT_TRUE(beneath->seen.empty());
}

// Taking the fingers only, the view leaves the mouse and the wheel to the
// view beneath without a report of its own, and keeps every touch: one
// finger and two are reported and none goes on.
TEST(PinchSlideViewOverAnother, TakingTheFingersOnlyLeavesTheMouseAndTheWheelBeneath) {
  OverAnother rig;
  QWidget &holder = rig.holder;
  Beneath *beneath = rig.beneath;
  PinchSlideImageView *view = rig.view;
  SlideRecordingDelegate &delegate = rig.delegate;
  view->setTouchOnly(true);
  ASSERT_TRUE(viewtest::showAndWait(&holder, QSize(400, 300)));

  rig.mouseAndWheel();
  // The same input that gave seven reports in the test above gives none here, while the widget
  // beneath sees exactly the same sequence.
  EXPECT_TRUE(delegate.calls.empty());
  EXPECT_EQ(beneath->seen, OverAnother::mouseAndWheelBeneath());

  beneath->seen.clear();
  QTouchDevice *device = QTest::createTouchDevice();
  QTest::touchEvent(&holder, device).press(0, QPoint(10, 10), view);
  QTest::touchEvent(&holder, device).move(0, QPoint(40, 10), view);
  QTest::touchEvent(&holder, device).release(0, QPoint(40, 10), view);
  // Finger 0 was lifted before, so this press begins a new touch with its own "begin". The fingers
  // go from 100 to 140 apart, enough for a step, and their middle stays at (150,100).
  QTest::touchEvent(&holder, device).press(0, QPoint(100, 100), view).press(1, QPoint(200, 100), view);
  QTest::touchEvent(&holder, device).move(0, QPoint(80, 100), view).move(1, QPoint(220, 100), view);
  QTest::touchEvent(&holder, device).release(0, QPoint(80, 100), view).release(1, QPoint(220, 100), view);
  EXPECT_EQ(delegate.calls, (Calls{"begin", "end", "slide 2 (30,0)", "end", "begin", "zoom in (150,100)", "end"}));
  // Unlike in the test above, a single finger is not turned into mouse events for the widget
  // beneath.
  EXPECT_TRUE(beneath->seen.empty());
}

}  // namespace
}  // namespace sb
