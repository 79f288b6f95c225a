// The GL video view's gestures from real mouse and wheel events: what the
// delegate hears and what happens to the zoom.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "Classes/Screens/Views/MyGLView.h"
#include "ViewTestApp.h"

namespace sb {
namespace {

struct RecordingDelegate : MyGLViewGestureDelegate {
  std::vector<std::string> calls;
  void myGLViewDelegateSingleTap(MyGLView *) override { calls.push_back("tap"); }
  void myGLViewDelegateDoubleTap(MyGLView *) override { calls.push_back("double"); }
  void myGLViewDelegateLongPress(MyGLView *) override { calls.push_back("long"); }
  void myGLViewDelegatePinch(MyGLView *, bool zooming, float scale) override {
    // Adding 0.5 before the cut to int rounds a positive scale to whole percent: 1.5625 becomes
    // 156.75 and is recorded as 156.
    calls.push_back(std::string("pinch ") + (zooming ? "in " : "out ") + std::to_string(int(scale * 100 + 0.5f)));
  }
  void myGLViewDelegatePinchEnd(MyGLView *) override { calls.push_back("pinch end"); }
  void myGLViewDelegatePanSwipe(MyGLView *, int direction) override {
    calls.push_back("swipe " + std::to_string(direction));
  }
  void myGLViewDelegatePanSwipeEnd(MyGLView *) override { calls.push_back("swipe end"); }
};

using viewtest::mouse;

// Needs at least one point, since the press is sent at path.front(). A further point becomes one
// move event, so the spacing of the points sets how far the view sees the mouse go per event. The
// release repeats the last point and reports no button as held.
void drag(QWidget *w, const std::vector<QPoint> &path) {
  mouse(w, QEvent::MouseButtonPress, path.front(), Qt::LeftButton);
  for (size_t i = 1; i < path.size(); ++i) mouse(w, QEvent::MouseMove, path[i], Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, path.back(), Qt::NoButton);
}

// Qt delivers the second press of a double click as MouseButtonDblClick, not as another
// MouseButtonPress. The first press and release are therefore a complete click of their own, which
// a view with single taps attached reports first.
void doubleClick(QWidget *w, QPoint at) {
  mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
  mouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void ctrlWheel(QWidget *w, int notches) {
  const QPoint at(50, 50);
  // One wheel notch is 120 units of angle delta. A negative count turns the wheel the other way
  // and pinches out.
  QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &event);
}

// view is declared after parent and so destroyed before it, which takes it out of parent's
// children. In the other order parent would delete the view and the unique_ptr would delete it
// again.
class GLViewGestures : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = std::make_unique<QWidget>();
    view = std::make_unique<MyGLView>(352, 240, parent.get());
    view->move(10, 20);
    view->setGDelegate(&delegate);
    ASSERT_TRUE(viewtest::showAndWait(parent.get(), QSize(400, 300)));
    view->resize(352, 240);
  }
  std::unique_ptr<QWidget> parent;
  std::unique_ptr<MyGLView> view;
  RecordingDelegate delegate;
};

TEST_F(GLViewGestures, TapsReachTheDelegateOnlyWhenAttached) {
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  doubleClick(view.get(), QPoint(30, 30));
  // Neither gesture is attached yet, so a click and a double click both go unreported.
  EXPECT_TRUE(delegate.calls.empty());

  view->enableSingleTap();
  view->enableDoubleTap();
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"tap"});
  delegate.calls.clear();
  doubleClick(view.get(), QPoint(30, 30));
  // The first press and release give "tap", the double click event gives "double", and the lift
  // after it adds no second tap.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"tap", "double"}));

  // A press that moves is no tap.
  delegate.calls.clear();
  drag(view.get(), {QPoint(30, 30), QPoint(80, 30)});
  EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(GLViewGestures, DoubleTapUnzoomsAndDetachesThePanUnlessLocked) {
  view->enableDoubleTap();
  view->enablePanSwipe();
  // Called directly, the handler sets zoom 3 without mouse or wheel events. Whatever it reports is
  // cleared so that the last check sees the double taps alone.
  view->pinchHandler(3.0, GesturePhase::Ended);
  delegate.calls.clear();
  view->lockZoom();
  doubleClick(view.get(), QPoint(30, 30));
  // The lock keeps the zoom and the attached pan, yet the double tap is still reported, which is
  // why "double" is expected twice at the end.
  EXPECT_FLOAT_EQ(view->zoom().scaleFactor(), 3.0f);
  EXPECT_TRUE(view->isPanSwipeEnabled());

  view->unlockZoom();
  doubleClick(view.get(), QPoint(30, 30));
  EXPECT_FLOAT_EQ(view->zoom().scaleFactor(), 1.0f);
  EXPECT_FALSE(view->isPanSwipeEnabled());
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"double", "double"}));
}

TEST_F(GLViewGestures, LongPressAfterItsPeriod) {
  view->enableLongPress();
  // Single taps are attached too, so that a lift wrongly taken for a tap would show up in the
  // calls.
  view->enableSingleTap();
  view->setLongPressInterval(20);
  mouse(view.get(), QEvent::MouseButtonPress, QPoint(40, 40), Qt::LeftButton);
  // The wait runs the event loop while the button stays down, which lets the long press fire. It
  // ends at the first report and gives up after 2000 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate.calls.empty(); }, 2000));
  mouse(view.get(), QEvent::MouseButtonRelease, QPoint(40, 40), Qt::NoButton);
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"long"}) << "the lift after a long press is no tap";
}

TEST_F(GLViewGestures, CtrlWheelPinchesAndReports) {
  ctrlWheel(view.get(), 1);
  EXPECT_TRUE(delegate.calls.empty()) << "pinch not attached";
  view->enablePinch();
  ctrlWheel(view.get(), 1);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"pinch end", "pinch in 125", "pinch end"}));
  EXPECT_FLOAT_EQ(view->zoom().fixedScale(), 1.25f);
  delegate.calls.clear();
  // The reported scale builds on the zoom already held. One notch is a factor of 1.25, so two
  // notches back give 1.25 / 1.5625 = 0.8, recorded as 80.
  ctrlWheel(view.get(), -2);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"pinch end", "pinch out 80", "pinch end"}));
  EXPECT_FLOAT_EQ(view->zoom().scaleFactor(), 1.0f) << "0.8 is below 1: back to no zoom";
}

TEST_F(GLViewGestures, LockedPinchReportsButNeverZooms) {
  view->enablePinch();
  view->lockZoom();
  ctrlWheel(view.get(), 2);
  // Two notches make 1.25 * 1.25 = 1.5625, recorded as 156. The delegate hears the scale the pinch
  // would have reached, while the locked zoom stays at 1.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"pinch end", "pinch in 156", "pinch end"}));
  EXPECT_FLOAT_EQ(view->zoom().scaleFactor(), 1.0f);
}

TEST_F(GLViewGestures, CancelledPinchEndsLikeAFinishedOne) {
  view->pinchHandler(2.0, GesturePhase::Changed);
  view->pinchHandler(2.0, GesturePhase::Cancelled);
  // Two events at 2.0 leave the scale at 2, not 4: the scale counts from the start of the pinch,
  // not from the event before.
  EXPECT_FLOAT_EQ(view->zoom().fixedScale(), 2.0f);
  EXPECT_FLOAT_EQ(view->zoom().rightBoundary(), 0.5f);
}

TEST_F(GLViewGestures, LockedDragSteersByDirection) {
  view->enablePanSwipe();
  view->lockZoom();
  // A slow drag of 5 points per event: judged once more than 20 points add up.
  drag(view.get(),
       {QPoint(100, 100), QPoint(105, 100), QPoint(110, 100), QPoint(115, 100), QPoint(120, 100), QPoint(125, 100)});
  // The moves add up to 20 at x = 120, which is not yet enough, and to 25 at x = 125, where the
  // swipe is reported. The release adds "swipe end".
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"swipe 3", "swipe end"}));
  delegate.calls.clear();
  drag(view.get(), {QPoint(100, 100), QPoint(120, 80)});
  // 20 right and 20 up is reported although neither axis alone goes past 20. Direction 7 is up and
  // to the right, as y grows downwards.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"swipe 7", "swipe end"}));
  delegate.calls.clear();
  drag(view.get(), {QPoint(100, 100), QPoint(130, 95)});
  // 5 points up against 30 to the right do not count as a diagonal, so the direction is still 3.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"swipe 3", "swipe end"}));
  EXPECT_FLOAT_EQ(view->zoom().offsetX(), 0.0f);
}

TEST_F(GLViewGestures, UnlockedDragPansTheZoomedPicture) {
  view->enablePanSwipe();
  view->pinchHandler(2.0, GesturePhase::Ended);
  delegate.calls.clear();
  drag(view.get(), {QPoint(100, 100), QPoint(140, 100), QPoint(141, 100), QPoint(142, 90)});
  // The offset does not follow the distance: 42 points across give 0.02 where 10 points up give
  // 0.01. An unlocked drag names no direction to the delegate, which hears "swipe end" alone.
  EXPECT_FLOAT_EQ(view->zoom().offsetX(), 0.02f);
  EXPECT_FLOAT_EQ(view->zoom().offsetY(), 0.01f) << "moved up";
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"swipe end", "swipe end", "swipe end"}));
}

}  // namespace
}  // namespace sb
