/*
 * Feeds touches and mouse events as finger positions into one gesture tracker, hands the reports
 * it returns to the delegate, and then repeats the input to the view beneath. Touches come in
 * through event() and touch(), the mouse through its own handlers. A press sets the tap count that
 * the later release gives to the tracker. The repeat comes last on both paths, so the delegate has
 * reacted before the view beneath sees the input.
 */
#include "Classes/Screens/Views/PinchSlideImageView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QTouchEvent>
#include <QWheelEvent>

namespace sb {

namespace {

TouchPoint at(const QPointF &p) { return {p.x(), p.y()}; }

}  // namespace

PinchSlideImageView::PinchSlideImageView(QWidget *parent) : QLabel(parent) {
  // Without this attribute Qt would deliver touches only as mouse events it makes up, and
  // takesMouse() refuses those, so fingers would give no reports.
  setAttribute(Qt::WA_AcceptTouchEvents);
  setScaledContents(true);
}

PinchSlideImageView::PinchSlideImageView(const QImage &image, QWidget *parent) : PinchSlideImageView(parent) {
  setImage(image);
}

void PinchSlideImageView::setImage(const QImage &image) { setPixmap(QPixmap::fromImage(image)); }

void PinchSlideImageView::send(const PinchSlideTracker::Reports &reports) {
  if (!delegate_) return;
  for (const PinchSlideReport &r : reports) {
    switch (r.kind) {
      case PinchSlideReport::BeginTouch:
        delegate_->onPSImageViewDidBeginTouch(this);
        break;
      case PinchSlideReport::EndTouch:
        delegate_->onPSImageViewDidEndTouch(this);
        break;
      case PinchSlideReport::SingleTap:
        delegate_->onPSImageViewSingleTap(this);
        break;
      case PinchSlideReport::DoubleTap:
        delegate_->onPSImageViewDoubleTap(this);
        break;
      case PinchSlideReport::Slide:
        delegate_->onPSImageViewSlideOnDirection(this, r.direction, QPointF(r.offset.x, r.offset.y));
        break;
      case PinchSlideReport::Zoom:
        delegate_->onPSImageViewZoomingCenter(this, r.zoomOut, QPointF(r.centre.x, r.centre.y));
        break;
    }
  }
}

bool PinchSlideImageView::event(QEvent *event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      touch(static_cast<QTouchEvent *>(event));
      return true;
    case QEvent::TouchCancel:
      // A cancelled touch sends the delegate nothing, but passOn() must still run to release a
      // press held in the view beneath.
      tracker_.cancelled();
      passOn(static_cast<QTouchEvent *>(event));
      return true;
    default:
      return QLabel::event(event);
  }
}

void PinchSlideImageView::touch(QTouchEvent *event) {
  tracker_.setReportsZoom(delegate_ && delegate_->answersZoomingCenter());
  const QList<QTouchEvent::TouchPoint> &points = event->touchPoints();
  std::vector<TouchPoint> down;
  bool pressed = false;
  bool moved = false;
  bool released = false;
  for (const QTouchEvent::TouchPoint &p : points) {
    if (p.state() != Qt::TouchPointReleased) down.push_back(at(p.pos()));
    pressed |= p.state() == Qt::TouchPointPressed;
    moved |= p.state() == Qt::TouchPointMoved;
    released |= p.state() == Qt::TouchPointReleased;
  }
  // A new finger outranks movement: when one lands while another moves, began() gets both
  // positions and moved() is skipped. A lift is checked apart, so one event can give a move and
  // then an end.
  if (pressed) {
    // A single finger down again soon after a lift is the next tap of a series.
    const bool quick = lastTouchLift_.isValid() && lastTouchLift_.elapsed() < QApplication::doubleClickInterval();
    // With a double-click interval of 400 ms, a press 200 ms after the last lift raises the count
    // from 1 to 2; a slower press or a second finger starts again at 1.
    tapCount_ = (points.size() == 1 && quick) ? tapCount_ + 1 : 1;
    send(tracker_.began(down));
  } else if (moved) {
    send(tracker_.moved(down));
  }
  if (released) {
    // Lifted fingers are left out of the positions but still count in points.size(), so lifting
    // one of two fingers passes 2 here, and lifting the other one later passes 1.
    send(tracker_.ended(points.size(), tapCount_));
    if (points.size() == 1) lastTouchLift_.start();
  }
  passOn(event);
}

void PinchSlideImageView::passOn(QMouseEvent *event) {
  // Qt's own stand-ins for touches went on as the touches themselves.
  if (!passThrough_ || event->source() == Qt::MouseEventSynthesizedByQt) return;
  QMouseEvent copy(event->type(), passThrough_->mapFromGlobal(event->globalPos()), event->windowPos(),
                   event->screenPos(), event->button(), event->buttons(), event->modifiers(), event->source());
  QCoreApplication::sendEvent(passThrough_, &copy);
}

void PinchSlideImageView::passOn(QTouchEvent *event) {
  if (!passThrough_ || touchOnly_) return;
  const QList<QTouchEvent::TouchPoint> &points = event->touchPoints();
  // One finger is the mouse of the view beneath; a second one ends that
  // mouse's press, as a cancelled touch does.
  if (event->type() == QEvent::TouchCancel || points.size() != 1) {
    if (!passPressed_) return;
    passPressed_ = false;
    QMouseEvent release(QEvent::MouseButtonRelease, passThrough_->mapFromGlobal(passPoint_.toPoint()),
                        passThrough_->window()->mapFromGlobal(passPoint_.toPoint()), passPoint_, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier, Qt::MouseEventSynthesizedByApplication);
    QCoreApplication::sendEvent(passThrough_, &release);
    return;
  }
  const QTouchEvent::TouchPoint &p = points.front();
  QEvent::Type type = QEvent::MouseMove;
  Qt::MouseButton button = Qt::NoButton;
  Qt::MouseButtons buttons = Qt::LeftButton;
  if (p.state() == Qt::TouchPointPressed) {
    type = QEvent::MouseButtonPress;
    button = Qt::LeftButton;
    // Stays set until the release, a second finger or a cancel; once it is cleared, a finger left
    // over from a pinch moves nothing below until a fresh press.
    passPressed_ = true;
  } else if (p.state() == Qt::TouchPointReleased) {
    if (!passPressed_) return;
    type = QEvent::MouseButtonRelease;
    button = Qt::LeftButton;
    buttons = Qt::NoButton;
    passPressed_ = false;
  } else if (!passPressed_ || p.state() == Qt::TouchPointStationary) {
    return;
  }
  // Kept for the release sent on a cancel or a second finger, which then happens at the last spot
  // passed on.
  passPoint_ = p.screenPos();
  const QPoint global = p.screenPos().toPoint();
  QMouseEvent mouse(type, passThrough_->mapFromGlobal(global), passThrough_->window()->mapFromGlobal(global),
                    p.screenPos(), button, buttons, event->modifiers(), Qt::MouseEventSynthesizedByApplication);
  QCoreApplication::sendEvent(passThrough_, &mouse);
}

bool PinchSlideImageView::takesMouse(const QMouseEvent *event) const {
  // Qt's stand-ins for touches were taken as the touches themselves.
  return !touchOnly_ && event->source() == Qt::MouseEventNotSynthesized;
}

void PinchSlideImageView::mousePressEvent(QMouseEvent *event) {
  // The guard's destructor runs on the early returns too, so input this view does not take as a
  // finger still reaches passOn(), and a taken press is passed on only after send().
  const PassOnAtEnd pass(this, event);
  if (!takesMouse(event) || event->button() != Qt::LeftButton) return;
  tapCount_ = 1;
  send(tracker_.began({at(event->localPos())}));
}

void PinchSlideImageView::mouseMoveEvent(QMouseEvent *event) {
  const PassOnAtEnd pass(this, event);
  if (!takesMouse(event) || !(event->buttons() & Qt::LeftButton)) return;
  send(tracker_.moved({at(event->localPos())}));
}

void PinchSlideImageView::mouseReleaseEvent(QMouseEvent *event) {
  const PassOnAtEnd pass(this, event);
  if (!takesMouse(event) || event->button() != Qt::LeftButton) return;
  send(tracker_.ended(1, tapCount_));
}

// Qt delivers a double click as press, release, double click, release, so the first release ends
// with a tap count of 1 and the second with 2.
void PinchSlideImageView::mouseDoubleClickEvent(QMouseEvent *event) {
  const PassOnAtEnd pass(this, event);
  if (!takesMouse(event) || event->button() != Qt::LeftButton) return;
  // Stands for the second press of a double tap.
  tapCount_ = 2;
  send(tracker_.began({at(event->localPos())}));
}

void PinchSlideImageView::wheelEvent(QWheelEvent *event) {
  if (!passThrough_) {
    QLabel::wheelEvent(event);
    return;
  }
  const QPointF global = event->globalPosition();
  QWheelEvent copy(passThrough_->mapFromGlobal(global.toPoint()), global, event->pixelDelta(), event->angleDelta(),
                   event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
  QCoreApplication::sendEvent(passThrough_, &copy);
  // Takes over the answer given to the copy, so a wheel turn ignored below stays ignored here and
  // Qt can offer it to this view's parent.
  event->setAccepted(copy.isAccepted());
}

}  // namespace sb
