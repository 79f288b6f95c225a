/*
 * Feeds made-up mouse, wheel and touch events to a bare widget and checks the states and measures
 * that the tap, long press, pinch and pan recognizers report. Each case shows a View, puts
 * recognizers on its widget and records their stateChanged signals through watch(). Mouse and
 * wheel events are handled before the helper returns, so a log can be read at once; the parts that
 * depend on time wait or pump events. A log reused for a second phase is cleared first, so that
 * the whole sequence can be compared.
 */
#include "Classes/UIKit/GestureRecognizer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTouchDevice>
#include <QWheelEvent>
#include <list>
#include <vector>

#include "uikit/support/WidgetTestApp.h"

namespace {

using State = sb::GestureRecognizer::State;

// A view and the states each recognizer reported, in order.
struct View {
  QWidget widget;
  View() { widget.resize(300, 300); }

  // Call it before sending events, as earlier states are not recorded. The log belongs to the
  // View, and the caller just borrows the pointer.
  template <class R>
  std::vector<State> *watch(R *recognizer) {
    auto *log = &logs.emplace_back();
    QObject::connect(recognizer, &sb::GestureRecognizer::stateChanged, [log](State s) { log->push_back(s); });
    return log;
  }
  // A list because its elements stay put when more are added; in a vector a second watch() could
  // leave the first log's pointer, and the one its lambda holds, dangling.
  std::list<std::vector<State>> logs;

  // A move names no button as its cause and carries the held one in buttons. For a release pass
  // Qt::NoButton as buttons, since nothing is held any more.
  void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
  }
  void click(QPoint at) {
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
  }
  // Sends the moves at even distances, the last one at the end point: {100,100} to {160,70} in 3
  // steps gives (120,90), (140,80) and (160,70). With 0 steps there is a press and a release but
  // no move.
  void drag(QPoint from, QPoint to, int steps) {
    mouse(QEvent::MouseButtonPress, from);
    for (int i = 1; i <= steps; ++i) mouse(QEvent::MouseMove, from + (to - from) * i / steps);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  // delta is the vertical angle delta, 120 for one notch of a common mouse wheel; negative turns
  // the other way.
  void ctrlWheel(int delta, QPoint at = {150, 150}) {
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
  }
};

// Made on first use, when the QApplication already exists, and then shared by the cases.
QTouchDevice *touchScreen() {
  static QTouchDevice *device = QTest::createTouchDevice();
  return device;
}

TEST(Gestures, SingleAndDoubleTapsByMouseAndTouch) {
  View v;
  ASSERT_TRUE(sb::test::showAndWait(&v.widget));
  auto *single = new sb::TapGestureRecognizer(&v.widget, 1);
  auto *twice = new sb::TapGestureRecognizer(&v.widget, 2);
  auto *singles = v.watch(single);
  auto *doubles = v.watch(twice);

  v.click({40, 50});
  EXPECT_EQ(*singles, (std::vector<State>{State::Ended}));
  EXPECT_EQ(single->location(), QPointF(40, 50));
  EXPECT_TRUE(doubles->empty());
  // The single tap recognizer does not wait for a possible second tap: it reports both clicks,
  // while the double one reports once, at the second.
  v.click({42, 50});
  EXPECT_EQ(singles->size(), 2u);
  EXPECT_EQ(*doubles, (std::vector<State>{State::Ended}));

  // A press that wanders off is no tap.
  v.drag({10, 10}, {60, 10}, 3);
  EXPECT_EQ(singles->size(), 2u);

  // A touch sequence is sent when its temporary dies at the end of the statement, so press and
  // release must be two statements to arrive as two events.
  QTest::touchEvent(&v.widget, touchScreen()).press(0, QPoint(100, 120), &v.widget);
  QTest::touchEvent(&v.widget, touchScreen()).release(0, QPoint(101, 120), &v.widget);
  EXPECT_EQ(singles->size(), 3u);
  // The location is where the finger went up, one pixel from where it came down.
  EXPECT_EQ(single->location(), QPointF(101, 120));

  // Taps too far apart in time are two single taps.
  twice->setTapInterval(20);
  // Each wait of 60 ms outlasts the 20 ms interval, so neither the touch tap nor the first click
  // can pair with the click that follows.
  QTest::qWait(60);  // the touch tap above is long past
  v.click({40, 50});
  QTest::qWait(60);
  v.click({40, 50});
  EXPECT_EQ(doubles->size(), 1u);
}

TEST(Gestures, LongPressBeginsAfterItsDurationFollowsTheFingerAndEnds) {
  View v;
  ASSERT_TRUE(sb::test::showAndWait(&v.widget));
  auto *press = new sb::LongPressGestureRecognizer(&v.widget);
  // Checks the default before shortening it to 30 ms to keep the test quick.
  EXPECT_EQ(press->minimumPressDuration(), 500);
  press->setMinimumPressDuration(30);
  auto *log = v.watch(press);

  v.mouse(QEvent::MouseButtonPress, {50, 50});
  EXPECT_TRUE(log->empty());
  // The press itself reports nothing; Began comes once the duration has passed in the event loop.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !log->empty(); }));
  EXPECT_EQ(press->location(), QPointF(50, 50));
  v.mouse(QEvent::MouseMove, {120, 80});
  v.mouse(QEvent::MouseButtonRelease, {120, 80}, Qt::NoButton);
  EXPECT_EQ(*log, (std::vector<State>{State::Began, State::Changed, State::Ended}));
  EXPECT_EQ(press->location(), QPointF(120, 80));

  // Released early, or moved before the time: nothing.
  log->clear();
  v.click({50, 50});
  v.mouse(QEvent::MouseButtonPress, {50, 50});
  v.mouse(QEvent::MouseMove, {80, 50});
  // Waits 80 ms, well past the 30 ms duration, so that a press which was merely late would show
  // up.
  sb::test::pumpEvents(80);
  v.mouse(QEvent::MouseButtonRelease, {80, 50}, Qt::NoButton);
  EXPECT_TRUE(log->empty());

  // A touch held long enough, and a hidden view cancels.
  QTest::touchEvent(&v.widget, touchScreen()).press(0, QPoint(10, 10), &v.widget);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !log->empty(); }));
  // The finger is still down here, so the Cancelled checked next can come just from hiding the
  // view.
  v.widget.hide();
  EXPECT_EQ(*log, (std::vector<State>{State::Began, State::Cancelled}));
}

TEST(Gestures, PinchByCtrlWheelAndByTwoFingers) {
  View v;
  ASSERT_TRUE(sb::test::showAndWait(&v.widget));
  auto *pinch = new sb::PinchGestureRecognizer(&v.widget);
  // A wheel has no release to end the pinch, so a pause of this many milliseconds does.
  pinch->setWheelEndDelay(20);
  auto *log = v.watch(pinch);

  v.ctrlWheel(120);
  v.ctrlWheel(120);
  // A notch multiplies the scale by 1.1 and a notch back divides by it: 1.1 * 1.1 = 1.21, then
  // 1.21 / 1.1 = 1.1.
  EXPECT_NEAR(pinch->scale(), 1.21, 1e-9);
  v.ctrlWheel(-120);
  EXPECT_NEAR(pinch->scale(), 1.1, 1e-9);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return log->back() == State::Ended; }));
  // Three notches give three Changed besides Began, so the first notch both begins the pinch and
  // changes it.
  EXPECT_EQ(*log, (std::vector<State>{State::Began, State::Changed, State::Changed, State::Changed, State::Ended}));

  // The wheel without Ctrl scrolls, it does not pinch.
  log->clear();
  QWheelEvent plain(QPointF(150, 150), v.widget.mapToGlobal(QPoint(150, 150)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&v.widget, &plain);
  EXPECT_TRUE(log->empty());

  QTest::touchEvent(&v.widget, touchScreen())
      .press(0, QPoint(100, 150), &v.widget)
      .press(1, QPoint(200, 150), &v.widget);
  QTest::touchEvent(&v.widget, touchScreen()).move(0, QPoint(50, 150), &v.widget).move(1, QPoint(250, 150), &v.widget);
  // The fingers came down 100 apart and are now 200 apart, hence 2.0, with the middle still at x =
  // 150.
  EXPECT_DOUBLE_EQ(pinch->scale(), 2.0);
  EXPECT_EQ(pinch->location(), QPointF(150, 150));
  QTest::touchEvent(&v.widget, touchScreen()).move(0, QPoint(125, 150), &v.widget).move(1, QPoint(175, 150), &v.widget);
  // Now 50 apart. The scale is measured against the 100 at the press, giving 0.5; against the last
  // move it would be 0.25.
  EXPECT_DOUBLE_EQ(pinch->scale(), 0.5);
  QTest::touchEvent(&v.widget, touchScreen())
      .release(0, QPoint(125, 150), &v.widget)
      .release(1, QPoint(175, 150), &v.widget);
  EXPECT_EQ(*log, (std::vector<State>{State::Began, State::Changed, State::Changed, State::Ended}));
}

TEST(Gestures, PanByDragAndByOneFingerAfterItsStartDistance) {
  View v;
  ASSERT_TRUE(sb::test::showAndWait(&v.widget));
  auto *pan = new sb::PanGestureRecognizer(&v.widget);
  auto *log = v.watch(pan);
  std::vector<QPointF> translations;
  // Reads the translation while the signal runs, so there is one entry for each state reported.
  QObject::connect(pan, &sb::GestureRecognizer::stateChanged, [&] { translations.push_back(pan->translation()); });

  v.drag({100, 100}, {100, 105}, 1);  // below the start distance
  EXPECT_TRUE(log->empty());
  v.drag({100, 100}, {160, 70}, 3);
  EXPECT_EQ(*log, (std::vector<State>{State::Began, State::Changed, State::Changed, State::Ended}));
  // The first step already passes the start distance, and the translation counts from the press
  // point, not from where the pan was recognised.
  EXPECT_EQ(translations.front(), QPointF(20, -10));
  EXPECT_EQ(translations.back(), QPointF(60, -30));

  log->clear();
  QTest::touchEvent(&v.widget, touchScreen()).press(0, QPoint(10, 10), &v.widget);
  QTest::touchEvent(&v.widget, touchScreen()).move(0, QPoint(10, 40), &v.widget);
  QTest::touchEvent(&v.widget, touchScreen()).move(0, QPoint(10, 60), &v.widget);
  QTest::touchEvent(&v.widget, touchScreen()).release(0, QPoint(10, 60), &v.widget);
  EXPECT_EQ(*log, (std::vector<State>{State::Began, State::Changed, State::Ended}));
  EXPECT_EQ(pan->translation(), QPointF(0, 50));

  // Switched off midway: the pan is cancelled and nothing more comes.
  log->clear();
  v.mouse(QEvent::MouseButtonPress, {0, 0});
  v.mouse(QEvent::MouseMove, {30, 0});
  // Cancelled must come from this call; the move and release after it may add nothing to the log.
  pan->setEnabled(false);
  v.mouse(QEvent::MouseMove, {60, 0});
  v.mouse(QEvent::MouseButtonRelease, {60, 0}, Qt::NoButton);
  EXPECT_EQ(*log, (std::vector<State>{State::Began, State::Cancelled}));
}

TEST(Gestures, ASecondFingerSpoilsATapAndCancelsAPan) {
  View v;
  ASSERT_TRUE(sb::test::showAndWait(&v.widget));
  auto *tap = new sb::TapGestureRecognizer(&v.widget, 1);
  auto *pan = new sb::PanGestureRecognizer(&v.widget);
  auto *taps = v.watch(tap);
  auto *pans = v.watch(pan);

  // The first finger goes up where it came down, but a second came between.
  QTest::touchEvent(&v.widget, touchScreen()).press(0, QPoint(100, 100), &v.widget);
  // stationary(0) keeps the first finger in the event as still down, so this reads as a second
  // finger joining.
  QTest::touchEvent(&v.widget, touchScreen()).stationary(0).press(1, QPoint(200, 200), &v.widget);
  QTest::touchEvent(&v.widget, touchScreen()).stationary(0).release(1, QPoint(200, 200), &v.widget);
  QTest::touchEvent(&v.widget, touchScreen()).release(0, QPoint(100, 100), &v.widget);
  EXPECT_TRUE(taps->empty());
  EXPECT_TRUE(pans->empty());

  QTest::touchEvent(&v.widget, touchScreen()).press(0, QPoint(10, 10), &v.widget);
  QTest::touchEvent(&v.widget, touchScreen()).move(0, QPoint(10, 60), &v.widget);
  // The move of 50 pixels has already begun the pan, so the second finger has something to cancel;
  // lifting both adds no Ended.
  QTest::touchEvent(&v.widget, touchScreen()).stationary(0).press(1, QPoint(200, 200), &v.widget);
  QTest::touchEvent(&v.widget, touchScreen())
      .release(0, QPoint(10, 60), &v.widget)
      .release(1, QPoint(200, 200), &v.widget);
  EXPECT_EQ(*pans, (std::vector<State>{State::Began, State::Cancelled}));
  EXPECT_TRUE(taps->empty());
}

}  // namespace
