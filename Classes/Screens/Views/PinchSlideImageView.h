// A picture view that turns touches into gesture reports for its delegate:
// touch began and ended, single and double taps, slides in eight directions
// and zoom steps. A mouse counts as one finger (a double click as a second
// tap); touch screens give several fingers.
//
// Without a picture it draws nothing, so it can lie over another view as the
// surface that takes the gestures; with setPassThrough() that view keeps
// receiving the mouse, wheel and one-finger input too. With setTouchOnly()
// the view takes the fingers alone and leaves the mouse and the wheel to the
// view beneath, so that each input has one gesture layer.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <vector>

#include "Classes/Rules/PinchSlideTracker.h"
#include "Classes/Screens/Views/PinchSlideImageViewDelegate.h"

class QTouchEvent;

namespace sb {

class PinchSlideImageView : public QLabel {
  Q_OBJECT

 public:
  explicit PinchSlideImageView(QWidget *parent = nullptr);
  explicit PinchSlideImageView(const QImage &image, QWidget *parent = nullptr);

  void setDelegate(PinchSlideImageViewDelegate *delegate) { delegate_ = delegate; }
  PinchSlideImageViewDelegate *delegate() const { return delegate_; }
  void setImage(const QImage &image);
  // Every mouse press, move, release, double click and wheel turn, and each
  // one-finger touch as the mouse it stands for, goes on to `below` as well
  // (in its own coordinates) once the reports have gone out. Null: none.
  void setPassThrough(QWidget *below) { passThrough_ = below; }
  QWidget *passThrough() const { return passThrough_; }
  // On: only touches make reports, and none of them goes on; the mouse (no
  // finger then) and the wheel go on to the view beneath untouched.
  void setTouchOnly(bool on) { touchOnly_ = on; }
  bool isTouchOnly() const { return touchOnly_; }

  int mode() const { return tracker_.mode(); }

 protected:
  bool event(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

 private:
  void touch(QTouchEvent *event);
  // Whether a mouse event is a finger of this view's own.
  bool takesMouse(const QMouseEvent *event) const;
  void passOn(QMouseEvent *event);
  void passOn(QTouchEvent *event);
  // Passes a mouse event on when the handler it guards returns.
  struct PassOnAtEnd {
    PassOnAtEnd(PinchSlideImageView *view, QMouseEvent *event) : view(view), event(event) {}
    ~PassOnAtEnd() { view->passOn(event); }
    PinchSlideImageView *view;
    QMouseEvent *event;
  };
  void send(const PinchSlideTracker::Reports &reports);

  PinchSlideImageViewDelegate *delegate_ = nullptr;
  QPointer<QWidget> passThrough_;
  bool touchOnly_ = false;
  // The one-finger touch handed on holds the mouse of the view beneath.
  bool passPressed_ = false;
  QPointF passPoint_;
  PinchSlideTracker tracker_;
  // Tap count of the press under way (a mouse double click or a quick
  // second touch makes it 2).
  int tapCount_ = 1;
  QElapsedTimer lastTouchLift_;
};

}  // namespace sb
