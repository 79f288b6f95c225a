// A picture view that turns touches into gesture reports for its delegate:
// touch began and ended, single and double taps, slides in eight directions
// and zoom steps. A mouse counts as one finger (a double click as a second
// tap); touch screens give several fingers.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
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

  int mode() const { return tracker_.mode(); }

 protected:
  bool event(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

 private:
  void touch(QTouchEvent *event);
  void send(const PinchSlideTracker::Reports &reports);

  PinchSlideImageViewDelegate *delegate_ = nullptr;
  PinchSlideTracker tracker_;
  // Tap count of the press under way (a mouse double click or a quick
  // second touch makes it 2).
  int tapCount_ = 1;
  QElapsedTimer lastTouchLift_;
};

}  // namespace sb
