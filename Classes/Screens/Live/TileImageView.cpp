#include "Classes/Screens/Live/TileImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

namespace sb {

TileImageView::TileImageView(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TileImageView::setImage(const QImage &image) {
  image_ = image;
  update();
}

void TileImageView::setBorder(const QColor &colour, int width) {
  borderColour_ = colour;
  borderWidth_ = width;
  update();
}

void TileImageView::paintEvent(QPaintEvent * /*event*/) {
  QPainter painter(this);
  if (image_.isNull())
    painter.fillRect(rect(), Qt::black);
  else
    painter.drawImage(rect(), image_);
  if (borderWidth_ > 0) {
    painter.setPen(QPen(borderColour_, borderWidth_));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TileImageView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->pos())) Q_EMIT singleTapped(this, event->localPos());
}

void TileImageView::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) Q_EMIT doubleTapped(this, event->localPos());
}

TileSpinner::TileSpinner(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void TileSpinner::startAnimating() {
  if (animating_) return;
  animating_ = true;
  timer_ = startTimer(80);
  show();
}

void TileSpinner::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  killTimer(timer_);
  timer_ = 0;
  hide();
}

void TileSpinner::timerEvent(QTimerEvent *event) {
  if (event->timerId() != timer_) return;
  angle_ = (angle_ + 30) % 360;
  update();
}

void TileSpinner::paintEvent(QPaintEvent * /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 2));
  const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
  painter.drawArc(ring, angle_ * 16, 270 * 16);
}

}  // namespace sb
