#include "Classes/Screens/Live/TileImageView.h"

#include "Classes/UIKit/GestureRecognizer.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>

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

void TileImageView::setAlpha(double alpha) {
  alpha_ = alpha;
  setAttribute(Qt::WA_OpaquePaintEvent, alpha_ >= 1.0);
  update();
}

void TileImageView::paintEvent(QPaintEvent * /*event*/) {
  QPainter painter(this);
  painter.setOpacity(alpha_);
  if (image_.isNull()) {
    painter.fillRect(rect(), Qt::black);
  } else {
    // Filtered like the full-screen video view: a small stream scaled up
    // to its tile must not turn blocky.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image_);
  }
  if (borderWidth_ > 0) {
    painter.setPen(QPen(borderColour_, borderWidth_));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TileImageView::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) {
    pressAt_ = event->screenPos();
    dragged_ = false;
  }
  // The scroll view beneath takes the press too: it may become a drag.
  event->ignore();
}

void TileImageView::mouseMoveEvent(QMouseEvent *event) {
  if ((event->buttons() & Qt::LeftButton) &&
      QLineF(pressAt_, event->screenPos()).length() > TapGestureRecognizer::kSlop)
    dragged_ = true;
  event->ignore();
}

void TileImageView::mouseReleaseEvent(QMouseEvent *event) {
  // Screen coordinates: the tile itself moves with a page being dragged.
  if (QLineF(pressAt_, event->screenPos()).length() > TapGestureRecognizer::kSlop) dragged_ = true;
  if (event->button() == Qt::LeftButton && !dragged_ && rect().contains(event->pos()))
    Q_EMIT singleTapped(this, event->localPos());
  // The press went on to the scroll view (it started a drag there, or a long
  // press): the release must reach it as well.
  event->ignore();
}

void TileImageView::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) Q_EMIT doubleTapped(this, event->localPos());
}

}  // namespace sb
