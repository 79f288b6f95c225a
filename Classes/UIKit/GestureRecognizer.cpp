/*
 * Turns a widget's mouse, touch and wheel events into taps, long presses, pinches and pans. An
 * event filter shared by the view's recognizers passes events to the enabled ones; handleEvent
 * then routes single-pointer input to press, move and release, or reads the event itself. Results
 * go out through setState, after setLocation, so that a listener reads the matching position, and
 * reset() follows an Ended or Cancelled state. Recognizers do not exclude one another: one press
 * can feed a tap, a long press and a pan at once.
 */
#include "Classes/UIKit/GestureRecognizer.h"

#include <QLineF>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <cmath>

namespace sb {

namespace {

// Hands every event of one widget to all of its recognizers, so each sees
// the same events whatever the others do with them.
class GestureHost : public QObject {
 public:
  // As a child of the view the host goes when the view does. Without the touch attribute Qt would
  // deliver a touch to the view only as mouse events, and a pinch would never see two points.
  explicit GestureHost(QWidget *view) : QObject(view) {
    setObjectName(QStringLiteral("sbGestureHost"));
    view->setAttribute(Qt::WA_AcceptTouchEvents);
    view->installEventFilter(this);
  }

  // Adds a host only if the view has none; a second one would deliver events twice. The class has
  // no Q_OBJECT, so findChild cannot tell it from another QObject by type, and the name is what
  // identifies it.
  static void attach(QWidget *view) {
    if (!view->findChild<GestureHost *>(QStringLiteral("sbGestureHost"), Qt::FindDirectChildrenOnly))
      new GestureHost(view);
  }

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched != parent()) return false;
    bool anyEnabled = false;
    // Only direct children count, so recognizers of nested widgets are not fed with this view's
    // events. When all are disabled a touch is left to the view, and mouse and wheel events go on
    // to it in either case.
    for (GestureRecognizer *recognizer :
         parent()->findChildren<GestureRecognizer *>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!recognizer->isEnabled()) continue;
      anyEnabled = true;
      recognizer->handleEvent(event);
    }
    switch (event->type()) {
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        // Taken, so the rest of the touch comes here and no mouse events are
        // made from it.
        if (anyEnabled) {
          event->accept();
          return true;
        }
        return false;
      default:
        return false;
    }
  }
};

QPointF mousePos(QEvent *event) { return static_cast<QMouseEvent *>(event)->localPos(); }

bool leftButton(QEvent *event) { return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton; }

}  // namespace

GestureRecognizer::GestureRecognizer(QWidget *view) : QObject(view), view_(view) { GestureHost::attach(view); }

GestureRecognizer::~GestureRecognizer() = default;

// Disabling in the middle of a gesture reports Cancelled first, so a listener that saw Began also
// learns of its end.
void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  if (!enabled && running()) {
    setState(State::Cancelled);
    reset();
  }
  enabled_ = enabled;
}

void GestureRecognizer::setState(State state) {
  state_ = state;
  emit stateChanged(state);
}

// True for a mouse event made from a touch. The touch itself is handled directly, so counting
// these too would see the same finger twice. The event must be a mouse event, as the cast is
// unchecked.
bool GestureRecognizer::fromTouch(QEvent *event) {
  return static_cast<QMouseEvent *>(event)->source() != Qt::MouseEventNotSynthesized;
}

// Gives 0 for events other than touches, so mouse input passes the callers' checks for more than
// one finger.
int GestureRecognizer::touchPointCount(QEvent *event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return static_cast<QTouchEvent *>(event)->touchPoints().size();
    default:
      return 0;
  }
}

// True means the event is of a kind handled here, even if it was ignored, such as a right click or
// a synthesized press. Callers then deal only with what is left. For touches the first point alone
// is followed.
bool GestureRecognizer::routePointer(QEvent *event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (leftButton(event) && !fromTouch(event)) press(mousePos(event));
      return true;
    case QEvent::MouseMove:
      if (!fromTouch(event)) move(mousePos(event));
      return true;
    case QEvent::MouseButtonRelease:
      if (leftButton(event) && !fromTouch(event)) release(mousePos(event));
      return true;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      const auto &points = static_cast<QTouchEvent *>(event)->touchPoints();
      if (points.isEmpty()) return true;
      const QPointF at = points.first().pos();
      if (event->type() == QEvent::TouchBegin)
        press(at);
      else if (event->type() == QEvent::TouchUpdate)
        move(at);
      else
        release(at);
      return true;
    }
    default:
      return false;
  }
}

// Tap ------------------------------------------------------------------------

TapGestureRecognizer::TapGestureRecognizer(QWidget *view, int taps) : GestureRecognizer(view), taps_(qMax(1, taps)) {}

void TapGestureRecognizer::press(QPointF at) {
  // A press too long after the last release starts a new count.
  if (count_ > 0 && (!sinceRelease_.isValid() || sinceRelease_.elapsed() > intervalMs_)) count_ = 0;
  down_ = true;
  pressAt_ = at;
}

// For a double tap, taps_ is 2: the first release makes the count 1 and starts the clock, a press
// within intervalMs_ keeps it, and the second release makes it 2 and reports Ended. A tap has no
// Began.
void TapGestureRecognizer::release(QPointF at) {
  if (!down_) return;
  down_ = false;
  // Sliding too far drops the taps counted so far, not just this one.
  if (QLineF(pressAt_, at).length() > kSlop) {
    count_ = 0;
    return;
  }
  ++count_;
  sinceRelease_.start();
  if (count_ == taps_) {
    count_ = 0;
    setLocation(at);
    setState(State::Ended);
    reset();
  }
}

void TapGestureRecognizer::handleEvent(QEvent *event) {
  if (touchPointCount(event) > 1) {
    // A second finger makes it no tap of ours.
    if (event->type() == QEvent::TouchUpdate) down_ = false;
    return;
  }
  if (routePointer(event)) return;
  switch (event->type()) {
    // Qt sends this in place of the second press of a quick pair, so it must count as a press or a
    // double tap by mouse would not complete.
    case QEvent::MouseButtonDblClick:
      if (leftButton(event) && !fromTouch(event)) press(mousePos(event));
      break;
    case QEvent::TouchCancel:
      down_ = false;
      count_ = 0;
      break;
    default:
      break;
  }
}

// Long press -----------------------------------------------------------------

LongPressGestureRecognizer::LongPressGestureRecognizer(QWidget *view) : GestureRecognizer(view) {
  // The timer starts on press and fires once. Began is reported where the press was made, as small
  // movements before that are tolerated and not tracked.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (!down_) return;
    setLocation(pressAt_);
    setState(State::Began);
  });
}

void LongPressGestureRecognizer::press(QPointF at) {
  down_ = true;
  pressAt_ = at;
  timer_.start(durationMs_);
}

void LongPressGestureRecognizer::move(QPointF at) {
  if (!down_) return;
  if (running()) {
    setLocation(at);
    setState(State::Changed);
  } else if (QLineF(pressAt_, at).length() > kAllowableMovement) {
    // Moved before the press was long enough: no long press.
    timer_.stop();
    down_ = false;
  }
}

// The running state is read before reset(). A release before the timer fired stops it and reports
// nothing.
void LongPressGestureRecognizer::release(QPointF at) {
  timer_.stop();
  const bool wasRunning = running();
  down_ = false;
  if (wasRunning) {
    setLocation(at);
    setState(State::Ended);
  }
  reset();
}

void LongPressGestureRecognizer::handleEvent(QEvent *event) {
  if (routePointer(event)) return;
  switch (event->type()) {
    case QEvent::TouchCancel:
    // A hidden view may not get the release, so the press is given up here and the timer cannot
    // fire later.
    case QEvent::Hide:
      timer_.stop();
      down_ = false;
      if (running()) setState(State::Cancelled);
      reset();
      break;
    default:
      break;
  }
}

// Pinch ----------------------------------------------------------------------

PinchGestureRecognizer::PinchGestureRecognizer(QWidget *view) : GestureRecognizer(view) {
  // A wheel has no event for its end, so the pinch ends once no step has restarted this timer for
  // kWheelEndMs. The byWheel_ check leaves a pinch by touch alone.
  wheelEnd_.setSingleShot(true);
  wheelEnd_.setInterval(kWheelEndMs);
  connect(&wheelEnd_, &QTimer::timeout, this, [this] {
    if (!byWheel_ || !running()) return;
    byWheel_ = false;
    setState(State::Ended);
    reset();
  });
}

void PinchGestureRecognizer::handleEvent(QEvent *event) {
  switch (event->type()) {
    case QEvent::Wheel: {
      auto *wheel = static_cast<QWheelEvent *>(event);
      if (!(wheel->modifiers() & Qt::ControlModifier) || wheel->angleDelta().y() == 0) break;
      setLocation(wheel->position());
      if (!running()) {
        byWheel_ = true;
        scale_ = 1.0;
        setState(State::Began);
      }
      // A usual wheel notch is 120, which multiplies the scale by kWheelStep once; 240 does so
      // twice, and -120 undoes one notch.
      scale_ *= std::pow(kWheelStep, wheel->angleDelta().y() / 120.0);
      setState(State::Changed);
      wheelEnd_.start();
      event->accept();
      break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      const auto &points = static_cast<QTouchEvent *>(event)->touchPoints();
      // Lifting either of the first two fingers counts, although the released point is still in
      // the list for that event.
      const bool lifted =
          event->type() == QEvent::TouchEnd || (points.size() >= 2 && (points[0].state() == Qt::TouchPointReleased ||
                                                                       points[1].state() == Qt::TouchPointReleased));
      // Ends a pinch by touch only; one by wheel is left to its timer.
      if (running() && !byWheel_ && (points.size() < 2 || lifted)) {
        setState(State::Ended);
        reset();
        break;
      }
      if (points.size() < 2 || lifted) break;
      const double distance = QLineF(points[0].pos(), points[1].pos()).length();
      setLocation((points[0].pos() + points[1].pos()) / 2);
      if (!running()) {
        // The starting distance is a divisor later, so with both points on one spot the pinch
        // waits for a later update.
        if (distance <= 0) break;
        byWheel_ = false;
        startDistance_ = distance;
        scale_ = 1.0;
        setState(State::Began);
      } else if (!byWheel_) {
        // Measured against the start, not the last update: from 100 apart, 150 gives 1.5 and then
        // 50 gives 0.5.
        scale_ = distance / startDistance_;
        setState(State::Changed);
      }
      break;
    }
    case QEvent::TouchCancel:
    case QEvent::Hide:
      if (running()) setState(State::Cancelled);
      // With this cleared, a wheel timer still pending does nothing when it fires.
      byWheel_ = false;
      reset();
      break;
    default:
      break;
  }
}

// Pan ------------------------------------------------------------------------

PanGestureRecognizer::PanGestureRecognizer(QWidget *view) : GestureRecognizer(view) {}

void PanGestureRecognizer::press(QPointF at) {
  down_ = true;
  start_ = at;
  setLocation(at);
}

// Moves without a press, such as a hovering mouse, are ignored. The distance is taken from the
// press point, so slow movement adds up to Began, which is reported at the current point.
void PanGestureRecognizer::move(QPointF at) {
  if (!down_) return;
  setLocation(at);
  if (running()) {
    setState(State::Changed);
  } else if (QLineF(start_, at).length() >= kStartDistance) {
    setState(State::Began);
  }
}

// A press that never moved far enough ends without any state being reported.
void PanGestureRecognizer::release(QPointF at) {
  if (!down_) return;
  down_ = false;
  if (running()) {
    setLocation(at);
    setState(State::Ended);
  }
  reset();
}

void PanGestureRecognizer::handleEvent(QEvent *event) {
  if (touchPointCount(event) > 1) {
    // Two fingers are a pinch: a pan under way ends there.
    if (running()) setState(State::Cancelled);
    // The finger that remains cannot resume the pan; that takes a new press.
    down_ = false;
    reset();
    return;
  }
  if (routePointer(event)) return;
  switch (event->type()) {
    case QEvent::TouchCancel:
    case QEvent::Hide:
      if (running()) setState(State::Cancelled);
      down_ = false;
      reset();
      break;
    default:
      break;
  }
}

}  // namespace sb
